// The audio server backend: PulseAudio's client library with a threaded main loop, one connection per
// process shared by every open stream. PipeWire desktops serve the same protocol.
//
// Each stream keeps the written buffers on our side and gives the server only about 50 ms at a time
// (its write requests pull more), so that pause, reset and close answer quickly. A buffer is done when
// the server's playback clock has passed its last byte; a 5 ms timer on the main loop checks that.
//
// A sink that nobody plays on mixes ahead by its largest latency (2 s for PulseAudio's null sink with
// its defaults) and may be unable to take that silence back when a stream asking for less arrives:
// every new stream, so every play and every change of sample rate, would start that late. A stream
// that finds its sink that far behind, with no other stream playing there, has the sink suspended and
// resumed, which drops what it had mixed.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_library_calls.h"
#include "platform/setting_keys.h"
#include "platform/wave_out.h"

namespace zplatform {

namespace {

constexpr pa_usec_t kTargetLatency = 50 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kDoneCheckInterval = 5 * PA_USEC_PER_MSEC;
// Timing updates are requested every this many checks; between them the library interpolates.
constexpr int kChecksPerTimingUpdate = 4;
// Mixed ahead of a new stream beyond this, the sink is holding silence from before the stream came.
constexpr pa_usec_t kHeldSilenceLimit = 200 * PA_USEC_PER_MSEC;

struct SinkEntry {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::uint8_t channels = 0;
};

class PulseBackend final : public WaveBackend {
  public:
    ~PulseBackend() override {
        // The process is ending: nothing may be left for the main loop thread to call into.
        Disconnect();
    }

    unsigned DeviceCount() override {
        std::vector<SinkEntry> sinks;
        std::string defaultSink;
        return QuerySinks(&sinks, &defaultSink) == WaveResult::Ok ? static_cast<unsigned>(sinks.size()) : 0;
    }

    WaveResult GetCaps(unsigned device, WaveOutCaps* caps) override {
        std::vector<SinkEntry> sinks;
        std::string defaultSink;
        const WaveResult result = QuerySinks(&sinks, &defaultSink);
        if (result != WaveResult::Ok) {
            return result;
        }
        if (device >= sinks.size()) {
            return WaveResult::BadDeviceId;
        }
        const SinkEntry& sink = sinks[device];
        caps->productName = sink.description.empty() ? sink.name : sink.description;
        // The server converts any rate and channel count; a sink with two or more channels plays stereo.
        caps->formats = kWaveFormatAll;
        caps->channels = sink.channels >= 2 ? 2 : 1;
        caps->isDefault = sink.name == defaultSink;
        caps->deviceName = sink.name;
        return WaveResult::Ok;
    }

    WaveResult Open(unsigned device, const WaveFormat& format, WaveStreamListener* listener,
                    std::unique_ptr<WaveStream>* stream) override;

    // Connected and locked, or an error with nothing locked.
    WaveResult LockConnected() {
        std::lock_guard guard(connectMutex_);
        if (loop_ != nullptr) {
            pa_threaded_mainloop_lock(loop_);
            if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
                return WaveResult::Ok;
            }
            pa_threaded_mainloop_unlock(loop_);
            // The server went away; streams still open on the old connection keep it until they close.
            if (openStreams_ > 0) {
                return WaveResult::NoDriver;
            }
            Disconnect();
        }
        return Connect();
    }

    // Only while a stream of the current connection is open.
    void Lock() { pa_threaded_mainloop_lock(loop_); }
    void Unlock() { pa_threaded_mainloop_unlock(loop_); }
    pa_threaded_mainloop* Loop() const { return loop_; }
    void Wait() { pa_threaded_mainloop_wait(loop_); }
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }
    pa_context* Context() const { return context_; }

