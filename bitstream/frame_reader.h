#pragma once
// The frame reader: walks an MPEG audio bitstream through a ring buffer refilled from a ByteSource,
// finds headers bit by bit, reads the Layer III side information, and leaves each frame's bytes in
// the ring where writers can rewrite and copy them. A plain record with free functions; one reader
// per user (scan, renderer, player), used by one thread at a time. Nothing throws or prints, and
// nothing is allocated after CreateReader.

#include <cstddef>
#include <cstdint>

#include "bitstream/bit_cursor.h"
#include "bitstream/byte_source.h"
#include "bitstream/frame_header.h"
#include "bitstream/side_info.h"

namespace zbitstream {

enum class ParseResult : int {
    Ready = 0,      // a frame is described by the reader's fields
    Skipped = 1,    // moved on: one bit after a bad header, or past a pre-roll frame
    NeedData = -2,  // call FillRing and parse again; FillRing giving 0 then means the end of the data
};

inline constexpr std::size_t kMinRingBytes = 8000;
inline constexpr std::size_t kMaxRingBytes = 60000;
inline constexpr std::size_t kScanRingBytes = 32000;
inline constexpr std::size_t kRewriteRingBytes = 60000;
// The bytes ending at the cursor that FillRing never overwrites: the frame just parsed and the one
// before it (at most 1441 bytes each) stay readable in the ring, with room to spare.
inline constexpr std::size_t kProtectedBytes = 4096;
// FillRing reads nothing while this much lies loaded ahead of the search position (unless a frame
// found there is longer and waits for its end).
inline constexpr std::size_t kLookAheadBytes = 2000;
// Holds any Layer III frame (at most 1441 bytes) plus the byte of a bit offset.
inline constexpr std::size_t kScratchBytes = 1800;
inline constexpr std::size_t kReservoirBytes = 17100;

struct HeldFrames;

struct FrameReader {
    // The current frame.
    FrameHeader header;
    SideInfo sideInfo;
    std::uint32_t sampleRate = 0;  // Hz
    std::uint16_t bitRate = 0;     // kbit/s
    std::uint16_t mode = 0;
    // Layer III: sum of part2_3_length over granules and channels, and the bits of the frame's own
    // main-data area (frame length minus header and side information).
    std::uint32_t part23Sum = 0;
    std::uint32_t mainDataBits = 0;
    // Bit offset of the frame's first bit in its first byte (0 for byte-aligned streams).
    std::uint16_t bitOffset = 0;

    // Ring.
    std::uint8_t* ring = nullptr;
    std::size_t ringSize = 0;
    BitCursor cursor;
    std::uint8_t* fill = nullptr;  // where the next file bytes go; null while the ring is empty
    std::uint64_t bitsLoaded = 0;  // file bit position of the end of the loaded data
    std::uint64_t bitsWanted = 0;  // file bit position a frame waiting for its end needs loaded
    bool sourceEnded = false;      // the source gave no more bytes since the last seek
    bool inPlace = false;          // the ring is the whole input, not owned (CreateMemoryReader)
    // Of the side information only main_data_begin and each granule's part2_3_length and
    // global_gain are read (the rest reads as 0): what a scan needs for levels, at a fraction of
    // the cost. Set by the scan; never with the rewrite flag.
    bool levelsOnly = false;
    std::size_t prefetched = 0;  // in place: bytes up to here have been asked into the cache
    // In place, in a run of one bit rate: only the lines a walk reads are asked for, some frames
    // ahead, and the pages from `touched` on are not mapped in by a read yet.
    bool runSteady = false;
    std::uint32_t steadyFrames = 0;
    std::size_t touched = 0;
    bool confirmPending = false;  // a frame waits for the header after it to be loaded

    // Positions: file bit offsets from the start of the file.
    std::uint64_t searchPosition = 0;  // where the cursor is
    std::uint64_t framePosition = 0;
    std::uint64_t nextFramePosition = 0;

    // The last header read from the stream without a CRC word: its 32 bits with the padding bit
    // cleared (0 when there is none) and its frame's length unpadded and padded. The header at
    // the end of the last frame mostly repeats these bits, and then needs no decoding.
    std::uint32_t headerWord = 0;
    std::uint16_t headerFrameLength[2] = {0, 0};

    // A run: with the levels-only flag and no rewrite flag, a frame that continues the stream on a
    // byte boundary with the header bits of the last frame taken, but for bit rate, padding and mode
    // extension, and is followed by another such header, is read straight from fixed places. The
    // general path takes every other frame and gives the same fields for these. runKey holds those
    // header bits (0: no run). The table holds, for runTableKey, each bit-rate index's frame lengths
    // by padding (0 for a frame the run must not take) and bit rate, and the side information's
    // layout, counted in bits from the frame's first bit.
    std::uint32_t runKey = 0;
    std::uint32_t runTableKey = 0;
    std::uint16_t runFrameLength[16][2] = {};
    std::uint16_t runBitRate[16] = {};
    std::uint16_t runMainDataBeginBits = 0;
    std::uint16_t runFirstGranule = 0;  // the first granule's record
    std::uint16_t runGranuleBits = 0;
    std::uint16_t runGranules = 0;
    std::uint16_t runChannels = 0;
    std::uint16_t runSideEnd = 0;  // header and side information

    std::uint32_t framesParsed = 0;
    std::uint32_t consecutiveFrames = 0;  // frames that began exactly where the previous one ended

