// The player on the virtual device: what it decodes, what it queues, which device it picks and how
// it stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "bitstream/frame_header.h"
#include "tests/playback/player_fixture.h"
#include "tests/support/decode.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_builder.h"
#include "tests/support/reservoir_check.h"

namespace zplayback::testing {
namespace {

using zplatform::ThreadPriority;
using zplatform::VirtualWaveBackend;

std::vector<std::uint32_t> Span(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> out(last - first + 1);
    std::iota(out.begin(), out.end(), first);
    return out;
}

std::vector<std::uint32_t> Join(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reference PCM of frames [first, last] of a file, stereo as the device gets it.
std::vector<std::int16_t> ReferencePcm(const ztest::DecodedStream& ref, std::size_t first, std::size_t last) {
    std::vector<std::int16_t> out;
    for (std::size_t i = first; i <= last && i < ref.frames.size(); ++i) {
        for (const std::int16_t s : ref.frames[i]) {
            out.push_back(s);
            if (ref.channels == 1) {
                out.push_back(s);
            }
        }
    }
    return out;
}

using PlayerTest = VirtualDeviceTest;

struct FixtureRow {
    const char* file;
    std::uint32_t rate;
};

// Played from its first frame, a whole file sounds exactly as libmpg123 decodes it, one buffer per
// frame, the last one too, and the end is reported once after the queue ran dry.
TEST_F(PlayerTest, WholeFilePlaysAsTheReferenceDecodes) {
    const FixtureRow rows[] = {
        {"mpeg1-44k-128-joint.mp3", 44100}, {"mpeg1-44k-64-mono.mp3", 44100},
        {"mpeg1-44k-128-crc.mp3", 44100},   {"mpeg2-22k-64-joint.mp3", 22050},
        {"mpeg25-8k-16-joint.mp3", 8000},
    };
    for (const FixtureRow& row : rows) {
        SCOPED_TRACE(row.file);
        device.ClearRecord();
        ScannedSource source(row.file);
        ASSERT_NE(source.get(), nullptr);
        const std::uint32_t n = source->GetCount();
        const ztest::DecodedStream ref = ztest::DecodeFile(ztest::FixturePath(row.file));
        ASSERT_TRUE(ref.ok);
        ASSERT_GE(ref.frames.size(), n);

        TestPlayer player;
        ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(n - 1), 0, 0), 1);
        EXPECT_EQ(device.QueuedBuffers(), static_cast<std::size_t>(kMaxQueuedBuffers));
        PlayOut(player);

        EXPECT_EQ(device.Log().front(), "open 0 " + std::to_string(row.rate) + " 2");
        EXPECT_EQ(Count("close"), 1);
        EXPECT_EQ(player.LevelCalls(), Span(0, n - 1));
        const std::vector<std::int16_t> played = Samples(device.Written());
        const std::vector<std::int16_t> expected = ReferencePcm(ref, 0, n - 1);
        ASSERT_EQ(played.size(), expected.size());
        EXPECT_TRUE(played == expected);
        if (ref.channels == 1) {
            for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
                ASSERT_EQ(played[i], played[i + 1]) << "sample " << i / 2;
            }
        }
        EXPECT_EQ(player.played.load(), static_cast<int>(n) + 2);
        EXPECT_EQ(player.ended.load(), 1);
        EXPECT_EQ(player.BufferCount(), 1);
        EXPECT_FALSE(player.HasReader());
    }
}

// The frame at endBits is the piece's last; the next one opens the following piece, whose frames
// take the index NextPiece gave. The last frame of the last piece is played too.
TEST_F(PlayerTest, PieceEndsAfterTheFrameAtEndBits) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    struct Row {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<std::uint32_t> expected;
    };
    const Row rows[] = {
        {"one piece", {}, Span(100, 110)},
        {"restart",
         {{source.get(), source.Pos(10), source.Pos(20), 100}},
         Join(Span(100, 110), Span(100, 110))},
        {"another piece",
         {{source.get(), source.Pos(40), source.Pos(44), 500},
          {source.get(), source.Pos(60), source.Pos(62)}},
         Join(Join(Span(100, 110), Span(500, 504)), Span(505, 507))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestPlayer player;
        player.pieces = row.pieces;
        ASSERT_EQ(player.Play(source.get(), source.Pos(10), source.Pos(20), 100, kChooseSeek), 1);
        PlayOut(player);
        EXPECT_EQ(player.LevelCalls(), row.expected);
        EXPECT_EQ(player.ended.load(), 1);
    }
}

