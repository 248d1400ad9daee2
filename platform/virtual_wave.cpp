/*
 * Simulates audio output in memory: buffers written to a stream wait in its queue and are consumed
 * as a clock moves, either by Advance or by a ticker thread in real time. What was written, what
 * was played and what happened are recorded for later inspection. Streams and backend share the
 * backend's one lock, which is also held while a listener is told that a buffer is done. A stream
 * refers back to its backend and must be destroyed before it.
 */
#include "platform/virtual_wave.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>

namespace zplatform {

class VirtualWaveBackend::Stream final : public WaveStream {
  public:
    Stream(VirtualWaveBackend& owner, WaveStreamListener* listener, const WaveFormat& format)
        : owner_(owner), listener_(listener), frameBytes_(format.blockAlign), rate_(format.samplesPerSec) {}

    ~Stream() override {
        std::lock_guard lock(owner_.mutex_);
        auto& streams = owner_.streams_;
        // Done under the lock, so the ticker cannot reach this stream through the list once it is
        // gone.
        streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
        owner_.log_.push_back("close");
        if (!queue_.empty()) {
            // Buffers still queued are noted as a fault and not handed back to the listener.
            owner_.bufferFaults_.push_back("closed with " + std::to_string(queue_.size()) + " queued");
        }
    }

    // Queues the header itself, not a copy, so it and its data must stay valid until OnBufferDone
    // hands it back. A lost stream refuses before anything is queued or recorded.
    WaveResult Write(WaveHeader* header) override {
        std::lock_guard lock(owner_.mutex_);
        if (lost_) {
            return WaveResult::DeviceLost;
        }
        queue_.push_back({header, 0});
        // The set holds the headers out on all of this backend's streams. One that is already
        // there is noted as a fault but queued again all the same.
        if (!owner_.out_.insert(header).second) {
            owner_.bufferFaults_.push_back("written while queued");
        }
        // The bytes are copied now, while Played gets them as they stand when the clock reaches
        // them; a buffer changed while queued shows up as a difference.
        owner_.written_.insert(owner_.written_.end(), header->data, header->data + header->bufferLength);
        owner_.log_.push_back("write " + std::to_string(header->bufferLength));
        return WaveResult::Ok;
    }

    WaveResult Pause() override {
        std::lock_guard lock(owner_.mutex_);
        paused_ = true;
        owner_.log_.push_back("pause");
        return WaveResult::Ok;
    }

    WaveResult Restart() override {
        std::lock_guard lock(owner_.mutex_);
        paused_ = false;
        owner_.log_.push_back("restart");
        return WaveResult::Ok;
    }

    // Hands back every queued buffer in order, without counting its bytes as played. A paused
    // stream stays paused.
    WaveResult Reset() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.log_.push_back("reset");
        while (!queue_.empty()) {
            WaveHeader* header = queue_.front().header;
            queue_.pop_front();
            owner_.out_.erase(header);
            // The header has already left the queue and the set here, so the listener is told only
            // once the records agree.
            listener_->OnBufferDone(header, false);
        }
        return WaveResult::Ok;
    }

    // Under the owner's lock.
    void Lose() {
        if (lost_) {
            return;
        }
        // Never cleared again: later writes fail, and a second loss does nothing.
        lost_ = true;
        owner_.log_.push_back("lost " + std::to_string(queue_.size()));
        while (!queue_.empty()) {
            WaveHeader* header = queue_.front().header;
            queue_.pop_front();
            owner_.out_.erase(header);
            // The flag is true only here; buffers that were played or reset come back with false.
            listener_->OnBufferDone(header, true);
        }
    }

