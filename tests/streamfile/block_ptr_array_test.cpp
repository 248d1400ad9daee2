/*
 * Exercises an array of pointers stored in blocks of 1000, where an index splits into block index
 * / 1000 and slot index % 1000. The tests fill arrays through one helper with made-up pointers
 * derived from the index, so a misplaced slot shows up as a wrong value. They then cut, fill from
 * an estimate or destroy the array, and check counts, block sizes and memory held. Several of them
 * append once more at the end, because an array that gave memory back must still be able to grow.
 */
#include "streamfile/block_ptr_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace zstreamfile {
namespace {

// Distinct, recognisable pointers without allocating items.
void* Item(std::uintptr_t index) {
    // Adding 1 keeps index 0 from giving null, which Get returns past the end: Item(0) is 16 and
    // Item(999) is 16000.
    return reinterpret_cast<void*>((index + 1) * 16);
}

void AppendItems(CBlockPtrArray& array, std::uint32_t count) {
    // Starting from the present count makes the argument a total to reach, not a number to add,
    // and keeps slot i holding Item(i).
    for (std::uint32_t i = array.GetCount(); i < count; ++i) {
        ASSERT_TRUE(array.Append(Item(i)));
    }
}

TEST(BlockPtrArray, NewArrayHasOneEmptyBlock) {
    CBlockPtrArray array;
    EXPECT_EQ(array.GetCount(), 0U);
    EXPECT_EQ(array.GetLastBlock(), 0U);
    EXPECT_EQ(array.GetBlockSize(0), 0U);
    EXPECT_EQ(array.Get(0), nullptr);
}

TEST(BlockPtrArray, FullBlockIsFollowedByAnEmptyOne) {
    struct Row {
        std::uint32_t count;
        std::uint32_t lastBlock;
        std::vector<std::uint32_t> blockSizes;
    };
    const Row rows[] = {
        {999, 0, {999}},
        {1000, 1, {1000, 0}},
        {1001, 1, {1000, 1}},
        {2000, 2, {1000, 1000, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        CBlockPtrArray array;
        AppendItems(array, row.count);
        EXPECT_EQ(array.GetCount(), row.count);
        EXPECT_EQ(array.GetLastBlock(), row.lastBlock);
        for (std::uint32_t block = 0; block < row.blockSizes.size(); ++block) {
            EXPECT_EQ(array.GetBlockSize(block), row.blockSizes[block]) << "block " << block;
        }
        // A full block holds exactly 1000 slots, no spare growth capacity.
        if (row.count >= 1000) {
            EXPECT_EQ(array.GetBlockCapacity(0), 1000U);
        }
    }
}

TEST(BlockPtrArray, ElementsAreAddressedAcrossBlocks) {
    CBlockPtrArray array;
    AppendItems(array, 2000);
    // The 1000th, 1001st and 2000th elements: block 0 slot 999, block 1 slot 0, block 1 slot 999.
    for (std::uint32_t index : {0U, 999U, 1000U, 1999U}) {
        EXPECT_EQ(array.Get(index), Item(index)) << index;
    }
    array.Set(1000, Item(7));
    EXPECT_EQ(array.Get(1000), Item(7));
    EXPECT_EQ(array.Get(999), Item(999));
    // Index 2000 maps to block 2, slot 0. That block exists but is empty, so the lookup has to
    // respect the count.
    EXPECT_EQ(array.Get(2000), nullptr);
    array.Set(2000, Item(1));  // past the count: ignored
    EXPECT_EQ(array.GetCount(), 2000U);
}

TEST(BlockPtrArray, TruncateKeepsLeadingSlotsAndReleasesTheRest) {
    struct Row {
        std::uint32_t to;
        std::uint32_t lastBlock;
        std::uint32_t lastBlockSize;
    };
    // 2500 items fill blocks of 1000, 1000 and 500. Cutting to 1000 keeps block 1 but empties it,
    // while cutting to 999 makes block 0 the last one.
    const Row rows[] = {{1000, 1, 0}, {1500, 1, 500}, {999, 0, 999}, {0, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.to);
        CBlockPtrArray array;
        AppendItems(array, 2500);
        array.Truncate(row.to);
        EXPECT_EQ(array.GetCount(), row.to);
        EXPECT_EQ(array.GetLastBlock(), row.lastBlock);
        EXPECT_EQ(array.GetBlockSize(row.lastBlock), row.lastBlockSize);
        // Capacity equal to size shows that the cut gave memory back and did not merely lower the
        // count.
        EXPECT_EQ(array.GetBlockCapacity(row.lastBlock), row.lastBlockSize);
        EXPECT_EQ(array.GetBlockCapacity(row.lastBlock + 1), 0U);
        EXPECT_EQ(array.Get(row.to), nullptr);
        // Appending goes on right behind the kept slots.
        ASSERT_TRUE(array.Append(Item(42)));
        EXPECT_EQ(array.Get(row.to), Item(42));
        if (row.to > 0) {
            EXPECT_EQ(array.Get(row.to - 1), Item(row.to - 1));
        }
    }
}

// A scan fills the list from an estimate of the frame count, too high or too low; when it ends the
// list must hold no more memory than one appended item by item.
TEST(BlockPtrArray, FillFromAnEstimateGivesItsSpareBack) {
    struct Row {
        std::uint32_t estimate;
        std::uint32_t count;
    };
    // In order: far too high an estimate, one too low so that filling outgrows the reservation, a
    // count that stays in block 0, and a count ending exactly on a block boundary.
    const Row rows[] = {{100000, 2500}, {1500, 2500}, {100000, 3}, {100000, 2000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.estimate << " for " << row.count);
        CBlockPtrArray plain;
        AppendItems(plain, row.count);
        CBlockPtrArray filled;
        ASSERT_TRUE(filled.ReserveForFill(row.estimate));
        AppendItems(filled, row.count);
        filled.ReleaseSpare();
        EXPECT_LE(filled.HeapBytes(), plain.HeapBytes());
        // For 2500 items the last block is 2 with room for 500; for 2000 it is also 2, with no
        // room at all.
        const std::uint32_t last = row.count / 1000;
        EXPECT_EQ(filled.GetLastBlock(), last);
        EXPECT_EQ(filled.GetBlockCapacity(last), row.count % 1000);
        for (std::uint32_t index : {0U, row.count / 2, row.count - 1}) {
            EXPECT_EQ(filled.Get(index), Item(index)) << index;
        }
        ASSERT_TRUE(filled.Append(Item(row.count)));
        EXPECT_EQ(filled.Get(row.count), Item(row.count));
    }
}

TEST(BlockPtrArray, TruncateBeyondCountChangesNothing) {
    CBlockPtrArray array;
    AppendItems(array, 10);
    array.Truncate(20);
    EXPECT_EQ(array.GetCount(), 10U);
    EXPECT_EQ(array.Get(9), Item(9));
}

TEST(BlockPtrArray, DestroyTwiceFreesOnceAndArrayCanStartAgain) {
    CBlockPtrArray array;
    AppendItems(array, 1500);
    array.Destroy();
    EXPECT_TRUE(array.IsDestroyed());
    EXPECT_EQ(array.GetCount(), 0U);
    EXPECT_EQ(array.HeapBytes(), 0U);
    array.Destroy();
    EXPECT_EQ(array.GetCount(), 0U);
    // Appending to a destroyed array brings it back to life, starting again at index 0.
    ASSERT_TRUE(array.Append(Item(3)));
    EXPECT_FALSE(array.IsDestroyed());
    EXPECT_EQ(array.Get(0), Item(3));
}

}  // namespace
}  // namespace zstreamfile
