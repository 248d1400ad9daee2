#pragma once
// A read-only view of a file's first bytes mapped into memory, for walking a file in place: no
// byte is copied, where reading it costs a copy through the kernel. A page that cannot be read
// (the file shrank, the disk failed) raises SIGBUS on the reading thread; ReadGuarded turns that
// into a failed call instead of the end of the process.

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace zplatform {

class FileMapping {
  public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps the first `bytes` bytes of `file` (which may be closed afterwards). False, with nothing
    // mapped, when `bytes` is 0 or the system refuses.
    bool Map(const File& file, std::uint64_t bytes);
    void Unmap();
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // Gives back the memory of the pages wholly before byte `offset`; they are read from the file
    // again when touched. A walk calls this behind itself, so that walking a large file in place
    // keeps no more of it resident than reading it in blocks would.
    void ReleaseBefore(std::uint64_t offset);

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
};

// Runs `work(context)` on this thread. Gives true when it returned, false when it touched a page
// of `mapping` that could not be read: `work` is then abandoned where it stood, so it must read
// the mapping only in code that holds no resources (no locks, no objects with destructors in the
// frames between the read and `work` itself). Faults elsewhere are handled as without this call.
bool ReadGuarded(const FileMapping& mapping, void (*work)(void*), void* context);

}  // namespace zplatform
