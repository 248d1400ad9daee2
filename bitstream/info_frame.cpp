/*
 * Finds, refreshes and builds the silent Layer III frame at the head of a stream that carries its
 * totals and seek table as a Xing, Info or VBRI tag. FindInfoTag accepts a frame whose granules
 * read no main data and records where the tag and its optional encoder extension lie.
 * RewriteInfoTag trusts those offsets and writes new values in place, so the frame never changes
 * length and the tag has to come from the same bytes. BuildInfoFrame makes an empty tagged frame
 * for a stream that has none, which the other two can then find and fill. Checksums come last, the
 * frame's own before the extension's.
 */
#include "bitstream/info_frame.h"

#include <algorithm>
#include <cstring>

#include "bitstream/bit_cursor.h"
#include "bitstream/byte_order.h"
#include "bitstream/field_table.h"
#include "bitstream/frame_gain.h"
#include "bitstream/frame_header.h"
#include "bitstream/side_info.h"

namespace zbitstream {

namespace {

// Xing and Info tags: the letters, a flag word, then the fields the flags name, in this order.
constexpr std::uint32_t kXingFramesFlag = 0x1;
constexpr std::uint32_t kXingBytesFlag = 0x2;
constexpr std::uint32_t kXingTocFlag = 0x4;
constexpr std::uint32_t kXingQualityFlag = 0x8;
constexpr std::size_t kXingFixedBytes = 8;
constexpr unsigned kHeaderBitsWithoutCrc = 32;

// The encoder extension: 36 bytes after the Xing fields.
constexpr std::size_t kExtensionBytes = 36;
constexpr std::size_t kExtDelayPadding = 21;  // 12 bits delay, 12 bits padding
constexpr std::size_t kExtMusicLength = 28;
constexpr std::size_t kExtMusicCrc = 32;
constexpr std::size_t kExtTagCrc = 34;  // CRC of every frame byte before it
constexpr const char* kExtensionEncoders[] = {"LAME", "Lavc", "Lavf", "L3.9", "GOGO"};

// VBRI tags stand 32 bytes after the header, whatever the side information's length.
constexpr std::size_t kVbriOffset = 36;
// These offsets count from the letters VBRI, not from the frame's start.
constexpr std::size_t kVbriBytes = 10;
constexpr std::size_t kVbriFrames = 14;
constexpr std::size_t kVbriTocCount = 18;
constexpr std::size_t kVbriTocScale = 20;
constexpr std::size_t kVbriEntrySize = 22;
constexpr std::size_t kVbriFramesPerEntry = 24;
constexpr std::size_t kVbriToc = 26;

// Stores the low n bytes of v, highest first, by filling from the end: with n = 3, 0x010203
// becomes 01 02 03. Higher bytes of v are dropped, so callers limit the value first.
void PutBigN(std::uint8_t* p, std::size_t n, std::uint32_t v) {
    for (std::size_t i = n; i-- > 0;) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

struct CrcTable {
    std::uint16_t entry[256];
    constexpr CrcTable() : entry() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i;
            for (int bit = 0; bit < 8; ++bit) {
                // Bits go through lowest first, so the polynomial 0x8005 stands bit-reversed as
                // 0xA001.
                crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
            }
            entry[i] = static_cast<std::uint16_t>(crc);
        }
    }
};
constexpr CrcTable kCrcTable;

// The header and, for a frame that reads no main data, the byte where its main-data area begins;
// 0 for anything else.
std::size_t SilentFrameDataStart(const std::uint8_t* frame, std::size_t size, FrameHeader& h) {
    if (size < 4) {
        return 0;
    }
    // The cursor takes a mutable pointer, but here it is only read from.
    LinearBitCursor c(const_cast<std::uint8_t*>(frame), size);
    ReadFields(c, kHeaderTable, h);
    if (h.sync != kSyncPattern || h.layerCode != kLayer3) {
        return 0;
    }
    h.headerLength = static_cast<std::uint16_t>(h.protectionBit == 0 ? 48 : 32);
    h.frameLength = ComputeFrameLength(h);
    // The frame length is in bits. A frame that runs past the buffer is refused, so offsets
    // checked against its length also lie within the buffer.
    if (h.frameLength == 0 || h.frameLength / 8 > size) {
        return 0;
    }
    const std::uint16_t lsf = LsfFlag(h);
    const SideInfoLayout& layout = kSideInfoLayout[lsf];
    const int channels = ChannelCount(h);
    c.Skip(layout.mainDataBeginBits + layout.privateBits[channels - 1] +
           layout.scfsiBitsPerChannel * static_cast<unsigned>(channels));
    for (int gr = 0; gr < layout.granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleInfo granule;
            ReadFields(c, kGranuleTable, granule, lsf);
            // One granule with main data marks an audio frame, whose bytes could hold tag letters
            // by chance.
            if (granule.part23Length != 0) {
                return 0;
            }
        }
    }
    // An MPEG-1 stereo frame has 32 header bits and 256 of side information, so its data starts at
    // byte 36, or at 38 with a CRC word.
    return (h.headerLength + layout.sideInfoBits[channels - 1]) / 8;
}