    // Under the owner's lock.
    void Play(std::uint64_t frames) {
        if (paused_) {
            return;
        }
        // With 4-byte frames, 100 frames are 400 bytes: of two queued 300-byte buffers the first
        // finishes and the second stands at offset 100. Frames left over when the queue runs dry
        // are dropped.
        std::uint64_t bytes = frames * frameBytes_;
        while (bytes > 0 && !queue_.empty()) {
            Pending& front = queue_.front();
            const std::uint64_t left = front.header->bufferLength - front.offset;
            const std::uint64_t take = std::min(left, bytes);
            const char* start = front.header->data + front.offset;
            owner_.played_.insert(owner_.played_.end(), start, start + take);
            front.offset += take;
            bytes -= take;
            if (front.offset == front.header->bufferLength) {
                // Copied out first, because pop_front leaves `front` dangling.
                WaveHeader* header = front.header;
                queue_.pop_front();
                owner_.out_.erase(header);
                owner_.log_.push_back("done " + std::to_string(header->bufferLength));
                listener_->OnBufferDone(header, false);
            }
        }
    }

    // Fractions of a frame carry over so that long runs keep exact time.
    void PlayFor(double seconds) {
        // Time that passes while paused is dropped, not made up after a restart.
        if (paused_) {
            return;
        }
        // At 44100 frames a second, 2 ms are 88.2 frames: 88 are played and 0.2 is added to the
        // next tick.
        const double frames = seconds * rate_ + carry_;
        const auto whole = static_cast<std::uint64_t>(frames);
        carry_ = frames - static_cast<double>(whole);
        Play(whole);
    }
    // Takes no lock itself; the caller holds the owner's.
    std::size_t Queued() const { return queue_.size(); }

  private:
    struct Pending {
        WaveHeader* header;
        // Bytes of this buffer already played.
        std::uint64_t offset;
    };
    VirtualWaveBackend& owner_;
    WaveStreamListener* const listener_;
    const std::uint32_t frameBytes_;
    const std::uint32_t rate_;
    std::deque<Pending> queue_;
    bool paused_ = false;
    bool lost_ = false;
    double carry_ = 0;
};

VirtualWaveBackend::VirtualWaveBackend() {
    Device device;
    device.isDefault = true;
    devices_.push_back(device);
}

VirtualWaveBackend::~VirtualWaveBackend() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the ticker cannot miss it between its check and its wait. The lock
        // is released before the join, since the ticker needs it to leave its loop.
        stopTicker_ = true;
    }
    tickerWake_.notify_all();
    if (ticker_.joinable()) {
        ticker_.join();
    }
}

// Streams already open play on, since they keep nothing of their device.
void VirtualWaveBackend::SetDevices(std::vector<Device> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void VirtualWaveBackend::SetClock(Clock clock, double speed) {
    std::lock_guard lock(mutex_);
    clock_ = clock;
    // Zero and negative speeds become 1.0. Leaving real time does not end the ticker thread; it
    // goes on waking but plays nothing.
    speed_ = speed > 0 ? speed : 1.0;
    if (clock_ == Clock::RealTime) {
        StartTickerLocked();
    }
    tickerWake_.notify_all();
}

// Plays exactly this many frames on each open stream that is not paused, whatever the clock and
// its speed.
void VirtualWaveBackend::Advance(std::uint64_t frames) {
    std::lock_guard lock(mutex_);
    AdvanceLocked(frames);
}

void VirtualWaveBackend::LoseOpenStreams() {
    std::lock_guard lock(mutex_);
    for (Stream* stream : streams_) {
        stream->Lose();
    }
}

void VirtualWaveBackend::AdvanceLocked(std::uint64_t frames) {
    for (Stream* stream : streams_) {
        stream->Play(frames);
    }
}

void VirtualWaveBackend::StartTickerLocked() {
    // Keeps to one ticker per backend. The new thread's loop first waits for the lock that the
    // caller still holds.
    if (!ticker_.joinable()) {
        ticker_ = std::thread([this] { TickerLoop(); });
    }
}

void VirtualWaveBackend::TickerLoop() {
    using SteadyClock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(2);
    std::unique_lock lock(mutex_);
    auto last = SteadyClock::now();
    while (!stopTicker_) {
        // Waiting releases the lock, which lets the other calls in between ticks.
        tickerWake_.wait_for(lock, kTick);
        const auto now = SteadyClock::now();
        // Uses the time really passed rather than a count of ticks, so a late wake-up loses
        // nothing. At speed 2, 3 ms passed count as 6 ms.
        const double seconds = std::chrono::duration<double>(now - last).count() * speed_;
        // Moved on before the clock is checked, so time spent off the real-time clock is not
        // played in one burst on return.
        last = now;
        if (clock_ != Clock::RealTime) {
            continue;
        }
        for (Stream* stream : streams_) {
            stream->PlayFor(seconds);
        }
    }
}

std::vector<std::string> VirtualWaveBackend::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::uint8_t> VirtualWaveBackend::Written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::vector<std::uint8_t> VirtualWaveBackend::Played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

std::size_t VirtualWaveBackend::QueuedBuffers() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Stream* stream : streams_) {
        count += stream->Queued();
    }
    return count;
}

