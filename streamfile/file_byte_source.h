#pragma once
// A frame reader's input over an open file that may be shared: every reader keeps its own offset and
// reads with positional reads, so a scan, a renderer and a player can all read one source's handle.

#include <cstdint>
#include <limits>

#include "bitstream/byte_source.h"
#include "platform/file.h"

namespace zstreamfile {

class FileByteSource final : public zbitstream::ByteSource {
  public:
    // Reads nothing until Reset.
    FileByteSource() = default;
    // Reads `file` from byte 0 up to `end` (exclusive); the file must stay open while this is used.
    explicit FileByteSource(const zplatform::File& file,
                            std::uint64_t end = std::numeric_limits<std::uint64_t>::max()) {
        Reset(file, end);
    }
    void Reset(const zplatform::File& file, std::uint64_t end = std::numeric_limits<std::uint64_t>::max()) {
        file_ = &file;
        end_ = end;
        offset_ = 0;
        error_ = 0;
        classifiedTo_ = 0;
    }

    std::int64_t Read(void* buffer, std::size_t count) override;
    bool Seek(std::uint64_t byteOffset) override;
    std::uint64_t Offset() const { return offset_; }
    // Why the last Read gave less than it should have: errno of a failed read, or kEndedEarly when
    // the file ended before the end given to Reset (it has shrunk, or the system gave up short).
    // 0 when every read so far was whole. A frame reader takes either for the end of its data.
    int Error() const { return error_; }
    static constexpr int kEndedEarly = -1;

  private:
    const zplatform::File* file_ = nullptr;
    std::uint64_t end_ = 0;
    std::uint64_t offset_ = 0;
    int error_ = 0;
    // Bytes from the offset up to holeEnd_ lie in a hole of a sparse file, those from there up to
    // classifiedTo_ hold data; past classifiedTo_ nothing is known yet.
    std::uint64_t holeEnd_ = 0;
    std::uint64_t classifiedTo_ = 0;
};

}  // namespace zstreamfile