// Gives the offset just past the flagged fields, where an encoder extension would start. With all
// four flags and a table of 100 entries the tag takes 8 + 4 + 4 + 100 + 4 = 120 bytes.
std::size_t XingFieldsEnd(std::size_t tagOffset, std::uint32_t flags) {
    std::size_t at = tagOffset + kXingFixedBytes;
    at += (flags & kXingFramesFlag) ? 4 : 0;
    at += (flags & kXingBytesFlag) ? 4 : 0;
    at += (flags & kXingTocFlag) ? kTocEntries : 0;
    at += (flags & kXingQualityFlag) ? 4 : 0;
    return at;
}

bool IsExtensionEncoder(const std::uint8_t* p) {
    return std::any_of(std::begin(kExtensionEncoders), std::end(kExtensionEncoders),
                       [p](const char* name) { return std::memcmp(p, name, 4) == 0; });
}

}  // namespace

// Passing an earlier result as crc continues the sum, so data can be summed in pieces.
std::uint16_t LameCrc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable.entry[(crc ^ data[i]) & 0xFF]);
    }
    return crc;
}

std::array<std::uint8_t, kTocEntries> XingToc(std::uint32_t frames,
                                              const std::function<std::uint64_t(std::uint32_t)>& frameOffset,
                                              std::uint32_t streamBytes) {
    std::array<std::uint8_t, kTocEntries> toc{};
    // Without frames, offsets or a length there is nothing to divide, and the table stays all
    // zero.
    if (frames == 0 || !frameOffset || streamBytes == 0) {
        return toc;
    }
    // Every frame of one stream lasts as long as every other, so a share of the frames is the
    // same share of the time.
    // Entry 0 is the stream's start, as encoders write it: a seek to 0 % lands on the info frame,
    // which decoders pass over.
    for (std::size_t i = 1; i < kTocEntries; ++i) {
        // The product is taken in 64 bits because a large frame count times the index can pass 32.
        // The quotient stays below frames, so frameOffset is asked for existing frames only.
        const auto frame = static_cast<std::uint32_t>(i * std::uint64_t{frames} / kTocEntries);
        // Entries are 256ths of the stream: a frame at byte 300000 of 600000 gives 128. An offset
        // at the very end would give 256 and wrap to 0, hence the limit of 255 below.
        const std::uint64_t entry = frameOffset(frame) * 256 / streamBytes;
        toc[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(entry, 255));
    }
    return toc;
}

