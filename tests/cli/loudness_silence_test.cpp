// zmp3 loudness, normalize, replaygain, silence and edit --trim-silence as a user runs them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/fixtures.h"

namespace {

using zclitest::Lines;
using zclitest::Zmp3;

// The tests run the loudness, silence and gain commands of zmp3 as child processes and check exit
// codes, printed rows and the files left behind. Fixtures are passed directly to commands that
// only read or that write to another path; a command that changes its input gets a copy in a
// temporary directory, so the shared fixtures stay as they are. Many expected numbers depend on
// the same few files: sample.mp3 measures about -11.8, tone-1k-20dbfs.mp3 about -20.4, and
// tone-gaps.mp3 has 244 frames with silence at both ends and two gaps inside. Replacing one of
// these fixtures therefore changes expectations in several tests.
std::string Fixture(const char* name) {
    return ztest::FixturePath(name).string();
}

TEST(ZmpLoudness, OneRowPerFileAndOneForTheAlbum) {
    const auto run = Zmp3({"loudness", "--album", Fixture("tone-1k-20dbfs.mp3"), Fixture("sample.mp3")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    // The dot matters: the row also holds the file name, which contains "-20d", so a search for
    // "-20" alone would match whatever was measured.
    EXPECT_NE(lines[1].find("-20."), std::string::npos) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("tone-1k-20dbfs.mp3"));
    // The rows follow the order of the arguments and the album comes last.
    EXPECT_TRUE(lines[3].ends_with("(album)"));
    EXPECT_EQ(run.err, "");
}

// An unreadable file among several is told on its own line and the others are still measured;
// replaygain then writes no tag at all, since its album values would be over the wrong files.
TEST(ZmpLoudness, UnreadableFilesAmongSeveralAreEachToldAndTheRestMeasured) {
    ztest::TempDir dir;
    const auto junk = dir / "junk.mp3";
    // The stream is a temporary, closed at the end of this statement, so the junk is fully written
    // before zmp3 reads it.
    std::ofstream(junk, std::ios::binary) << std::string(4000, 'x');
    const std::string missing = (dir / "missing.mp3").string();
    const std::string tone = Fixture("tone-1k-20dbfs.mp3");

    // Readable and unreadable files alternate, which shows that a failure stops neither the files
    // after it nor the order of rows and messages. The exit code is still 1.
    const auto loud = Zmp3({"loudness", "--album", Fixture("sample.mp3"), missing, tone, junk.string()});
    EXPECT_EQ(loud.exitCode, 1);
    const auto rows = Lines(loud.out);
    ASSERT_EQ(rows.size(), 3u) << loud.out;  // the header and the two readable files, no album row
    EXPECT_TRUE(rows[1].ends_with("sample.mp3")) << rows[1];
    EXPECT_TRUE(rows[2].ends_with("tone-1k-20dbfs.mp3")) << rows[2];
    const auto told = Lines(loud.err);
    ASSERT_EQ(told.size(), 2u) << loud.err;
    EXPECT_TRUE(told[0].starts_with("zmp3 loudness: " + missing + ": ")) << told[0];
    EXPECT_TRUE(told[1].starts_with("zmp3 loudness: " + junk.string() + ": ")) << told[1];

    const auto a = dir / "a.mp3";
    std::filesystem::copy_file(ztest::FixturePath("sample.mp3"), a);
    // The copy is the one readable file in the replaygain run. Its bytes are kept so that the last
    // check can prove that nothing was written to it.
    const auto before = ztest::ReadFileBytes(a);
    const auto gain = Zmp3({"replaygain", a.string(), missing, junk.string()});
    EXPECT_EQ(gain.exitCode, 1);
    EXPECT_EQ(gain.out, "");
    const auto gainTold = Lines(gain.err);
    ASSERT_EQ(gainTold.size(), 2u) << gain.err;
    EXPECT_TRUE(gainTold[0].starts_with("zmp3 replaygain: " + missing + ": ")) << gainTold[0];
    EXPECT_TRUE(gainTold[1].starts_with("zmp3 replaygain: " + junk.string() + ": ")) << gainTold[1];
    EXPECT_EQ(ztest::ReadFileBytes(a), before);
}

// Exit code 2 stands for a command line that is refused as written: a missing or surplus file, a
// value that is not a number or is out of range, or options that exclude each other. Exit code 1
// stands for a well-formed command whose input cannot be measured.
TEST(ZmpLoudness, CommandLinesThatFail) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const std::string missing = (std::filesystem::temp_directory_path() / "zmp3-no-such-file.mp3").string();
    const std::vector<Case> cases = {
        {{"loudness"}, 2},
        {{"loudness", missing}, 1},
        {{"loudness", Fixture("layer2-44k-128.mp2")}, 1},
        {{"silence", "--threshold", "loud", Fixture("tone-gaps.mp3")}, 2},
        {{"silence", "--min", "-1", Fixture("tone-gaps.mp3")}, 2},
        {{"silence", Fixture("tone-gaps.mp3"), Fixture("sample.mp3")}, 2},
        {{"normalize", Fixture("sample.mp3")}, 2},
        {{"normalize", "--in-place", "-o", "x.mp3", Fixture("sample.mp3")}, 2},
        {{"normalize", "--target", "x", "-o", "x.mp3", Fixture("sample.mp3")}, 2},
        {{"normalize", "-o", "x.mp3", Fixture("sample.mp3"), Fixture("tone-gaps.mp3")}, 2},
        {{"replaygain"}, 2},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        const auto run = Zmp3(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // One line in either case, so a wrong command line does not bring up a long help text.
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
}

TEST(ZmpSilence, ListsTheStretchesWithFramesAndTimes) {
    const auto run = Zmp3({"silence", Fixture("tone-gaps.mp3")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    // The output has no header, so these are three stretches: the silent start, the longer inner
    // gap and the silent end. The first begins at frame 0.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_TRUE(lines[0].starts_with("0-")) << lines[0];
    const auto shorter = Zmp3({"silence", "--min=0.2", Fixture("tone-gaps.mp3")});
    // The lower limit lets in the inner gap of about 0.3 s as the fourth stretch.
    EXPECT_EQ(Lines(shorter.out).size(), 4u) << shorter.out;
}

TEST(ZmpNormalize, WritesTheShiftedFileAndRefusesAContainerInPlace) {
    ztest::TempDir dir;
    const auto out = dir / "out.mp3";
    const auto run = Zmp3({"normalize", "--target", "-23", Fixture("sample.mp3"), "-o", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A step is 1.5 dB, and the shift is a whole number of steps. From about -11.8 to -23 is -11.2
    // dB, or 7.5 steps; 7 are taken, which is -10.5 dB and leaves the file near -22.3. That is why
    // the check below looks for "-22." and not for the target.
    EXPECT_EQ(run.out, "-7 steps (-10.5 dB)  " + out.string() + "\n");
    const auto measured = Zmp3({"loudness", out.string()});
    EXPECT_NE(Lines(measured.out)[1].find("-22."), std::string::npos) << measured.out;

    const auto riff = dir / "container.wav";
    std::filesystem::copy_file(ztest::FixturePath("riff-mpeg-form.rif"), riff);
    const auto before = ztest::ReadFileBytes(riff);
    const auto refused = Zmp3({"normalize", "--in-place", riff.string()});
    EXPECT_EQ(refused.exitCode, 1);
    // A refusal must leave the container byte for byte as it was, not half rewritten.
    EXPECT_EQ(ztest::ReadFileBytes(riff), before);

    const auto copy = dir / "copy.mp3";
    std::filesystem::copy_file(ztest::FixturePath("tone-1k-20dbfs.mp3"), copy);
    const auto inPlace = Zmp3({"normalize", "--in-place", "--target=-14", copy.string()});
    ASSERT_EQ(inPlace.exitCode, 0) << inPlace.err;
    // From about -20.4 to -14 is 6.4 dB, or 4.3 steps, so 4 are taken, which makes +6.0 dB.
    EXPECT_EQ(inPlace.out, "+4 steps (+6.0 dB)  " + copy.string() + "\n");
}

TEST(ZmpReplayGain, TagsEachFileAndPrintsItsGain) {
    ztest::TempDir dir;
    const auto a = dir / "a.mp3";
    const auto b = dir / "b.mp3";
    std::filesystem::copy_file(ztest::FixturePath("sample.mp3"), a);
    std::filesystem::copy_file(ztest::FixturePath("tone-1k-20dbfs.mp3"), b);
    const auto sizeBefore = std::filesystem::file_size(a);
    const auto run = Zmp3({"replaygain", a.string(), b.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_TRUE(lines[0].starts_with("-6.")) << lines[0];  // -18 - (-11.8)
    EXPECT_TRUE(lines[1].starts_with("2.")) << lines[1];   // -18 - (-20.4)
    // The growth shows that a tag was added to the file itself.
    EXPECT_GT(std::filesystem::file_size(a), sizeBefore);
    // The audio is as it was: the same frames scan.
    const auto scanned = Zmp3({"scan", "--summary", a.string()});
    const auto original = Zmp3({"scan", "--summary", Fixture("sample.mp3")});
    // The last summary line carries the frame count and the duration, so it would differ if the
    // tag were taken for audio or had displaced a frame.
    EXPECT_EQ(Lines(scanned.out).back(), Lines(original.out).back());
}

TEST(ZmpEdit, TrimSilenceErasesTheSilentEnds) {
    ztest::TempDir dir;
    const auto out = dir / "trimmed.mp3";
    const auto run = Zmp3({"edit", Fixture("tone-gaps.mp3"), "-o", out.string(), "--trim-silence"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 244 frames, less 35 in front and 29 at the end.
    EXPECT_TRUE(run.out.find(": 180 frames") != std::string::npos) << run.out;
    const auto left = Zmp3({"silence", out.string()});
    // What remains is the longer inner gap; trimming touches the ends only, and the gap of 0.3 s
    // is too short to be listed by default.
    EXPECT_EQ(Lines(left.out).size(), 1u) << left.out;
}

// A part starts in the middle of each inner gap of at least the length given; gaps at the ends of
// the file cut nothing.
TEST(ZmpSplit, AtSilenceCutsInTheMiddleOfTheInnerGaps) {
    ztest::TempDir dir;
    const auto run =
        Zmp3({"split", Fixture("tone-gaps.mp3"), "-o", (dir / "part%n.mp3").string(), "--at-silence", "0.5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The inner gap of 0.5 s or more is frames 78-125.
    EXPECT_NE(lines[0].find("frames 0-101,"), std::string::npos) << lines[0];
    // Frames 78-125 are 48 frames, so the middle is 78 + 24 = 102, where the second part starts.
    // It runs to 243, the last of the 244 frames, and no frame is lost or doubled between the
    // parts.
    EXPECT_NE(lines[1].find("frames 102-243,"), std::string::npos) << lines[1];
    // Down to 0.2 s the 0.3 s gap (frames 167-178 or so) cuts too.
    const auto finer =
        Zmp3({"split", Fixture("tone-gaps.mp3"), "-o", (dir / "fine%n.mp3").string(), "--at-silence=0.2"});
    EXPECT_EQ(Lines(finer.out).size(), 3u) << finer.out;
    const auto none =
        Zmp3({"split", Fixture("tone-gaps.mp3"), "-o", (dir / "none%n.mp3").string(), "--at-silence", "3"});
    // With no gap of 3 s there is nothing to cut. That counts as a failure, and no single part
    // holding the whole file is written.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(Lines(none.err).size(), 1u) << none.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none01.mp3"));
    // A length of 0 is refused as a bad option value, hence 2 and not the 1 for finding no gap.
    EXPECT_EQ(Zmp3({"split", Fixture("tone-gaps.mp3"), "-o", (dir / "x%n.mp3").string(), "--at-silence", "0"})
                  .exitCode,
              2);
}

}  // namespace