    // Runs `op` to its end with the loop locked; false when it could not be started.
    bool Complete(pa_operation* op) {
        if (op == nullptr) {
            return false;
        }
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            Wait();
        }
        pa_operation_unref(op);
        return true;
    }

    void StreamOpened() { ++openStreams_; }
    void StreamClosed() { --openStreams_; }

    // With the loop locked.
    WaveResult QuerySinksLocked(std::vector<SinkEntry>* sinks, std::string* defaultSink) {
        struct Query {
            PulseBackend* self;
            std::vector<SinkEntry>* sinks;
            std::string* defaultSink;
        } query{this, sinks, defaultSink};
        pa_operation* info = pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* server, void* data) {
                auto* q = static_cast<Query*>(data);
                if (server != nullptr && server->default_sink_name != nullptr) {
                    *q->defaultSink = server->default_sink_name;
                }
                q->self->Signal();
            },
            &query);
        if (!Complete(info)) {
            return WaveResult::NoDriver;
        }
        pa_operation* list = pa_context_get_sink_info_list(
            context_,
            [](pa_context*, const pa_sink_info* sink, int eol, void* data) {
                auto* q = static_cast<Query*>(data);
                if (eol == 0 && sink != nullptr) {
                    q->sinks->push_back({sink->index, sink->name != nullptr ? sink->name : "",
                                         sink->description != nullptr ? sink->description : "",
                                         sink->channel_map.channels});
                }
                if (eol != 0) {
                    q->self->Signal();
                }
            },
            &query);
        if (!Complete(list)) {
            return WaveResult::NoDriver;
        }
        std::sort(sinks->begin(), sinks->end(),
                  [](const SinkEntry& a, const SinkEntry& b) { return a.index < b.index; });
        return WaveResult::Ok;
    }

  private:
    WaveResult QuerySinks(std::vector<SinkEntry>* sinks, std::string* defaultSink) {
        const WaveResult connected = LockConnected();
        if (connected != WaveResult::Ok) {
            return connected;
        }
        const WaveResult result = QuerySinksLocked(sinks, defaultSink);
        Unlock();
        return result;
    }

    // Under connectMutex_; on success returns with the loop locked.
    WaveResult Connect() {
        // Every call into the library comes after a connection, so this is where it is loaded.
        if (!detail::PulseLoaded()) {
            return WaveResult::NoDriver;
        }
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) {
            return WaveResult::NoMemory;
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kProgramName);
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kProgramName, props);
        pa_proplist_free(props);
        if (context_ == nullptr) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            return WaveResult::NoMemory;
        }
        pa_context_set_state_callback(
            context_, [](pa_context*, void* data) { static_cast<PulseBackend*>(data)->Signal(); }, this);
        // No autospawn: with no server running the answer is "no devices", never a server of our own.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0) {
            pa_context_unref(context_);
            context_ = nullptr;
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            return WaveResult::NoDriver;
        }
        pa_threaded_mainloop_lock(loop_);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) {
                return WaveResult::Ok;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                break;
            }
            Wait();
        }
        pa_threaded_mainloop_unlock(loop_);
        Disconnect();
        return WaveResult::NoDriver;
    }

    void Disconnect() {
        if (loop_ == nullptr) {
            return;
        }
        pa_threaded_mainloop_stop(loop_);
        if (context_ != nullptr) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    std::mutex connectMutex_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<int> openStreams_{0};
};

class PulseStream final : public WaveStream {
  public:
    PulseStream(PulseBackend& backend, WaveStreamListener* listener, const pa_sample_spec& spec)
        : backend_(backend), listener_(listener), spec_(spec) {}

    // With the loop locked. Ok once the stream plays on the server.
    WaveResult Connect(const std::string& sinkName) {
        stream_ = pa_stream_new(backend_.Context(), "Zorvel MP3 playback", &spec_, nullptr);
        if (stream_ == nullptr) {
            return WaveResult::NoMemory;
        }
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* data) { static_cast<PulseStream*>(data)->OnStateChanged(); }, this);
        pa_stream_set_write_callback(
            stream_, [](pa_stream*, std::size_t, void* data) { static_cast<PulseStream*>(data)->Feed(); },
            this);
        pa_stream_set_underflow_callback(
            stream_, [](pa_stream*, void* data) { static_cast<PulseStream*>(data)->OnUnderflow(); }, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec_));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, sinkName.c_str(), &attr, flags, nullptr, nullptr) < 0) {
            return WaveResult::Error;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) {
                break;
            }
            if (!PA_STREAM_IS_GOOD(state)) {
                return WaveResult::Error;
            }
            backend_.Wait();
        }
        DropHeldSilence();
        timer_ = pa_context_rttime_new(backend_.Context(), pa_rtclock_now() + kDoneCheckInterval,
                                       &PulseStream::OnTimer, this);
        return timer_ != nullptr ? WaveResult::Ok : WaveResult::NoMemory;
    }

    ~PulseStream() override {
        backend_.Lock();
        if (timer_ != nullptr) {
            pa_threaded_mainloop_get_api(backend_.Loop())->time_free(timer_);
        }
        if (stream_ != nullptr) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        backend_.Unlock();
        backend_.StreamClosed();
    }

    WaveResult Write(WaveHeader* header) override;
    WaveResult Pause() override { return Cork(true); }
    WaveResult Restart() override { return Cork(false); }
    WaveResult Reset() override;

  private:
    void DropHeldSilence();
    static void OnTimer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* data);
    void OnStateChanged();
    void OnUnderflow();
    void Feed();
    void CheckPlayed();
    void ReturnAll(bool lost);
    WaveResult Cork(bool pause);
    static void OnDone(pa_stream*, int, void* data) { static_cast<PulseStream*>(data)->backend_.Signal(); }
    static void OnContextDone(pa_context*, int, void* data) {
        static_cast<PulseStream*>(data)->backend_.Signal();
    }

    struct Played {
        WaveHeader* header;
        pa_usec_t endTime;
    };

    PulseBackend& backend_;
    WaveStreamListener* const listener_;
    const pa_sample_spec spec_;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    // Written by the caller, not yet (wholly) given to the server; the front one from waitingOffset_ on.
    std::deque<WaveHeader*> waiting_;
    std::size_t waitingOffset_ = 0;
    // Wholly given to the server, waiting for the playback clock to pass their end.
    std::deque<Played> inServer_;
    // Stream position in bytes of the next byte given to the server.
    std::uint64_t writeIndex_ = 0;
    int checks_ = 0;
    // Set by an underflow with nothing left on our side: when all given to the server has played.
    pa_usec_t drainDeadline_ = 0;
    bool failed_ = false;
};

