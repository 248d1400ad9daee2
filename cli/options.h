#pragma once
// What every verb of zmp3 shares: the exit codes, the GNU-style command-line parser, the one form
// of its messages ("zmp3 VERB: PATH: reason") and writing an output to standard output.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/verbs.h"

namespace zmp3 {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // unreadable input, no frames, a failed write
inline constexpr int kExitUsage = 2;    // unknown option, missing operand, bad position
inline constexpr int kExitMarkers = 3;  // the document has markers and --yes was not given

// The exit-code table every verb's --help ends with.
extern const char kExitCodeHelp[];

// The reason a file without frames is refused, the same for every verb.
inline constexpr char kNoFrames[] = "no MPEG audio Layer III frames";

struct OptionSpec {
    const char* name;  // the long name, without "--"
    char shortName;    // 0 for none
    bool takesValue;
};

struct GivenOption {
    std::string name;  // the long name, also when the short one was given
    std::string value;
};

struct CommandLine {
    std::vector<GivenOption> options;  // in the order given
    std::vector<std::string> operands;

    bool Has(std::string_view name) const;
    // The value of the last occurrence, or nothing.
    std::optional<std::string> Last(std::string_view name) const;
};

// Parses the arguments after the verb's name with getopt_long: "--opt value", "--opt=value",
// unique prefixes of long options, "--" ends the options, -h/--help prints `usage` with the exit
// codes, --version the version. Gives nothing to go on, or the exit code the verb ends with
// (after help or version, or after a usage message).
std::optional<int> ParseCommandLine(std::string_view verb, const char* usage,
                                    std::span<const OptionSpec> specs, Args args, CommandLine& line);

void PrintVersion();

// "zmp3 VERB: TEXT"; line breaks become spaces.
void Report(std::string_view verb, std::string_view text);
// "zmp3 VERB: PATH: REASON".
void ReportFile(std::string_view verb, std::string_view path, std::string_view reason);
// "zmp3 VERB: TEXT (see 'zmp3 VERB --help')"; gives kExitUsage.
int UsageError(std::string_view verb, std::string_view text);

// Why `path` cannot be read as an input file (strerror), or nothing when it can be opened.
std::optional<std::string> UnreadableReason(const std::string& path);
// Why a file cannot be written at `path`, as well as it can be told after a failed write.
std::string UnwritableReason(const std::string& path);

// An output named on the command line; "-" is standard output, written through a private
// temporary file that is copied out once complete.
class OutputTarget {
  public:
    explicit OutputTarget(std::string name);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    bool IsStdout() const { return toStdout_; }
    // Where to write; empty when no temporary folder could be made for standard output.
    const std::string& Path() const { return path_; }
    // The name messages use.
    std::string Shown() const { return toStdout_ ? "standard output" : path_; }
    // Copies the finished file to standard output (nothing for a named file); false on failure.
    bool Finish();
    // Where the summary of what was written goes: stderr when the data went to stdout.
    std::FILE* SummaryStream() const { return toStdout_ ? stderr : stdout; }

  private:
    bool toStdout_ = false;
    std::string dir_;
    std::string path_;
};

}  // namespace zmp3
