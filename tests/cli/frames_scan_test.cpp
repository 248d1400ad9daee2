// zmp3 frames and zmp3 scan: their columns against ffprobe's packet positions and an independent
// walk of the side information, scan's numbering, lock and times, and the container lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace {

using zclitest::Fields;
using zclitest::Lines;
using zclitest::Zmp3;

// The tests start the zmp3 program as a child process on fixture files and judge its exit code,
// error text and tab-separated output. The output is cut into lines and a row into fields, so a
// column is known only by its index, and moving one means changing the f[...] numbers as well as
// the header strings. Expected values come from ffprobe (byte positions), mp3val (frame counts),
// an in-process walk of the file, or constants written here. These lists run parallel to the
// output rows once the header lines are skipped: 1 for frames, 5 for a scan without markers.
const char* const kFramesHeader =
    "pos_bits\tversion\tlayer\tbitrate\tsamplerate\tmode\tprotected\tlength_bits\tmain_data_begin\t"
    "part2_3_sum\tmax_global_gain\tconsecutive";
// In a scan this header follows the '#' lines, so it stands at index 4 when there are no markers
// and at index 7 when there are three.
const char* const kScanHeader = "number\tpos_bits\tlevel\tsamplerate\tmode\tbitrate\tduration_ms\ttime_ms";

// The largest global gain in the frame, expected both as max_global_gain in frames and as level in
// scan. The list must not be empty, because the result of max_element is dereferenced at once.
unsigned MaxGain(const ztest::FrameFacts& frame) {
    return *std::max_element(frame.globalGains.begin(), frame.globalGains.end());
}

// Parses the fixture without running zmp3, so an error in the program cannot hide by appearing on
// both sides of a comparison. Entry i describes the frame that output row i should show.
std::vector<ztest::FrameFacts> Walk(const std::string& fixture) {
    return ztest::WalkFrames(ztest::ReadFileBytes(ztest::FixturePath(fixture)));
}

// Facts of the fixtures as their encoder wrote them (tests/fixtures/README.md); bitrate 0 for VBR.
struct Fixture {
    const char* file;
    // The code printed in the version column: 1 for MPEG-1, 0 for MPEG-2 and 2 for MPEG-2.5.
    unsigned version;
    unsigned samplerate;
    unsigned bitrate;
    // The channel mode as a frame header codes it: 0 is stereo, 1 joint stereo and 3 mono.
    unsigned mode;
    // A flag and not a count: it is compared with the protected column of every row, so 1 means
    // that each frame carries a CRC.
    unsigned protectedFrames;
};

// The last two files have a tag or junk before the audio. They exercise the case where the first
// frame is not at byte 0 and the consecutive column starts from 0.
constexpr Fixture kLayer3Fixtures[] = {
    {"mpeg1-44k-128-joint.mp3", 1, 44100, 128, 1, 0},  {"mpeg1-44k-128-crc.mp3", 1, 44100, 128, 1, 1},
    {"mpeg1-44k-64-mono.mp3", 1, 44100, 64, 3, 0},     {"mpeg1-44k-vbr.mp3", 1, 44100, 0, 1, 0},
    {"mpeg1-48k-320-stereo.mp3", 1, 48000, 320, 0, 0}, {"mpeg2-24k-48-joint.mp3", 0, 24000, 48, 1, 0},
    {"mpeg25-8k-16-joint.mp3", 2, 8000, 16, 1, 0},     {"id3v2-cover-apev2-id3v1.mp3", 1, 44100, 128, 1, 0},
    {"leading-junk-1000.mp3", 1, 44100, 128, 1, 0},
};