void PulseStream::OnTimer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    if (++self->checks_ % kChecksPerTimingUpdate == 0 && !self->inServer_.empty()) {
        if (pa_operation* op = pa_stream_update_timing_info(self->stream_, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }
    self->CheckPlayed();
    pa_context_rttime_restart(self->backend_.Context(), event, pa_rtclock_now() + kDoneCheckInterval);
}

void PulseStream::OnStateChanged() {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (!PA_STREAM_IS_GOOD(state) && !failed_) {
        // The server or the sink went away: nothing more will play, so every queued buffer goes back
        // now rather than never, and later writes fail.
        failed_ = true;
        ReturnAll(true);
    }
    backend_.Signal();
}

void PulseStream::OnUnderflow() {
    if (!waiting_.empty()) {
        return;
    }
    pa_usec_t latency = 0;
    if (const pa_timing_info* timing = pa_stream_get_timing_info(stream_)) {
        latency = timing->sink_usec + timing->transport_usec;
    }
    drainDeadline_ = pa_rtclock_now() + latency + kDoneCheckInterval;
}

void PulseStream::Feed() {
    if (failed_) {
        return;
    }
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) {
        return;
    }
    bool gave = false;
    while (writable > 0 && !waiting_.empty()) {
        WaveHeader* header = waiting_.front();
        const std::size_t take = std::min<std::size_t>(writable, header->bufferLength - waitingOffset_);
        if (pa_stream_write(stream_, header->data + waitingOffset_, take, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        gave = true;
        drainDeadline_ = 0;
        writable -= take;
        waitingOffset_ += take;
        writeIndex_ += take;
        if (waitingOffset_ == header->bufferLength) {
            waiting_.pop_front();
            waitingOffset_ = 0;
            inServer_.push_back({header, pa_bytes_to_usec(writeIndex_, &spec_)});
        }
    }
    // With nothing more on our side the server must not wait for its prebuffer to fill: a short
    // sound, or the tail after an underrun, would otherwise never start.
    if (gave && waiting_.empty()) {
        if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }
}

void PulseStream::CheckPlayed() {
    if (inServer_.empty() || failed_) {
        return;
    }
    pa_usec_t now = 0;
    if (pa_stream_get_time(stream_, &now) < 0) {
        return;
    }
    // After an underflow the stream clock stops short of the last byte by the sink's latency, which the
    // server keeps counting against the stream; the data itself plays out within that latency.
    if (drainDeadline_ != 0 && pa_rtclock_now() >= drainDeadline_) {
        now = PA_USEC_INVALID;
    }
    while (!inServer_.empty() && inServer_.front().endTime <= now) {
        WaveHeader* header = inServer_.front().header;
        inServer_.pop_front();
        listener_->OnBufferDone(header, false);
    }
}

void PulseStream::ReturnAll(bool lost) {
    while (!inServer_.empty()) {
        WaveHeader* header = inServer_.front().header;
        inServer_.pop_front();
        listener_->OnBufferDone(header, lost);
    }
    while (!waiting_.empty()) {
        WaveHeader* header = waiting_.front();
        waiting_.pop_front();
        listener_->OnBufferDone(header, lost);
    }
    waitingOffset_ = 0;
}

WaveResult PulseStream::Write(WaveHeader* header) {
    backend_.Lock();
    if (failed_) {
        backend_.Unlock();
        return WaveResult::DeviceLost;
    }
    waiting_.push_back(header);
    Feed();
    backend_.Unlock();
    return WaveResult::Ok;
}

void PulseStream::DropHeldSilence() {
    if (!backend_.Complete(pa_stream_update_timing_info(stream_, &PulseStream::OnDone, this))) {
        return;
    }
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->sink_usec <= kHeldSilenceLimit) {
        return;
    }
    const std::uint32_t sink = pa_stream_get_device_index(stream_);
    const std::uint32_t self = pa_stream_get_index(stream_);
    if (sink == PA_INVALID_INDEX) {
        return;
    }
    // Another stream playing there would hear the suspension; then its latency is the sink's anyway.
    struct Count {
        PulseStream* stream;
        std::uint32_t sink;
        std::uint32_t self;
        int others;
    } count{this, sink, self, 0};
    pa_operation* inputs = pa_context_get_sink_input_info_list(
        backend_.Context(),
        [](pa_context*, const pa_sink_input_info* input, int eol, void* data) {
            auto* c = static_cast<Count*>(data);
            if (eol == 0 && input != nullptr && input->sink == c->sink && input->index != c->self &&
                input->corked == 0) {
                ++c->others;
            }
            if (eol != 0) {
                c->stream->backend_.Signal();
            }
        },
        &count);
    if (!backend_.Complete(inputs) || count.others != 0) {
        return;
    }
    if (backend_.Complete(pa_context_suspend_sink_by_index(backend_.Context(), sink, 1,
                                                           &PulseStream::OnContextDone, this))) {
        backend_.Complete(
            pa_context_suspend_sink_by_index(backend_.Context(), sink, 0, &PulseStream::OnContextDone, this));
    }
}

WaveResult PulseStream::Cork(bool pause) {
    backend_.Lock();
    const bool ok =
        !failed_ && backend_.Complete(pa_stream_cork(stream_, pause ? 1 : 0, &PulseStream::OnDone, this));
    backend_.Unlock();
    return ok ? WaveResult::Ok : WaveResult::Error;
}

WaveResult PulseStream::Reset() {
    backend_.Lock();
    if (failed_) {
        backend_.Unlock();
        return WaveResult::Ok;
    }
    bool ok = backend_.Complete(pa_stream_flush(stream_, &PulseStream::OnDone, this));
    // After a flush the server writes on from its read position; learn it so that the end times of
    // later buffers stay on the server's playback clock.
    if (ok && backend_.Complete(pa_stream_update_timing_info(stream_, &PulseStream::OnDone, this))) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (timing != nullptr && !timing->write_index_corrupt && timing->write_index >= 0) {
            writeIndex_ = static_cast<std::uint64_t>(timing->write_index);
        } else {
            ok = false;
        }
    }
    ReturnAll(false);
    backend_.Unlock();
    return ok ? WaveResult::Ok : WaveResult::Error;
}

