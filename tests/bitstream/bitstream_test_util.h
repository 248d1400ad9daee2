#pragma once
// Small helpers for the bitstream tests: a byte source over memory and a walk that records every
// frame taken. Frames and bit fields are built by tests/support/frame_builder.h.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitstream/byte_source.h"
#include "bitstream/frame_reader.h"

namespace zbtest {

// Serves `bytes` at most `chunk` bytes per read, so frames straddle fills.
class MemorySource final : public zbitstream::ByteSource {
  public:
    explicit MemorySource(std::vector<std::uint8_t> bytes, std::size_t chunk = SIZE_MAX)
        : bytes_(std::move(bytes)), chunk_(chunk) {}
    std::int64_t Read(void* buffer, std::size_t count) override {
        if (offset_ >= bytes_.size()) {
            return 0;
        }
        const std::size_t n = std::min({count, chunk_, bytes_.size() - static_cast<std::size_t>(offset_)});
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return static_cast<std::int64_t>(n);
    }
    bool Seek(std::uint64_t byteOffset) override {
        offset_ = byteOffset;
        return true;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t chunk_;
    std::uint64_t offset_ = 0;
};

struct WalkedFrame {
    std::uint64_t position;
    zbitstream::FrameHeader header;
    zbitstream::SideInfo sideInfo;
    std::uint32_t part23Sum;
    std::uint32_t consecutive;
    bool wrapped;
};

// Parses to the end of `source`, recording each frame ParseFrame gave Ready for.
inline std::vector<WalkedFrame> Walk(zbitstream::FrameReader* reader, zbitstream::ByteSource& source) {
    std::vector<WalkedFrame> frames;
    for (;;) {
        const zbitstream::ParseResult result = zbitstream::ParseFrame(reader);
        if (result == zbitstream::ParseResult::NeedData) {
            if (zbitstream::FillRing(reader, source) == 0) {
                break;
            }
        } else if (result == zbitstream::ParseResult::Ready) {
            const bool wrapped = reader->frameStart + reader->frameBytes > reader->ring + reader->ringSize;
            frames.push_back({reader->framePosition, reader->header, reader->sideInfo, reader->part23Sum,
                              reader->consecutiveFrames, wrapped});
        }
    }
    return frames;
}

inline std::vector<WalkedFrame> WalkBytes(std::vector<std::uint8_t> bytes, std::size_t ringBytes = 32000,
                                          std::size_t chunk = SIZE_MAX) {
    MemorySource source(std::move(bytes), chunk);
    zbitstream::FrameReader* reader = zbitstream::CreateReader(ringBytes, false);
    auto frames = Walk(reader, source);
    zbitstream::DestroyReader(reader);
    return frames;
}

}  // namespace zbtest