InfoTag FindInfoTag(const std::uint8_t* frame, std::size_t size) {
    InfoTag tag;
    FrameHeader h;
    const std::size_t dataStart = frame != nullptr ? SilentFrameDataStart(frame, size, h) : 0;
    if (dataStart == 0) {
        return tag;
    }
    const std::size_t frameBytes = h.frameLength / 8;
    // Some writers put the tag after the CRC word's two bytes, some where it would be without.
    const std::size_t candidates[] = {dataStart, h.protectionBit == 0 ? dataStart - 2 : dataStart};
    // Without a CRC word both candidates are the same offset, and the second pass just repeats the
    // first.
    for (const std::size_t at : candidates) {
        if (at + kXingFixedBytes > frameBytes) {
            continue;
        }
        const bool xing = std::memcmp(frame + at, "Xing", 4) == 0;
        if (!xing && std::memcmp(frame + at, "Info", 4) != 0) {
            continue;
        }
        const std::uint32_t flags = LoadBe32(frame + at + 4);
        const std::size_t end = XingFieldsEnd(at, flags);
        // Flags naming more fields than the frame can hold rule this place out. This one check
        // covers the field reads below and the later writes in RewriteInfoTag.
        if (end > frameBytes) {
            continue;
        }
        tag.kind = xing ? InfoTagKind::Xing : InfoTagKind::Info;
        tag.tagOffset = at;
        tag.frameBytes = frameBytes;
        tag.flags = flags;
        std::size_t field = at + kXingFixedBytes;
        if (flags & kXingFramesFlag) {
            tag.frames = LoadBe32(frame + field);
            field += 4;
        }
        if (flags & kXingBytesFlag) {
            tag.bytes = LoadBe32(frame + field);
        }
        // The room is checked before the name, since the comparison reads four bytes at the end of
        // the fields.
        if (end + kExtensionBytes <= frameBytes && IsExtensionEncoder(frame + end)) {
            const std::uint8_t* ext = frame + end;
            tag.hasEncoderExtension = true;
            tag.extensionOffset = end;
            // Two 12-bit values share three bytes: 24 04 80 (hex) gives delay 0x240 = 576 and
            // padding 0x480 = 1152.
            tag.encoderDelay =
                static_cast<std::uint16_t>(ext[kExtDelayPadding] << 4 | ext[kExtDelayPadding + 1] >> 4);
            tag.encoderPadding = static_cast<std::uint16_t>((ext[kExtDelayPadding + 1] & 0x0F) << 8 |
                                                            ext[kExtDelayPadding + 2]);
        }
        return tag;
    }
    if (kVbriOffset + kVbriToc <= frameBytes && std::memcmp(frame + kVbriOffset, "VBRI", 4) == 0) {
        const std::uint8_t* v = frame + kVbriOffset;
        const std::size_t tocBytes = std::size_t{LoadBe16(v + kVbriTocCount)} * LoadBe16(v + kVbriEntrySize);
        // The whole table must fit in the frame, because RewriteVbri walks it with the counts
        // stored in the tag and has no frame length to check against.
        if (kVbriOffset + kVbriToc + tocBytes <= frameBytes) {
            tag.kind = InfoTagKind::Vbri;
            tag.tagOffset = kVbriOffset;
            tag.frameBytes = frameBytes;
            tag.bytes = LoadBe32(v + kVbriBytes);
            tag.frames = LoadBe32(v + kVbriFrames);
        }
    }
    return tag;
}