WaveResult PulseBackend::Open(unsigned device, const WaveFormat& format, WaveStreamListener* listener,
                              std::unique_ptr<WaveStream>* stream) {
    const WaveResult connected = LockConnected();
    if (connected != WaveResult::Ok) {
        return connected;
    }
    std::vector<SinkEntry> sinks;
    std::string defaultSink;
    WaveResult result = QuerySinksLocked(&sinks, &defaultSink);
    if (result == WaveResult::Ok && device >= sinks.size()) {
        result = WaveResult::BadDeviceId;
    }
    if (result != WaveResult::Ok) {
        Unlock();
        return result;
    }
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = format.samplesPerSec;
    spec.channels = static_cast<std::uint8_t>(format.channels);
    StreamOpened();
    auto created = std::make_unique<PulseStream>(*this, listener, spec);
    result = created->Connect(sinks[device].name);
    Unlock();
    if (result != WaveResult::Ok) {
        created.reset();
    }
    if (result != WaveResult::Ok) {
        return result;
    }
    *stream = std::move(created);
    return WaveResult::Ok;
}

}  // namespace

std::unique_ptr<WaveBackend> NewAudioServerBackend() {
    return std::make_unique<PulseBackend>();
}

WaveBackend& AudioServerBackend() {
    static PulseBackend backend;
    return backend;
}

}  // namespace zplatform
