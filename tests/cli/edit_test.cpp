// zmp3 edit: the frames each operation leaves (followed through their global_gain fields with an
// independent walk), the level operations' effect on those fields, times, markers, and failures
// that leave OUT as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace {

namespace fs = std::filesystem;
using zclitest::Lines;
using zclitest::Zmp3;

// Frames are numbered from 0, so ranges end at 766 at most. 767 is still a valid paste position,
// meaning after the last frame.
constexpr int kSampleFrames = 767;  // sample.mp3: MPEG-1 44.1 kHz, 1152 samples per frame

std::string Fixture(const char* name) {
    return ztest::FixturePath(name).string();
}

std::vector<ztest::FrameFacts> WalkFile(const fs::path& path) {
    return ztest::WalkAudioFrames(ztest::ReadFileBytes(path));
}

// frames and ms stay -1 unless the run succeeded and its summary line could be parsed.
struct Saved {
    int exitCode = -1;
    std::string err;
    int frames = -1;
    long ms = -1;
    std::vector<std::uint8_t> bytes;
};

// Edits sample.mp3 into a fresh OUT and reads back what was printed and written.
Saved Edit(const std::vector<std::string>& ops, const char* input = "sample.mp3") {
    ztest::TempDir dir;
    const auto out = dir / "out.mp3";
    std::vector<std::string> args = {"edit", Fixture(input), "-o", out.string()};
    // The operations keep their order on the command line, which matters: a later one works on the
    // frames that the earlier ones left.
    args.insert(args.end(), ops.begin(), ops.end());
    const auto run = Zmp3(args);
    Saved saved{run.exitCode, run.err, -1, -1, {}};
    // OUT: 757 frames, 0:00:19.774 (19774 ms), 1 grown, 0 muted
    static const std::regex kLine(
        R"(^(.*): (\d+) frames, (\d+):(\d\d):(\d\d)\.(\d\d\d) \((\d+) ms\), .*\n$)");
    std::smatch match;
    // `.` does not match a newline, so the expression accepts exactly one line of output. match
    // holds iterators into run.out, which therefore has to stay alive while the groups are read.
    if (run.exitCode == 0 && std::regex_match(run.out, match, kLine)) {
        EXPECT_EQ(match[1], out.string());
        saved.frames = std::stoi(match[2]);
        saved.ms = std::stol(match[7]);
        // The clock form and the milliseconds in brackets must agree: 0:00:19.774 gives 19 * 1000
        // + 774 = 19774.
        const long clock =
            ((std::stol(match[3]) * 60 + std::stol(match[4])) * 60 + std::stol(match[5])) * 1000 +
            std::stol(match[6]);
        EXPECT_EQ(clock, saved.ms) << run.out;
    } else {
        // Also reached by a successful run whose output did not match, and then this check fails.
        // For a failed run it passes, and the caller judges the exit code.
        EXPECT_NE(run.exitCode, 0) << "unexpected output: " << run.out;
    }
    saved.bytes = ztest::ReadFileBytes(out);
    return saved;
}

// Frames [first, last] of a fixture, as a run of the edited stream.
struct Span {
    const char* file;
    int first;
    int last;
};