TEST(ZmpFrames, EveryColumnAgreesWithFfprobeAndAnIndependentWalk) {
    for (const Fixture& row : kLayer3Fixtures) {
        SCOPED_TRACE(row.file);
        const auto run = Zmp3({"frames", ztest::FixturePath(row.file).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], kFramesHeader);

        const auto probed = zclitest::FfprobeFramePositions(ztest::FixturePath(row.file));
        const auto walked = Walk(row.file);
        // Both size checks must stop the test on failure, since the loop indexes lines and walked
        // by positions taken from probed. The 1 taken off is the header line.
        ASSERT_EQ(lines.size() - 1, probed.size());
        ASSERT_EQ(walked.size(), probed.size());
        for (std::size_t i = 0; i < probed.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto f = Fields(lines[i + 1]);
            ASSERT_EQ(f.size(), 12u);
            // ffprobe gives bytes and zmp3 gives bits, so a frame at byte 1000 is expected at bit
            // 8000.
            EXPECT_EQ(std::stoull(f[0]), probed[i] * 8);
            EXPECT_EQ(std::stoul(f[1]), row.version);
            // The layer column holds the two-bit code of the frame header, in which Layer III is 1
            // and Layer II is 2.
            EXPECT_EQ(f[2], "1");
            // A VBR file has no single rate to compare with; its rows are still held against the
            // walk, frame by frame.
            if (row.bitrate != 0) {
                EXPECT_EQ(std::stoul(f[3]), row.bitrate);
            }
            EXPECT_EQ(std::stoul(f[3]), walked[i].bitrate);
            EXPECT_EQ(std::stoul(f[4]), row.samplerate);
            EXPECT_EQ(std::stoul(f[5]), row.mode);
            EXPECT_EQ(std::stoul(f[6]), row.protectedFrames);
            EXPECT_EQ(std::stoul(f[7]), walked[i].length * 8);
            EXPECT_EQ(std::stoul(f[8]), walked[i].mainDataBegin);
            EXPECT_EQ(std::stoul(f[9]), walked[i].part23Bits);
            EXPECT_EQ(std::stoul(f[10]), MaxGain(walked[i]));
            // Unbroken after its start; a frame counts as following another only from bit 0 on, so a
            // stream found after a tag or junk counts from 0.
            EXPECT_EQ(std::stoul(f[11]), probed[0] == 0 ? i + 1 : i);
        }
    }
}

