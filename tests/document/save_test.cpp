#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bitstream/info_frame.h"
#include "platform/file.h"
#include "streamfile/tag_ranges.h"
#include "tests/document/doc_fixture.h"
#include "tests/support/decode.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace zdocument::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class SaveTest : public DocTest {
  protected:
    void TearDown() override {
        ProcessClipStore().FreeCurrent();
        DocTest::TearDown();
    }
    // A copy of a fixture in this test's folder, so that saves may replace it.
    std::string Copy(const std::string& fixture, const std::string& as = "") {
        const fs::path to = dir / (as.empty() ? fixture : as);
        fs::copy_file(ztest::FixturePath(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    ztest::TempDir dir;
};

// The names in a folder: a save leaves nothing but its target behind.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        out.insert(entry.path().filename().string());
    }
    return out;
}

// Runs `change` on the file at `path` and gives it back its modification time, as a file system
// whose clock has not moved on since the last write would: only the content tells the change.
template <class Change>
void ChangeKeepingTime(const std::string& path, Change change) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    change();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool OpenAndScan(CZorvelMP3Doc& doc, const std::string& path) {
    if (!doc.OnOpenDocument(path)) {
        return false;
    }
    doc.Scan();
    return true;
}

std::vector<unsigned> MaxGains(const std::vector<ztest::FrameFacts>& frames) {
    std::vector<unsigned> out;
    for (const auto& f : frames) {
        out.push_back(f.globalGains.empty() ? 0
                                            : *std::max_element(f.globalGains.begin(), f.globalGains.end()));
    }
    return out;
}

// What a command prints, or nothing when it cannot run.
std::optional<std::string> RunCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) {
        return std::nullopt;
    }
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        out += buffer;
    }
    return out;
}

bool HasTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(SaveTest, SaveOntoItsOwnFileWritesTheSourceFramesInEditOrder) {
    const std::string path = Copy("mpeg1-44k-128-joint.mp3");
    const auto sourceFrames = ztest::WalkFrames(ztest::ReadFileBytes(path));
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    doc.CopyCommand(ProcessClipStore(), 80, 89);
    doc.EraseRange(20, 39);
    ASSERT_TRUE(doc.PasteCommand(ProcessClipStore().Current(), 5));
    const std::vector<std::uint32_t> order = Indices(doc);
    ASSERT_EQ(order.size(), 106u);

    ASSERT_TRUE(doc.OnSaveDocument(path));
    const Bytes saved = ztest::ReadFileBytes(path);
    const ztest::ReservoirReport report = ztest::CheckReservoir(saved);
    EXPECT_TRUE(report.faults.empty()) << report.Describe();
    // Frames that grew at the joins make the bit rate vary, and a Xing frame then leads the stream.
    ASSERT_GT(doc.GetSaveReport().grownFrames, 0u);
    EXPECT_EQ(zbitstream::FindInfoTag(saved.data(), saved.size()).kind, zbitstream::InfoTagKind::Xing);
    const size_t head = 1;
    ASSERT_EQ(report.frames.size(), order.size() + head);
    // A frame after a join whose main data cannot be placed even at the largest bit rate is
    // written silent, its length kept.
    std::uint32_t silent = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& written = report.frames[i + head];
        // A frame that needed more room than a join left is written at a higher bit rate.
        if (written.bitrate == sourceFrames[order[i]].bitrate) {
            EXPECT_EQ(written.length, sourceFrames[order[i]].length);
        } else {
            EXPECT_GT(written.length, sourceFrames[order[i]].length);
        }
        if (written.part23Bits == 0 && sourceFrames[order[i]].part23Bits != 0) {
            ++silent;
        } else {
            EXPECT_EQ(written.globalGains, sourceFrames[order[i]].globalGains);
        }
    }
    EXPECT_EQ(silent, doc.GetSaveReport().mutedFrames);
    EXPECT_LE(silent, 12u);
    const ztest::DecodedStream decoded = ztest::DecodeBuffer(saved);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.frames.size(), order.size());
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"mpeg1-44k-128-joint.mp3"});

    // The document now holds the written file alone.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetFrameCount(), 106u);
    ASSERT_EQ(doc.GetSegments().size(), 1u);
    EXPECT_EQ(doc.GetSegments()[0].source->GetFileName(), path);
    EXPECT_EQ(doc.GetEntry(105)->source->GetPosition(105), report.frames[105 + head].bytePos * 8);
    EXPECT_EQ(doc.GetTitle(), "mpeg1-44k-128-joint.mp3");

    CZorvelMP3Doc again;
    ASSERT_TRUE(OpenAndScan(again, path));
    EXPECT_EQ(again.GetFrameCount(), 106u);

    // The history and the clip block outlive the save, though the file they came from has been
    // replaced under its name: the erased frames come back from the old file's open handle.
    ASSERT_TRUE(doc.PasteCommand(ProcessClipStore().Current(), 0));
    EXPECT_EQ(doc.GetFrameCount(), 116u);
    doc.Undo();
    doc.Undo();
    doc.Undo();
    EXPECT_FALSE(doc.CanUndo());
    ASSERT_EQ(doc.GetFrameCount(), 116u);
    const std::string restored = (dir / "restored.mp3").string();
    ASSERT_TRUE(doc.OnSaveDocument(restored));
    const Bytes again2 = ztest::ReadFileBytes(restored);
    const ztest::ReservoirReport restoredReport = ztest::CheckReservoir(again2);
    EXPECT_TRUE(restoredReport.faults.empty()) << restoredReport.Describe();
    const auto restoredFrames = ztest::WalkAudioFrames(again2);
    ASSERT_EQ(restoredFrames.size(), sourceFrames.size());
    // Away from the joins the save made, each frame is the source's own.
    for (size_t i = 22; i < 38; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(restoredFrames[i].globalGains, sourceFrames[i].globalGains);
        EXPECT_EQ(restoredFrames[i].part23Bits, sourceFrames[i].part23Bits);
    }
}

