// Playback of an hour-long document on the virtual device: the time from PlayRange to the first
// buffer on the device (goal: under 30 ms) and the CPU time the player spends per second of
// audio it plays (goal: under 2% of one core).

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "document/zorvel_mp3_doc.h"
#include "platform/settings.h"
#include "platform/virtual_wave.h"

namespace {

using Clock = std::chrono::steady_clock;
using zdocument::CZorvelMP3Doc;

const std::filesystem::path kFile = std::filesystem::path(Z_BENCH_DATA_DIR) / "hour-128k.mp3";

// A backend (the virtual device unless told otherwise) with the time of the first write after Arm().
class TimedBackend final : public zplatform::WaveBackend {
  public:
    TimedBackend() : inner_(device_) {}
    explicit TimedBackend(zplatform::WaveBackend& inner) : inner_(inner) {}
    // The zero time point stands for "no write yet". Without a call before each playback, the
    // stamp of an earlier one would stay in place.
    void Arm() { firstWrite_.store(Clock::time_point{}); }
    Clock::time_point FirstWrite() const { return firstWrite_.load(); }
    // The built-in virtual device, even when another backend was passed in; in that case no stream
    // is ever opened on it.
    zplatform::VirtualWaveBackend& Device() { return device_; }

    unsigned DeviceCount() override { return inner_.DeviceCount(); }
    zplatform::WaveResult GetCaps(unsigned device, zplatform::WaveOutCaps* caps) override {
        return inner_.GetCaps(device, caps);
    }
    zplatform::WaveResult Open(unsigned device, const zplatform::WaveFormat& format,
                               zplatform::WaveStreamListener* listener,
                               std::unique_ptr<zplatform::WaveStream>* stream) override {
        std::unique_ptr<zplatform::WaveStream> inner;
        const zplatform::WaveResult result = inner_.Open(device, format, listener, &inner);
        // Only a successful open is wrapped. On failure the caller's pointer stays untouched and
        // the inner result is passed on.
        if (result == zplatform::WaveResult::Ok) {
            *stream = std::make_unique<Stream>(*this, std::move(inner));
        }
        return result;
    }

  private:
    // Forwards every call to the real stream and stamps the first write on the way. It refers back
    // to the backend, which therefore has to outlive its streams.
    class Stream final : public zplatform::WaveStream {
      public:
        Stream(TimedBackend& owner, std::unique_ptr<zplatform::WaveStream> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        zplatform::WaveResult Write(zplatform::WaveHeader* header) override {
            Clock::time_point none{};
            // The exchange succeeds only while the stamp is still zero, so later writes leave it
            // alone. The time is taken before the write is forwarded, which keeps the device's own
            // work out of the figure, and the atomic allows writing and reading on different
            // threads.
            owner_.firstWrite_.compare_exchange_strong(none, Clock::now());
            return inner_->Write(header);
        }
        zplatform::WaveResult Pause() override { return inner_->Pause(); }
        zplatform::WaveResult Restart() override { return inner_->Restart(); }
        zplatform::WaveResult Reset() override { return inner_->Reset(); }

      private:
        TimedBackend& owner_;
        std::unique_ptr<zplatform::WaveStream> inner_;
    };

