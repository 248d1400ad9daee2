// zmp3 split and zmp3 cue: parts that hold every frame of the input once, each clean and tagged;
// cue sheets written and read back; splits that would overwrite a file refused before any write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace {

namespace fs = std::filesystem;
using zclitest::Lines;
using zclitest::Run;
using zclitest::Zmp3;
using Bytes = std::vector<std::uint8_t>;

// The source has an ID3v2.3 title, an APEv2 and an ID3v1 tag, and 116 audio frames.
constexpr const char* kSource = "id3v2-cover-apev2-id3v1.mp3";

// What identifies an audio frame's content: its scale factors' gains and its Huffman bits.
struct Content {
    std::vector<unsigned> gains;
    unsigned bits = 0;
    // Where a frame lies in its file is not part of the comparison, so a frame still equals itself
    // after a split has moved it into another part.
    bool operator==(const Content&) const = default;
};

// Lists the file's frames in file order, without the header frame that holds an Info tag and no
// sound. Leaving that one out lets the lists of several parts be joined and compared with the list
// of the whole input, whichever of them have a header frame.
std::vector<Content> AudioFrames(const fs::path& path) {
    const Bytes bytes = ztest::ReadFileBytes(path);
    std::vector<Content> out;
    for (const auto& f : ztest::WalkFrames(bytes)) {
        if (!ztest::IsHeaderFrame(bytes, f)) {
            out.push_back(Content{f.globalGains, f.part23Bits});
        }
    }
    return out;
}

// Asks ffprobe for a single tag. The output format drops the section wrappers and the key, so the
// first line is the bare value. No output at all gives an empty string, which is how an absent tag
// reads.
std::string Tag(const fs::path& file, const char* key) {
    const auto run = Run("ffprobe", {"-v", "error", "-show_entries", std::string("format_tags=") + key, "-of",
                                     "default=noprint_wrappers=1:nokey=1", file.string()});
    return Lines(run.out).empty() ? std::string() : Lines(run.out)[0];
}

