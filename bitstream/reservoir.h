#pragma once
// Layer III main-data reservoir and relinking across splices, for readers with the rewrite flag.

#include <cstdint>

#include "bitstream/frame_reader.h"

namespace zbitstream {

// Empties the reservoir (fill count 0, write position at its start).
void ResetReservoir(FrameReader* reader);

// Called by ParseFrame for every Layer III frame of a rewriting reader, with the frame's
// contiguous bytes (in the ring, or the scratch copy of a frame that wraps). Skipped for a frame
// before the splice position, Ready otherwise.
ParseResult RelinkMainData(FrameReader* reader, std::uint8_t* frame);

// Called by ParseFrame for a frame of another layer in a rewriting reader.
ParseResult PassOtherLayer(FrameReader* reader);

}  // namespace zbitstream