// An ID3v2.2 tag cannot be written back, so it cannot carry the markers as chapters.
TEST_F(SaveTest, MarkerQuestionAsksOnceAndCancelWritesNothing) {
    const std::string path = Copy("id3v22-title.mp3");
    const std::string target = (dir / "out.mp3").string();
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    for (std::int32_t at : {5, 20, 40}) {
        doc.AddMarker(at, MarkerType::Plain);
    }
    doc.EraseRange(30, 30);
    ui.messages.clear();
    ui.answer = zplatform::MessageAnswer::Cancel;

    EXPECT_FALSE(doc.OnSaveDocument(target));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], path +
                                  " contains markers.\nIf you save in plain MPEG, they will be lost!\n"
                                  "Ok to continue?");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"id3v22-title.mp3"});
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.CanUndo());

    ui.answer = zplatform::MessageAnswer::Ok;
    EXPECT_TRUE(doc.OnSaveDocument(target));
    EXPECT_EQ(doc.GetMarkerCount(), 3);
    EXPECT_EQ(ztest::WalkAudioFrames(ztest::ReadFileBytes(target)).size(), 115u);
    // The tag went over as it was.
    const auto source = ztest::ReadFileBytes(path);
    const auto saved = ztest::ReadFileBytes(target);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 63, saved.begin()));
}

// A caller without a person to ask (the command line) answers the questions in advance and reports
// the outcome itself: nothing is asked or shown, and the result tells the outcomes apart.
TEST_F(SaveTest, AnswersGivenInAdvanceAreNotAskedAndTheResultSaysWhatHappened) {
    using C = Confirmation;
    struct Row {
        const char* name;
        const char* fixture;
        bool marker;
        bool writeProtected;
        bool intoFolder;
        SaveOptions options;
        SaveStatus status;
        const char* reason;
    };
    const Row rows[] = {
        {"markers not agreed to",
         "id3v22-title.mp3",
         true,
         false,
         false,
         {C::No, C::Ask, false},
         SaveStatus::MarkersNotConfirmed,
         ""},
        {"markers agreed to",
         "id3v22-title.mp3",
         true,
         false,
         false,
         {C::Yes, C::Ask, false},
         SaveStatus::Saved,
         ""},
        {"write-protected, not agreed to",
         "mpeg1-44k-128-joint.mp3",
         false,
         true,
         false,
         {C::Ask, C::No, false},
         SaveStatus::ReplaceNotConfirmed,
         ""},
        {"write-protected, agreed to",
         "mpeg1-44k-128-joint.mp3",
         false,
         true,
         false,
         {C::Ask, C::Yes, false},
         SaveStatus::Saved,
         ""},
        {"target is a folder",
         "mpeg1-44k-128-joint.mp3",
         false,
         false,
         true,
         {C::Ask, C::Ask, false},
         SaveStatus::Failed,
         "Is a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ztest::TempDir folder;
        const fs::path source = folder / row.fixture;
        fs::copy_file(ztest::FixturePath(row.fixture), source);
        const std::string target = row.intoFolder ? (folder / "folder").string() : source.string();
        if (row.intoFolder) {
            fs::create_directories(fs::path(target) / "inside");
        }
        const auto original = ztest::ReadFileBytes(source);
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, source.string()));
        if (row.marker) {
            doc.AddMarker(5, MarkerType::Plain);
        }
        doc.EraseRange(30, 30);
        if (row.writeProtected) {
            ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
        }
        ui.messages.clear();

        const SaveResult result = doc.OnSaveDocument(target, row.options);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.reason, row.reason);
        EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
        EXPECT_EQ(doc.IsModified(), !result.Saved());
        EXPECT_EQ(ztest::ReadFileBytes(source) == original, !result.Saved());
    }
}

TEST_F(SaveTest, FadesAreBakedIntoTheWrittenGlobalGains) {
    const std::string path = Copy("mpeg1-44k-128-crc.mp3");
    const auto sourceFrames = ztest::WalkFrames(ztest::ReadFileBytes(path));
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    doc.FadeIn(0, 9);
    doc.FadeLevelDown(50, 59);
    std::vector<unsigned> expected;
    for (std::uint32_t i = 0; i < doc.GetFrameCount(); ++i) {
        expected.push_back(doc.GetEntry(i)->Level());
    }
    const std::string target = (dir / "faded.mp3").string();
    ASSERT_TRUE(doc.OnSaveDocument(target));

    const ztest::ReservoirReport report = ztest::CheckReservoir(ztest::ReadFileBytes(target));
    EXPECT_TRUE(report.faults.empty()) << report.Describe();  // CRCs included
    ASSERT_EQ(report.frames.size(), expected.size());
    EXPECT_EQ(MaxGains(report.frames), expected);
    // Every gain of a frame moved by the same steps, stopping at 0.
    for (std::uint32_t i : {0u, 5u, 55u}) {
        SCOPED_TRACE(i);
        const unsigned sourceMax = MaxGains({sourceFrames[i]})[0];
        for (size_t g = 0; g < report.frames[i].globalGains.size(); ++g) {
            const int shifted = static_cast<int>(sourceFrames[i].globalGains[g]) -
                                static_cast<int>(sourceMax) + static_cast<int>(expected[i]);
            EXPECT_EQ(report.frames[i].globalGains[g], static_cast<unsigned>(std::max(shifted, 0)));
        }
    }
    for (std::uint32_t i = 0; i < doc.GetFrameCount(); ++i) {
        ASSERT_EQ(doc.GetEntry(i)->gain, 1.0f) << i;
        ASSERT_EQ(doc.GetEntry(i)->Level(), expected[i]) << i;
    }

    // The written frames carry the level step; undoing it after the save brings back the source's
    // frames, and the fade in stays.
    doc.Undo();
    const std::string undone = (dir / "undone.mp3").string();
    ASSERT_TRUE(doc.OnSaveDocument(undone));
    const auto undoneFrames = ztest::WalkFrames(ztest::ReadFileBytes(undone));
    ASSERT_EQ(undoneFrames.size(), sourceFrames.size());
    EXPECT_EQ(undoneFrames[55].globalGains, sourceFrames[55].globalGains);
    EXPECT_EQ(MaxGains({undoneFrames[5]})[0], expected[5]);
}