// A join whose frames need more room than their neighbours leave: a frame is played at a higher
// bit rate rather than silenced, and with "GrowFrames" 0 it is muted; every frame played stays
// reachable either way.
TEST_F(PlayerTest, JoinsGrowFramesInsteadOfMutingUnlessTurnedOff) {
    const std::string file = "mpeg1-44k-64-mono.mp3";
    ScannedSource source(file);
    ASSERT_NE(source.get(), nullptr);
    const std::vector<ztest::FrameFacts> original =
        ztest::WalkFrames(ztest::ReadFileBytes(ztest::FixturePath(file)));
    std::size_t silentInSource = 0;
    for (std::size_t i = 3; i <= 100; ++i) {
        silentInSource += (i <= 40 || i >= 80) && original[i].part23Bits == 0 ? 1 : 0;
    }
    for (const int grow : {1, 0}) {
        SCOPED_TRACE(grow);
        settings.SetInt("Settings", "GrowFrames", grow);
        TestPlayer player;
        player.pieces = {{source.get(), source.Pos(80), source.Pos(100), 38}};
        ASSERT_EQ(player.Play(source.get(), source.Pos(3), source.Pos(40), 0, kChooseSeek), 1);
        PlayOut(player);
        const ztest::ReservoirReport report = ztest::CheckReservoir(player.Fed());
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        ASSERT_EQ(report.frames.size(), 38u + 21);
        const auto silent = std::count_if(report.frames.begin(), report.frames.end(),
                                          [](const ztest::FrameFacts& f) { return f.part23Bits == 0; });
        const auto faster = std::count_if(report.frames.begin(), report.frames.end(),
                                          [](const ztest::FrameFacts& f) { return f.bitrate > 64; });
        if (grow != 0) {
            EXPECT_EQ(static_cast<std::size_t>(silent), silentInSource);
            EXPECT_GE(faster, 1);
        } else {
            EXPECT_GT(static_cast<std::size_t>(silent), silentInSource);
            EXPECT_EQ(faster, 0);
        }
    }
}

// A level d below a frame's largest global_gain lowers every global_gain by d, and those at d or
// below become 0; the CRC of every protected frame is right when the decoder gets it.
TEST_F(PlayerTest, FramesReachTheDecoderAtTheirLevelWithValidCrc) {
    const std::string file = "mpeg1-44k-128-crc.mp3";
    ScannedSource source(file);
    ASSERT_NE(source.get(), nullptr);
    const std::uint32_t n = source->GetCount();
    const std::vector<ztest::FrameFacts> original =
        ztest::WalkFrames(ztest::ReadFileBytes(ztest::FixturePath(file)));
    ASSERT_EQ(original.size(), n);
    bool someClamped = false;
    for (const unsigned d : {40u, 150u}) {
        SCOPED_TRACE(d);
        auto target = [&](std::uint32_t i) { return source->GetLevel(i) > d ? source->GetLevel(i) - d : 0; };
        TestPlayer player;
        player.level = [&](std::uint32_t i) { return static_cast<std::uint16_t>(target(i)); };
        ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(n - 1), 0, 0), 1);
        PlayOut(player);

        const ztest::ReservoirReport report = ztest::CheckReservoir(player.Fed());
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        ASSERT_EQ(report.frames.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(report.frames[i].protectedFrame);
            const unsigned shift = source->GetLevel(i) - target(i);
            std::vector<unsigned> expected;
            for (const unsigned g : original[i].globalGains) {
                expected.push_back(g > shift ? g - shift : 0);
                someClamped = someClamped || (g <= shift && g > 0);
            }
            ASSERT_EQ(report.frames[i].globalGains, expected);
        }
    }
    EXPECT_TRUE(someClamped) << "no gain of the fixture was clamped at 0";
}

