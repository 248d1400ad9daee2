#pragma once
// The reader's view of its input: the bitstream library links nothing, so the file layer adapts its
// own handle to this interface (and tests implement it over memory).

#include <cstddef>
#include <cstdint>

namespace zbitstream {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `count` bytes at the current offset: the number read, 0 at the end, -1 on failure.
    // A result below `count` is taken as the end of the data.
    virtual std::int64_t Read(void* buffer, std::size_t count) = 0;
    // Moves the next read to `byteOffset` from the start; false when that is not possible.
    virtual bool Seek(std::uint64_t byteOffset) = 0;
};

}  // namespace zbitstream
