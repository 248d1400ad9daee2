#include "document/frame_entry.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace zdocument {

namespace {

// A free list threaded through unused slots; chunks are kept until the process ends, so a closed
// document's slots serve the next one.
class EntryPool {
  public:
    static constexpr std::size_t kSlotBytes = sizeof(FrameEntry);
    static constexpr std::size_t kChunkSlots = 4096;

    void* Allocate() {
        std::lock_guard lock(mutex_);
        if (free_ == nullptr && !Grow()) {
            return nullptr;
        }
        Slot* slot = free_;
        free_ = slot->next;
        return slot;
    }

    void Free(void* p) {
        if (p == nullptr) {
            return;
        }
        std::lock_guard lock(mutex_);
        Slot* slot = static_cast<Slot*>(p);
        slot->next = free_;
        free_ = slot;
    }

    uint64_t Bytes() {
        std::lock_guard lock(mutex_);
        return static_cast<uint64_t>(chunks_.size()) * kChunkSlots * sizeof(Slot) +
               chunks_.capacity() * sizeof(chunks_[0]);
    }

  private:
    union Slot {
        Slot* next;
        alignas(FrameEntry) unsigned char bytes[kSlotBytes];
    };

    bool Grow() {
        Slot* chunk = new (std::nothrow) Slot[kChunkSlots];
        if (chunk == nullptr) {
            return false;
        }
        try {
            chunks_.emplace_back(chunk);
        } catch (...) {
            delete[] chunk;
            return false;
        }
        for (std::size_t i = kChunkSlots; i-- > 0;) {
            chunk[i].next = free_;
            free_ = &chunk[i];
        }
        return true;
    }

    std::mutex mutex_;
    Slot* free_ = nullptr;
    std::vector<std::unique_ptr<Slot[]>> chunks_;
};

// Never destroyed: entries held by static objects (the clipboard block) are deleted at exit.
EntryPool& Pool() {
    static EntryPool* pool = new EntryPool;
    return *pool;
}

}  // namespace

void* FrameEntry::operator new(std::size_t size) noexcept {
    return size <= EntryPool::kSlotBytes ? Pool().Allocate() : nullptr;
}

void FrameEntry::operator delete(void* p) noexcept {
    Pool().Free(p);
}

uint64_t EntryPoolBytes() {
    return Pool().Bytes();
}

}  // namespace zdocument