// Unchanged frames get their CRC recomputed too: a stream stored with wrong CRC words reaches the
// decoder with right ones.
TEST_F(PlayerTest, CrcIsRecomputedWhenNoGainChanges) {
    std::vector<ztest::StreamFrame> frames(12);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ztest::FrameSpec& spec = frames[i].spec;
        spec.header.protectedFrame = true;
        spec.header.mode = 3;
        spec.side.granule[0][0].globalGain = 150;
        spec.side.granule[1][0].globalGain = 140;
        spec.mainData.assign(100, static_cast<std::uint8_t>(i));
        spec.corruptCrc = true;
    }
    const ztest::BuiltStream built = ztest::BuildStream(frames);
    ASSERT_TRUE(built.ok);
    ASSERT_FALSE(ztest::CheckReservoir(built.bytes).faults.empty());
    ztest::TempDir dir;
    ASSERT_TRUE(ztest::WriteFileBytes(dir / "bad-crc.mp3", built.bytes));
    ScannedSource source((dir / "bad-crc.mp3").string());
    ASSERT_NE(source.get(), nullptr);
    ASSERT_EQ(source->GetCount(), 12u);

    TestPlayer player;
    ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(11), 0, 0), 1);
    PlayOut(player);
    const ztest::ReservoirReport report = ztest::CheckReservoir(player.Fed());
    EXPECT_EQ(report.frames.size(), 12u);
    EXPECT_TRUE(report.faults.empty()) << report.Describe();
}

// Eight steps of global_gain are a factor of exactly 1/4 in every dequantised value, and so in the
// decoded PCM (up to rounding).
TEST_F(PlayerTest, LevelStepsScaleTheSound) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    std::vector<std::int16_t> pcm[2];
    for (int faded = 0; faded < 2; ++faded) {
        device.ClearRecord();
        TestPlayer player;
        if (faded != 0) {
            player.level = [&](std::uint32_t i) {
                return static_cast<std::uint16_t>(source->GetLevel(i) - 8);
            };
        }
        ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(60), 0, 0), 1);
        PlayOut(player);
        pcm[faded] = Samples(device.Written());
    }
    ASSERT_EQ(pcm[0].size(), pcm[1].size());
    ASSERT_GT(Rms(pcm[0]), 1000.0);
    EXPECT_NEAR(Rms(pcm[1]) / Rms(pcm[0]), 0.25, 0.01);
}

// Which device opens: from the chosen one (default: the last) downwards, only devices whose
// capabilities can be read, offer 16-bit stereo at the rate's class and have exactly two channels.
TEST_F(PlayerTest, DeviceChoice) {
    using Device = VirtualWaveBackend::Device;
    const Device stereo{"Stereo", 2};
    const Device mono{"Mono", 1};
    const Device noRate{"Slow", 2, zplatform::WAVE_FORMAT_1S16 | zplatform::WAVE_FORMAT_2S16};
    const Device noCaps{"Broken", 2, zplatform::kWaveFormatAll, false, true};
    const Device busy{"Busy", 2, zplatform::kWaveFormatAll, false, false, zplatform::WaveResult::Allocated};
    const auto named = [](const char* sink) {
        return Device{"Stereo", 2, zplatform::kWaveFormatAll, false, false, zplatform::WaveResult::Ok, sink};
    };
    struct Row {
        const char* name;
        std::vector<Device> devices;
        int chosen;  // -1: no setting
        std::vector<std::string> opens;
        std::vector<std::string> messages;
        const char* chosenName = nullptr;  // the "audio device name" setting
    };
    const std::string noDevice = "Zorvel MP3: No audio output device can play 44100 Hz 16-bit stereo.";
    const Row rows[] = {
        {"mono device passed over", {stereo, mono}, -1, {"open 0 44100 2"}, {}},
        {"chosen device", {stereo, stereo}, 0, {"open 0 44100 2"}, {}},
        {"chosen past the end", {stereo, stereo}, 7, {"open 1 44100 2"}, {}},
        {"unreadable and rate-less passed over", {stereo, noRate, noCaps}, -1, {"open 0 44100 2"}, {}},
        {"failed open tries the next", {stereo, busy}, -1, {"open 1 failed", "open 0 44100 2"}, {}},
        {"only mono", {mono}, -1, {}, {noDevice}},
        {"none at all", {}, -1, {}, {noDevice}},
        {"open fails",
         {busy},
         -1,
         {"open 0 failed"},
         {"Busy: " + zplatform::WaveOutGetErrorText(zplatform::WaveResult::Allocated)}},
        // The number was stored when "usb" came first; a device plugged in before it moved it on.
        {"named device found where it is now",
         {named("hdmi"), named("usb"), named("speakers")},
         0,
         {"open 1 44100 2"},
         {},
         "usb"},
        {"named device gone: its number",
         {named("hdmi"), named("speakers")},
         0,
         {"open 0 44100 2"},
         {},
         "usb"},
        {"empty name: the number", {named("hdmi"), named("usb")}, 0, {"open 0 44100 2"}, {}, ""},
    };
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device.SetDevices(row.devices);
        device.ClearRecord();
        zplatform::MemorySettings fresh;
        zplatform::InstallSettings(&fresh);
        if (row.chosen >= 0) {
            fresh.SetInt("Settings", "audio device", row.chosen);
        }
        if (row.chosenName != nullptr) {
            fresh.SetString("Settings", "audio device name", row.chosenName);
        }
        RecordingUi messages;
        zplatform::InstallUiServices(&messages);
        {
            TestPlayer player;
            const int started = player.Play(source.get(), source.Pos(0), source.Pos(30), 0, 0);
            EXPECT_EQ(started, row.messages.empty() ? 1 : 0);
            EXPECT_EQ(player.ended.load(), row.messages.empty() ? 0 : 1);
            std::vector<std::string> opens;
            for (const std::string& line : device.Log()) {
                if (line.rfind("open", 0) == 0) {
                    opens.push_back(line);
                }
            }
            EXPECT_EQ(opens, row.opens);
            EXPECT_EQ(messages.Messages(), row.messages);
        }
        zplatform::InstallUiServices(&ui);
        zplatform::InstallSettings(&settings);
    }
}

