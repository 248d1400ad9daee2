// The frame reader over arbitrary bytes: a scan reader and a rewriting reader with a splice position,
// with a ring size and up to two seeks chosen by the input. The control values are taken from the
// input's end, so a seed file keeps its frames at its start.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "bitstream/frame_reader.h"
#include "fuzz_support.h"

using namespace zbitstream;

// Keeps the reads of every frame byte from being optimised away.
volatile unsigned frameByteSum = 0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider control(data, size);
    const bool rewrite = control.ConsumeBool();
    const auto ringBytes =
        control.ConsumeIntegralInRange<std::size_t>(kMinRingBytes - 100, kMaxRingBytes + 100);
    const auto spliceBits = control.ConsumeIntegral<std::uint32_t>();
    const auto seekAfterFrames = control.ConsumeIntegralInRange<std::uint32_t>(0, 64);
    const auto seekByte = control.ConsumeIntegral<std::uint32_t>();
    const std::vector<std::uint8_t> bytes = control.ConsumeRemainingBytes<std::uint8_t>();

    FrameReader* reader = CreateReader(ringBytes, rewrite);
    Z_FUZZ_CHECK(reader != nullptr);
    Z_FUZZ_CHECK(reader->ringSize >= kMinRingBytes && reader->ringSize <= kMaxRingBytes);
    reader->splicePosition = rewrite ? spliceBits : 0;
    zfuzz::MemorySource source(bytes.data(), bytes.size());
    FillRing(reader, source);

    const std::uint64_t totalBits = static_cast<std::uint64_t>(bytes.size()) * 8;
    std::uint32_t frames = 0;
    int seeksLeft = seekAfterFrames > 0 ? 2 : 0;
    std::uint64_t lastEnd = 0;
    for (;;) {
        const ParseResult result = ParseFrame(reader);
        if (result == ParseResult::NeedData) {
            if (FillRing(reader, source) == 0) {
                break;
            }
            continue;
        }
        if (result != ParseResult::Ready) {
            continue;
        }
        // A frame is taken only when it lies wholly in the data, and only forwards between seeks.
        const std::uint64_t end = reader->framePosition + reader->header.frameLength;
        Z_FUZZ_CHECK(reader->header.frameLength > 0);
        Z_FUZZ_CHECK(end <= totalBits);
        Z_FUZZ_CHECK(reader->framePosition >= lastEnd);
        Z_FUZZ_CHECK(reader->frameBytes <= reader->ringSize);
        lastEnd = end;
        // Every byte of the frame must be readable in the ring (ASan checks the pointers).
        const RingPieces pieces = FramePieces(*reader, reader->frameStart, reader->frameBytes);
        Z_FUZZ_CHECK(pieces.firstBytes + pieces.secondBytes == reader->frameBytes);
        unsigned sum = 0;
        for (std::size_t i = 0; i < pieces.firstBytes; ++i) {
            sum += pieces.first[i];
        }
        for (std::size_t i = 0; i < pieces.secondBytes; ++i) {
            sum += pieces.second[i];
        }
        if (reader->header.layerCode == kLayer3) {
            Z_FUZZ_CHECK(MaxGlobalGain(reader->header, reader->sideInfo) <= 255);
            Z_FUZZ_CHECK(reader->frameBytes <= kScratchBytes);
        }
        frameByteSum = sum;
        if (++frames == seekAfterFrames && seeksLeft > 0) {
            --seeksLeft;
            frames = 0;
            const std::uint64_t offset = bytes.empty() ? 0 : seekByte % (bytes.size() + 16);
            SeekReader(reader, source, offset);
            lastEnd = 0;
            FillRing(reader, source);
        }
    }
    DestroyReader(reader);
    return 0;
}