// Writes fail on /dev/full as on a full disk; a folder in the target's place refuses the rename;
// a file in the folder's place refuses the temporary file.
// A reader that starts before a segment may not come upon its first frame (the file changed since
// the scan, or a false header in the pre-roll leads it past): the save must not drop the segment
// and report success.
TEST_F(SaveTest, SegmentWhoseFramesAreNotFoundFailsTheSave) {
    const std::string source = Copy("mpeg1-44k-128-joint.mp3");
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, source));
    doc.EraseRange(30, 39);
    ChangeKeepingTime(source, [&] {
        const std::uint64_t header = doc.GetEntry(30)->source->GetPosition(40) / 8;
        std::FILE* file = std::fopen(source.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        const std::uint8_t zeros[4] = {};
        ASSERT_EQ(std::fseek(file, static_cast<long>(header), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(zeros, 1, sizeof zeros, file), sizeof zeros);
        std::fclose(file);
    });
    ui.messages.clear();
    const std::string target = (dir / "out.mp3").string();
    EXPECT_FALSE(doc.OnSaveDocument(target));
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"mpeg1-44k-128-joint.mp3"});
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{target + "\ncan't save!\nframes were not found where the file "
                                                "had them when it was opened."});
    EXPECT_EQ(doc.GetFrameCount(), 106u);
    EXPECT_TRUE(doc.CanUndo());
}

TEST_F(SaveTest, PreRollJunkThatHidesTheFirstFrameDoesNotLoseTheSegment) {
    // Frames of 208 or 209 bytes start at 0, 208, 417, 626, 835, 1044. With frames 0..2 erased the
    // only segment starts at frame 3 and its pre-roll at frame 0, where a forged 320 kbit/s header
    // claims 1044 bytes: the real header of frame 5 confirms it, and frame 3 is stepped over.
    const std::string source = Copy("mpeg1-44k-64-mono.mp3");
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, source));
    ASSERT_EQ(doc.GetEntry(0)->source->GetPosition(5), 1044u * 8);
    doc.EraseRange(0, 2);
    const std::uint32_t frames = doc.GetFrameCount();
    ChangeKeepingTime(source, [&] {
        std::FILE* file = std::fopen(source.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        const std::uint8_t forged[4] = {0xFF, 0xFB, 0xE0,
                                        0xC0};  // MPEG-1 Layer III, 320 kbit/s, 44.1 kHz, mono
        ASSERT_EQ(std::fwrite(forged, 1, sizeof forged, file), sizeof forged);
        std::fclose(file);
    });
    const std::string target = (dir / "out.mp3").string();
    ASSERT_TRUE(doc.OnSaveDocument(target));
    const ztest::ReservoirReport report = ztest::CheckReservoir(ztest::ReadFileBytes(target));
    EXPECT_TRUE(report.faults.empty()) << report.Describe();
    EXPECT_EQ(report.frames.size(), frames);
    EXPECT_EQ(doc.GetFrameCount(), frames);
}

TEST_F(SaveTest, FailedWriteLeavesTargetAndDocumentAsTheyWereAndSaysWhy) {
    enum class Trap { FileSizeLimit, TargetIsFolder, ParentIsFile };
    struct Row {
        const char* name;
        Trap trap;
        const char* reason;
    };
    const Row rows[] = {
        {"file size limit", Trap::FileSizeLimit, "File too large"},
        {"target is a folder", Trap::TargetIsFolder, "Is a directory"},
        {"parent is a file", Trap::ParentIsFile, "Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string source = Copy("mpeg1-44k-128-joint.mp3", std::string(row.name) + ".mp3");
        const Bytes original = ztest::ReadFileBytes(source);
        std::string target = source;
        switch (row.trap) {
            case Trap::FileSizeLimit:
                break;
            case Trap::TargetIsFolder:
                target = (dir / "folder").string();
                fs::create_directories(fs::path(target) / "inside");
                break;
            case Trap::ParentIsFile:
                target = source + "/out.mp3";
                break;
        }
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, source));
        doc.EraseRange(10, 19);
        ui.messages.clear();
        const std::set<std::string> before = Names(dir.Path());

        // A write past the limit fails with EFBIG (the signal it also raises is ignored), as a
        // full disk fails with ENOSPC.
        struct rlimit limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const struct rlimit saved = limit;
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        if (row.trap == Trap::FileSizeLimit) {
            limit.rlim_cur = 20000;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        const bool ok = doc.OnSaveDocument(target).Saved();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);

        EXPECT_FALSE(ok);
        EXPECT_EQ(ztest::ReadFileBytes(source), original);
        EXPECT_EQ(Names(dir.Path()), before);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0], target + "\ncan't save!\n" + row.reason);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_TRUE(doc.CanUndo());
        EXPECT_EQ(doc.GetFrameCount(), 106u);
        EXPECT_EQ(doc.GetEntry(0)->source->GetFileName(), source);
        if (row.trap == Trap::TargetIsFolder) {
            EXPECT_TRUE(fs::is_directory(fs::path(target) / "inside"));
        }
    }
}

