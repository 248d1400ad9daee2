#pragma once
// The frames a writer (renderer or player) holds back until no later frame can place main data in
// them, kept by a rewriting reader.
//
// A Layer III frame's main data may start up to 511 bytes (255 for MPEG-2 and 2.5) before its own
// area, across the free tails of several frames. After a join the main data of the next frames
// must go into the output frames in front of them, and those must still be unwritten: with only
// the last frame held, a frame that borrows from more than one frame back cannot be supplied and
// is muted, and the shift that the join leaves runs on until some such frame. So the reader keeps
// copies of the output frames whose areas a later frame can still reach, lays each relinked
// frame's main data out in them as an encoder does (right after the previous frame's, or at its
// place in the source when that is free, which ends the shift), and hands a frame out for writing
// once nothing can change it any more.
//
// Writer's sequence (the frame pipeline in streamfile/ is the writer), per segment:
//   SeekReader(reader, source, preRollByte); FillRing(...); BeginSegment(reader, firstFrameBits);
//   loop: ParseFrame; NeedData -> FillRing; Skipped -> pre-roll or junk, nothing to do;
//         Ready and not Layer III -> not held, nothing to do;
//         Ready and past the segment's end -> DropFrame(reader), next segment;
//         Ready -> HoldFrame(reader); then write every frame NextFrameToWrite(reader, false) gives.
//   At the end write every frame NextFrameToWrite(reader, true) gives.
// Writing a frame: gains and UpdateCrc at HeldFrameStart(frame), its `bytes` bytes of `data` out,
// then FrameWritten(reader). A writer that must wait (the player, for its device) leaves the frame
// held and asks again later.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "bitstream/bit_cursor.h"
#include "bitstream/frame_header.h"
#include "bitstream/frame_reader.h"
#include "bitstream/side_info.h"

namespace zbitstream {

// Enough frames to span 511 bytes of the smallest MPEG-1 areas; streams with even smaller frames
// hand out their oldest frame early, which only bounds how far back relinked data can reach.
inline constexpr std::size_t kHeldFrameCapacity = 40;

struct HeldFrame {
    FrameHeader header;  // as written: a grown frame has its new bit-rate index and padding bit
    SideInfo sideInfo;
    std::uint64_t position = 0;  // bit position of the frame in its source file
    std::uint32_t sampleRate = 0;
    std::uint16_t bitRate = 0;  // kbit/s, as written
    std::uint16_t mode = 0;
    std::size_t bytes = 0;      // to write from data, from bit 0 of data[0] even where the source's frame
                                // starts inside a byte; more than the source's for a grown frame
    bool muted = false;         // reads no main data: the reservoir could not supply it
    bool relinked = false;      // its main data was moved
    bool grown = false;         // written longer (bit rate or padding) to make room for main data
    bool segmentStart = false;  // the first frame of a segment (BeginSegment)
    std::uint32_t index = 0;    // the writer's own number for the frame
    // Its main-data area: offset in data, bytes, and start in the output's main-data stream (the
    // areas of all output frames one after another, where main_data_begin counts).
    std::size_t areaOffset = 0;
    std::uint32_t area = 0;
    std::uint64_t areaStart = 0;
    std::uint8_t data[kScratchBytes] = {};
};

struct HeldFrames {
    // A ring of held frames; the slot after the last receives the frame being relinked.
    HeldFrame frames[kHeldFrameCapacity];
    std::size_t first = 0;
    std::size_t count = 0;
    bool pending = false;  // that slot holds the frame just parsed, neither held nor dropped yet
    bool given = false;    // the oldest held frame was handed out for writing: it must not change
    // Whether to give frames a higher bit rate or padding rather than mute one: asked once, the
    // first time a frame's main data does not fit, so a writer whose choice is still being read
    // (a setting) need not wait for it while the frames are the source's own.
    std::function<bool()> growChoice;
    std::optional<bool> growFrames;
    // A segment's first frame could not get the room its followers need: the frame after it
    // tries again, with that frame among the held ones.
    bool roomShort = false;
    // Positions in the output's main-data stream.
    std::uint64_t areaEnd = 0;     // where the next output frame's area starts
    std::uint64_t dataEnd = 0;     // just past the last main data placed
    std::uint64_t writtenEnd = 0;  // end of the areas of the frames handed out for writing
    std::uint64_t intactFrom = 0;  // from here to areaEnd the bytes are the current source's own
    // The same as they were before the pending frame, for DropFrame.
    std::uint64_t carriedAreaEnd = 0;
    std::uint64_t carriedDataEnd = 0;
    std::uint64_t carriedIntactFrom = 0;
    bool carriedRoomShort = false;
};

// Sets how a rewriting reader relinks into its held frames (before the first parse): `growFrames`
// giving false mutes a frame whose main data does not fit instead of growing it. It is called at
// most once, when that first happens. False when the reader does not rewrite.
bool UseHeldFrames(FrameReader* reader, std::function<bool()> growFrames);

// Holds the Layer III frame ParseFrame just gave (Ready, at or after the splice position) for
// writing, and gives it (its status is final; later frames may still fill its free tail). Null
// when there is no such frame.
HeldFrame* HoldFrame(FrameReader* reader);

// The oldest held frame when no later frame can change it any more, or with `flush` (no frames
// follow) whenever one is held; null otherwise. It stays held until FrameWritten.
HeldFrame* NextFrameToWrite(FrameReader* reader, bool flush);

// The frame NextFrameToWrite gave was written: its slot is free, nothing places data in it.
void FrameWritten(FrameReader* reader);

// Called by RelinkMainData for a frame at or after the splice position: `frame` is its contiguous
// bytes, its own main-data area `area` bytes from `areaOffset`.
ParseResult RelinkIntoHeld(FrameReader* reader, std::uint8_t* frame, std::size_t areaOffset,
                           std::uint32_t area);

// A cursor on the frame's first bit, for SetFrameLevel's RewriteGains and UpdateCrc.
BitCursor HeldFrameStart(HeldFrame& frame);

}  // namespace zbitstream