// Counts distinct headers, so one written twice counts once here but twice in QueuedBuffers.
std::size_t VirtualWaveBackend::BuffersOut() const {
    std::lock_guard lock(mutex_);
    return out_.size();
}

std::vector<std::string> VirtualWaveBackend::BufferFaults() const {
    std::lock_guard lock(mutex_);
    return bufferFaults_;
}

std::size_t VirtualWaveBackend::OpenStreams() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

// Clears only the log and the bytes; buffer faults, queues and open streams stay.
void VirtualWaveBackend::ClearRecord() {
    std::lock_guard lock(mutex_);
    log_.clear();
    written_.clear();
    played_.clear();
}

unsigned VirtualWaveBackend::DeviceCount() {
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(devices_.size());
}

WaveResult VirtualWaveBackend::GetCaps(unsigned device, WaveOutCaps* caps) {
    std::lock_guard lock(mutex_);
    // A device set to fail here answers like a number out of range, and `caps` is left untouched.
    if (device >= devices_.size() || devices_[device].capsFail) {
        return WaveResult::BadDeviceId;
    }
    const Device& d = devices_[device];
    caps->productName = d.productName;
    caps->formats = d.formats;
    caps->channels = d.channels;
    caps->isDefault = d.isDefault;
    caps->deviceName = d.deviceName;
    return WaveResult::Ok;
}

// Checks the device number, then the result set for the device, then the channel count; the sample
// rate is not checked. Each refusal is logged, and `*stream` is set only on success.
WaveResult VirtualWaveBackend::Open(unsigned device, const WaveFormat& format, WaveStreamListener* listener,
                                    std::unique_ptr<WaveStream>* stream) {
    std::lock_guard lock(mutex_);
    if (device >= devices_.size()) {
        log_.push_back("open " + std::to_string(device) + " failed");
        return WaveResult::BadDeviceId;
    }
    const Device& d = devices_[device];
    if (d.openResult != WaveResult::Ok) {
        log_.push_back("open " + std::to_string(device) + " failed");
        return d.openResult;
    }
    if (format.channels > d.channels) {
        log_.push_back("open " + std::to_string(device) + " failed");
        return WaveResult::BadFormat;
    }
    auto created = std::make_unique<Stream>(*this, listener, format);
    // The list holds a plain pointer; the caller owns the stream, whose destructor takes it off
    // the list.
    streams_.push_back(created.get());
    log_.push_back("open " + std::to_string(device) + " " + std::to_string(format.samplesPerSec) + " " +
                   std::to_string(format.channels));
    *stream = std::move(created);
    if (clock_ == Clock::RealTime) {
        StartTickerLocked();
    }
    return WaveResult::Ok;
}

VirtualWaveBackend& ProcessVirtualBackend() {
    static VirtualWaveBackend& backend = []() -> VirtualWaveBackend& {
        static VirtualWaveBackend instance;
        // A whole program running on it (zmp3 play, the editor) needs a running clock.
        const char* speed = std::getenv("ZORVEL_AUDIO_SPEED");
        // atof gives 0 for text that is no number, which the next line turns into 1.0; "2" plays
        // at double speed.
        const double factor = speed != nullptr ? std::atof(speed) : 1.0;
        instance.SetClock(VirtualWaveBackend::Clock::RealTime, factor > 0 ? factor : 1.0);
        return instance;
    }();
    return backend;
}

}  // namespace zplatform