TEST_F(SaveTest, SaveOverAFileAnotherDocumentUsesLeavesThatDocumentIntact) {
    const std::string path = Copy("mpeg1-44k-128-joint.mp3");
    const Bytes original = ztest::ReadFileBytes(path);
    CZorvelMP3Doc editing;
    CZorvelMP3Doc other;
    ASSERT_TRUE(OpenAndScan(editing, path));
    ASSERT_TRUE(OpenAndScan(other, path));
    editing.EraseRange(0, 49);
    ASSERT_TRUE(editing.OnSaveDocument(path));
    ASSERT_NE(ztest::ReadFileBytes(path), original);

    // The other document still reads the old frames through its source's open file.
    const zplatform::File& oldFile = other.GetEntry(0)->source->GetFile();
    Bytes head(original.size());
    ASSERT_EQ(oldFile.ReadAt(0, head.data(), head.size()), static_cast<std::int64_t>(head.size()));
    EXPECT_EQ(head, original);
    const std::string copy = (dir / "other.mp3").string();
    ASSERT_TRUE(other.OnSaveDocument(copy));
    EXPECT_EQ(ztest::ReadFileBytes(copy), original);
}

TEST_F(SaveTest, OpenFailureNamesTheFullPath) {
    const std::string path = (dir / "missing" / "song.mp3").string();
    CZorvelMP3Doc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], path + "\ncan't open!\nNo such file or directory");
}

TEST_F(SaveTest, ContainerWithMoreThanAHundredMarkersOpensWithTheFirstHundred) {
    CZorvelMP3Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(ztest::FixturePath("riff-mark-120-records.wav").string()));
    ASSERT_EQ(doc.GetMarkerCount(), 100);
    EXPECT_EQ(doc.GetMarkers()[99].position, 99);
    EXPECT_EQ(doc.GetMarkerName(99), "Marker 99");
}

struct TagBytes {
    Bytes front;
    Bytes back;
};

// The bytes before the first and after the last frame an independent walk finds.
TagBytes TagsAround(const Bytes& file) {
    const auto frames = ztest::WalkFrames(file);
    if (frames.empty()) {
        return {};
    }
    const auto audioStart = static_cast<std::ptrdiff_t>(frames.front().bytePos);
    const auto audioEnd = static_cast<std::ptrdiff_t>(frames.back().bytePos + frames.back().length);
    return {Bytes(file.begin(), file.begin() + audioStart), Bytes(file.begin() + audioEnd, file.end())};
}

TEST_F(SaveTest, TagsOfTheFirstSourceAreCarriedOver) {
    struct Row {
        const char* file;
        std::uint64_t frontBytes;
    };
    const Row rows[] = {
        {"id3v2-cover-apev2-id3v1.mp3", 3127},
        {"id3v24-footer.mp3", 1573},
        {"mpeg1-44k-128-joint.mp3", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Bytes original = ztest::ReadFileBytes(ztest::FixturePath(row.file));
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, ztest::FixturePath(row.file).string()));
        ASSERT_EQ(doc.GetFrameCount(), 116u);
        doc.EraseRange(10, 19);
        const std::string target = (dir / row.file).string();
        ASSERT_TRUE(doc.OnSaveDocument(target));

        const Bytes saved = ztest::ReadFileBytes(target);
        const TagBytes tags = TagsAround(original);
        ASSERT_EQ(tags.front.size(), row.frontBytes);
        EXPECT_TRUE(TagsAround(saved).front == tags.front);
        EXPECT_TRUE(TagsAround(saved).back == tags.back);
        const auto written = ztest::WalkAudioFrames(saved);
        ASSERT_EQ(written.size(), 106u);
        EXPECT_EQ(doc.GetEntry(0)->source->GetPosition(0), written[0].bytePos * 8);
        EXPECT_EQ(doc.GetEntry(105)->source->GetPosition(105), written[105].bytePos * 8);

        CZorvelMP3Doc again;
        ASSERT_TRUE(OpenAndScan(again, target));
        EXPECT_EQ(again.GetFrameCount(), 106u);
    }
}

// MPEG-2 frames last half as many samples as MPEG-1 frames: the saved document's times are those
// a scan of the saved file gives, frame by frame. Such a document is no paste (that is refused) but
// a file that already holds both.
TEST_F(SaveTest, TimesAfterSavingMixedVersionsAreThoseOfTheSavedFile) {
    Bytes mixed = ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    const Bytes low = ztest::ReadFileBytes(ztest::FixturePath("mpeg2-22k-64-joint.mp3"));
    mixed.insert(mixed.end(), low.begin(), low.end());
    const std::string path = (dir / "both.mp3").string();
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        ASSERT_EQ(std::fwrite(mixed.data(), 1, mixed.size(), file.get()), mixed.size());
    }
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    ASSERT_EQ(doc.GetFrameCount(), 116u + 117u);
    doc.EraseRange(156, 232);
    ASSERT_EQ(doc.GetFrameCount(), 156u);
    const std::string target = (dir / "mixed.mp3").string();
    ASSERT_TRUE(doc.OnSaveDocument(target));

    CZorvelMP3Doc again;
    ASSERT_TRUE(OpenAndScan(again, target));
    ASSERT_EQ(again.GetFrameCount(), 156u);
    for (std::uint32_t i = 0; i < 156; ++i) {
        ASSERT_EQ(doc.GetTimeAt(i), again.GetTimeAt(i)) << "frame " << i;
    }
    // 116 frames of 1152 samples at 44.1 kHz and 40 of 576 at 22.05 kHz.
    const FrameEntry* last = doc.GetEntry(155);
    EXPECT_EQ(last->source->GetTime(last->sourceIndex), static_cast<std::uint32_t>(3030.2 + 40 * 26.122));
}