    zplatform::VirtualWaveBackend device_;
    zplatform::WaveBackend& inner_;
    std::atomic<Clock::time_point> firstWrite_{};
};

double ProcessCpuSeconds() {
    timespec now{};
    // This clock adds up the CPU time of all threads in the process, so the playback thread is
    // counted along with the benchmark's own.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Setup {
    explicit Setup(bool server = false)
        : owned(server ? std::make_unique<TimedBackend>(zplatform::AudioServerBackend())
                       : std::make_unique<TimedBackend>()),
          backend(*owned) {}
    // Has to stay declared before backend, which is bound to the object it holds.
    std::unique_ptr<TimedBackend> owned;
    TimedBackend& backend;
    zplatform::MemorySettings settings;
    std::unique_ptr<CZorvelMP3Doc> doc;

    bool Open() {
        // The backend and settings are process-wide, so they are in place before the document is
        // made.
        zplatform::InstallWaveBackend(&backend);
        zplatform::InstallSettings(&settings);
        doc = std::make_unique<CZorvelMP3Doc>();
        if (!doc->Open(kFile, nullptr, 0, nullptr)) {
            return false;
        }
        doc->Scan();
        return doc->GetFrameCount() > 100000;
    }
    ~Setup() {
        // The document goes first, while the backend and settings it may still use are installed.
        // Left to the member destructors, it would be destroyed only after both had been removed.
        doc.reset();
        zplatform::InstallSettings(nullptr);
        zplatform::InstallWaveBackend(nullptr);
    }
};

// Argument 0: the virtual device; 1: the audio server's default sink (skipped without a server).
void BM_PlayRangeToFirstBuffer(benchmark::State& state) {
    const bool server = state.range(0) == 1;
    Setup setup(server);
    if (!setup.Open()) {
        state.SkipWithError("bench/data/hour-128k.mp3 is missing: run bash bench/make-data.sh");
        return;
    }
    if (server && setup.backend.DeviceCount() == 0) {
        state.SkipWithError("no audio server answers");
        return;
    }
    CZorvelMP3Doc& doc = *setup.doc;
    std::uint32_t start = 1000;
    double worstMs = 0;
    for (auto _ : state) {
        setup.backend.Arm();
        const Clock::time_point began = Clock::now();
        if (doc.PlayRange(start, start + 2000) == 0) {
            state.SkipWithError("PlayRange did not start");
            return;
        }
        // Read as soon as PlayRange returns, so the measurement relies on the first buffer having
        // been written by then.
        const double ms =
            std::chrono::duration<double, std::milli>(setup.backend.FirstWrite() - began).count();
        // The benchmark is registered with UseManualTime, so this value, in seconds, is what gets
        // reported: 12 ms is passed as 0.012.
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
        state.PauseTiming();
        // Playback is stopped and flushed before the next Arm, because a late write from this
        // round would otherwise take the next round's stamp.
        doc.StopPlay();
        doc.WaveThread().Flush(5000);
        // Moves to a different part of the file each time: 1000, 8919, 16838 and so on, wrapping
        // from 127704 to 5623. The last frame asked for is at most 131999, within the roughly
        // 137,800 frames of an hour at 44.1 kHz.
        start = (start + 7919) % 130000;
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_PlayRangeToFirstBuffer)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// Plays a minute of audio as fast as the playback thread keeps up; the whole process's CPU time
// (device clock steps and waits included) per second of audio is an upper bound for the player's.
void BM_CpuPerSecondOfAudio(benchmark::State& state) {
    Setup setup;
    if (!setup.Open()) {
        state.SkipWithError("bench/data/hour-128k.mp3 is missing: run bash bench/make-data.sh");
        return;
    }
    CZorvelMP3Doc& doc = *setup.doc;
    constexpr std::uint32_t kFrames = 2297;  // 60 s at 44.1 kHz
    double cpu = 0;
    double audio = 0;
    for (auto _ : state) {
        // Taken before PlayRange, so the cost of starting playback is part of the result.
        const double before = ProcessCpuSeconds();
        if (doc.PlayRange(5000, 5000 + kFrames) == 0) {
            state.SkipWithError("PlayRange did not start");
            return;
        }
        while (setup.backend.Device().QueuedBuffers() > 0) {
            // The virtual device moves only when told to, here by the 1152 samples of one frame.
            // The flush after it gives the playback thread its turn before the queue is checked
            // again; otherwise the queue might look empty with refills still pending.
            setup.backend.Device().Advance(1152);
            doc.WaveThread().Flush(5000);
        }
        cpu += ProcessCpuSeconds() - before;
        audio += kFrames * 1152.0 / 44100.0;
    }
    // Both sums run over all iterations: 0.9 s of CPU time for three rounds of about 60 s would be
    // 0.5 percent.
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / audio;
}
BENCHMARK(BM_CpuPerSecondOfAudio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
