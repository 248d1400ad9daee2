// The scan's walk over a one-hour 128 kbit/s file: FillRing and ParseFrame with the side
// information of every frame, reading through the page cache. Generate the file with
// bench/make-data.sh.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bitstream/byte_source.h"
#include "bitstream/frame_reader.h"
#include "platform/file.h"

namespace {

class FileSource final : public zbitstream::ByteSource {
  public:
    explicit FileSource(zplatform::File& file) : file_(file) {}
    std::int64_t Read(void* buffer, std::size_t count) override { return file_.Read(buffer, count); }
    bool Seek(std::uint64_t byteOffset) override { return file_.Seek(byteOffset); }

  private:
    zplatform::File& file_;
};

void BM_WalkHourAt128k(benchmark::State& state) {
    const std::string path = std::string(Z_BENCH_DATA_DIR) + "/hour-128k.mp3";
    zplatform::File file;
    if (!file.OpenForReading(path)) {
        state.SkipWithError(("missing " + path + " (run bench/make-data.sh)").c_str());
        return;
    }
    const auto bytes = static_cast<double>(file.Size());
    FileSource source(file);
    zbitstream::FrameReader* reader = zbitstream::CreateReader(zbitstream::kScanRingBytes, false);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        zbitstream::SeekReader(reader, source, 0);
        std::uint64_t gains = 0;
        for (;;) {
            const zbitstream::ParseResult result = zbitstream::ParseFrame(reader);
            if (result == zbitstream::ParseResult::NeedData) {
                if (zbitstream::FillRing(reader, source) == 0) {
                    break;
                }
            } else if (result == zbitstream::ParseResult::Ready) {
                gains += reader->sideInfo.granule[1][1].globalGain;
            }
        }
        benchmark::DoNotOptimize(gains);
        frames = reader->framesParsed;
    }
    zbitstream::DestroyReader(reader);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["MB/s"] =
        benchmark::Counter(bytes * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkHourAt128k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