// An edited document shows the times its saved file will have, up to its length (which a
// chapter's end takes): a frame's time is not rounded at every join of the edit.
TEST_F(SaveTest, TimesOfAnEditedDocumentAreThoseOfItsSavedFile) {
    struct Row {
        const char* file;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> erases;
        bool pasteOwnFrames;
    };
    const Row rows[] = {
        {"mpeg1-44k-128-joint.mp3", {{10, 19}}, false},
        {"mpeg1-44k-128-joint.mp3", {{3, 3}, {40, 47}, {80, 80}}, false},
        {"mpeg1-44k-128-joint.mp3", {}, true},
        {"mpeg2-22k-64-joint.mp3", {{0, 4}, {33, 33}}, true},
        {"mpeg1-48k-128-joint.mp3", {{7, 19}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + std::to_string(row.erases.size()));
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, ztest::FixturePath(row.file).string()));
        for (auto it = row.erases.rbegin(); it != row.erases.rend(); ++it) {
            doc.EraseRange(it->first, it->second);
        }
        if (row.pasteOwnFrames) {
            doc.CopyCommand(ProcessClipStore(), 5, 29);
            ASSERT_TRUE(doc.PasteCommand(ProcessClipStore().Current(), 61));
            ProcessClipStore().FreeCurrent();
        }
        std::vector<std::uint32_t> before;
        for (std::uint32_t i = 0; i <= doc.GetFrameCount(); ++i) {
            before.push_back(doc.GetTimeAt(i));
        }
        const std::string target = (dir / "edited.mp3").string();
        ASSERT_TRUE(doc.OnSaveDocument(target));
        CZorvelMP3Doc again;
        ASSERT_TRUE(OpenAndScan(again, target));
        ASSERT_EQ(again.GetFrameCount() + 1, before.size());
        for (std::uint32_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(before[i], again.GetTimeAt(i)) << "frame " << i;
        }
    }
}

// A save that would want a header frame only if a join grew a frame writes the frames first and
// makes room in front of them only when one did grow. Either way the saved document's frames lie
// where the file has them, behind the file's front tags.
TEST_F(SaveTest, HeaderFrameHeldBackForAJoinIsWrittenOnlyWhenAFrameGrew) {
    struct Row {
        const char* file;
        std::uint32_t first;
        std::uint32_t last;
        bool grows;
    };
    const Row rows[] = {
        {"mpeg1-44k-128-joint.mp3", 50, 51, false},
        {"mpeg1-44k-128-joint.mp3", 3, 5, true},
        {"id3v2-cover-apev2-id3v1.mp3", 3, 5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " less " + std::to_string(row.first) + "-" +
                     std::to_string(row.last));
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, ztest::FixturePath(row.file).string()));
        doc.EraseRange(row.first, row.last);
        const std::string target = (dir / "joined.mp3").string();
        ASSERT_TRUE(doc.OnSaveDocument(target));
        ASSERT_EQ(doc.GetSaveReport().grownFrames > 0, row.grows);
        const Bytes saved = ztest::ReadFileBytes(target);
        const std::vector<ztest::FrameFacts> walked = ztest::WalkFrames(saved);
        const std::size_t head = row.grows ? 1 : 0;
        ASSERT_EQ(walked.size(), doc.GetFrameCount() + head);
        EXPECT_EQ(ztest::IsHeaderFrame(saved, walked[0]), row.grows);
        for (std::uint32_t i = 0; i < doc.GetFrameCount(); ++i) {
            const FrameEntry* entry = doc.GetEntry(i);
            ASSERT_EQ(entry->source->GetPosition(entry->sourceIndex), walked[i + head].bytePos * 8)
                << "frame " << i;
        }
        const ztest::ReservoirReport report = ztest::CheckReservoir(saved);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
    }
}

// Where the frame length changes inside a run (a file of 72 ms frames then 26 ms frames, and back),
// every frame still starts where the one before it ends, to the millisecond.
TEST_F(SaveTest, TimesAcrossARateChangeInsideARunMoveOnByEachFrame) {
    Bytes mixed = ztest::ReadFileBytes(ztest::FixturePath("mpeg25-8k-16-joint.mp3"));
    const Bytes high = ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    mixed.insert(mixed.end(), high.begin(), high.end());
    const Bytes low(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(mixed.size() - high.size()));
    mixed.insert(mixed.end(), low.begin(), low.end());
    const std::string path = (dir / "rates.mp3").string();
    ASSERT_TRUE(ztest::WriteFileBytes(path, mixed));
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    ASSERT_GT(doc.GetFrameCount(), 200u);
    for (const std::uint32_t erased : {0u, 3u}) {
        if (erased > 0) {
            doc.EraseRange(erased, erased + 2);
        }
        for (std::uint32_t i = 1; i <= doc.GetFrameCount(); ++i) {
            const FrameEntry* entry = doc.GetEntry(i - 1);
            const double length = entry->source->GetSampleRate(entry->sourceIndex) == 44100 ? 26.12 : 72;
            ASSERT_NEAR(static_cast<double>(doc.GetTimeAt(i)) - doc.GetTimeAt(i - 1), length, 2.0)
                << "frame " << i << " after erasing at " << erased;
        }
    }
}