TEST(ZmpFrames, FrameCountsAgreeWithMp3val) {
    for (const char* file : {"lame-xing-44k-vbr.mp3", "lame-info-44k-128.mp3", "junk-between-frames.mp3",
                             "id3v24-footer.mp3", "mpeg1-32k-320-stereo.mp3", "sample.mp3"}) {
        SCOPED_TRACE(file);
        const auto run = Zmp3({"frames", ztest::FixturePath(file).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Only the number of frames is compared here, not their positions. The header line is
        // taken off before the comparison.
        EXPECT_EQ(static_cast<int>(Lines(run.out).size()) - 1,
                  zclitest::Mp3valFrameCount(ztest::FixturePath(file)));
    }
}

TEST(ZmpFrames, UnalignedStreamIsFoundAtItsTrueBitPositions) {
    const auto run = Zmp3({"frames", ztest::FixturePath("shifted-3bits.mp3").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    // ffprobe reads nothing unaligned; the same stream unshifted gives the byte positions.
    const auto probed = zclitest::FfprobeFramePositions(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    ASSERT_EQ(lines.size() - 1, probed.size());
    for (std::size_t i = 0; i < probed.size(); ++i) {
        // The whole stream lies 3 bits later than in the unshifted file: a frame at byte 417 there
        // is expected at bit 3 + 3336 = 3339 here.
        EXPECT_EQ(std::stoull(Fields(lines[i + 1])[0]), 3 + probed[i] * 8) << "frame " << i;
    }
}

TEST(ZmpFrames, LayerTwoFramesLeaveTheLayerThreeColumnsEmpty) {
    const auto path = ztest::FixturePath("layer2-44k-128.mp2");
    const auto run = Zmp3({"frames", path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    const auto probed = zclitest::FfprobeFramePositions(path);
    ASSERT_EQ(lines.size() - 1, probed.size());
    for (std::size_t i = 0; i < probed.size(); ++i) {
        const auto f = Fields(lines[i + 1]);
        // Columns without a value must still be printed, or the row would have fewer fields and
        // the ranges below would run past its end.
        ASSERT_EQ(f.size(), 12u);
        EXPECT_EQ(std::stoull(f[0]), probed[i] * 8);
        EXPECT_EQ(std::vector(f.begin() + 1, f.begin() + 7),
                  (std::vector<std::string>{"1", "2", "128", "44100", "0", "0"}));
        // The last five columns, from main_data_begin back to length_bits and on to consecutive,
        // hold a dash instead of a number for Layer II.
        EXPECT_EQ(std::vector(f.begin() + 7, f.end()), std::vector<std::string>(5, "-"));
    }
}

// The '#' lines of scan's output, in order.
std::vector<std::string> HashLines(const std::vector<std::string>& lines) {
    std::vector<std::string> hashes;
    for (const auto& line : lines) {
        // The whole output is searched, not just its top, so a '#' line that strayed in among the
        // frame rows would also show up in the comparison.
        if (line.starts_with("#")) {
            hashes.push_back(line);
        }
    }
    return hashes;
}

TEST(ZmpScan, ReportsEveryFrameWithLevelAndTimesFromTheStandard) {
    struct Row {
        const char* file;
        unsigned version;
        unsigned samplerate;
        // 1152 for MPEG-1 Layer III and 576 for the lower sample rates of MPEG-2 and 2.5; both
        // time columns are worked out from it.
        unsigned samplesPerFrame;
    };
    for (const Row& row :
         {Row{"mpeg1-44k-128-joint.mp3", 1, 44100, 1152}, Row{"mpeg1-44k-vbr.mp3", 1, 44100, 1152},
          Row{"mpeg2-24k-48-joint.mp3", 0, 24000, 576}, Row{"mpeg25-8k-16-joint.mp3", 2, 8000, 576}}) {
        SCOPED_TRACE(row.file);
        const auto path = ztest::FixturePath(row.file);
        const auto run = Zmp3({"scan", path.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto lines = Lines(run.out);
        // Guards the slice of five lines below: four '#' lines and the column header.
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 5),
                  (std::vector<std::string>{"# layer 1", "# version " + std::to_string(row.version),
                                            "# riff 0", "# markers 0", kScanHeader}));
        // A stream that starts at byte 0 is taken up at its first frame.
        const auto probed = zclitest::FfprobeFramePositions(path);
        const auto walked = ztest::WalkFrames(ztest::ReadFileBytes(path));
        ASSERT_EQ(lines.size() - 5, probed.size());
        // Keeps the running time of the latest row, so that after the loop it is the duration the
        // summary has to print.
        std::uint32_t lastTime = 0;
        for (std::size_t i = 0; i < probed.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto f = Fields(lines[i + 5]);
            ASSERT_EQ(f.size(), 8u);
            const std::uint64_t number = i + 1;
            EXPECT_EQ(std::stoull(f[0]), number);
            EXPECT_EQ(std::stoull(f[1]), probed[i] * 8);
            EXPECT_EQ(std::stoul(f[2]), MaxGain(walked[i]));
            EXPECT_EQ(std::stoul(f[3]), row.samplerate);
            EXPECT_EQ(std::stoul(f[4]), walked[i].mode);
            EXPECT_EQ(std::stoul(f[5]), walked[i].bitrate);
            // The length of a single frame, cut to whole milliseconds: 1152000 / 44100 gives 26,
            // 576000 / 24000 gives 24 and 576000 / 8000 gives 72.
            EXPECT_EQ(std::stoul(f[6]), row.samplesPerFrame * 1000 / row.samplerate);
            // The running time, truncated: exact totals may come out one below after rounding.
            const std::uint64_t scaled = number * row.samplesPerFrame * 1000;
            const std::uint64_t exact = scaled / row.samplerate;
            const std::uint64_t time = std::stoull(f[7]);
            // Only a total that falls on a whole millisecond may be one short. At 44100 Hz this
            // happens every 49 frames: frame 49 ends at exactly 1280 ms, and 1279 is accepted too.
            // At 24000 and 8000 Hz it is true of every frame.
            if (scaled % row.samplerate == 0) {
                EXPECT_TRUE(time == exact || time + 1 == exact) << time << " for " << exact;
            } else {
                EXPECT_EQ(time, exact);
            }
            lastTime = static_cast<std::uint32_t>(time);
        }

        const auto summary = Zmp3({"scan", "--summary", path.string()});
        ASSERT_EQ(summary.exitCode, 0);
        const auto summaryLines = Lines(summary.out);
        // The summary repeats the four '#' lines but leaves out the column header, so all its
        // lines except the last must equal the first four of the full scan.
        EXPECT_EQ(std::vector(summaryLines.begin(), summaryLines.end() - 1),
                  std::vector(lines.begin(), lines.begin() + 4));
        EXPECT_EQ(summaryLines.back(),
                  "frames " + std::to_string(probed.size()) + "  duration_ms " + std::to_string(lastTime));
    }
}

TEST(ZmpScan, FirstTimesOfAMpeg1File) {
    const auto run = Zmp3({"scan", ztest::FixturePath("mpeg1-44k-128-joint.mp3").string()});
    const auto lines = Lines(run.out);
    // Rows 5 to 13 are read below, which needs at least 14 lines.
    ASSERT_GE(lines.size(), 14u);
    std::vector<std::string> times;
    for (std::size_t i = 5; i < 14; ++i) {
        times.push_back(Fields(lines[i])[7]);
    }
    // Times come from the unrounded total, not from adding up 26 ms. Frame 9 ends at 9 * 1152000 /
    // 44100 = 235.1 ms and shows 235, where a sum of cut values would give 234. Frame 8 ends at
    // 208.98 ms and shows 208, so the time is cut and not rounded.
    EXPECT_EQ(times, (std::vector<std::string>{"26", "52", "78", "104", "130", "156", "182", "208", "235"}));
}

TEST(ZmpScan, StreamAfterJunkIsTakenUpAtItsFirstFrame) {
    const auto path = ztest::FixturePath("leading-junk-1000.mp3");
    const auto run = Zmp3({"scan", path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    const auto probed = zclitest::FfprobeFramePositions(path);
    // Equal counts mean that no frame is given up while the scan finds its way past the junk.
    ASSERT_EQ(lines.size() - 5, probed.size());
    const auto first = Fields(lines[5]);
    // Numbering begins at 1 with the first frame found, however far into the file it lies.
    EXPECT_EQ(first[0], "1");
    EXPECT_EQ(std::stoull(first[1]), probed[0] * 8);
}

TEST(ZmpScan, ContainerLinesAndMarkers) {
    const std::vector<std::string> kStandardMarks = {
        "# marker 0 3 0 ***Mark Begin***", "# marker 20 4 1 ***Mark End***", "# marker 10 2 2 Marker 2"};
    struct Row {
        const char* file;
        const char* riff;
        const char* version;
        std::size_t frames;
    };
    // Without an index the audio is walked as raw bits behind the chunk headers.
    for (const Row& row : {Row{"riff-wave-headlayer4.wav", "# riff 1", "# version 1", 40},
                           Row{"riff-wave-headflags0-mpeg2.wav", "# riff 1", "# version 0", 117},
                           Row{"riff-mpeg-form.rif", "# riff 1", "# version 1", 40},
                           Row{"riff-no-sync.wav", "# riff 0", "# version 1", 40}}) {
        SCOPED_TRACE(row.file);
        const auto run = Zmp3({"scan", ztest::FixturePath(row.file).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto lines = Lines(run.out);
        // The order matters, as whole lists are compared: layer, version, riff, the marker count,
        // then the markers. These stand in the order 0, 20, 10 of their first number, so sorting
        // them by it would fail the test.
        std::vector<std::string> expected = {"# layer 1", row.version, row.riff, "# markers 3"};
        expected.insert(expected.end(), kStandardMarks.begin(), kStandardMarks.end());
        EXPECT_EQ(HashLines(lines), expected);
        // The seven '#' lines, the column header and one row per frame: 48 lines for 40 frames,
        // 125 for 117.
        EXPECT_EQ(lines.size(), expected.size() + 1 + row.frames);
    }
}

TEST(ZmpScan, FilesWithoutLayerThreeFramesAreRefusedAsEditRefusesThem) {
    ztest::TempDir dir;
    ASSERT_TRUE(ztest::WriteFileBytes(dir / "empty.mp3", {}));
    ASSERT_TRUE(ztest::WriteFileBytes(dir / "text.mp3", {'h', 'e', 'l', 'l', 'o', '\n'}));
    const std::string layer2 = ztest::FixturePath("layer2-44k-128.mp2").string();
    for (const std::string& path : {layer2, (dir / "empty.mp3").string(), (dir / "text.mp3").string()}) {
        SCOPED_TRACE(path);
        // The verb is a std::string so that it can be compared and joined into the expected
        // message; both commands must use the same wording after their own name.
        for (const std::string verb : {"scan", "edit"}) {
            const auto run = verb == "scan" ? Zmp3({"scan", "--summary", path})
                                            : Zmp3({"edit", path, "-o", (dir / "out.mp3").string()});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "zmp3 " + verb + ": " + path + ": no MPEG audio Layer III frames\n");
        }
    }
    // Layer II frames are MPEG audio frames all the same.
    EXPECT_EQ(Zmp3({"frames", layer2}).exitCode, 0);
    // The frames command accepts any layer, so its refusal speaks of MPEG audio frames without
    // naming Layer III.
    const auto none = Zmp3({"frames", (dir / "text.mp3").string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "zmp3 frames: " + (dir / "text.mp3").string() + ": no MPEG audio frames\n");
}

}  // namespace
