#include "streamfile/level_copy.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "bitstream/bit_cursor.h"
#include "bitstream/frame_gain.h"
#include "bitstream/frame_header.h"
#include "bitstream/side_info.h"
#include "streamfile/file_byte_source.h"
#include "streamfile/tag_ranges.h"

namespace zstreamfile {

namespace {

// Large enough that the system calls cost nothing beside the copying, small enough to stay in the
// processor's caches while a block is patched.
constexpr std::size_t kBlockBytes = 1 << 20;
// A whole frame (at most 1441 bytes) carried from the end of one block to the next, and zeroed
// slack so that the side-information reads may look eight bytes ahead of the last field.
constexpr std::size_t kCarryBytes = 2048;
constexpr std::size_t kSlackBytes = 16;
constexpr int kMaxLevel = 255;
// Granule records have a fixed width: part2_3_length, big_values, global_gain, scalefac_compress,
// window_switching_flag, 22 bits of block or region fields, preflag (MPEG-1 only), scalefac_scale
// and count1table_select.
constexpr unsigned kGranuleBits[2] = {59, 63};
constexpr unsigned kGainOffsetBits = 21;

std::uint32_t Bits(const std::uint8_t* data, std::uint64_t bit, unsigned width) {
    const std::uint64_t window = zbitstream::LoadBigEndian64(data + bit / 8) << (bit % 8);
    return static_cast<std::uint32_t>(window >> (64 - width));
}

zbitstream::FrameHeader HeaderAt(const std::uint8_t* p) {
    const std::uint32_t w = zbitstream::LoadBigEndian32(p);
    zbitstream::FrameHeader h;
    h.sync = static_cast<std::uint16_t>(w >> 21);
    h.syncExtension = (w >> 20) & 1u;
    h.id = (w >> 19) & 1u;
    h.layerCode = (w >> 17) & 3u;
    h.protectionBit = (w >> 16) & 1u;
    h.bitRateIndex = (w >> 12) & 15u;
    h.sampleRateIndex = (w >> 10) & 3u;
    h.paddingBit = (w >> 9) & 1u;
    h.privateBit = (w >> 8) & 1u;
    h.mode = (w >> 6) & 3u;
    h.modeExtension = (w >> 4) & 3u;
    h.copyright = (w >> 3) & 1u;
    h.original = (w >> 2) & 1u;
    h.emphasis = w & 3u;
    h.crc = h.protectionBit == 0 ? static_cast<std::uint16_t>(p[4] << 8 | p[5]) : 0;
    h.headerLength = h.protectionBit == 0 ? 48 : 32;
    h.frameLength = h.sync == zbitstream::kSyncPattern ? zbitstream::ComputeFrameLength(h) : 0;
    return h;
}

class Copier {
  public:
    Copier(LevelRule rule, int amount) : rule_(rule), amount_(amount) {}

    // Patches the frame at `p` (its `bytes` bytes lie in the buffer). False when the renderer
    // would write it otherwise.
    bool Frame(std::uint8_t* p, const zbitstream::FrameHeader& h, std::size_t bytes) {
        const std::uint16_t lsf = zbitstream::LsfFlag(h);
        const zbitstream::SideInfoLayout& layout = zbitstream::kSideInfoLayout[lsf];
        const int channels = zbitstream::ChannelCount(h);
        const std::uint32_t sideBits = layout.sideInfoBits[channels - 1];
        if (h.headerLength + sideBits > h.frameLength) {
            return false;
        }
        const std::uint32_t begin = Bits(p, h.headerLength, layout.mainDataBeginBits);
        // The renderer keeps a frame as it is when it reaches back only into this file's frames;
        // one reaching before the first is muted there.
        if (begin > areaStart_) {
            return false;
        }
        areaStart_ += (h.frameLength - h.headerLength - sideBits) / 8;

        // The gains as SetFrameLevel moves them, written straight into their bytes.
        std::uint64_t gainBits[zbitstream::kMaxGranules * zbitstream::kMaxChannels];
        std::uint16_t gains[zbitstream::kMaxGranules * zbitstream::kMaxChannels];
        const int records = layout.granules * channels;
        std::uint64_t at = std::uint64_t{h.headerLength} + layout.mainDataBeginBits +
                           layout.privateBits[channels - 1] + layout.scfsiBitsPerChannel * channels +
                           kGainOffsetBits;
        int largest = 0;
        for (int i = 0; i < records; ++i) {
            gainBits[i] = at;
            gains[i] = static_cast<std::uint16_t>(Bits(p, at, 8));
            largest = std::max<int>(largest, gains[i]);
            at += kGranuleBits[lsf];
        }
        const int target = rule_ == LevelRule::Keep    ? largest
                           : rule_ == LevelRule::Fixed ? std::min(amount_, kMaxLevel)
                                                       : std::clamp(largest + amount_, 0, kMaxLevel);
        if (target != largest) {
            const int step = target - largest;
            for (int i = 0; i < records; ++i) {
                const int gain = std::clamp(gains[i] + step, 0, kMaxLevel);
                std::uint8_t* byte = p + gainBits[i] / 8;
                const unsigned shift = gainBits[i] % 8;
                const unsigned window = (unsigned{byte[0]} << 8 | byte[1]) & ~(0xFF00u >> shift);
                const unsigned written = window | static_cast<unsigned>(gain) << (8 - shift);
                byte[0] = static_cast<std::uint8_t>(written >> 8);
                byte[1] = static_cast<std::uint8_t>(written);
            }
        }
        if (h.protectionBit == 0) {
            zbitstream::UpdateCrc(zbitstream::BitCursor(p, bytes, 0), h);
        }
        return true;
    }

