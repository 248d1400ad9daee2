#include "streamfile/tag_ranges.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bitstream/tags.h"

namespace zstreamfile {

namespace {

// A footer's size field alone would let a stray "APETAGEX" hide the audio frames before it: the
// tag is trusted only when its header (if it says it has one) is there and its items fill it.
bool IsApeTag(const zplatform::File& file, std::uint64_t start, std::uint64_t end,
              const std::uint8_t* footer) {
    std::uint64_t at = start;
    if (zbitstream::ApeHasHeader(footer)) {
        std::uint8_t header[zbitstream::kApeFooterBytes];
        if (file.ReadAt(at, header, sizeof header) != static_cast<std::int64_t>(sizeof header) ||
            std::memcmp(header, "APETAGEX", 8) != 0) {
            return false;
        }
        at += sizeof header;
    }
    const std::uint64_t itemsEnd = end - zbitstream::kApeFooterBytes;
    const std::uint32_t count = zbitstream::ApeItemCount(footer);
    std::uint8_t head[zbitstream::kApeItemHeadMaxBytes];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at >= itemsEnd) {
            return false;
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, itemsEnd - at));
        const std::int64_t got = file.ReadAt(at, head, want);
        std::uint64_t valueBytes = 0;
        const std::size_t headBytes =
            got > 0 ? zbitstream::ApeItemHeadBytes(head, static_cast<std::size_t>(got), valueBytes) : 0;
        if (headBytes == 0 || valueBytes > itemsEnd - at - headBytes) {
            return false;
        }
        at += headBytes + valueBytes;
    }
    return at == itemsEnd;
}

// ReadAt that notes the errno of a failed read in `*readError`.
std::int64_t ReadNoting(const zplatform::File& file, std::uint64_t offset, void* buffer, std::size_t count,
                        int* readError) {
    const std::int64_t got = file.ReadAt(offset, buffer, count);
    if (got < 0 && readError != nullptr && *readError == 0) {
        *readError = errno != 0 ? errno : EIO;
    }
    return got;
}

}  // namespace

std::uint64_t AudioStart(const zplatform::File& file, std::uint64_t end, int* readError) {
    // Cover art and text in a tag hold byte runs that look like frame headers, and a false frame
    // taken there can swallow the real first frames.
    std::uint64_t at = 0;
    std::uint8_t header[zbitstream::kId3v2HeaderBytes];
    while (at < end && ReadNoting(file, at, header, sizeof header, readError) ==
                           static_cast<std::int64_t>(sizeof header)) {
        const std::uint64_t tag = zbitstream::Id3v2TagSize(header, sizeof header);
        if (tag == 0) {
            break;
        }
        at += tag;
    }
    return at < end ? at : end;
}

std::uint64_t AudioEnd(const zplatform::File& file, std::uint64_t size, int* readError) {
    // A tag's bytes can hold a valid header that would otherwise be taken as a frame after the
    // last one.
    std::uint64_t end = size;
    std::uint8_t tail[zbitstream::kId3v1Bytes];
    if (end >= sizeof tail &&
        ReadNoting(file, end - sizeof tail, tail, sizeof tail, readError) ==
            static_cast<std::int64_t>(sizeof tail) &&
        zbitstream::IsId3v1Tag(tail, sizeof tail)) {
        end -= sizeof tail;
    }
    std::uint8_t footer[zbitstream::kApeFooterBytes];
    if (end >= sizeof footer && ReadNoting(file, end - sizeof footer, footer, sizeof footer, readError) ==
                                    static_cast<std::int64_t>(sizeof footer)) {
        const std::uint64_t tag = zbitstream::ApeTagSize(footer, sizeof footer);
        if (tag > 0 && tag <= end && IsApeTag(file, end - tag, end, footer)) {
            end -= tag;
        }
    }
    return end;
}

TagRanges FindTagRanges(const zplatform::File& file) {
    TagRanges ranges;
    const std::int64_t size = file.Size();
    std::uint8_t magic[4] = {};
    if (size <= 0 || (ReadNoting(file, 0, magic, sizeof magic, &ranges.readError) == 4 &&
                      std::memcmp(magic, "RIFF", 4) == 0)) {
        return ranges;
    }
    const auto bytes = static_cast<std::uint64_t>(size);
    int readError = ranges.readError;
    const std::uint64_t end = AudioEnd(file, bytes, &readError);
    ranges = RangesBetween(AudioStart(file, end, &readError), end, bytes);
    ranges.readError = readError;
    return ranges;
}

TagRanges RangesBetween(std::uint64_t start, std::uint64_t end, std::uint64_t size) {
    TagRanges ranges;
    ranges.frontBytes = start;
    ranges.backStart = std::max(end, start);
    ranges.backBytes = size - ranges.backStart;
    return ranges;
}

bool CopyFileBytes(const zplatform::File& from, std::uint64_t offset, std::uint64_t bytes,
                   zplatform::File& to) {
    return to.CopyFrom(from, offset, bytes);
}

}  // namespace zstreamfile

namespace zstreamfile {

bool CopyTags(const HeldTags& tags, bool front, zplatform::File& to) {
    if (tags.file == nullptr) {
        return true;
    }
    const std::uint64_t offset = front ? 0 : tags.ranges.backStart;
    const std::uint64_t bytes = front ? tags.ranges.frontBytes : tags.ranges.backBytes;
    return bytes == 0 || CopyFileBytes(*tags.file, offset, bytes, to);
}

}  // namespace zstreamfile
