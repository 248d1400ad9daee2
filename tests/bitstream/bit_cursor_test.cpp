#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "bitstream/bit_cursor.h"

namespace {

using zbitstream::BitCursor;

TEST(BitCursor, ReadStraddlesRingEnd) {
    std::array<std::uint8_t, 4> ring = {0x3C, 0x00, 0x00, 0xA5};
    BitCursor c(ring.data(), ring.size(), 3);
    c.Skip(4);
    // Low nibble of 0xA5, then the top 8 bits of 0x3C: 0101 0011 1100.
    EXPECT_EQ(c.Read(12), 0x53C);
    EXPECT_EQ(c.ByteIndex(), 1u);
    EXPECT_EQ(c.BitOffset(), 0u);
}

TEST(BitCursor, BackWrapsFromFirstByteToLast) {
    std::array<std::uint8_t, 4> ring = {0x80, 0x00, 0x00, 0x01};
    BitCursor c(ring.data(), ring.size(), 0);
    c.Back(1);
    EXPECT_EQ(c.ByteIndex(), 3u);
    EXPECT_EQ(c.Read(2), 0b11);
    c.Back(2 + 32);  // a whole turn and the same two bits again
    EXPECT_EQ(c.Read(2), 0b11);
}

TEST(BitCursor, WriteAcrossRingEndChangesOnlyItsBits) {
    std::array<std::uint8_t, 3> ring = {0xFF, 0xFF, 0xFF};
    BitCursor c(ring.data(), ring.size(), 2);
    c.Skip(5);
    c.Write(8, 0x00);
    EXPECT_EQ(ring[2], 0xF8);
    EXPECT_EQ(ring[0], 0x07);
    EXPECT_EQ(ring[1], 0xFF);
    c.Back(8);
    c.Write16(0xA5A5);
    c.Back(16);
    EXPECT_EQ(c.Read(16), 0xA5A5);
}

TEST(BitCursor, ConsumedCountsBitsSinceCleared) {
    std::array<std::uint8_t, 8> ring{};
    BitCursor c(ring.data(), ring.size(), 0);
    c.Skip(3);
    c.ClearConsumed();
    c.Read(11);
    c.Read(16);
    EXPECT_EQ(c.Consumed(), 27);
}

TEST(LinearBitCursor, NeverTouchesBytesPastItsBuffer) {
    std::array<std::uint8_t, 3> bytes = {0xAB, 0xCD, 0x77};
    zbitstream::LinearBitCursor c(bytes.data(), 2);
    c.Skip(12);
    EXPECT_EQ(c.Read(8), 0xD0);  // four real bits, then zeros
    EXPECT_TRUE(c.Overrun());
    c.Write(16, 0xFFFF);
    EXPECT_EQ(bytes[2], 0x77);
}

// Every width from 0 to 16 in turn, from every start bit, crosses the window's refills at every
// alignment; the expected bits come from a plain bit-by-bit walk of the same bytes.
TEST(LinearBitReader, ReadsAgreeWithABitByBitWalkAcrossRefills) {
    std::array<std::uint8_t, 41> bytes{};
    std::uint32_t seed = 0x9E3779B9u;
    for (std::uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    const auto bitAt = [&](std::uint64_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1u; };
    for (std::uint64_t start = 0; start < 16; ++start) {
        SCOPED_TRACE(start);
        zbitstream::LinearBitReader r(bytes.data(), bytes.size(), start);
        std::uint64_t at = start;
        for (unsigned width = 0; at + width <= bytes.size() * 8; width = (width + 1) % 17) {
            std::uint16_t expected = 0;
            for (unsigned i = 0; i < width; ++i) {
                expected = static_cast<std::uint16_t>(expected << 1 | bitAt(at + i));
            }
            ASSERT_EQ(r.Read(width), expected) << "at bit " << at << ", width " << width;
            at += width;
            ASSERT_EQ(r.Position(), at);
        }
        EXPECT_FALSE(r.Overrun());
    }
}

TEST(LinearBitReader, ReadsZerosPastItsBufferAndReportsTheOverrun) {
    std::array<std::uint8_t, 12> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xAB, 0xCD, 0x77};
    zbitstream::LinearBitReader r(bytes.data(), 11, 8 * 9 + 4);
    EXPECT_EQ(r.Read(8), 0xBC);
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.Read(8), 0xD0);  // four real bits, then zeros: the 0x77 after the buffer is not seen
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(r.Read(16), 0);
    r.Skip(1000);
    EXPECT_EQ(r.Read(16), 0);
    EXPECT_EQ(r.Position(), 8u * 9 + 4 + 32 + 1000 + 16);
}

}  // namespace