// A frame that no header follows, right before trailing tags (the last frame after junk, the one
// frame of a file), is confirmed only by the end of the audio: the save reads no further than the
// scan did, writes every frame and carries the tag over.
TEST_F(SaveTest, FrameBeforeTrailingTagsWithNoHeaderAfterItIsSaved) {
    struct Row {
        const char* file;
        std::uint32_t frames;
        std::uint64_t tagBytes;
    };
    const Row rows[] = {
        {"last-frame-after-junk-id3v1.mp3", 116, 128},
        {"last-frame-after-junk-apev2.mp3", 116, 0},
        {"one-frame-id3v1.mp3", 1, 128},
        {"one-frame-apev2.mp3", 1, 0},
    };
    const Bytes plain = ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    const auto plainFrames = ztest::WalkFrames(plain);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Bytes original = ztest::ReadFileBytes(ztest::FixturePath(row.file));
        const zstreamfile::TagRanges tags = [&] {
            zplatform::File file;
            EXPECT_TRUE(file.OpenForReading(ztest::FixturePath(row.file)));
            return zstreamfile::FindTagRanges(file);
        }();
        ASSERT_GT(tags.backBytes, 0u);
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, ztest::FixturePath(row.file).string()));
        ASSERT_EQ(doc.GetFrameCount(), row.frames);
        const std::string target = (dir / row.file).string();
        ASSERT_TRUE(doc.OnSaveDocument(target));
        EXPECT_TRUE(ui.messages.empty());

        const Bytes saved = ztest::ReadFileBytes(target);
        ASSERT_GT(saved.size(), tags.backBytes);
        EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(tags.backStart), original.end(),
                               saved.end() - static_cast<std::ptrdiff_t>(tags.backBytes)));
        // The plain stream's last frames, the one after the junk included.
        const Bytes audio(saved.begin(), saved.end() - static_cast<std::ptrdiff_t>(tags.backBytes));
        const auto written = ztest::WalkAudioFrames(audio);
        ASSERT_EQ(written.size(), row.frames);
        const ztest::FrameFacts& plainLast = plainFrames[row.frames == 1 ? 0 : plainFrames.size() - 1];
        EXPECT_TRUE(std::equal(audio.end() - plainLast.length, audio.end(),
                               plain.begin() + static_cast<std::ptrdiff_t>(plainLast.bytePos)));
        EXPECT_EQ(audio.size() - written.back().bytePos, plainLast.length);
    }
}

