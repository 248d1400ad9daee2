/*
 * Opens a file as a document, runs the editing operations on it from left to right and saves the
 * result. Editor::Apply maps an operation's name to calls on the document and reads positions
 * against the stream as it stands at that moment, so an earlier edit shifts what a later number
 * means. Frames pass from copy to paste through the process-wide clip store. The first failure
 * fixes the exit code and the steps after it are skipped. The functions at the end offer the same
 * opening, operations and ranges outside the edit verb.
 */
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/silence.h"
#include "cli/edit_operations.h"
#include "cli/options.h"
#include "cli/positions.h"
#include "cli/verbs.h"
#include "document/clip_block.h"
#include "document/cue_sheet.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/ui_services.h"

namespace zmp3 {

namespace {

using zdocument::CZorvelMP3Doc;

constexpr const char* kUsage =
    "usage: zmp3 edit [OPTION]... IN -o OUT OP...\n"
    "Opens IN (raw MPEG audio or a RIFF container), applies the operations in order and saves the\n"
    "result to OUT as a plain bitstream, frames copied losslessly. OUT may be IN; '-o -' writes to\n"
    "standard output. Prints the frames and the duration written (to stderr when OUT is '-').\n"
    "\n"
    "Positions are frame numbers of the edited stream from 0 (a bare integer is always a frame\n"
    "number), or times: seconds with a point or the unit s (10.5, 10s), or mm:ss, hh:mm:ss, each\n"
    "with an optional fraction of up to 3 digits (01:30, 1:02:03.5); a time names the frame playing\n"
    "then. Ranges A-B include both ends. Positions are read against the stream as the operations\n"
    "before have left it. Options take their value as '--opt VALUE' or '--opt=VALUE'.\n"
    "\n"
    "operations:\n"
    "  --erase A-B         remove frames A..B             --erase 100-199\n"
    "  --crop A-B          keep only frames A..B          --crop 00:10-00:40.5\n"
    "  --copy A-B          copy frames A..B to the clip   --copy 0-37\n"
    "  --cut A-B           copy, then erase               --cut 50-60\n"
    "  --paste P           insert the clip before P       --paste 0\n"
    "  --undo              undo the last edit             --undo\n"
    "  --fade-in A-B       fade in over A..B              --fade-in 0-2s\n"
    "  --fade-out A-B      fade out over A..B             --fade-out 1000-1100\n"
    "  --autofade A-B      fade in at A, out at B         --autofade 0-1100\n"
    "  --delete-fade A-B   restore the levels of A..B     --delete-fade 0-76\n"
    "  --level-down A-B    one level step down            --level-down 200-300\n"
    "  --level-up A-B      one level step up              --level-up 200-300\n"
    "  --curve K           fade curve 1..4 for later fades --curve 3\n"
    "  --marker P[:TYPE]   add a marker (TYPE one digit: 2 plain, 3 begin, 4 end)  --marker 120:3\n"
    "  --open-paste FILE:A-B@P  insert frames A..B of FILE before P  --open-paste b.mp3:0-99@500\n"
    "  --cue-import CUE    add a marker per track of a cue sheet (INDEX 01, named by TITLE)\n"
    "  --trim-silence      erase the silence at both ends (below -50 dBFS for 0.5 s or more)\n"
    "\n"
    "  -o, --output OUT    the file to write ('-' for standard output)\n"
    "  --yes               answer the question before saving a document with markers (a plain\n"
    "                      bitstream cannot keep them) with OK\n"
    "  --force             replace an OUT that is write-protected or has other hard links (which\n"
    "                      keep the old content); without it such an OUT is left alone\n"
    "OUT is neither created nor changed when anything fails.\n";

// Names stand here without "--", while Editor::Apply compares them with it. A new operation needs
// an entry here and a branch or table row in Apply; with only the entry it parses but ends as an
// unknown operation.
constexpr OptionSpec kOperationSpecs[] = {
    {"erase", 0, true},         {"crop", 0, true},        {"copy", 0, true},       {"cut", 0, true},
    {"paste", 0, true},         {"undo", 0, false},       {"fade-in", 0, true},    {"fade-out", 0, true},
    {"autofade", 0, true},      {"delete-fade", 0, true}, {"level-down", 0, true}, {"level-up", 0, true},
    {"curve", 0, true},         {"marker", 0, true},      {"open-paste", 0, true}, {"cue-import", 0, true},
    {"trim-silence", 0, false},
};

// The most recently made CliUi still alive; each one remembers its predecessor, so they can be
// nested.
CliUi* activeUi = nullptr;

// Accepts digits only, over the whole text; an empty text, a sign, trailing characters or an
// overflow give nothing.
std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The count and the total are taken now while startMs keeps a reference to doc, so a Timeline is
// made afresh for each use and must not outlive the document. The time at index GetFrameCount(),
// one past the last frame, serves as the length of the stream.
Timeline TimelineOf(const CZorvelMP3Doc& doc) {
    return Timeline{doc.GetFrameCount(), doc.GetTimeAt(doc.GetFrameCount()),
                    [&doc](std::uint32_t i) -> std::uint64_t { return doc.GetTimeAt(i); }};
}

// A frame number is passed through without a check against the length, so each caller applies its
// own limit.
std::optional<std::uint32_t> DocPosition(const CZorvelMP3Doc& doc, std::string_view text) {
    const auto position = ParsePosition(text);
    if (!position) {
        return std::nullopt;
    }
    return ResolvePosition(*position, TimelineOf(doc));
}

// Goes from the cheapest test to the dearest and reports the first that fails, so a failure gives
// one line. Asking for readability first yields the system's own reason, such as a missing file.
bool OpenDocument(std::string_view verb, CZorvelMP3Doc& doc, const std::string& path) {
    if (const auto reason = UnreadableReason(path)) {
        ReportFile(verb, path, *reason);
        return false;
    }
    // The failures are told here, on one line.
    if (const zdocument::OpenResult opened = doc.OnOpenDocument(path, {.showFailure = false}); !opened) {
        ReportFile(verb, path, opened.reason.empty() ? "cannot be opened" : opened.reason);
        return false;
    }
    // The questions about failure and frames below concern what the scan found, so it has to come
    // before them.
    doc.Scan();
    if (doc.ScanFailed()) {
        ReportFile(verb, path, doc.ScanFailureReason().empty() ? "cannot be read" : doc.ScanFailureReason());
        return false;
    }
    if (!doc.HasFrames()) {
        ReportFile(verb, path, kNoFrames);
        return false;
    }
    return true;
}

// Runs operations on a document that it refers to but does not own. Clips and the fade curve are
// kept in the clip store and the document, so the one state held here is whether a failure was of
// the work or of the usage.
class Editor {
  public:
    Editor(std::string_view verb, CZorvelMP3Doc& doc) : verb_(verb), doc_(doc) {}

