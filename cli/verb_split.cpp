/*
 * Turns one parsed command line into a list of frame ranges and saves each range as its own file.
 * RunSplit checks the options and opens the document, then Plan picks the branch for the mode
 * given and returns a SplitPlan, or nothing once it has failed and set an exit code. From the plan
 * come the names, then the paths, and all paths are compared with each other and with the input
 * before the first save. The saving loop runs last, so errors in options, mode or names leave the
 * disk untouched.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/silence.h"
#include "cli/edit_operations.h"
#include "cli/measure.h"
#include "cli/options.h"
#include "cli/positions.h"
#include "cli/verbs.h"
#include "document/cue_sheet.h"
#include "document/split_names.h"
#include "document/split_plan.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/file.h"

namespace zmp3 {

namespace {

using zdocument::CZorvelMP3Doc;

constexpr std::string_view kVerb = "split";

constexpr const char* kUsage =
    "usage: zmp3 split [OPTION]... IN -o PATTERN MODE\n"
    "Cuts IN into tracks that together hold every frame of IN once, each saved losslessly as a file\n"
    "of its own: main data relinked at its start, CRCs right, IN's tags with the part's track number\n"
    "(TRCK n/N) and, where known, its title.\n"
    "\n"
    "modes (exactly one):\n"
    "  --at-markers        a part starts at each marker of IN (its chapters or container marks);\n"
    "                      frames before the first marker are a part of their own\n"
    "  --cue FILE          a part per track of the cue sheet FILE (INDEX 01 starts it; frames before\n"
    "                      the first track go with it); TITLE and PERFORMER name the parts\n"
    "  --every DURATION    parts of DURATION each, the last one shorter: seconds (90, 90s, 90.5) or\n"
    "                      mm:ss[.fff]\n"
    "  --parts N           N parts of equal length\n"
    "  --at P1,P2,...      parts start at these positions (frame numbers or times, as in zmp3 edit)\n"
    "  --at-silence MIN    a part starts in the middle of each silent stretch (decoded audio below\n"
    "                      -50 dBFS) of at least MIN seconds, other than one at either end of IN\n"
    "\n"
    "  -o, --output PATTERN  names of the parts: %n the track number (zero-padded to the digits the\n"
    "                      last one needs, at least 2), %t its title (\"Track %n\" when none is\n"
    "                      known), %a the artist, %b the album (from the cue sheet or IN's tag),\n"
    "                      %% a '%'; '/' in a title becomes '_'\n"
    "\n"
    "Nothing is written when a part's name would be IN's or another part's. Prints one line per part.\n";

// Each entry is the long name, the short letter (0 for none) and whether the option takes a value.
// A mode listed here also needs its name in the counting loop of RunSplit and a branch in Plan, or
// it is parsed and then not acted on.
constexpr OptionSpec kSpecs[] = {{"output", 'o', true},  {"at-markers", 0, false}, {"cue", 0, true},
                                 {"every", 0, true},     {"parts", 0, true},       {"at", 0, true},
                                 {"at-silence", 0, true}};

// The lambda holds the document by reference, so the Timeline must not outlive it. The total
// length is the time at index GetFrameCount(), one past the last frame, which is where that frame
// ends.
Timeline TimelineOf(const CZorvelMP3Doc& doc) {
    return Timeline{doc.GetFrameCount(), doc.GetTimeAt(doc.GetFrameCount()),
                    [&doc](std::uint32_t i) -> std::uint64_t { return doc.GetTimeAt(i); }};
}

// Gives milliseconds. A bare whole number counts as seconds here, though for a position it can
// mean a frame, so it is tried before ParsePosition: "90" gives 90000. The number must use up the
// whole text, so "90s" and "90.5" fall through to the position parser.
std::optional<std::uint64_t> DurationMs(std::string_view text) {
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
        return seconds * 1000;
    }
    const auto position = ParsePosition(text);
    // A position that is not a time is a frame number, which says nothing about a duration, so it
    // is refused.
    if (!position || !position->isTime) {
        return std::nullopt;
    }
    return position->value;
}

// Appends to whatever text already holds and reads in binary, so line ends arrive unchanged.
bool ReadText(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before the file is closed.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// The parts by the mode given; nothing after a message (the exit code in `code`).
std::optional<zdocument::SplitPlan> Plan(const CommandLine& line, const CZorvelMP3Doc& doc, int& code) {
    const std::uint32_t count = doc.GetFrameCount();
    std::string error;
    // Usage is the exit code unless a branch says otherwise: those that fail on a file's content
    // or on decoding change it to kExitFailed. It is set even when a plan is returned, so the
    // caller may look at it only when there is none.
    code = kExitUsage;
    if (line.Has("at-markers")) {
        auto plan = zdocument::SplitAtMarkers(doc, error);
        if (!plan) {
            ReportFile(kVerb, doc.GetDocPath(), error);
            code = kExitFailed;
        }
        return plan;
    }
    if (const auto cueName = line.Last("cue")) {
        std::string text;
        // The reason is looked up first and the file is read only when there is none. If the read
        // then fails, no reason exists and the general text is used.
        if (const auto reason = UnreadableReason(*cueName); reason || !ReadText(*cueName, text)) {
            ReportFile(kVerb, *cueName, reason.value_or("cannot be read"));
            code = kExitFailed;
            return std::nullopt;
        }
        const auto sheet = zdocument::ParseCueSheet(text, error);
        // The sheet is applied only if it parsed. Both steps write to the same error string, so
        // one report, under the cue file's name, covers either failure.
        auto plan = sheet ? zdocument::SplitByCueSheet(doc, *sheet, error) : std::nullopt;
        if (!plan) {
            ReportFile(kVerb, *cueName, error);
            code = kExitFailed;
        }
        return plan;
    }
    if (const auto every = line.Last("every")) {
        const auto ms = DurationMs(*every);
        auto plan = ms ? zdocument::SplitEvery(doc, *ms, error) : std::nullopt;
        if (!plan) {
            UsageError(kVerb, "--every " + *every + ": bad duration");
        }
        return plan;
    }
    if (const auto parts = line.Last("parts")) {
        std::uint32_t n = 0;
        const auto [end, failed] = std::from_chars(parts->data(), parts->data() + parts->size(), n);
        // Digits must fill the whole value, so "3x" is refused here, while a number out of range
        // is left for SplitIntoParts to judge.
        auto plan = failed == std::errc() && end == parts->data() + parts->size()
                        ? zdocument::SplitIntoParts(doc, n, error)
                        : std::nullopt;
        if (!plan) {
            UsageError(kVerb, "--parts " + *parts + ": a number from 1 to the " + std::to_string(count) +
                                  " frames of IN");
        }
        return plan;
    }
    if (const auto at = line.Last("at")) {
        std::vector<std::uint32_t> starts;
        std::string_view rest = *at;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            // With "10,20" the first pass takes "10" and leaves "20"; the second finds no comma,
            // takes the rest and empties it, which ends the loop. A comma at the very end leaves
            // nothing behind it and so adds no item.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            const auto position = ParsePosition(item);
            const auto frame = position ? ResolvePosition(*position, TimelineOf(doc)) : std::nullopt;
            // A position equal to the frame count is the end of IN. No frame starts there, so no
            // part can.
            if (!frame || *frame >= count) {
                UsageError(kVerb, "--at " + std::string(item) + ": bad position for " +
                                      std::to_string(count) + " frames");
                return std::nullopt;
            }
            starts.push_back(*frame);
        }
        return zdocument::SplitAtPositions(doc, std::move(starts), error);
    }
    if (const auto minText = line.Last("at-silence")) {
        const auto seconds = ParseDecimal(*minText);
        if (!seconds || *seconds <= 0) {
            UsageError(kVerb, "--at-silence " + *minText + ": a length in seconds, such as 2");
            return std::nullopt;
        }
        zanalysis::FramePeaks peaks;
        if (zanalysis::MeasureFramePeaks(doc, 0, count - 1, peaks) != zanalysis::DecodeResult::Done) {
            ReportFile(kVerb, doc.GetDocPath(), "cannot be decoded");
            code = kExitFailed;
            return std::nullopt;
        }
        std::vector<std::uint32_t> starts;
        for (const auto& stretch :
             zanalysis::FindSilence(doc, peaks, zanalysis::kDefaultSilenceThresholdDb, *seconds)) {
            // Silence touching the first or last frame is passed over, since a cut there would
            // split off a part of mere silence. Otherwise the cut is at the middle: a stretch of
            // frames 100 to 149 has 50 frames and gives 100 + 25 = 125.
            if (stretch.first > 0 && stretch.last + 1 < count) {
                starts.push_back(stretch.first + (stretch.last - stretch.first + 1) / 2);
            }
        }
        // Without a single inner stretch the only part would be all of IN, so this counts as a
        // failure and not as a split into one.
        if (starts.empty()) {
            ReportFile(kVerb, doc.GetDocPath(), "has no silence of " + *minText + " s inside to split at");
            code = kExitFailed;
            return std::nullopt;
        }
        return zdocument::SplitAtPositions(doc, std::move(starts), error);
    }
    UsageError(kVerb, "no mode: --at-markers, --cue, --every, --parts, --at or --at-silence");
    return std::nullopt;
}

}  // namespace

int RunSplit(Args args) {
    CommandLine line;
    // A value here means the run is already decided and is its exit code; otherwise line has been
    // filled in and work goes on.
    if (const auto done = ParseCommandLine(kVerb, kUsage, kSpecs, args, line)) {
        return *done;
    }
    // Only more than one mode is refused here. With none, control goes on to Plan, whose last
    // lines report it after the document has been opened.
    int modes = 0;
    for (const char* mode : {"at-markers", "cue", "every", "parts", "at", "at-silence"}) {
        modes += line.Has(mode) ? 1 : 0;
    }
    if (modes > 1) {
        return UsageError(kVerb, "give one mode only");
    }
    if (line.operands.size() > 1) {
        return UsageError(kVerb, "unexpected operand '" + line.operands[1] + "'");
    }
    const auto pattern = line.Last("output");
    if (line.operands.empty() || !pattern || pattern->empty()) {
        return UsageError(kVerb, line.operands.empty() ? "no input file IN" : "no output pattern -o PATTERN");
    }
    if (*pattern == "-") {
        return UsageError(kVerb, "parts cannot go to standard output");
    }
    const std::string in = line.operands[0];
    CliUi ui(kVerb, false);
    CZorvelMP3Doc doc;
    if (!OpenEditDocument(kVerb, doc, in)) {
        return kExitFailed;
    }
    int code = kExitOk;
    const auto plan = Plan(line, doc, code);
    if (!plan) {
        return code;
    }
    const auto n = static_cast<std::uint32_t>(plan->parts.size());
    std::vector<zdocument::PartName> names;
    for (std::uint32_t k = 0; k < n; ++k) {
        const zdocument::SplitPart& part = plan->parts[k];
        // Track numbers start at 1, and each name also carries the total, which sets the zero
        // padding. A part without a performer takes the artist of the whole plan.
        names.push_back(zdocument::PartName{
            k + 1, n, part.title, part.performer.empty() ? plan->artist : part.performer, plan->album});
    }
    const std::vector<std::string> paths = zdocument::PartPaths(*pattern, names);
    // Checked for the full list before anything is saved; testing inside the loop below could find
    // a clash with some parts already written.
    if (const std::string clash = zdocument::PartPathClash(paths, in); !clash.empty()) {
        Report(kVerb, clash + "; nothing written");
        return kExitUsage;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t first = plan->parts[k].first;
        const std::uint32_t last = plan->parts[k].last;
        // No fsync, as zmp3 splice: no part replaces the input, and a flush per part would cost
        // more than writing it.
        const zdocument::SaveResult saved =
            doc.SaveRangeAs(first, last, paths[k], zdocument::SplitTagTexts(*plan, k), false,
                            {.dropMarkers = zdocument::Confirmation::No,
                             .replaceTarget = zdocument::Confirmation::No,
                             .showFailure = false});
        // The first failure ends the run. Parts saved before it stay on disk, and their lines have
        // already been printed.
        if (!saved) {
            ReportFile(kVerb, paths[k], UnwritableReason(paths[k]));
            return kExitFailed;
        }
        // Both frame numbers are inclusive, so the length runs to the start of the frame after the
        // last. Frames 100 to 149 are 50 frames, timed from the start of 100 to the start of 150.
        const std::uint32_t ms = doc.GetTimeAt(last + 1) - doc.GetTimeAt(first);
        std::printf("%s: frames %u-%u, %u frames, %s\n", paths[k].c_str(), first, last, last - first + 1,
                    Clock(ms).c_str());
    }
    return kExitOk;
}

}  // namespace zmp3
