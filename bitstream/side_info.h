#pragma once
// Layer III side information of one frame and the layout constants that differ by version.

#include <cstdint>

namespace zbitstream {

// One granule of one channel. Only 16-bit values, in bitstream order: the granule field table
// addresses the members as an array.
struct GranuleInfo {
    std::uint16_t part23Length = 0;
    std::uint16_t bigValues = 0;
    std::uint16_t globalGain = 0;
    std::uint16_t scalefacCompress = 0;
    std::uint16_t windowSwitchingFlag = 0;
    std::uint16_t blockType = 0;
    std::uint16_t mixedBlockFlag = 0;
    std::uint16_t tableSelect[3] = {};
    std::uint16_t subblockGain[3] = {};
    std::uint16_t region0Count = 0;
    std::uint16_t region1Count = 0;
    std::uint16_t preflag = 0;
    std::uint16_t scalefacScale = 0;
    std::uint16_t count1TableSelect = 0;
};

inline constexpr int kMaxChannels = 2;
inline constexpr int kMaxGranules = 2;
inline constexpr int kScfsiBands = 4;

struct SideInfo {
    std::uint16_t mainDataBegin = 0;
    std::uint16_t privateBits = 0;
    std::uint16_t scfsi[kMaxChannels][kScfsiBands] = {};
    GranuleInfo granule[kMaxGranules][kMaxChannels] = {};  // [granule][channel]
};

// Side-information layout of one version, indexed by the LSF flag (0 MPEG-1, 1 MPEG-2 and 2.5).
struct SideInfoLayout {
    std::uint16_t mainDataBeginBits;
    std::uint16_t maxMainDataBegin;
    std::uint16_t privateBits[kMaxChannels];  // by channel count - 1
    std::uint16_t scfsiBitsPerChannel;
    std::uint16_t granules;
    std::uint16_t sideInfoBits[kMaxChannels];  // by channel count - 1
    std::uint16_t scalefacCompressBits;
    std::uint16_t samplesPerFrame;
};

// clang-format off
inline constexpr SideInfoLayout kSideInfoLayout[2] = {
    // mdb bits  max  private  scfsi  granules  side bits   sfc bits  samples
    {  9,        511, {5, 3},  4,     2,        {136, 256}, 4,        1152 },  // MPEG-1
    {  8,        255, {1, 2},  0,     1,        { 72, 136}, 9,         576 },  // MPEG-2, MPEG-2.5
};
// clang-format on

}  // namespace zbitstream