    // One operation with its value (empty for --undo); false after a message.
    // The exit code of a refused operation: most are bad usage, a file that cannot be read is not.
    int FailureCode() const { return workFailed_ ? kExitFailed : kExitUsage; }

    // Operations with a value form of their own are handled first and return; whatever gets past
    // them is read as taking a range A-B.
    bool Apply(std::string_view op, std::string_view value) {
        if (op == "--undo") {
            // The document's own notice is switched off because the line below reports the empty
            // undo history.
            if (doc_.Undo({.showEmpty = false}) == zdocument::UndoStatus::Empty) {
                Report(verb_, "--undo: nothing to undo");
                return false;
            }
            return true;
        }
        if (op == "--paste") {
            // Current() may be null when nothing was copied before; Paste tests for that.
            return Paste(value, zdocument::ProcessClipStore().Current());
        }
        if (op == "--trim-silence") {
            if (!zanalysis::TrimSilence(doc_)) {
                Report(verb_, "--trim-silence: the stream cannot be decoded");
                // A stream that cannot be decoded is no usage error, so the exit code becomes 1
                // and not 2.
                workFailed_ = true;
                return false;
            }
            return true;
        }
        if (op == "--curve") {
            const auto k = Number(value);
            if (!k || *k < 1 || *k > 4) {
                return Bad(op, value);
            }
            // The command line counts curves from 1 and the enum from 0, so --curve 3 sets the
            // value 2.
            doc_.SetFadeCurve(static_cast<zdocument::FadeCurve>(*k - 1));
            return true;
        }
        if (op == "--marker") {
            return Marker(value);
        }
        if (op == "--open-paste") {
            return OpenPaste(value);
        }
        if (op == "--cue-import") {
            return CueImport(std::string(value));
        }
        using RangeOp = void (CZorvelMP3Doc::*)(std::uint32_t, std::uint32_t);
        // These operations differ only in the member function they call, so a row pairs the name
        // with a pointer to it.
        struct Row {
            std::string_view name;
            RangeOp run;
        };
        static constexpr Row kRangeOps[] = {
            {"--erase", &CZorvelMP3Doc::EraseRange},         {"--crop", &CZorvelMP3Doc::CropToRange},
            {"--fade-in", &CZorvelMP3Doc::FadeIn},           {"--fade-out", &CZorvelMP3Doc::FadeOut},
            {"--autofade", &CZorvelMP3Doc::AutoFade},        {"--delete-fade", &CZorvelMP3Doc::DeleteFade},
            {"--level-down", &CZorvelMP3Doc::FadeLevelDown}, {"--level-up", &CZorvelMP3Doc::FadeLevelUp},
        };
        // Parsed before the name is known to be valid. A bad range is reported only once a name
        // has matched, so an unknown name gets its own message.
        const auto range = ParseFrameRange(value, TimelineOf(doc_));
        if (op == "--copy" || op == "--cut") {
            if (!range) {
                return Bad(op, value);
            }
            // The copy has to come first: after the erase the same indexes would name other
            // frames.
            doc_.CopyCommand(zdocument::ProcessClipStore(), range->first, range->last);
            if (op == "--cut") {
                doc_.EraseRange(range->first, range->last);
            }
            return true;
        }
        for (const Row& row : kRangeOps) {
            if (row.name == op) {
                if (!range) {
                    return Bad(op, value);
                }
                (doc_.*row.run)(range->first, range->last);
                return true;
            }
        }
        UsageError(verb_, "unknown operation '" + std::string(op) + "'");
        return false;
    }

