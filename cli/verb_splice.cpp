#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "platform/file.h"
#include "streamfile/stream_file.h"
#include "streamfile/stream_renderer.h"

namespace zmp3 {

namespace {

constexpr const char* kUsage =
    "usage: zmp3 splice -o OUT [--level N | --shift S] IN:FIRST-LAST [IN:FIRST-LAST ...]\n"
    "Writes the listed ranges of frames (indices of the frames 'zmp3 scan' lists, from 0, both ends\n"
    "included) one after the other into OUT as a plain MPEG audio bitstream, without re-encoding:\n"
    "main data is relinked across every join, CRCs are recomputed. Each range is read from 9 frames\n"
    "before its first frame (or frame 0) so that its first frames find their main data.\n"
    "  --level N   every frame at level N (its largest global_gain, 0..255)\n"
    "  --shift S   every frame at its own level plus S steps of 1.5 dB, clamped to 0..255\n"
    "Prints the frames written and how many were muted (main data not available).\n"
    "Exit 2 for bad arguments, a bad range or an unreadable file (OUT is then not created), 1 when\n"
    "writing fails.\n";

// Frames read before a range's first frame, as the document does for its segments.
constexpr std::uint32_t kPreRollFrames = 9;
constexpr int kMaxLevel = 255;

struct Piece {
    zstreamfile::CAudioSource* source = nullptr;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t base = 0;  // output index of the piece's first frame
};

// Scans a file and keeps its source (with the references of its records) for rendering.
class SourceScan final : public zstreamfile::CStreamFile {
  public:
    zstreamfile::CAudioSource* scanned = nullptr;

  protected:
    void OnFrameScanned(zstreamfile::CAudioSource* source, std::uint32_t, std::uint16_t, std::uint64_t,
                        std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint32_t) override {
        scanned = source;
    }
};

class SpliceRenderer final : public zstreamfile::CStreamRenderer {
  public:
    enum class LevelRule { Keep, Fixed, Shift };

    SpliceRenderer(const std::vector<Piece>& pieces, LevelRule rule, int amount)
        : pieces_(pieces), rule_(rule), amount_(amount) {}

    bool Start(zplatform::File& output) {
        next_ = 0;
        return Render(output, nullptr);
    }

  protected:
    bool NextSegment(zstreamfile::CAudioSource*& source, std::string& fileName, std::uint64_t& startBits,
                     std::uint64_t& endBits, std::uint64_t& seekBits) override {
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
};

bool ParseInt(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

bool ParseIndex(std::string_view text, std::uint32_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

struct RangeArg {
    std::string file;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// IN:FIRST-LAST, split at the last ':' so that a path may hold colons.
bool ParseRange(std::string_view arg, RangeArg& range) {
    const std::size_t colon = arg.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    const std::string_view span = arg.substr(colon + 1);
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    range.file = std::string(arg.substr(0, colon));
    return ParseIndex(span.substr(0, dash), range.first) && ParseIndex(span.substr(dash + 1), range.last);
}

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int RunSplice(Args args) {
    std::string out;
    SpliceRenderer::LevelRule rule = SpliceRenderer::LevelRule::Keep;
    int amount = 0;
    std::vector<RangeArg> ranges;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool hasValue = i + 1 < args.size();
        if (arg == "-o" && hasValue) {
            out = std::string(args[++i]);
        } else if ((arg == "--level" || arg == "--shift") && hasValue &&
                   rule == SpliceRenderer::LevelRule::Keep) {
            if (!ParseInt(args[++i], amount)) {
                return Usage();
            }
            if (arg == "--level") {
                if (amount < 0 || amount > kMaxLevel) {
                    std::fprintf(stderr, "zmp3 splice: level %d is not in 0..255\n", amount);
                    return 2;
                }
                rule = SpliceRenderer::LevelRule::Fixed;
            } else {
                rule = SpliceRenderer::LevelRule::Shift;
            }
        } else if (!arg.starts_with("-")) {
            RangeArg range;
            if (!ParseRange(arg, range)) {
                std::fprintf(stderr, "zmp3 splice: '%.*s' is not IN:FIRST-LAST\n",
                             static_cast<int>(arg.size()), arg.data());
                return 2;
            }
            ranges.push_back(std::move(range));
        } else {
            return Usage();
        }
    }
    if (out.empty() || ranges.empty()) {
        return Usage();
    }

    // One scan per file, however often it is named.
    std::map<std::string, zstreamfile::CAudioSource*> sources;
    const auto releaseAll = [&sources] {
        for (auto& [name, source] : sources) {
            if (source != nullptr) {
                source->Release(source->GetRefCount());
            }
        }
    };
    std::vector<Piece> pieces;
    std::uint32_t total = 0;
    for (const RangeArg& range : ranges) {
        auto found = sources.find(range.file);
        if (found == sources.end()) {
            SourceScan scan;
            if (!scan.Open(range.file, nullptr, 0, nullptr)) {
                std::fprintf(stderr, "zmp3 splice: cannot open '%s'\n", range.file.c_str());
                releaseAll();
                return 2;
            }
            scan.Scan();
            found = sources.emplace(range.file, scan.scanned).first;
        }
        zstreamfile::CAudioSource* source = found->second;
        const std::uint32_t count = source != nullptr ? source->GetCount() : 0;
        if (range.first > range.last || range.last >= count) {
            std::fprintf(stderr,
                         "zmp3 splice: range %" PRIu32 "-%" PRIu32 " is not within the %" PRIu32
                         " frames of '%s'\n",
                         range.first, range.last, count, range.file.c_str());
            releaseAll();
            return 2;
        }
        pieces.push_back(Piece{source, range.first, range.last, total});
        total += range.last - range.first + 1;
    }

    // Written beside OUT and renamed over it only when complete.
    const std::string temp = out + ".TMP";
    zplatform::File output;
    if (!output.Create(temp)) {
        std::fprintf(stderr, "zmp3 splice: cannot create '%s'\n", temp.c_str());
        releaseAll();
        return 1;
    }
    SpliceRenderer renderer(pieces, rule, amount);
    // No fsync: like the other stream tools, the output is as durable as the file system makes a
    // renamed file; the editor's save is where a replaced original must survive a crash.
    bool ok = renderer.Start(output);
    output.Close();
    ok = ok && zplatform::File::AtomicReplace(temp, out);
    releaseAll();
    if (!ok) {
        zplatform::File::Delete(temp);
        std::fprintf(stderr, "zmp3 splice: writing '%s' failed\n", out.c_str());
        return 1;
    }
    const zstreamfile::RenderSummary& summary = renderer.GetRenderSummary();
    std::printf("frames %" PRIu32 "  grown %" PRIu32 "  muted %" PRIu32 "  relinked %" PRIu32 "\n",
                summary.framesWritten, summary.grownFrames, summary.mutedFrames, summary.relinkedFrames);
    if (summary.missingFrames > 0) {
        std::printf("missing %" PRIu32 " frames in %" PRIu32 " segments\n", summary.missingFrames,
                    summary.shortSegments);
    }
    return 0;
}

}  // namespace zmp3
