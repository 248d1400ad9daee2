#pragma once
// Runs a program as a child process with its standard output and error captured, for checking the
// zmp3 front end and the independent tools it is compared with (ffprobe, mp3val, mp3gain).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zclitest {

struct RunResult {
    int exitCode = -1;  // -1 when the program could not be started or did not exit normally
    std::string out;
    std::string err;
};

// `program` is looked up in PATH unless it holds a '/'. `env` adds to or replaces variables of the
// test's own environment for the child only.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});

// The zmp3 built beside these tests.
RunResult Zmp3(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
// zmp3 sent SIGINT once it has a handler for it, as a user pressing Ctrl+C while it plays.
RunResult Zmp3Interrupted(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {});

// Lines of a text without their '\n'; a last line without one counts too.
std::vector<std::string> Lines(const std::string& text);
// Fields of a line split at every tab.
std::vector<std::string> Fields(const std::string& line);

// Independent readings of an MPEG audio file by other tools.
// Byte offsets of the audio packets ffprobe reads; empty when ffprobe reads none.
std::vector<std::uint64_t> FfprobeFramePositions(const std::filesystem::path& file);
// The frame count of mp3val's summary line, -1 when it prints none.
int Mp3valFrameCount(const std::filesystem::path& file);
// mp3val's warnings but the one about a file without tags.
std::vector<std::string> Mp3valWarnings(const std::filesystem::path& file);
// The duration ffprobe gives the whole file, in seconds; negative when it gives none.
double FfprobeDuration(const std::filesystem::path& file);

}  // namespace zclitest
