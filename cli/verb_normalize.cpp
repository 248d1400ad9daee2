// zmp3 normalize [--target LUFS] [--ceiling DBTP] [--album] IN... (-o OUT | --in-place): moves every
// frame's global_gain fields by the same whole number of steps (1.5 dB each), the shift nearest the
// target loudness that keeps the true peak at or below the ceiling; nothing is re-encoded.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/loudness.h"
#include "analysis/normalize.h"
#include "cli/edit_operations.h"
#include "cli/measure.h"
#include "cli/options.h"
#include "cli/verbs.h"
#include "document/clip_block.h"
#include "platform/file.h"

namespace zmp3 {

namespace {

// Shifts the level of MP3 files without re-encoding, in two passes. The first loads and measures
// every input, keeping its document and meter; the second works out a shift for each, applies it
// to the document in memory and saves it. Because all measuring comes first, an unreadable input
// ends the run before any output is written, and an album figure can cover all files before the
// first is changed. Documents, meters and operands share one index, so the three must stay in
// step.
constexpr const char* kUsage =
    "usage: zmp3 normalize [--target LUFS] [--ceiling DBTP] [--album] [--force] IN...\n"
    "                      (-o OUT | --in-place)\n"
    "Measures each IN (EBU R128) and shifts the global_gain fields of all its frames by the same\n"
    "number of steps of 1.5 dB: the shift that comes nearest --target (default -16 LUFS; -23 and -14\n"
    "are the usual others) without lifting the true peak above --ceiling (default -1 dBTP). With\n"
    "--album every file gets the one shift measured over all of them. -o OUT writes the one IN to\n"
    "OUT; --in-place replaces each IN (a RIFF container is refused: its output is a plain bitstream).\n"
    "Prints the shift of each file in steps and dB. Nothing is re-encoded. A file that is\n"
    "write-protected or has other hard links is replaced only with --force (the other links keep\n"
    "the old content).\n";

// A file that cannot be opened or is shorter than four bytes counts as not RIFF, which leaves its
// error to the measuring step. The length is passed to the string because head has no terminating
// null.
bool IsRiff(const std::string& path) {
    zplatform::File file;
    char head[4] = {};
    return file.OpenForReading(path) && file.Read(head, 4) == 4 && std::string(head, 4) == "RIFF";
}

}  // namespace

int RunNormalize(Args args) {
    constexpr std::string_view kVerb = "normalize";
    const OptionSpec specs[] = {{"target", 0, true},   {"ceiling", 0, true},   {"album", 0, false},
                                {"output", 'o', true}, {"in-place", 0, false}, {"force", 0, false}};
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kUsage, specs, args, line)) {
        return *done;
    }
    double target = zanalysis::kDefaultTargetLufs;
    double ceiling = zanalysis::kDefaultCeilingDbtp;
    if (const auto text = line.Last("target")) {
        const auto value = ParseDecimal(*text);
        // Both ends are allowed: 0 and -70 pass, 0.5 and -71 are refused.
        if (!value || *value > 0 || *value < -70) {
            return UsageError(kVerb, "--target wants a loudness in LUFS, such as -16");
        }
        target = *value;
    }
    if (const auto text = line.Last("ceiling")) {
        const auto value = ParseDecimal(*text);
        if (!value || *value > 0 || *value < -70) {
            return UsageError(kVerb, "--ceiling wants a true peak in dBTP, such as -1");
        }
        ceiling = *value;
    }
    const auto output = line.Last("output");
    const bool inPlace = line.Has("in-place");
    if (line.operands.empty()) {
        return UsageError(kVerb, "no input IN");
    }
    // Equal means both or neither was given: true == true with -o and --in-place together, false
    // == false with none. Exactly one must be present.
    if (inPlace == output.has_value()) {
        return UsageError(kVerb, "give either -o OUT or --in-place");
    }
    if (output && (line.operands.size() != 1 || output->empty())) {
        return UsageError(kVerb, "-o OUT takes one IN; use --in-place for several");
    }
    CliUi ui(kVerb, true);
    std::vector<std::unique_ptr<zdocument::CZorvelMP3Doc>> docs;
    std::vector<std::unique_ptr<zanalysis::LoudnessMeter>> meters;
    for (const std::string& path : line.operands) {
        // Checked only for --in-place; with -o the input keeps its container and the plain
        // bitstream goes elsewhere.
        if (inPlace && IsRiff(path)) {
            ReportFile(kVerb, path, "a RIFF container cannot be normalised in place");
            return kExitFailed;
        }
        docs.push_back(std::make_unique<zdocument::CZorvelMP3Doc>());
        meters.push_back(std::make_unique<zanalysis::LoudnessMeter>());
        if (!MeasureFile(kVerb, *docs.back(), path, *meters.back())) {
            return kExitFailed;
        }
    }
    // Borrowed pointers: meters keeps ownership and must outlive this list.
    std::vector<const zanalysis::LoudnessMeter*> all;
    for (const auto& meter : meters) {
        all.push_back(meter.get());
    }
    const zanalysis::Loudness album = zanalysis::LoudnessMeter::Combined(all);
    int code = kExitOk;
    for (std::size_t k = 0; k < docs.size(); ++k) {
        const std::string& in = line.operands[k];
        // With --album every file gets the same measurement and so the same steps, which keeps the
        // level differences between tracks.
        const zanalysis::Loudness measured = line.Has("album") ? album : meters[k]->Result();
        // For example, -20 LUFS against a target of -16 wants 4 dB, nearest to 3 steps (4.5 dB).
        // With a true peak of -3 dBTP and a ceiling of -1, only 1 step fits: it gives -1.5, while
        // 2 would give 0.
        const int steps = zanalysis::NormalizeSteps(measured, target, ceiling);
        zdocument::CZorvelMP3Doc& doc = *docs[k];
        // The range includes its last frame, hence the count less one.
        doc.ShiftLevels(0, doc.GetFrameCount() - 1, steps);
        OutputTarget out(output ? *output : in);
        int saved =
            out.Path().empty() ? kExitFailed : SaveEdited(kVerb, doc, in, out, true, line.Has("force"));
        // An empty path means there is nowhere to write, so saving was skipped above. Finish runs
        // only after a successful save, so a failed one is never completed onto the target.
        if (out.Path().empty()) {
            ReportFile(kVerb, out.Shown(), "no temporary folder to write through");
        } else if (saved == kExitOk && !out.Finish()) {
            ReportFile(kVerb, out.Shown(), std::strerror(errno));
            saved = kExitFailed;
        }
        // One failed file does not stop the others. The exit code is that of the last failure, and
        // a later success does not reset it.
        if (saved != kExitOk) {
            code = saved;
            continue;
        }
        // The sign is always printed: -3 steps reads "-3 steps (-4.5 dB)" and no change reads "+0
        // steps". The target chooses the stream for this line.
        std::fprintf(out.SummaryStream(), "%+d steps (%+.1f dB)  %s\n", steps, steps * zanalysis::kGainStepDb,
                     out.Shown().c_str());
    }
    zdocument::ProcessClipStore().FreeCurrent();
    return code;
}

}  // namespace zmp3
