#pragma once
// Tests that play on the audio server: a server for them, and a capture of the null sink's monitor.
// When no server answers (a test binary started by hand), EnsureAudioServer starts a private one with
// the null sink "ci_sink" in a fresh runtime folder and stops it when the test program ends.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ztest {

// Empty when a server is there to use, else why not (for GTEST_SKIP).
std::string EnsureAudioServer();

// An audio server of the test's own, with one null sink "own_sink" (norewinds=1), for tests that stop
// it mid-play. It leaves the process environment alone: point PULSE_SERVER at Address() where needed.
class OwnAudioServer {
  public:
    OwnAudioServer();
    ~OwnAudioServer();
    OwnAudioServer(const OwnAudioServer&) = delete;
    OwnAudioServer& operator=(const OwnAudioServer&) = delete;
    // Empty when it runs, else why not.
    const std::string& Failure() const { return failure_; }
    std::string Address() const { return "unix:" + dir_ + "/native"; }
    // Ends the server at once (SIGKILL), as a crash would, and waits until it is gone.
    void Kill();

  private:
    std::string dir_;
    std::string failure_;
    pid_t pid_ = -1;
};

// Test programs run side by side (ctest -j) share the server's null sink: whoever plays on it or
// captures its monitor holds this lock (a file lock in the server's runtime folder) meanwhile.
class SinkLock {
  public:
    SinkLock();
    ~SinkLock();
    SinkLock(const SinkLock&) = delete;
    SinkLock& operator=(const SinkLock&) = delete;

  private:
    int fd_ = -1;
};

// parec on "ci_sink.monitor" as raw 16-bit stereo at 44.1 kHz, with the arrival time of every read.
class MonitorCapture {
  public:
    using Clock = std::chrono::steady_clock;
    MonitorCapture();
    ~MonitorCapture();
    bool Started() const { return pid_ > 0; }
    // Waits until the first bytes came, so that nothing played afterwards is missed.
    bool WaitUntilRunning();
    void Stop();
    std::vector<std::int16_t> Samples();
    // When byte `offset` of the capture had arrived.
    Clock::time_point ArrivalOf(std::uint64_t offset);

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::pair<std::uint64_t, Clock::time_point>> arrivals_;
};

}  // namespace ztest