    // The current frame in the ring. It covers frameBytes bytes from frameStart, wrapping at the
    // ring's end; frameEnd is just past its last byte (wrapped to the ring's start when the frame
    // ends exactly at the ring's end).
    std::uint8_t* frameStart = nullptr;
    std::uint8_t* frameEnd = nullptr;
    std::size_t frameBytes = 0;
    BitCursor frameCursor;

    std::uint16_t syncWidth = kSyncWidth;
    std::uint16_t syncPattern = kSyncPattern;

    std::uint8_t scratch[kScratchBytes] = {};

    // Relinking state, used only with the rewrite flag.
    bool rewrite = false;
    std::uint8_t reservoir[kReservoirBytes] = {};
    std::size_t reservoirWrite = 0;
    std::uint16_t reservoirFill = 0;
    std::uint64_t splicePosition = 0;
    bool spliceReached = false;         // a frame at or after the splice position has been taken
    bool carriedSpliceReached = false;  // as it was before the current frame, for DropFrame
    bool muted = false;                 // the current frame was muted by relinking
    bool relinked = false;              // the current frame's main data was moved
    bool grown = false;                 // the current frame's held copy was given a higher bit rate
    HeldFrames* held = nullptr;         // the output frames relinking places main data in (held_frames.h)
};

// A new reader with an empty ring of `ringBytes` (clamped to 8000..60000), and with `rewrite` its
// reservoir and held frames, or null when memory runs out.
FrameReader* CreateReader(std::size_t ringBytes, bool rewrite);
// A reader that walks `bytes` bytes at `data`, the whole input from its first byte (a mapped
// file), in place: they stand for the ring, all loaded from the start, so nothing is copied,
// FillRing reads nothing (it only reports the end of the data) and SeekReader moves the cursor
// alone; its ByteSource is not used. The bytes are never written (there is no rewrite flag) and
// must stay valid while the reader lives. Null when memory runs out or `bytes` is 0.
FrameReader* CreateMemoryReader(const std::uint8_t* data, std::size_t bytes);
void DestroyReader(FrameReader* reader);

// Reads the next piece of the source into the ring: 1 when at least one byte was read, 0 at the
// end of the data, on a read failure, or when enough lies ahead already. At the end of the data it
// gives 1 once more when a frame waits there for confirmation, which the next parse then takes.
int FillRing(FrameReader* reader, ByteSource& source);

// Moves the source to `byteOffset` and restarts the reader there: counters, frame positions and
// the reservoir are cleared, the search position and bits loaded become 8 × byteOffset, and the
// next FillRing continues at the cursor (the bytes behind it stay in the ring). The rewrite flag,
// the splice position and the held frames are kept. Gives false (reader restarted all the same) when the
// source cannot seek.
bool SeekReader(FrameReader* reader, ByteSource& source, std::uint64_t byteOffset);

// Searches from the cursor for a sync word, skipping at most `budget` bits. Gives Ready with the
// cursor on a valid header (header fields and frame length read), Skipped with the cursor on a
// sync whose header is invalid, NeedData with the budget used up. `skipped` receives the bits
// passed over; the cursor always stands `skipped` bits past where it started.
ParseResult FindSync(FrameReader* reader, std::uint64_t budget, std::uint64_t& skipped);

// Finds and reads the next frame; see ParseResult. A header that does not continue the stream
// (the first after a seek, or one found after skipped bits) is taken only when a header of the
// same version, layer and sample rate follows its frame, or the data ends with it: inside junk,
// tags and main data, and one bit before a real header, patterns that pass every header rule are
// common, and taking one would swallow the real frames behind it.
ParseResult ParseFrame(FrameReader* reader);

// One frame of a run (FrameReader::runKey) as ParseRun gives it. Its sample rate, mode, version
// and layer are those of the reader's frame, which the run shares.
struct RunFrame {
    std::uint64_t position = 0;  // file bit offset of its header
    std::uint16_t level = 0;     // MaxGlobalGain
    std::uint16_t bitRate = 0;   // kbit/s
};
// Takes up to `capacity` frames of the run at the cursor at once, as many ParseFrame calls giving
// Ready would, into `frames`, and gives how many; the reader is left as those calls leave it. 0,
// with nothing changed but what has been asked into the cache, when the next frame is not one of
// a run: ParseFrame takes it.
std::size_t ParseRun(FrameReader* reader, RunFrame* frames, std::size_t capacity);

// Bytes of the main data the current Layer III frame uses: ceil(part2_3_length sum / 8).
inline std::uint32_t MainDataUsedBytes(const FrameReader& r) {
    return (r.part23Sum + 7) / 8;
}
inline std::uint32_t MainDataAreaBytes(const FrameReader& r) {
    return r.mainDataBits / 8;
}
// The largest global_gain of the current Layer III frame: its level.
inline std::uint16_t MaxGlobalGain(const FrameHeader& header, const SideInfo& sideInfo) {
    const int granules = kSideInfoLayout[LsfFlag(header)].granules;
    const int channels = ChannelCount(header);
    std::uint16_t largest = 0;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            largest =
                largest > sideInfo.granule[gr][ch].globalGain ? largest : sideInfo.granule[gr][ch].globalGain;
        }
    }
    return largest;
}

// The bytes of a frame held in the ring, as at most two contiguous pieces in stream order.
struct RingPieces {
    const std::uint8_t* first = nullptr;
    std::size_t firstBytes = 0;
    const std::uint8_t* second = nullptr;
    std::size_t secondBytes = 0;
};
RingPieces FramePieces(const FrameReader& reader, const std::uint8_t* start, std::size_t bytes);

}  // namespace zbitstream
