#pragma once
// Where the audio of a raw bitstream file lies between the tags around it: ID3v2 tags in front,
// APEv2 and ID3v1 tags at the end. The scan starts after the front tags and stops before the end
// tags; a save carries both over as byte copies.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/file.h"

namespace zstreamfile {

// The byte after the ID3v2 tags at the start of the file, 0 when there are none; at most `end`.
// A read that fails sets `*readError` (when given) to its errno: the tags found are then not to be
// trusted.
std::uint64_t AudioStart(const zplatform::File& file, std::uint64_t end, int* readError = nullptr);

// The byte where trailing ID3v1 and APEv2 tags begin in a file of `size` bytes (`size` when there
// are none). Read errors as for AudioStart.
std::uint64_t AudioEnd(const zplatform::File& file, std::uint64_t size, int* readError = nullptr);

struct TagRanges {
    std::uint64_t frontBytes = 0;  // bytes 0 .. frontBytes - 1 are ID3v2 tags
    std::uint64_t backStart = 0;   // bytes backStart .. the end are APEv2 and ID3v1 tags
    std::uint64_t backBytes = 0;
    int readError = 0;  // errno of a read that failed while they were looked for
};

// Tags and the open file their bytes are read from.
struct HeldTags {
    std::shared_ptr<const zplatform::File> file;
    TagRanges ranges;
    std::filesystem::path name;  // of the file, for messages
    bool Empty() const { return file == nullptr || (ranges.frontBytes == 0 && ranges.backBytes == 0); }
};

// The ranges of a file of `size` bytes whose audio lies from `start` (AudioStart) to `end`
// (AudioEnd); front tags that reach past `end` leave no room for end tags.
TagRanges RangesBetween(std::uint64_t start, std::uint64_t end, std::uint64_t size);

// Copies the front tags (`front`) or the end tags of `tags` to the end of `to`; true when there
// are none.
bool CopyTags(const HeldTags& tags, bool front, zplatform::File& to);

// The tags of the file behind `file`; none for a RIFF container, which keeps no such tags in
// these places, or for a file that cannot be read.
TagRanges FindTagRanges(const zplatform::File& file);

// Copies `bytes` bytes from `from` at `offset` to the end of `to`. False when a read comes short
// or a write fails.
bool CopyFileBytes(const zplatform::File& from, std::uint64_t offset, std::uint64_t bytes,
                   zplatform::File& to);

}  // namespace zstreamfile