namespace {

void RewriteVbri(std::uint8_t* v, const InfoUpdate& u) {
    StoreBe32(v + kVbriBytes, u.streamBytes);
    StoreBe32(v + kVbriFrames, u.frames);
    const std::uint16_t entries = LoadBe16(v + kVbriTocCount);
    const std::uint16_t entrySize = LoadBe16(v + kVbriEntrySize);
    // A stored scale of 0 would divide by zero below and could not grow by doubling.
    std::uint16_t scale = std::max<std::uint16_t>(LoadBe16(v + kVbriTocScale), 1);
    // The totals are already stored here; a table with no entries, or with an entry size PutBigN's
    // 32-bit value cannot fill, keeps its old contents.
    if (entries == 0 || entrySize == 0 || entrySize > 4) {
        return;
    }
    // Rounds up so that the entries reach the last frame: 1000 frames over 300 entries make runs
    // of 4, and the entries from 250 on cover nothing.
    const std::uint32_t perEntry = std::max<std::uint32_t>(1, (u.frames + entries - 1) / entries);
    // Frames past the last one map to the stream's end, so the last run stops there and later runs
    // are 0. The differences below are unsigned and need offsets that never fall.
    auto offsetOf = [&](std::uint64_t frame) {
        return frame < u.frames && u.frameOffset ? u.frameOffset(static_cast<std::uint32_t>(frame))
                                                 : std::uint64_t{u.streamBytes};
    };
    // Entries hold byte counts of runs of frames divided by the scale; a longer run than the entry
    // can hold takes a larger scale.
    const std::uint64_t maxEntry = entrySize >= 4 ? 0xFFFFFFFFull : (1ull << (8 * entrySize)) - 1;
    std::uint64_t longest = 0;
    for (std::uint32_t k = 0; k < entries; ++k) {
        longest = std::max(longest,
                           offsetOf(std::uint64_t{k + 1} * perEntry) - offsetOf(std::uint64_t{k} * perEntry));
    }
    // With 2-byte entries and a longest run of 200000 bytes, scale 1 doubles to 2 and then 4,
    // where 50000 fits under 65535. The scale is never lowered.
    while (longest / scale > maxEntry && scale < 0xFFFF) {
        scale = static_cast<std::uint16_t>(std::min<std::uint32_t>(0xFFFF, scale * 2u));
    }
    StoreBe16(v + kVbriTocScale, scale);
    StoreBe16(v + kVbriFramesPerEntry, static_cast<std::uint16_t>(std::min<std::uint32_t>(perEntry, 0xFFFF)));
    for (std::uint32_t k = 0; k < entries; ++k) {
        const std::uint64_t run =
            offsetOf(std::uint64_t{k + 1} * perEntry) - offsetOf(std::uint64_t{k} * perEntry);
        // The limit matters when the scale has reached 0xFFFF and a run is still too long: the
        // entry then holds its maximum instead of losing its high bytes.
        PutBigN(v + kVbriToc + std::size_t{k} * entrySize, entrySize,
                static_cast<std::uint32_t>(std::min(run / scale, maxEntry)));
    }
}

}  // namespace

// Returns false, with the frame untouched, when there is no frame or tag or the buffer is shorter
// than the tagged frame.
bool RewriteInfoTag(std::uint8_t* frame, std::size_t size, const InfoTag& tag, const InfoUpdate& u) {
    if (frame == nullptr || tag.kind == InfoTagKind::None || tag.frameBytes > size) {
        return false;
    }
    if (tag.kind == InfoTagKind::Vbri) {
        RewriteVbri(frame + tag.tagOffset, u);
        return true;
    }
    // The letters may change between the two kinds, but the flag word stays, so just the fields
    // already present are filled and nothing moves.
    std::memcpy(frame + tag.tagOffset, u.variableBitRate ? "Xing" : "Info", 4);
    std::size_t field = tag.tagOffset + kXingFixedBytes;
    if (tag.flags & kXingFramesFlag) {
        StoreBe32(frame + field, u.frames);
        field += 4;
    }
    if (tag.flags & kXingBytesFlag) {
        StoreBe32(frame + field, u.streamBytes);
        field += 4;
    }
    if (tag.flags & kXingTocFlag) {
        const auto toc = XingToc(u.frames, u.frameOffset, u.streamBytes);
        std::memcpy(frame + field, toc.data(), toc.size());
    }
    if (tag.hasEncoderExtension) {
        std::uint8_t* ext = frame + tag.extensionOffset;
        const std::uint16_t delay = u.encoderDelay;
        const std::uint16_t padding = u.encoderPadding;
        ext[kExtDelayPadding] = static_cast<std::uint8_t>(delay >> 4);
        // The middle byte holds the delay's low four bits and the padding's high four, so both
        // values have to stay within 0 to 4095.
        ext[kExtDelayPadding + 1] = static_cast<std::uint8_t>((delay & 0x0F) << 4 | padding >> 8);
        ext[kExtDelayPadding + 2] = static_cast<std::uint8_t>(padding);
        StoreBe32(ext + kExtMusicLength, u.streamBytes);
        StoreBe16(ext + kExtMusicCrc, u.musicCrc);
    }
    // The frame's CRC word lies inside what the extension's CRC covers.
    FrameHeader h;
    // The tag does not keep the header, so it is parsed again here for UpdateCrc.
    if (SilentFrameDataStart(frame, size, h) != 0) {
        UpdateCrc(BitCursor(frame, size, 0), h);
    }
    if (tag.hasEncoderExtension) {
        std::uint8_t* ext = frame + tag.extensionOffset;
        // Sums from the frame's first byte up to this field, so it must follow every other write:
        // an extension at byte 156 has 190 bytes covered.
        StoreBe16(ext + kExtTagCrc, LameCrc16(frame, tag.extensionOffset + kExtTagCrc));
    }
    return true;
}

