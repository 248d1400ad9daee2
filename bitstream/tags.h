#pragma once
// Tags that sit around a bitstream. Cover art inside an ID3v2 tag holds byte patterns that look
// like frame headers, so walkers start after the tag instead of searching through it.

#include <cstddef>
#include <cstdint>

namespace zbitstream {

inline constexpr std::size_t kId3v2HeaderBytes = 10;
inline constexpr std::size_t kId3v1Bytes = 128;
inline constexpr std::size_t kApeFooterBytes = 32;

// Bytes of the ID3v2 tag (header, body and footer) that `head` begins with, or 0 when it does not
// begin with a well-formed ID3v2 header. `size` bytes of `head` are readable.
std::uint64_t Id3v2TagSize(const std::uint8_t* head, std::size_t size);

// True when the 128 bytes at `last128` (the file's last 128 bytes) are an ID3v1 tag.
bool IsId3v1Tag(const std::uint8_t* last128, std::size_t size);

// Bytes of the APEv2 tag (with its header when it has one) whose 32-byte footer is at `footer`,
// or 0 when `footer` is no APE tag footer.
std::uint64_t ApeTagSize(const std::uint8_t* footer, std::size_t size);
// The footer's item count, and whether the tag it ends has a header as well.
std::uint32_t ApeItemCount(const std::uint8_t* footer);
bool ApeHasHeader(const std::uint8_t* footer);
// An APE tag item begins with its value's length, its flags and a key of 2 to 255 printable
// ASCII characters ending in a zero byte. Gives the bytes of that item head (the value follows
// it) with the value's length in `valueBytes`, or 0 when the `size` bytes at `item` begin no
// well-formed item.
std::size_t ApeItemHeadBytes(const std::uint8_t* item, std::size_t size, std::uint64_t& valueBytes);
inline constexpr std::size_t kApeItemHeadMaxBytes = 8 + 255 + 1;

}  // namespace zbitstream
