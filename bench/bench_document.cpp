// A ten-hour document (1.4 million frames) built from a synthetic source, no file needed:
// memory per frame for records and entries, and the time of a cut, a paste and an
// undo on it. Also the open and scan of a one-hour file into a document, frame list included
// (input: bench/make-data.sh).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "document/zorvel_mp3_doc.h"
#include "streamfile/audio_source.h"

namespace {

using zdocument::ClipStore;
using zdocument::CZorvelMP3Doc;
using zstreamfile::CAudioSource;

constexpr std::uint32_t kFrames = 1'400'000;
constexpr std::uint32_t kEditFrames = 1000;

struct LongDocument {
    std::unique_ptr<CZorvelMP3Doc> doc = std::make_unique<CZorvelMP3Doc>();
    CAudioSource* source = CAudioSource::Create();

    LongDocument() {
        source->SetLayerCode(1);
        source->SetVersionCode(1);
        double total = 0;
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            total += 1152.0 / 44.1;
            const std::uint16_t level = static_cast<std::uint16_t>(120 + i % 60);
            source->AddLevel(std::uint64_t{i} * 418 * 8, level, 44100, 1, 128, 26,
                             static_cast<std::uint32_t>(total));
            doc->OnFrameScanned(source, i + 1, level, std::uint64_t{i} * 418 * 8, 44100, 1, 128, 26,
                                static_cast<std::uint32_t>(total));
        }
        doc->SetDocPath("long.mp3");
        doc->OnScanDone();
    }
};

LongDocument& Shared() {
    static LongDocument* document = new LongDocument;
    return *document;
}

void BM_MemoryPerFrame(benchmark::State& state) {
    auto document = std::make_unique<LongDocument>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(document->doc->GetFrameCount());
    }
    // Records and their slots; the frame list's blocks, which hold the entries, and its directory.
    const double sourceBytes = static_cast<double>(document->source->HeapBytes());
    const double entryBytes = static_cast<double>(document->doc->ListHeapBytes());
    state.counters["source_B_per_frame"] = sourceBytes / kFrames;
    state.counters["entries_B_per_frame"] = entryBytes / kFrames;
    state.counters["total_B_per_frame"] = (sourceBytes + entryBytes) / kFrames;
}
BENCHMARK(BM_MemoryPerFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CutInTheMiddle(benchmark::State& state) {
    CZorvelMP3Doc& doc = *Shared().doc;
    ClipStore store;
    const std::uint32_t first = kFrames / 2;
    for (auto _ : state) {
        doc.CopyCommand(store, first, first + kEditFrames - 1);
        doc.EraseRange(first, first + kEditFrames - 1);
        state.PauseTiming();
        doc.Undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CutInTheMiddle)->Unit(benchmark::kMillisecond);

void BM_PasteInTheMiddle(benchmark::State& state) {
    CZorvelMP3Doc& doc = *Shared().doc;
    ClipStore store;
    zdocument::ClipBlock* block = store.Lookup(doc.CopyCommand(store, 1000, 1000 + kEditFrames - 1));
    for (auto _ : state) {
        doc.PasteCommand(block, kFrames / 2);
        state.PauseTiming();
        doc.Undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteInTheMiddle)->Unit(benchmark::kMillisecond);

void BM_UndoOfACut(benchmark::State& state) {
    CZorvelMP3Doc& doc = *Shared().doc;
    const std::uint32_t first = kFrames / 3;
    for (auto _ : state) {
        state.PauseTiming();
        doc.EraseRange(first, first + kEditFrames - 1);
        state.ResumeTiming();
        doc.Undo();
    }
}
BENCHMARK(BM_UndoOfACut)->Unit(benchmark::kMillisecond);

// The worst cut: half the document, whose entries all move into the undo record.
void BM_CutHalf(benchmark::State& state) {
    CZorvelMP3Doc& doc = *Shared().doc;
    for (auto _ : state) {
        doc.EraseRange(0, kFrames / 2);
        state.PauseTiming();
        doc.Undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CutHalf)->Unit(benchmark::kMillisecond);

// What the editor does before its first paint, on its worker: the scan and the frame list it fills.
void BM_OpenHourFile(benchmark::State& state) {
    const std::filesystem::path file = std::filesystem::path(Z_BENCH_DATA_DIR) / "hour-128k.mp3";
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("bench/data/hour-128k.mp3 is missing: run bench/make-data.sh");
        return;
    }
    double entriesPerFrame = 0;
    for (auto _ : state) {
        auto doc = std::make_unique<CZorvelMP3Doc>();
        if (!doc->OnOpenDocument(file.string()).opened) {
            state.SkipWithError("cannot open the input");
            return;
        }
        doc->Scan();
        state.PauseTiming();
        entriesPerFrame = static_cast<double>(doc->ListHeapBytes()) / doc->GetFrameCount();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["entries_B_per_frame"] = entriesPerFrame;
}
BENCHMARK(BM_OpenHourFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