// Directory iteration has no fixed order, so the paths are sorted. With fewer than ten parts in
// these tests the sorted names are also in part order, which the callers rely on when they join
// frames and index titles.
std::vector<fs::path> Parts(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            out.push_back(entry.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Binary mode keeps the line ends as the caller wrote them, \r\n or \n. The stream is a temporary
// that closes at the end of the statement, so the file is complete before a child process opens
// it.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the split modes over the same audio and joins the frames of the resulting parts in order. A
// lost, doubled or moved frame makes the joined list differ from the source.
TEST(ZmpSplit, EveryModeCoversTheInputOnceWithCleanTaggedParts) {
    ztest::TempDir dir;
    const fs::path in = dir / "in.mp3";
    fs::copy_file(ztest::FixturePath(kSource), in);
    const fs::path marked = dir / "marked.mp3";
    // Two markers make three parts: frames 0-29, 30-69 and 70-115, or 30 + 40 + 46 = 116. The
    // first part has no marker at its start, which is why its expected title is the input's own.
    ASSERT_EQ(Zmp3({"edit", in.string(), "-o", marked.string(), "--marker", "30", "--marker", "70"}).exitCode,
              0);
    const fs::path cue = dir / "in.cue";
    // Cue times are minutes:seconds:frames with 75 frames to the second, so track 1 starts at
    // 10/75 = 0.13 s and INDEX 01 of track 2 at 1.4 s. Two parts must still hold the whole input,
    // so the audio before track 1 has to go into the first part. Track 1 has no PERFORMER and
    // takes the sheet's.
    WriteText(cue,
              "PERFORMER \"Someone\"\r\nTITLE \"An album\"\r\nFILE \"in.mp3\" MP3\r\n"
              "  TRACK 01 AUDIO\r\n    TITLE \"First\"\r\n    INDEX 01 00:00:10\r\n"
              "  TRACK 02 AUDIO\r\n    TITLE \"Second / last\"\r\n    PERFORMER \"Guest\"\r\n"
              "    INDEX 00 00:01:00\r\n    INDEX 01 00:01:30\r\n");
    const std::vector<Content> source = AudioFrames(in);
    // The marker and cut positions below assume this length, so the test stops here if the fixture
    // has another one.
    ASSERT_EQ(source.size(), 116u);
    struct Case {
        std::vector<std::string> mode;
        const fs::path* input;
        std::vector<std::string> titles;  // "" where the part keeps the input's title
        // Set only for the cue sheet case. It switches on checks that read parts[0] and parts[1],
        // so a case that sets it needs at least two titles.
        std::string artist;
    };
    // The count of titles is also the count of parts expected. --every takes seconds: one second
    // gives four parts here, where one frame would give 116. --at mixes a time with frame
    // positions, and its three cuts make four parts.
    const Case cases[] = {
        {{"--at-markers"}, &marked, {"", "Marker 0", "Marker 1"}, ""},
        {{"--cue", cue.string()}, &in, {"First", "Second / last"}, "Someone"},
        {{"--every", "1"}, &in, {"", "", "", ""}, ""},
        {{"--parts", "3"}, &in, {"", "", ""}, ""},
        {{"--at", "00:00.5,50,100"}, &in, {"", "", "", ""}, ""},
    };
    // The cases write into one directory, so each gets a prefix of its own, such as "case0-", by
    // which Parts finds its files and passes over the inputs and the earlier cases.
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode[0]);
        const std::string prefix = "case" + std::to_string(k++) + "-";
        // Several parts of a case can share a title, so %t alone would give clashing names; %n
        // keeps them apart.
        std::vector<std::string> args = {"split", c.input->string(), "-o",
                                         (dir / (prefix + "%n %t.mp3")).string()};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        const auto run = Zmp3(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto parts = Parts(dir.Path(), prefix);
        // This must stop the test on a mismatch, because the loop below indexes the titles by part
        // number.
        ASSERT_EQ(parts.size(), c.titles.size()) << run.out;
        EXPECT_EQ(Lines(run.out).size(), parts.size());
        std::vector<Content> joined;
        for (size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(parts[i].filename().string());
            const Bytes bytes = ztest::ReadFileBytes(parts[i]);
            // A Layer III frame can keep part of its data in the frames before it. After a cut
            // those bytes may belong to another part, so each part is checked by itself.
            const auto report = ztest::CheckReservoir(bytes);
            EXPECT_TRUE(report.faults.empty()) << report.Describe();
            const auto frames = AudioFrames(parts[i]);
            EXPECT_FALSE(frames.empty());
            joined.insert(joined.end(), frames.begin(), frames.end());
            // Track numbers count from 1 and carry the total, so the second of three parts reads
            // "2/3".
            EXPECT_EQ(Tag(parts[i], "track"), std::to_string(i + 1) + "/" + std::to_string(parts.size()));
            EXPECT_EQ(Tag(parts[i], "title"), c.titles[i].empty() ? "Zorvel fixture" : c.titles[i]);
            // The rest of the input's tags go with every part.
            const char* cover = "APIC";
            // The ID3v2 tag stands at the front of the file, so the picture frame's id is looked
            // for in the first 4096 bytes only; std::search returns the end of that range when it
            // is absent.
            EXPECT_NE(std::search(bytes.begin(), bytes.begin() + 4096, cover, cover + 4),
                      bytes.begin() + 4096);
            // An ID3v1 tag is the last 128 bytes of a file. It must match the input's byte for
            // byte, even in parts whose ID3v2 title was replaced.
            EXPECT_TRUE(std::equal(bytes.end() - 128, bytes.end(), ztest::ReadFileBytes(in).end() - 128));
        }
        // Compared inside EXPECT_TRUE to keep two long lists out of the failure text. The printed
        // count tells a wrong number of frames from the right number with changed content or
        // order.
        EXPECT_TRUE(joined == source) << joined.size() << " frames in the parts";
        if (!c.artist.empty()) {
            EXPECT_EQ(Tag(parts[0], "artist"), c.artist);
            EXPECT_EQ(Tag(parts[1], "artist"), "Guest");
            EXPECT_EQ(Tag(parts[1], "album"), "An album");
            // A slash cannot stand in a file name, so the name gets an underscore while the title
            // tag, checked above, keeps the slash.
            EXPECT_NE(parts[1].filename().string().find("Second _ last"), std::string::npos);
        }
    }
}

// A source with an Info frame: every part starts with a header frame of its own, not only the first.
TEST(ZmpSplit, EveryPartOfASourceWithAHeaderFrameGetsItsOwn) {
    ztest::TempDir dir;
    const fs::path in = ztest::FixturePath("lame-info-44k-128.mp3");
    const auto run = Zmp3({"split", in.string(), "-o", (dir / "p%n.mp3").string(), "--parts", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto parts = Parts(dir.Path(), "p");
    ASSERT_EQ(parts.size(), 3u);
    std::vector<Content> joined;
    for (const fs::path& part : parts) {
        SCOPED_TRACE(part.filename().string());
        const Bytes bytes = ztest::ReadFileBytes(part);
        const auto frames = ztest::WalkFrames(bytes);
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(ztest::IsHeaderFrame(bytes, frames[0]));
        const auto report = ztest::CheckReservoir(bytes);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        const auto audio = AudioFrames(part);
        joined.insert(joined.end(), audio.begin(), audio.end());
        // Decoders take the header frame's count for the part's length.
        EXPECT_EQ(zclitest::Mp3valFrameCount(part), static_cast<int>(frames.size()));
    }
    // AudioFrames leaves out the input's header frame as well as those of the parts, so only audio
    // is compared.
    EXPECT_TRUE(joined == AudioFrames(in));
}

// Each case starts with the input alone in the directory. The two cases that succeed stand beside
// the refused ones to show where the limits lie.
TEST(ZmpSplit, ClashingNamesAndBadModesWriteNothing) {
    struct Case {
        std::vector<std::string> args;  // after IN
        int exitCode;
        const char* says;
    };
    ztest::TempDir dir;
    const fs::path in = dir / "in.mp3";
    fs::copy_file(ztest::FixturePath(kSource), in);
    const Bytes original = ztest::ReadFileBytes(in);
    // Exit 2 is for a command line that cannot be carried out, exit 1 for a file that lacks what
    // the mode needs. The source's frames are 0 to 115, so 117 parts and a cut at 116 are each one
    // too many. A cut at 0 and a length of 10 seconds both leave a single part. The path through
    // "../" shows that the input is recognised under another spelling.
    const Case cases[] = {
        {{"-o", (dir / "same.mp3").string(), "--parts", "2"}, 2, "parts 1 and 2 would both be written to"},
        {{"-o", in.string(), "--parts", "1"}, 2, "would overwrite the input"},
        {{"-o", (dir / "." / "in%%.mp3").string(), "--at", "0"}, 0, ""},
        {{"-o", (dir / "../" / dir.Path().filename() / "i%bn.mp3").string(), "--parts", "1"},
         2,
         "would overwrite the input"},
        {{"-o", (dir / "p%n.mp3").string()}, 2, "no mode"},
        {{"-o", (dir / "p%n.mp3").string(), "--parts", "2", "--every", "1"}, 2, "one mode only"},
        {{"-o", (dir / "p%n.mp3").string(), "--parts", "117"}, 2, "--parts 117"},
        {{"-o", (dir / "p%n.mp3").string(), "--every", "10"}, 0, ""},
        {{"-o", (dir / "p%n.mp3").string(), "--at", "5,116"}, 2, "--at 116"},
        {{"-o", (dir / "p%n.mp3").string(), "--at-markers"}, 1, "has no markers"},
        {{"-o", (dir / "p%n.mp3").string(), "--cue", (dir / "missing.cue").string()}, 1, "missing.cue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        std::vector<std::string> args = {"split", in.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Zmp3(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(ztest::ReadFileBytes(in), original);
        // A successful case adds exactly one part to the input, which makes two entries; a refused
        // one must leave the input alone.
        const auto written = std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator());
        EXPECT_EQ(written, c.exitCode == 0 ? 2 : 1);
        // Output left here would upset the count of the next case.
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            if (entry.path() != in) {
                fs::remove(entry.path());
            }
        }
    }
}

TEST(ZmpCue, MarkersGoOutAsACueSheetAndComeBackAtTheSameFrames) {
    // Frames of 24 ms (MPEG-1 48 kHz), 26.1 ms and 72 ms (MPEG-2.5 8 kHz): a time rounded the wrong way
    // reads back as the frame before.
    for (const char* fixture :
         {"mpeg1-48k-128-joint.mp3", "mpeg1-44k-128-joint.mp3", "mpeg25-8k-16-joint.mp3"}) {
        SCOPED_TRACE(fixture);
        ztest::TempDir dir;
        const fs::path marked = dir / "marked.mp3";
        std::vector<std::string> edit = {"edit", ztest::FixturePath(fixture).string(), "-o", marked.string()};
        const int frames =
            static_cast<int>(ztest::WalkFrames(ztest::ReadFileBytes(ztest::FixturePath(fixture))).size());
        // Every third frame is marked so that the starts fall at different fractions of a cue
        // frame. At 48 kHz, frame 3 starts at 72 ms = 5.4 cue frames. Rounded down to 5 that is
        // 66.7 ms, inside frame 2; rounded up to 6 it is 80 ms, inside frame 3.
        for (int p = 0; p < frames; p += 3) {
            edit.insert(edit.end(), {"--marker", std::to_string(p)});
        }
        ASSERT_EQ(Zmp3(edit).exitCode, 0);
        const auto cue = Zmp3({"cue", marked.string()});
        ASSERT_EQ(cue.exitCode, 0) << cue.err;
        // No output name was given: the sheet is expected beside the input, under the same name
        // with .cue.
        const fs::path sheet = dir / "marked.cue";
        ASSERT_TRUE(fs::exists(sheet));
        const fs::path back = dir / "back.mp3";
        // The sheet goes into the unmarked fixture, so the chapters of the new file can only have
        // come from the sheet.
        const auto import = Zmp3({"edit", ztest::FixturePath(fixture).string(), "-o", back.string(),
                                  "--cue-import", sheet.string()});
        ASSERT_EQ(import.exitCode, 0) << import.err;
        // Both files carry the same chapters: the same starts and names.
        const auto chapters = [](const fs::path& file) {
            return zclitest::Run("ffprobe",
                                 {"-v", "error", "-show_chapters", "-of", "compact", file.string()})
                .out;
        };
        EXPECT_EQ(chapters(back), chapters(marked));
        // Two files without chapters would also compare equal, so the list must have something in
        // it.
        EXPECT_FALSE(chapters(back).empty());
    }
}

TEST(ZmpCue, BadSheetsAreRefusedWithTheLineAndNothingWritten) {
    struct Case {
        const char* sheet;
        const char* says;
    };
    const Case cases[] = {
        {"FILE \"a.mp3\" MP3\n", "no tracks"},
        {"FILE \"a.mp3\" MP3\n  TRACK 01 AUDIO\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
         "line 3: track 1 has no INDEX 01"},
        {"FILE \"a.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:61:00\n", "line 3: bad INDEX"},
        {"FILE \"a.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    INDEX 01 "
         "00:01:00\n",
         "line 5: track 2 starts before"},
        {"FILE \"a.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:09:00\n",
         "track 1 starts at 00:09:00, past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        // A new directory for each sheet, so an output found below can only come from this run.
        ztest::TempDir dir;
        WriteText(dir / "a.cue", c.sheet);
        const fs::path out = dir / "out.mp3";
        const auto run = Zmp3({"edit", ztest::FixturePath(kSource).string(), "-o", out.string(),
                               "--cue-import", (dir / "a.cue").string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
