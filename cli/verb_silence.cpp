// zmp3 silence [--threshold DB] [--min SECONDS] FILE: lists the silent stretches of FILE, found from
// its decoded audio at frame granularity.

#include <cstdio>
#include <string>

#include "analysis/silence.h"
#include "cli/edit_operations.h"
#include "cli/measure.h"
#include "cli/options.h"
#include "cli/verbs.h"

namespace zmp3 {

namespace {

// The defaults are written out in this text, while RunSilence takes them from the kDefaultSilence
// constants; a change to one needs the other.
constexpr const char* kUsage =
    "usage: zmp3 silence [--threshold DB] [--min SECONDS] FILE\n"
    "Lists the silent stretches of FILE: runs of frames in which no sample reaches --threshold\n"
    "(dBFS, default -50) lasting at least --min seconds (default 0.5). One line per stretch: its\n"
    "first and last frame, start and end time in seconds, and its length.\n";

}  // namespace

int RunSilence(Args args) {
    constexpr std::string_view kVerb = "silence";
    const OptionSpec specs[] = {{"threshold", 0, true}, {"min", 0, true}};
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kUsage, specs, args, line)) {
        return *done;
    }
    double threshold = zanalysis::kDefaultSilenceThresholdDb;
    double minSeconds = zanalysis::kDefaultSilenceMinSeconds;
    // When an option is repeated the last one counts. Both values are checked before the file is
    // opened.
    if (const auto text = line.Last("threshold")) {
        const auto value = ParseDecimal(*text);
        // 0 dBFS is full scale, so 0 is still accepted and only levels above it are refused.
        if (!value || *value > 0) {
            return UsageError(kVerb, "--threshold wants a level in dBFS, such as -50");
        }
        threshold = *value;
    }
    if (const auto text = line.Last("min")) {
        const auto value = ParseDecimal(*text);
        // A minimum of 0 is allowed.
        if (!value || *value < 0) {
            return UsageError(kVerb, "--min wants a length in seconds, such as 0.5");
        }
        minSeconds = *value;
    }
    if (line.operands.size() != 1) {
        return UsageError(kVerb, line.operands.empty() ? "no input FILE" : "one FILE at a time");
    }
    CliUi ui(kVerb, true);
    zdocument::CZorvelMP3Doc doc;
    const std::string& path = line.operands[0];
    if (!OpenEditDocument(kVerb, doc, path)) {
        return kExitFailed;
    }
    zanalysis::FramePeaks peaks;
    // Both ends are included, hence the count minus one. The whole file is measured before the
    // first line is printed, so a decoding failure leaves no partial list.
    if (zanalysis::MeasureFramePeaks(doc, 0, doc.GetFrameCount() - 1, peaks) !=
        zanalysis::DecodeResult::Done) {
        ReportFile(kVerb, path, "cannot be decoded");
        return kExitFailed;
    }
    for (const zanalysis::SilentStretch& s : zanalysis::FindSilence(doc, peaks, threshold, minSeconds)) {
        const double start = doc.GetTimeAt(s.first) / 1000.0;
        // The stretch includes its last frame, so it ends where the next one starts. With frames
        // of 24 ms (1152 samples at 48 kHz), frames 10 to 19 give 0.240 to 0.480 and a length of
        // 0.240; the time of frame 19 itself would lose one frame.
        const double end = doc.GetTimeAt(s.last + 1) / 1000.0;
        std::printf("%u-%u\t%.3f\t%.3f\t%.3f\n", s.first, s.last, start, end, end - start);
    }
    return kExitOk;
}

}  // namespace zmp3
