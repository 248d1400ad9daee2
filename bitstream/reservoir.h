#pragma once
// Layer III main-data reservoir and relinking across splices, for readers with the rewrite flag.
//
// A frame's main data may begin main_data_begin bytes before its own main-data area, in the free
// tails of the frames before it. When the output joins pieces of streams, a frame after a join
// would refer to bytes the output does not hold. The reader keeps a copy of every main-data area
// it has seen (the reservoir) and relinks each frame from the splice position on into the output
// frames it holds for its writer (held_frames.h, which also gives the writer's sequence):
//  - it leaves the frame as it is while the bytes it reaches back to are in the output exactly as
//    in the source (an unedited run, however far its main data reaches back);
//  - otherwise it moves the frame's main data into the free tails of the held frames in front of
//    it and its own area, rewriting main_data_begin, and gives the frame a higher bit rate when
//    even that is too little room;
//  - it mutes the frame when the reservoir cannot supply its main data or no room is enough (never
//    cut short).
// No output frame then refers to bytes the output does not hold before it.

#include <cstddef>
#include <cstdint>

#include "bitstream/frame_reader.h"

namespace zbitstream {

// Empties the reservoir (fill count 0, write position at its start).
void ResetReservoir(FrameReader* reader);

// Starts a segment whose first output frame lies at `splicePosition` (file bits): frames before it
// are pre-roll, read into the reservoir but not output (ParseFrame gives Skipped). Resets the
// reservoir; the held frames are kept, so the segment continues from the last frame output.
void BeginSegment(FrameReader* reader, std::uint64_t splicePosition);

// The writer did not output the frame just parsed (it lies past its segment's end): the next
// frame continues from the last frame actually output.
void DropFrame(FrameReader* reader);

// Copies a frame's main-data area of `bytes` bytes into the reservoir. `bitOffset` is the bit at
// which the area starts in its first byte (with one, the area's bits reach into a byte more). It is stored
// moved to bit 0, as held frames are, so relinked main data moves by whole bytes.
void AppendReservoir(FrameReader* reader, const std::uint8_t* area, unsigned bitOffset, std::size_t bytes);

// Called by ParseFrame for every Layer III frame of a rewriting reader, with the frame's
// contiguous bytes (in the ring, or the scratch copy of a frame that wraps): appends its area to
// the reservoir and, from the splice position on, relinks it into the held frames. Skipped for a
// frame before the splice position, Ready otherwise.
ParseResult RelinkMainData(FrameReader* reader, std::uint8_t* frame);

// Rewrites the current frame (its `bytes` bytes at `frame`, moved to bit 0 as held frames are) as one that
// reads no main data and decodes to silence: part2_3_length, big_values, global_gain and scalefac_compress
// become 0, and main_data_begin becomes `mainDataBegin`; the header, including its sync-extension bit, and
// the length stay. The CRC is left to the writer's UpdateCrc.
void MuteFrame(FrameReader* reader, std::uint8_t* frame, std::size_t bytes, std::uint16_t mainDataBegin);

// Called by ParseFrame for a frame of another layer in a rewriting reader.
ParseResult PassOtherLayer(FrameReader* reader);

}  // namespace zbitstream
