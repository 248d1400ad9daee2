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

}  // namespace