// No device: one message per play, not one per frame, and every play shows it again.
TEST_F(PlayerTest, NoDeviceShowsOneMessagePerPlay) {
    device.SetDevices({});
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    TestPlayer player;
    player.pieces = {{source.get(), source.Pos(50), source.Pos(60)}};
    EXPECT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(30), 0, 0), 0);
    EXPECT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(player.ended.load(), 1);
    EXPECT_FALSE(player.HasReader());
    EXPECT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(30), 0, 0), 0);
    EXPECT_EQ(ui.Messages().size(), 2u);
    EXPECT_EQ(player.ended.load(), 2);
}

// A device failure on the playback thread: the message comes after the lock is released, so a stop
// made while the message is up (the shell shows it on the user-interface thread and waits) goes
// through.
TEST_F(PlayerTest, DeviceFailureOnThePlaybackThreadLeavesTheLockFree) {
    ScannedSource low("mpeg2-22k-64-joint.mp3");
    ScannedSource high("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(low.get(), nullptr);
    ASSERT_NE(high.get(), nullptr);
    device.SetDevices({{"Slow", 2, zplatform::WAVE_FORMAT_2S16}});
    TestPlayer player;

    class StoppingUi final : public zplatform::UiServices {
      public:
        explicit StoppingUi(TestPlayer& p) : player(p) {}
        zplatform::MessageAnswer ShowMessage(const std::string& text, const std::string&,
                                             zplatform::MessageButtons) override {
            messages.push_back(text);
            // Joined by the test once the message is answered: a stop that waits for the lock
            // must not keep the answer from coming.
            stopper = std::thread([this] {
                player.Stop(CStreamPlayer::StopKind::User);
                std::lock_guard lock(mutex);
                stopped = true;
                done.notify_all();
            });
            std::unique_lock lock(mutex);
            stopWentThrough = done.wait_for(lock, std::chrono::seconds(2), [this] { return stopped; });
            return zplatform::MessageAnswer::Ok;
        }

        TestPlayer& player;
        std::vector<std::string> messages;
        std::thread stopper;
        std::mutex mutex;
        std::condition_variable done;
        bool stopped = false;
        bool stopWentThrough = false;
    } stopping(player);
    zplatform::InstallUiServices(&stopping);

    player.pieces = {{high.get(), high.Pos(0), high.Pos(20), kKeepCounting, 0}};
    ASSERT_EQ(player.Play(low.get(), low.Pos(0), low.Pos(5), 0, 0), 1);
    PlayOut(player);
    ASSERT_TRUE(player.WaveThread().Flush(5000));
    if (stopping.stopper.joinable()) {
        stopping.stopper.join();
    }
    ASSERT_EQ(stopping.messages,
              std::vector<std::string>{"No audio output device can play 44100 Hz 16-bit stereo."});
    EXPECT_TRUE(stopping.stopWentThrough);
    EXPECT_EQ(player.ended.load(), 1);
    EXPECT_EQ(device.OpenStreams(), 0u);
    zplatform::InstallUiServices(&ui);
}

// The device going away (the audio server stopped, the sink removed) ends the play there with one
// message, whether frames were still being decoded or only the last buffers were playing out: no
// frame counts as played after it, the end is reported once, every buffer comes home, and the next
// play starts afresh.
TEST_F(PlayerTest, LostDeviceEndsThePlayWithAMessage) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    const std::vector<std::string> lost = {"Zorvel MP3: " +
                                           zplatform::WaveOutGetErrorText(zplatform::WaveResult::DeviceLost)};
    for (const std::uint32_t last : {100u, 6u}) {
        SCOPED_TRACE(last);
        RecordingUi messages;
        zplatform::InstallUiServices(&messages);
        TestPlayer player;
        ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(last), 0, 0), 1);
        Advance(player, 2 * 1152);
        const int playedBefore = player.played.load();
        ASSERT_EQ(playedBefore, 2);
        device.LoseOpenStreams();
        ASSERT_TRUE(player.WaveThread().Flush(5000));
        EXPECT_EQ(player.played.load(), playedBefore);
        EXPECT_EQ(player.ended.load(), 1);
        EXPECT_EQ(messages.Messages(), lost);
        EXPECT_EQ(player.BufferCount(), 1);
        EXPECT_FALSE(player.HasReader());
        EXPECT_EQ(device.OpenStreams(), 0u);
        EXPECT_TRUE(device.BufferFaults().empty());

        ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(5), 0, 0), 1);
        PlayOut(player);
        EXPECT_EQ(player.ended.load(), 2);
        EXPECT_EQ(player.played.load(), playedBefore + 6 + 2);
        EXPECT_EQ(messages.Messages(), lost);
        zplatform::InstallUiServices(&ui);
    }
}

