/*
 * Turns a verb's arguments into named options and operands, words the one-line messages, and puts
 * a temporary file in the place of standard output. ParseCommandLine leaves the scanning to
 * getopt_long, then either fills the CommandLine or gives the exit code to end with.
 * UnreadableReason and UnwritableReason ask the file system at the moment of the call, so they
 * describe its state then and not an earlier error. An OutputTarget is used in a fixed order:
 * write to Path(), call Finish() to copy the data out, and let the destructor remove the folder.
 */
#include "cli/options.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zmp3 {

const char kExitCodeHelp[] =
    "\nexit codes: 0 done; 1 the work failed (unreadable input, no MPEG audio frames, a failed\n"
    "write); 2 bad usage (unknown option, missing operand, bad position); 3 the document has\n"
    "markers and --yes was not given.\n";

namespace {

// Ids for options without a letter. They lie above every char value, so none can be mistaken for a
// short option, ':' or '?'. The spec at index 2, if it has no letter, gets 0x10102.
constexpr int kHelpId = 0x10000;
constexpr int kVersionId = 0x10001;
constexpr int kFirstLongId = 0x10100;

std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace

bool CommandLine::Has(std::string_view name) const {
    for (const GivenOption& option : options) {
        if (option.name == name) {
            return true;
        }
    }
    return false;
}

// Overwrites the value while going forward, so "-o a -o b" gives b. An option given with an empty
// value yields an empty string, which is not the same as nothing.
std::optional<std::string> CommandLine::Last(std::string_view name) const {
    std::optional<std::string> value;
    for (const GivenOption& option : options) {
        if (option.name == name) {
            value = option.value;
        }
    }
    return value;
}

void PrintVersion() {
    std::printf("zmp3 %s\n", Z_VERSION);
}

void Report(std::string_view verb, std::string_view text) {
    // A string_view need not end in a zero byte, so its length goes along as the precision of
    // %.*s.
    std::fprintf(stderr, "zmp3 %.*s: %s\n", static_cast<int>(verb.size()), verb.data(),
                 OneLine(text).c_str());
}

void ReportFile(std::string_view verb, std::string_view path, std::string_view reason) {
    std::fprintf(stderr, "zmp3 %.*s: %.*s: %s\n", static_cast<int>(verb.size()), verb.data(),
                 static_cast<int>(path.size()), path.data(), OneLine(reason).c_str());
}

int UsageError(std::string_view verb, std::string_view text) {
    std::fprintf(stderr, "zmp3 %.*s: %s (see 'zmp3 %.*s --help')\n", static_cast<int>(verb.size()),
                 verb.data(), OneLine(text).c_str(), static_cast<int>(verb.size()), verb.data());
    return kExitUsage;
}

std::optional<int> ParseCommandLine(std::string_view verb, const char* usage,
                                    std::span<const OptionSpec> specs, Args args, CommandLine& line) {
    // getopt_long wants writable, zero-terminated strings behind a char* array. All strings are
    // stored before the first pointer is taken, because a reallocation of the vector would leave
    // argv dangling. Element 0 stands for the program name, which getopt skips.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("zmp3 " + std::string(verb));
    for (const std::string_view arg : args) {
        storage.emplace_back(arg);
    }
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // A leading ':' reports a missing value apart from an unknown option; getopt prints nothing.
    std::string shortOptions = ":h";
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& spec = specs[i];
        // An option with a letter uses it as its id, so -o and --output come back from getopt_long
        // as the same number.
        const int id = spec.shortName != 0 ? spec.shortName : kFirstLongId + static_cast<int>(i);
        longOptions.push_back(
            option{spec.name, spec.takesValue ? required_argument : no_argument, nullptr, id});
        if (spec.shortName != 0) {
            shortOptions += spec.shortName;
            if (spec.takesValue) {
                shortOptions += ':';
            }
        }
    }
    longOptions.push_back(option{"help", no_argument, nullptr, kHelpId});
    longOptions.push_back(option{"version", no_argument, nullptr, kVersionId});
    // getopt_long finds the end of the table by this all-zero entry.
    longOptions.push_back(option{nullptr, 0, nullptr, 0});

