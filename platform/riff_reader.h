#pragma once
// Read-only access to the chunks of a RIFF file: open, descend into a form or a chunk, read, ascend, close.
// Every size read from the file is checked against the file and the enclosing chunk, so a chunk that
// claims more bytes than it can hold is read only as far as they really go. Nothing throws; failed calls
// leave the reader open at the position they name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/file.h"

namespace zplatform {

// A four-character code as it reads from the little-endian file: FourCC("RIFF").
constexpr std::uint32_t FourCC(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

struct RiffChunk {
    std::uint32_t id = 0;
    std::uint32_t size = 0;      // body size as the chunk header declares it
    std::uint32_t formType = 0;  // forms ("RIFF") only
    // File offset of the body; for a form, of its first sub-chunk (just after the form type).
    std::uint64_t bodyOffset = 0;
    // Body bytes that really lie inside the file and the enclosing chunk; at most `size`.
    std::uint64_t bodyAvailable = 0;

    std::uint64_t BodyEnd() const { return bodyOffset + bodyAvailable; }
};

class RiffReader {
  public:
    bool Open(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    std::uint64_t FileSize() const { return fileSize_; }

    // Walks the top-level chunks from the file's start for a "RIFF" chunk of this form type and enters
    // it: the read position is then at its first sub-chunk. False when there is none.
    bool DescendForm(std::uint32_t formType, RiffChunk& form);
    // Walks the sub-chunks of `parent` from the read position (which must be a chunk boundary, as every
    // descend and ascend leaves it) for one with this id and enters it: the read position is then at its
    // body. False, with the read position at the parent's end, when none follows.
    bool DescendChunk(std::uint32_t id, const RiffChunk& parent, RiffChunk& chunk);
    // Reads up to `count` bytes of the chunk's body from the read position, never past the body's end.
    // Gives the bytes read (0 at the body's end), or -1 on a read error.
    std::int64_t Read(const RiffChunk& chunk, void* buffer, std::size_t count);
    // Leaves the chunk: the read position moves past its body and the pad byte of an odd size.
    void Ascend(const RiffChunk& chunk);
    // Puts the read position back at the first sub-chunk of a form, for a new search from there.
    void Rewind(const RiffChunk& form) { position_ = form.bodyOffset; }
    std::uint64_t Position() const { return position_; }
    // errno of the first read that failed since Open, 0 when none did: a chunk that "ends" at a
    // failed read is no chunk of the file.
    int Error() const { return error_; }

  private:
    // Reads from the file through a small window, since the callers read many short records.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
    bool FindChunk(std::uint32_t id, std::uint64_t from, std::uint64_t end, RiffChunk& chunk);

    static constexpr std::size_t kWindowBytes = 32 * 1024;

    File file_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t position_ = 0;
    int error_ = 0;
    std::uint64_t windowOffset_ = 0;
    std::size_t windowLength_ = 0;
    std::array<unsigned char, kWindowBytes> window_{};
};

}  // namespace zplatform
