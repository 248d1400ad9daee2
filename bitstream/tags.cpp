/*
 * Recognises ID3v2, ID3v1 and APE tags from their raw bytes and works out the space they take. The
 * size functions check pointer, length and tag letters before reading further, and give 0 when
 * something does not match. ApeItemCount and ApeHasHeader check nothing, so ApeTagSize must have
 * accepted the same footer first.
 */
#include "bitstream/tags.h"

#include <cstring>

#include "bitstream/byte_order.h"

namespace zbitstream {

namespace {

constexpr std::uint8_t kId3v2FooterFlag = 0x10;
constexpr std::size_t kId3v2FooterBytes = 10;
constexpr std::uint32_t kApeHasHeaderFlag = 0x80000000u;
constexpr std::size_t kApeHeaderBytes = 32;

}  // namespace

std::uint64_t Id3v2TagSize(const std::uint8_t* head, std::size_t size) {
    if (head == nullptr || size < kId3v2HeaderBytes || std::memcmp(head, "ID3", 3) != 0) {
        return 0;
    }
    // Version bytes are never 0xFF; the four size bytes are syncsafe (top bit clear).
    if (head[3] == 0xFF || head[4] == 0xFF) {
        return 0;
    }
    std::uint64_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (head[i] & 0x80) {
            return 0;
        }
        // Seven bits count per byte: 00 00 02 01 gives 2 * 128 + 1 = 257, so the tag takes 267
        // bytes, or 277 with a footer.
        body = (body << 7) | head[i];
    }
    const std::uint64_t footer = (head[5] & kId3v2FooterFlag) ? kId3v2FooterBytes : 0;
    return kId3v2HeaderBytes + body + footer;
}

bool IsId3v1Tag(const std::uint8_t* last128, std::size_t size) {
    return last128 != nullptr && size >= kId3v1Bytes && std::memcmp(last128, "TAG", 3) == 0;
}

std::uint64_t ApeTagSize(const std::uint8_t* footer, std::size_t size) {
    if (footer == nullptr || size < kApeFooterBytes || std::memcmp(footer, "APETAGEX", 8) != 0) {
        return 0;
    }
    // The size field counts the items and the footer, not the optional header.
    const std::uint64_t tagSize = LoadLe32(footer + 12);
    const std::uint32_t flags = LoadLe32(footer + 20);
    if (tagSize < kApeFooterBytes) {
        return 0;
    }
    // A size field of 100 gives 100 bytes, or 132 when the flag tells of a header.
    return tagSize + ((flags & kApeHasHeaderFlag) ? kApeHeaderBytes : 0);
}

std::uint32_t ApeItemCount(const std::uint8_t* footer) {
    return LoadLe32(footer + 16);
}

bool ApeHasHeader(const std::uint8_t* footer) {
    return (LoadLe32(footer + 20) & kApeHasHeaderFlag) != 0;
}

std::size_t ApeItemHeadBytes(const std::uint8_t* item, std::size_t size, std::uint64_t& valueBytes) {
    constexpr std::size_t kFixed = 8;
    constexpr std::size_t kMinKey = 2;
    constexpr std::size_t kMaxKey = 255;
    if (item == nullptr || size < kFixed + kMinKey + 1) {
        return 0;
    }
    std::size_t key = 0;
    // The length test stands before the read, and a key without a zero byte in reach stops the
    // loop at 256, which the test below refuses.
    while (kFixed + key < size && key <= kMaxKey && item[kFixed + key] != 0) {
        const std::uint8_t c = item[kFixed + key];
        if (c < 0x20 || c > 0x7E) {
            return 0;
        }
        ++key;
    }
    if (key < kMinKey || key > kMaxKey || kFixed + key >= size) {
        return 0;
    }
    // Written only on success; a refused item leaves the caller's value untouched.
    valueBytes = LoadLe32(item);
    return kFixed + key + 1;
}

}  // namespace zbitstream
