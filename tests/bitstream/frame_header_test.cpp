/*
 * Decodes headers from raw bytes through the field table and checks the version, rates, lengths
 * and duration derived from them. Decode reads the fields first and only then computes the frame
 * length, which depends on them. Lengths are in bits throughout.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "bitstream/bit_cursor.h"
#include "bitstream/field_table.h"
#include "bitstream/frame_header.h"

namespace {

using zbitstream::FrameHeader;

// Six bytes hold the 32 header bits and the 16 bits of a CRC word. The header length is simply
// where the cursor stops, 48 with a CRC word and 32 without. The array is taken by reference so
// that sizeof gives 6 and not the size of a pointer.
FrameHeader Decode(std::uint8_t (&bytes)[6]) {
    zbitstream::LinearBitCursor cursor(bytes, sizeof bytes);
    FrameHeader header;
    zbitstream::ReadFields(cursor, zbitstream::kHeaderTable, header);
    header.headerLength = static_cast<std::uint16_t>(cursor.Position());
    header.frameLength = zbitstream::ComputeFrameLength(header);
    return header;
}

// Expected lengths are 144 (72 for MPEG-2/2.5 Layer III) × bit rate ÷ sample rate bytes, from the
// standards' slot formula, worked out by hand.
TEST(FrameHeader, DecodesRatesAndLengthsOfEveryVersion) {
    struct Row {
        const char* name;
        std::uint8_t bytes[6];
        std::uint16_t version;
        std::uint16_t layer;
        std::uint32_t sampleRate;
        std::uint16_t bitRate;
        std::uint16_t frameLengthBits;
        std::uint16_t headerLengthBits;
        int durationMs;
    };
    // First row: 144 × 128000 / 44100 is 417.96, cut to 417 bytes or 3336 bits; the padding bit in
    // the second adds one byte, giving 3344. Length 0 is expected where none is computed: free
    // format, bit-rate index 15, Layer I, and reserved layer, sample-rate or version codes.
    const Row rows[] = {
        {"mpeg1 128k 44.1", {0xFF, 0xFB, 0x90, 0x00}, 1, 1, 44100, 128, 3336, 32, 26},
        {"mpeg1 128k 44.1 padded", {0xFF, 0xFB, 0x92, 0x00}, 1, 1, 44100, 128, 3344, 32, 26},
        {"mpeg1 320k 48", {0xFF, 0xFB, 0xE4, 0x00}, 1, 1, 48000, 320, 7680, 32, 24},
        {"mpeg1 320k 32 padded", {0xFF, 0xFB, 0xEA, 0x00}, 1, 1, 32000, 320, 11528, 32, 36},
        {"mpeg2 64k 22.05", {0xFF, 0xF3, 0x80, 0x00}, 0, 1, 22050, 64, 1664, 32, 26},
        {"mpeg2.5 8k 8", {0xFF, 0xE3, 0x18, 0x00}, 2, 1, 8000, 8, 576, 32, 72},
        {"mpeg2.5 160k 8 padded", {0xFF, 0xE3, 0xEA, 0x00}, 2, 1, 8000, 160, 11528, 32, 72},
        {"crc word", {0xFF, 0xFA, 0x90, 0x00, 0xAB, 0xCD}, 1, 1, 44100, 128, 3336, 48, 26},
        {"layer II 128k 44.1", {0xFF, 0xFD, 0x80, 0x00}, 1, 2, 44100, 128, 3336, 32, 26},
        {"free format", {0xFF, 0xFB, 0x00, 0x00}, 1, 1, 44100, 0, 0, 32, 26},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x00}, 1, 1, 44100, 0, 0, 32, 26},
        {"layer I", {0xFF, 0xFF, 0x90, 0x00}, 1, 3, 44100, 288, 0, 32, 26},
        {"layer code 0", {0xFF, 0xF9, 0x90, 0x00}, 1, 0, 44100, 0, 0, 32, 26},
        {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x00}, 1, 1, 0, 128, 0, 32, 0},
        {"sync extension 0 with ID 1", {0xFF, 0xEB, 0x90, 0x00}, 3, 1, 0, 128, 0, 32, 0},
    };
    // Copied because Decode takes a non-const array.
    for (Row row : rows) {
        SCOPED_TRACE(row.name);
        const FrameHeader h = Decode(row.bytes);
        EXPECT_EQ(h.sync, 2047);
        EXPECT_EQ(zbitstream::VersionCode(h), row.version);
        EXPECT_EQ(h.layerCode, row.layer);
        EXPECT_EQ(zbitstream::SampleRateHz(h), row.sampleRate);
        EXPECT_EQ(zbitstream::BitRateKbps(h), row.bitRate);
        EXPECT_EQ(h.frameLength, row.frameLengthBits);
        EXPECT_EQ(h.headerLength, row.headerLengthBits);
        // The second byte 0xFA differs from 0xFB in the protection bit, and 0 there means that a
        // CRC word follows.
        EXPECT_EQ(h.crc, row.headerLengthBits == 48 ? 0xABCD : 0);
        EXPECT_EQ(static_cast<int>(zbitstream::FrameDurationMs(h)), row.durationMs);
    }
}

TEST(FrameHeader, RunningDurationIsTruncatedSeparatelySoItDoesNotDrift) {
    std::uint8_t bytes[6] = {0xFF, 0xFB, 0x90, 0x00};
    const FrameHeader h = Decode(bytes);
    double total = 0;
    for (int i = 0; i < 1000; ++i) {
        total += zbitstream::FrameDurationMs(h);
    }
    // 1000 × 1152 / 44100 s = 26122.4 ms; summing truncated 26 ms would give 26000.
    EXPECT_EQ(static_cast<int>(total), 26122);
}

}  // namespace
