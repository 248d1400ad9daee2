/*
 * Shifts the global gains of a frame held as parsed side info, patches them into the frame's bits
 * in place, and recomputes the checksum over the result. SetFrameLevel touches only the record,
 * RewriteGains carries its gains to the bits, and UpdateCrc reads those bits back, so it must run
 * last. Both bit routines take a cursor on the frame's first header bit, by value, so the caller's
 * position stays put.
 */
#include "bitstream/frame_gain.h"

#include <algorithm>

namespace zbitstream {

namespace {

constexpr std::uint16_t kCrcPolynomial = 0x8005;
constexpr std::uint16_t kCrcInitial = 0xFFFF;
constexpr unsigned kHeaderBitsBeforeCrc = 16;  // sync, ID, layer, protection bit: not covered
constexpr unsigned kHeaderBitsCovered = 16;    // bit-rate index to emphasis
constexpr unsigned kCrcBits = 16;
// Bits of a granule record around global_gain: part2_3_length and big_values before it; after
// scalefac_compress, window_switching_flag and the 22 bits of block or region fields.
constexpr unsigned kBitsBeforeGain = 21;
constexpr unsigned kGainBits = 8;
constexpr unsigned kBlockFieldBits = 1 + 22;
constexpr unsigned kPreflagBits = 1;
constexpr unsigned kTailBits = 2;  // scalefac_scale, count1table_select

}  // namespace

// False means the gains were left as they were.
bool SetFrameLevel(SideInfo& si, const FrameHeader& h, std::uint16_t target) {
    if (target == kKeepLevel) {
        return false;
    }
    target = std::min(target, kMaxGlobalGain);
    const int granules = kSideInfoLayout[LsfFlag(h)].granules;
    const int channels = ChannelCount(h);
    std::uint16_t largest = 0;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            largest = std::max(largest, si.granule[gr][ch].globalGain);
        }
    }
    if (largest == target) {
        return false;
    }
    // One shift for every granule and channel keeps their differences, except where a gain stops
    // at 0: with gains 180 and 150, target 170 gives 170 and 140, but target 20 gives 20 and 0.
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            std::uint16_t& g = si.granule[gr][ch].globalGain;
            if (largest > target) {
                const int d = largest - target;
                g = static_cast<std::uint16_t>(g > d ? g - d : 0);
            } else {
                const int d = target - largest;
                g = static_cast<std::uint16_t>(std::min(g + d, int{kMaxGlobalGain}));
            }
        }
    }
    return true;
}

void RewriteGains(BitCursor c, const FrameHeader& h, const SideInfo& si) {
    const std::uint16_t lsf = LsfFlag(h);
    const SideInfoLayout& layout = kSideInfoLayout[lsf];
    const int channels = ChannelCount(h);
    c.Skip(h.headerLength);
    c.Skip(layout.mainDataBeginBits + layout.privateBits[channels - 1] +
           layout.scfsiBitsPerChannel * channels);
    for (int gr = 0; gr < layout.granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            c.Skip(kBitsBeforeGain);
            c.Write(kGainBits, si.granule[gr][ch].globalGain);
            c.Skip(layout.scalefacCompressBits + kBlockFieldBits);
            // The LSF layout has no preflag bit; skipping one there would misplace every later
            // gain.
            if (lsf == 0) {
                c.Skip(kPreflagBits);
            }
            c.Skip(kTailBits);
        }
    }
}

// A frame without a checksum is left unwritten and gives 0.
std::uint16_t UpdateCrc(BitCursor c, const FrameHeader& h) {
    if (h.protectionBit == 1) {
        return 0;
    }
    const std::uint32_t sideBits = kSideInfoLayout[LsfFlag(h)].sideInfoBits[ChannelCount(h) - 1];
    std::uint16_t crc = kCrcInitial;
    const auto feed = [&](unsigned bit) {
        const bool top = (crc & 0x8000u) != 0;
        crc = static_cast<std::uint16_t>(crc << 1);
        // From 0xFFFF, a 1 bit only shifts, to 0xFFFE; a 0 bit also applies the polynomial, giving
        // 0x7FFB.
        if (top != (bit != 0)) {
            crc ^= kCrcPolynomial;
        }
    };
    c.Skip(kHeaderBitsBeforeCrc);
    for (unsigned i = 0; i < kHeaderBitsCovered; ++i) {
        feed(c.ReadBit());
    }
    c.Skip(kCrcBits);
    for (std::uint32_t i = 0; i < sideBits; ++i) {
        feed(c.ReadBit());
    }
    // Returns from the side information's end to bit 32, where the checksum is stored.
    c.Back(sideBits + kCrcBits);
    c.Write16(crc);
    return crc;
}

}  // namespace zbitstream
