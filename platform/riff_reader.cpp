/*
 * Walks the chunks of a RIFF file by their 8-byte headers and gives out body bytes clipped to what
 * is there. After Open, DescendForm searches from the file's start, while DescendChunk, Read and
 * Ascend share one read position, each going on from where the last call left it. ReadAt serves
 * both headers and bodies from one window buffer, so a run of small reads costs few file reads.
 */
#include "platform/riff_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zplatform {

namespace {

constexpr std::uint64_t kChunkHeaderBytes = 8;
constexpr std::uint64_t kFormTypeBytes = 4;

// Its own copy of zbitstream::LoadLe32: this layer sits beside bitstream and does not see it.
std::uint32_t LoadLe32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

bool RiffReader::Open(const std::filesystem::path& path) {
    // Closing first also clears the window and the error, so bytes cached from the previous file
    // are not served for this one.
    Close();
    if (!file_.OpenForReading(path)) {
        return false;
    }
    const std::int64_t size = file_.Size();
    if (size < 0) {
        Close();
        return false;
    }
    fileSize_ = static_cast<std::uint64_t>(size);
    return true;
}

void RiffReader::Close() {
    file_.Close();
    fileSize_ = 0;
    position_ = 0;
    error_ = 0;
    windowOffset_ = 0;
    // An empty window makes the next non-empty read miss and refill.
    windowLength_ = 0;
}

std::int64_t RiffReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    if (!file_.IsOpen()) {
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // The whole range must lie in the window, otherwise it is reloaded from `offset`. With 32768
    // bytes loaded from 0, 8 bytes at 32764 would end at 32772, so the window moves to 32764.
    if (offset < windowOffset_ || offset + count > windowOffset_ + windowLength_) {
        // A request at least as long as the window goes straight into the caller's buffer and
        // leaves the window as it was.
        if (count >= kWindowBytes) {
            const std::int64_t got = file_.ReadAt(offset, buffer, count);
            if (got < 0 && error_ == 0) {
                // Only the first failure is kept, and EIO stands in for an errno of 0 so that a
                // failure is not recorded as none.
                error_ = errno != 0 ? errno : EIO;
            }
            return got;
        }
        const std::int64_t got = file_.ReadAt(offset, window_.data(), kWindowBytes);
        if (got < 0) {
            if (error_ == 0) {
                error_ = errno != 0 ? errno : EIO;
            }
            // The buffer's contents are unknown after a failed read, so nothing in it may count as
            // cached.
            windowLength_ = 0;
            return -1;
        }
        windowOffset_ = offset;
        windowLength_ = static_cast<std::size_t>(got);
    }
    const std::size_t start = static_cast<std::size_t>(offset - windowOffset_);
    // Near the end of the file the window holds less than was asked for, so the result may be
    // short, or 0.
    const std::size_t n = std::min(count, windowLength_ - start);
    std::memcpy(out, window_.data() + start, n);
    return static_cast<std::int64_t>(n);
}

bool RiffReader::FindChunk(std::uint32_t id, std::uint64_t from, std::uint64_t end, RiffChunk& chunk) {
    std::uint64_t at = from;
    while (at + kChunkHeaderBytes <= end) {
        unsigned char header[kChunkHeaderBytes];
        // A short or failed header read ends the walk like a missing chunk; only the failed one
        // sets the error.
        if (ReadAt(at, header, sizeof header) != static_cast<std::int64_t>(sizeof header)) {
            break;
        }
        const std::uint32_t size = LoadLe32(header + 4);
        const std::uint64_t body = at + kChunkHeaderBytes;
        if (LoadLe32(header) == id) {
            chunk.id = id;
            chunk.size = size;
            chunk.formType = 0;
            chunk.bodyOffset = body;
            // The loop condition keeps `body` at or below `end`, so this cannot wrap. A size of
            // 1000 with the body at 44 and the end at 500 gives 456.
            chunk.bodyAvailable = std::min<std::uint64_t>(size, end - body);
            return true;
        }
        // Bodies are padded to an even size; 64-bit sums cannot wrap on a 32-bit size.
        at = body + size + (size & 1U);
    }
    return false;
}

bool RiffReader::DescendForm(std::uint32_t formType, RiffChunk& form) {
    std::uint64_t at = 0;
    RiffChunk riff;
    while (FindChunk(FourCC("RIFF"), at, fileSize_, riff)) {
        unsigned char type[kFormTypeBytes];
        if (riff.bodyAvailable >= kFormTypeBytes &&
            ReadAt(riff.bodyOffset, type, sizeof type) == static_cast<std::int64_t>(sizeof type) &&
            LoadLe32(type) == formType) {
            form = riff;
            form.formType = formType;
            // The form type is cut off the front of the body: a form at 0 of size 36 gets body
            // offset 12 and 32 bytes available, ending at 44. `size` stays 36, which Ascend relies
            // on.
            form.bodyOffset += kFormTypeBytes;
            form.bodyAvailable -= kFormTypeBytes;
            position_ = form.bodyOffset;
            return true;
        }
        at = riff.bodyOffset + riff.size + (riff.size & 1U);
    }
    return false;
}

bool RiffReader::DescendChunk(std::uint32_t id, const RiffChunk& parent, RiffChunk& chunk) {
    const std::uint64_t from = std::max(position_, parent.bodyOffset);
    if (FindChunk(id, from, parent.BodyEnd(), chunk)) {
        position_ = chunk.bodyOffset;
        return true;
    }
    // The search only goes forward, so finding a chunk that lies before the read position takes a
    // Rewind first.
    position_ = parent.BodyEnd();
    return false;
}

std::int64_t RiffReader::Read(const RiffChunk& chunk, void* buffer, std::size_t count) {
    if (!file_.IsOpen()) {
        return -1;
    }
    // A position before the body also gives 0, so a chunk must be entered before it is read.
    if (position_ < chunk.bodyOffset || position_ >= chunk.BodyEnd()) {
        return 0;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.BodyEnd() - position_));
    const std::int64_t got = ReadAt(position_, buffer, n);
    if (got > 0) {
        position_ += static_cast<std::uint64_t>(got);
    }
    return got;
}

void RiffReader::Ascend(const RiffChunk& chunk) {
    // A form's declared size counts its form type, which lies before its body offset.
    const std::uint64_t start =
        chunk.id == FourCC("RIFF") ? chunk.bodyOffset - kFormTypeBytes : chunk.bodyOffset;
    // Steps by the declared size, not the available one. For a cut-off chunk this can pass the
    // parent's end, where the next DescendChunk finds nothing. A form of size 36 with body offset
    // 12 starts at 8 and ends at 44.
    position_ = start + chunk.size + (chunk.size & 1U);
}

}  // namespace zplatform
