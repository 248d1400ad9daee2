#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/verbs.h"

namespace zmp3 {

// Each verb lives in its own verb_<name>.cpp and is declared here.
int RunFrames(Args args);
int RunScan(Args args);
int RunDevices(Args args);
int RunPlay(Args args);
int RunSplice(Args args);
int RunEdit(Args args);

namespace {

constexpr std::array kVerbs{
    Verb{"frames", "list every frame of a file with its header and side information", RunFrames},
    Verb{"scan", "list the Layer III frames a file's scan reports, with levels and times", RunScan},
    Verb{"devices", "list the audio output devices", RunDevices},
    Verb{"play", "play a file, or a range of its frames, through the editor's player", RunPlay},
    Verb{"splice", "write ranges of frames of one or more files into a new file, losslessly", RunSplice},
    Verb{"edit", "apply edits and fades to a file and save the result losslessly", RunEdit},
};

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: zmp3 VERB [ARGS...]\n"
        "Lossless MPEG audio Layer III tool: walks, scans and edits files frame by frame, never "
        "re-encoding.\n"
        "\nverbs:\n",
        out);
    for (const Verb& verb : kVerbs) {
        std::fprintf(out, "  %-10.*s %.*s\n", static_cast<int>(verb.name.size()), verb.name.data(),
                     static_cast<int>(verb.summary.size()), verb.summary.data());
    }
    std::fputs("\n'zmp3 VERB --help' describes one verb.\n", out);
}

}  // namespace

std::span<const Verb> AllVerbs() {
    return kVerbs;
}

}  // namespace zmp3

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        zmp3::PrintUsage(stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        zmp3::PrintUsage(stdout);
        return 0;
    }
    for (const zmp3::Verb& verb : zmp3::AllVerbs()) {
        if (verb.name == args[0]) {
            return verb.run(zmp3::Args(args).subspan(1));
        }
    }
    std::fprintf(stderr, "zmp3: unknown verb '%s' (see zmp3 --help)\n", argv[1]);
    return 2;
}
