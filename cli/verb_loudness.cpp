// zmp3 loudness [--album] FILE...: EBU R128 integrated loudness, loudness range and true peak of each
// file, decoded as the editor plays it, and with --album of all of them as one programme.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/loudness.h"
#include "cli/edit_operations.h"
#include "cli/measure.h"
#include "cli/options.h"
#include "cli/verbs.h"

namespace zmp3 {

namespace {

constexpr const char* kUsage =
    "usage: zmp3 loudness [--album] FILE...\n"
    "Decodes each FILE and prints its EBU R128 loudness: integrated (LUFS), loudness range (LU)\n"
    "and true peak (dBTP), one line per file; --album adds a line for all files as one album.\n"
    "Silence below the meter's gate prints as -inf.\n";

void PrintRow(const zanalysis::Loudness& loudness, const std::string& name) {
    if (!loudness.valid) {
        std::printf("%9s %8s %9s  %s\n", "-inf", "0.0", "-inf", name.c_str());
        return;
    }
    std::printf("%9.1f %8.1f %9.1f  %s\n", loudness.integratedLufs, loudness.rangeLu, loudness.truePeakDbtp,
                name.c_str());
}

}  // namespace

int RunLoudness(Args args) {
    constexpr std::string_view kVerb = "loudness";
    const OptionSpec specs[] = {{"album", 0, false}};
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kUsage, specs, args, line)) {
        return *done;
    }
    if (line.operands.empty()) {
        return UsageError(kVerb, "no input FILE");
    }
    CliUi ui(kVerb, true);
    std::vector<std::unique_ptr<zanalysis::LoudnessMeter>> meters;
    std::printf("%9s %8s %9s  %s\n", "LUFS", "LU", "dBTP", "file");
    // An unreadable file is told and the rest are still measured.
    bool failed = false;
    for (const std::string& path : line.operands) {
        auto meter = std::make_unique<zanalysis::LoudnessMeter>();
        zdocument::CZorvelMP3Doc doc;
        if (!MeasureFile(kVerb, doc, path, *meter)) {
            failed = true;
            continue;
        }
        PrintRow(meter->Result(), path);
        meters.push_back(std::move(meter));
    }
    if (failed) {
        // An album row over fewer files than were named would be taken for the album's.
        return kExitFailed;
    }
    if (line.Has("album")) {
        std::vector<const zanalysis::LoudnessMeter*> all;
        for (const auto& meter : meters) {
            all.push_back(meter.get());
        }
        PrintRow(zanalysis::LoudnessMeter::Combined(all), "(album)");
    }
    return kExitOk;
}

}  // namespace zmp3
