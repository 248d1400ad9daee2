/*
 * Starts a child process with a chosen environment, waits for it and hands back its exit code and
 * captured output; further functions turn such output into numbers and lists. Run, Zmp3 and
 * Zmp3Interrupted are thin entries to RunChild, which builds the argument and environment arrays,
 * spawns, waits and then reads the two capture files. The ffprobe and mp3val readers call Run,
 * split its output with Lines and give an empty list or a negative number when nothing usable was
 * printed.
 */
#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/fixtures.h"

extern char** environ;

namespace zclitest {

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the process has a handler installed for `signal` (the SigCgt mask of /proc).
bool CatchesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigCgt:")) {
            // The mask is hexadecimal with signal n at bit n - 1: for SIGINT (2) a mask of 4002
            // shifted right by 1 is 2001, whose low bit is set.
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
        }
    }
    // Reached when the status file cannot be read or has no such line.
    return false;
}

RunResult RunChild(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, bool interrupt) {
    // Output goes to files rather than pipes, so that a child that writes a lot to both streams
    // can never block on one while the test reads the other.
    ztest::TempDir dir;
    const std::string outPath = (dir / "stdout").string();
    const std::string errPath = (dir / "stderr").string();

    std::vector<std::string> envText;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string line(*entry);
        // An inherited entry that `env` also names is left out, so the child gets one definition
        // of it; "HOME=/root" is compared as "HOME".
        if (!env.contains(line.substr(0, line.find('=')))) {
            envText.push_back(line);
        }
    }
    for (const auto& [name, value] : env) {
        envText.push_back(name + "=" + value);
    }
    // The pointers refer into the strings of envText, so that vector must be complete first: a
    // later push_back could move the strings. argText and argv below follow the same order.
    std::vector<char*> envp;
    for (std::string& line : envText) {
        envp.push_back(line.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its standard input meets end of file at once instead of waiting on the
    // test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    RunResult result;
    // posix_spawnp returns the error number itself, so 0 means started. On failure exitCode keeps
    // its -1.
    if (spawned != 0) {
        result.err = "cannot start " + program;
        return result;
    }
    int status = 0;
    pid_t waited = -1;
    // The polling ends with waited at 0 when the child is alive and has its handler, or at pid
    // when it exited first. Signalling before the handler exists would just kill the child.
    if (interrupt) {
        // Ctrl+C as soon as the child listens for it.
        while ((waited = waitpid(pid, &status, WNOHANG)) == 0 && !CatchesSignal(pid, SIGINT)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (waited == 0) {
            kill(pid, SIGINT);
            // Sends control into the blocking wait below. A child already reaped by the polling
            // must skip that wait, since its status can be collected once.
            waited = -1;
        }
    }
    while (waited < 0) {
        waited = waitpid(pid, &status, 0);
        // A wait broken off by a signal to the test is repeated; another error gives up and leaves
        // exitCode at -1.
        if (waited < 0 && errno != EINTR) {
            break;
        }
    }
    if (waited == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadText(outPath);
    result.err += ReadText(errPath);
    return result;
}

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env) {
    return RunChild(program, args, env, false);
}

namespace {

// zmp3 reads the editor's settings file: the tests give it an empty configuration folder of
// their own unless they name one.
std::map<std::string, std::string> WithOwnSettings(std::map<std::string, std::string> env) {
    static const ztest::TempDir config;
    // emplace does nothing when the key is present, so a caller's own folder wins.
    env.emplace("XDG_CONFIG_HOME", config.Path().string());
    return env;
}

}  // namespace

RunResult Zmp3(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return RunChild(Z_ZMP3_PATH, args, WithOwnSettings(env), false);
}

RunResult Zmp3Interrupted(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
    return RunChild(Z_ZMP3_PATH, args, WithOwnSettings(env), true);
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab the length is npos - start, which substr cuts to the rest of the
        // line. An empty line thus gives one empty field, and "a\t" gives "a" and "".
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

std::vector<std::uint64_t> FfprobeFramePositions(const std::filesystem::path& file) {
    const RunResult probe = Run("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                            "packet=pos", "-of", "csv=p=0", file.string()});
    std::vector<std::uint64_t> positions;
    for (const std::string& line : Lines(probe.out)) {
        // Lines that are not plain digits, such as "N/A", are skipped. The empty check is needed
        // because find_first_not_of also returns npos for an empty line, on which stoull would
        // throw.
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            positions.push_back(std::stoull(line));
        }
    }
    return positions;
}

int Mp3valFrameCount(const std::filesystem::path& file) {
    const RunResult check = Run("mp3val", {file.string()});
    for (const std::string& line : Lines(check.out)) {
        // INFO: "FILE": 116 MPEG frames (MPEG 1 Layer III), no tags, CBR
        const std::size_t mark = line.find(" MPEG frames");
        // Searching backwards from the mark finds the separator nearest the count, even if the
        // file name holds the same characters. The 3 added below skips the quote, colon and space,
        // leaving "116".
        const std::size_t colon = line.rfind("\": ", mark);
        if (line.starts_with("INFO:") && mark != std::string::npos && colon != std::string::npos) {
            return std::stoi(line.substr(colon + 3, mark - colon - 3));
        }
    }
    return -1;
}

std::vector<std::string> Mp3valWarnings(const std::filesystem::path& file) {
    std::vector<std::string> warnings;
    // Lines returns strings of its own, so they outlast the temporary RunResult.
    for (const std::string& line : Lines(Run("mp3val", {file.string()}).out)) {
        if (line.starts_with("WARNING:") && line.find("No supported tags") == std::string::npos) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

double FfprobeDuration(const std::filesystem::path& file) {
    const RunResult probe =
        Run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
    const auto lines = Lines(probe.out);
    // stod throws on text that is no number, so an empty or "N/A" first line is sorted out
    // beforehand.
    return lines.empty() || lines[0].empty() || lines[0] == "N/A" ? -1.0 : std::stod(lines[0]);
}

}  // namespace zclitest
