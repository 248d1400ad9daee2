#pragma once
// Arrays kept in blocks of 1000 slots, for every long list of per-frame data: direct access by index
// without one huge contiguous array that would have to move as it grows. CBlockArray holds its items
// by value and destroys what it drops; CBlockPtrArray is the same layout over plain pointers, which
// it never owns. Not thread-safe: one thread changes an array at a time. Reading an item while
// another thread writes into it is the item's business; any call that changes the count may move
// items to other addresses.

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace zstreamfile {

template <class T>
class CBlockArray {
  public:
    static constexpr std::uint32_t kBlockSize = 1000;

    // One empty block.
    CBlockArray() noexcept {
        try {
            directory_.emplace_back();
        } catch (const std::bad_alloc&) {
            // Append creates the block on first use.
        }
    }
    CBlockArray(const CBlockArray&) = delete;
    CBlockArray& operator=(const CBlockArray&) = delete;
    CBlockArray(CBlockArray&&) noexcept = default;
    CBlockArray& operator=(CBlockArray&&) noexcept = default;

    // Appends `item` to the last block. When the count reaches a multiple of 1000 an empty block follows,
    // so a full block is always followed by an empty one. False, with the array unchanged, when memory
    // runs out. An array that was destroyed starts again as a new one.
    bool Append(T item) {
        // A scan appends once per frame: most appends find room in the last block and need neither the
        // directory nor an allocation.
        const std::uint32_t inBlock = count_ % kBlockSize;
        if (inBlock != kBlockSize - 1 && count_ / kBlockSize < directory_.size()) {
            Block& cells = directory_[count_ / kBlockSize];
            if (cells.size() < cells.capacity()) {
                destroyed_ = false;
                cells.push_back(std::move(item));
                ++count_;
                return true;
            }
        }
        try {
            destroyed_ = false;
            const std::size_t block = count_ / kBlockSize;
            while (directory_.size() <= block) {
                directory_.emplace_back();
            }
            Block& cells = directory_[block];
            if (cells.size() == cells.capacity()) {
                cells.reserve(
                    std::min<std::size_t>(kBlockSize, std::max(kFirstBlockCapacity, cells.capacity() * 2)));
            }
            cells.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            return false;
        }
        ++count_;
        lastBlock_ = count_ / kBlockSize;
        if (count_ % kBlockSize == 0) {
            try {
                directory_.emplace_back();
            } catch (const std::bad_alloc&) {
                // The next Append creates the empty block instead.
            }
        }
        return true;
    }

    // The item at `index`; null at the count or beyond.
    T* At(std::uint32_t index) { return index < count_ ? &Slot(index) : nullptr; }
    const T* At(std::uint32_t index) const { return index < count_ ? &Slot(index) : nullptr; }

    // Puts `count` items at `pos` (at most the count), later items moving up: item k of the new run is
    // make(k). False, with the array unchanged, when memory runs out (make has not been called then).
    template <class Make>
    bool Insert(std::uint32_t pos, std::uint32_t count, Make&& make) {
        const std::uint32_t old = count_;
        if (pos > old) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            if (!Append(T{})) {
                Truncate(old);
                return false;
            }
        }
        for (std::uint32_t i = old; i-- > pos;) {
            Slot(i + count) = std::move(Slot(i));
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            Slot(pos + k) = make(k);
        }
        return true;
    }
    // Moves every item of `from` to `pos`, leaving `from` empty. False, both arrays unchanged, when
    // memory runs out.
    bool InsertFrom(std::uint32_t pos, CBlockArray& from) {
        if (!Insert(pos, from.count_, [&from](std::uint32_t k) { return std::move(from.Slot(k)); })) {
            return false;
        }
        from.Truncate(0);
        return true;
    }
    // Destroys items first .. first + count - 1, later items moving down. False, changing nothing, for
    // a range outside the array.
    bool Remove(std::uint32_t first, std::uint32_t count) {
        if (first > count_ || count > count_ - first) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        for (std::uint32_t i = first + count; i < count_; ++i) {
            Slot(i - count) = std::move(Slot(i));
        }
        Truncate(count_ - count);
        return true;
    }
    // Moves items first .. first + count - 1 to the end of `to`, later items moving down. False, both
    // arrays unchanged, for a range outside the array or when memory runs out.
    bool MoveTo(std::uint32_t first, std::uint32_t count, CBlockArray& to) {
        if (first > count_ || count > count_ - first) {
            return false;
        }
        // Slots first, so that running out of memory leaves every item where it was.
        const std::uint32_t had = to.count_;
        for (std::uint32_t k = 0; k < count; ++k) {
            if (!to.Append(T{})) {
                to.Truncate(had);
                return false;
            }
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            to.Slot(had + k) = std::move(Slot(first + k));
        }
        return Remove(first, count);
    }

    // Keeps the first `count` slots (a larger count changes nothing): drops every block after block
    // count / 1000 and the slots from count mod 1000 onward in that block, and gives spare capacity back.
    // Truncating to a multiple of 1000 keeps an empty last block.
    void Truncate(std::uint32_t count) {
        if (count >= count_ || directory_.empty()) {
            return;
        }
        const std::size_t block = count / kBlockSize;
        directory_.resize(block + 1);
        directory_.shrink_to_fit();
        directory_[block].resize(count % kBlockSize);
        directory_[block].shrink_to_fit();
        lastBlock_ = static_cast<std::uint32_t>(block);
        count_ = count;
    }
    // Frees every block. A second call does nothing.
    void Destroy() {
        if (destroyed_) {
            return;
        }
        std::vector<Block>().swap(directory_);
        count_ = 0;
        lastBlock_ = 0;
        destroyed_ = true;
    }

    std::uint32_t GetCount() const { return count_; }
    std::uint32_t GetLastBlock() const { return lastBlock_; }
    bool IsDestroyed() const { return destroyed_; }
    // Slots of block `block` now in use and allocated; for checks of the block layout.
    std::uint32_t GetBlockSize(std::uint32_t block) const {
        return block < directory_.size() ? static_cast<std::uint32_t>(directory_[block].size()) : 0;
    }
    std::uint32_t GetBlockCapacity(std::uint32_t block) const {
        return block < directory_.size() ? static_cast<std::uint32_t>(directory_[block].capacity()) : 0;
    }
    // Bytes the array itself holds on the heap: directory and blocks, not what items point to.
    std::uint64_t HeapBytes() const {
        std::uint64_t bytes = directory_.capacity() * sizeof(Block);
        for (const Block& cells : directory_) {
            bytes += cells.capacity() * sizeof(T);
        }
        return bytes;
    }

  private:
    using Block = std::vector<T>;
    // A block grows in steps to exactly 1000 slots, so a full block wastes nothing and a short list
    // (a clipboard of three frames) does not pay for 1000 slots.
    static constexpr std::size_t kFirstBlockCapacity = 16;

    T& Slot(std::uint32_t index) { return directory_[index / kBlockSize][index % kBlockSize]; }
    const T& Slot(std::uint32_t index) const { return directory_[index / kBlockSize][index % kBlockSize]; }

    std::uint32_t count_ = 0;
    std::uint32_t lastBlock_ = 0;
    bool destroyed_ = false;
    std::vector<Block> directory_;
};

class CBlockPtrArray : public CBlockArray<void*> {
  public:
    // Slots at the count or beyond read as null and are not written.
    void* Get(std::uint32_t index) const {
        void* const* slot = At(index);
        return slot != nullptr ? *slot : nullptr;
    }
    void Set(std::uint32_t index, void* item) {
        if (void** slot = At(index)) {
            *slot = item;
        }
    }
};

}  // namespace zstreamfile
