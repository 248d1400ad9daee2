// What every verb shares: its --help, the verb table, and how an unreadable file is refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/fixtures.h"

namespace {

using zclitest::Lines;
using zclitest::Zmp3;

const std::vector<std::string> kVerbs = {"frames", "scan", "devices", "play", "splice", "edit"};

TEST(Zmp3Verbs, HelpOfEachVerbGoesToStdoutAndExitsZero) {
    for (const std::string& verb : kVerbs) {
        SCOPED_TRACE(verb);
        const auto run = Zmp3({verb, "--help"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.starts_with("usage: zmp3 " + verb)) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const auto edit = Zmp3({"edit", "--help"});
    for (const char* op : {"--erase", "--crop", "--copy", "--cut", "--paste", "--undo", "--fade-in",
                           "--fade-out", "--autofade", "--delete-fade", "--level-down", "--level-up",
                           "--curve", "--marker", "--open-paste", "--yes"}) {
        EXPECT_NE(edit.out.find(op), std::string::npos) << op;
    }
}

TEST(Zmp3Verbs, TopLevelHelpListsEveryVerbAndUnknownVerbsFail) {
    const auto help = Zmp3({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const std::string& verb : kVerbs) {
        EXPECT_NE(help.out.find("  " + verb + " "), std::string::npos) << verb;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"nosuch"}}) {
        const auto run = Zmp3(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
}

// Each verb named with a file it cannot read: exit 2, one line on stderr that names the verb,
// nothing on stdout, and no output file.
TEST(Zmp3Verbs, UnreadableFileExitsTwoWithOneLine) {
    ztest::TempDir dir;
    const std::string missing = (dir / "missing.mp3").string();
    const std::string folder = dir.Path().string();
    const std::string out = (dir / "out.mp3").string();
    const std::string good = ztest::FixturePath("sample.mp3").string();
    const std::vector<std::vector<std::string>> cases = {
        {"frames", missing},
        {"frames", folder},
        {"scan", missing},
        {"scan", "--summary", folder},
        {"splice", "-o", out, missing + ":0-1"},
        {"splice", "-o", out, good + ":0-9", folder + ":0-1"},
        {"edit", missing, "-o", out, "--erase", "0-1"},
        {"edit", folder, "-o", out},
        {"edit", good, "-o", out, "--open-paste", missing + ":0-1@0"},
        {"play", missing},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const auto run = Zmp3(args, {{"ZORVEL_AUDIO", "virtual"}});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const auto lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_TRUE(lines[0].starts_with("zmp3 " + args[0] + ": ")) << lines[0];
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