  private:
    // Gives false so that callers can return it directly. It leaves workFailed_ alone, which makes
    // the exit code 2 unless it was set before. The frame count shown is that of the stream as
    // edited so far.
    bool Bad(std::string_view op, std::string_view value) {
        Report(verb_, std::string(op) + " " + std::string(value) + ": bad position or range for " +
                          std::to_string(doc_.GetFrameCount()) + " frames");
        return false;
    }

    bool Paste(std::string_view value, const zdocument::ClipBlock* block) {
        // The end of the stream is a paste position too.
        const auto pos = value == std::to_string(doc_.GetFrameCount())
                             ? std::optional<std::uint32_t>(doc_.GetFrameCount())
                             : DocPosition(doc_, value);
        // Insertion is before the position, so a stream of 100 frames takes 0 to 100. The number
        // 101 passes DocPosition unchecked and is stopped here.
        if (!pos || *pos > doc_.GetFrameCount()) {
            return Bad("--paste", value);
        }
        // A store without a clip and a clip without frames are treated alike.
        if (block == nullptr || block->count == 0) {
            Report(verb_, "--paste: the clip is empty");
            return false;
        }
        const zdocument::PasteResult pasted = doc_.PasteCommand(block, *pos, {.showRefusal = false});
        // The document was told not to show a refusal, so its reason is printed here.
        if (pasted.status == zdocument::PasteStatus::Refused) {
            Report(verb_, pasted.reason);
        }
        return static_cast<bool>(pasted);
    }

    // P[:TYPE] with TYPE one digit, so that a clock time (mm:ss, two digits after each ':') is
    // never taken for a position and a type.
    bool Marker(std::string_view value) {
        auto type = zdocument::MarkerType::Plain;
        std::string_view where = value;
        const auto colon = value.rfind(':');
        // True only when exactly one character follows the last ':'. "120:3" is frame 120 with
        // type 3 and "1:02:03:4" is a time with type 4, but "01:30" has two characters there and
        // stays a time.
        if (colon != std::string_view::npos && colon + 2 == value.size()) {
            const auto t = Number(value.substr(colon + 1));
            if (!t) {
                return Bad("--marker", value);
            }
            type = static_cast<zdocument::MarkerType>(*t);
            where = value.substr(0, colon);
        }
        const auto pos = DocPosition(doc_, where);
        // A marker has to sit on an existing frame, so unlike for --paste the frame count itself
        // is refused.
        if (!pos || *pos >= doc_.GetFrameCount()) {
            return Bad("--marker", value);
        }
        doc_.AddMarker(static_cast<std::int32_t>(*pos), type);
        return true;
    }

