// Opening and scanning a one-hour raw file: throughput, and the heap the source keeps per frame
// (level records and their pointer slots). Input: bench/make-data.sh.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>

#include "streamfile/scanned_source.h"

namespace {

const std::filesystem::path kHourFile = std::filesystem::path(Z_BENCH_DATA_DIR) / "hour-128k.mp3";

void BM_ScanHourFile(benchmark::State& state) {
    if (!std::filesystem::exists(kHourFile)) {
        state.SkipWithError("bench/data/hour-128k.mp3 is missing: run bench/make-data.sh");
        return;
    }
    const auto fileBytes = static_cast<std::int64_t>(std::filesystem::file_size(kHourFile));
    double heapPerFrame = 0;
    double recordsPerFrame = 0;
    std::uint32_t frames = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = mallinfo2().uordblks;
        // Kept, as a document's frame list would keep it, so that its memory can be measured.
        zstreamfile::ScannedSource scan(kHourFile);
        if (!scan.Opened()) {
            state.SkipWithError("cannot open the input");
            return;
        }
        state.PauseTiming();
        frames = scan ? scan->GetCount() : 0;
        if (frames > 0) {
            heapPerFrame = static_cast<double>(mallinfo2().uordblks - heapBefore) / frames;
            recordsPerFrame = static_cast<double>(scan->HeapBytes()) / frames;
        }
        scan = zstreamfile::ScannedSource();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fileBytes);
    state.counters["frames"] = frames;
    state.counters["heap_B_per_frame"] = heapPerFrame;
    state.counters["source_B_per_frame"] = recordsPerFrame;
}
BENCHMARK(BM_ScanHourFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
