// Rendering an edited stream of the one-hour file: 40 minutes in two pieces, the same span in 100
// pieces, and the whole file three gain steps down, written to /dev/null so that only the renderer
// (reading, relinking, gains, CRCs, level records) is timed. Input: bench/make-data.sh.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "streamfile/scanned_source.h"
#include "streamfile/stream_renderer.h"

namespace {

const std::filesystem::path kHourFile = std::filesystem::path(Z_BENCH_DATA_DIR) / "hour-128k.mp3";
constexpr std::uint32_t kPreRollFrames = 9;

// Frame indexes into the source, last included: a whole file of n frames is {0, n - 1}.
struct Piece {
    std::uint32_t first;
    std::uint32_t last;
};

class PieceRenderer final : public zstreamfile::CStreamRenderer {
  public:
    PieceRenderer(zstreamfile::CAudioSource* source, std::vector<Piece> pieces, int shift)
        : source_(source), pieces_(std::move(pieces)), shift_(shift) {}

    bool Run(zplatform::File& output, zstreamfile::CAudioSource* records) {
        // One renderer serves all iterations; without the reset, the second run would find no
        // pieces left.
        next_ = 0;
        return Render(output, records);
    }

  protected:
    bool NextSegment(zstreamfile::CAudioSource*& source, std::string&, std::uint64_t& startBits,
                     std::uint64_t& endBits, std::uint64_t& seekBits) override {
        if (next_ >= pieces_.size()) {
            return false;
        }
        const Piece& p = pieces_[next_++];
        source = source_;
        startBits = source_->GetPosition(p.first);
        endBits = source_->GetPosition(p.last);
        // Layer III frames may keep part of their data in earlier frames, so reading starts ahead
        // of the piece: at frame 45928 for a piece that begins at 45937. Near the start of the
        // file it falls back to frame 0, as the unsigned subtraction would wrap.
        seekBits = source_->GetPosition(p.first > kPreRollFrames ? p.first - kPreRollFrames : 0);
        return true;
    }
    std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t*) override {
        if (shift_ == 0) {
            return kKeepLevel;
        }
        // Only the single whole-file piece is rendered with a shift: index is the source index.
        const int level = source_->GetLevel(index) + shift_;
        // Clamped before the narrowing: level 2 with a shift of -3 gives -1, which would otherwise
        // turn into 65535.
        return static_cast<std::uint16_t>(level < 0 ? 0 : level);
    }

  private:
    zstreamfile::CAudioSource* source_;
    std::vector<Piece> pieces_;
    int shift_;
    std::size_t next_ = 0;
};

std::vector<Piece> HundredPieces(std::uint32_t first, std::uint32_t last) {
    // Every other stretch of the span, 100 of them, each one a join.
    std::vector<Piece> pieces;
    // For frames 0 to 114842 a stretch is 574 frames, so the pieces start at 0, 1148, 2296 and so
    // on, and the last covers 113652 to 114225. Together they hold 57,400 frames. A span under 200
    // frames would give a stretch of 0 and break the bounds.
    const std::uint32_t stretch = (last - first + 1) / 200;
    for (std::uint32_t i = 0; i < 100; ++i) {
        const std::uint32_t from = first + 2 * i * stretch;
        pieces.push_back({from, from + stretch - 1});
    }
    return pieces;
}

void RunRender(benchmark::State& state, const std::vector<Piece>& (*piecesOf)(std::uint32_t), int shift) {
    if (!std::filesystem::exists(kHourFile)) {
        state.SkipWithError("bench/data/hour-128k.mp3 is missing: run bench/make-data.sh");
        return;
    }
    const zstreamfile::ScannedSource scan(kHourFile);
    if (!scan) {
        state.SkipWithError("cannot open the hour file");
        return;
    }
    zstreamfile::CAudioSource* source = scan.get();
    // The piece list depends on the frame count, which is known only after the scan, hence the
    // function pointer. The renderer keeps its own copy of the list but only borrows the source,
    // which scan holds.
    PieceRenderer renderer(source, piecesOf(source->GetCount()), shift);
    zstreamfile::RenderSummary summary;
    for (auto _ : state) {
        zplatform::File output;
        output.Create("/dev/null");
        zstreamfile::CAudioSource* records = zstreamfile::CAudioSource::Create();
        if (!renderer.Run(output, records)) {
            state.SkipWithError("render failed");
        }
        summary = renderer.GetRenderSummary();
        // Gives back every reference at once, including those taken during the render, so the
        // records do not pile up over the iterations.
        records->Release(records->GetRefCount());
    }
    // The summary is that of the last pass. Each pass renders the same pieces, so multiplying by
    // the iterations gives the total.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * summary.bytesWritten));
    state.counters["frames"] = summary.framesWritten;
    state.counters["muted"] = summary.mutedFrames;
    state.counters["grown"] = summary.grownFrames;
    state.counters["relinked"] = summary.relinkedFrames;
}

const std::vector<Piece>& TwoPieces(std::uint32_t) {
    // 22,968 and 68,906 frames, 10 and 30 minutes at 44.1 kHz. Static, because a reference is
    // returned.
    static const std::vector<Piece> pieces{{0, 22967}, {45937, 114842}};
    return pieces;
}

const std::vector<Piece>& Hundred(std::uint32_t) {
    static const std::vector<Piece> pieces = HundredPieces(0, 114842);
    return pieces;
}

const std::vector<Piece>& Whole(std::uint32_t count) {
    static std::vector<Piece> pieces;
    // Refilled on each call, since the count may differ. It has to be at least 1, or count - 1
    // wraps.
    pieces = {{0, count - 1}};
    return pieces;
}

void BM_RenderTwoPieces(benchmark::State& state) {
    RunRender(state, TwoPieces, 0);
}
void BM_RenderHundredPieces(benchmark::State& state) {
    RunRender(state, Hundred, 0);
}
void BM_RenderWholeFileThreeStepsDown(benchmark::State& state) {
    // A shift goes only with the whole file: with TwoPieces, output frame 22968 is source frame
    // 45937, and FrameLevels would look up the wrong level.
    RunRender(state, Whole, -3);
}

BENCHMARK(BM_RenderTwoPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderHundredPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWholeFileThreeStepsDown)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
