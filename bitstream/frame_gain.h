#pragma once
// Level changes in the compressed domain: every global_gain of a Layer III frame moves by the same
// number of steps (1.5 dB each), written back into the frame's bytes, and the CRC word recomputed.

#include <cstdint>

#include "bitstream/bit_cursor.h"
#include "bitstream/frame_header.h"
#include "bitstream/side_info.h"

namespace zbitstream {

// Leaves a frame's gains as they are.
inline constexpr std::uint16_t kKeepLevel = 0xFFFF;
inline constexpr std::uint16_t kMaxGlobalGain = 255;

// Shifts the global_gain values of `sideInfo` so that the largest equals `target` (clamped to
// 0..255). True when the largest differed from the target (the frame must be rewritten).
bool SetFrameLevel(SideInfo& sideInfo, const FrameHeader& header, std::uint16_t target);

// Writes every granule's and channel's global_gain into the frame that `frameStart` (a cursor on
// its first sync bit) stands on; only those eight bits of each change.
void RewriteGains(BitCursor frameStart, const FrameHeader& header, const SideInfo& sideInfo);

// Recomputes and writes the CRC word of a protected frame (CRC-16, polynomial 0x8005, initial
// 0xFFFF, over header bits 16..31 and the side information). Gives the CRC written, or 0 for a
// frame without CRC, which is left alone.
std::uint16_t UpdateCrc(BitCursor frameStart, const FrameHeader& header);

}  // namespace zbitstream
