// A thousand random commands of the kind the view gives (play a range or all around it, stop, pause,
// resume, loop on and off, fades, edits, closing the document and opening the next) against a
// document playing on the virtual device at 40 times real time. A watchdog ends the process when one
// command takes longer than 5 s; after every close and at the end every buffer written must have
// come back exactly once and been freed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "document/zorvel_mp3_doc.h"
#include "platform/settings.h"
#include "platform/ui_services.h"
#include "platform/virtual_wave.h"
#include "tests/support/fixtures.h"

namespace {

using zdocument::CZorvelMP3Doc;
using Clock = std::chrono::steady_clock;

constexpr int kCommands = 1000;
constexpr auto kCommandLimit = std::chrono::seconds(5);

// Answers the playback calls as the view does, without blocking.
class StressView final : public zdocument::DocumentView {
  public:
    std::atomic<bool> loop{false};
    std::atomic<int> ended{0};

    void UpdateView() override {}
    bool IsLoopMode() override { return loop.load(); }
    void AdvancePlayCursor() override {}
    void MovePlayCursor(std::uint32_t) override {}
    void ScrollToPlayCursor() override {}
    void OnPlaybackEnded() override { ++ended; }
};

// Ends the process when the command under way runs past the limit: a deadlocked thread cannot be
// joined, so the test could not report it any other way.
class Watchdog {
  public:
    Watchdog() : thread_([this] { Watch(); }) {}
    ~Watchdog() {
        stop_.store(true);
        thread_.join();
    }
    void Begin(const char* command) {
        command_.store(command);
        since_.store(Clock::now().time_since_epoch().count());
    }
    void End() { command_.store(nullptr); }

  private:
    void Watch() {
        while (!stop_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const char* command = command_.load();
            const Clock::time_point since{Clock::duration{since_.load()}};
            if (command != nullptr && Clock::now() - since > kCommandLimit) {
                std::fprintf(stderr, "%s still running after 5 s: deadlock\n", command);
                std::abort();
            }
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<const char*> command_{nullptr};
    std::atomic<Clock::rep> since_{0};
    std::thread thread_;
};

class PlaybackStress : public ::testing::Test {
  protected:
    void SetUp() override {
        device.SetClock(zplatform::VirtualWaveBackend::Clock::RealTime, 40);
        zplatform::InstallWaveBackend(&device);
        zplatform::InstallSettings(&settings);
    }
    void TearDown() override {
        doc.reset();
        zplatform::InstallSettings(nullptr);
        zplatform::InstallWaveBackend(nullptr);
    }

    // Fixtures of three sample rates, mono among them, so that the device is reopened on the way.
    void OpenNext() {
        static const char* const kFixtures[] = {"mpeg1-44k-128-joint.mp3", "mpeg2-22k-64-joint.mp3",
                                                "mpeg1-44k-64-mono.mp3", "mpeg1-48k-128-joint.mp3"};
        doc = std::make_unique<CZorvelMP3Doc>();
        const char* name = kFixtures[opened++ % std::size(kFixtures)];
        ASSERT_TRUE(doc->Open(ztest::FixturePath(name), nullptr, 0, nullptr)) << name;
        doc->Scan();
        ASSERT_GT(doc->GetFrameCount(), 20u);
        doc->AddView(&view);
    }

    // Closes the document as the shell does (stops, then the view goes, then the document), or
    // destroys it while it plays, the view still registered, for the destructor to shut down.
    void Close(bool asShell) {
        if (asShell) {
            doc->StopPlay();
            ASSERT_TRUE(doc->WaveThread().Flush(5000));
            EXPECT_EQ(device.BuffersOut(), 0u);
            // Only the empty buffer waiting to be filled is left.
            EXPECT_EQ(doc->BufferCount(), 1);
            doc->RemoveView(&view);
        }
        doc.reset();
        EXPECT_EQ(device.BuffersOut(), 0u);
        EXPECT_EQ(device.OpenStreams(), 0u);
        EXPECT_EQ(device.BufferFaults(), std::vector<std::string>{});
        device.ClearRecord();
    }

    zplatform::VirtualWaveBackend device;
    zplatform::MemorySettings settings;
    StressView view;
    std::unique_ptr<CZorvelMP3Doc> doc;
    unsigned opened = 0;
};

TEST_F(PlaybackStress, RandomCommandsNeverHangAndHandEveryBufferBackOnce) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int plays = 0;
    auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };

    OpenNext();
    Watchdog watchdog;
    // The view's transport: it stops before every play unless it knows the last one ended, and
    // edits only when stopped; it learns of an end from the ended call.
    enum { kStopped, kPlaying, kPaused } transport = kStopped;
    int endedBefore = 0;
    auto play = [&](bool around, std::uint32_t a, std::uint32_t b) {
        if (transport != kStopped && view.ended.load() == endedBefore) {
            doc->StopPlay();
        }
        endedBefore = view.ended.load();
        const int started = around ? doc->PlayAroundRange(a, b) : doc->PlayRange(a, b);
        transport = started != 0 ? kPlaying : kStopped;
        plays += started;
    };
    for (int i = 0; i < kCommands && !HasFatalFailure(); ++i) {
        if (view.ended.load() != endedBefore) {
            transport = kStopped;
        }
        const std::uint32_t n = doc->GetFrameCount();
        std::uint32_t a = below(n);
        std::uint32_t b = below(n);
        if (a > b) {
            std::swap(a, b);
        }
        switch (below(14)) {
            case 0:
            case 1:
                watchdog.Begin("PlayRange");
                play(false, a, b);
                break;
            case 2:
                watchdog.Begin("PlayAroundRange");
                play(true, a, b);
                break;
            case 3:
            case 4:
                watchdog.Begin("StopPlay");
                doc->StopPlay();
                transport = kStopped;
                break;
            case 5:
                if (transport == kPlaying) {
                    watchdog.Begin("Pause");
                    doc->Pause();
                    transport = kPaused;
                }
                break;
            case 6:
                if (transport == kPaused) {
                    watchdog.Begin("Restart");
                    doc->Restart();
                    transport = kPlaying;
                }
                break;
            case 7:
                view.loop = !view.loop;
                break;
            case 8: {
                watchdog.Begin("fade");
                switch (below(6)) {
                    case 0:
                        doc->FadeIn(a, b);
                        break;
                    case 1:
                        doc->FadeOut(a, b);
                        break;
                    case 2:
                        doc->AutoFade(a, b);
                        break;
                    case 3:
                        doc->DeleteFade(a, b);
                        break;
                    case 4:
                        doc->FadeLevelDown(a, b);
                        break;
                    default:
                        doc->FadeLevelUp(a, b);
                        break;
                }
                doc->SetFadeCurve(static_cast<zdocument::FadeCurve>(below(5)));
                break;
            }
            case 9:
                // Short, so that the document keeps enough frames to play.
                if (transport == kStopped && n > 40) {
                    watchdog.Begin("edit");
                    doc->EraseRange(a, std::min(b, a + 10));
                    if (below(2) == 0) {
                        doc->Undo();
                    }
                }
                break;
            case 10:
                watchdog.Begin("close");
                Close(below(2) == 0);
                watchdog.End();
                OpenNext();
                transport = kStopped;
                endedBefore = view.ended.load();
                break;
            default:
                std::this_thread::sleep_for(std::chrono::microseconds(below(4000)));
                break;
        }
        watchdog.End();
    }
    watchdog.Begin("close");
    Close(true);
    watchdog.End();
    // Most plays start; a handful might end at once when the range gives the device nothing.
    EXPECT_GT(plays, 0);
}

}  // namespace