  private:
    LevelRule rule_;
    int amount_;
    std::uint64_t areaStart_ = 0;  // main-data bytes of the frames before this one
};

}  // namespace

LevelCopySummary CopyWithLevels(const zplatform::File& input, zplatform::File& output, LevelRule rule,
                                int amount) {
    LevelCopySummary summary;
    const std::int64_t size = input.Size();
    if (size < 0) {
        summary.result = LevelCopyResult::ReadFailed;
        summary.error = errno;
        return summary;
    }
    std::uint8_t magic[4] = {};
    if (input.ReadAt(0, magic, sizeof magic) == sizeof magic && std::memcmp(magic, "RIFF", 4) == 0) {
        return summary;
    }
    int tagError = 0;
    const std::uint64_t end = AudioEnd(input, static_cast<std::uint64_t>(size), &tagError);
    const std::uint64_t start = AudioStart(input, end, &tagError);
    if (tagError != 0) {
        summary.result = LevelCopyResult::ReadFailed;
        summary.error = tagError;
        return summary;
    }
    if (start >= end) {
        return summary;
    }
    ::posix_fadvise(input.Descriptor(), static_cast<off_t>(start), static_cast<off_t>(end - start),
                    POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                                     std::uint8_t[kCarryBytes + kBlockBytes + kSlackBytes]);
    if (buffer == nullptr) {
        return summary;
    }
    Copier copier(rule, amount);
    zbitstream::FrameHeader first;
    std::uint64_t readAt = start;
    std::size_t held = 0;  // bytes in the buffer, from its start
    while (readAt < end || held > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, end - readAt));
        if (want > 0) {
            const std::int64_t got = input.ReadAt(readAt, buffer.get() + held, want);
            if (got < 0 || static_cast<std::size_t>(got) != want) {
                summary.result = LevelCopyResult::ReadFailed;
                summary.error = got < 0 ? errno : FileByteSource::kEndedEarly;
                return summary;
            }
            readAt += want;
            held += want;
        }
        std::memset(buffer.get() + held, 0, kSlackBytes);
        std::size_t at = 0;
        const bool last = readAt >= end;
        while (held - at >= 4) {
            const zbitstream::FrameHeader h = HeaderAt(buffer.get() + at);
            if (h.frameLength == 0 || h.layerCode != zbitstream::kLayer3 || h.bitRateIndex == 0) {
                return summary;
            }
            if (summary.frames == 0) {
                first = h;
            } else if (h.syncExtension != first.syncExtension || h.id != first.id ||
                       h.sampleRateIndex != first.sampleRateIndex) {
                return summary;
            }
            const std::size_t bytes = h.frameLength / 8;
            if (held - at < bytes) {
                if (last) {
                    return summary;  // a frame cut short by the end of the audio
                }
                break;
            }
            if (!copier.Frame(buffer.get() + at, h, bytes)) {
                return summary;
            }
            ++summary.frames;
            at += bytes;
        }
        if (last && held - at > 0) {
            return summary;  // a few bytes after the last frame
        }
        if (!output.Write(buffer.get(), at)) {
            summary.result = LevelCopyResult::WriteFailed;
            summary.error = errno;
            return summary;
        }
        summary.bytesWritten += at;
        std::memmove(buffer.get(), buffer.get() + at, held - at);
        held -= at;
        if (last) {
            break;
        }
    }
    summary.result = summary.frames > 0 ? LevelCopyResult::Done : LevelCopyResult::NotPlain;
    return summary;
}

}  // namespace zstreamfile