// The tags of the file a document was opened from stay with it whatever is pasted in front or
// cut; a new document takes those of the first file pasted in; a file without tags gets none.
TEST_F(SaveTest, TagsBelongToTheDocument) {
    const char* tagged = "id3v2-cover-apev2-id3v1.mp3";
    const char* plain = "mpeg1-44k-128-joint.mp3";
    enum class Edit { PasteInFront, PasteAtEnd, CutBothEnds, PasteAfterEmptying };
    struct Row {
        const char* name;
        const char* opened;  // null: a new document
        const char* pasted;
        Edit edit;
        const char* tagsOf;  // null: none
        std::uint32_t frames;
    };
    const Row rows[] = {
        {"intro pasted in front of a tagged file", tagged, plain, Edit::PasteInFront, tagged, 126},
        {"piece pasted at the end of a tagged file", tagged, plain, Edit::PasteAtEnd, tagged, 126},
        {"both ends of a tagged file cut", tagged, plain, Edit::CutBothEnds, tagged, 96},
        {"tagged file emptied, then another pasted", tagged, plain, Edit::PasteAfterEmptying, tagged, 10},
        {"tagged piece pasted in front of a plain file", plain, tagged, Edit::PasteInFront, nullptr, 126},
        {"tagged file pasted into a new document", nullptr, tagged, Edit::PasteInFront, tagged, 10},
        {"plain file pasted into a new document", nullptr, plain, Edit::PasteInFront, nullptr, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CZorvelMP3Doc doc;
        if (row.opened != nullptr) {
            ASSERT_TRUE(OpenAndScan(doc, ztest::FixturePath(row.opened).string()));
        }
        CZorvelMP3Doc other;
        ASSERT_TRUE(OpenAndScan(other, ztest::FixturePath(row.pasted).string()));
        other.CopyCommand(ProcessClipStore(), 0, 9);
        switch (row.edit) {
            case Edit::PasteInFront:
                ASSERT_TRUE(doc.PasteCommand(ProcessClipStore().Current(), 0));
                break;
            case Edit::PasteAtEnd:
                ASSERT_TRUE(doc.PasteCommand(ProcessClipStore().Current(), doc.GetFrameCount()));
                break;
            case Edit::CutBothEnds:
                doc.CropToRange(10, 105);
                break;
            case Edit::PasteAfterEmptying:
                doc.EraseRange(0, doc.GetFrameCount() - 1);
                ASSERT_TRUE(doc.PasteCommand(ProcessClipStore().Current(), 0));
                break;
        }
        ASSERT_EQ(doc.GetFrameCount(), row.frames);
        const std::string target = (dir / (std::string(row.name) + ".mp3")).string();
        ASSERT_TRUE(doc.OnSaveDocument(target));
        const TagBytes expected = row.tagsOf != nullptr
                                      ? TagsAround(ztest::ReadFileBytes(ztest::FixturePath(row.tagsOf)))
                                      : TagBytes{};
        const TagBytes saved = TagsAround(ztest::ReadFileBytes(target));
        EXPECT_TRUE(saved.front == expected.front) << saved.front.size() << " bytes in front";
        EXPECT_TRUE(saved.back == expected.back) << saved.back.size() << " bytes at the end";
        EXPECT_EQ(ztest::WalkAudioFrames(ztest::ReadFileBytes(target)).size(), row.frames);
        ProcessClipStore().FreeCurrent();
    }
}

// The LAME fixtures hold 116 audio frames of 1152 samples at 44.1 kHz behind their header frame,
// with an encoder delay of 576 and padding of 756 samples. A save writes one header frame in
// front, for the stream written: the delay while the output starts with the source's first audio
// frame, the padding while it ends with its last, each on its own.
TEST_F(SaveTest, HeaderFrameDescribesTheWrittenStream) {
    enum class Edit { None, TrimStart, TrimEnd, EraseMiddle, Crop, PasteWholeAtEnd, PasteWholeInFront };
    struct Row {
        const char* name;
        const char* file;
        Edit edit;
        std::uint32_t audioFrames;
        bool delay;
        bool padding;
    };
    const char* cbr = "lame-info-44k-128.mp3";
    const char* vbr = "lame-xing-44k-vbr.mp3";
    const char* crc = "lame-info-44k-128-crc.mp3";
    const Row rows[] = {
        {"CBR unchanged", cbr, Edit::None, 116, true, true},
        {"CBR start trimmed", cbr, Edit::TrimStart, 106, false, true},
        {"CBR end trimmed", cbr, Edit::TrimEnd, 100, true, false},
        {"CBR middle erased", cbr, Edit::EraseMiddle, 96, true, true},
        {"CBR cropped", cbr, Edit::Crop, 80, false, false},
        {"CBR whole file pasted at the end", cbr, Edit::PasteWholeAtEnd, 232, true, true},
        {"CBR whole file pasted in front", cbr, Edit::PasteWholeInFront, 232, true, true},
        {"VBR start trimmed", vbr, Edit::TrimStart, 106, false, true},
        {"VBR end trimmed", vbr, Edit::TrimEnd, 100, true, false},
        {"VBR cropped", vbr, Edit::Crop, 80, false, false},
        {"VBR whole file pasted at the end", vbr, Edit::PasteWholeAtEnd, 232, true, true},
        {"CRC start trimmed", crc, Edit::TrimStart, 106, false, true},
        {"CRC whole file pasted at the end", crc, Edit::PasteWholeAtEnd, 232, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, ztest::FixturePath(row.file).string()));
        // The header frame is no frame of the document.
        ASSERT_EQ(doc.GetFrameCount(), 116u);
        CZorvelMP3Doc other;
        switch (row.edit) {
            case Edit::None:
                break;
            case Edit::TrimStart:
                doc.EraseRange(0, 9);
                break;
            case Edit::TrimEnd:
                doc.EraseRange(100, 115);
                break;
            case Edit::EraseMiddle:
                doc.EraseRange(40, 59);
                break;
            case Edit::Crop:
                doc.CropToRange(31, 110);
                break;
            case Edit::PasteWholeAtEnd:
            case Edit::PasteWholeInFront:
                ASSERT_TRUE(OpenAndScan(other, ztest::FixturePath(row.file).string()));
                other.CopyCommand(ProcessClipStore(), 0, other.GetFrameCount() - 1);
                ASSERT_TRUE(doc.PasteCommand(ProcessClipStore().Current(),
                                             row.edit == Edit::PasteWholeAtEnd ? doc.GetFrameCount() : 0));
                break;
        }
        ASSERT_EQ(doc.GetFrameCount(), row.audioFrames);
        const std::string target = (dir / (std::string(row.name) + ".mp3")).string();
        ASSERT_TRUE(doc.OnSaveDocument(target));
        EXPECT_TRUE(doc.GetSaveReport().infoFrameRewritten);

        const Bytes saved = ztest::ReadFileBytes(target);
        const auto walked = ztest::WalkFrames(saved);
        ASSERT_EQ(walked.size(), row.audioFrames + 1);
        EXPECT_TRUE(ztest::IsHeaderFrame(saved, walked[0]));
        const auto audio = ztest::WalkAudioFrames(saved);
        EXPECT_EQ(audio.size(), row.audioFrames) << "a header frame in the middle of the stream";
        const bool varies = std::any_of(audio.begin(), audio.end(),
                                        [&](const auto& f) { return f.bitrate != audio.front().bitrate; });
        const auto tag = zbitstream::FindInfoTag(saved.data(), saved.size());
        EXPECT_EQ(tag.kind, varies ? zbitstream::InfoTagKind::Xing : zbitstream::InfoTagKind::Info);
        EXPECT_EQ(tag.frames, row.audioFrames);
        EXPECT_EQ(tag.bytes, saved.size());
        const std::uint16_t delay = row.delay ? 576 : 0;
        const std::uint16_t padding = row.padding ? 756 : 0;
        EXPECT_EQ(tag.encoderDelay, delay);
        EXPECT_EQ(tag.encoderPadding, padding);
        const auto report = ztest::CheckReservoir(saved);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();  // the header frame's CRC included

        // libmpg123's own decoder delay of 529 samples moves the end past the last frame's
        // samples when the padding is shorter: the decoded stream ends there.
        const long trimmed = delay + std::max<long>(padding, 529);
        EXPECT_EQ(ztest::GaplessSamples(target), static_cast<long>(row.audioFrames) * 1152 - trimmed);
        if (HasTool("ffprobe")) {
            const auto out =
                RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + target + "'");
            ASSERT_TRUE(out);
            EXPECT_NEAR(std::stod(*out), row.audioFrames * 1152 / 44100.0, 0.001) << *out;
        }
        if (HasTool("mp3val")) {
            const auto out =
                RunCommand("mp3val '" + target + "' | grep WARNING | grep -v 'No supported tags'");
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, "");
        }
        ProcessClipStore().FreeCurrent();
    }
}

