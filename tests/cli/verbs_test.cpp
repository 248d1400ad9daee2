// What every verb shares: --help, --version and 'zmp3 help VERB', the GNU option syntax, the exit
// codes and the one form of messages, and how an unreadable file is refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using zclitest::Lines;
using zclitest::Zmp3;

// Both help tests loop over this list, so they cover a verb only once it is named here.
const std::vector<std::string> kVerbs = {"frames", "scan", "devices", "play", "splice", "edit"};
// Only the start of the exit code text, looked for as a substring, so the rest of it can change
// without touching the tests.
constexpr char kExitCodes[] = "exit codes: 0 done; 1 the work failed";

// The output of --help is the reference: -h and "help VERB" must print the same text, byte for
// byte. Help that was asked for goes to stdout and leaves stderr empty.
TEST(Zmp3Verbs, HelpAndVersionOfEachVerb) {
    for (const std::string& verb : kVerbs) {
        SCOPED_TRACE(verb);
        const auto run = Zmp3({verb, "--help"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.starts_with("usage: zmp3 " + verb)) << run.out;
        EXPECT_NE(run.out.find(kExitCodes), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Zmp3({verb, "-h"}).out, run.out);
        EXPECT_EQ(Zmp3({"help", verb}).out, run.out);
        const auto version = Zmp3({verb, "--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_TRUE(version.out.starts_with("zmp3 ")) << version.out;
    }
    const auto edit = Zmp3({"edit", "--help"});
    // Each name is searched for with its two hyphens, so "--paste" is not satisfied by
    // "--open-paste", where only one hyphen stands before the word.
    for (const char* op : {"--erase", "--crop", "--copy", "--cut", "--paste", "--undo", "--fade-in",
                           "--fade-out", "--autofade", "--delete-fade", "--level-down", "--level-up",
                           "--curve", "--marker", "--open-paste", "--yes", "--output"}) {
        EXPECT_NE(edit.out.find(op), std::string::npos) << op;
    }
}

TEST(Zmp3Verbs, ProgramHelpVersionAndUnknownVerbsOrOptions) {
    // Only the first element spells out its type; the braced ones after it take theirs from it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const auto help = Zmp3(args);
        EXPECT_EQ(help.exitCode, 0);
        for (const std::string& verb : kVerbs) {
            // Two spaces before the verb and one after match its row in the list of verbs, not a
            // mention such as "zmp3 play" in running text.
            EXPECT_NE(help.out.find("  " + verb + " "), std::string::npos) << verb;
        }
        EXPECT_NE(help.out.find(kExitCodes), std::string::npos);
    }
    const auto version = Zmp3({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.starts_with("zmp3 ")) << version.out;
    EXPECT_EQ(Lines(version.out).size(), 1u);

    struct Case {
        std::vector<std::string> args;
        std::string err;  // the first line, "" for the usage text
    };
    // Running without a verb is an error, not a request for help: the usage text goes to stderr
    // with exit 2, and stdout stays empty.
    for (const Case& c : {Case{{}, ""}, Case{{"nosuch"}, "zmp3: unknown verb 'nosuch' (see 'zmp3 --help')"},
                          Case{{"help", "nosuch"}, "zmp3: unknown verb 'nosuch' (see 'zmp3 --help')"},
                          Case{{"--bogus"}, "zmp3: unknown option '--bogus' (see 'zmp3 --help')"}}) {
        const auto run = Zmp3(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        // The next check reads the first line of stderr, so the test must stop here if there is
        // none.
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(Lines(run.err)[0], c.err.empty() ? "usage: zmp3 VERB [OPTION]... [ARG]..." : c.err);
    }
}

// GNU long options: "--opt value" and "--opt=value" alike, unique prefixes, "--" ending the
// options, and unknown options named as unknown.
TEST(Zmp3Verbs, OptionSyntax) {
    ztest::TempDir dir;
    const std::string in = ztest::FixturePath("sample.mp3").string();
    const std::string out = (dir / "out.mp3").string();
    // A file whose name looks like an option is reached after "--".
    const std::string dashed = (dir / "--erase").string();
    fs::copy_file(in, dashed);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
        int frames;  // frames written, -1 when nothing is
    };
    // Ends with the newline because stderr is compared whole below; a second line of output would
    // fail the case.
    const std::string see = " (see 'zmp3 edit --help')\n";
    // Ranges include both ends and the sample has 767 frames, so erasing 0-9 leaves 757 and
    // cropping to 0-9 leaves 10. "--era" fits only --erase and is accepted, while "--fade" fits
    // both --fade-in and --fade-out and is refused as unknown. After "--" even "--erase" is an
    // operand, one more than edit takes.
    const std::vector<Case> cases = {
        {{"edit", in, "-o", out, "--erase", "0-9"}, 0, "", 757},
        {{"edit", in, "--output=" + out, "--erase=0-9"}, 0, "", 757},
        {{"edit", "--output", out, "--erase", "0-9", in}, 0, "", 757},
        {{"edit", in, "-o" + out, "--era=0-9"}, 0, "", 757},
        {{"edit", "-o", out, "--crop", "0-9", "--", dashed}, 0, "", 10},
        {{"edit", in, "-o", out, "--bogus", "1"}, 2, "zmp3 edit: unknown option '--bogus'" + see, -1},
        {{"edit", in, "-o", out, "--bogus=1"}, 2, "zmp3 edit: unknown option '--bogus'" + see, -1},
        {{"edit", in, "-o", out, "-x"}, 2, "zmp3 edit: unknown option '-x'" + see, -1},
        {{"edit", in, "-o", out, "--fade"}, 2, "zmp3 edit: unknown option '--fade'" + see, -1},
        {{"edit", in, "-o", out, "--erase"}, 2, "zmp3 edit: option '--erase' needs a value" + see, -1},
        {{"edit", in, "-o", out, "--yes=1"}, 2, "zmp3 edit: option '--yes' takes no value" + see, -1},
        {{"edit", in, "--crop", "0-9"}, 2, "zmp3 edit: no output file -o OUT" + see, -1},
        {{"edit", "-o", out, "--", in, "--erase", "0-9"},
         2,
         "zmp3 edit: unexpected operand '--erase'" + see,
         -1},
        {{"edit", in, "-o", out, "--crop", "0-a"},
         2,
         "zmp3 edit: --crop 0-a: bad position or range for 767 frames\n",
         -1},
        {{"scan", "--summary", "--", dashed}, 0, "", -1},
        {{"scan", "--summary=1", in},
         2,
         "zmp3 scan: option '--summary' takes no value (see 'zmp3 scan --help')\n",
         -1},
        {{"splice", "--out", out, "--level=300", in},
         2,
         "zmp3 splice: level 300 is not in 0..255 (see 'zmp3 splice --help')\n",
         -1},
        {{"play", "--loop=0", in},
         2,
         "zmp3 play: --loop wants a count of at least 1 (see 'zmp3 play --help')\n",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
        // Removes the output of the case before, so that the check for a missing file speaks of
        // this run. Removing a file that is not there is no error.
        fs::remove(out);
        const auto run = Zmp3(c.args, {{"ZORVEL_AUDIO", "virtual"}});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // For the cases that succeed this also shows that the summary goes to stdout when the
        // output is a named file.
        EXPECT_EQ(run.err, c.err);
        if (c.frames >= 0) {
            // The summary starts with the output path as given and the frame count; what follows
            // the comma is left open.
            EXPECT_TRUE(run.out.starts_with(out + ": " + std::to_string(c.frames) + " frames, ")) << run.out;
        } else {
            EXPECT_EQ(fs::exists(out), false);
        }
    }
}

// Each verb's missing or extra operands: exit 2 and one line naming the verb and its --help.
TEST(Zmp3Verbs, MissingAndExtraOperandsOfEachVerb) {
    const std::string in = ztest::FixturePath("sample.mp3").string();
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // The verb in the expected message comes from args[0], so a case gives only the reason.
    // devices takes no operands and so has just the extra one. For splice, "IN:5" is refused
    // because a range needs both ends. The relative x.mp3 is never written, since these runs end
    // before any work.
    const std::vector<Case> cases = {
        {{"frames"}, "no input FILE"},
        {{"frames", in, in}, "unexpected operand '" + in + "'"},
        {{"scan"}, "no input FILE"},
        {{"scan", in, "x"}, "unexpected operand 'x'"},
        {{"devices", "x"}, "unexpected operand 'x'"},
        {{"play"}, "no input FILE"},
        {{"play", in, "x"}, "unexpected operand 'x'"},
        {{"play", "--range=0-1", "--around=0-1", in}, "--range and --around name one range, once"},
        {{"splice", in}, "no output file -o OUT"},
        {{"splice", "-o", "x.mp3"}, "no input IN"},
        {{"splice", "-o", "x.mp3", "--level=1", "--shift=1", in},
         "--level and --shift are given once, one of them"},
        {{"splice", "-o", "x.mp3", in + ":5"}, "'" + in + ":5' is not IN or IN:A-B"},
        {{"edit", "-o", "x.mp3"}, "no input file IN"},
        {{"edit", in, "x", "-o", "x.mp3"}, "unexpected operand 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto run = Zmp3(c.args, {{"ZORVEL_AUDIO", "virtual"}});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "zmp3 " + c.args[0] + ": " + c.reason + " (see 'zmp3 " + c.args[0] + " --help')\n");
    }
}

// "-o -": the file goes to standard output and the summary to stderr; nothing is left behind.
TEST(Zmp3Verbs, EditWritesToStandardOutput) {
    // The child gets this directory as TMPDIR, so a temporary file it left behind would show up
    // here. The named output goes to the other directory to keep this one free for that check.
    ztest::TempDir tmp;
    ztest::TempDir dir;
    const std::string in = ztest::FixturePath("sample.mp3").string();
    // Frames 0 to 99 with both ends included are the 100 frames the summary must report, under the
    // name "-".
    const auto piped = Zmp3({"edit", in, "-o", "-", "--crop", "0-99"}, {{"TMPDIR", tmp.Path().string()}});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(piped.err.starts_with("-: 100 frames, ")) << piped.err;
    const auto named = Zmp3({"edit", in, "-o", (dir / "out.mp3").string(), "--crop", "0-99"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    // The bytes on stdout must equal a file written by name with the same edit, so a summary line
    // mixed into the stream would fail here.
    EXPECT_TRUE(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()) ==
                ztest::ReadFileBytes(dir / "out.mp3"));
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

// Each verb named with a file it cannot read: exit 1, one line "zmp3 VERB: PATH: reason" with the
// system's reason, nothing on stdout, and no output file.
TEST(Zmp3Verbs, UnreadableFileExitsOneWithTheSystemsReason) {
    ztest::TempDir dir;
    const std::string missing = (dir / "missing.mp3").string();
    // The test's own directory serves as the unreadable input and also as an output path. On Linux
    // a directory can be opened for reading and only the read fails, so this takes another path
    // through the error handling than a missing file.
    const std::string folder = dir.Path().string();
    const std::string out = (dir / "out.mp3").string();
    const std::string good = ztest::FixturePath("sample.mp3").string();
    // The system's texts for ENOENT and EISDIR, expected word for word at the end of the message.
    const std::string noEntry = "No such file or directory";
    const std::string isFolder = "Is a directory";
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string reason;
    };
    // The path in the message is the bare file, without the range or the "@0" typed after it. One
    // splice case puts the bad file after a good one, where a partly written output could be left.
    // In the last two cases the input is fine and the output is not, so the output path is the one
    // named.
    const std::vector<Case> cases = {
        {{"frames", missing}, missing, noEntry},
        {{"frames", folder}, folder, isFolder},
        {{"scan", missing}, missing, noEntry},
        {{"scan", "--summary", folder}, folder, isFolder},
        {{"splice", "-o", out, missing + ":0-1"}, missing, noEntry},
        {{"splice", "-o", out, missing}, missing, noEntry},
        {{"splice", "-o", out, good + ":0-9", folder + ":0-1"}, folder, isFolder},
        {{"edit", missing, "-o", out, "--erase", "0-1"}, missing, noEntry},
        {{"edit", folder, "-o", out}, folder, isFolder},
        {{"edit", good, "-o", out, "--open-paste", missing + ":0-1@0"}, missing, noEntry},
        {{"play", missing}, missing, noEntry},
        {{"edit", good, "-o", folder}, folder, isFolder},
        {{"splice", "-o", (dir / "no" / "out.mp3").string(), good},
         (dir / "no" / "out.mp3").string(),
         noEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const auto run = Zmp3(c.args, {{"ZORVEL_AUDIO", "virtual"}});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        // Compared whole, so one line is all that may appear on stderr.
        EXPECT_EQ(run.err, "zmp3 " + c.args[0] + ": " + c.path + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
    // The check in the loop looks for one name only. Listing the directory also finds a leftover
    // under a different name, and comparing paths rather than a count makes a failure print it.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.Path()), {}), std::vector<fs::path>{});
}

}  // namespace
