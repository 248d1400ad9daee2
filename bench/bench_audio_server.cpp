// The wave-output device on the audio server, on the test server's two null sinks ("CI-Null-Sink",
// norewinds=1, and "Default-Null-Sink", made with the server's defaults as desktops have them; start
// the server with scripts/audio-server.sh or bench/run.sh):
// - how late a stream's last buffer is reported done after its sound would have ended, for four
//   streams in a row at 44.1, 48, 32 and 44.1 kHz (each change of sample rate inside a play is a new
//   stream). Goal: no more than the sink's own latency, tens of milliseconds, never seconds;
// - how long a reset takes to be heard: from WaveOutReset to the last sound of the stream reaching
//   the monitor of the norewinds sink, where the capture matches the output sample for sample.
//   Goal: under 100 ms.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_thread.h"
#include "platform/wave_out.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace zplatform;

constexpr std::size_t kFramesPerBuffer = 1152;
constexpr std::size_t kQueueDepth = 14;

int FindSink(const std::string& description) {
    for (unsigned i = 0; i < WaveOutGetNumDevs(); ++i) {
        WaveOutCaps caps;
        if (WaveOutGetDevCaps(i, &caps) == WaveResult::Ok && caps.productName == description) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Counts done messages and keeps the time of the last.
class DoneCounter {
  public:
    DoneCounter() {
        thread_.Start([this](MessageThread& self) {
            ThreadMessage message;
            while (self.GetMessage(&message)) {
                if (message.id == MM_WOM_DONE) {
                    std::lock_guard lock(mutex_);
                    ++done_;
                    last_ = Clock::now();
                    changed_.notify_all();
                }
            }
        });
    }
    MessageThread* Thread() { return &thread_; }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done_ >= count; });
    }
    Clock::time_point Last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t done_ = 0;
    Clock::time_point last_;
    MessageThread thread_;
};

struct Buffers {
    Buffers(std::size_t count, std::int16_t value) : pcm(count * kFramesPerBuffer * 2, value) {
        headers.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            headers[k].data = reinterpret_cast<char*>(pcm.data() + k * kFramesPerBuffer * 2);
            headers[k].bufferLength = kFramesPerBuffer * 4;
        }
    }
    std::vector<std::int16_t> pcm;
    std::vector<WaveHeader> headers;
};

// Writes every buffer at most kQueueDepth ahead of the done messages, as the player does.
bool WriteAll(WaveOut* handle, Buffers& buffers, DoneCounter& done) {
    for (std::size_t k = 0; k < buffers.headers.size(); ++k) {
        if (k >= kQueueDepth && !done.WaitFor(k + 1 - kQueueDepth)) {
            return false;
        }
        if (WaveOutPrepareHeader(handle, &buffers.headers[k]) != WaveResult::Ok ||
            WaveOutWrite(handle, &buffers.headers[k]) != WaveResult::Ok) {
            return false;
        }
    }
    return true;
}

// Argument 0: CI-Null-Sink; 1: Default-Null-Sink.
void BM_StreamEndsLate(benchmark::State& state) {
    InstallWaveBackend(&AudioServerBackend());
    const int sink = FindSink(state.range(0) == 0 ? "CI-Null-Sink" : "Default-Null-Sink");
    if (sink < 0) {
        state.SkipWithError("the audio server or its null sink is missing (scripts/audio-server.sh)");
        return;
    }
    double total = 0;
    double worst = 0;
    int streams = 0;
    for (auto _ : state) {
        for (const std::uint32_t rate : {44100u, 48000u, 32000u, 44100u}) {
            DoneCounter done;
            Buffers buffers(20, 1000);
            const Clock::time_point start = Clock::now();
            WaveOut* handle = nullptr;
            if (WaveOutOpen(&handle, static_cast<unsigned>(sink), StereoPcm16(rate), done.Thread(), 0) !=
                    WaveResult::Ok ||
                !WriteAll(handle, buffers, done) || !done.WaitFor(buffers.headers.size())) {
                state.SkipWithError("playing on the sink failed");
                return;
            }
            const double sound = 20.0 * kFramesPerBuffer / rate;
            const double late = std::chrono::duration<double>(done.Last() - start).count() - sound;
            WaveOutClose(handle);
            total += late;
            worst = std::max(worst, late);
            ++streams;
        }
    }
    state.counters["late_ms_mean"] = 1000 * total / streams;
    state.counters["late_ms_worst"] = 1000 * worst;
    InstallWaveBackend(nullptr);
}
BENCHMARK(BM_StreamEndsLate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// parec on ci_sink.monitor, with the arrival time of the last non-silent sample.
class LastSound {
  public:
    LastSound() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* argv[] = {"parec",        "--raw",           "--format=s16le",
                              "--rate=44100", "--channels=2",    "--latency-msec=5",
                              "-d",           "ci_sink.monitor", nullptr};
        if (::posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] {
            std::int16_t chunk[2048];
            for (;;) {
                const ssize_t n = ::read(fd_, chunk, sizeof chunk);
                if (n <= 0) {
                    break;
                }
                const bool sound = std::any_of(chunk, chunk + n / 2, [](std::int16_t s) { return s != 0; });
                if (sound) {
                    lastSound_.store(Clock::now().time_since_epoch().count());
                }
                started_.store(true);
            }
        });
    }
    ~LastSound() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        ::close(fd_);
    }
    bool WaitUntilRunning() {
        for (int i = 0; i < 300 && pid_ > 0 && !started_.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return started_.load();
    }
    Clock::time_point Last() const { return Clock::time_point(Clock::duration(lastSound_.load())); }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> started_{false};
    std::atomic<Clock::rep> lastSound_{0};
};

void BM_ResetHeardWithin(benchmark::State& state) {
    InstallWaveBackend(&AudioServerBackend());
    const int sink = FindSink("CI-Null-Sink");
    if (sink < 0) {
        state.SkipWithError("the audio server or its null sink is missing (scripts/audio-server.sh)");
        return;
    }
    LastSound capture;
    if (!capture.WaitUntilRunning()) {
        state.SkipWithError("parec does not capture ci_sink.monitor");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        DoneCounter done;
        Buffers buffers(kQueueDepth, 3000);
        WaveOut* handle = nullptr;
        if (WaveOutOpen(&handle, static_cast<unsigned>(sink), StereoPcm16(44100), done.Thread(), 0) !=
                WaveResult::Ok ||
            !WriteAll(handle, buffers, done)) {
            state.SkipWithError("playing on the sink failed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Clock::time_point reset = Clock::now();
        WaveOutReset(handle);
        // Long enough for anything still queued anywhere to come through.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const double ms = std::chrono::duration<double, std::milli>(capture.Last() - reset).count();
        state.SetIterationTime(std::max(ms, 0.0) / 1000.0);
        worst = std::max(worst, ms);
        WaveOutClose(handle);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state.counters["worst_ms"] = worst;
    InstallWaveBackend(nullptr);
}
BENCHMARK(BM_ResetHeardWithin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
