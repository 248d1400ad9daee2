/*
 * Each call here checks its handle and arguments, then passes the work to the stream that the
 * current backend opened. A written buffer is flagged and counted, given to the stream, and comes
 * back through the listener call, which clears the flag, lowers the count and posts the done
 * message. The set of live handles, guarded by one mutex, is what makes a pointer valid. A header
 * must be prepared before it is written, and a handle closes only once its count is back to zero.
 */
#include "platform/wave_out.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string_view>

#include "platform/message_thread.h"
#include "platform/setting_keys.h"
#include "platform/settings.h"
#include "platform/virtual_wave.h"

namespace zplatform {

// The handle's own address is both its key in the live set and param1 of its messages.
class WaveOut final : public WaveStreamListener {
  public:
    WaveOut(MessageThread* callback, std::uintptr_t instance) : callback_(callback), instance_(instance) {}

    // Runs on whatever thread the stream uses. Prepared survives: a queued header with flags 0x12
    // comes back as 0x03, or as 0x23 when lost.
    void OnBufferDone(WaveHeader* header, bool lost) override {
        header->flags =
            (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone | (lost ? kWaveHeaderLost : 0);
        // Counted down before the message goes out, so that a close made in answer to the last done
        // message finds the queue empty.
        queued_.fetch_sub(1, std::memory_order_acq_rel);
        // The receiving thread may free the header as soon as this is posted, so nothing may touch
        // it afterwards.
        Post(MM_WOM_DONE, reinterpret_cast<std::uintptr_t>(header));
    }

    // Without a callback thread the message is dropped, while flags and count still change.
    void Post(std::uint32_t id, std::uintptr_t param2 = 0) {
        if (callback_ != nullptr) {
            callback_->Post(id, reinterpret_cast<std::uintptr_t>(this), param2);
        }
    }

    std::unique_ptr<WaveStream> stream;
    // Buffers handed to the stream and not yet returned; WaveOutClose refuses while this is above
    // zero.
    std::atomic<int> queued_{0};
    MessageThread* const callback_;
    const std::uintptr_t instance_;
};

namespace {

std::mutex handlesMutex;
// Looked up by pointer value alone, so a closed handle is refused without being dereferenced.
std::set<WaveOut*> liveHandles;

// Takes the mutex itself, so code already holding it must search the set directly, as WaveOutPause
// and WaveOutClose do.
bool IsLive(WaveOut* handle) {
    std::lock_guard lock(handlesMutex);
    return handle != nullptr && liveHandles.count(handle) != 0;
}

// The derived fields must agree with the others: 44100 Hz stereo needs blockAlign 4 and
// avgBytesPerSec 176400, 22050 Hz mono needs 2 and 44100.
bool FormatSupported(const WaveFormat& format) {
    return format.formatTag == kWaveFormatPcm && format.bitsPerSample == 16 &&
           (format.channels == 1 || format.channels == 2) && format.samplesPerSec >= 8000 &&
           format.samplesPerSec <= 48000 && format.blockAlign == 2 * format.channels &&
           format.avgBytesPerSec == format.samplesPerSec * format.blockAlign;
}

std::atomic<WaveBackend*> installedBackend{nullptr};

}  // namespace

WaveFormat StereoPcm16(std::uint32_t sampleRate) {
    WaveFormat format;
    format.samplesPerSec = sampleRate;
    // Two channels of two bytes make 4 bytes a frame, so 48000 Hz gives 192000; the remaining
    // fields keep their stereo 16-bit defaults.
    format.avgBytesPerSec = 4 * sampleRate;
    return format;
}

// Decided afresh on each call, so a change reaches later opens and queries while an open handle
// keeps its stream.
WaveBackend& CurrentWaveBackend() {
    if (WaveBackend* backend = installedBackend.load(std::memory_order_acquire)) {
        return *backend;
    }
    const char* env = std::getenv("ZORVEL_AUDIO");
    std::string choice = env != nullptr ? env : "";
    // An empty variable counts as unset. Any other value keeps the setting from being read, and
    // whatever is not exactly "virtual" selects the audio server.
    if (choice.empty()) {
        choice = CurrentSettings().GetString(kSettingsSection, kAudioBackendValue, "server");
    }
    return choice == "virtual" ? ProcessVirtualBackend() : AudioServerBackend();
}

void InstallWaveBackend(WaveBackend* backend) {
    installedBackend.store(backend, std::memory_order_release);
}

unsigned WaveOutGetNumDevs() {
    return CurrentWaveBackend().DeviceCount();
}

WaveResult WaveOutGetDevCaps(unsigned device, WaveOutCaps* caps) {
    if (caps == nullptr) {
        return WaveResult::InvalidParam;
    }
    return CurrentWaveBackend().GetCaps(device, caps);
}

WaveResult WaveOutOpen(WaveOut** out, unsigned device, const WaveFormat& format, MessageThread* callback,
                       std::uintptr_t instance) {
    if (out == nullptr) {
        return WaveResult::InvalidParam;
    }
    *out = nullptr;
    if (!FormatSupported(format)) {
        return WaveResult::BadFormat;
    }
    auto* handle = new (std::nothrow) WaveOut(callback, instance);
    if (handle == nullptr) {
        return WaveResult::NoMemory;
    }
    const WaveResult result = CurrentWaveBackend().Open(device, format, handle, &handle->stream);
    // A backend that reports Ok without giving a stream is treated as failed, since later calls
    // dereference the stream unchecked. No message is posted for a failed open.
    if (result != WaveResult::Ok || !handle->stream) {
        delete handle;
        return result == WaveResult::Ok ? WaveResult::Error : result;
    }
    {
        std::lock_guard lock(handlesMutex);
        liveHandles.insert(handle);
    }
    // Posted after the handle is live, so the receiver can use it at once. It should take the
    // handle from param1, because *out is set only after this.
    handle->Post(MM_WOM_OPEN);
    *out = handle;
    return WaveResult::Ok;
}

std::uintptr_t WaveOutInstance(WaveOut* handle) {
    return IsLive(handle) ? handle->instance_ : 0;
}

WaveResult WaveOutPrepareHeader(WaveOut* handle, WaveHeader* header) {
    if (!IsLive(handle)) {
        return WaveResult::InvalidHandle;
    }
    if (header == nullptr) {
        return WaveResult::InvalidParam;
    }
    // A queued header is left as it is and still answers Ok.
    if ((header->flags & kWaveHeaderInQueue) == 0) {
        header->flags |= kWaveHeaderPrepared;
    }
    return WaveResult::Ok;
}

WaveResult WaveOutUnprepareHeader(WaveOut* handle, WaveHeader* header) {
    if (!IsLive(handle)) {
        return WaveResult::InvalidHandle;
    }
    if (header == nullptr) {
        return WaveResult::InvalidParam;
    }
    if ((header->flags & kWaveHeaderInQueue) != 0) {
        return WaveResult::StillPlaying;
    }
    // Only the prepared flag goes; done and lost stay readable until the next write.
    header->flags &= ~kWaveHeaderPrepared;
    return WaveResult::Ok;
}

WaveResult WaveOutWrite(WaveOut* handle, WaveHeader* header) {
    if (!IsLive(handle)) {
        return WaveResult::InvalidHandle;
    }
    if (header == nullptr || header->data == nullptr || header->bufferLength == 0 ||
        (header->flags & kWaveHeaderInQueue) != 0) {
        return WaveResult::InvalidParam;
    }
    if ((header->flags & kWaveHeaderPrepared) == 0) {
        return WaveResult::Unprepared;
    }
    // Flag and count are set before the stream sees the buffer, which may finish on another thread
    // before Write returns. Set later, they would overwrite the done flag. A reused header goes
    // from 0x23 to 0x12.
    header->flags = (header->flags & ~(kWaveHeaderDone | kWaveHeaderLost)) | kWaveHeaderInQueue;
    handle->queued_.fetch_add(1, std::memory_order_acq_rel);
    const WaveResult result = handle->stream->Write(header);
    if (result != WaveResult::Ok) {
        // A refused buffer stays prepared and belongs to the caller again at once; the count is
        // restored so that it cannot block a close.
        header->flags &= ~kWaveHeaderInQueue;
        handle->queued_.fetch_sub(1, std::memory_order_acq_rel);
    }
    return result;
}

// A pause or restart comes from the user-interface thread while the playback thread may close the
// device at the end of a play: the handle stays live, under the lock, until the call is through.
WaveResult WaveOutPause(WaveOut* handle) {
    std::lock_guard lock(handlesMutex);
    return handle != nullptr && liveHandles.count(handle) != 0 ? handle->stream->Pause()
                                                               : WaveResult::InvalidHandle;
}

WaveResult WaveOutRestart(WaveOut* handle) {
    std::lock_guard lock(handlesMutex);
    return handle != nullptr && liveHandles.count(handle) != 0 ? handle->stream->Restart()
                                                               : WaveResult::InvalidHandle;
}

// The stream returns its buffers through OnBufferDone before this ends, so a close straight
// afterwards finds the count at zero unless another write came between.
WaveResult WaveOutReset(WaveOut* handle) {
    return IsLive(handle) ? handle->stream->Reset() : WaveResult::InvalidHandle;
}

WaveResult WaveOutClose(WaveOut* handle) {
    {
        std::lock_guard lock(handlesMutex);
        if (handle == nullptr || liveHandles.count(handle) == 0) {
            return WaveResult::InvalidHandle;
        }
        // Checked and erased under one lock, so of two simultaneous closes only one goes on to
        // delete the handle.
        if (handle->queued_.load(std::memory_order_acquire) > 0) {
            return WaveResult::StillPlaying;
        }
        liveHandles.erase(handle);
    }
    // Destroying the stream ends its listener calls, so no done message can follow the close
    // message and none reaches a deleted handle.
    handle->stream.reset();
    // By the time this is read the handle may be deleted: param1 serves for comparison only, and
    // WaveOutInstance no longer finds the handle.
    handle->Post(MM_WOM_CLOSE);
    delete handle;
    return WaveResult::Ok;
}

std::string WaveOutGetErrorText(WaveResult result) {
    switch (result) {
        case WaveResult::Ok:
            return "The command completed successfully.";
        case WaveResult::Error:
            return "The audio device reported an error.";
        case WaveResult::BadDeviceId:
            return "There is no audio output device with this number.";
        case WaveResult::Allocated:
            return "The audio output device is already in use.";
        case WaveResult::InvalidHandle:
            return "The audio output device is not open.";
        case WaveResult::NoDriver:
            return "The audio server is not running or cannot be reached.";
        case WaveResult::NoMemory:
            return "There is not enough memory for audio output.";
        case WaveResult::InvalidParam:
            return "An invalid buffer was given to the audio output device.";
        case WaveResult::BadFormat:
            return "The audio output device does not support this sound format.";
        case WaveResult::StillPlaying:
            return "Buffers are still queued on the audio output device.";
        case WaveResult::Unprepared:
            return "The buffer was not prepared for the audio output device.";
        case WaveResult::DeviceLost:
            return "Playback stopped: the audio output device or the audio server went away.";
    }
    return "Unknown audio output error.";
}

int WaveOutResolveDevice(const std::string& deviceName, int number) {
    if (deviceName.empty()) {
        return number;
    }
    const unsigned count = WaveOutGetNumDevs();
    for (unsigned device = 0; device < count; ++device) {
        WaveOutCaps caps;
        // A device whose capabilities cannot be read is passed over, and the first exact name
        // match wins.
        if (WaveOutGetDevCaps(device, &caps) == WaveResult::Ok && caps.deviceName == deviceName) {
            return static_cast<int>(device);
        }
    }
    // Returned unchecked, so it may lie outside the device list; the caller must test its range.
    return number;
}

}  // namespace zplatform
