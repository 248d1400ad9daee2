#pragma once
// Builds MPEG audio frames and streams bit by bit for tests, independently of bitstream/: an
// MSB-first bit writer, frames with chosen header fields, side information and main data, CRC
// words, and streams whose main data reaches back into earlier frames as an encoder lays it out.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ztest {

using Bytes = std::vector<std::uint8_t>;

// "FF FB 90 40" or "fffb9040" -> bytes; spaces, commas and line breaks are ignored.
Bytes Hex(std::string_view text);

// Appends bits most significant first; the last byte is zero-padded.
class BitWriter {
  public:
    void Put(std::uint32_t value, unsigned width);  // the low `width` bits of value, width <= 32
    void PutBytes(std::span<const std::uint8_t> bytes);
    void PadToByte();  // zero bits up to the next byte boundary
    std::uint64_t BitCount() const { return bits_; }
    const Bytes& Data() const { return bytes_; }

  private:
    Bytes bytes_;
    std::uint64_t bits_ = 0;
};

// Header fields as they stand in the stream. Version and layer use the raw codes of the header.
struct HeaderFields {
    unsigned version = 1;         // 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5 (ID plus 2 when the sync extension is 0)
    unsigned layerCode = 1;       // raw field: 1 Layer III, 2 Layer II, 3 Layer I, 0 reserved
    bool protectedFrame = false;  // protection bit 0: a CRC word follows the header
    unsigned bitrateIndex = 9;    // 128 kbit/s for MPEG-1 Layer III
    unsigned sampleRateIndex = 0;
    unsigned padding = 0;
    unsigned privateBit = 0;
    unsigned mode = 1;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    unsigned modeExtension = 0;
    unsigned copyright = 0;
    unsigned original = 0;
    unsigned emphasis = 0;
};

int Channels(const HeaderFields& h);
int Granules(const HeaderFields& h);
int BitrateKbps(const HeaderFields& h);   // 0 for free format, -1 for a forbidden index
int SampleRateHz(const HeaderFields& h);  // 0 for a reserved combination
// Whole frame in bytes, padding included; 0 when the header is not a valid Layer II/III header.
unsigned FrameBytes(const HeaderFields& h);
unsigned SideInfoBytes(const HeaderFields& h);  // Layer III only
unsigned HeaderBytes(const HeaderFields& h);    // 4, or 6 with the CRC word
unsigned MainDataAreaBytes(const HeaderFields& h);
unsigned MaxMainDataBegin(const HeaderFields& h);  // 511 for MPEG-1, 255 otherwise

struct Granule {
    unsigned part23Length = 0;
    unsigned bigValues = 0;
    unsigned globalGain = 0;
    unsigned scalefacCompress = 0;  // 4 bits in MPEG-1, 9 bits otherwise
    unsigned windowSwitchingFlag = 0;
    unsigned blockType = 0;
    unsigned mixedBlockFlag = 0;
    std::array<unsigned, 3> tableSelect{};  // two used when window switching is on
    std::array<unsigned, 3> subblockGain{};
    unsigned region0Count = 0;
    unsigned region1Count = 0;
    unsigned preflag = 0;  // MPEG-1 only
    unsigned scalefacScale = 0;
    unsigned count1TableSelect = 0;
};

struct SideInfoFields {
    unsigned mainDataBegin = 0;
    unsigned privateBits = 0;
    std::array<std::array<unsigned, 4>, 2> scfsi{};   // [channel][band], MPEG-1 only
    std::array<std::array<Granule, 2>, 2> granule{};  // [granule][channel]
};

struct FrameSpec {
    HeaderFields header;
    SideInfoFields side;  // Layer III only
    Bytes mainData;  // placed at the start of the frame's own main-data area (Layer II: after the header)
    std::uint8_t fill = 0;    // byte for the rest of the frame
    bool corruptCrc = false;  // store the correct CRC plus one
};

// CRC-16 (polynomial 0x8005, initial 0xFFFF) over header bytes 2..3 and the side information, as a
// Layer III decoder checks it. `frame` starts at the sync word.
std::uint16_t Layer3Crc(std::span<const std::uint8_t> frame, const HeaderFields& h);

// Writes one whole frame at the writer's current bit position (any alignment). Main data longer than
// the area fails the calling test.
void AppendFrame(BitWriter& out, const FrameSpec& spec);
Bytes BuildFrame(const FrameSpec& spec);

// Sets part2_3_length over the granules and channels so that they sum to `bits` (each at most 4095).
void SetPart23Bits(FrameSpec& spec, unsigned bits);

// One frame of a stream whose main data the builder lays out like an encoder: each frame's main data
// starts right after the previous frame's, as far back as main_data_begin reaches, and the builder
// writes main_data_begin and part2_3_length. `spec.mainData` holds the frame's main data (not the area).
struct StreamFrame {
    FrameSpec spec;
    bool keepPart23 = false;  // take part2_3_length from spec instead of 8 * mainData.size()
};

struct BuiltStream {
    Bytes bytes;
    std::vector<std::uint64_t> framePos;  // byte offset of each frame
    bool ok = true;                       // false when some frame's main data could not be placed
};

// `reach` caps main_data_begin below the version's largest value (0: no reservoir at all).
BuiltStream BuildStream(const std::vector<StreamFrame>& frames, unsigned reach = 511);

}  // namespace ztest
