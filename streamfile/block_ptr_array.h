#pragma once
// A pointer array kept in blocks of 1000 slots, for every long list of per-frame data: direct access by
// index without one huge contiguous array that would have to move as it grows. The array never owns
// what its slots point to; the owner frees the items before it truncates or destroys the array.
// Not thread-safe: one thread changes an array at a time.

#include <cstdint>
#include <vector>

namespace zstreamfile {

class CBlockPtrArray {
  public:
    static constexpr std::uint32_t kBlockSize = 1000;

    // One empty block.
    CBlockPtrArray() noexcept;
    CBlockPtrArray(const CBlockPtrArray&) = delete;
    CBlockPtrArray& operator=(const CBlockPtrArray&) = delete;
    CBlockPtrArray(CBlockPtrArray&&) noexcept = default;
    CBlockPtrArray& operator=(CBlockPtrArray&&) noexcept = default;

    // Appends `item` to the last block. When the count reaches a multiple of 1000 an empty block follows,
    // so a full block is always followed by an empty one. False, with the array unchanged, when memory
    // runs out. An array that was destroyed starts again as a new one.
    bool Append(void* item);
    // Slots at the count or beyond read as null and are not written.
    void* Get(std::uint32_t index) const {
        return index < count_ ? directory_[index / kBlockSize][index % kBlockSize] : nullptr;
    }
    void Set(std::uint32_t index, void* item) {
        if (index < count_) {
            directory_[index / kBlockSize][index % kBlockSize] = item;
        }
    }
    // Keeps the first `count` slots (a larger count changes nothing): drops every block after block
    // count / 1000 and the slots from count mod 1000 onward in that block, and gives spare capacity back.
    // Truncating to a multiple of 1000 keeps an empty last block.
    void Truncate(std::uint32_t count);
    // Frees every block. A second call does nothing.
    void Destroy();

    std::uint32_t GetCount() const { return count_; }
    std::uint32_t GetLastBlock() const { return lastBlock_; }
    bool IsDestroyed() const { return destroyed_; }
    // Slots of block `block` now in use and allocated; for checks of the block layout.
    std::uint32_t GetBlockSize(std::uint32_t block) const;
    std::uint32_t GetBlockCapacity(std::uint32_t block) const;
    // Bytes the array itself holds on the heap (directory and blocks, not the items).
    std::uint64_t HeapBytes() const;

  private:
    using Block = std::vector<void*>;

    std::uint32_t count_ = 0;
    std::uint32_t lastBlock_ = 0;
    bool destroyed_ = false;
    std::vector<Block> directory_;
};

}  // namespace zstreamfile