// The global gains of a frame serve as its fingerprint: the expected list is put together from the
// source frames of the runs, so a lost, doubled or misplaced frame shows up as a difference.
TEST(ZmpEdit, OperationsLeaveTheExpectedFramesInOrder) {
    // The command line needs the full path, while Span takes the bare fixture name and has it
    // resolved later.
    const std::string joint = Fixture("mpeg1-44k-128-joint.mp3");
    const char* s = "sample.mp3";
    const char* j = "mpeg1-44k-128-joint.mp3";
    struct Case {
        std::vector<std::string> ops;
        // Runs of source frames in their order in OUT. Cutting 0-99 leaves 767 - 100 = 667 frames,
        // so a paste at 667 appends them: 100-766, then 0-99. With --undo just the last operation
        // is taken back, so the erase goes and the cut stays.
        std::vector<Span> runs;
    };
    // 1000 ms lies in frame 38 (38 × 1152 / 44.1 = 992.7 ms), 2000 ms in frame 76.
    const std::vector<Case> cases = {
        {{"--erase", "0-9"}, {{s, 10, 766}}},
        {{"--erase", "100-199"}, {{s, 0, 99}, {s, 200, 766}}},
        {{"--crop", "100-199"}, {{s, 100, 199}}},
        {{"--crop", "00:01.000-00:02.000"}, {{s, 38, 76}}},
        {{"--crop", "00:00:01.000-00:00:02.000"}, {{s, 38, 76}}},
        {{"--cut", "0-99", "--paste", "667"}, {{s, 100, 766}, {s, 0, 99}}},
        {{"--copy", "0-9", "--paste", "0"}, {{s, 0, 9}, {s, 0, 766}}},
        {{"--cut", "300-399", "--erase", "0-99", "--undo"}, {{s, 0, 299}, {s, 400, 766}}},
        {{"--open-paste", joint + ":0-9@100"}, {{s, 0, 99}, {j, 0, 9}, {s, 100, 766}}},
        {{"--open-paste", joint + ":100-115@" + std::to_string(kSampleFrames)}, {{s, 0, 766}, {j, 100, 115}}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& op : c.ops) {
            // Shortens a path to its file name. Where there is no '/', rfind returns npos, and
            // npos + 1 wraps to 0, which keeps the whole text.
            name += op.substr(op.rfind('/') + 1) + " ";
        }
        SCOPED_TRACE(name);
        const Saved saved = Edit(c.ops);
        ASSERT_EQ(saved.exitCode, 0) << saved.err;

        std::vector<std::vector<unsigned>> expected;
        for (const Span& run : c.runs) {
            const auto source = WalkFile(ztest::FixturePath(run.file));
            for (int i = run.first; i <= run.last; ++i) {
                expected.push_back(source[static_cast<std::size_t>(i)].globalGains);
            }
        }
        // An MP3 frame may keep part of its main data in the bytes of earlier frames, so moving or
        // removing neighbours can cut it off. Matching gains would not reveal that, as they are
        // stored in the frame's side information.
        const auto report = ztest::CheckReservoir(saved.bytes);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        std::vector<std::vector<unsigned>> written;
        for (const auto& frame : ztest::WalkAudioFrames(saved.bytes)) {
            written.push_back(frame.globalGains);
        }
        // Compared inside EXPECT_TRUE so that a failure prints the two counts rather than the long
        // vectors.
        EXPECT_TRUE(written == expected)
            << written.size() << " frames written, " << expected.size() << " expected";

        // Every frame here lasts 1152 / 44100 s; the printed total is truncated to whole ms.
        EXPECT_EQ(saved.frames, static_cast<int>(expected.size()));
        // Multiplying before dividing keeps the fraction until the end: 757 frames give 872064000
        // / 44100 = 19774. The check below also accepts a printed value one millisecond lower.
        const long exactMs = static_cast<long>(expected.size()) * 1152000 / 44100;
        EXPECT_TRUE(saved.ms == exactMs || saved.ms + 1 == exactMs) << saved.ms << " for " << exactMs;
    }
}

TEST(ZmpEdit, MatchedLevelOperationsGiveBackTheSourceFile) {
    const auto source = ztest::ReadFileBytes(ztest::FixturePath("sample.mp3"));
    // The steps of each list cancel out frame by frame. In the second, frames 100-199 go down once
    // and up once, 200-300 down twice and up twice, and 301-766 down once and up once. The cut
    // frames of the last go back to where they were.
    for (const std::vector<std::string>& ops : std::vector<std::vector<std::string>>{
             {"--level-up", "0-766"},
             {"--level-down", "100-300", "--level-down", "200-766", "--level-up", "100-766", "--level-up",
              "200-300"},
             {"--fade-in", "0-76", "--fade-out", "700-766", "--delete-fade", "0-766"},
             {"--cut", "100-199", "--paste", "100"},
         }) {
        SCOPED_TRACE(ops[0] + " " + ops[1]);
        const Saved saved = Edit(ops);
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        // Whole files are compared, so a change outside the gain fields fails as well.
        EXPECT_TRUE(saved.bytes == source);
    }
}

// The level each operation should leave frame i at, or nothing where the frame keeps its level.
using Target = std::optional<int>;