    bool CueImport(const std::string& path) {
        std::string text;
        // fopen can succeed on a folder when reading, so readability is asked first and a folder
        // is treated like a file that cannot be opened.
        std::FILE* file = UnreadableReason(path) ? nullptr : std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            ReportFile(verb_, path, UnreadableReason(path).value_or(std::strerror(errno)));
            workFailed_ = true;
            return false;
        }
        char buffer[65536];
        // The parser takes the sheet as one text, so the file is gathered completely before
        // parsing.
        for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            text.append(buffer, got);
        }
        std::fclose(file);
        std::string error;
        const auto sheet = zdocument::ParseCueSheet(text, error);
        // Parsing and conversion put their reason into the same string, so one report below serves
        // both. The conversion turns each track's time into a frame of the edited stream.
        const auto markers =
            sheet ? zdocument::MarkersFromCueSheet(
                        *sheet, [this](std::uint32_t ms) { return doc_.FrameAtTime(ms); }, error)
                  : std::nullopt;
        if (!markers) {
            ReportFile(verb_, path, error);
            workFailed_ = true;
            return false;
        }
        // The new markers are added to a copy of the present list, which then replaces it as a
        // whole. Numbers go on from the list's size: with 3 markers there already, the first
        // imported one gets 3. The size must be read before push_back.
        zdocument::MarkerList all = doc_.GetMarkers();
        for (zdocument::MarkerRecord marker : *markers) {
            marker.number = static_cast<std::int32_t>(all.size());
            all.push_back(marker);
        }
        doc_.SetMarkers(std::move(all));
        doc_.SetModifiedFlag(true);
        return true;
    }

    // FILE:A-B@P, FILE possibly holding ':' itself: the range is the part after the ':' that makes
    // FILE an existing file.
    bool OpenPaste(std::string_view value) {
        // The last '@' is taken, so the file name may contain one too; a position cannot.
        const auto at = value.rfind('@');
        if (at == std::string_view::npos) {
            return Bad("--open-paste", value);
        }
        const std::string_view head = value.substr(0, at);
        // Tries the colons from right to left, since times in the range hold some too. For
        // "b.mp3:00:10-00:20" the candidates are "b.mp3:00:10-00", "b.mp3:00" and at last "b.mp3".
        // The test for colon > 0 keeps the file name from being empty and colon - 1 from wrapping
        // round.
        for (auto colon = head.rfind(':'); colon != std::string_view::npos && colon > 0;
             colon = head.rfind(':', colon - 1)) {
            const std::string file(head.substr(0, colon));
            std::error_code error;
            // The error_code form makes a name that does not exist a plain false, and the search
            // goes on.
            if (!std::filesystem::is_regular_file(file, error)) {
                continue;
            }
            auto other = std::make_unique<CZorvelMP3Doc>();
            if (!OpenDocument(verb_, *other, file)) {
                workFailed_ = true;
                return false;
            }
            // The range counts frames of the other file, while the position after '@' counts
            // frames of the edited one. A bad range leaves workFailed_ unset and so is a usage
            // error.
            const auto range = ParseFrameRange(head.substr(colon + 1), TimelineOf(*other));
            if (!range) {
                Report(verb_, "--open-paste " + std::string(value) + ": bad range for " +
                                  std::to_string(other->GetFrameCount()) + " frames of " + file);
                return false;
            }
            // Goes through the same store as --copy, so these frames take the place of the earlier
            // clip for a later --paste.
            other->CopyCommand(zdocument::ProcessClipStore(), range->first, range->last);
            // The clip holds references on the other file's source; the document may go.
            return Paste(value.substr(at + 1), zdocument::ProcessClipStore().Current());
        }
        // No candidate was a regular file. The text up to the last ':' is named in the message:
        // "x.mp3:0-9@5" reports x.mp3. Without any ':' the value is malformed, which is a usage
        // error and not failed work.
        const auto colon = head.rfind(':');
        if (colon == std::string_view::npos || colon == 0) {
            return Bad("--open-paste", value);
        }
        const std::string file(head.substr(0, colon));
        ReportFile(verb_, file, UnreadableReason(file).value_or(std::strerror(ENOENT)));
        workFailed_ = true;
        return false;
    }

