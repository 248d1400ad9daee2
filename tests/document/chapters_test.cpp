/*
 * Saves documents with markers as MP3 files and opens the results again, to check that markers are
 * written as ID3v2 chapters and come back with the same position, type and name. A test copies a
 * fixture into its own temporary directory, opens and scans it, saves it, then scans the saved
 * file into another document. The saved bytes are also parsed directly, and the first test has
 * ffprobe read the chapters as an independent reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bitstream/tags.h"
#include "document/chapters.h"
#include "tests/document/doc_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace zdocument::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Mark = std::tuple<std::int32_t, MarkerType, std::string>;

std::vector<Mark> Marks(const CZorvelMP3Doc& doc) {
    std::vector<Mark> out;
    for (const MarkerRecord& m : doc.GetMarkers()) {
        out.emplace_back(m.position, m.type, m.Name());
    }
    // GetMarkers keeps the order of adding, which need not be the order after reopening; sorting
    // by position first makes two lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// The frames of an ID3v2.3 tag other than the chapters and their table, by id, as bytes.
std::multimap<std::string, Bytes> OtherFrames(const Bytes& file) {
    // A frame id can occur more than once, hence the multimap. Comparing two of them ignores the
    // order of different ids but not the order within one id.
    std::multimap<std::string, Bytes> out;
    const std::uint64_t size = zbitstream::Id3v2TagSize(file.data(), file.size());
    size_t pos = 10;
    // Tag header and frame headers are 10 bytes each. A zero byte where an id should start is
    // padding and ends the walk.
    while (pos + 10 <= size && file[pos] != 0) {
        const std::string id(file.begin() + pos, file.begin() + pos + 4);
        // Version 2.3 stores a frame size as a plain big-endian number, so bytes 0, 0, 1, 2 mean
        // 258; version 2.4 uses seven bits per byte.
        const size_t body = size_t{file[pos + 4]} << 24 | size_t{file[pos + 5]} << 16 |
                            size_t{file[pos + 6]} << 8 | file[pos + 7];
        if (id != "CHAP" && id != "CTOC") {
            out.emplace(id, Bytes(file.begin() + pos + 10, file.begin() + pos + 10 + body));
        }
        pos += 10 + body;
    }
    return out;
}

// Collects standard output only. If the pipe can't be opened the result is empty, so a search in
// it fails the test.
std::string Shell(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        ::pclose(pipe);
    }
    return out;
}

class ChapterTest : public DocTest {
  protected:
    std::string Copy(const std::string& fixture) {
        const fs::path to = dir / fixture;
        fs::copy_file(ztest::FixturePath(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    static bool OpenAndScan(CZorvelMP3Doc& doc, const std::string& path) {
        if (!doc.OnOpenDocument(path)) {
            return false;
        }
        doc.Scan();
        return true;
    }
    ztest::TempDir dir;
};

TEST_F(ChapterTest, MarkersSurviveASaveAsChaptersAndTheRestOfTheTagStays) {
    const std::string path = Copy("id3v2-cover-apev2-id3v1.mp3");
    const std::string target = (dir / "out.mp3").string();
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    doc.AddMarker(60, MarkerType::Plain);
    doc.AddMarker(10, MarkerType::Plain);
    // Index 1 is the second marker added, the one at frame 10; the marker at 60 keeps its default
    // name, Marker 0.
    doc.RenameMarker(1, "Intro \xc3\xbc");
    doc.AddMarker(20, MarkerType::Begin);
    doc.AddMarker(40, MarkerType::End);
    const auto before = Marks(doc);
    ui.messages.clear();
    ASSERT_TRUE(doc.OnSaveDocument(target));
    // The streamed front() is evaluated only when the expectation fails, that is, when there is a
    // message.
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();

    CZorvelMP3Doc reopened;
    ASSERT_TRUE(OpenAndScan(reopened, target));
    EXPECT_EQ(Marks(reopened), before);
    EXPECT_FALSE(reopened.IsModified());

    const Bytes source = ztest::ReadFileBytes(path);
    const Bytes saved = ztest::ReadFileBytes(target);
    EXPECT_EQ(OtherFrames(saved), OtherFrames(source));
    EXPECT_EQ(saved[3], 3) << "the tag keeps its version";
    // APEv2 and ID3v1 at the end go over byte for byte.
    const size_t back = 128 + 32 + 32 + 86;
    EXPECT_TRUE(std::equal(source.end() - back, source.end(), saved.end() - back));

    // Each chapter's byte offset is its frame's first byte in the saved file.
    const auto frames = ztest::WalkFrames(saved);
    ASSERT_EQ(frames.size(), 116u);
    const auto chapters = ReadChapters(saved);
    // Four markers give three chapters: the Begin at 20 and the End at 40 share one, whose end
    // time is checked below.
    ASSERT_EQ(chapters.size(), 3u);
    for (const auto& [chapter, frame] : {std::pair{0, 10}, {1, 20}, {2, 60}}) {
        EXPECT_EQ(chapters[chapter].startByte, frames[frame].bytePos);
        EXPECT_EQ(chapters[chapter].startMs, reopened.GetTimeAt(frame));
    }
    EXPECT_EQ(chapters[1].endMs, reopened.GetTimeAt(40));

    const std::string probe = Shell("ffprobe -v error -show_chapters -of compact '" + target + "'");
    EXPECT_NE(probe.find("tag:title=Intro \xc3\xbc"), std::string::npos) << probe;
    EXPECT_NE(probe.find("tag:title=***Mark Begin***"), std::string::npos) << probe;
    EXPECT_NE(probe.find("tag:title=Marker 0"), std::string::npos) << probe;
}

// A container's marks, cue pairs among them, go into the saved MP3 as chapters and come back.
TEST_F(ChapterTest, ContainerMarksBecomeChaptersOfTheSavedFile) {
    const std::string path = Copy("riff-wave-headlayer4.wav");
    const std::string target = (dir / "out.mp3").string();
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    ASSERT_EQ(doc.GetMarkerCount(), 3);
    const auto before = Marks(doc);
    ui.messages.clear();
    ASSERT_TRUE(doc.OnSaveDocument(target));
    EXPECT_TRUE(ui.messages.empty());
    CZorvelMP3Doc reopened;
    ASSERT_TRUE(OpenAndScan(reopened, target));
    EXPECT_EQ(Marks(reopened), before);
}

TEST_F(ChapterTest, DeletedMarkersTakeTheirChaptersAlongAndATaglessFileGetsATag) {
    const std::string path = Copy("mpeg1-44k-128-stereo.mp3");
    // The ten bytes of an ID3v2 header are enough to tell that the fixture starts without a tag.
    ASSERT_EQ(zbitstream::Id3v2TagSize(ztest::ReadFileBytes(path).data(), 10), 0u);
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    doc.AddMarker(30, MarkerType::Plain);
    // Saves over the file the document was opened from.
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(ReadChapters(ztest::ReadFileBytes(path)).size(), 1u);

    CZorvelMP3Doc reopened;
    ASSERT_TRUE(OpenAndScan(reopened, path));
    ASSERT_EQ(reopened.GetMarkerCount(), 1);
    EXPECT_EQ(reopened.GetMarkers()[0].position, 30);
    reopened.DeleteMarkerNear(30, 1.0);
    ASSERT_TRUE(reopened.OnSaveDocument(path));
    EXPECT_TRUE(ReadChapters(ztest::ReadFileBytes(path)).empty());
    CZorvelMP3Doc again;
    ASSERT_TRUE(OpenAndScan(again, path));
    EXPECT_EQ(again.GetMarkerCount(), 0);
}

}  // namespace
}  // namespace zdocument::testing
