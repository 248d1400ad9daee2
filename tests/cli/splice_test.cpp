// zmp3 splice: whole files copied byte for byte, gain shifts equal to mp3gain's, joins that every
// frame's main data reaches and that decode as their sources, and refused arguments that leave OUT
// alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitstream/info_frame.h"
#include "tests/cli/child_process.h"
#include "tests/support/decode.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace {

namespace fs = std::filesystem;
using zclitest::Lines;
using zclitest::Zmp3;

// "frames 61  grown 0  muted 0 ..." -> {frames: 61, grown: 0, muted: 0, ...}
std::map<std::string, long> Counts(const std::string& line) {
    // Reading stops at the first pair that is not a name and a whole number, and a repeated name
    // keeps its last value. Most callers look names up with at(), which throws when one is
    // missing, so a changed output line fails the test instead of reading as 0.
    std::map<std::string, long> counts;
    std::istringstream words(line);
    std::string name;
    long value = 0;
    while (words >> name >> value) {
        counts[name] = value;
    }
    return counts;
}

// Returned as a std::string so that callers can append a range such as ":0-9" to it.
std::string Fixture(const char* name) {
    return ztest::FixturePath(name).string();
}

// Both ways of naming a whole file, by its full range and by its name alone, must give the same
// bytes. Only the VBR stream may gain something, a header frame in front.
TEST(ZmpSplice, WholeFileIsWrittenByteForByte) {
    struct Row {
        const char* file;
        int frames;
        bool header;  // a VBR stream gets a Xing frame in front of its bytes
    };
    for (const Row& row :
         {Row{"mpeg1-44k-128-joint.mp3", 116, false}, Row{"mpeg1-44k-128-crc.mp3", 116, false},
          Row{"mpeg1-44k-vbr.mp3", 116, true}, Row{"mpeg25-8k-16-joint.mp3", 58, false},
          Row{"mpeg1-48k-320-stereo.mp3", 126, false}}) {
        // The range of every frame, and the file named alone.
        for (const std::string& input :
             {Fixture(row.file) + ":0-" + std::to_string(row.frames - 1), Fixture(row.file)}) {
            SCOPED_TRACE(input);
            ztest::TempDir dir;
            const auto out = dir / "out.mp3";
            const auto run = Zmp3({"splice", "-o", out.string(), input});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // at(0) throws if nothing was printed, where an index would read past the end.
            const auto counts = Counts(Lines(run.out).at(0));
            EXPECT_EQ(counts.at("frames"), row.frames);
            EXPECT_EQ(counts.at("muted"), 0);
            const auto written = ztest::ReadFileBytes(out);
            const auto frames = ztest::WalkFrames(written);
            ASSERT_FALSE(frames.empty());
            const bool header = ztest::IsHeaderFrame(written, frames.front());
            EXPECT_EQ(header, row.header);
            // The header frame is the only addition allowed, so everything after it has to equal
            // the complete source file.
            const std::size_t skip = header ? frames.front().length : 0;
            // Compared inside EXPECT_TRUE, so that a mismatch does not print both files byte by
            // byte.
            EXPECT_TRUE(std::vector<std::uint8_t>(written.begin() + static_cast<std::ptrdiff_t>(skip),
                                                  written.end()) ==
                        ztest::ReadFileBytes(ztest::FixturePath(row.file)));
            EXPECT_FALSE(fs::exists(dir / "out.mp3.TMP"));
        }
    }
    // To standard output: the same bytes there, the counts on stderr, no file left behind.
    ztest::TempDir dir;
    // TMPDIR points to an empty folder of the test's own, so that a temporary file left there
    // would show up in the check at the end.
    const auto run =
        Zmp3({"splice", "-o", "-", Fixture("mpeg1-44k-128-joint.mp3")}, {{"TMPDIR", dir.Path().string()}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::vector<std::uint8_t>(run.out.begin(), run.out.end()) ==
                ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3")));
    EXPECT_EQ(Counts(Lines(run.err).at(0)).at("frames"), 116);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Uses mp3gain's result as the reference. Where frames carry a CRC the gains cannot simply be
// patched: the Layer III checksum covers the side info that holds them, so it has to be brought up
// to date as well for the files to match.
TEST(ZmpSplice, ShiftWritesTheSameFileAsMp3gain) {
    struct Row {
        const char* file;
        int frames;
        int shift;
    };
    for (const Row& row : {Row{"mpeg1-44k-128-joint.mp3", 116, -3}, Row{"mpeg1-44k-128-crc.mp3", 116, -3},
                           Row{"mpeg2-22k-64-joint.mp3", 117, 2}, Row{"mpeg1-44k-64-mono.mp3", 116, 4}}) {
        SCOPED_TRACE(row.file + (" " + std::to_string(row.shift)));
        ztest::TempDir dir;
        // mp3gain changes the file it is given, so it works on a copy and the fixture stays as it
        // is.
        const auto gained = dir / "gained.mp3";
        fs::copy_file(ztest::FixturePath(row.file), gained);
        // "-s s" keeps mp3gain from reading or writing its own tag, which would make its file
        // differ from the spliced one by more than the gains.
        const auto gain = zclitest::Run(
            "mp3gain", {"-q", "-c", "-s", "s", "-t", "-g", std::to_string(row.shift), gained.string()});
        ASSERT_EQ(gain.exitCode, 0) << gain.err;
        // Makes sure that mp3gain changed something. Otherwise a splice that ignored --shift would
        // pass the comparison below.
        ASSERT_FALSE(ztest::ReadFileBytes(gained) == ztest::ReadFileBytes(ztest::FixturePath(row.file)));
        const auto out = dir / "out.mp3";
        const auto run = Zmp3({"splice", "-o", out.string(), "--shift", std::to_string(row.shift),
                               Fixture(row.file) + ":0-" + std::to_string(row.frames - 1)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(ztest::ReadFileBytes(out) == ztest::ReadFileBytes(gained));
    }
}

// A range short of the last frame is not the whole file, however plain the file: its frames are
// those of the whole file's shift, and no more.
TEST(ZmpSplice, ShiftOfTheFirstFramesWritesThoseFramesOnly) {
    ztest::TempDir dir;
    const auto whole = dir / "whole.mp3";
    const auto first = dir / "first.mp3";
    const std::string crc = Fixture("mpeg1-44k-128-crc.mp3");
    ASSERT_EQ(Zmp3({"splice", "-o", whole.string(), "--shift", "-3", crc}).exitCode, 0);
    const auto run = Zmp3({"splice", "-o", first.string(), "--shift", "-3", crc + ":0-9"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Ranges include both ends, so 0-9 is ten frames.
    EXPECT_EQ(Counts(Lines(run.out).at(0)).at("frames"), 10);
    const auto wholeBytes = ztest::ReadFileBytes(whole);
    const auto firstBytes = ztest::ReadFileBytes(first);
    // Proves that the output was cut short, and also that the whole file has enough bytes for
    // std::equal, which checks the length of its first range only.
    ASSERT_LT(firstBytes.size(), wholeBytes.size());
    EXPECT_TRUE(std::equal(firstBytes.begin(), firstBytes.end(), wholeBytes.begin()));
}

// A whole file with only its levels changed takes a way of its own (one pass patching the gains);
// the same job given as a time range takes the general one. Both write the same file and print
// the same counts, for every fixture, with its tags and without.
TEST(ZmpSplice, WholeFileLevelChangesWriteWhatTheGeneralWayWrites) {
    ztest::TempDir dir;
    // Takes the fixtures from their folder rather than from a list, so a new one is covered
    // without a change here.
    for (const auto& entry : fs::directory_iterator(ztest::FixturePath("sample.mp3").parent_path())) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".mp3" && ext != ".mp2" && ext != ".wav") {
            continue;
        }
        const std::string in = entry.path().string();
        // The frame count comes from zmp3's own scan, because the general form below has to name
        // the last frame.
        const auto scan = Zmp3({"scan", "--summary", in});
        long frames = 0;
        for (const std::string& line : Lines(scan.out)) {
            // rfind with position 0 matches only at the start of the line, and 7 is the length of
            // "frames ", so stol begins at the number.
            if (line.rfind("frames ", 0) == 0) {
                frames = std::stol(line.substr(7));
            }
        }
        // Files that cannot be scanned or hold no frames are left out: with 0 frames the range
        // would end at -1.
        if (scan.exitCode != 0 || frames == 0) {
            continue;
        }
        // The empty set is a plain copy, so the two ways are also compared when no level changes.
        for (const std::vector<std::string>& options : {std::vector<std::string>{"--shift", "-3"},
                                                        {"--shift", "5", "--no-tags"},
                                                        {"--level", "90"},
                                                        {}}) {
            std::vector<std::string> one = {"splice", "-o", (dir / "one.mp3").string()};
            std::vector<std::string> general = {"splice", "-o", (dir / "general.mp3").string()};
            one.insert(one.end(), options.begin(), options.end());
            general.insert(general.end(), options.begin(), options.end());
            one.push_back(in);
            // 0s is the time at which frame 0 starts, so for 116 frames ":0s-115" still covers the
            // whole file, but written as a time range.
            general.push_back(in + ":0s-" + std::to_string(frames - 1));
            SCOPED_TRACE(entry.path().filename().string() + " " + (options.empty() ? "" : options[0]) +
                         (options.size() > 2 ? " --no-tags" : ""));
            const auto a = Zmp3(one);
            const auto b = Zmp3(general);
            // The exit codes need only agree. A fixture that one way refuses must be refused by
            // the other as well.
            EXPECT_EQ(a.exitCode, b.exitCode) << a.err << b.err;
            EXPECT_EQ(a.out, b.out);
            EXPECT_TRUE(ztest::ReadFileBytes(dir / "one.mp3") == ztest::ReadFileBytes(dir / "general.mp3"));
            // Both outputs are removed after each round, so that a later run that writes nothing
            // is not compared by means of files left from this one.
            fs::remove(dir / "one.mp3");
            fs::remove(dir / "general.mp3");
        }
    }
}

// Each frame is moved by a single amount that brings its largest gain to 120, and its other gains
// keep their distance from it. Gains of 150 and 140 become 120 and 110.
TEST(ZmpSplice, LevelGivesEveryFrameThatLargestGain) {
    ztest::TempDir dir;
    const auto out = dir / "out.mp3";
    const auto run =
        Zmp3({"splice", "-o", out.string(), "--level", "120", Fixture("mpeg1-44k-128-joint.mp3") + ":0-115"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto before =
        ztest::WalkFrames(ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3")));
    const auto after = ztest::WalkFrames(ztest::ReadFileBytes(out));
    // The loop indexes both lists with one counter, so unequal lengths must end the test here.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Taken anew for each frame, not once for the file, so every frame gets its own shift.
        const int top =
            static_cast<int>(*std::max_element(before[i].globalGains.begin(), before[i].globalGains.end()));
        std::vector<unsigned> expected;
        for (const unsigned gain : before[i].globalGains) {
            // Worked out in int, because the difference can fall below zero and would wrap as
            // unsigned. With a largest gain of 150, a gain of 10 gives -20 and is held at 0.
            expected.push_back(static_cast<unsigned>(std::clamp(static_cast<int>(gain) + 120 - top, 0, 255)));
        }
        EXPECT_EQ(after[i].globalGains, expected) << "frame " << i;
    }
}

// One IN:FIRST-LAST argument.
struct Piece {
    // Frame numbers count from 0 and both ends belong to the piece, so it has last - first + 1
    // frames.
    const char* file;
    int first;
    int last;
};

// A Layer III frame may keep part of its main data in the frames before it, and a join puts other
// frames there. Each case is therefore checked three ways: the reservoir has no faults, outside
// tools count the expected frames, and the decoded audio equals that of the sources.
TEST(ZmpSplice, JoinsAreReachableAndDecodeAsTheirSources) {
    const std::vector<std::vector<Piece>> cases = {
        {{"sample.mp3", 100, 199}, {"sample.mp3", 0, 99}, {"sample.mp3", 500, 766}},
        {{"mpeg25-8k-16-joint.mp3", 6, 30}, {"mpeg25-8k-16-joint.mp3", 40, 57}},
        {{"mpeg1-44k-128-crc.mp3", 20, 40}, {"mpeg1-44k-128-crc.mp3", 60, 115}},
        {{"mpeg2-22k-64-joint.mp3", 30, 60}, {"mpeg2-22k-64-joint.mp3", 0, 20}},
        {{"mpeg1-44k-128-joint.mp3", 0, 49},
         {"mpeg1-44k-128-stereo.mp3", 10, 20},
         {"mpeg1-44k-vbr.mp3", 60, 115}},
        // The first piece is written before the later ones are scanned, and only they vary the
        // bit rate: the header frame is made room for once the frames are written.
        {{"mpeg1-44k-128-joint.mp3", 0, 20},
         {"mpeg1-44k-128-joint.mp3", 80, 100},
         {"mpeg1-44k-vbr.mp3", 60, 115}},
    };
    for (const auto& pieces : cases) {
        std::vector<std::string> args = {"splice", "-o"};
        ztest::TempDir dir;
        const auto out = dir / "out.mp3";
        args.push_back(out.string());
        std::string name;
        // The frames that all pieces ask for. The first case gives 100 + 100 + 267 = 467.
        int total = 0;
        for (const Piece& piece : pieces) {
            args.push_back(Fixture(piece.file) + ":" + std::to_string(piece.first) + "-" +
                           std::to_string(piece.last));
            // Keeps only what follows the last slash, so the trace shows file names and ranges
            // without folders.
            name += args.back().substr(args.back().rfind('/') + 1) + " ";
            total += piece.last - piece.first + 1;
        }
        SCOPED_TRACE(name);
        const auto run = Zmp3(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto counts = Counts(Lines(run.out).at(0));
        EXPECT_EQ(counts.at("frames"), total);
        // No frame may be silenced to make a join work.
        EXPECT_EQ(counts.at("muted"), 0);

        const auto bytes = ztest::ReadFileBytes(out);
        const auto report = ztest::CheckReservoir(bytes);
        const auto audio = ztest::WalkAudioFrames(bytes);
        EXPECT_EQ(audio.size(), static_cast<std::size_t>(total));
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        // Pieces of other bit rates, or frames grown at a join, make the bit rate vary: then a Xing
        // frame leads, which mp3val counts and ffprobe does not.
        const int header = static_cast<int>(report.frames.size()) - total;
        // Judged from the written frames and not from the inputs, since a frame grown at a join
        // can make even pieces of one constant bit rate vary.
        const bool varies = std::any_of(audio.begin(), audio.end(),
                                        [&](const auto& f) { return f.bitrate != audio.front().bitrate; });
        EXPECT_EQ(header, varies ? 1 : 0);
        EXPECT_EQ(zclitest::Mp3valFrameCount(out), total + header);
        EXPECT_EQ(zclitest::FfprobeFramePositions(out).size(), static_cast<std::size_t>(total));

        // Away from its join every frame decodes as in its source, compared at the same parity.
        const auto decoded = ztest::DecodeBuffer(bytes);
        ASSERT_TRUE(decoded.ok);
        // Needed before the loops below, which index the decoded frames by position.
        ASSERT_EQ(decoded.frames.size(), static_cast<std::size_t>(total));
        // The output frame at which the current piece starts.
        std::size_t base = 0;
        for (const Piece& piece : pieces) {
            // Output frame base + k is compared with source frame first + k, and their parities
            // differ when base + first is odd. In the second case the second piece starts at
            // output frame 25 and source frame 40; 65 is odd, so 1 is passed.
            const auto source = ztest::DecodeBuffer(ztest::ReadFileBytes(ztest::FixturePath(piece.file)),
                                                    (base + static_cast<std::size_t>(piece.first)) % 2);
            ASSERT_TRUE(source.ok);
            // Starts at 3 because a decoder carries overlap and filter state from one frame to the
            // next. The first frames of a piece may therefore sound different after a join than in
            // their source.
            for (int k = 3; k <= piece.last - piece.first; ++k) {
                EXPECT_TRUE(decoded.frames[base + static_cast<std::size_t>(k)] ==
                            source.frames[static_cast<std::size_t>(piece.first + k)])
                    << piece.file << " frame " << piece.first + k;
            }
            base += static_cast<std::size_t>(piece.last - piece.first + 1);
        }
    }
}

// LAME's files: 116 audio frames of 1152 samples at 44.1 kHz behind a header frame, delay 576,
// padding 756. The output gets one header frame, in front, for the stream written.
TEST(ZmpSplice, WholeFilesGetOneHeaderFrameForTheWrittenStream) {
    // The two flags say whether the output's tag still has the delay and the padding. Delay
    // belongs to the start of the first input and padding to the end of the last one, so the range
    // 1-114, which lacks both ends, has neither.
    struct Row {
        const char* name;
        std::vector<std::string> ranges;
        std::size_t frames;
        bool delay;
        bool padding;
    };
    const std::string cbr = Fixture("lame-info-44k-128.mp3");
    const std::string vbr = Fixture("lame-xing-44k-vbr.mp3");
    const Row rows[] = {
        {"CBR whole file", {cbr + ":0-115"}, 116, true, true},
        {"CBR twice", {cbr + ":0-115", cbr + ":0-115"}, 232, true, true},
        {"VBR twice", {vbr + ":0-115", vbr + ":0-115"}, 232, true, true},
        {"CBR then VBR", {cbr + ":0-115", vbr + ":0-115"}, 232, true, true},
        {"CBR without its first and last frames", {cbr + ":1-114"}, 114, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ztest::TempDir dir;
        const auto out = dir / "out.mp3";
        std::vector<std::string> args = {"splice", "-o", out.string()};
        args.insert(args.end(), row.ranges.begin(), row.ranges.end());
        const auto run = Zmp3(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const auto bytes = ztest::ReadFileBytes(out);
        const auto walked = ztest::WalkFrames(bytes);
        // One more than the audio frames, for the header frame. Together with the audio count
        // below, this rules out a second header frame anywhere in the stream.
        ASSERT_EQ(walked.size(), row.frames + 1);
        EXPECT_TRUE(ztest::IsHeaderFrame(bytes, walked[0]));
        const auto audio = ztest::WalkAudioFrames(bytes);
        ASSERT_EQ(audio.size(), row.frames) << "a header frame in the middle of the stream";
        const bool varies = std::any_of(audio.begin(), audio.end(),
                                        [&](const auto& f) { return f.bitrate != audio.front().bitrate; });
        const auto tag = zbitstream::FindInfoTag(bytes.data(), bytes.size());
        // The kind follows the bit rates that were really written: Xing if they vary, Info if they
        // are constant.
        EXPECT_EQ(tag.kind, varies ? zbitstream::InfoTagKind::Xing : zbitstream::InfoTagKind::Info);
        // The tag's frame count leaves out the header frame itself, while its byte count below
        // takes in the whole file.
        EXPECT_EQ(tag.frames, row.frames);
        EXPECT_EQ(tag.bytes, bytes.size());
        const long delay = row.delay ? 576 : 0;
        const long padding = row.padding ? 756 : 0;
        EXPECT_EQ(tag.encoderDelay, delay);
        EXPECT_EQ(tag.encoderPadding, padding);
        // libmpg123's decoder delay (529) ends the stream early when the padding is shorter.
        EXPECT_EQ(ztest::GaplessSamples(out),
                  static_cast<long>(row.frames) * 1152 - delay - std::max(padding, 529L));
        // The duration expected here is that of all audio frames, with no delay or padding taken
        // off: 116 frames are about 3.0302 s.
        EXPECT_NEAR(zclitest::FfprobeDuration(out), row.frames * 1152 / 44100.0, 0.0005);
        EXPECT_EQ(zclitest::Mp3valWarnings(out), std::vector<std::string>{});
    }
}

// A LAME file's header frame mid-stream is a silent audio frame; spliced first, it gets a header
// frame in front, also when the input's frames start inside a byte and only the written frame
// reads as a header.
TEST(ZmpSplice, AHeaderFrameMidStreamIsSplicedAsAudio) {
    // The joined file has 116 frames, then the LAME header frame as number 116, then 116 more, so
    // its last frame is 232.
    auto joined = ztest::ReadFileBytes(Fixture("mpeg1-44k-128-joint.mp3"));
    const auto second = ztest::ReadFileBytes(Fixture("lame-info-44k-128.mp3"));
    joined.insert(joined.end(), second.begin(), second.end());
    for (const unsigned shift : {0u, 3u}) {
        SCOPED_TRACE(shift);
        ztest::TempDir dir;
        const auto in = dir / "joined.mp3";
        // A shift of 3 bits makes the frames of the input start inside a byte; with 0 the joined
        // bytes are used as they are.
        ASSERT_TRUE(ztest::WriteFileBytes(in, shift == 0 ? joined : ztest::ShiftedBits(joined, shift)));
        const auto out = dir / "out.mp3";
        // The range starts right at the old header frame, so 117 frames are asked for: that one
        // and the 116 after it.
        const auto run = Zmp3({"splice", "-o", out.string(), in.string() + ":116-232"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Counts(Lines(run.out).at(0))["frames"], 117) << run.out;
        const auto bytes = ztest::ReadFileBytes(out);
        const auto walked = ztest::WalkFrames(bytes);
        // The 117 spliced frames and the new header frame. Had the old header frame been taken for
        // the output's own, there would be one fewer.
        ASSERT_EQ(walked.size(), 118u);
        EXPECT_TRUE(ztest::IsHeaderFrame(bytes, walked[0]));
        EXPECT_EQ(ztest::WalkAudioFrames(bytes).size(), 117u);
        EXPECT_EQ(zbitstream::FindInfoTag(bytes.data(), bytes.size()).frames, 117u);
        EXPECT_NEAR(zclitest::FfprobeDuration(out), 117 * 1152 / 44100.0, 0.0005);
    }
}

// The first input's tags lead and close the output; --no-tags leaves them out.
TEST(ZmpSplice, KeepsTheFirstInputsTags) {
    const std::string tagged = Fixture("id3v2-cover-apev2-id3v1.mp3");
    const std::string plain = Fixture("mpeg1-44k-128-joint.mp3");
    const auto original = ztest::ReadFileBytes(tagged);
    const auto frames = ztest::WalkFrames(original);
    // The tag sizes are found from the frames: what lies before the first frame, and what lies
    // after the end of the last one.
    const std::size_t front = frames.front().bytePos;
    const std::size_t back = original.size() - (frames.back().bytePos + frames.back().length);
    // Pins the fixture down. If its front tags were missing, the comparison of the leading bytes
    // would compare nothing and still pass.
    ASSERT_EQ(front, 3127u);
    struct Row {
        std::vector<std::string> args;
        bool tags;
    };
    // In the second row the tagged file comes second, so its tags must not reach the output; in
    // the third, --no-tags drops the tags of the first input.
    for (const Row& row :
         {Row{{tagged + ":0-115", plain + ":0-9"}, true}, Row{{plain + ":0-9", tagged + ":0-115"}, false},
          Row{{"--no-tags", tagged + ":0-115", plain + ":0-9"}, false}}) {
        SCOPED_TRACE(row.args.front());
        ztest::TempDir dir;
        const auto out = dir / "out.mp3";
        std::vector<std::string> args = {"splice", "-o", out.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const auto run = Zmp3(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto bytes = ztest::ReadFileBytes(out);
        const auto written = ztest::WalkFrames(bytes);
        ASSERT_FALSE(written.empty());
        const std::size_t writtenFront = written.front().bytePos;
        const std::size_t writtenBack = bytes.size() - (written.back().bytePos + written.back().length);
        if (row.tags) {
            // Equal sizes have to be certain before the bytes are compared, since std::equal takes
            // its length from the original alone.
            ASSERT_EQ(writtenFront, front);
            ASSERT_EQ(writtenBack, back);
            EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(front),
                                   bytes.begin()));
            EXPECT_TRUE(std::equal(original.end() - static_cast<std::ptrdiff_t>(back), original.end(),
                                   bytes.end() - static_cast<std::ptrdiff_t>(back)));
        } else {
            EXPECT_EQ(writtenFront, 0u);
            EXPECT_EQ(writtenBack, 0u);
        }
        // 116 + 10 frames, whichever input comes first and whether or not tags are kept.
        EXPECT_EQ(ztest::WalkAudioFrames(bytes).size(), 126u);
    }
}

// A container whose index names frames its audio does not hold: nothing can be written, and
// neither splice nor edit then replaces OUT.
TEST(ZmpSplice, AnOutputWithoutFramesIsNeverWritten) {
    ztest::TempDir dir;
    auto container = ztest::ReadFileBytes(ztest::FixturePath("riff-wave-headlayer4.wav"));
    // The end of the literal is moved back by one to leave out its terminating zero, so only the
    // four letters are searched for.
    const auto data =
        std::search(container.begin(), container.end(), std::begin("data"), std::end("data") - 1);
    ASSERT_NE(data, container.end());
    // Skips the 4-byte chunk name and its 4-byte size, then zeroes everything up to the end of the
    // file. The headers in front stay as they were, but no frame is left in the audio.
    std::fill(data + 8, container.end(), std::uint8_t{0});
    const auto zeroed = dir / "zeroed.wav";
    ASSERT_TRUE(ztest::WriteFileBytes(zeroed, container));
    const auto out = dir / "out.mp3";
    // A short text that no save would produce, so any write to OUT shows.
    const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't'};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"splice", "-o", out.string(), zeroed.string() + ":0-39"},
          std::vector<std::string>{"edit", zeroed.string(), "-o", out.string(), "--yes", "--erase", "0-0"}}) {
        SCOPED_TRACE(args.front());
        ASSERT_TRUE(ztest::WriteFileBytes(out, kept));
        const auto run = Zmp3(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_TRUE(ztest::ReadFileBytes(out) == kept);
        // Only the zeroed container and OUT may be in the folder; a third entry would be a file
        // left over from the failed save.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    }
}

// Each list ends with the argument at fault, which also names it in the trace. In the last one a
// good range comes first, so a fault in a later input must be found before OUT is touched.
TEST(ZmpSplice, RefusedArgumentsLeaveOutAlone) {
    const std::string joint = Fixture("mpeg1-44k-128-joint.mp3");
    const std::vector<std::vector<std::string>> cases = {
        {joint + ":0-116"},
        {joint + ":9-3"},
        {joint + ":a-3"},
        {joint + ":5"},
        {"--level", "256", joint + ":0-5"},
        {"--shift", "x", joint + ":0-5"},
        {joint + ":0-5", joint + ":100-200"},
    };
    const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't'};
    // Refusal must change nothing either way: a missing OUT is not created, and one that exists
    // keeps its bytes.
    for (const bool exists : {false, true}) {
        for (const auto& tail : cases) {
            SCOPED_TRACE(tail.back() + (exists ? " over a file" : ""));
            ztest::TempDir dir;
            const auto out = dir / "out.mp3";
            if (exists) {
                ASSERT_TRUE(ztest::WriteFileBytes(out, kept));
            }
            std::vector<std::string> args = {"splice", "-o", out.string()};
            args.insert(args.end(), tail.begin(), tail.end());
            const auto run = Zmp3(args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err, "");
            EXPECT_EQ(fs::exists(out), exists);
            if (exists) {
                EXPECT_TRUE(ztest::ReadFileBytes(out) == kept);
            }
            EXPECT_FALSE(fs::exists(dir / "out.mp3.TMP"));
        }
    }
}

// A file is scanned only as far as its frame ranges reach, yet a range it cannot give is refused
// with the frames the whole file has, whatever the other ranges of the same file ask, and before
// an output that cannot be made (in a missing folder) is told of.
TEST(ZmpSplice, ARangePastTheEndNamesTheFilesFrameCount) {
    // The good range 0-5 comes first in every case. A scan that stopped where that range ends
    // would know of only a few frames, and the message would give a wrong count. The last case
    // ends at 5 s, while the file lasts about 3 s.
    const std::string joint = Fixture("mpeg1-44k-128-joint.mp3");
    const std::vector<std::vector<std::string>> cases = {
        {joint + ":0-5", joint + ":100-116"},
        {joint + ":0-5", joint + ":9-3"},
        {joint + ":0-5", joint + ":2-99999999999"},
        {joint + ":0-5", joint + ":0-5s"},
    };
    // The second path lies in a folder that does not exist, yet the message must still be about
    // the range.
    for (const char* out : {"out.mp3", "missing/out.mp3"}) {
        for (const auto& ranges : cases) {
            SCOPED_TRACE(ranges.back() + " to " + out);
            ztest::TempDir dir;
            std::vector<std::string> args = {"splice", "-o", (dir / out).string()};
            args.insert(args.end(), ranges.begin(), ranges.end());
            const auto run = Zmp3(args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find("is not within the 116 frames of"), std::string::npos) << run.err;
            // Neither an output nor the missing folder may have been created.
            EXPECT_TRUE(fs::is_empty(dir.Path()));
        }
    }
}

// Inputs that do not make one stream (another sample rate, MPEG version or channel count than the
// first frame's) are refused as a paste of them is, and OUT is left alone. Stereo and joint stereo
// join.
TEST(ZmpSplice, InputsOfAnotherKindOfStreamAreRefused) {
    // The messages quote the full paths, so they are put together from these strings.
    const std::string joint = Fixture("mpeg1-44k-128-joint.mp3");
    const std::string mono = Fixture("mpeg1-44k-64-mono.mp3");
    const std::string mpeg2 = Fixture("mpeg2-22k-64-joint.mp3");
    struct Row {
        std::vector<std::string> ranges;
        std::string says;  // empty: joined
    };
    const Row rows[] = {
        {{joint + ":0-9", mpeg2}, mpeg2 + " has 22050 Hz MPEG-2 frames; " + joint + " is 44100 Hz MPEG-1."},
        {{joint, Fixture("mpeg1-48k-128-joint.mp3") + ":0-9"},
         Fixture("mpeg1-48k-128-joint.mp3") + " has 48000 Hz MPEG-1 frames; " + joint +
             " is 44100 Hz MPEG-1."},
        {{joint, joint + ":0-4", mono + ":5-9"}, mono + " has mono frames; " + joint + " is stereo."},
        // Found only once the first range's frames are written.
        {{joint + ":0-4", joint + ":50-99", mono + ":5-9"},
         mono + " has mono frames; " + joint + " is stereo."},
        {{mono, joint}, joint + " has stereo frames; " + mono + " is mono."},
        {{joint + ":0-9", Fixture("mpeg1-44k-128-stereo.mp3") + ":0-9"}, ""},
    };
    const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't'};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ranges.back());
        ztest::TempDir dir;
        const auto out = dir / "out.mp3";
        ASSERT_TRUE(ztest::WriteFileBytes(out, kept));
        std::vector<std::string> args = {"splice", "-o", out.string()};
        args.insert(args.end(), row.ranges.begin(), row.ranges.end());
        const auto run = Zmp3(args);
        // The one row that joins: stereo and joint stereo, ten frames each. It skips the checks
        // for refusals below.
        if (row.says.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(ztest::WalkAudioFrames(ztest::ReadFileBytes(out)).size(), 20u);
            continue;
        }
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "zmp3 splice: " + row.says + "\n");
        // This also holds for the row whose first range is written before the mono file is found,
        // so those frames must not have gone straight into OUT.
        EXPECT_TRUE(ztest::ReadFileBytes(out) == kept);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    }
}

// OUT is also the source of both ranges, and the second one lies before the first in the file.
// Emptying or overwriting OUT before everything is read would lose frames that are still needed.
TEST(ZmpSplice, WritesOverOneOfItsInputs) {
    ztest::TempDir dir;
    const auto file = dir / "in.mp3";
    fs::copy_file(ztest::FixturePath("sample.mp3"), file);
    const auto run =
        Zmp3({"splice", "-o", file.string(), file.string() + ":100-199", file.string() + ":0-9"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Read from the fixture, because the copy has been replaced by the splice.
    const auto source = ztest::WalkFrames(ztest::ReadFileBytes(ztest::FixturePath("sample.mp3")));
    const auto bytes = ztest::ReadFileBytes(file);
    const auto written = ztest::CheckReservoir(bytes);
    EXPECT_TRUE(written.faults.empty()) << written.Describe();
    const auto audio = ztest::WalkAudioFrames(bytes);
    ASSERT_EQ(audio.size(), 110u);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        // Output frames 0-99 come from source frames 100-199, and 100-109 from 0-9; output frame
        // 105 is source frame 5. The gains serve to tell which source frame each one is.
        EXPECT_EQ(audio[i].globalGains, source[i < 100 ? 100 + i : i - 100].globalGains) << "frame " << i;
    }
    // Compares the whole folder listing, so a temporary file left beside OUT fails the test.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.Path()), {}), std::vector<fs::path>{file});
}

// The ranges are good and only the folder of OUT is missing. The splice must fail with a single
// line, print no counts, and not create the folder.
TEST(ZmpSplice, UnwritableOutputFailsWithoutLeavingFiles) {
    ztest::TempDir dir;
    const auto out = dir / "missing" / "out.mp3";
    const auto run = Zmp3({"splice", "-o", out.string(), Fixture("sample.mp3") + ":0-9"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
