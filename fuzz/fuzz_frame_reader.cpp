// The frame reader over arbitrary bytes. A scan reader walks the bytes with a ring size and up to two
// seeks chosen by the input; a rewriting reader then renders up to three segments of the frames found
// (their bounds, pre-roll, a target level and whether frames may grow chosen by the input) the way the
// renderer and the player drive it: frames held in the reader's copies until no later frame can
// change them, gains and CRC rewritten, the frame past a segment's end dropped. The control values come from
// the input's end, so a seed keeps its frames at its start.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bitstream/frame_gain.h"
#include "bitstream/frame_reader.h"
#include "bitstream/held_frames.h"
#include "bitstream/reservoir.h"
#include "fuzz_support.h"

using namespace zbitstream;

// Keeps the reads of every frame byte from being optimised away.
volatile unsigned frameByteSum = 0;

namespace {

// Every byte of the current frame must be readable in the ring (ASan checks the pointers).
void TouchFrame(const FrameReader& reader) {
    const RingPieces pieces = FramePieces(reader, reader.frameStart, reader.frameBytes);
    Z_FUZZ_CHECK(pieces.firstBytes + pieces.secondBytes == reader.frameBytes);
    unsigned sum = 0;
    for (std::size_t i = 0; i < pieces.firstBytes; ++i) {
        sum += pieces.first[i];
    }
    for (std::size_t i = 0; i < pieces.secondBytes; ++i) {
        sum += pieces.second[i];
    }
    frameByteSum = sum;
}

// Walks the bytes; gives the position of every Layer III frame found before the first seek.
std::vector<std::uint64_t> Walk(const std::vector<std::uint8_t>& bytes, std::size_t ringBytes,
                                std::uint32_t seekAfterFrames, std::uint32_t seekByte) {
    std::vector<std::uint64_t> positions;
    FrameReader* reader = CreateReader(ringBytes, false);
    Z_FUZZ_CHECK(reader != nullptr);
    Z_FUZZ_CHECK(reader->ringSize >= kMinRingBytes && reader->ringSize <= kMaxRingBytes);
    zfuzz::MemorySource source(bytes.data(), bytes.size());
    FillRing(reader, source);
    const std::uint64_t totalBits = static_cast<std::uint64_t>(bytes.size()) * 8;
    std::uint32_t frames = 0;
    int seeksLeft = seekAfterFrames > 0 ? 2 : 0;
    bool seeked = false;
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
        TouchFrame(*reader);
        if (reader->header.layerCode == kLayer3) {
            Z_FUZZ_CHECK(MaxGlobalGain(reader->header, reader->sideInfo) <= 255);
            Z_FUZZ_CHECK(reader->frameBytes <= kScratchBytes);
            if (!seeked) {
                positions.push_back(reader->framePosition);
            }
        }
        if (++frames == seekAfterFrames && seeksLeft > 0) {
            --seeksLeft;
            seeked = true;
            frames = 0;
            SeekReader(reader, source, bytes.empty() ? 0 : seekByte % (bytes.size() + 16));
            lastEnd = 0;
            FillRing(reader, source);
        }
    }
    DestroyReader(reader);
    return positions;
}

struct Piece {
    std::size_t first, last, preRoll;
};

void Render(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint64_t>& positions,
            const std::vector<Piece>& pieces, std::uint16_t level, bool growFrames) {
    FrameReader* reader = CreateReader(kRewriteRingBytes, true);
    Z_FUZZ_CHECK(reader != nullptr);
    Z_FUZZ_CHECK(UseHeldFrames(reader, [growFrames] { return growFrames; }));
    std::size_t held = 0;
    std::size_t written = 0;
    const auto write = [&](bool flush) {
        while (HeldFrame* frame = NextFrameToWrite(reader, flush)) {
            Z_FUZZ_CHECK(frame->bytes <= sizeof frame->data);
            Z_FUZZ_CHECK(frame->areaOffset + frame->area <= frame->bytes);
            Z_FUZZ_CHECK(growFrames || !frame->grown);
            const BitCursor at = HeldFrameStart(*frame);
            if (!frame->muted && SetFrameLevel(frame->sideInfo, frame->header, level)) {
                RewriteGains(at, frame->header, frame->sideInfo);
            }
            UpdateCrc(at, frame->header);
            FrameWritten(reader);
            ++written;
        }
    };
    zfuzz::MemorySource source(bytes.data(), bytes.size());
    for (const Piece& piece : pieces) {
        const std::size_t from = piece.first >= piece.preRoll ? piece.first - piece.preRoll : 0;
        SeekReader(reader, source, positions[from] / 8);
        FillRing(reader, source);
        BeginSegment(reader, positions[piece.first]);
        for (;;) {
            const ParseResult result = ParseFrame(reader);
            if (result == ParseResult::NeedData) {
                if (FillRing(reader, source) == 0) {
                    break;
                }
                continue;
            }
            if (result != ParseResult::Ready || reader->header.layerCode != kLayer3) {
                continue;
            }
            Z_FUZZ_CHECK(reader->framePosition >= positions[piece.first]);
            if (reader->framePosition > positions[piece.last]) {
                DropFrame(reader);
                break;
            }
            held += HoldFrame(reader) != nullptr ? 1 : 0;
            write(false);
        }
    }
    write(true);
    Z_FUZZ_CHECK(written == held);
    DestroyReader(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider control(data, size);
    const auto ringBytes =
        control.ConsumeIntegralInRange<std::size_t>(kMinRingBytes - 100, kMaxRingBytes + 100);
    const auto seekAfterFrames = control.ConsumeIntegralInRange<std::uint32_t>(0, 64);
    const auto seekByte = control.ConsumeIntegral<std::uint32_t>();
    const auto level = control.ConsumeIntegral<std::uint16_t>();
    const bool growFrames = control.ConsumeBool();
    std::vector<std::array<std::uint16_t, 3>> cuts(control.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (auto& cut : cuts) {
        cut = {control.ConsumeIntegral<std::uint16_t>(), control.ConsumeIntegral<std::uint16_t>(),
               control.ConsumeIntegralInRange<std::uint16_t>(0, 12)};
    }
    const std::vector<std::uint8_t> bytes = control.ConsumeRemainingBytes<std::uint8_t>();

    const std::vector<std::uint64_t> positions = Walk(bytes, ringBytes, seekAfterFrames, seekByte);
    if (positions.empty() || cuts.empty()) {
        return 0;
    }
    std::vector<Piece> pieces;
    for (const auto& cut : cuts) {
        std::size_t first = cut[0] % positions.size();
        std::size_t last = cut[1] % positions.size();
        if (first > last) {
            std::swap(first, last);
        }
        pieces.push_back({first, last, cut[2]});
    }
    Render(bytes, positions, pieces, level > 255 && level != kKeepLevel ? level % 256 : level, growFrames);
    return 0;
}
