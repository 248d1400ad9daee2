/*
 * Checks how references to a CAudioSource are counted as they pass between records, handles,
 * owners and arrays. A record added to a source brings one reference, which OwnedSource holds
 * until it is handed on as a SourceHandle or released. The tests compare the source's own count
 * with the number of holders after each step. The source deletes itself when the last reference
 * goes, so its pointer may be used only while some holder is left.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "streamfile/audio_source.h"
#include "streamfile/block_ptr_array.h"

namespace zstreamfile {
namespace {

// Reports its own deletion through a flag that must outlive it. The private destructor keeps a
// test from deleting the source directly or placing it on the stack, so it goes only through its
// reference count.
class WatchedSource final : public CAudioSource {
  public:
    explicit WatchedSource(bool* deleted) : deleted_(deleted) {}

  private:
    ~WatchedSource() override { *deleted_ = true; }
    bool* deleted_;
};

// Adds records one after another, each bringing one reference to the source. A failed assertion
// here leaves only this helper, not the test that called it.
void AddRecords(CAudioSource& source, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(source.AddLevel(i * 3336ULL, 100, 44100, 1, 128, 26, (i + 1) * 26));
    }
}

// The source's own count is the witness: each live handle holds exactly one reference.
TEST(SourceHandle, CopiesMovesAndAssignmentsKeepOneReferencePerHandle) {
    bool deleted = false;
    auto* source = new WatchedSource(&deleted);
    {
        // A handle built from a plain pointer adds a reference of its own, unlike Adopt, which
        // takes over one that exists.
        SourceHandle first(source);
        EXPECT_EQ(source->GetRefCount(), 1U);
        SourceHandle copy = first;
        EXPECT_EQ(source->GetRefCount(), 2U);
        SourceHandle moved = std::move(copy);
        EXPECT_EQ(source->GetRefCount(), 2U);
        EXPECT_FALSE(copy);
        // A second name for the same handle, so that source and target of both assignments below
        // are one object. Letting go of the old reference without noticing this would lose it.
        SourceHandle& same = moved;
        moved = same;  // self-assignment keeps the reference
        moved = std::move(same);
        EXPECT_EQ(source->GetRefCount(), 2U);
        EXPECT_EQ(moved.Get(), source);
        SourceHandle other;
        other = first;
        EXPECT_EQ(source->GetRefCount(), 3U);
        other = SourceHandle();
        EXPECT_EQ(source->GetRefCount(), 2U);
        first.Reset();
        // The second call meets an empty handle and must not drop another reference; the one left
        // belongs to moved.
        first.Reset();
        EXPECT_EQ(source->GetRefCount(), 1U);
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted) << "the last handle let go deletes the source";
}

TEST(SourceHandle, AdoptTakesOverTheReferenceOfARecord) {
    bool deleted = false;
    auto* source = new WatchedSource(&deleted);
    AddRecords(*source, 2);
    ASSERT_EQ(source->GetRefCount(), 2U);
    {
        std::vector<SourceHandle> entries;
        entries.push_back(SourceHandle::Adopt(source));
        // The vector may move its entries to new storage as it grows, which must not change the
        // count either.
        entries.push_back(SourceHandle::Adopt(source));
        EXPECT_EQ(source->GetRefCount(), 2U);
        entries.pop_back();
        EXPECT_EQ(source->GetRefCount(), 1U);
    }
    EXPECT_TRUE(deleted);
}

TEST(OwnedSource, ReleasesTheRecordsReferencesNotHandedOn) {
    struct Row {
        const char* name;
        std::uint32_t records;
        std::uint32_t handedOn;
    };
    // With 3 records and 2 handed on, the owner releases 3 - 2 = 1 and the entries keep 2. A
    // source without records has no reference to release, yet the owner must still delete it.
    const Row rows[] = {{"no record", 0, 0}, {"none handed on", 3, 0}, {"some", 3, 2}, {"all", 3, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool deleted = false;
        auto* source = new WatchedSource(&deleted);
        AddRecords(*source, row.records);
        // Declared outside the owner's scope, so the handles outlive the owner.
        std::vector<SourceHandle> entries;
        {
            OwnedSource owner(source);
            for (std::uint32_t i = 0; i < row.handedOn; ++i) {
                entries.push_back(owner.HandOn());
            }
            // Handing on passes a record's reference along, so the total stays the same however
            // many have gone out.
            EXPECT_EQ(source->GetRefCount(), row.records);
        }
        EXPECT_EQ(deleted, row.handedOn == 0);
        // The count can be read only while the source exists.
        if (!deleted) {
            EXPECT_EQ(source->GetRefCount(), row.handedOn);
        }
        entries.clear();
        EXPECT_TRUE(deleted);
    }
}

TEST(OwnedSource, HandsOnNewReferencesOnceTheRecordsAreUsedUp) {
    bool deleted = false;
    auto* source = new WatchedSource(&deleted);
    AddRecords(*source, 1);
    std::vector<SourceHandle> entries;
    {
        OwnedSource owner(source);
        OwnedSource movedOwner = std::move(owner);
        entries.push_back(movedOwner.HandOn());
        // The single record's reference went out with the first call, so this one adds a new
        // reference and the count rises from 1 to 2.
        entries.push_back(movedOwner.HandOn());
        EXPECT_EQ(source->GetRefCount(), 2U);
    }
    // Both owners are gone by now. Neither may release anything: the moved-from one owns nothing,
    // and the other has handed everything on.
    EXPECT_EQ(source->GetRefCount(), 2U);
    entries.clear();
    EXPECT_TRUE(deleted);
}

// Items that hold references: every insert, removal and move between arrays must leave the
// source's count equal to the number of items and keep their order.
struct Item {
    SourceHandle source;
    // Tells items apart, since they all share one source.
    int tag = -1;
};

std::vector<int> Tags(const CBlockArray<Item>& array) {
    std::vector<int> tags;
    for (std::uint32_t i = 0; i < array.GetCount(); ++i) {
        tags.push_back(array.At(i)->tag);
    }
    return tags;
}

// The tags expected for a run, with from included and to left out.
std::vector<int> Tags(int from, int to) {
    std::vector<int> tags;
    for (int t = from; t < to; ++t) {
        tags.push_back(t);
    }
    return tags;
}

TEST(BlockArray, InsertRemoveAndMoveKeepOrderAndReferencesAcrossBlocks) {
    bool deleted = false;
    auto* source = new WatchedSource(&deleted);
    {
        // Holds one reference beside those of the items, so the expected count is items + 1 and
        // the source outlives an emptied list.
        const SourceHandle keep(source);
        CBlockArray<Item> list;
        for (int t = 0; t < 2500; ++t) {
            ASSERT_TRUE(list.Append(Item{keep, t}));
        }
        ASSERT_EQ(source->GetRefCount(), 2501U);

        // 1200 items straddling two block boundaries move out, as an erase moves them into its undo record.
        CBlockArray<Item> undo;
        // Blocks hold 1000 items, so the run from 900 up to 2100 crosses the boundaries at 1000
        // and 2000.
        ASSERT_TRUE(list.MoveTo(900, 1200, undo));
        EXPECT_EQ(Tags(undo), Tags(900, 2100));
        std::vector<int> left = Tags(0, 900);
        const std::vector<int> tail = Tags(2100, 2500);
        left.insert(left.end(), tail.begin(), tail.end());
        EXPECT_EQ(Tags(list), left);
        EXPECT_EQ(source->GetRefCount(), 2501U);

        // Back where they were, as the undo puts them back.
        ASSERT_TRUE(list.InsertFrom(900, undo));
        EXPECT_EQ(undo.GetCount(), 0U);
        EXPECT_EQ(Tags(list), Tags(0, 2500));
        EXPECT_EQ(source->GetRefCount(), 2501U);

        // Copies at the front take references of their own; removal drops them.
        ASSERT_TRUE(list.Insert(0, 3, [&](std::uint32_t k) { return Item{keep, -1 - static_cast<int>(k)}; }));
        // The callback gets the index within the run: k = 0, 1, 2 give the tags -1, -2, -3, and
        // the old first item moves to index 3.
        EXPECT_EQ(list.At(0)->tag, -1);
        EXPECT_EQ(list.At(3)->tag, 0);
        EXPECT_EQ(source->GetRefCount(), 2504U);
        ASSERT_TRUE(list.Remove(0, 3));
        ASSERT_TRUE(list.Remove(2000, 500));
        EXPECT_EQ(Tags(list), Tags(0, 2000));
        // 2504 less 3 and 500 leaves 2001: 2000 items and keep.
        EXPECT_EQ(source->GetRefCount(), 2001U);
        EXPECT_EQ(list.GetBlockSize(2), 0U) << "a full block is followed by an empty one";

        // Nothing happens for ranges outside the array or an empty run.
        EXPECT_FALSE(list.Remove(1990, 11));
        // A start past the end is refused even for an empty run, while an empty run at 5 succeeds.
        // The removal above asks for 1990 + 11 = 2001 items and is refused whole, not shortened.
        EXPECT_FALSE(list.MoveTo(2001, 0, undo));
        EXPECT_FALSE(list.Insert(2001, 1, [&](std::uint32_t) { return Item{keep, 0}; }));
        EXPECT_TRUE(list.Remove(5, 0));
        EXPECT_TRUE(list.MoveTo(5, 0, undo));
        EXPECT_EQ(Tags(list), Tags(0, 2000));
        EXPECT_EQ(source->GetRefCount(), 2001U);

        list.Destroy();
        // Only the reference of keep is left, and the end of the scope drops it.
        EXPECT_EQ(source->GetRefCount(), 1U);
    }
    EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace zstreamfile
