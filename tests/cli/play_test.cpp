// zmp3 play on the virtual device (run fast) and without any device, and zmp3 devices on the virtual
// device and the audio server.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/audio_server.h"
#include "tests/support/fixtures.h"

namespace {

using zclitest::Fields;
using zclitest::Lines;
using zclitest::Zmp3;

// Passed as the child's environment. The Ctrl-C test gives its own map with speed 1 instead,
// because at this speed a play could be over before the signal comes.
const std::map<std::string, std::string> kVirtual = {{"ZORVEL_AUDIO", "virtual"},
                                                     {"ZORVEL_AUDIO_SPEED", "1000"}};
// An audio server that is not there, so that no device exists.
const std::map<std::string, std::string> kNoServer = {{"ZORVEL_AUDIO", ""},
                                                      {"PULSE_SERVER", "unix:/nonexistent"}};

// Every case plays the same file and compares the whole of stdout, so the count has to be exact.
// --around 10-19 expects frames 0-10 (11) and 19-115 (97), 108 in all. With --erase 0-9 a range
// counts in the edited file: 106 frames are left, so 90-105 reaches its last frame and gives 16.
TEST(ZmpPlay, PrintsTheFramesPlayedForRangesLoopsAndEdits) {
    struct Case {
        std::vector<std::string> args;
        // Summed over all passes of a loop: 10-19 played 3 times is 30.
        int played;
    };
    // 116 frames; every frame of a range is heard, its last one too. 500 ms lies in frame 19,
    // 1000 ms in frame 38.
    const std::vector<Case> cases = {
        {{}, 116},
        {{"--range", "10-19"}, 10},
        {{"--range", "10-19", "--loop", "3"}, 30},
        {{"--range", "5-5"}, 1},
        {{"--range", "5-5", "--loop", "3"}, 3},
        {{"--range", "115-115"}, 1},
        {{"--around", "10-19"}, 11 + 97},
        {{"--range", "00:00.500-00:01.000"}, 20},
        {{"--erase", "0-9"}, 106},
        {{"--erase", "0-9", "--range", "90-105"}, 16},
        {{"--copy", "0-9", "--paste", "116", "--fade-out", "100-125"}, 126},
        {{"--device", "0", "--range", "0-1"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"play", ztest::FixturePath("mpeg1-44k-128-joint.mp3").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string name;
        for (const auto& arg : c.args) {
            name += arg + " ";
        }
        SCOPED_TRACE(name);
        const auto run = Zmp3(args, kVirtual);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, std::to_string(c.played) + " frames played\n");
        EXPECT_EQ(run.err, "");
    }
}

// Bad arguments exit with 2 and print nothing on stdout, not even a count of 0. This sets them
// apart from a missing device, which exits with 1. The range 10-116 is one frame too long, as the
// last frame is 115.
TEST(ZmpPlay, RefusesWhatItCannotPlay) {
    const std::string joint = ztest::FixturePath("mpeg1-44k-128-joint.mp3").string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {joint, "--range", "10-116"},
             {joint, "--range", "19-10"},
             {joint, "--around", "x-5"},
             {joint, "--loop", "0"},
             {joint, "--erase", "0-200"},
         }) {
        // The refused value is the last argument of every row, so it is enough to name the row.
        SCOPED_TRACE(args.back());
        std::vector<std::string> full = {"play"};
        full.insert(full.end(), args.begin(), args.end());
        const auto run = Zmp3(full, kVirtual);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
}

// The arguments are good here, so the count line is still printed, with 0. The 22050 Hz file shows
// that the message names the format of the file.
TEST(ZmpPlay, WithoutADeviceSaysSoAndPlaysNothing) {
    const auto run = Zmp3({"play", ztest::FixturePath("mpeg2-22k-64-joint.mp3").string()}, kNoServer);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "0 frames played\n");
    EXPECT_NE(run.err.find("No audio output device can play 22050 Hz 16-bit stereo."), std::string::npos)
        << run.err;
}

TEST(ZmpPlay, CtrlCStopsCleanlyWithTheFramesPlayedSoFar) {
    // At real speed the 20 s file is far from its end when the signal comes.
    const auto run = zclitest::Zmp3Interrupted({"play", ztest::FixturePath("sample.mp3").string()},
                                               {{"ZORVEL_AUDIO", "virtual"}, {"ZORVEL_AUDIO_SPEED", "1"}});
    // 130 is 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_TRUE(lines[0].ends_with(" frames played"));
    // std::stoi stops at the space after the digits. The file has more than 766 frames, so a lower
    // count shows that the play was cut short.
    EXPECT_LT(std::stoi(lines[0]), 766);
    EXPECT_EQ(run.err, "");
}

// The audio server going away mid-play is a failure, not the end of the file.
TEST(ZmpPlay, AudioServerGoingAwayEndsThePlayWithOneLineAndExit1) {
    // A server of the test's own, since it is killed here and the shared one must stay up for
    // other tests.
    ztest::OwnAudioServer server;
    if (!server.Failure().empty()) {
        GTEST_SKIP() << server.Failure();
    }
    // Zmp3 returns only once the child has ended, so the kill has to come from a second thread.
    std::thread killer([&server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        server.Kill();
    });
    const auto run = Zmp3({"play", ztest::FixturePath("sample.mp3").string()},
                          {{"ZORVEL_AUDIO", ""}, {"PULSE_SERVER", server.Address()}});
    // Joined before any ASSERT can return: destroying a joinable std::thread ends the whole test
    // program, and the thread still refers to the server.
    killer.join();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("went away"), std::string::npos) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_LT(std::stoi(lines[0]), 766);
}

TEST(ZmpDevices, ListsTheVirtualDeviceAndTheServersNullSink) {
    const auto virtualRun = Zmp3({"devices"}, kVirtual);
    EXPECT_EQ(virtualRun.exitCode, 0) << virtualRun.err;
    EXPECT_EQ(virtualRun.out, "0\t2\tdefault\tVirtual Output\n");

    const auto none = Zmp3({"devices"}, kNoServer);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(Lines(none.err).size(), 1u) << none.err;

    // An empty string means the server is up. The checks above need no server and have already run
    // when the rest is skipped.
    const std::string why = ztest::EnsureAudioServer();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const auto server = Zmp3({"devices"}, {{"ZORVEL_AUDIO", ""}});
    ASSERT_EQ(server.exitCode, 0) << server.err;
    bool found = false;
    for (const auto& line : Lines(server.out)) {
        const auto f = Fields(line);
        // Must stop the test on failure, because fields 1 and 3 are read next.
        ASSERT_EQ(f.size(), 4u) << line;
        if (f[3] == "CI-Null-Sink") {
            found = true;
            EXPECT_EQ(f[1], "2");
        }
    }
    EXPECT_TRUE(found) << server.out;
}

}  // namespace
