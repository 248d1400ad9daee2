// zmp3 replaygain FILE...: writes ReplayGain 2.0 track values (and, for two or more files, album
// values over all of them) into each file's ID3v2 tag as TXXX frames; the audio is not touched.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/loudness.h"
#include "analysis/replay_gain.h"
#include "cli/edit_operations.h"
#include "cli/measure.h"
#include "cli/options.h"
#include "cli/verbs.h"

namespace zmp3 {

namespace {

constexpr const char* kUsage =
    "usage: zmp3 replaygain FILE...\n"
    "Measures each FILE (EBU R128) and writes REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK (true\n"
    "peak) as ID3v2 TXXX frames, and with two or more files REPLAYGAIN_ALBUM_GAIN and _PEAK over all\n"
    "of them; the reference is -18 LUFS. The audio frames are left as they are.\n";

}  // namespace

int RunReplayGain(Args args) {
    constexpr std::string_view kVerb = "replaygain";
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kUsage, {}, args, line)) {
        return *done;
    }
    if (line.operands.empty()) {
        return UsageError(kVerb, "no input FILE");
    }
    CliUi ui(kVerb, true);
    std::vector<std::unique_ptr<zanalysis::LoudnessMeter>> meters;
    // Every file is measured so that one run tells every unreadable one; then, with any of them
    // unreadable, no tag is written: the album values would be over other files than were named.
    bool failed = false;
    for (const std::string& path : line.operands) {
        meters.push_back(std::make_unique<zanalysis::LoudnessMeter>());
        zdocument::CZorvelMP3Doc doc;
        if (!MeasureFile(kVerb, doc, path, *meters.back())) {
            failed = true;
        }
    }
    if (failed) {
        return kExitFailed;
    }
    std::optional<zanalysis::Loudness> album;
    if (meters.size() > 1) {
        std::vector<const zanalysis::LoudnessMeter*> all;
        for (const auto& meter : meters) {
            all.push_back(meter.get());
        }
        album = zanalysis::LoudnessMeter::Combined(all);
    }
    int code = kExitOk;
    for (std::size_t k = 0; k < meters.size(); ++k) {
        const zanalysis::Loudness track = meters[k]->Result();
        const std::string why = zanalysis::WriteReplayGain(line.operands[k], track, album);
        if (!why.empty()) {
            ReportFile(kVerb, line.operands[k], why);
            code = kExitFailed;
            continue;
        }
        std::printf("%s  %s  %s\n", zanalysis::ReplayGainText(track).c_str(),
                    zanalysis::ReplayPeakText(track).c_str(), line.operands[k].c_str());
    }
    return code;
}

}  // namespace zmp3