// A user stop with a full queue returns every buffer; none is reported played, the end is not
// reported, the device closes, and the next play starts afresh.
TEST_F(PlayerTest, UserStopReturnsEveryBufferSilently) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    TestPlayer player;
    ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(100), 0, 0), 1);
    ASSERT_EQ(device.QueuedBuffers(), 14u);
    ASSERT_EQ(player.BufferCount(), 15);
    player.Stop(CStreamPlayer::StopKind::User);
    ASSERT_TRUE(player.WaveThread().Flush(5000));
    EXPECT_EQ(device.QueuedBuffers(), 0u);
    EXPECT_EQ(device.OpenStreams(), 0u);
    EXPECT_EQ(player.BufferCount(), 1);
    EXPECT_EQ(Count("reset"), 1);
    EXPECT_EQ(player.played.load(), 0);
    EXPECT_EQ(player.ended.load(), 0);
    EXPECT_FALSE(player.HasReader());

    ASSERT_EQ(player.Play(source.get(), source.Pos(20), source.Pos(30), 20, kChooseSeek), 1);
    PlayOut(player);
    EXPECT_EQ(player.played.load(), 11 + 2);
    EXPECT_EQ(player.ended.load(), 1);
}

// A user stop that cannot get the lock within its 200 ms, because a completion runs long, waits on:
// it frees nothing while the completion (and the refill after it) still uses the reader.
TEST_F(PlayerTest, UserStopWaitsForARunningCompletion) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    TestPlayer player;
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> left{false};
    player.onPlayed = [&] {
        entered = true;
        for (int i = 0; i < 500 && !release; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        left = true;
    };
    ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(100), 0, 0), 1);
    device.Advance(1152);
    while (!entered) {
        std::this_thread::yield();
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release = true;
    });
    player.Stop(CStreamPlayer::StopKind::User);
    EXPECT_TRUE(left.load());
    releaser.join();
    // The completion's refill decoded one more frame before the stop took the lock.
    EXPECT_EQ(player.LevelCalls().size(), 15u);
    ASSERT_TRUE(player.WaveThread().Flush(5000));
    EXPECT_EQ(player.BufferCount(), 1);
    EXPECT_EQ(device.OpenStreams(), 0u);
    EXPECT_EQ(player.played.load(), 1);
}

// A play started while the buffers of a stopped one are still on their way back: those buffers
// report nothing, and the new play counts only its own.
TEST_F(PlayerTest, LateBuffersOfAStoppedPlayAreNotCounted) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    TestPlayer player;
    ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(100), 0, 0), 1);
    player.Stop(CStreamPlayer::StopKind::User);
    // No flush: the returned buffers wait in the thread's queue.
    ASSERT_EQ(player.Play(source.get(), source.Pos(20), source.Pos(30), 20, kChooseSeek), 1);
    PlayOut(player);
    EXPECT_EQ(player.played.load(), 11 + 2);
    EXPECT_EQ(player.ended.load(), 1);
    EXPECT_EQ(player.BufferCount(), 1);
}

