/*
 * Wraps one libmpg123 feed handle and turns its result codes into the status words of the decoder.
 * CreateDecoder loads and initialises the library, then configures the handle and opens it for
 * feeding before a caller can reach it. After that, Feed appends bytes to the handle, and Decode
 * takes one frame out and copies its PCM to the caller. Decode also stores the announced rate and
 * channel count in Impl, which is where Format reads them.
 */
#include "platform/decoder.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>
#include <new>

#include "platform/audio_library_calls.h"

namespace zplatform {

struct Decoder::Impl {
    mpg123_handle* handle = nullptr;
    int channels = 0;
    long sampleRate = 0;
    bool haveFormat = false;

    // Frees the handle on the early returns of CreateDecoder too; it is still null when mpg123_new
    // failed.
    ~Impl() {
        if (handle != nullptr) {
            mpg123_delete(handle);
        }
    }
};

namespace {

// Threads that create decoders at the same time wait here until the one mpg123_init call has
// finished.
void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

bool Configure(mpg123_handle* handle) {
    // Quiet: the engine prints nothing. No gapless trimming and no info-frame parsing: every frame the
    // player hands over must come back as one buffer of its full sample count, or the play cursor
    // (one step per buffer) drifts from the frame list. No resampling: the device plays the stream rate.
    const long flags = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2;
    if (mpg123_param(handle, MPG123_FLAGS, flags, 0.0) != MPG123_OK) {
        return false;
    }
    // A negative limit lets the library search for the next frame header through any amount of
    // junk.
    if (mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0.0) != MPG123_OK) {
        return false;
    }
    // A new handle accepts many output formats. Clearing them and allowing just signed 16-bit at
    // each rate the library lists fixes the sample size, while the mono and stereo mask leaves the
    // channel count as coded.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) {
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) {
            return false;
        }
    }
    return mpg123_open_feed(handle) == MPG123_OK;
}

}  // namespace

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Decoder::~Decoder() = default;

DecoderStatus CreateDecoder(const DecoderOptions& options, Decoder** out) {
    if (out == nullptr) {
        return kDecoderNullPointer;
    }
    *out = nullptr;
    if (options.rateDivisor != 0 || options.outputBits != 0 || options.channels != 0) {
        return kDecoderBadOption;
    }
    // Every other call into the library comes after this one, so this is where it is loaded.
    if (!detail::Mpg123Loaded()) {
        return kDecoderFailed;
    }
    InitLibraryOnce();
    std::unique_ptr<Decoder::Impl> impl(new (std::nothrow) Decoder::Impl);
    if (!impl) {
        return kDecoderNoMemory;
    }
    int error = MPG123_OK;
    impl->handle = mpg123_new(nullptr, &error);
    if (impl->handle == nullptr) {
        return error == MPG123_OUT_OF_MEM ? kDecoderNoMemory : kDecoderFailed;
    }
    if (!Configure(impl->handle)) {
        // The error code is read while the handle is still alive; impl deletes it as the function
        // returns.
        return mpg123_errcode(impl->handle) == MPG123_OUT_OF_MEM ? kDecoderNoMemory : kDecoderFailed;
    }
    Decoder* decoder = new (std::nothrow) Decoder(std::move(impl));
    if (decoder == nullptr) {
        return kDecoderNoMemory;
    }
    *out = decoder;
    return kDecoderOk;
}

void ReleaseDecoder(Decoder* decoder) {
    delete decoder;
}

std::size_t Decoder::Feed(const void* data, std::size_t length) {
    if (data == nullptr || length == 0) {
        return 0;
    }
    return mpg123_feed(impl_->handle, static_cast<const unsigned char*>(data), length) == MPG123_OK ? length
                                                                                                    : 0;
}

DecoderStatus Decoder::Decode(void* out, std::size_t capacity, std::size_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (out == nullptr) {
        return kDecoderNullPointer;
    }
    // Lives outside the loop because the format is announced in one pass and the audio arrives in
    // a later one.
    bool formatChanged = false;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(impl_->handle, &frameNumber, &audio, &bytes);
        switch (result) {
            case MPG123_NEW_FORMAT: {
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                mpg123_getformat(impl_->handle, &rate, &channels, &encoding);
                // The first announcement always counts as a change. If 44100 Hz stereo is then
                // announced again, nothing differs and the frame returns kDecoderOk; a switch to
                // 48000 Hz gives kDecoderNewFormat.
                formatChanged =
                    !impl_->haveFormat || rate != impl_->sampleRate || channels != impl_->channels;
                impl_->sampleRate = rate;
                impl_->channels = channels;
                impl_->haveFormat = true;
                continue;  // the frame itself comes with the next call
            }
            case MPG123_OK:
                if (bytes == 0) {
                    return kDecoderNeedData;
                }
                if (bytes > capacity) {
                    return kDecoderBufferTooSmall;
                }
                // The audio pointer refers to the library's own buffer, which the next decode may
                // overwrite, so the samples are copied out.
                std::memcpy(out, audio, bytes);
                if (written != nullptr) {
                    *written = bytes;
                }
                return formatChanged ? kDecoderNewFormat : kDecoderOk;
            case MPG123_NEED_MORE:
                return kDecoderNeedData;
            case MPG123_DONE:
                return kDecoderEnd;
            default:
                // The result itself only says that decoding failed; the handle holds the reason.
                // Lost sync becomes a warning, the rest become errors.
                switch (mpg123_errcode(impl_->handle)) {
                    case MPG123_OUT_OF_SYNC:
                    case MPG123_RESYNC_FAIL:
                        return kDecoderSyncLost;
                    case MPG123_OUT_OF_MEM:
                        return kDecoderNoMemory;
                    default:
                        return kDecoderFailed;
                }
        }
    }
}

bool Decoder::Format(int* channels, long* sampleRate) const {
    // Answers from the values Decode stored, without asking the library; either pointer may be
    // null.
    if (!impl_->haveFormat) {
        return false;
    }
    if (channels != nullptr) {
        *channels = impl_->channels;
    }
    if (sampleRate != nullptr) {
        *sampleRate = impl_->sampleRate;
    }
    return true;
}

}  // namespace zplatform
