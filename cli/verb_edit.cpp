#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/edit_operations.h"
#include "cli/verbs.h"
#include "document/clip_block.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/ui_services.h"

namespace zmp3 {

namespace {

using zdocument::CZorvelMP3Doc;

constexpr int kExitBad = 2;
constexpr int kExitMarkers = 3;

constexpr const char* kUsage =
    "usage: zmp3 edit IN -o OUT [--yes] OP...\n"
    "Opens IN (raw MPEG audio or a RIFF container), applies the operations in order and saves the\n"
    "result to OUT as a plain bitstream, frames copied losslessly. OUT may be IN. Prints the frames\n"
    "and the duration written.\n"
    "\n"
    "Positions count frames of the edited stream from 0, or are times mm:ss.mmm or hh:mm:ss.mmm\n"
    "(the frame playing at that time). Ranges A-B include both ends. Positions are read against\n"
    "the stream as the operations before have left it.\n"
    "\n"
    "operations:\n"
    "  --erase A-B         remove frames A..B             --erase 100-199\n"
    "  --crop A-B          keep only frames A..B          --crop 00:10.000-00:40.000\n"
    "  --copy A-B          copy frames A..B to the clip   --copy 0-37\n"
    "  --cut A-B           copy, then erase               --cut 50-60\n"
    "  --paste P           insert the clip before P       --paste 0\n"
    "  --undo              undo the last edit             --undo\n"
    "  --fade-in A-B       fade in over A..B              --fade-in 0-76\n"
    "  --fade-out A-B      fade out over A..B             --fade-out 1000-1100\n"
    "  --autofade A-B      fade in at A, out at B         --autofade 0-1100\n"
    "  --delete-fade A-B   restore the levels of A..B     --delete-fade 0-76\n"
    "  --level-down A-B    one level step down            --level-down 200-300\n"
    "  --level-up A-B      one level step up              --level-up 200-300\n"
    "  --curve K           fade curve 1..4 for later fades --curve 3\n"
    "  --marker P[:TYPE]   add a marker (type 2 plain, 3 begin, 4 end)  --marker 120:3\n"
    "  --open-paste FILE:A-B@P  insert frames A..B of FILE before P  --open-paste b.mp3:0-99@500\n"
    "\n"
    "--yes answers the question before saving a document with markers (a plain bitstream cannot\n"
    "keep them) with OK.\n"
    "\n"
    "exit codes: 0 saved; 2 bad arguments or positions, unreadable file, or the save failed (OUT is\n"
    "then neither created nor changed); 3 the document has markers and --yes was not given.\n";

void Fail(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "zmp3 edit: %s\n", line.c_str());
}

// Questions are answered from the options; messages go to stderr on one line.
class CliUi final : public zplatform::UiServices {
  public:
    explicit CliUi(bool yes) : yes_(yes) {}
    zplatform::MessageAnswer ShowMessage(const std::string& text, const std::string&,
                                         zplatform::MessageButtons buttons) override {
        if (buttons == zplatform::MessageButtons::OkCancel) {
            asked = true;
            return yes_ ? zplatform::MessageAnswer::Ok : zplatform::MessageAnswer::Cancel;
        }
        Fail(text);
        return zplatform::MessageAnswer::Ok;
    }

    bool asked = false;

