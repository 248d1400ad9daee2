// The scan's walk over a one-hour 128 kbit/s file: FillRing and ParseFrame with the side
// information of every frame, reading through the page cache. Generate the file with
// bench/make-data.sh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitstream/byte_source.h"
#include "bitstream/frame_reader.h"
#include "platform/file.h"

namespace {

// Lets the reader pull from an open file through the ByteSource interface. It keeps a reference
// and does not close anything, so the file has to outlive it; in the benchmark below the file is
// declared first for that reason.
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
        // The previous pass left the source at its end, so each pass has to rewind before it can
        // parse anything.
        zbitstream::SeekReader(reader, source, 0);
        std::uint64_t gains = 0;
        for (;;) {
            const zbitstream::ParseResult result = zbitstream::ParseFrame(reader);
            // ParseFrame works on what is already in the ring, so NeedData is the cue to refill. A
            // refill of 0 bytes is the end of the input and the only way out of this loop; other
            // results simply lead to the next parse.
            if (result == zbitstream::ParseResult::NeedData) {
                if (zbitstream::FillRing(reader, source) == 0) {
                    break;
                }
            } else if (result == zbitstream::ParseResult::Ready) {
                gains += reader->sideInfo.granule[1][1].globalGain;
            }
        }
        benchmark::DoNotOptimize(gains);
        // Assigned, not added up: the frame rate below multiplies by the iteration count, so this
        // has to be the count of one pass.
        frames = reader->framesParsed;
    }
    zbitstream::DestroyReader(reader);
    state.counters["frames"] = static_cast<double>(frames);
    // kIsRate divides the total by the measured time. With a file of 57,600,000 bytes, 20 passes
    // in one second give 1152 MB/s.
    state.counters["MB/s"] =
        benchmark::Counter(bytes * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkHourAt128k)->Unit(benchmark::kMillisecond);

// Memory as the reader's input, handed out in reads of at most the ring's size.
class MemorySource final : public zbitstream::ByteSource {
  public:
    explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::int64_t Read(void* buffer, std::size_t count) override {
        // Neither Read nor Seek lets offset_ pass the size, so this unsigned subtraction cannot
        // wrap. At the end n is 0, which tells the reader that the input is exhausted.
        const std::size_t n = std::min(count, bytes_.size() - offset_);
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return static_cast<std::int64_t>(n);
    }
    bool Seek(std::uint64_t byteOffset) override {
        offset_ = static_cast<std::size_t>(std::min<std::uint64_t>(byteOffset, bytes_.size()));
        return true;
    }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t offset_ = 0;
};

// The sync search over 64 MB that hold no frame: zeros (a hole in a sparse file), text (a tag or
// a log pasted in front) and uniformly random bytes (a picture, an archive). MB/s is the goal's
// figure (at least 1000).
void BM_SyncSearch(benchmark::State& state) {
    constexpr std::size_t kBytes = 64u << 20;
    std::vector<std::uint8_t> bytes(kBytes);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < kBytes; ++i) {
        // A fixed seed and wrapping 32-bit arithmetic give the same bytes on every run. The first
        // step makes x 3554416254, which is 118 ('v') in the text case and 211 in the random one.
        // Both take high bits, since the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        switch (state.range(0)) {
            case 0:
                bytes[i] = 0;
                break;
            case 1:
                bytes[i] = static_cast<std::uint8_t>(0x20 + (x >> 16) % 95);
                break;
            default:
                bytes[i] = static_cast<std::uint8_t>(x >> 24);
                break;
        }
    }
    MemorySource source(bytes);
    zbitstream::FrameReader* reader = zbitstream::CreateReader(zbitstream::kScanRingBytes, false);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        zbitstream::SeekReader(reader, source, 0);
        for (;;) {
            const zbitstream::ParseResult result = zbitstream::ParseFrame(reader);
            // The order matters: the ring is refilled only when the parser asks for data. A frame
            // found by chance in the random bytes does not stop the search.
            if (result == zbitstream::ParseResult::NeedData && zbitstream::FillRing(reader, source) == 0) {
                break;
            }
        }
        frames += reader->framesParsed;
    }
    zbitstream::DestroyReader(reader);
    benchmark::DoNotOptimize(frames);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kBytes) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncSearch)->Arg(0)->Arg(1)->Arg(2)->ArgName("zeros_text_random")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