// Frames of another sample rate, MPEG version or channel count make a stream decoders call broken
// or take for another: such a paste is refused with its reason and changes nothing. A file that
// already holds such a change still opens and saves whole.
TEST_F(SaveTest, PasteOfAnotherKindOfStreamIsRefused) {
    struct Row {
        const char* document;
        const char* pasted;
        const char* says;
    };
    const Row rows[] = {
        {"mpeg1-44k-128-joint.mp3", "mpeg2-22k-64-joint.mp3",
         " has 22050 Hz MPEG-2 frames; this document is 44100 Hz MPEG-1."},
        {"mpeg1-44k-128-joint.mp3", "mpeg1-48k-128-joint.mp3",
         " has 48000 Hz MPEG-1 frames; this document is 44100 Hz MPEG-1."},
        {"mpeg1-44k-128-joint.mp3", "mpeg25-8k-16-joint.mp3",
         " has 8000 Hz MPEG-2.5 frames; this document is 44100 Hz MPEG-1."},
        {"mpeg1-44k-128-joint.mp3", "mpeg1-44k-64-mono.mp3", " has mono frames; this document is stereo."},
        {"mpeg1-44k-64-mono.mp3", "mpeg1-44k-128-stereo.mp3", " has stereo frames; this document is mono."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pasted);
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, ztest::FixturePath(row.document).string()));
        doc.EraseRange(0, 9);
        const std::vector<std::uint32_t> before = Indices(doc);
        CZorvelMP3Doc other;
        const std::string pasted = ztest::FixturePath(row.pasted).string();
        ASSERT_TRUE(OpenAndScan(other, pasted));
        other.CopyCommand(ProcessClipStore(), 0, 9);
        ui.messages.clear();
        EXPECT_FALSE(doc.PasteCommand(ProcessClipStore().Current(), 5));
        EXPECT_EQ(ui.messages, std::vector<std::string>{pasted + row.says});
        EXPECT_EQ(Indices(doc), before);
        EXPECT_EQ(doc.GetUndoCount(), 1u);
        EXPECT_EQ(ProcessClipStore().Current()->count, 10u);
        // An empty document takes any frames.
        CZorvelMP3Doc empty;
        EXPECT_TRUE(empty.PasteCommand(ProcessClipStore().Current(), 0));
        ProcessClipStore().FreeCurrent();
    }

    // Stereo and joint stereo are both two channels.
    {
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, ztest::FixturePath("mpeg1-44k-128-joint.mp3").string()));
        CZorvelMP3Doc other;
        ASSERT_TRUE(OpenAndScan(other, ztest::FixturePath("mpeg1-44k-128-stereo.mp3").string()));
        other.CopyCommand(ProcessClipStore(), 0, 9);
        EXPECT_TRUE(doc.PasteCommand(ProcessClipStore().Current(), 5));
        EXPECT_EQ(doc.GetFrameCount(), 116u + 10u);
        ProcessClipStore().FreeCurrent();
    }

    const Bytes a = ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    Bytes mixed = ztest::ReadFileBytes(ztest::FixturePath("mpeg2-22k-64-joint.mp3"));
    mixed.insert(mixed.begin(), a.begin(), a.end());
    const std::string path = (dir / "mixed.mp3").string();
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        ASSERT_EQ(std::fwrite(mixed.data(), 1, mixed.size(), file.get()), mixed.size());
    }
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    ASSERT_EQ(doc.GetFrameCount(), 116u + 117u);
    const std::string target = (dir / "mixed-saved.mp3").string();
    ASSERT_TRUE(doc.OnSaveDocument(target));
    EXPECT_EQ(ztest::WalkAudioFrames(ztest::ReadFileBytes(target)).size(), 116u + 117u);
}

// A file joined byte for byte with a LAME file: the LAME file's header frame lies mid-stream,
// where it is a silent audio frame to decoders and to the scan. Saved first, it gets a header
// frame in front of it, so that the saved file scans to the frames written; also when the stream
// starts inside a byte, where only the written frame, moved to a whole byte, reads as a header.
TEST_F(SaveTest, AHeaderFrameMidStreamStaysAudio) {
    Bytes joined = ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    const Bytes second = ztest::ReadFileBytes(ztest::FixturePath("lame-info-44k-128.mp3"));
    joined.insert(joined.end(), second.begin(), second.end());
    for (const unsigned shift : {0u, 3u}) {
        SCOPED_TRACE(shift);
        const Bytes file = shift == 0 ? joined : ztest::ShiftedBits(joined, shift);
        const std::string path = (dir / "joined.mp3").string();
        {
            std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
            ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out.get()), file.size());
        }
        CZorvelMP3Doc doc;
        ASSERT_TRUE(OpenAndScan(doc, path));
        ASSERT_EQ(doc.GetFrameCount(), 116u + 117u);
        doc.CropToRange(116, 116 + 116);
        const std::string target = (dir / "second.mp3").string();
        ASSERT_TRUE(doc.OnSaveDocument(target));
        const Bytes saved = ztest::ReadFileBytes(target);
        EXPECT_EQ(ztest::WalkFrames(saved).size(), 118u);
        EXPECT_EQ(ztest::WalkAudioFrames(saved).size(), 117u);
        CZorvelMP3Doc again;
        ASSERT_TRUE(OpenAndScan(again, target));
        EXPECT_EQ(again.GetFrameCount(), 117u);
    }
}

// After a save the saved step is the clean one: undoing away from it marks the document, redoing
// back clears the mark, and a new step after undoing past it loses it for good.
TEST_F(SaveTest, ModifiedMarkFollowsTheSavedStep) {
    const std::string path = Copy("mpeg1-44k-128-joint.mp3");
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, path));
    doc.EraseRange(0, 9);
    ASSERT_TRUE(doc.OnSaveDocument((dir / "saved.mp3").string()));
    ASSERT_FALSE(doc.IsModified());
    doc.Undo();
    EXPECT_TRUE(doc.IsModified());
    doc.Redo();
    EXPECT_FALSE(doc.IsModified());
    doc.Undo();
    doc.EraseRange(0, 4);
    doc.Undo();
    EXPECT_TRUE(doc.IsModified());
}

}  // namespace
}  // namespace zdocument::testing