// Builds a frame in the stream's own format from its first frame header, with the counts and table
// left zero for RewriteInfoTag. Gives an empty vector when the header is not Layer III or no bit
// rate makes the frame long enough.
std::vector<std::uint8_t> BuildInfoFrame(const std::uint8_t (&firstHeader)[4]) {
    std::uint8_t head[4] = {firstHeader[0], firstHeader[1], firstHeader[2], firstHeader[3]};
    LinearBitCursor c(head, sizeof head);
    FrameHeader h;
    ReadFields(c, kHeaderTable, h);
    if (h.sync != kSyncPattern || h.layerCode != kLayer3) {
        return {};
    }
    h.headerLength = static_cast<std::uint16_t>(h.protectionBit == 0 ? 48 : 32);
    const SideInfoLayout& layout = kSideInfoLayout[LsfFlag(h)];
    // The tag stands where it would be without a CRC word even if the header asks for one, which
    // is the second place FindInfoTag tries.
    const std::size_t tagAt = (kHeaderBitsWithoutCrc + layout.sideInfoBits[ChannelCount(h) - 1]) / 8;
    const std::uint32_t flags = kXingFramesFlag | kXingBytesFlag | kXingTocFlag;
    const std::size_t needed = XingFieldsEnd(tagAt, flags);
    h.paddingBit = 0;
    // Index 0 means free format and 15 is forbidden, so neither gives a usable length. The lowest
    // rate that fits wins: MPEG-1 stereo at 44100 Hz needs 152 bytes, and 32, 40 and 48 kbit/s
    // give 104, 130 and 156.
    for (std::uint16_t index = 1; index < 15; ++index) {
        h.bitRateIndex = index;
        const std::uint16_t bits = ComputeFrameLength(h);
        if (bits == 0 || bits / 8u < needed) {
            continue;
        }
        // Zeroed side information means granules without main data, which is what makes decoders
        // play silence and FindInfoTag accept the frame.
        std::vector<std::uint8_t> frame(bits / 8u, 0);
        LinearBitCursor w(frame.data(), frame.size());
        WriteFields(w, kHeaderTable, h);
        std::memcpy(frame.data() + tagAt, "Xing", 4);
        StoreBe32(frame.data() + tagAt + 4, flags);
        // Comes after the tag because, in a frame with a CRC word, the first two letters fall in
        // the side information that the CRC covers.
        UpdateCrc(BitCursor(frame.data(), frame.size(), 0), h);
        return frame;
    }
    return {};
}

}  // namespace zbitstream
