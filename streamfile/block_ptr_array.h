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
    // so a full block is always followed by an empty one. False, with the array unchanged and `item` not
    // moved from, when memory runs out. An array that was destroyed starts again as a new one.
    bool Append(const T& item) {
        T copy(item);
        return Append(std::move(copy));
    }
    bool Append(T&& item) {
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
                cells.reserve(fillTo_ > count_
                                  ? kBlockSize
                                  : std::min<std::size_t>(
                                        kBlockSize, std::max(kFirstBlockCapacity, cells.capacity() * 2)));
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Room is reserved, so this cannot throw: `item` is moved only on success.
        directory_[count_ / kBlockSize].push_back(std::move(item));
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

    // Prepares for appending up to about `count` items (an estimate; more or fewer are fine): the
    // directory gets its room once and every block opened below that count is given all its 1000 slots
    // at once, so a long fill neither regrows nor copies a block. Memory is only touched as items
    // arrive. False, changing nothing, when memory runs out. ReleaseSpare ends it.
    bool ReserveForFill(std::uint32_t count) {
        try {
            directory_.reserve(count / kBlockSize + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        fillTo_ = count;
        return true;
    }
    // Gives back what a fill set aside and did not use: the last block's spare slots and the
    // directory's spare room. Later appends grow blocks step by step again.
    void ReleaseSpare() {
        fillTo_ = 0;
        directory_.shrink_to_fit();
        if (count_ / kBlockSize < directory_.size()) {
            directory_[count_ / kBlockSize].shrink_to_fit();
        }
    }

    // The item at `index`; null at the count or beyond.
    T* At(std::uint32_t index) { return index < count_ ? &Slot(index) : nullptr; }
    const T* At(std::uint32_t index) const { return index < count_ ? &Slot(index) : nullptr; }

    // Calls visit(item) for every item in order, a block at a time.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        std::uint32_t left = count_;
        for (const Block& cells : directory_) {
            const std::uint32_t run = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(cells.size()));
            for (std::uint32_t i = 0; i < run; ++i) {
                visit(cells[i]);
            }
            left -= run;
        }
    }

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
        if (!Grow(count)) {
            return false;
        }
        MoveUp(pos, old - pos, count);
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
        MoveDown(first + count, count_ - first - count, count);
        Truncate(count_ - count);
        return true;
    }
    // Moves items first .. first + count - 1 to the end of `to`, later items moving down. False, both
    // arrays unchanged, for a range outside the array or when memory runs out.
    bool MoveTo(std::uint32_t first, std::uint32_t count, CBlockArray& to) {
        if (first > count_ || count > count_ - first) {
            return false;
        }
        const std::uint32_t had = to.count_;
        if (!to.Grow(count)) {
            return false;
        }
        for (std::uint32_t done = 0; done < count;) {
            const std::uint32_t run = std::min({count - done, InBlock(first + done), InBlock(had + done)});
            T* start = &Slot(first + done);
            std::move(start, start + run, &to.Slot(had + done));
            done += run;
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
        fillTo_ = 0;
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
    // Appends n default items, a block at a time; false, with the array unchanged, when memory runs out.
    bool Grow(std::uint32_t n) {
        const std::uint32_t old = count_;
        try {
            destroyed_ = false;
            while (count_ - old < n) {
                const std::size_t block = count_ / kBlockSize;
                while (directory_.size() <= block) {
                    directory_.emplace_back();
                }
                Block& cells = directory_[block];
                const std::size_t size = cells.size() + std::min(n - (count_ - old), InBlock(count_));
                if (size > cells.capacity()) {
                    cells.reserve(std::min<std::size_t>(
                        kBlockSize, std::max({size, kFirstBlockCapacity, cells.capacity() * 2})));
                }
                cells.resize(size);
                count_ = static_cast<std::uint32_t>(block * kBlockSize + size);
            }
        } catch (const std::bad_alloc&) {
            Truncate(old);
            return false;
        }
        lastBlock_ = count_ / kBlockSize;
        if (count_ % kBlockSize == 0 && directory_.size() <= lastBlock_) {
            try {
                directory_.emplace_back();
            } catch (const std::bad_alloc&) {
                // The next Append creates the empty block instead.
            }
        }
        return true;
    }
    // Slots from `index` to the end of its block.
    static std::uint32_t InBlock(std::uint32_t index) { return kBlockSize - index % kBlockSize; }
    // Moves the n items from `from` on `by` slots down, lowest first, one run within a block at a time.
    void MoveDown(std::uint32_t from, std::uint32_t n, std::uint32_t by) {
        while (n > 0) {
            const std::uint32_t run = std::min({n, InBlock(from), InBlock(from - by)});
            T* start = &Slot(from);
            std::move(start, start + run, &Slot(from - by));
            from += run;
            n -= run;
        }
    }
    // Moves the n items from `from` on `by` slots up, highest first.
    void MoveUp(std::uint32_t from, std::uint32_t n, std::uint32_t by) {
        for (std::uint32_t end = from + n; end > from;) {
            const std::uint32_t last = end - 1;
            // The run ends at `last` and starts no earlier than its block's start, at both places.
            const std::uint32_t run =
                std::min({end - from, last % kBlockSize + 1, (last + by) % kBlockSize + 1});
            T* stop = &Slot(last) + 1;
            std::move_backward(stop - run, stop, &Slot(last + by) + 1);
            end -= run;
        }
    }
    const T& Slot(std::uint32_t index) const { return directory_[index / kBlockSize][index % kBlockSize]; }

    std::uint32_t count_ = 0;
    std::uint32_t lastBlock_ = 0;
    bool destroyed_ = false;
    // While the count is below this, new blocks start at full size (ReserveForFill).
    std::uint32_t fillTo_ = 0;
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
