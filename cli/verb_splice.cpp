#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/positions.h"
#include "cli/verbs.h"
#include "document/stream_kind.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "streamfile/level_copy.h"
#include "streamfile/scanned_source.h"
#include "streamfile/stream_header.h"
#include "streamfile/stream_renderer.h"

namespace zmp3 {

namespace {

constexpr std::string_view kVerb = "splice";

constexpr const char* kUsage =
    "usage: zmp3 splice [--level N | --shift S] [--force] -o OUT IN[:A-B]...\n"
    "Writes the listed ranges of frames one after the other into OUT as a plain MPEG audio\n"
    "bitstream, without re-encoding: main data is relinked across every join, CRCs are recomputed.\n"
    "IN alone is the whole file; IN:A-B its frames A to B, both ends included: indices of the frames\n"
    "'zmp3 scan' lists, from 0, or times as 'zmp3 edit --help' describes them (a bare integer is a\n"
    "frame number). Each range is read from 9 frames before its first frame (or frame 0) so that\n"
    "its first frames find their main data.\n"
    "  -o, --output OUT  the file to write ('-' for standard output)\n"
    "  --level N   every frame at level N (its largest global_gain, 0..255)\n"
    "  --shift S   every frame at its own level plus S steps of 1.5 dB, clamped to 0..255\n"
    "  --force     replace an OUT that is write-protected or has other hard links (which keep\n"
    "              the old content); without it such an OUT is left alone\n"
    "  --no-tags   leave out the first input's ID3v2, APEv2 and ID3v1 tags, which are kept otherwise\n"
    "A header frame (Info or Xing) leads OUT when the first input has one, the bit rate varies or\n"
    "the first frame would be taken for one. Ranges of another sample rate, MPEG version or channel\n"
    "count than the first frame's are refused, as the editor refuses pasting them.\n"
    "Prints the frames written and how many were muted (main data not available), to stderr when\n"
    "OUT is '-'. OUT is neither created nor changed when anything fails.\n";

// Frames read before a range's first frame, as the document does for its segments.
constexpr std::uint32_t kPreRollFrames = 9;
constexpr int kMaxLevel = 255;

struct Piece {
    zstreamfile::CAudioSource* source = nullptr;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t base = 0;  // output index of the piece's first frame
};

class SpliceRenderer final : public zstreamfile::CStreamRenderer {
  public:
    enum class LevelRule { Keep, Fixed, Shift };

    SpliceRenderer(const std::vector<Piece>& pieces, LevelRule rule, int amount)
        : pieces_(pieces), rule_(rule), amount_(amount) {}

    bool Start(zplatform::File& output, zstreamfile::CAudioSource* records) {
        next_ = 0;
        return Render(output, records);
    }
    // Called once, when the pieces listed so far are rendered, to list the rest; false ends the
    // stream there.
    void SetMorePieces(std::function<bool()> more) { more_ = std::move(more); }
    // The rest could not be listed: the stream written is not the one asked for.
    bool Refused() const { return refused_; }

  protected:
    bool NextSegment(zstreamfile::CAudioSource*& source, std::string& fileName, std::uint64_t& startBits,
                     std::uint64_t& endBits, std::uint64_t& seekBits) override {
        if (next_ >= pieces_.size() && more_ && !std::exchange(more_, nullptr)()) {
            refused_ = true;
            return false;
        }
        if (next_ >= pieces_.size()) {
            return false;
        }
        const Piece& piece = pieces_[next_++];
        source = piece.source;
        fileName = piece.source->GetFileName().string();
        startBits = piece.source->GetPosition(piece.first);
        endBits = piece.source->GetPosition(piece.last);
        seekBits = piece.source->GetPosition(piece.first > kPreRollFrames ? piece.first - kPreRollFrames : 0);
        return true;
    }

