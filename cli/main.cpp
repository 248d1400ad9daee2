/*
 * Picks a verb by the first argument and runs it with the arguments after it, returning its result
 * as the exit code. The verb table decides where a verb runs: an entry with a function is called
 * directly, and one with a null function goes by name to a module loaded at run time. General
 * help, the version and usage errors are answered here without loading that module.
 */
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/verb_module.h"
#include "cli/verbs.h"
#include "platform/program_module.h"

namespace zmp3 {

// Each verb lives in its own verb_<name>.cpp. The two below are built into the program; the
// others, which read settings, tags or loudness, into the verb module (verb_module.h).
int RunFrames(Args args);
int RunScan(Args args);

namespace {

// The usage text lists the verbs in this order. A null function is a valid entry, so call verbs
// through RunVerb and not through the pointer itself.
constexpr std::array kVerbs{
    Verb{"frames", "list every frame of a file with its header and side information", RunFrames},
    Verb{"scan", "list the Layer III frames a file's scan reports, with levels and times", RunScan},
    Verb{"devices", "list the audio output devices", nullptr},
    Verb{"play", "play a file, or a range of its frames, through the editor's player", nullptr},
    Verb{"splice", "write ranges of frames of one or more files into a new file, losslessly", nullptr},
    Verb{"edit", "apply edits and fades to a file and save the result losslessly", nullptr},
    Verb{"split", "cut a file into tracks at markers, a cue sheet's tracks, times or equal parts", nullptr},
    Verb{"cue", "write a file's markers as a cue sheet beside it", nullptr},
    Verb{"loudness", "measure the EBU R128 loudness of files, or of files as an album", nullptr},
    Verb{"normalize", "bring files to a loudness by whole gain steps, losslessly", nullptr},
    Verb{"replaygain", "write ReplayGain 2.0 values into files' tags", nullptr},
    Verb{"silence", "list the silent stretches of a file", nullptr},
};

int RunInModule(std::string_view name, Args args) {
    std::string failure;
    // The cast is unchecked, so the module's function must have exactly the type RunModuleVerbFn.
    // RTLD_NOW resolves the module's function symbols while loading, so a missing one fails here
    // and not in the middle of a verb.
    const auto run = reinterpret_cast<RunModuleVerbFn>(zplatform::LoadProgramModule(
        Z_VERB_MODULE, Z_VERB_MODULE_FROM_PROGRAM, kRunModuleVerbSymbol, RTLD_NOW | RTLD_LOCAL, failure));
    if (run == nullptr) {
        std::fprintf(stderr, "zmp3: the verb module %s is missing or broken%s%s\n", Z_VERB_MODULE,
                     failure.empty() ? "" : ": ", failure.c_str());
        return kExitFailed;
    }
    // One entry point serves all the module's verbs, which is why the name goes along with the
    // arguments.
    return run(name, args.data(), args.size());
}

int RunVerb(const Verb& verb, Args args) {
    return verb.run != nullptr ? verb.run(args) : RunInModule(verb.name, args);
}

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: zmp3 VERB [OPTION]... [ARG]...\n"
        "       zmp3 help [VERB] | --help | --version\n"
        "Lossless MPEG audio Layer III tool: walks, scans and edits files frame by frame, never "
        "re-encoding.\n"
        "\nverbs:\n",
        out);
    for (const Verb& verb : kVerbs) {
        // A string_view need not end in a zero byte, so each length is passed as the precision,
        // which printf takes as an int. The width 10 fits the longest name, "replaygain"; a longer
        // one would push its summary out of line.
        std::fprintf(out, "  %-10.*s %.*s\n", static_cast<int>(verb.name.size()), verb.name.data(),
                     static_cast<int>(verb.summary.size()), verb.summary.data());
    }
    std::fputs(
        "\n'zmp3 VERB --help' or 'zmp3 help VERB' describes one verb. Options take their value as\n"
        "'--opt VALUE' or '--opt=VALUE'; '--' ends the options. '-o -' writes to standard output.\n"
        "\nzmp3 reads the editor's settings (\"GrowFrames\", the \"FadeOpts\" values, \"audio device\")\n"
        "from its settings file, $XDG_CONFIG_HOME/Quellix Zidevavidevezo/Zorvel MP3.conf, and never\n"
        "writes them.\n",
        out);
    std::fputs(kExitCodeHelp, out);
}

// The pointer leads into the static table, so it stays valid for the whole run; null means no such
// verb.
const Verb* FindVerb(std::string_view name) {
    for (const Verb& verb : kVerbs) {
        if (verb.name == name) {
            return &verb;
        }
    }
    return nullptr;
}

int UnknownVerb(std::string_view name) {
    std::fprintf(stderr, "zmp3: unknown verb '%.*s' (see 'zmp3 --help')\n", static_cast<int>(name.size()),
                 name.data());
    return kExitUsage;
}

}  // namespace

std::span<const Verb> AllVerbs() {
    return kVerbs;
}

}  // namespace zmp3

int main(int argc, char** argv) {
    using namespace zmp3;
    // The views point into argv and copy no text.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string_view first = args[0];
    // A lone "help" is handled here, so the "help" branch further down can read args[1] without a
    // length check.
    if (first == "--help" || first == "-h" || (first == "help" && args.size() == 1)) {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (first == "--version") {
        PrintVersion();
        return kExitOk;
    }
    if (first == "help") {
        const Verb* verb = FindVerb(args[1]);
        if (verb == nullptr) {
            return UnknownVerb(args[1]);
        }
        // "zmp3 help play" thus runs the same code as "zmp3 play --help", and each verb keeps its
        // own help text. Words after the verb's name are ignored.
        const std::vector<std::string_view> help = {"--help"};
        return RunVerb(*verb, help);
    }
    if (first.starts_with("-")) {
        // Prints argv[1], the same text as first, because %s needs the closing zero byte.
        std::fprintf(stderr, "zmp3: unknown option '%s' (see 'zmp3 --help')\n", argv[1]);
        return kExitUsage;
    }
    // For "zmp3 scan a.mp3" the verb receives only "a.mp3", its own name being cut off.
    const Verb* verb = FindVerb(first);
    if (verb == nullptr) {
        return UnknownVerb(first);
    }
    // The verbs built in read no settings; the module's verbs read the editor's.
    return RunVerb(*verb, Args(args).subspan(1));
}
