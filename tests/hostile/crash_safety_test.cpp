// A save killed part way: a child process opens a file of a few MB, edits it and saves it over
// itself, and is killed with SIGKILL at a random moment while the save runs. Afterwards the file is
// either exactly what it was or exactly what a save that ran to its end writes, and nothing but the
// one new file the save was writing is left beside it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "document/zorvel_mp3_doc.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 30;
constexpr char kReady = 'r';
constexpr char kSaved = 's';

// The fixture's frames 70 times over: about 3.4 MB, 8,000 frames.
Bytes LargeStream() {
    const Bytes one = ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    Bytes out;
    for (int i = 0; i < 70; ++i) {
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// In the child: open, scan and edit `path`, say so, save it over itself, say so.
[[noreturn]] void SaveInChild(const fs::path& path, int report) {
    zdocument::CZorvelMP3Doc doc;
    if (!doc.OnOpenDocument(path.string())) {
        ::_exit(2);
    }
    doc.Scan();
    const std::uint32_t n = doc.GetFrameCount();
    doc.EraseRange(n / 3, n / 3 + 500);
    doc.FadeIn(0, 200);
    doc.FadeOut(n - 1000, n - 600);
    if (::write(report, &kReady, 1) != 1) {
        ::_exit(3);
    }
    const bool saved = doc.OnSaveDocument(path.string()).Saved();
    if (!saved || ::write(report, &kSaved, 1) != 1) {
        ::_exit(4);
    }
    ::_exit(0);
}

struct SaveRun {
    bool saved = false;  // the child said the save had returned
    Clock::duration saveTime{};
};

// Runs the child; kills it `killAfter` after it began to save (never, when negative).
SaveRun SaveKilledAfter(const fs::path& path, Clock::duration killAfter) {
    int fds[2];
    SaveRun run;
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        SaveInChild(path, fds[1]);
    }
    ::close(fds[1]);
    char c = 0;
    const bool ready = ::read(fds[0], &c, 1) == 1 && c == kReady;
    const Clock::time_point start = Clock::now();
    if (ready && killAfter >= Clock::duration::zero()) {
        std::this_thread::sleep_until(start + killAfter);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.saved = ::read(fds[0], &c, 1) == 1 && c == kSaved;
    run.saveTime = Clock::now() - start;
    ::close(fds[0]);
    EXPECT_TRUE(ready) << "the child did not reach the save";
    if (killAfter < Clock::duration::zero()) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return run;
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        out.insert(entry.path().filename().string());
    }
    return out;
}

TEST(CrashSafety, SaveKilledAtRandomMomentsLeavesTheOriginalOrTheWholeResult) {
    ztest::TempDir dir;
    const fs::path path = dir / "large.mp3";
    const Bytes original = LargeStream();
    ASSERT_TRUE(ztest::WriteFileBytes(path, original));

    // A save that runs to its end gives the one other content the file may have, and the span in
    // which the kills fall.
    const SaveRun whole = SaveKilledAfter(path, Clock::duration(-1));
    ASSERT_TRUE(whole.saved);
    const Bytes result = ztest::ReadFileBytes(path);
    ASSERT_NE(result, original);
    ASSERT_EQ(Names(dir.Path()), std::set<std::string>{"large.mp3"});

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<Clock::rep> moment(0, whole.saveTime.count());
    int killed = 0;
    int kept = 0;
    // A kill that comes after the child said it saved was no kill during the save: another moment
    // is drawn.
    for (int attempt = 0; killed < kKills && attempt < 10 * kKills; ++attempt) {
        ASSERT_TRUE(ztest::WriteFileBytes(path, original));
        const SaveRun run = SaveKilledAfter(path, Clock::duration(moment(rng)));
        const Bytes now = ztest::ReadFileBytes(path);
        const std::set<std::string> names = Names(dir.Path());
        // The save's own new file, which SIGKILL gives no chance to remove.
        std::set<std::string> leftovers;
        for (const std::string& name : names) {
            if (name != "large.mp3") {
                leftovers.insert(name);
                fs::remove(dir / name);
            }
        }
        if (run.saved) {
            continue;
        }
        ++killed;
        SCOPED_TRACE("kill " + std::to_string(killed));
        if (now == original) {
            ++kept;
            EXPECT_TRUE(names.count("large.mp3") == 1 && leftovers.size() <= 1);
            for (const std::string& name : leftovers) {
                EXPECT_TRUE(name.starts_with(".zorvel-") && name.ends_with(".tmp")) << name;
            }
        } else {
            // Killed after the rename, before the save returned.
            EXPECT_EQ(now, result);
            EXPECT_EQ(names, std::set<std::string>{"large.mp3"});
        }
    }
    EXPECT_EQ(killed, kKills);
    // Nearly all of a save is writing the temporary file.
    EXPECT_GT(kept, 0);
}

}  // namespace
