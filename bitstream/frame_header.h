#pragma once
// The decoded form of one MPEG audio frame header and the constant tables of ISO/IEC 11172-3 and
// ISO/IEC 13818-3 (with the MPEG-2.5 extension) that turn its indices into rates and lengths.

#include <cstdint>

namespace zbitstream {

// Every field as it stands in the bitstream, in bitstream order; the field tables address these
// members as an array of 16-bit values, so the record holds nothing else.
struct FrameHeader {
    std::uint16_t sync = 0;           // 11 bits, all ones
    std::uint16_t syncExtension = 0;  // 0 marks MPEG-2.5
    std::uint16_t id = 0;             // 1 MPEG-1, 0 MPEG-2 or MPEG-2.5
    std::uint16_t layerCode = 0;      // 1 Layer III, 2 Layer II, 3 Layer I
    std::uint16_t protectionBit = 0;  // 0: a CRC word follows the header
    std::uint16_t bitRateIndex = 0;
    std::uint16_t sampleRateIndex = 0;
    std::uint16_t paddingBit = 0;
    std::uint16_t privateBit = 0;
    std::uint16_t mode = 0;  // 3 is single channel
    std::uint16_t modeExtension = 0;
    std::uint16_t copyright = 0;
    std::uint16_t original = 0;
    std::uint16_t emphasis = 0;
    std::uint16_t crc = 0;           // 0 when the frame carries none
    std::uint16_t headerLength = 0;  // bits: 32, or 48 with the CRC word
    std::uint16_t frameLength = 0;   // bits of the whole frame; 0 marks an invalid header
};

inline constexpr std::uint16_t kLayer3 = 1;
inline constexpr std::uint16_t kLayer2 = 2;
inline constexpr std::uint16_t kModeSingleChannel = 3;
inline constexpr std::uint16_t kSyncPattern = 2047;
inline constexpr std::uint16_t kSyncWidth = 11;

// Version codes as the rest of the system reports them.
inline constexpr std::uint16_t kVersionMpeg2 = 0;
inline constexpr std::uint16_t kVersionMpeg1 = 1;
inline constexpr std::uint16_t kVersionMpeg25 = 2;

// Bit rate in kbit/s by ID, layer code and index: 0 for free format, -1 where forbidden.
std::int16_t BitRateKbps(std::uint16_t id, std::uint16_t layerCode, std::uint16_t index);
// Sample rate by sync extension, ID and index: 0 where reserved.
std::uint32_t SampleRateHz(std::uint16_t syncExtension, std::uint16_t id, std::uint16_t index);
float SampleRateKhz(std::uint16_t syncExtension, std::uint16_t id, std::uint16_t index);
std::uint16_t SamplesPerFrame(std::uint16_t id, std::uint16_t layerCode);

// Runs the validity rules on the header's fields and gives the frame length in bits, 0 when invalid.
std::uint16_t ComputeFrameLength(const FrameHeader& header);

inline std::uint16_t VersionCode(const FrameHeader& h) {
    return static_cast<std::uint16_t>(h.id + (h.syncExtension == 0 ? 2 : 0));
}
inline std::uint16_t ChannelCount(const FrameHeader& h) {
    return h.mode == kModeSingleChannel ? 1 : 2;
}
// 1 for MPEG-2 and MPEG-2.5 (low sampling frequencies), 0 for MPEG-1.
inline std::uint16_t LsfFlag(const FrameHeader& h) {
    return h.id == 0 ? 1 : 0;
}
inline std::uint32_t SampleRateHz(const FrameHeader& h) {
    return SampleRateHz(h.syncExtension, h.id, h.sampleRateIndex);
}
inline std::uint16_t BitRateKbps(const FrameHeader& h) {
    const std::int16_t rate = BitRateKbps(h.id, h.layerCode, h.bitRateIndex);
    return rate > 0 ? static_cast<std::uint16_t>(rate) : 0;
}

// Duration in ms of a Layer III frame, from the single-precision kHz table as the level records
// and running totals have always used it (1152 samples at 44.1 kHz: 26.1224... ms).
double FrameDurationMs(const FrameHeader& header);

}  // namespace zbitstream
