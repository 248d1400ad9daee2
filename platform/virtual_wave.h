#pragma once
// A wave-output backend without sound, for tests: a device list, capabilities and open failures that
// the test sets, a clock the test drives (stepped by hand, or real time at N times speed), and a record
// of every call and every byte written and played.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/wave_out.h"

namespace zplatform {

class VirtualWaveBackend final : public WaveBackend {
  public:
    struct Device {
        std::string productName = "Virtual Output";
        std::uint16_t channels = 2;
        std::uint32_t formats = kWaveFormatAll;
        bool isDefault = false;
        // GetCaps fails with BadDeviceId for this device.
        bool capsFail = false;
        // Open fails with this result when it is not Ok.
        WaveResult openResult = WaveResult::Ok;
        std::string deviceName = {};
    };
    enum class Clock { Stepped, RealTime };

    // One stereo default device, stepped clock.
    VirtualWaveBackend();
    ~VirtualWaveBackend() override;

    void SetDevices(std::vector<Device> devices);
    // RealTime plays `speed` seconds of sound per second; Stepped plays only through Advance.
    void SetClock(Clock clock, double speed = 1.0);
    // Plays up to `frames` sample frames on every open, unpaused stream; finished buffers go back done.
    void Advance(std::uint64_t frames);
    // Every open stream loses its device, as when the audio server goes away: its queued buffers come
    // back at once, marked lost, and its later writes fail with DeviceLost.
    void LoseOpenStreams();

    // One line per call: "open 0 44100 2", "write 4608", "done 4608", "pause", "restart", "reset",
    // "close", "lost N" for a stream that lost its device with N queued, and "open 1 failed" for a
    // refused open.
    std::vector<std::string> Log() const;
    std::vector<std::uint8_t> Written() const;
    std::vector<std::uint8_t> Played() const;
    std::size_t QueuedBuffers() const;
    std::size_t OpenStreams() const;
    // The handover of buffers: written ones not yet handed back, and every fault seen ("written while
    // queued", "closed with N queued"), so that a test can show each written buffer came back once.
    std::size_t BuffersOut() const;
    std::vector<std::string> BufferFaults() const;
    void ClearRecord();

    unsigned DeviceCount() override;
    WaveResult GetCaps(unsigned device, WaveOutCaps* caps) override;
    WaveResult Open(unsigned device, const WaveFormat& format, WaveStreamListener* listener,
                    std::unique_ptr<WaveStream>* stream) override;

  private:
    class Stream;
    friend class Stream;
    void AdvanceLocked(std::uint64_t frames);
    void TickerLoop();
    void StartTickerLocked();

    mutable std::mutex mutex_;
    std::condition_variable tickerWake_;
    std::vector<Device> devices_;
    Clock clock_ = Clock::Stepped;
    double speed_ = 1.0;
    std::vector<Stream*> streams_;
    std::vector<std::string> log_;
    std::vector<std::uint8_t> written_;
    std::vector<std::uint8_t> played_;
    std::set<const WaveHeader*> out_;
    std::vector<std::string> bufferFaults_;
    std::thread ticker_;
    bool stopTicker_ = false;
};

// The instance that ZORVEL_AUDIO=virtual selects: one stereo device, a real-time clock at the speed
// ZORVEL_AUDIO_SPEED gives (1 when unset).
VirtualWaveBackend& ProcessVirtualBackend();

}  // namespace zplatform
