// What a save may touch: its target and nothing else. The new content goes into a fresh file that
// the save creates itself, takes the target's place with the target's permission bits, follows a
// symbolic link to the file it names, asks before it breaks a hard link or replaces a
// write-protected file, is not written from a source that changed on disk, and is removed again
// when the process is told to end while it is written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "document/clip_block.h"
#include "tests/document/doc_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace zdocument::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using zplatform::MessageAnswer;

constexpr const char* kFixture = "mpeg1-44k-128-joint.mp3";  // 116 frames
constexpr std::uint32_t kFrames = 116;

class SaveTargetTest : public DocTest {
  protected:
    void TearDown() override {
        ProcessClipStore().FreeCurrent();
        DocTest::TearDown();
    }
    std::string Copy(const std::string& as) {
        const fs::path to = dir / as;
        fs::copy_file(ztest::FixturePath(kFixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    std::set<std::string> Names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            out.insert(entry.path().filename().string());
        }
        return out;
    }
    // Opens and scans `path` and erases frames 10..19.
    void OpenAndEdit(CZorvelMP3Doc& doc, const std::string& path) {
        ASSERT_TRUE(doc.OnOpenDocument(path));
        doc.Scan();
        ASSERT_EQ(doc.GetFrameCount(), kFrames);
        doc.EraseRange(10, 19);
        ui.messages.clear();
    }
    static size_t FramesIn(const std::string& path) {
        return ztest::WalkAudioFrames(ztest::ReadFileBytes(path)).size();
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    ztest::TempDir dir;
};

TEST_F(SaveTargetTest, SavingAsTheNameALeftOverTemporaryFileBelongsToKeepsThatFile) {
    // A save writes through a file of its own making, never through a name derived from the
    // target: the user's only copy here is "rec.mp3.TMP", opened and saved as "rec.mp3".
    const std::string source = Copy("rec.mp3.TMP");
    const Bytes original = ztest::ReadFileBytes(source);
    CZorvelMP3Doc doc;
    OpenAndEdit(doc, source);
    const std::string target = (dir / "rec.mp3").string();
    ASSERT_TRUE(doc.OnSaveDocument(target));
    EXPECT_EQ(ztest::ReadFileBytes(source), original);
    EXPECT_EQ(FramesIn(target), kFrames - 10);
    EXPECT_EQ(Names(), (std::set<std::string>{"rec.mp3", "rec.mp3.TMP"}));
}

TEST_F(SaveTargetTest, LinksWhereATemporaryFileMightGoAreNotWrittenThrough) {
    const std::string source = Copy("song.mp3");
    const std::string victim = (dir / "victim.bin").string();
    ASSERT_TRUE(ztest::WriteFileBytes(victim, Bytes(100, 0x55)));
    fs::create_symlink(victim, dir / "song.mp3.TMP");
    fs::create_symlink(dir / "missing.bin", dir / "song.mp3.tmp");
    CZorvelMP3Doc doc;
    OpenAndEdit(doc, source);
    ASSERT_TRUE(doc.OnSaveDocument(source));
    EXPECT_EQ(ztest::ReadFileBytes(victim), Bytes(100, 0x55));
    EXPECT_TRUE(fs::is_symlink(dir / "song.mp3.TMP"));
    EXPECT_FALSE(fs::exists(dir / "missing.bin"));
    EXPECT_EQ(FramesIn(source), kFrames - 10);
    EXPECT_EQ(Names(), (std::set<std::string>{"song.mp3", "song.mp3.TMP", "song.mp3.tmp", "victim.bin"}));
}

TEST_F(SaveTargetTest, ReplacedFileKeepsItsModeAndASymbolicLinkKeepsLeadingToIt) {
    struct Row {
        const char* name;
        std::string file;  // the file that gets the content
        bool throughLink;  // saved through a link to it
        mode_t mode;
    };
    const std::string longName = std::string(251, 'n') + ".mp3";  // 255 bytes, the most a name may have
    const Row rows[] = {
        {"mode 0640", "private.mp3", false, 0640},
        {"mode 0604", "odd.mp3", false, 0604},
        {"through a link", "linked.mp3", true, 0640},
        {"255-byte name", longName, false, 0644},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = Copy(row.file);
        ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
        std::string target = file;
        if (row.throughLink) {
            fs::create_directory(dir / "links");
            target = (dir / "links" / "link.mp3").string();
            fs::create_symlink(fs::path("..") / row.file, target);
        }
        CZorvelMP3Doc doc;
        OpenAndEdit(doc, target);
        ASSERT_TRUE(doc.OnSaveDocument(target)) << (ui.messages.empty() ? "" : ui.messages.back());
        EXPECT_EQ(FramesIn(file), kFrames - 10);
        EXPECT_EQ(ModeOf(file), row.mode);
        if (row.throughLink) {
            EXPECT_TRUE(fs::is_symlink(target));
            EXPECT_EQ(fs::read_symlink(target), fs::path("..") / row.file);
            fs::remove_all(dir / "links");
        }
        EXPECT_EQ(doc.GetPathName(), target);
        EXPECT_TRUE(ui.messages.empty());
        fs::remove(file);
        EXPECT_TRUE(Names().empty());
    }
}

TEST_F(SaveTargetTest, WriteProtectedOrHardLinkedTargetIsReplacedOnlyAfterTheQuestion) {
    struct Row {
        const char* name;
        bool writeProtected;
        bool hardLinked;
        const char* question;
    };
    const Row rows[] = {
        {"write-protected", true, false, "\nis write-protected.\nOk to replace it?"},
        {"hard-linked", false, true,
         "\nhas other names (hard links), which keep the old content if it is saved.\nOk to save?"},
    };
    for (const Row& row : rows) {
        for (const MessageAnswer answer : {MessageAnswer::Cancel, MessageAnswer::Ok}) {
            SCOPED_TRACE(std::string(row.name) + (answer == MessageAnswer::Ok ? ", Ok" : ", Cancel"));
            const std::string target = Copy("target.mp3");
            const Bytes original = ztest::ReadFileBytes(target);
            const std::string other = (dir / "other name.mp3").string();
            if (row.hardLinked) {
                fs::create_hard_link(target, other);
            }
            if (row.writeProtected) {
                ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
            }
            CZorvelMP3Doc doc;
            OpenAndEdit(doc, target);
            ui.answer = answer;
            const bool saved = doc.OnSaveDocument(target).Saved();
            ui.answer = MessageAnswer::Ok;
            EXPECT_EQ(ui.messages, std::vector<std::string>{target + row.question});
            EXPECT_EQ(saved, answer == MessageAnswer::Ok);
            EXPECT_EQ(FramesIn(target), answer == MessageAnswer::Ok ? kFrames - 10 : kFrames);
            EXPECT_EQ(doc.IsModified(), !saved);
            if (row.hardLinked) {
                EXPECT_EQ(ztest::ReadFileBytes(other), original);
            }
            if (row.writeProtected) {
                EXPECT_EQ(ModeOf(target), 0444u);
            }
            fs::remove(target);
            fs::remove(other);
            EXPECT_TRUE(Names().empty());
        }
    }
}

TEST_F(SaveTargetTest, SourceWrittenOrReplacedSinceItWasOpenedIsNotSavedFrom) {
    enum class Change { RewrittenInPlace, ReplacedByRename };
    struct Row {
        const char* name;
        Change change;
        bool ontoItself;  // saved over the source's own name
        bool saves;
    };
    const Row rows[] = {
        {"rewritten in place, saved over it", Change::RewrittenInPlace, true, false},
        {"rewritten in place, saved elsewhere", Change::RewrittenInPlace, false, false},
        {"replaced by another program, saved over it", Change::ReplacedByRename, true, false},
        // The source still reads the file it opened, whose frames are as they were.
        {"replaced by another program, saved elsewhere", Change::ReplacedByRename, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string source = Copy("source.mp3");
        // An old file: a write now gives it another modification time.
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old, 0), 0);
        CZorvelMP3Doc doc;
        OpenAndEdit(doc, source);
        // Other audio of the same layout: every byte of the frames' main data changed, so that only
        // the file's time tells.
        Bytes other = ztest::ReadFileBytes(source);
        for (size_t i = 100; i < other.size(); i += 3) {
            other[i] ^= 0x21;
        }
        if (row.change == Change::RewrittenInPlace) {
            const int fd = ::open(source.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
            ::close(fd);
        } else {
            ASSERT_TRUE(ztest::WriteFileBytes(dir / "new.part", other));
            fs::rename(dir / "new.part", source);
        }
        const std::string target = row.ontoItself ? source : (dir / "out.mp3").string();
        EXPECT_EQ(doc.OnSaveDocument(target).Saved(), row.saves);
        if (row.saves) {
            EXPECT_EQ(FramesIn(target), kFrames - 10);
            EXPECT_TRUE(ui.messages.empty());
        } else {
            EXPECT_EQ(ui.messages, std::vector<std::string>{target + "\ncan't save!\n" + source +
                                                            " has changed on disk since it was opened."});
            EXPECT_EQ(ztest::ReadFileBytes(source), other);
            EXPECT_FALSE(fs::exists(dir / "out.mp3"));
            EXPECT_TRUE(doc.IsModified());
            EXPECT_TRUE(doc.CanUndo());
        }
        fs::remove(source);
        fs::remove(dir / "out.mp3");
        EXPECT_TRUE(Names().empty());
    }
}

// A save over the opened file leaves the old frames readable through the handle the old source
// keeps: the undo history and the clip block still hold them, and a second save from them writes
// over a file this document wrote itself, which no other program's work can be lost to.
TEST_F(SaveTargetTest, FramesFromBeforeASaveInPlaceSaveOverItAgain) {
    const std::string source = Copy("source.mp3");
    CZorvelMP3Doc doc;
    OpenAndEdit(doc, source);  // 106 frames
    ClipBlock clip;
    doc.CopyRange(&clip, 0, 9);
    clip.layerCode = doc.GetLayerCode();
    ASSERT_TRUE(doc.OnSaveDocument(source));
    ASSERT_EQ(FramesIn(source), kFrames - 10);

    doc.PasteClip(&clip, 0);
    EXPECT_TRUE(doc.OnSaveDocument(source));
    EXPECT_EQ(FramesIn(source), kFrames);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();

    doc.Undo();  // back to frames of the first save, whose file the second save replaced
    doc.Undo();  // and to the opened file's frames
    EXPECT_EQ(doc.GetFrameCount(), kFrames);
    EXPECT_TRUE(doc.OnSaveDocument(source));
    EXPECT_EQ(FramesIn(source), kFrames);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
    EXPECT_EQ(Names(), std::set<std::string>{"source.mp3"});
}

// Raises `signal` in the middle of the save's writing, as a user's Ctrl+C or a shutdown would.
class SignallingUi final : public zplatform::UiServices {
  public:
    explicit SignallingUi(int signal) : signal_(signal) {}
    MessageAnswer ShowMessage(const std::string&, const std::string&, zplatform::MessageButtons) override {
        return MessageAnswer::Ok;
    }
    void SetProgressPos(int pos) override {
        if (pos == 50) {
            ::raise(signal_);
        }
    }

  private:
    int signal_;
};

TEST_F(SaveTargetTest, InterruptOrTerminateDuringASaveRemovesTheNewFile) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string source = Copy("song.mp3");
        const Bytes original = ztest::ReadFileBytes(source);
        const pid_t child = ::fork();
        if (child == 0) {
            // The child ends by the signal; reaching an exit means the signal did not end it.
            SignallingUi signalling(signal);
            zplatform::InstallUiServices(&signalling);
            CZorvelMP3Doc doc;
            if (!doc.OnOpenDocument(source)) {
                ::_exit(2);
            }
            doc.Scan();
            doc.EraseRange(10, 19);
            doc.OnSaveDocument(source);
            ::_exit(3);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(ztest::ReadFileBytes(source), original);
        EXPECT_EQ(Names(), std::set<std::string>{"song.mp3"});
        fs::remove(source);
    }
}

}  // namespace
}  // namespace zdocument::testing