// Each case gives the new level of a few frames. The shift from the old level to the new one is
// then applied to the source gains of the frame, and the result must equal what was written.
TEST(ZmpEdit, FadesAndLevelStepsShiftEveryGlobalGainOfAFrameAlike) {
    const auto source = WalkFile(ztest::FixturePath("sample.mp3"));
    // The level of a frame is the largest of its global gains.
    const auto level = [&](std::size_t i) {
        return static_cast<int>(
            *std::max_element(source[i].globalGains.begin(), source[i].globalGains.end()));
    };
    // Gains are single-precision factors: 0.98 after one step of the default depth of 2 %.
    const auto scaled = [&](std::size_t i, float gain) {
        // The cast drops the fraction: a level of 180 at 0.98 is 176.4 and becomes 176. A product
        // computed in another precision could fall on the other side of a whole number.
        return static_cast<int>(static_cast<float>(level(i)) * gain);
    };
    struct Case {
        std::vector<std::string> ops;
        // Frames with an empty target lie just outside a range, or where a fade has no effect, and
        // pin down its edges: a level-down of 10-20 must leave 9 and 21 as they were.
        std::vector<std::pair<std::size_t, Target>> checks;  // frame, level it must have
    };
    // Repeated steps are subtracted, not multiplied: two of them give step - 0.02f = 0.96, where
    // 0.98 squared would be 0.9604.
    const float step = 1.0f - 0.02f;
    const std::vector<Case> cases = {
        {{"--level-down", "0-766"},
         {{0, scaled(0, step)}, {400, scaled(400, step)}, {766, scaled(766, step)}}},
        {{"--level-down", "10-20", "--level-down", "15-20"},
         {{9, {}}, {10, scaled(10, step)}, {15, scaled(15, step - 0.02f)}, {21, {}}}},
        // Linear fade in over 0..10: the first frame down by the full depth, the middle by half, the last
        // not at all.
        {{"--fade-in", "0-10"}, {{0, scaled(0, step)}, {5, scaled(5, 1.0f - 0.01f)}, {10, {}}, {11, {}}}},
        // Curve 4 is t^5: the middle frame is lowered by 0.02 × (1 - 1/32).
        {{"--curve", "4", "--fade-in", "0-10"},
         {{0, scaled(0, step)}, {5, scaled(5, 1.0f - 0.019375f)}, {10, {}}}},
        {{"--fade-out", "756-766"}, {{755, {}}, {756, {}}, {766, scaled(766, step)}}},
        // Lead-in and lead-out of 20 frames by default.
        {{"--autofade", "0-766"},
         {{0, scaled(0, step)}, {20, {}}, {400, {}}, {746, {}}, {766, scaled(766, step)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops[0] + " " + c.ops[1] + " " + c.ops.back());
        const Saved saved = Edit(c.ops);
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        const auto written = ztest::WalkFrames(saved.bytes);
        // Has to stop the test on a mismatch, because the frame numbers below index both lists.
        ASSERT_EQ(written.size(), source.size());
        for (const auto& [i, target] : c.checks) {
            SCOPED_TRACE("frame " + std::to_string(i));
            // Without a target the wanted level is the present one, which makes the shift 0.
            const int want = target.value_or(level(i));
            if (target) {
                // A lowered positive level loses at least 1 through the truncation, so this stops
                // at a frame whose gains are all 0, where a missing change would go unnoticed.
                ASSERT_LT(want, level(i)) << "a case that does not tell the level change apart";
            }
            std::vector<unsigned> expected;
            for (const unsigned gain : source[i].globalGains) {
                // The shift stops at 0: when the level goes from 180 to 176, a gain of 3 in the
                // same frame becomes 0, not -1.
                expected.push_back(
                    static_cast<unsigned>(std::max(0, static_cast<int>(gain) + want - level(i))));
            }
            EXPECT_EQ(written[i].globalGains, expected);
            // The coded size of the audio data stays the same, as a level change touches the gain
            // fields and does not encode the samples again.
            EXPECT_EQ(written[i].part23Bits, source[i].part23Bits);
        }
    }
}

TEST(ZmpEdit, InfoFrameOfAnEditedLameFileDescribesTheWrittenStream) {
    // Erasing 30-79 removes 50 frames from either file, so both are expected to end with the same
    // counts.
    for (const char* file : {"lame-info-44k-128.mp3", "lame-xing-44k-vbr.mp3"}) {
        SCOPED_TRACE(file);
        ztest::TempDir dir;
        const auto out = dir / "out.mp3";
        const auto run = Zmp3({"edit", Fixture(file), "-o", out.string(), "--erase", "30-79"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The info frame and 66 audio frames of 1152 samples at 44.1 kHz.
        EXPECT_NEAR(zclitest::FfprobeDuration(out), 66 * 1152 / 44100.0, 0.0005);
        // mp3val counts the info frame as well, hence 66 + 1. The duration above covers the audio
        // frames alone, about 1.7241 s; its tolerance is far below the 26 ms of one frame.
        EXPECT_EQ(zclitest::Mp3valFrameCount(out), 67);
        EXPECT_EQ(zclitest::Mp3valWarnings(out), std::vector<std::string>{});
    }
}

// A paste of frames of another sample rate or MPEG version is refused with its reason and OUT is
// left alone.
TEST(ZmpEdit, PasteOfAnotherSampleRateIsRefused) {
    ztest::TempDir dir;
    const auto out = dir / "out.mp3";
    // Known content put in OUT beforehand, so that a truncated or rewritten file can be told from
    // an untouched one.
    const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't'};
    ASSERT_TRUE(ztest::WriteFileBytes(out, kept));
    const std::string pasted = Fixture("mpeg2-22k-64-joint.mp3");
    const auto run = Zmp3(
        {"edit", Fixture("mpeg1-44k-128-joint.mp3"), "-o", out.string(), "--open-paste", pasted + ":0-9@5"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "zmp3 edit: " + pasted + " has 22050 Hz MPEG-2 frames; this document is 44100 Hz MPEG-1.\n");
    EXPECT_TRUE(ztest::ReadFileBytes(out) == kept);
}

// Markers go into the tag as chapters; only an ID3v2.2 tag, which cannot be written back, loses them.
TEST(ZmpEdit, MarkersThatCannotBeKeptAreSavedOnlyWithYes) {
    struct Case {
        const char* input;
        std::vector<std::string> ops;
        int exitCode;
        // Compared for successful runs only; the 0 of the refused case is not looked at.
        int frames;
    };
    // The same ID3v2.2 input is refused with exit code 3 and, once --yes is given, saved with its
    // 116 frames. An edit without a marker needs no such consent.
    for (const Case& c : {Case{"id3v22-title.mp3", {"--marker", "3"}, 3, 0},
                          Case{"id3v22-title.mp3", {"--marker", "00:01.000:3", "--yes"}, 0, 116},
                          Case{"sample.mp3", {"--marker", "3"}, 0, kSampleFrames},
                          Case{"riff-wave-headlayer4.wav", {"--erase", "0-9"}, 0, 30}}) {
        SCOPED_TRACE(std::string(c.input) + " " + std::to_string(c.ops.size()));
        // Runs with and without an earlier OUT, since a refusal must neither create the file nor
        // change it.
        for (const bool exists : {false, true}) {
            ztest::TempDir dir;
            const auto out = dir / "out.mp3";
            const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't'};
            if (exists) {
                ASSERT_TRUE(ztest::WriteFileBytes(out, kept));
            }
            std::vector<std::string> args = {"edit", Fixture(c.input), "-o", out.string()};
            args.insert(args.end(), c.ops.begin(), c.ops.end());
            const auto run = Zmp3(args);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            if (c.exitCode == 0) {
                EXPECT_EQ(ztest::WalkAudioFrames(ztest::ReadFileBytes(out)).size(),
                          static_cast<std::size_t>(c.frames));
            } else {
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
                EXPECT_EQ(fs::exists(out), exists);
                // The left side keeps the file from being read when there should be none.
                EXPECT_TRUE(!exists || ztest::ReadFileBytes(out) == kept);
            }
            // Checked after success and refusal alike: no temporary file may stay beside OUT.
            EXPECT_FALSE(fs::exists(dir / "out.mp3.TMP"));
        }
    }
}

TEST(ZmpEdit, RefusedEditsLeaveOutAsItWas) {
    const std::string joint = Fixture("mpeg1-44k-128-joint.mp3");
    struct Case {
        std::vector<std::string> ops;
        int exitCode;
    };
    // Exit code 2 goes with operations that are malformed or do not fit the document, 1 with an
    // edit that leaves no frames and with a paste file that does not exist. Several sit just past
    // a limit: frame 767 where 766 is the last, paste position 768 where 767 is the end, frame 116
    // of a file whose last is 115. The crop from 01:00 starts beyond the 20.04 s that 767 frames
    // last.
    const std::vector<Case> cases = {
        {{"--erase", "0-767"}, 2},
        {{"--erase", "9-3"}, 2},
        {{"--crop", "01:00.000-01:01.000"}, 2},
        {{"--crop", "00:01.5000-00:02.000"}, 2},
        {{"--fade-in", "0-x"}, 2},
        {{"--paste", "0"}, 2},
        {{"--copy", "0-9", "--paste", "768"}, 2},
        {{"--undo"}, 2},
        {{"--curve", "5"}, 2},
        {{"--marker", "767"}, 2},
        {{"--bogus", "1"}, 2},
        {{"--erase"}, 2},
        {{"--erase", "0-766"}, 1},
        {{"--open-paste", joint + ":0-116@0"}, 2},
        {{"--open-paste", joint + ":0-9@900"}, 2},
        {{"--open-paste", joint + "@0"}, 2},
        {{"--open-paste", joint + ".missing:0-9@0"}, 1},
    };
    const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't'};
    for (const bool exists : {false, true}) {
        for (const auto& [ops, exitCode] : cases) {
            // For an operation without a value, ops[0] and ops.back() are the same element, so its
            // name appears twice.
            SCOPED_TRACE(ops[0] + " " + ops.back() + (exists ? " over a file" : ""));
            ztest::TempDir dir;
            const auto out = dir / "out.mp3";
            if (exists) {
                ASSERT_TRUE(ztest::WriteFileBytes(out, kept));
            }
            std::vector<std::string> args = {"edit", Fixture("sample.mp3"), "-o", out.string()};
            args.insert(args.end(), ops.begin(), ops.end());
            const auto run = Zmp3(args);
            EXPECT_EQ(run.exitCode, exitCode);
            EXPECT_EQ(run.out, "");
            const auto lines = Lines(run.err);
            // Must be fatal, because lines[0] is read next.
            ASSERT_EQ(lines.size(), 1u) << run.err;
            EXPECT_TRUE(lines[0].starts_with("zmp3 edit: ")) << lines[0];
            EXPECT_EQ(fs::exists(out), exists);
            EXPECT_TRUE(!exists || ztest::ReadFileBytes(out) == kept);
            EXPECT_FALSE(fs::exists(dir / "out.mp3.TMP"));
        }
    }
}

// The failing run comes first and uses the same input, so the later checks also show that it left
// the input usable.
TEST(ZmpEdit, SavesOverItsInputButNotIntoAMissingFolder) {
    ztest::TempDir dir;
    const auto file = dir / "in.mp3";
    fs::copy_file(ztest::FixturePath("sample.mp3"), file);
    const auto missing =
        Zmp3({"edit", file.string(), "-o", (dir / "no" / "out.mp3").string(), "--crop", "0-99"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "zmp3 edit: " + (dir / "no" / "out.mp3").string() + ": No such file or directory\n");
    // The missing folder must not be created on the way to the error.
    EXPECT_FALSE(fs::exists(dir / "no"));

    const auto run = Zmp3({"edit", file.string(), "-o", file.string(), "--crop", "100-199"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The frames to compare with come from the fixture, because the copy has been overwritten by
    // now.
    const auto source = WalkFile(ztest::FixturePath("sample.mp3"));
    const auto written = WalkFile(file);
    ASSERT_EQ(written.size(), 100u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].globalGains, source[100 + i].globalGains) << "frame " << i;
    }
    // in.mp3 must be the sole entry of the folder, so neither the failed run nor the one that
    // replaced its own input left a temporary file, whatever its name.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.Path()), {}), std::vector<fs::path>{file});
}

}  // namespace