// A play started at once after a user stop with a full queue, while the stopped play's buffers
// are still on their way back: the new play fills its own queue, plays every frame of its range
// once (also when its rate needs a new device), and ends once; the late buffers are freed and
// otherwise ignored. A range that yields no buffer ends at once even with late buffers pending.
TEST_F(PlayerTest, PlayRightAfterAUserStopPlaysItsWholeRange) {
    struct Row {
        const char* name;
        const char* file;
        std::uint32_t frames;  // in the new range; 0: a range past the file's end
        int opens;             // devices opened by the new play
    };
    const Row rows[] = {
        {"same rate", "mpeg1-44k-128-joint.mp3", 21, 0},
        {"new rate", "mpeg1-48k-128-joint.mp3", 21, 1},
        {"no buffer", "mpeg1-44k-128-joint.mp3", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device.ClearRecord();
        ScannedSource first("mpeg1-44k-128-joint.mp3");
        ScannedSource next(row.file);
        ASSERT_NE(first.get(), nullptr);
        ASSERT_NE(next.get(), nullptr);
        const ztest::DecodedStream ref = ztest::DecodeFile(ztest::FixturePath(row.file));
        ASSERT_TRUE(ref.ok);
        const std::uint32_t played = row.frames;
        const std::uint64_t past = 8 * static_cast<std::uint64_t>(next->GetFile().Size()) + 64;
        const std::uint64_t start = played > 0 ? next.Pos(0) : past;
        const std::uint64_t end = played > 0 ? next.Pos(played - 1) : past + 8000;

        TestPlayer player;
        ASSERT_EQ(player.Play(first.get(), first.Pos(0), first.Pos(100), 0, 0), 1);
        ASSERT_EQ(device.QueuedBuffers(), 14u);
        ASSERT_TRUE(player.WaveThread().Hold(5000));
        player.Stop(CStreamPlayer::StopKind::User);
        device.ClearRecord();
        const int started = player.Play(next.get(), start, end, 500, played > 0 ? 0 : kChooseSeek);
        EXPECT_EQ(started, played > 0 ? 1 : 0);
        EXPECT_EQ(device.QueuedBuffers(), std::min<std::size_t>(played, kMaxQueuedBuffers));
        EXPECT_EQ(player.ended.load(), played > 0 ? 0 : 1);
        player.WaveThread().Resume();
        PlayOut(player);

        const std::vector<std::int16_t> expected =
            played > 0 ? ReferencePcm(ref, 0, played - 1) : std::vector<std::int16_t>{};
        EXPECT_TRUE(Samples(device.Written()) == expected);
        EXPECT_TRUE(Samples(device.Played()) == expected);
        EXPECT_EQ(Count("write 4608"), static_cast<int>(played));
        EXPECT_EQ(Count("done 4608"), static_cast<int>(played));
        EXPECT_EQ(Count("reset"), 0);
        EXPECT_EQ(Count("open 0 48000 2"), row.opens);
        EXPECT_EQ(device.OpenStreams(), 0u);
        const std::vector<std::uint32_t> heard =
            played > 0 ? Join(Span(501, 500 + played - 1), {kKeepCounting, kKeepCounting, kKeepCounting})
                       : std::vector<std::uint32_t>{};
        EXPECT_EQ(player.Heard(), heard);
        EXPECT_EQ(player.ended.load(), 1);
        EXPECT_EQ(player.BufferCount(), 1);
    }
}

// A new sample rate at a piece change: the device is reopened only after every buffer of the old
// rate has come back, and no buffer is lost on the way.
TEST_F(PlayerTest, NewSampleRateReopensAfterTheOldBuffersReturn) {
    ScannedSource first("mpeg1-44k-128-joint.mp3");
    ScannedSource second("mpeg1-48k-128-joint.mp3");
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    TestPlayer player;
    player.pieces = {{second.get(), second.Pos(0), second.Pos(5), kKeepCounting, 0}};
    ASSERT_EQ(player.Play(first.get(), first.Pos(0), first.Pos(5), 0, 0), 1);
    PlayOut(player);

    const std::vector<std::string> log = device.Log();
    const auto reopen = std::find(log.begin(), log.end(), "open 0 48000 2");
    ASSERT_NE(reopen, log.end());
    EXPECT_EQ(log.front(), "open 0 44100 2");
    EXPECT_EQ(*(reopen - 1), "close");
    const auto writesBefore =
        std::count_if(log.begin(), reopen, [](const std::string& l) { return l.rfind("write", 0) == 0; });
    const auto donesBefore =
        std::count_if(log.begin(), reopen, [](const std::string& l) { return l.rfind("done", 0) == 0; });
    EXPECT_EQ(writesBefore, 6);
    EXPECT_EQ(donesBefore, 6);
    EXPECT_EQ(Count("write 4608"), 6 + 6);
    EXPECT_EQ(Count("done 4608"), 6 + 6);
    EXPECT_EQ(player.played.load(), 12 + 2);
    EXPECT_EQ(player.LevelCalls(), Span(0, 11));
    // The queue ran dry before the new rate: the first frame at 48 kHz is still reported as the
    // one that sounds next once the old rate's last buffer is back.
    EXPECT_EQ(player.Heard(), Join(Span(1, 11), {kKeepCounting, kKeepCounting, kKeepCounting}));
}

TEST_F(PlayerTest, PlayFailsWithoutADecoder) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    TestPlayer player;
    player.failDecoder = true;
    EXPECT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(30), 0, 0), 0);
    EXPECT_FALSE(player.HasReader());
    EXPECT_TRUE(device.Log().empty());
    EXPECT_EQ(player.ended.load(), 0);
}