    std::string_view verb_;
    CZorvelMP3Doc& doc_;
    bool workFailed_ = false;
};

}  // namespace

// Saves to the target's path and turns the outcome into an exit code after at most one message.
// Both questions a save can raise are answered beforehand from yes and force. It does not copy
// anything to standard output; the caller does that with Finish() after kExitOk.
int SaveEdited(std::string_view verb, CZorvelMP3Doc& doc, const std::string& in, const OutputTarget& out,
               bool yes, bool force) {
    using zdocument::Confirmation;
    using zdocument::SaveStatus;
    const zdocument::SaveResult saved =
        doc.OnSaveDocument(out.Path(), {.dropMarkers = yes ? Confirmation::Yes : Confirmation::No,
                                        .replaceTarget = force ? Confirmation::Yes : Confirmation::No,
                                        .showFailure = false});
    switch (saved.status) {
        case SaveStatus::Saved:
            return kExitOk;
        case SaveStatus::ReplaceNotConfirmed:
            ReportFile(verb, out.Shown(), "write-protected or has other hard links; --force replaces it");
            return kExitFailed;
        case SaveStatus::MarkersNotConfirmed:
            // This message names the input, which holds the markers, where the others name the
            // output.
            ReportFile(verb, in,
                       "contains markers, which a plain bitstream cannot keep; --yes saves without them");
            return kExitMarkers;
        case SaveStatus::NothingToSave:
        case SaveStatus::Cancelled:
        case SaveStatus::Failed:
            break;
    }
    // The document's own reason is preferred. For standard output the general text follows,
    // because a reason about the temporary path would mean nothing to the user; for a named file
    // the cause is looked up from its path.
    ReportFile(verb, out.Shown(),
               !saved.reason.empty() ? saved.reason
               : out.IsStdout()      ? "the file could not be written"
                                     : UnwritableReason(out.Path()));
    return kExitFailed;
}

// Takes over as the installed UI services until it is destroyed. Instances have to go in the
// reverse order of their making, as scopes ensure, for the right predecessor to be put back.
CliUi::CliUi(std::string_view verb, bool yes) : verb_(verb), yes_(yes) {
    previous_ = activeUi;
    activeUi = this;
    zplatform::InstallUiServices(this);
}

CliUi::~CliUi() {
    activeUi = previous_;
    zplatform::InstallUiServices(previous_);
}

// An OK/Cancel question is answered silently from yes_. Any other message is counted in told,
// printed on one line and acknowledged with OK.
zplatform::MessageAnswer CliUi::ShowMessage(const std::string& text, const std::string&,
                                            zplatform::MessageButtons buttons) {
    if (buttons == zplatform::MessageButtons::OkCancel) {
        return yes_ ? zplatform::MessageAnswer::Ok : zplatform::MessageAnswer::Cancel;
    }
    told.fetch_add(1);
    Report(verb_, text);
    return zplatform::MessageAnswer::Ok;
}

// Depends on the member force, which is set after construction; without it the replacement is
// declined.
zplatform::MessageAnswer CliUi::ConfirmReplace(const std::string&, const std::string&) {
    return force ? zplatform::MessageAnswer::Ok : zplatform::MessageAnswer::Cancel;
}

