#pragma once
// Reading a frame's header and gains straight from its bytes in memory, for the passes that copy
// whole runs of frames and only look at each on the way.

#include <algorithm>
#include <cstdint>

#include "bitstream/bit_cursor.h"
#include "bitstream/frame_header.h"
#include "bitstream/side_info.h"

namespace zstreamfile {

// Granule records have a fixed width: part2_3_length, big_values, global_gain, scalefac_compress,
// window_switching_flag, 22 bits of block or region fields, preflag (MPEG-1 only), scalefac_scale
// and count1table_select.
inline constexpr unsigned kGranuleBits[2] = {59, 63};
inline constexpr unsigned kGainOffsetBits = 21;

// `width` bits from bit `bit` of `data`; eight bytes from the field's first byte must be readable.
inline std::uint32_t BitsAt(const std::uint8_t* data, std::uint64_t bit, unsigned width) {
    const std::uint64_t window = zbitstream::LoadBigEndian64(data + bit / 8) << (bit % 8);
    return static_cast<std::uint32_t>(window >> (64 - width));
}

// The header whose four bytes (six with a CRC word) start at `p`; frameLength 0 when no valid one.
inline zbitstream::FrameHeader HeaderAt(const std::uint8_t* p) {
    const std::uint32_t w = zbitstream::LoadBigEndian32(p);
    zbitstream::FrameHeader h;
    h.sync = static_cast<std::uint16_t>(w >> 21);
    h.syncExtension = (w >> 20) & 1u;
    h.id = (w >> 19) & 1u;
    h.layerCode = (w >> 17) & 3u;
    h.protectionBit = (w >> 16) & 1u;
    h.bitRateIndex = (w >> 12) & 15u;
    h.sampleRateIndex = (w >> 10) & 3u;
    h.paddingBit = (w >> 9) & 1u;
    h.privateBit = (w >> 8) & 1u;
    h.mode = (w >> 6) & 3u;
    h.modeExtension = (w >> 4) & 3u;
    h.copyright = (w >> 3) & 1u;
    h.original = (w >> 2) & 1u;
    h.emphasis = w & 3u;
    h.crc = h.protectionBit == 0 ? static_cast<std::uint16_t>(p[4] << 8 | p[5]) : 0;
    h.headerLength = h.protectionBit == 0 ? 48 : 32;
    h.frameLength = h.sync == zbitstream::kSyncPattern ? zbitstream::ComputeFrameLength(h) : 0;
    return h;
}

// The largest global_gain of the Layer III frame at `p` with header `h`: its level.
inline std::uint16_t MaxGainAt(const std::uint8_t* p, const zbitstream::FrameHeader& h) {
    const std::uint16_t lsf = zbitstream::LsfFlag(h);
    const zbitstream::SideInfoLayout& layout = zbitstream::kSideInfoLayout[lsf];
    const int channels = zbitstream::ChannelCount(h);
    std::uint64_t at = std::uint64_t{h.headerLength} + layout.mainDataBeginBits +
                       layout.privateBits[channels - 1] + layout.scfsiBitsPerChannel * channels +
                       kGainOffsetBits;
    std::uint32_t largest = 0;
    for (int i = 0; i < layout.granules * channels; ++i) {
        largest = std::max(largest, BitsAt(p, at, 8));
        at += kGranuleBits[lsf];
    }
    return static_cast<std::uint16_t>(largest);
}

}  // namespace zstreamfile
