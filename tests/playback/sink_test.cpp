// The player on the real audio server: what reaches the null sink's monitor is what libmpg123 makes
// of the frames the player decoded, sample for sample, and a fade is heard at its level.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "platform/wave_out.h"
#include "tests/playback/player_fixture.h"
#include "tests/support/audio_server.h"
#include "tests/support/decode.h"

namespace zplayback::testing {
namespace {

using namespace std::chrono_literals;

class SinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = ztest::EnsureAudioServer();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        lock = std::make_unique<ztest::SinkLock>();
        zplatform::InstallWaveBackend(&zplatform::AudioServerBackend());
        zplatform::InstallSettings(&settings);
        zplatform::InstallUiServices(&ui);
        const unsigned count = zplatform::WaveOutGetNumDevs();
        for (unsigned i = 0; i < count; ++i) {
            zplatform::WaveOutCaps caps;
            if (zplatform::WaveOutGetDevCaps(i, &caps) == zplatform::WaveResult::Ok &&
                caps.productName == "CI-Null-Sink") {
                settings.SetInt("Settings", "audio device", static_cast<int>(i));
                found = true;
            }
        }
        if (!found) {
            GTEST_SKIP() << "the audio server has no sink described \"CI-Null-Sink\"";
        }
    }
    void TearDown() override {
        zplatform::InstallUiServices(nullptr);
        zplatform::InstallSettings(nullptr);
        zplatform::InstallWaveBackend(nullptr);
    }

    struct Played {
        std::vector<std::int16_t> capture;
        std::vector<std::uint8_t> fed;
    };

    // Plays frames [first, last] of the source with `level`, capturing the monitor meanwhile.
    Played PlayAndCapture(ScannedSource& source, std::uint32_t first, std::uint32_t last,
                          std::function<std::uint16_t(std::uint32_t)> level) {
        Played out;
        ztest::MonitorCapture capture;
        EXPECT_TRUE(capture.Started() && capture.WaitUntilRunning());
        TestPlayer player;
        player.level = std::move(level);
        EXPECT_EQ(player.Play(source.get(), source.Pos(first), source.Pos(last), first, kChooseSeek), 1);
        for (int i = 0; i < 1000 && player.ended.load() == 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(player.ended.load(), 1);
        std::this_thread::sleep_for(100ms);
        capture.Stop();
        out.capture = capture.Samples();
        out.fed = player.Fed();
        return out;
    }

    std::unique_ptr<ztest::SinkLock> lock;
    zplatform::MemorySettings settings;
    RecordingUi ui;
    bool found = false;
};

// Where `needle` starts in `hay` (sample index, stereo-aligned), or npos.
std::size_t Find(const std::vector<std::int16_t>& hay, const std::vector<std::int16_t>& needle) {
    const std::size_t probe = std::min<std::size_t>(needle.size(), 64);
    for (std::size_t i = 0; i + probe <= hay.size(); i += 2) {
        if (std::equal(needle.begin(), needle.begin() + probe, hay.begin() + i)) {
            return i;
        }
    }
    return std::string::npos;
}

std::vector<std::int16_t> FromSecondFrame(const ztest::DecodedStream& ref) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 1; i < ref.frames.size(); ++i) {
        out.insert(out.end(), ref.frames[i].begin(), ref.frames[i].end());
    }
    return out;
}

// From the second frame on, the capture equals libmpg123's decoding of the frames the player
// decoded (the first frame's sound depends on decoder state that a fresh decoder lacks).
TEST_F(SinkTest, CaptureEqualsTheReferenceDecoding) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    const Played played = PlayAndCapture(source, 20, 60, nullptr);
    const ztest::DecodedStream ref = ztest::DecodeBuffer(played.fed);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.channels, 2);
    ASSERT_GE(ref.frames.size(), 39u);
    const std::vector<std::int16_t> expected = FromSecondFrame(ref);
    ASSERT_GT(Rms(expected), 100.0);
    const std::size_t at = Find(played.capture, expected);
    ASSERT_NE(at, std::string::npos) << "the second frame's sound is not in the capture";
    ASSERT_GE(played.capture.size() - at, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.capture.begin() + at));
}

// Eight steps down are a quarter of the amplitude, as heard.
TEST_F(SinkTest, FadedRangeIsQuieterByItsSteps) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    const Played loud = PlayAndCapture(source, 20, 60, nullptr);
    const Played faded = PlayAndCapture(
        source, 20, 60, [&](std::uint32_t i) { return static_cast<std::uint16_t>(source->GetLevel(i) - 8); });
    // Whole-capture energy: the silence around the sound adds nothing, however long it is.
    auto amplitude = [](const std::vector<std::int16_t>& pcm) {
        return Rms(pcm) * std::sqrt(double(pcm.size()));
    };
    ASSERT_GT(Rms(loud.capture), 100.0);
    EXPECT_NEAR(amplitude(faded.capture) / amplitude(loud.capture), 0.25, 0.01);
}

}  // namespace
}  // namespace zplayback::testing