int RunEdit(Args args) {
    constexpr std::string_view kVerb = "edit";
    std::vector<OptionSpec> specs = {{"output", 'o', true}, {"yes", 0, false}, {"force", 0, false}};
    specs.insert(specs.end(), std::begin(kOperationSpecs), std::end(kOperationSpecs));
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kUsage, specs, args, line)) {
        return *done;
    }
    if (line.operands.size() > 1) {
        return UsageError(kVerb, "unexpected operand '" + line.operands[1] + "'");
    }
    const auto outName = line.Last("output");
    // An empty name, as in -o "", is refused like a missing one.
    if (line.operands.empty() || !outName || outName->empty()) {
        return UsageError(kVerb, line.operands.empty() ? "no input file IN" : "no output file -o OUT");
    }
    const std::string in = line.operands[0];
    const bool yes = line.Has("yes");
    std::vector<std::pair<std::string, std::string>> ops;
    // Operations keep the order of the command line. The three settings left out here are read by
    // name, so they may stand anywhere among them.
    for (const GivenOption& option : line.options) {
        if (option.name != "output" && option.name != "yes" && option.name != "force") {
            ops.emplace_back("--" + option.name, option.value);
        }
    }

    // Made outside the block that holds the document, so its temporary folder lasts until the
    // document is gone.
    OutputTarget out(*outName);
    if (out.Path().empty()) {
        ReportFile(kVerb, out.Shown(), "no temporary folder to write through");
        return kExitFailed;
    }
    CliUi ui(kVerb, yes);
    // Set before the document is opened, so that questions about replacing a file get this answer
    // from the start.
    ui.force = line.Has("force");
    int code = kExitOk;
    {
        CZorvelMP3Doc doc;
        if (!OpenDocument(kVerb, doc, in)) {
            code = kExitFailed;
        }
        Editor editor(kVerb, doc);
        // code doubles as the signal to stop: an open that failed runs no operation, and the first
        // refused one ends the loop.
        for (size_t k = 0; code == kExitOk && k < ops.size(); ++k) {
            if (!editor.Apply(ops[k].first, ops[k].second)) {
                code = editor.FailureCode();
            }
        }
        // Edits can remove every frame, for instance an erase over the whole range; that counts as
        // failed work and the output is not written.
        if (code == kExitOk && !doc.HasFrames()) {
            Report(kVerb, "the edited stream is empty; nothing saved");
            code = kExitFailed;
        }
        if (code == kExitOk) {
            code = SaveEdited(kVerb, doc, in, out, yes, ui.force);
        }
        // Copied out only after the save has succeeded, so a failed edit or save sends no audio
        // data to standard output.
        if (code == kExitOk && !out.Finish()) {
            ReportFile(kVerb, out.Shown(), std::strerror(errno));
            code = kExitFailed;
        }
        if (code == kExitOk) {
            const auto& report = doc.GetSaveReport();
            std::fprintf(out.SummaryStream(), "%s: %u frames, %s (%u ms), %u grown, %u muted\n",
                         out.IsStdout() ? "-" : out.Path().c_str(), report.frames,
                         Clock(report.durationMs).c_str(), report.durationMs, report.grownFrames,
                         report.mutedFrames);
        }
        // Runs after a failure too, and before doc leaves its scope, so no clip in the
        // process-wide store outlasts this edit.
        zdocument::ProcessClipStore().FreeCurrent();
    }
    return code;
}

// The span refers to a static table and stays valid for the whole run.
std::span<const OptionSpec> EditOperationSpecs() {
    return kOperationSpecs;
}

bool OpenEditDocument(std::string_view verb, CZorvelMP3Doc& doc, const std::string& path) {
    return OpenDocument(verb, doc, path);
}

// Makes a new Editor for each call, so the exit code reflects this operation alone, while the clip
// and the curve carry over through the store and the document. op is written with its "--", as in
// "--erase".
int ApplyEditOperation(std::string_view verb, CZorvelMP3Doc& doc, std::string_view op,
                       std::string_view value) {
    Editor editor(verb, doc);
    return editor.Apply(op, value) ? kExitOk : editor.FailureCode();
}

// first and last are written only on success; after false they keep their old values. Both ends
// are included, so "5-5" gives 5 and 5.
bool ParseEditRange(const CZorvelMP3Doc& doc, std::string_view text, std::uint32_t& first,
                    std::uint32_t& last) {
    const auto range = ParseFrameRange(text, TimelineOf(doc));
    if (!range) {
        return false;
    }
    first = range->first;
    last = range->last;
    return true;
}

}  // namespace zmp3
