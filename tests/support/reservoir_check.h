#pragma once
// An independent walk over a whole MPEG audio byte buffer that checks what a decoder needs from
// each Layer III frame: its main data reachable in the frames before it in this buffer, not
// overlapping the previous frame's main data nor starting before an earlier frame's, not running past
// its own area, and a correct CRC.
// libmpg123 decodes a frame whose reservoir bytes are missing silently, so this is the oracle for
// relinking.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ztest {

struct FrameFacts {
    std::uint64_t bytePos = 0;  // of the sync word in the buffer
    unsigned length = 0;        // bytes
    unsigned version = 1;       // 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5
    unsigned layerCode = 1;     // 1 Layer III, 2 Layer II
    unsigned bitrate = 0;       // kbit/s
    unsigned sampleRate = 0;    // Hz
    unsigned mode = 0;
    bool protectedFrame = false;
    std::uint16_t storedCrc = 0;
    // Layer III only:
    unsigned mainDataBegin = 0;
    unsigned part23Bits = 0;            // sum over granules and channels
    unsigned area = 0;                  // bytes of the frame's own main-data area
    std::vector<unsigned> globalGains;  // granule-major: gr0 ch0, gr0 ch1, gr1 ch0, gr1 ch1
    std::vector<unsigned> bigValues;    // same order
};

// Frames after any leading ID3v2 tag, byte-aligned. After a gap (junk, a tag) a header is taken up
// only when another header follows it, or the buffer ends with it. Trailing tags are not frames.
std::vector<FrameFacts> WalkFrames(std::span<const std::uint8_t> stream);

// True when `frame` (one of WalkFrames(stream)) reads no main data and holds a "Xing", "Info" or
// "VBRI" tag in its first 64 bytes: a header frame, which decoders pass over.
bool IsHeaderFrame(std::span<const std::uint8_t> stream, const FrameFacts& frame);
// WalkFrames without a leading header frame: the audio frames a decoder plays.
std::vector<FrameFacts> WalkAudioFrames(std::span<const std::uint8_t> stream);

enum class FaultKind {
    ReachesBeforeStart,  // main_data_begin needs more bytes than the frames before it hold
    OverlapsPrevious,    // main data starts inside the previous frame's main data
    OverrunsFrame,       // part2_3_length runs past the frame's own area
    BadCrc,
    // Main data starts before where an earlier frame without main data begins: decoders that keep
    // the main-data stream only from the last frame's main_data_begin on (libmpg123, ffmpeg) have
    // lost those bytes, though they are in the stream.
    StartsBehindEmptyFrame,
};

struct Fault {
    std::size_t frame = 0;  // index into the walked frames
    FaultKind kind = FaultKind::BadCrc;
    std::string detail;
};

struct ReservoirReport {
    std::vector<FrameFacts> frames;
    std::vector<Fault> faults;
    std::string Describe() const;  // one line per fault, for test failure messages
};

ReservoirReport CheckReservoir(std::span<const std::uint8_t> stream);

// The main data of Layer III frame `frame` of `frames` (walked from `stream`): its part2_3_length
// bytes from main_data_begin bytes before its own area, across the areas of the frames in front.
// Empty when it reaches before the first frame.
std::vector<std::uint8_t> MainDataBytes(std::span<const std::uint8_t> stream,
                                        const std::vector<FrameFacts>& frames, std::size_t frame);

}  // namespace ztest
