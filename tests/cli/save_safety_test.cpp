// What zmp3 does when a file lets it down or must not be replaced: a read that fails, at whatever
// moment, fails the open or the save and leaves every file as it was (a preloaded shim makes one
// read fail); a write-protected or hard-linked OUT is replaced only with --force, by every verb
// that saves; a failed save says why after the path.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using zclitest::Zmp3;

constexpr const char* kFixture = "mpeg1-44k-128-joint.mp3";

// The shim's settings for failing read number `n` (0: none, only counted into `countFile`) of
// files named song.mp3.
std::map<std::string, std::string> FailingRead(int n, const char* mode, const fs::path& countFile = {}) {
    std::map<std::string, std::string> env = {
        {"LD_PRELOAD", Z_FAIL_PREAD_SHIM},
        {"ZTEST_FAIL_PREAD_PATH", "song.mp3"},
        {"ZTEST_FAIL_PREAD_AT", std::to_string(n)},
        {"ZTEST_FAIL_PREAD_MODE", mode},
    };
    if (!countFile.empty()) {
        env["ZTEST_FAIL_PREAD_COUNT"] = countFile.string();
    }
    // The shim is no sanitized library and need not come after the sanitizer's runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    return env;
}

int ReadsOf(const std::vector<std::string>& args, const fs::path& countFile) {
    const auto run = Zmp3(args, FailingRead(0, "eio", countFile));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(countFile);
    int count = 0;
    in >> count;
    return count;
}

TEST(ZmpSaveSafety, EveryFailedReadFailsTheEditOrSpliceAndLeavesTheFilesWhole) {
    ztest::TempDir dir;
    const fs::path song = dir / "song.mp3";
    const fs::path out = dir / "out.mp3";
    const Bytes original = ztest::ReadFileBytes(ztest::FixturePath(kFixture));
    struct Verb {
        const char* name;
        std::vector<std::string> args;
        fs::path written;
    };
    const Verb verbs[] = {
        {"edit in place", {"edit", song.string(), "-o", song.string(), "--erase", "10-19"}, song},
        {"splice", {"splice", "-o", out.string(), song.string() + ":0-9", song.string() + ":20-115"}, out},
    };
    for (const Verb& verb : verbs) {
        SCOPED_TRACE(verb.name);
        ASSERT_TRUE(ztest::WriteFileBytes(song, original));
        const int reads = ReadsOf(verb.args, dir / "count.txt");
        const Bytes whole = ztest::ReadFileBytes(verb.written);
        fs::remove(out);
        ASSERT_GT(reads, 4);
        for (int n = 1; n <= reads; ++n) {
            SCOPED_TRACE("read " + std::to_string(n));
            ASSERT_TRUE(ztest::WriteFileBytes(song, original));
            // A read error at any moment: at the open, in the scan, while the save reads.
            auto run = Zmp3(verb.args, FailingRead(n, "eio"));
            EXPECT_NE(run.exitCode, 0);
            EXPECT_NE(run.err.find(song.string() + ": Input/output error\n"), std::string::npos) << run.err;
            EXPECT_EQ(ztest::ReadFileBytes(song), original);
            EXPECT_FALSE(fs::exists(out));
            // The system ends the file early: a scan that took that for the file's end would cut the
            // file short in place. Reads that are only probes may come back empty harmlessly.
            run = Zmp3(verb.args, FailingRead(n, "eof"));
            if (run.exitCode == 0) {
                EXPECT_EQ(ztest::ReadFileBytes(verb.written), whole);
            } else {
                EXPECT_EQ(ztest::ReadFileBytes(song), original);
                EXPECT_FALSE(fs::exists(out));
            }
            fs::remove(out);
            // Nor a new file of the save's left behind.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
        }
    }
}

TEST(ZmpSaveSafety, ProtectedOutIsReplacedOnlyWithForce) {
    struct Row {
        const char* name;
        bool writeProtected;
        bool hardLinked;
    };
    const Row rows[] = {{"write-protected", true, false}, {"hard-linked", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ztest::TempDir dir;
        const fs::path target = dir / "target.mp3";
        fs::copy_file(ztest::FixturePath(kFixture), target);
        const Bytes original = ztest::ReadFileBytes(target);
        if (row.hardLinked) {
            fs::create_hard_link(target, dir / "other.mp3");
        }
        if (row.writeProtected) {
            ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        }
        const std::vector<std::vector<std::string>> commands = {
            {"edit", target.string(), "-o", target.string(), "--erase", "10-19"},
            {"splice", "-o", target.string(), target.string() + ":0-9"},
            {"normalize", "--in-place", target.string()},
        };
        for (std::vector<std::string> args : commands) {
            SCOPED_TRACE(args[0]);
            auto run = Zmp3(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
            EXPECT_EQ(ztest::ReadFileBytes(target), original);
        }
        for (const std::size_t forced : {std::size_t{0}, commands.size() - 1}) {
            auto args = commands[forced];
            SCOPED_TRACE(args[0] + " --force");
            fs::remove(target);
            fs::copy_file(ztest::FixturePath(kFixture), target);
            if (row.writeProtected) {
                ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
            }
            args.push_back("--force");
            const auto run = Zmp3(args);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(ztest::ReadFileBytes(target), original);
            if (row.hardLinked) {
                EXPECT_EQ(ztest::ReadFileBytes(dir / "other.mp3"), original);
            }
        }
    }
}

TEST(ZmpSaveSafety, FailedSaveNamesOutAndTheReason) {
    ztest::TempDir dir;
    const fs::path file = dir / "in.mp3";
    fs::copy_file(ztest::FixturePath(kFixture), file);
    const fs::path out = file / "out.mp3";  // inside a file: no such folder can exist
    const auto edit = Zmp3({"edit", file.string(), "-o", out.string(), "--erase", "10-19"});
    EXPECT_EQ(edit.exitCode, 1);
    EXPECT_EQ(edit.err, "zmp3 edit: " + out.string() + ": Not a directory\n");
    const auto splice = Zmp3({"splice", "-o", out.string(), file.string() + ":0-9"});
    EXPECT_EQ(splice.exitCode, 1);
    EXPECT_EQ(splice.err, "zmp3 splice: " + out.string() + ": Not a directory\n");
    const auto normalize = Zmp3({"normalize", "-o", out.string(), file.string()});
    EXPECT_EQ(normalize.exitCode, 1);
    EXPECT_EQ(normalize.err, "zmp3 normalize: " + out.string() + ": Not a directory\n");
}

}  // namespace
