// The editor's program: it starts the scan of the file named first on its command line and the
// font configuration's load, then loads the editor (app/editor_module.h), which takes the scanned
// document when it opens that file.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/early_scan.h"
#include "app/editor_module.h"
#include "platform/program_module.h"

namespace {

constexpr char kProgram[] = "zorvel-mp3";

bool SameLetters(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(word[i])) {
            return false;
        }
    }
    return true;
}

// The file to scan at once: the first one of a command line of file names alone. Options (the
// editor's own, which end it at once, and Qt's) and the registration switches, which open nothing,
// leave the files to be opened the usual way.
const char* FirstFileToScan(int argc, char** argv) {
    const char* first = nullptr;
    bool namesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!namesOnly && argument == "--") {
            namesOnly = true;
            continue;
        }
        if (!namesOnly && argument.size() > 1 && argument.front() == '-') {
            return nullptr;
        }
        if (first == nullptr) {
            first = argv[i];
        }
    }
    // A switch is the end of the command line: "/", "-" or "--" at the start of a word and the
    // switch's name (registration.h).
    if (argc >= 2) {
        std::string_view last = argv[argc - 1];
        if (const std::size_t space = last.rfind(' '); space != std::string_view::npos) {
            last.remove_prefix(space + 1);
        }
        for (const std::string_view lead : {"/", "-", "--"}) {
            if (last.starts_with(lead) && (SameLetters(last.substr(lead.size()), "RegServer") ||
                                           SameLetters(last.substr(lead.size()), "UnregServer"))) {
                return nullptr;
            }
        }
    }
    return first;
}

zapp::RunEditorFn LoadEditor() {
    std::string failure;
    // Lazily bound, as the libraries under it would be had the program linked them: binding
    // every function of them now costs the start milliseconds.
    const auto run = reinterpret_cast<zapp::RunEditorFn>(
        zplatform::LoadProgramModule(Z_EDITOR_MODULE, Z_EDITOR_MODULE_FROM_PROGRAM, zapp::kRunEditorSymbol,
                                     RTLD_LAZY | RTLD_LOCAL, failure));
    if (run == nullptr) {
        std::fprintf(stderr, "%s: the editor's module %s is missing or broken%s%s\n", kProgram,
                     Z_EDITOR_MODULE, failure.empty() ? "" : ": ", failure.c_str());
    }
    return run;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps some of what it reads in data of the thread that read it (main() below), which
// the leak checker counts as lost once that thread has ended.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
// Else the suppression's count would be printed at the end of every run.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

int main(int argc, char** argv) {
    std::unique_ptr<zapp::EarlyScan> scan;
    if (const char* file = FirstFileToScan(argc, argv)) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(file, error);
        if (!error) {
            scan = std::make_unique<zapp::EarlyScan>(path.string());
        }
    }
    // The editor's first text needs the font configuration, whose files take milliseconds to read:
    // they are read here while the editor loads. Qt then finds the configuration loaded.
    std::thread fonts([] { FcInit(); });
    const zapp::RunEditorFn run = LoadEditor();
    fonts.join();
    if (run == nullptr) {
        return 1;
    }
    return run(argc, argv, scan.get());
}