  private:
    bool yes_;
};

std::optional<uint64_t> Number(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// mm:ss.mmm or hh:mm:ss.mmm in ms.
std::optional<uint64_t> TimeMs(std::string_view text) {
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos || text.size() - dot - 1 != 3) {
        return std::nullopt;
    }
    const auto ms = Number(text.substr(dot + 1));
    std::string_view clock = text.substr(0, dot);
    std::vector<uint64_t> parts;
    while (true) {
        const auto colon = clock.find(':');
        const auto part = Number(clock.substr(0, colon));
        if (!part) {
            return std::nullopt;
        }
        parts.push_back(*part);
        if (colon == std::string_view::npos) {
            break;
        }
        clock = clock.substr(colon + 1);
    }
    if (!ms || parts.size() < 2 || parts.size() > 3 || parts.back() >= 60 ||
        (parts.size() == 3 && parts[1] >= 60)) {
        return std::nullopt;
    }
    uint64_t seconds = 0;
    for (const uint64_t part : parts) {
        seconds = seconds * 60 + part;
    }
    return seconds * 1000 + *ms;
}

// A frame position, or a time turned into the position whose start time is the greatest not after
// it. Nothing when the text is neither.
std::optional<uint32_t> Position(const CZorvelMP3Doc& doc, std::string_view text) {
    if (text.find(':') == std::string_view::npos) {
        const auto n = Number(text);
        if (!n || *n > UINT32_MAX) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(*n);
    }
    const auto ms = TimeMs(text);
    if (!ms || doc.GetFrameCount() == 0 || *ms >= doc.GetTimeAt(doc.GetFrameCount())) {
        return std::nullopt;
    }
    uint32_t low = 0;
    uint32_t high = doc.GetFrameCount() - 1;
    while (low < high) {
        const uint32_t mid = low + (high - low + 1) / 2;
        if (doc.GetTimeAt(mid) <= *ms) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

struct Range {
    uint32_t first = 0;
    uint32_t last = 0;
};

std::optional<Range> ParseRange(const CZorvelMP3Doc& doc, std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto first = Position(doc, text.substr(0, dash));
    const auto last = Position(doc, text.substr(dash + 1));
    if (!first || !last || *first > *last || *last >= doc.GetFrameCount()) {
        return std::nullopt;
    }
    return Range{*first, *last};
}

bool OpenDocument(CZorvelMP3Doc& doc, const std::string& path) {
    if (!doc.OnOpenDocument(path)) {
        return false;
    }
    doc.Scan();
    if (!doc.HasFrames()) {
        Fail(path + ": no Layer III frames");
        return false;
    }
    return true;
}

std::string Clock(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", static_cast<unsigned>(ms / 3600000),
                  static_cast<unsigned>(ms / 60000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

class Editor {
  public:
    explicit Editor(CZorvelMP3Doc& doc) : doc_(doc) {}

    // One operation with its value (empty for --undo); false after a message.
    bool Apply(std::string_view op, std::string_view value) {
        if (op == "--undo") {
            if (!doc_.CanUndo()) {
                Fail("--undo: nothing to undo");
                return false;
            }
            doc_.Undo();
            return true;
        }
        if (op == "--paste") {
            return Paste(value, zdocument::ProcessClipStore().Current());
        }
        if (op == "--curve") {
            const auto k = Number(value);
            if (!k || *k < 1 || *k > 4) {
                return Bad(op, value);
            }
            doc_.SetFadeCurve(static_cast<int>(*k - 1));
            return true;
        }
        if (op == "--marker") {
            return Marker(value);
        }
        if (op == "--open-paste") {
            return OpenPaste(value);
        }
        using RangeOp = void (CZorvelMP3Doc::*)(uint32_t, uint32_t);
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
        const auto range = ParseRange(doc_, value);
        if (op == "--copy" || op == "--cut") {
            if (!range) {
                return Bad(op, value);
            }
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
        Fail("unknown operation " + std::string(op) + " (see zmp3 edit --help)");
        return false;
    }

    static bool TakesValue(std::string_view op) { return op != "--undo"; }

  private:
    bool Bad(std::string_view op, std::string_view value) {
        Fail(std::string(op) + " " + std::string(value) + ": bad position or range for " +
             std::to_string(doc_.GetFrameCount()) + " frames");
        return false;
    }

    bool Paste(std::string_view value, const zdocument::ClipBlock* block) {
        // The end of the stream is a paste position too.
        const auto pos = value == std::to_string(doc_.GetFrameCount())
                             ? std::optional<uint32_t>(doc_.GetFrameCount())
                             : Position(doc_, value);
        if (!pos || *pos > doc_.GetFrameCount()) {
            return Bad("--paste", value);
        }
        if (block == nullptr || block->count == 0) {
            Fail("--paste: the clip is empty");
            return false;
        }
        return doc_.PasteCommand(block, *pos);
    }

    bool Marker(std::string_view value) {
        int32_t type = zdocument::kMarkerPlain;
        std::string_view where = value;
        const auto colon = value.rfind(':');
        if (colon != std::string_view::npos && value.find('.', colon) == std::string_view::npos) {
            const auto t = Number(value.substr(colon + 1));
            if (!t || *t > INT32_MAX) {
                return Bad("--marker", value);
            }
            type = static_cast<int32_t>(*t);
            where = value.substr(0, colon);
        }
        const auto pos = Position(doc_, where);
        if (!pos || *pos >= doc_.GetFrameCount()) {
            return Bad("--marker", value);
        }
        doc_.AddMarker(static_cast<int32_t>(*pos), type);
        return true;
    }

    // FILE:A-B@P, FILE possibly holding ':' itself: the range is the part after the ':' that makes
    // FILE an existing file.
    bool OpenPaste(std::string_view value) {
        const auto at = value.rfind('@');
        if (at == std::string_view::npos) {
            return Bad("--open-paste", value);
        }
        const std::string_view head = value.substr(0, at);
        for (auto colon = head.rfind(':'); colon != std::string_view::npos && colon > 0;
             colon = head.rfind(':', colon - 1)) {
            const std::string file(head.substr(0, colon));
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error)) {
                continue;
            }
            auto other = std::make_unique<CZorvelMP3Doc>();
            if (!OpenDocument(*other, file)) {
                return false;
            }
            const auto range = ParseRange(*other, head.substr(colon + 1));
            if (!range) {
                Fail("--open-paste " + std::string(value) + ": bad range for " +
                     std::to_string(other->GetFrameCount()) + " frames of " + file);
                return false;
            }
            other->CopyCommand(zdocument::ProcessClipStore(), range->first, range->last);
            // The clip holds references on the other file's source; the document may go.
            return Paste(value.substr(at + 1), zdocument::ProcessClipStore().Current());
        }
        Fail("--open-paste " + std::string(value) + ": no readable FILE before ':'");
        return false;
    }

    CZorvelMP3Doc& doc_;
};

}  // namespace

int RunEdit(Args args) {
    std::string in;
    std::string out;
    bool yes = false;
    std::vector<std::pair<std::string_view, std::string_view>> ops;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--yes") {
            yes = true;
        } else if (arg == "-o") {
            if (i + 1 >= args.size()) {
                Fail("-o needs a file");
                return kExitBad;
            }
            out = args[++i];
        } else if (arg.starts_with("--")) {
            if (!Editor::TakesValue(arg)) {
                ops.emplace_back(arg, std::string_view());
            } else if (i + 1 < args.size()) {
                ops.emplace_back(arg, args[++i]);
            } else {
                Fail(std::string(arg) + " needs a value");
                return kExitBad;
            }
        } else if (in.empty()) {
            in = arg;
        } else {
            Fail("unexpected argument " + std::string(arg));
            return kExitBad;
        }
    }
    if (in.empty() || out.empty()) {
        std::fputs(kUsage, stderr);
        return kExitBad;
    }

    CliUi ui(yes);
    zplatform::InstallUiServices(&ui);
    int code = 0;
    {
        CZorvelMP3Doc doc;
        if (!OpenDocument(doc, in)) {
            code = kExitBad;
        }
        Editor editor(doc);
        for (size_t k = 0; code == 0 && k < ops.size(); ++k) {
            if (!editor.Apply(ops[k].first, ops[k].second)) {
                code = kExitBad;
            }
        }
        if (code == 0 && !doc.HasFrames()) {
            Fail("the edited stream is empty; nothing saved");
            code = kExitBad;
        }
        if (code == 0 && !doc.OnSaveDocument(out)) {
            if (ui.asked && !yes) {
                Fail(in + " contains markers, which a plain bitstream cannot keep; --yes saves without them");
                code = kExitMarkers;
            } else {
                code = kExitBad;
            }
        }
        if (code == 0) {
            const auto& report = doc.GetSaveReport();
            std::printf("%s: %u frames, %s (%u ms), %u grown, %u muted\n", out.c_str(), report.frames,
                        Clock(report.durationMs).c_str(), report.durationMs, report.grownFrames,
                        report.mutedFrames);
        }
        zdocument::ProcessClipStore().FreeCurrent();
    }
    zplatform::InstallUiServices(nullptr);
    return code;
}

bool OpenEditDocument(CZorvelMP3Doc& doc, const std::string& path) {
    return OpenDocument(doc, path);
}

bool EditOperationTakesValue(std::string_view op) {
    return Editor::TakesValue(op);
}

bool ApplyEditOperation(CZorvelMP3Doc& doc, std::string_view op, std::string_view value) {
    return Editor(doc).Apply(op, value);
}

bool ParseEditRange(const CZorvelMP3Doc& doc, std::string_view text, uint32_t& first, uint32_t& last) {
    const auto range = ParseRange(doc, text);
    if (!range) {
        return false;
    }
    first = range->first;
    last = range->last;
    return true;
}

}  // namespace zmp3