// A range in which no frame lies gives no buffer, so no completion would ever end it: it ends at
// once.
TEST_F(PlayerTest, RangeWithoutFramesEndsAtOnce) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    const std::uint64_t past = 8 * static_cast<std::uint64_t>(source->GetFile().Size()) + 64;
    TestPlayer player;
    EXPECT_EQ(player.Play(source.get(), past, past + 8000, 0, kChooseSeek), 0);
    EXPECT_EQ(player.ended.load(), 1);
    EXPECT_FALSE(player.HasReader());
    EXPECT_TRUE(device.Log().empty());
}

// The thread idles at the lowest priority, runs above normal while the device is open and drops to
// idle when it closes.
TEST_F(PlayerTest, ThreadPriorityFollowsTheDevice) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    TestPlayer player;
    ASSERT_TRUE(player.WaveThread().IsRunning());
    EXPECT_EQ(player.WaveThread().Priority(), ThreadPriority::Lowest);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(20), 0, 0), 1);
        ASSERT_TRUE(player.WaveThread().Flush(5000));
        EXPECT_EQ(player.WaveThread().Priority(), ThreadPriority::AboveNormal);
        PlayOut(player);
        ASSERT_TRUE(player.WaveThread().Flush(5000));
        EXPECT_EQ(player.WaveThread().Priority(), ThreadPriority::Idle);
    }
}

// Destroying a playing player stops it, ends its thread and closes the device; nothing is
// reported.
TEST_F(PlayerTest, DestroyingAPlayingPlayerStopsCleanly) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    auto player = std::make_unique<TestPlayer>();
    ASSERT_EQ(player->Play(source.get(), source.Pos(0), source.Pos(100), 0, 0), 1);
    Advance(*player, 3 * 1152);
    EXPECT_EQ(player->played.load(), 3);
    player->ShutdownPlayer();
    EXPECT_FALSE(player->WaveThread().IsRunning());
    EXPECT_EQ(player->played.load(), 3);
    EXPECT_EQ(player->ended.load(), 0);
    player.reset();
    EXPECT_EQ(device.OpenStreams(), 0u);
    EXPECT_EQ(device.QueuedBuffers(), 0u);
}

// While paused no buffer finishes, so nothing more is decoded.
TEST_F(PlayerTest, PauseHoldsTheQueue) {
    ScannedSource source("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(source.get(), nullptr);
    TestPlayer player;
    ASSERT_EQ(player.Play(source.get(), source.Pos(0), source.Pos(100), 0, 0), 1);
    player.Pause();
    Advance(player, 10 * 1152);
    EXPECT_EQ(player.played.load(), 0);
    EXPECT_EQ(player.LevelCalls().size(), 14u);
    player.Restart();
    Advance(player, 2 * 1152);
    EXPECT_EQ(player.played.load(), 2);
    EXPECT_EQ(player.LevelCalls().size(), 16u);
}

}  // namespace
}  // namespace zplayback::testing
