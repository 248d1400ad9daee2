// zmp3 play FILE [--device N]: decodes FILE frame by frame and plays it, one buffer per frame,
// through the wave-output layer, the way the editor's player does.

#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "platform/decoder.h"
#include "platform/file.h"
#include "platform/message_thread.h"
#include "platform/settings.h"
#include "platform/wave_out.h"

namespace zmp3 {

namespace {

constexpr const char* kPlayHelp =
    "usage: zmp3 play FILE [--device N]\n"
    "Decodes FILE and plays it on an audio output device, printing the time played; Ctrl+C stops.\n"
    "The device is N (see 'zmp3 devices'), else the \"audio device\" setting; when it cannot play\n"
    "16-bit stereo at the file's rate, the devices below it are tried in turn. Mono files play on\n"
    "both channels. ZORVEL_AUDIO=virtual plays on the silent test device (ZORVEL_AUDIO_SPEED=N\n"
    "plays N times faster there).\n"
    "Exit code 0 when played to the end, 130 when stopped by Ctrl+C, 1 when no device opened,\n"
    "2 for bad arguments or an unreadable file.\n";

// The player's queue: at most this many buffers written ahead of the sound.
constexpr std::size_t kQueueDepth = 14;
// A decoded frame of up to 4608 bytes, doubled in place when mono.
constexpr std::size_t kBufferBytes = 2 * zplatform::kDecoderOutputBytes;
constexpr std::size_t kReadChunk = 16384;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
    interrupted = true;
}

struct Slot {
    zplatform::WaveHeader header;
    std::uint32_t rate = 0;
    std::array<char, kBufferBytes> data{};
};

std::string FormatTime(double seconds) {
    const auto millis = static_cast<long long>(seconds * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", millis / 60000, millis / 1000 % 60, millis % 1000);
    return text;
}

class Playback {
  public:
    Playback() : slots_(kQueueDepth + 1) {
        for (Slot& slot : slots_) {
            slot.header.data = slot.data.data();
            slot.header.user = reinterpret_cast<std::uintptr_t>(&slot);
            free_.push_back(&slot);
        }
        thread_.Start([this](zplatform::MessageThread& self) {
            zplatform::ThreadMessage message;
            while (self.GetMessage(&message)) {
                if (message.id == zplatform::MM_WOM_DONE) {
                    OnDone(reinterpret_cast<zplatform::WaveHeader*>(message.param2));
                }
            }
        });
    }

    ~Playback() {
        thread_.PostQuit();
        thread_.Join();
    }

    // A free buffer, or null when Ctrl+C came while waiting.
    Slot* TakeFree() {
        std::unique_lock lock(mutex_);
        while (free_.empty()) {
            if (interrupted) {
                return nullptr;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        Slot* slot = free_.front();
        free_.pop_front();
        taken_ = true;
        return slot;
    }

    void GiveBack(Slot* slot) {
        std::lock_guard lock(mutex_);
        free_.push_front(slot);
        taken_ = false;
    }

    // Waits until every written buffer is back; on Ctrl+C resets the device to hurry them.
    void Drain() {
        std::unique_lock lock(mutex_);
        bool reset = false;
        while (free_.size() + (taken_ ? 1 : 0) < slots_.size()) {
            if (interrupted && !reset && device_ != nullptr) {
                lock.unlock();
                zplatform::WaveOutReset(device_);
                lock.lock();
                reset = true;
                continue;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    // Opens a device for `rate` by the player's rule: from the chosen one downwards, only devices
    // that offer 16-bit stereo at the rate's class. A new rate first lets the old one play out.
    bool OpenDevice(std::uint32_t rate, int chosen) {
        if (device_ != nullptr && rate_ == rate) {
            return true;
        }
        Drain();
        CloseDevice();
        const unsigned count = zplatform::WaveOutGetNumDevs();
        const std::uint32_t flag = rate == 11025   ? zplatform::WAVE_FORMAT_1S16
                                   : rate == 22050 ? zplatform::WAVE_FORMAT_2S16
                                                   : zplatform::WAVE_FORMAT_4S16;
        const int first =
            chosen >= 0 && static_cast<unsigned>(chosen) < count ? chosen : static_cast<int>(count) - 1;
        std::string error = count == 0 ? "no audio output device (is the audio server running?)"
                                       : "no audio output device can play 16-bit stereo at this rate";
        for (int d = first; d >= 0; --d) {
            zplatform::WaveOutCaps caps;
            if (zplatform::WaveOutGetDevCaps(static_cast<unsigned>(d), &caps) != zplatform::WaveResult::Ok ||
                (caps.formats & flag) == 0 || caps.channels != 2) {
                continue;
            }
            const zplatform::WaveResult result = zplatform::WaveOutOpen(
                &device_, static_cast<unsigned>(d), zplatform::StereoPcm16(rate), &thread_, 0);
            if (result == zplatform::WaveResult::Ok) {
                rate_ = rate;
                return true;
            }
            error = caps.productName + ": " + zplatform::WaveOutGetErrorText(result);
        }
        std::fprintf(stderr, "zmp3 play: %s\n", error.c_str());
        return false;
    }

    // Only with every buffer back.
    void CloseDevice() {
        if (device_ != nullptr) {
            zplatform::WaveOutClose(device_);
            device_ = nullptr;
        }
    }

    bool Write(Slot* slot) {
        zplatform::WaveOutPrepareHeader(device_, &slot->header);
        {
            std::lock_guard lock(mutex_);
            taken_ = false;
        }
        const zplatform::WaveResult result = zplatform::WaveOutWrite(device_, &slot->header);
        if (result != zplatform::WaveResult::Ok) {
            std::fprintf(stderr, "zmp3 play: %s\n", zplatform::WaveOutGetErrorText(result).c_str());
            GiveBack(slot);
            return false;
        }
        return true;
    }

    bool HasDevice() const { return device_ != nullptr; }

    double PlayedSeconds() {
        std::lock_guard lock(mutex_);
        return playedSeconds_;
    }

    std::size_t PlayedFrames() {
        std::lock_guard lock(mutex_);
        return playedFrames_;
    }

  private:
    void OnDone(zplatform::WaveHeader* header) {
        auto* slot = reinterpret_cast<Slot*>(header->user);
        {
            std::lock_guard lock(mutex_);
            if (!interrupted) {
                ++playedFrames_;
                playedSeconds_ += static_cast<double>(header->bufferLength) / 4.0 / slot->rate;
            }
            free_.push_back(slot);
        }
        changed_.notify_all();
    }

    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot*> free_;
    bool taken_ = false;
    double playedSeconds_ = 0;
    std::size_t playedFrames_ = 0;
    zplatform::WaveOut* device_ = nullptr;
    std::uint32_t rate_ = 0;
    zplatform::MessageThread thread_;  // last: ends before the state it touches
};

// Reads and feeds the file until the decoder gives a frame; false at the end of the file.
bool NextFrame(zplatform::File& file, zplatform::Decoder& decoder, Slot& slot, std::size_t* bytes) {
    std::array<unsigned char, kReadChunk> chunk{};
    for (;;) {
        const zplatform::DecoderStatus status =
            decoder.Decode(slot.data.data(), zplatform::kDecoderOutputBytes, bytes);
        if (zplatform::StatusProducedAudio(status)) {
            return true;
        }
        if (zplatform::StatusClassOf(status) == zplatform::StatusClass::Error && *bytes == 0 &&
            status != zplatform::kDecoderFailed && status != zplatform::kDecoderBufferTooSmall) {
            return false;
        }
        const std::int64_t n = file.Read(chunk.data(), chunk.size());
        if (n <= 0) {
            return false;
        }
        decoder.Feed(chunk.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

int RunPlay(Args args) {
    std::string path;
    int device = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kPlayHelp, stdout);
            return 0;
        }
        if (args[i] == "--device" && i + 1 < args.size()) {
            const std::string_view value = args[++i];
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), device);
            if (error != std::errc() || end != value.data() + value.size() || device < 0) {
                std::fputs(kPlayHelp, stderr);
                return 2;
            }
        } else if (path.empty() && !args[i].starts_with("--")) {
            path = std::string(args[i]);
        } else {
            std::fputs(kPlayHelp, stderr);
            return 2;
        }
    }
    if (path.empty()) {
        std::fputs(kPlayHelp, stderr);
        return 2;
    }
    zplatform::File file;
    if (!file.OpenForReading(path)) {
        std::fprintf(stderr, "zmp3 play: cannot open %s\n", path.c_str());
        return 2;
    }
    if (device < 0) {
        device = zplatform::CurrentSettings().GetInt("Settings", "audio device",
                                                     static_cast<int>(zplatform::WaveOutGetNumDevs()));
    }
    zplatform::Decoder* raw = nullptr;
    if (zplatform::CreateDecoder({}, &raw) != zplatform::kDecoderOk) {
        std::fputs("zmp3 play: cannot create the decoder\n", stderr);
        return 1;
    }
    zplatform::DecoderPtr decoder(raw);

    interrupted = false;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);

    const bool tty = ::isatty(STDOUT_FILENO) != 0;
    int shownSecond = -1;
    bool failed = false;
    Playback playback;
    while (!interrupted) {
        Slot* slot = playback.TakeFree();
        if (slot == nullptr) {
            break;
        }
        std::size_t bytes = 0;
        if (!NextFrame(file, *decoder, *slot, &bytes)) {
            playback.GiveBack(slot);
            break;
        }
        int channels = 0;
        long rate = 0;
        decoder->Format(&channels, &rate);
        slot->rate = static_cast<std::uint32_t>(rate);
        if (channels == 1) {
            // Last sample first, so that doubling in place never overwrites a sample not yet copied.
            auto* samples = reinterpret_cast<std::int16_t*>(slot->data.data());
            for (std::size_t i = bytes / 2; i-- > 0;) {
                samples[2 * i] = samples[i];
                samples[2 * i + 1] = samples[i];
            }
            bytes *= 2;
        }
        slot->header.bufferLength = static_cast<std::uint32_t>(bytes);
        if (!playback.OpenDevice(slot->rate, device)) {
            playback.GiveBack(slot);
            failed = true;
            break;
        }
        if (!playback.Write(slot)) {
            failed = true;
            break;
        }
        const int second = static_cast<int>(playback.PlayedSeconds());
        if (tty && second != shownSecond) {
            shownSecond = second;
            std::printf("\rplayed %s", FormatTime(playback.PlayedSeconds()).c_str());
            std::fflush(stdout);
        }
    }
    playback.Drain();
    playback.CloseDevice();
    sigaction(SIGINT, &previous, nullptr);
    std::printf("%splayed %s (%zu frames)%s\n", tty ? "\r" : "", FormatTime(playback.PlayedSeconds()).c_str(),
                playback.PlayedFrames(), interrupted ? ", stopped" : "");
    if (failed) {
        return 1;
    }
    return interrupted ? 130 : 0;
}

}  // namespace zmp3
