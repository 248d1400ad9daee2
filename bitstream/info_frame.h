#pragma once
// Info frames: a Layer III frame without audio at the start of a stream whose main-data area
// carries a "Xing", "Info" or "VBRI" tag describing the stream (frame count, byte count, a seek
// table) and, in the encoder extension that LAME and ffmpeg add after a Xing tag, the encoder
// delay and padding that gapless decoders trim, the music length and two CRCs. Copied unchanged
// into an edited stream it describes the old one: players show the old duration, seek to wrong
// places and trim real audio at the new end. These helpers find such a tag in a frame's bytes and
// rewrite it for the stream actually written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zbitstream {

enum class InfoTagKind { None, Xing, Info, Vbri };

inline constexpr std::size_t kTocEntries = 100;
// The longest Layer III frame: MPEG-1 at 32 kHz and 320 kbit/s with the padding slot.
inline constexpr std::size_t kMaxInfoFrameBytes = 1441;

struct InfoTag {
    InfoTagKind kind = InfoTagKind::None;
    std::size_t tagOffset = 0;  // of the four tag letters, from the frame's first byte
    std::size_t frameBytes = 0;
    // Xing and Info: which optional fields the tag holds.
    std::uint32_t flags = 0;
    std::uint32_t frames = 0;  // audio frames after the info frame, when the tag holds the count
    std::uint32_t bytes = 0;   // from the info frame's first byte to the end of the audio
    // The encoder extension after a Xing or Info tag.
    bool hasEncoderExtension = false;
    std::size_t extensionOffset = 0;
    std::uint16_t encoderDelay = 0;  // samples
    std::uint16_t encoderPadding = 0;
};

// What a rewritten tag is to say about the stream written.
struct InfoUpdate {
    std::uint32_t frames = 0;       // audio frames after the info frame
    std::uint32_t streamBytes = 0;  // the info frame and every audio frame after it
    // Bytes from the info frame's first byte to the first byte of audio frame `i` (i < frames). Asked
    // only for the frames a seek table samples, so that no list of every frame's offset need exist.
    std::function<std::uint64_t(std::uint32_t i)> frameOffset;
    bool variableBitRate = false;  // "Xing" when true, "Info" when false
    // Written into the encoder extension. Each holds only while the stream still starts (delay) or
    // ends (padding) where an encoder's output did; 0 otherwise.
    std::uint16_t encoderDelay = 0;
    std::uint16_t encoderPadding = 0;
    std::uint16_t musicCrc = 0;  // LameCrc16 over every audio byte after the info frame
};

// The tag in the frame at `frame` (its whole `size` bytes, starting at the sync word), or a tag of
// kind None when the frame is no Layer III info frame (it reads main data, or no tag is where a
// tag would stand).
InfoTag FindInfoTag(const std::uint8_t* frame, std::size_t size);

// Rewrites the tag FindInfoTag found in the same bytes: counts, seek table, the tag letters of a
// Xing or Info tag, and in the encoder extension the delay and padding, music length, music CRC
// and the extension's own CRC; then the frame's CRC word when it has one, since the tag can sit
// in the CRC-covered side information. Fields the tag does not hold stay absent. False, with the
// frame unchanged, when `tag` is of kind None or does not fit the frame.
bool RewriteInfoTag(std::uint8_t* frame, std::size_t size, const InfoTag& tag, const InfoUpdate& update);

// A fresh header frame for a stream whose first frame has the four header bytes `firstHeader`:
// the same version, sample rate, mode and CRC flag, the lowest bit rate that holds a Xing tag
// with frame count, byte count and seek table, no main data. The tag stands where it would
// without a CRC word, as LAME puts it and where decoders look for it. Empty when `firstHeader` is no Layer
// III header.
std::vector<std::uint8_t> BuildInfoFrame(const std::uint8_t (&firstHeader)[4]);

// The CRC-16 the encoder extension uses (polynomial 0x8005 bit-reversed, initial 0), continued
// from `crc`.
std::uint16_t LameCrc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

// A Xing seek table of `frames` frames at the offsets `frameOffset` gives: entry 0 is 0, entry i is
// 256 × the offset of the frame at i % of the stream ÷ the stream's bytes, at most 255.
std::array<std::uint8_t, kTocEntries> XingToc(std::uint32_t frames,
                                              const std::function<std::uint64_t(std::uint32_t)>& frameOffset,
                                              std::uint32_t streamBytes);

}  // namespace zbitstream