    // Reverses the choice of id made above; null for help, version and a letter that no spec has.
    const auto specOf = [&](int id) -> const OptionSpec* {
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if ((specs[i].shortName != 0 && specs[i].shortName == id) ||
                (specs[i].shortName == 0 && kFirstLongId + static_cast<int>(i) == id)) {
                return &specs[i];
            }
        }
        return nullptr;
    };
    // The option as the user wrote it, without a value after '='.
    const auto written = [&](int index) {
        // Index 0 is the made-up program name, so it and anything out of range give an empty text.
        std::string text = index >= 1 && index < static_cast<int>(storage.size()) ? argv[index] : "";
        if (text.starts_with("--")) {
            text = text.substr(0, text.find('='));
        }
        return text;
    };

    opterr = 0;
    optind = 0;  // glibc: start afresh, also for a second parse in one process
    const int argc = static_cast<int>(argv.size()) - 1;
    bool help = false;
    bool version = false;
    for (;;) {
        const int id = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (id == -1) {
            break;
        }
        // Help and version are only noted here, so a bad option later on the line still ends in a
        // usage error. When both are given, help wins.
        if (id == 'h' || id == kHelpId) {
            help = true;
        } else if (id == kVersionId) {
            version = true;
        } else if (id == ':') {
            // optopt holds the id of the option that lacks its value, so a bare -o is reported by
            // its long name, as '--output'.
            const OptionSpec* spec = specOf(optopt);
            return UsageError(
                verb, "option '" + (spec != nullptr ? "--" + std::string(spec->name) : written(optind - 1)) +
                          "' needs a value");
        } else if (id == '?') {
            // glibc leaves optopt 0 for an unknown or ambiguous long option, and sets it to the
            // option's id when a value was given to one that takes none.
            if (optopt == 0) {
                return UsageError(verb, "unknown option '" + written(optind - 1) + "'");
            }
            const OptionSpec* spec = specOf(optopt);
            if (optopt == kHelpId || optopt == kVersionId || (spec != nullptr && !spec->takesValue)) {
                return UsageError(verb, "option '" + written(optind - 1) + "' takes no value");
            }
            return UsageError(verb, std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        } else if (const OptionSpec* spec = specOf(id)) {
            line.options.push_back(
                GivenOption{spec->name, spec->takesValue && optarg != nullptr ? optarg : ""});
        }
    }
    if (help) {
        std::fputs(usage, stdout);
        std::fputs(kExitCodeHelp, stdout);
        return kExitOk;
    }
    if (version) {
        PrintVersion();
        return kExitOk;
    }
    // By default glibc moves operands behind the options while it scans, so "IN -o OUT" works and
    // everything from optind on is an operand, in the order given.
    for (int i = optind; i < argc; ++i) {
        line.operands.emplace_back(argv[i]);
    }
    return std::nullopt;
}

// Opening a folder read-only succeeds, so the open descriptor is checked as well and a folder is
// reported as EISDIR.
std::optional<std::string> UnreadableReason(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat info {};
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    if (folder) {
        return std::strerror(EISDIR);
    }
    return std::nullopt;
}

// Tries the likely causes in turn: the path is a folder, or its parent is missing, no folder or
// not writable. When none applies, as on a full disk, the general sentence is given.
std::string UnwritableReason(const std::string& path) {
    std::error_code error;
    const std::filesystem::path target(path);
    if (std::filesystem::is_directory(target, error)) {
        return std::strerror(EISDIR);
    }
    std::filesystem::path folder = target.parent_path();
    // A bare name such as out.mp3 has an empty parent path, which stands for the current folder.
    if (folder.empty()) {
        folder = ".";
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        return std::strerror(errno);
    }
    return "the file could not be written";
}

// toStdout_ is declared before path_, so the name is compared with "-" before it is moved from.
OutputTarget::OutputTarget(std::string name) : toStdout_(name == "-"), path_(std::move(name)) {
    if (!toStdout_) {
        return;
    }
    // The path stays empty unless the folder is made, which is how a caller learns of the failure.
    path_.clear();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/zmp3-XXXXXX";
    // mkdtemp replaces the X's in place, so afterwards pattern holds the name of the new folder.
    if (::mkdtemp(pattern.data()) != nullptr) {
        dir_ = pattern;
        path_ = dir_ + "/out.mp3";
    }
}

OutputTarget::~OutputTarget() {
    if (!dir_.empty()) {
        // With an error_code a failed removal is not thrown out of the destructor; the result is
        // dropped.
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }
}

bool OutputTarget::Finish() {
    if (!toStdout_) {
        return true;
    }
    std::FILE* in = std::fopen(path_.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        if (std::fwrite(buffer, 1, n, stdout) != n) {
            ok = false;
            break;
        }
    }
    // A read error ends the loop just as the end of the file does; ferror tells them apart and
    // must be asked before fclose.
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // The flush comes first in the condition so that it runs even after a failed copy; buffered
    // data may fail to go out only here.
    return std::fflush(stdout) == 0 && ok;
}

}  // namespace zmp3
