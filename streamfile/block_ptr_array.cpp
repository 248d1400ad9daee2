#include "streamfile/block_ptr_array.h"

#include <algorithm>
#include <new>

namespace zstreamfile {

namespace {

// A block grows in steps to exactly 1000 slots, so a full block wastes nothing and a short list
// (a clipboard of three frames) does not pay for 1000 slots.
constexpr std::size_t kFirstBlockCapacity = 16;

}  // namespace

CBlockPtrArray::CBlockPtrArray() noexcept {
    try {
        directory_.emplace_back();
    } catch (const std::bad_alloc&) {
        // Append creates the block on first use.
    }
}

bool CBlockPtrArray::Append(void* item) {
    // A scan appends once per frame: most appends find room in the last block and need neither the
    // directory nor an allocation.
    const std::uint32_t inBlock = count_ % kBlockSize;
    if (inBlock != kBlockSize - 1 && count_ / kBlockSize < directory_.size()) {
        Block& slots = directory_[count_ / kBlockSize];
        if (slots.size() < slots.capacity()) {
            destroyed_ = false;
            slots.push_back(item);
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
        Block& slots = directory_[block];
        if (slots.size() == slots.capacity()) {
            slots.reserve(
                std::min<std::size_t>(kBlockSize, std::max(kFirstBlockCapacity, slots.capacity() * 2)));
        }
        slots.push_back(item);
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

void CBlockPtrArray::Truncate(std::uint32_t count) {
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

void CBlockPtrArray::Destroy() {
    if (destroyed_) {
        return;
    }
    std::vector<Block>().swap(directory_);
    count_ = 0;
    lastBlock_ = 0;
    destroyed_ = true;
}

std::uint32_t CBlockPtrArray::GetBlockSize(std::uint32_t block) const {
    return block < directory_.size() ? static_cast<std::uint32_t>(directory_[block].size()) : 0;
}

std::uint32_t CBlockPtrArray::GetBlockCapacity(std::uint32_t block) const {
    return block < directory_.size() ? static_cast<std::uint32_t>(directory_[block].capacity()) : 0;
}

std::uint64_t CBlockPtrArray::HeapBytes() const {
    std::uint64_t bytes = directory_.capacity() * sizeof(Block);
    for (const Block& slots : directory_) {
        bytes += slots.capacity() * sizeof(void*);
    }
    return bytes;
}

}  // namespace zstreamfile
