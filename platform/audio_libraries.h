#pragma once
// The audio libraries, loaded on first use. A verb or window that never plays or decodes (a scan,
// a save) starts without mapping libpulse and libmpg123 and the thirty-odd libraries they pull in,
// which costs a few milliseconds at every start. Included by the two files that call them, after
// their headers: each library function named in the lists below then goes through a pointer that
// the first use fills in. Nothing may call them before PulseLoaded() / Mpg123Loaded() gave true.

#include <mpg123.h>
#include <pulse/pulseaudio.h>

namespace zplatform::detail {

// The functions as their symbols are named (mpg123.h maps a few names to suffixed ones).
#define Z_PULSE_FUNCTIONS(X)               \
    X(pa_bytes_to_usec)                    \
    X(pa_context_connect)                  \
    X(pa_context_disconnect)               \
    X(pa_context_get_server_info)          \
    X(pa_context_get_sink_info_list)       \
    X(pa_context_get_sink_input_info_list) \
    X(pa_context_get_state)                \
    X(pa_context_new_with_proplist)        \
    X(pa_context_rttime_new)               \
    X(pa_context_rttime_restart)           \
    X(pa_context_set_state_callback)       \
    X(pa_context_suspend_sink_by_index)    \
    X(pa_context_unref)                    \
    X(pa_operation_get_state)              \
    X(pa_operation_unref)                  \
    X(pa_proplist_free)                    \
    X(pa_proplist_new)                     \
    X(pa_proplist_sets)                    \
    X(pa_rtclock_now)                      \
    X(pa_stream_connect_playback)          \
    X(pa_stream_cork)                      \
    X(pa_stream_disconnect)                \
    X(pa_stream_flush)                     \
    X(pa_stream_get_device_index)          \
    X(pa_stream_get_index)                 \
    X(pa_stream_get_state)                 \
    X(pa_stream_get_time)                  \
    X(pa_stream_get_timing_info)           \
    X(pa_stream_new)                       \
    X(pa_stream_set_state_callback)        \
    X(pa_stream_set_underflow_callback)    \
    X(pa_stream_set_write_callback)        \
    X(pa_stream_trigger)                   \
    X(pa_stream_unref)                     \
    X(pa_stream_update_timing_info)        \
    X(pa_stream_writable_size)             \
    X(pa_stream_write)                     \
    X(pa_threaded_mainloop_free)           \
    X(pa_threaded_mainloop_get_api)        \
    X(pa_threaded_mainloop_lock)           \
    X(pa_threaded_mainloop_new)            \
    X(pa_threaded_mainloop_signal)         \
    X(pa_threaded_mainloop_start)          \
    X(pa_threaded_mainloop_stop)           \
    X(pa_threaded_mainloop_unlock)         \
    X(pa_threaded_mainloop_wait)           \
    X(pa_usec_to_bytes)

#define Z_MPG123_FUNCTIONS(X) \
    X(mpg123_decode_frame)    \
    X(mpg123_delete)          \
    X(mpg123_errcode)         \
    X(mpg123_feed)            \
    X(mpg123_format)          \
    X(mpg123_format_none)     \
    X(mpg123_getformat)       \
    X(mpg123_init)            \
    X(mpg123_new)             \
    X(mpg123_open_feed)       \
    X(mpg123_param2)          \
    X(mpg123_rates)

#define Z_DECLARE_POINTER(name) decltype(&::name) name = nullptr;
struct PulseFunctions {
    Z_PULSE_FUNCTIONS(Z_DECLARE_POINTER)
};
struct Mpg123Functions {
    Z_MPG123_FUNCTIONS(Z_DECLARE_POINTER)
};
#undef Z_DECLARE_POINTER

// Load the library and look up every function once; false (and every pointer null) when the
// library or one of its functions is missing.
bool PulseLoaded();
bool Mpg123Loaded();
const PulseFunctions& Pulse();
const Mpg123Functions& Mpg123();

}  // namespace zplatform::detail