    std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t*) override {
        switch (rule_) {
            case LevelRule::Keep:
                return kKeepLevel;
            case LevelRule::Fixed:
                return static_cast<std::uint16_t>(amount_);
            case LevelRule::Shift:
                break;
        }
        const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), index,
                                            [](std::uint32_t i, const Piece& p) { return i < p.base; });
        if (after == pieces_.begin()) {
            return kKeepLevel;
        }
        const Piece& piece = *(after - 1);
        const int own = piece.source->GetLevel(piece.first + (index - piece.base));
        return static_cast<std::uint16_t>(std::clamp(own + amount_, 0, kMaxLevel));
    }

  private:
    const std::vector<Piece>& pieces_;
    LevelRule rule_;
    int amount_;
    std::size_t next_ = 0;
    std::function<bool()> more_;
    bool refused_ = false;
};

bool ParseInt(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

struct RangeArg {
    std::string file;
    std::string span;  // "A-B", or empty for the whole file
};

// IN or IN:A-B. A name that is an existing file is the whole file, so that a path may hold
// colons; otherwise the range follows the last ':'.
bool ParseRangeArg(std::string_view arg, RangeArg& range) {
    std::error_code error;
    const std::size_t colon = arg.rfind(':');
    if (std::filesystem::exists(std::string(arg), error) || colon == std::string_view::npos || colon == 0) {
        range = RangeArg{std::string(arg), {}};
        return true;
    }
    range = RangeArg{std::string(arg.substr(0, colon)), std::string(arg.substr(colon + 1))};
    return range.span.find('-') != std::string::npos;
}

// Front tags, a header frame slot when one may be wanted, the frames, the end tags; the slot
// filled in, or taken out again, once the frames are written. A slot that only a frame grown at a
// join would call for is rarely wanted in the end: the frames are then written where they stay,
// and in the rare case that the bit rate does vary they are moved on to make room for it, rather
// than every output of constant rate being moved back.
// `readFailed` is set when a read of the first input failed (errno tells why).
// `sourcesVary` tells whether the pieces' frames known so far have more than one bit rate; the
// renderer may list more pieces than `pieces` has now (`severalPieces` tells), and the last piece
// is taken once it has.
bool WriteSplice(zplatform::File& output, const std::string& temp, SpliceRenderer& renderer,
                 const std::vector<Piece>& pieces, bool severalPieces, bool keepTags, bool sourcesVary,
                 zstreamfile::CAudioSource& records, bool& readFailed) {
    const Piece& head = pieces.front();
    const zstreamfile::HeldTags tags = keepTags ? head.source->GetTags() : zstreamfile::HeldTags{};
    if (!zstreamfile::CopyTags(tags, true, output)) {
        return false;
    }
    const zstreamfile::HeaderFrame* model = head.source->GetHeaderFrame();
    const bool headerLike = zstreamfile::LooksLikeHeaderFrame(*head.source, head.first, &readFailed);
    const bool likely = model != nullptr || headerLike || sourcesVary;
    const bool mayVary = likely || severalPieces || head.first > 0;
    zstreamfile::HeaderSlot slot;
    if (mayVary) {
        slot = zstreamfile::MakeHeaderSlot(model, *head.source, head.first, &readFailed);
        slot.offset = output.Tell();
        if (likely && slot.Reserved() && !output.Write(slot.frame.data(), slot.frame.size())) {
            return false;
        }
    }
    if (readFailed) {
        return false;
    }
    std::uint64_t audioStart = output.Tell();
    // Reserved but not written: made room for only if it is kept.
    const bool tentative = slot.Reserved() && !likely;
    renderer.SetOutputCrc(!tentative && slot.HasExtension());
    if (!renderer.Start(output, &records) || renderer.Refused() ||
        renderer.GetRenderSummary().framesWritten == 0) {
        return !renderer.Refused() && renderer.GetRenderSummary().failure == zstreamfile::RenderFailure::None;
    }
    std::uint64_t audioEnd = output.Tell();
    std::uint16_t musicCrc = renderer.GetOutputCrc();
    // A constant bit rate needs no header frame, unless the first frame as written would be taken
    // for one.
    if (model == nullptr && !headerLike && !renderer.GetRenderSummary().bitRateVaries) {
        zplatform::File in;
        if (!in.OpenForReading(temp)) {
            return false;
        }
        bool writtenReadFailed = false;
        const std::uint64_t first = audioStart + records.GetPosition(0) / 8;
        const bool writtenHeaderLike =
            zstreamfile::LooksLikeHeaderFrameAt(in, first, audioEnd, &writtenReadFailed);
        if (writtenReadFailed) {
            return false;
        }
        if (slot.Reserved() && !writtenHeaderLike && tentative) {
            slot.frame.clear();
        } else if (slot.Reserved() && !writtenHeaderLike) {
            if (!zstreamfile::DropHeaderSlot(output, in, slot, audioEnd)) {
                return false;
            }
            audioEnd = output.Tell();
        } else if (!slot.Reserved() && writtenHeaderLike) {
            slot.offset = first;
            if (!zstreamfile::InsertHeaderSlot(output, in, slot, audioEnd)) {
                return false;
            }
            audioStart = first + slot.frame.size();
            audioEnd = output.Tell();
        }
    }
    if (tentative && slot.Reserved()) {
        const std::uint64_t size = slot.frame.size();
        if (!zstreamfile::OpenHeaderSlot(output, slot, audioEnd, musicCrc)) {
            return false;
        }
        audioStart += size;
        audioEnd += size;
    }
    if (slot.Reserved()) {
        const Piece& tail = pieces.back();
        const zstreamfile::StreamEnds ends =
            zstreamfile::EndsOf(*head.source, head.first, *tail.source, tail.last);
        if (!zstreamfile::WriteHeaderSlot(output, slot, records, audioStart, audioEnd, ends,
                                          renderer.GetRenderSummary().bitRateVaries, musicCrc)) {
            return false;
        }
    }
    return zstreamfile::CopyTags(tags, false, output);
}

// About the bytes the pieces' frames take in their sources, which is what the output takes.
std::uint64_t ReservedBytes(const std::vector<Piece>& pieces) {
    std::uint64_t bytes = 0;
    for (const Piece& piece : pieces) {
        const std::int64_t size = piece.source->GetFile().Size();
        const std::uint64_t fileEnd = std::min<std::uint64_t>(
            piece.source->GetAudioEnd(), size > 0 ? static_cast<std::uint64_t>(size) : 0);
        const std::uint64_t end = piece.last + 1 < piece.source->GetCount()
                                      ? piece.source->GetPosition(piece.last + 1) / 8
                                      : fileEnd;
        const std::uint64_t begin = piece.source->GetPosition(piece.first) / 8;
        bytes += end > begin ? end - begin : 0;
    }
    return bytes;
}

// How many of `file`'s frames a scan must find for every range naming it: its records up to the
// frame after the last one any range takes (which tells where that frame ends). 0, for a scan of
// the whole file, when a range takes the whole file, is given as times (they need the file's
// timeline) or is not a well-formed frame range (its message names the file's frame count). A
// file shorter than the limit is scanned to its end all the same, so a range past its end is
// refused as ever.
std::uint32_t FramesNeeded(const std::vector<RangeArg>& ranges, const std::string& file) {
    std::uint64_t needed = 0;
    for (const RangeArg& range : ranges) {
        if (range.file != file) {
            continue;
        }
        const std::size_t dash = range.span.find('-');
        if (dash == std::string::npos) {
            return 0;
        }
        const auto first = ParsePosition(std::string_view(range.span).substr(0, dash));
        const auto last = ParsePosition(std::string_view(range.span).substr(dash + 1));
        if (!first || !last || first->isTime || last->isTime || first->value > last->value ||
            last->value >= std::numeric_limits<std::uint32_t>::max() - 1) {
            return 0;
        }
        needed = std::max(needed, last->value + 2);
    }
    return static_cast<std::uint32_t>(needed);
}

std::string ReadErrorText(int error) {
    return error == zstreamfile::FileByteSource::kEndedEarly
               ? "the file ended before the size it had when it was opened"
               : std::strerror(error);
}

void PrintSummary(std::FILE* out, const zstreamfile::RenderSummary& summary) {
    std::fprintf(out, "frames %" PRIu32 "  grown %" PRIu32 "  muted %" PRIu32 "  relinked %" PRIu32 "\n",
                 summary.framesWritten, summary.grownFrames, summary.mutedFrames, summary.relinkedFrames);
    if (summary.missingFrames > 0) {
        std::fprintf(out, "missing %" PRIu32 " frames in %" PRIu32 " segments\n", summary.missingFrames,
                     summary.shortSegments);
    }
}

// One whole file with at most its levels changed needs neither a scan nor the renderer: one pass
// through the file patches the gains as the bytes go by. Nothing when the file is not one that
// pass writes exactly as the renderer would (or the range is not frames 0 to the last, or the
// output cannot be made here): the caller then takes the general way, which also gives the
// messages for whatever is wrong.
std::optional<int> TryLevelCopy(const RangeArg& range, OutputTarget& target, bool force, bool keepTags,
                                zstreamfile::LevelRule rule, int amount) {
    std::optional<std::uint32_t> lastWanted;
    if (!range.span.empty()) {
        std::uint32_t last = 0;
        const char* begin = range.span.data() + 2;
        const char* end = range.span.data() + range.span.size();
        if (range.span.size() < 3 || range.span.compare(0, 2, "0-") != 0) {
            return std::nullopt;
        }
        const auto [ptr, ec] = std::from_chars(begin, end, last);
        if (ec != std::errc{} || ptr != end) {
            return std::nullopt;
        }
        lastWanted = last;
    }
    if (UnreadableReason(range.file) || target.Path().empty()) {
        return std::nullopt;
    }
    zplatform::File input;
    if (!input.OpenForReading(range.file)) {
        return std::nullopt;
    }
    const auto identity = input.Identity();
    const zplatform::ReplaceTarget replaced = zplatform::InspectTarget(target.Path());
    if ((replaced.writeProtected || replaced.hardLinked) && !force) {
        return std::nullopt;
    }
    zplatform::ReplacementFile replacement;
    if (!identity || !replacement.Create(replaced)) {
        return std::nullopt;
    }
    // A range that ends before the file's last frame stops the copy at the first frame past it.
    const std::uint32_t frameLimit =
        lastWanted && *lastWanted < zstreamfile::kAllFrames ? *lastWanted + 1 : zstreamfile::kAllFrames;
    const zstreamfile::LevelCopySummary copied =
        zstreamfile::CopyWithLevels(input, replacement.Output(), rule, amount, keepTags, frameLimit);
    if (copied.result == zstreamfile::LevelCopyResult::WriteFailed) {
        replacement.Abort();
        ReportFile(kVerb, target.Shown(), std::strerror(copied.error));
        return kExitFailed;
    }
    // A file written while it was read is left to the general way, which reads it afresh.
    if (copied.result != zstreamfile::LevelCopyResult::Done ||
        (lastWanted && *lastWanted + std::uint64_t{1} != copied.frames) || input.Identity() != identity) {
        replacement.Abort();
        return std::nullopt;
    }
    if (!replacement.Commit(false)) {
        ReportFile(kVerb, target.Shown(), std::strerror(replacement.Error()));
        return kExitFailed;
    }
    if (!target.Finish()) {
        ReportFile(kVerb, target.Shown(), std::strerror(errno));
        return kExitFailed;
    }
    zstreamfile::RenderSummary summary;
    summary.framesWritten = copied.frames;
    PrintSummary(target.SummaryStream(), summary);
    return kExitOk;
}

// Each file the ranges name, scanned once as far as its ranges reach; none for a file that
// cannot be read at all (AddPieces tells why).
using Scans = std::map<std::string, zstreamfile::ScannedSource>;

Scans ScanFiles(const std::vector<RangeArg>& ranges) {
    Scans scans;
    for (const RangeArg& range : ranges) {
        if (scans.count(range.file) == 0 && !UnreadableReason(range.file)) {
            scans.emplace(range.file,
                          zstreamfile::ScannedSource(range.file, FramesNeeded(ranges, range.file)));
        }
    }
    return scans;
}

// The pieces of ranges[from] up to ranges[to - 1], appended to `pieces` (`total` the frames
// before the next); otherwise the exit code, with the message of the first range that cannot be had.
std::optional<int> AddPieces(const std::vector<RangeArg>& ranges, std::size_t from, std::size_t to,
                             const Scans& scans, std::vector<Piece>& pieces, std::uint32_t& total) {
    for (std::size_t r = from; r < to; ++r) {
        const RangeArg& range = ranges[r];
        if (const auto reason = UnreadableReason(range.file)) {
            ReportFile(kVerb, range.file, *reason);
            return kExitFailed;
        }
        const auto found = scans.find(range.file);
        if (found == scans.end() || !found->second.Opened()) {
            const int error = found == scans.end() ? 0 : found->second.ReadError();
            ReportFile(kVerb, range.file, error != 0 ? ReadErrorText(error) : "cannot be opened");
            return kExitFailed;
        }
        const zstreamfile::ScannedSource& scan = found->second;
        if (scan.ReadError() != 0) {
            ReportFile(kVerb, range.file, ReadErrorText(scan.ReadError()));
            return kExitFailed;
        }
        if (!scan) {
            ReportFile(kVerb, range.file, kNoFrames);
            return kExitFailed;
        }
        zstreamfile::CAudioSource* source = scan.get();
        const std::uint32_t count = source->GetCount();
        FrameRange frames{0, count - 1};
        if (!range.span.empty()) {
            // Times as the editor's document reckons them over one run of a file's frames.
            const Timeline timeline{
                count,
                std::uint64_t{source->GetTime(count - 1)} - source->GetTime(0) + source->GetFrameDuration(0),
                [source](std::uint32_t i) -> std::uint64_t {
                    return source->GetTime(i) - source->GetTime(0);
                }};
            const auto parsed = ParseFrameRange(range.span, timeline);
            if (!parsed) {
                return UsageError(kVerb, "range " + range.span + " is not within the " +
                                             std::to_string(count) + " frames of " + range.file);
            }
            frames = *parsed;
        }
        pieces.push_back(Piece{source, frames.first, frames.last, total});
        total += frames.last - frames.first + 1;
    }
    return std::nullopt;
}

// Refuses pieces[from] on whose frames are of another kind of stream than the first piece's
// first frame (`kind`), as the editor refuses pasting them; notes in `ratesVary` whether their
// frames have another bit rate than `headRate`.
std::optional<int> CheckPieces(const std::vector<Piece>& pieces, std::size_t from,
                               const std::vector<RangeArg>& ranges, zdocument::StreamKind kind,
                               std::uint16_t headRate, bool& ratesVary) {
    for (std::size_t p = from; p < pieces.size(); ++p) {
        const Piece& piece = pieces[p];
        for (std::uint32_t i = piece.first; i <= piece.last; ++i) {
            const zdocument::StreamKind have = zdocument::KindOf(*piece.source, i);
            if (have != kind) {
                Report(kVerb, zdocument::KindRefusal(ranges[p].file, have, kind, ranges[0].file));
                return kExitUsage;
            }
            ratesVary = ratesVary || piece.source->GetBitRate(i) != headRate;
        }
    }
    return std::nullopt;
}

// Joins a thread, if it runs, when the scope ends: before what it uses goes.
struct JoinOnExit {
    std::thread& thread;
    ~JoinOnExit() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

}  // namespace

int RunSplice(Args args) {
    static constexpr OptionSpec kSpecs[] = {{"output", 'o', true},
                                            {"level", 0, true},
                                            {"shift", 0, true},
                                            {"force", 0, false},
                                            {"no-tags", 0, false}};
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kUsage, kSpecs, args, line)) {
        return *done;
    }
    SpliceRenderer::LevelRule rule = SpliceRenderer::LevelRule::Keep;
    int amount = 0;
    bool keepTags = true;
    for (const GivenOption& option : line.options) {
        if (option.name == "no-tags") {
            keepTags = false;
        }
        if (option.name != "level" && option.name != "shift") {
            continue;
        }
        if (rule != SpliceRenderer::LevelRule::Keep) {
            return UsageError(kVerb, "--level and --shift are given once, one of them");
        }
        if (!ParseInt(option.value, amount)) {
            return UsageError(kVerb,
                              "--" + option.name + " wants a whole number, not '" + option.value + "'");
        }
        if (option.name == "level") {
            if (amount < 0 || amount > kMaxLevel) {
                return UsageError(kVerb, "level " + option.value + " is not in 0..255");
            }
            rule = SpliceRenderer::LevelRule::Fixed;
        } else {
            rule = SpliceRenderer::LevelRule::Shift;
        }
    }
    const auto outName = line.Last("output");
    if (!outName || outName->empty()) {
        return UsageError(kVerb, "no output file -o OUT");
    }
    if (line.operands.empty()) {
        return UsageError(kVerb, "no input IN");
    }
    std::vector<RangeArg> ranges;
    for (const std::string& arg : line.operands) {
        RangeArg range;
        if (!ParseRangeArg(arg, range)) {
            return UsageError(kVerb, "'" + arg + "' is not IN or IN:A-B");
        }
        ranges.push_back(std::move(range));
    }
    OutputTarget target(*outName);
    if (ranges.size() == 1) {
        const auto levelRule = rule == SpliceRenderer::LevelRule::Fixed   ? zstreamfile::LevelRule::Fixed
                               : rule == SpliceRenderer::LevelRule::Shift ? zstreamfile::LevelRule::Shift
                                                                          : zstreamfile::LevelRule::Keep;
        if (const auto done =
                TryLevelCopy(ranges.front(), target, line.Has("force"), keepTags, levelRule, amount)) {
            return *done;
        }
    }

    // The pieces after the first are found while the first is written, when its range ends well
    // before the frames its file must be scanned to: this thread scans only as far as that range,
    // another thread every file, and the ranges after the first are taken (and refused, if they
    // must be) only once the first piece's frames are written. The messages and OUT come out as if
    // every range had been looked at first.
    const RangeArg& front = ranges.front();
    const std::uint32_t firstNeeds = FramesNeeded({front}, front.file);
    const std::uint32_t fileNeeds = FramesNeeded(ranges, front.file);
    Scans scans;
    std::thread scanner;
    if (ranges.size() > 1 && firstNeeds != 0 && firstNeeds <= fileNeeds / 2) {
        try {
            scanner = std::thread([&scans, &ranges] { scans = ScanFiles(ranges); });
        } catch (const std::system_error&) {
            // No thread to be had: every file is scanned first, here.
        }
    }
    const JoinOnExit joined{scanner};
    const bool early = scanner.joinable();
    Scans firstScan;
    std::vector<Piece> pieces;
    pieces.reserve(ranges.size());
    std::uint32_t total = 0;
    if (early) {
        if (!UnreadableReason(front.file)) {
            firstScan.emplace(front.file, zstreamfile::ScannedSource(front.file, firstNeeds));
        }
        if (const auto done = AddPieces(ranges, 0, 1, firstScan, pieces, total)) {
            return *done;
        }
    } else {
        scans = ScanFiles(ranges);
        if (const auto done = AddPieces(ranges, 0, ranges.size(), scans, pieces, total)) {
            return *done;
        }
    }

    // The first frame sets the stream's kind, as a document's does for what is pasted into it. The
    // same pass sees whether the bit rate varies, which calls for a header frame.
    const Piece& head = pieces.front();
    const zdocument::StreamKind kind = zdocument::KindOf(*head.source, head.first);
    const std::uint16_t headRate = head.source->GetBitRate(head.first);
    bool ratesVary = false;
    for (std::uint32_t i = head.first; i <= head.last && !ratesVary; ++i) {
        ratesVary = head.source->GetBitRate(i) != headRate;
    }
    if (!early) {
        if (const auto done = CheckPieces(pieces, 1, ranges, kind, headRate, ratesVary)) {
            return *done;
        }
    }
    // The ranges after the first, in the early case: the exit code of the first that is refused.
    std::optional<int> refused;
    bool rest = !early;
    zplatform::ReplacementFile replacement;
    const auto takeRest = [&]() {
        if (!std::exchange(rest, true)) {
            scanner.join();
            refused = AddPieces(ranges, 1, ranges.size(), scans, pieces, total);
            if (!refused) {
                refused = CheckPieces(pieces, 1, ranges, kind, headRate, ratesVary);
            }
            replacement.Reserve(ReservedBytes(pieces));
        }
        return !refused;
    };

    const std::string out = target.Path();
    if (out.empty()) {
        if (!takeRest()) {
            return *refused;
        }
        ReportFile(kVerb, target.Shown(), "no temporary folder to write through");
        return kExitFailed;
    }
    // Written beside OUT and renamed over it only when complete.
    const zplatform::ReplaceTarget replaced = zplatform::InspectTarget(out);
    if ((replaced.writeProtected || replaced.hardLinked) && !line.Has("force")) {
        if (!takeRest()) {
            return *refused;
        }
        ReportFile(kVerb, target.Shown(),
                   std::string(replaced.writeProtected ? "write-protected" : "has other hard links") +
                       "; --force replaces it");
        return kExitFailed;
    }
    std::string reason;
    SpliceRenderer renderer(pieces, rule, amount);
    if (early) {
        renderer.SetMorePieces(takeRest);
    }
    zstreamfile::OwnedSource records(zstreamfile::CAudioSource::Create());
    bool firstReadFailed = false;
    if (!records) {
        reason = std::strerror(ENOMEM);
    } else if (!replacement.Create(replaced)) {
        reason = std::strerror(replacement.Error());
    } else if (replacement.Reserve(ReservedBytes(pieces)),
               !WriteSplice(replacement.Output(), replacement.TempPath().string(), renderer, pieces,
                            ranges.size() > 1, keepTags, ratesVary, *records, firstReadFailed)) {
        const zstreamfile::RenderSummary& failed = renderer.GetRenderSummary();
        reason = firstReadFailed ? pieces.front().source->GetFileName().string() + ": " +
                                       ReadErrorText(errno != 0 ? errno : EIO)
                 : failed.failure == zstreamfile::RenderFailure::ReadFailed && failed.failedSource != nullptr
                     ? failed.failedSource->GetFileName().string() + ": " + ReadErrorText(failed.error)
                 : failed.error != 0 ? std::strerror(failed.error)
                                     : "the file could not be written";
    } else if (renderer.GetRenderSummary().framesWritten == 0) {
        reason = "no frame of the ranges could be written; it is left as it was";
    } else {
        // A file written while it was read gave frames that are half old, half new.
        for (const Scans* held : {&scans, &firstScan}) {
            for (const auto& [name, source] : *held) {
                if (reason.empty() && source && source->FileChangedSinceOpened()) {
                    reason = name + " has changed on disk since it was opened";
                }
            }
        }
        // No fsync: like the other stream tools, the output is as durable as the file system makes
        // a renamed file; the editor's save is where a replaced original must survive a crash.
        if (reason.empty() && !replacement.Commit(false)) {
            reason = std::strerror(replacement.Error());
        }
    }
    // A range refused is told before anything that went wrong with the output.
    if (!reason.empty() && !takeRest()) {
        replacement.Abort();
        return *refused;
    }
    // The sources' files close before the output is reported or finished.
    records.Reset();
    firstScan.clear();
    scans.clear();
    if (!reason.empty()) {
        replacement.Abort();
        ReportFile(kVerb, target.Shown(), reason);
        return kExitFailed;
    }
    if (!target.Finish()) {
        ReportFile(kVerb, target.Shown(), std::strerror(errno));
        return kExitFailed;
    }
    PrintSummary(target.SummaryStream(), renderer.GetRenderSummary());
    return kExitOk;
}

}  // namespace zmp3
