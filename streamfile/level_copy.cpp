#include "streamfile/level_copy.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "bitstream/bit_cursor.h"
#include "bitstream/frame_gain.h"
#include "bitstream/frame_header.h"
#include "bitstream/side_info.h"
#include "streamfile/file_byte_source.h"
#include "streamfile/frame_bytes.h"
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

class Copier {
  public:
    Copier(LevelRule rule, int amount) : rule_(rule), amount_(amount) {}

    // Patches the frame at `p` (its `bytes` bytes lie in the buffer). False when the renderer
    // would write it otherwise.
    bool Frame(std::uint8_t* p, const zbitstream::FrameHeader& h, std::size_t bytes, bool first) {
        const std::uint16_t lsf = zbitstream::LsfFlag(h);
        const zbitstream::SideInfoLayout& layout = zbitstream::kSideInfoLayout[lsf];
        const int channels = zbitstream::ChannelCount(h);
        const std::uint32_t sideBits = layout.sideInfoBits[channels - 1];
        if (h.headerLength + sideBits > h.frameLength) {
            return false;
        }
        const std::uint32_t begin = BitsAt(p, h.headerLength, layout.mainDataBeginBits);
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
        std::uint32_t part23 = 0;
        for (int i = 0; i < records; ++i) {
            part23 |= BitsAt(p, at - kGainOffsetBits, 12);
            gainBits[i] = at;
            gains[i] = static_cast<std::uint16_t>(BitsAt(p, at, 8));
            largest = std::max<int>(largest, gains[i]);
            at += kGranuleBits[lsf];
        }
        // A silent first frame may be a header frame (Xing, Info, VBRI), which a save writes afresh.
        if (first && part23 == 0) {
            return false;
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

// Writes the patched blocks on a thread of its own, so that reading and patching the next block
// overlaps with the system's copying of the last one into the output: each takes about as long.
class BlockWriter {
  public:
    explicit BlockWriter(zplatform::File& output) : output_(output) {}
    ~BlockWriter() { Finish(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    bool Start() {
        for (auto& buffer : buffers_) {
            buffer.reset(new (std::nothrow) std::uint8_t[kCarryBytes + kBlockBytes + kSlackBytes]);
            if (buffer == nullptr) {
                return false;
            }
        }
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    // The buffer for block `block` once the writer is done with the block that had it before (the
    // block before this one, whose end the caller still reads, keeps its own); null after a failed
    // write.
    std::uint8_t* Acquire(std::uint64_t block) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || written_ + kBuffers > block; });
        return failed_ ? nullptr : buffers_[block % kBuffers].get();
    }
    void Queue(std::uint64_t block, std::size_t bytes) {
        {
            const std::lock_guard lock(mutex_);
            lengths_[block % kBuffers] = bytes;
            queued_ = block + 1;
        }
        changed_.notify_all();
    }
    // Waits for every queued block; false when a write failed.
    bool Finish() {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                closing_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        return !failed_;
    }
    int Error() const { return error_; }
    std::uint64_t Written() const { return bytes_; }

  private:
    static constexpr std::uint64_t kBuffers = 3;

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return closing_ || queued_ > written_; });
            if (queued_ == written_) {
                return;  // closing, and nothing left
            }
            const std::uint64_t block = written_;
            const std::size_t bytes = lengths_[block % kBuffers];
            lock.unlock();
            const bool ok = output_.Write(buffers_[block % kBuffers].get(), bytes);
            const int error = errno;
            lock.lock();
            if (!ok) {
                failed_ = true;
                error_ = error;
                changed_.notify_all();
                return;
            }
            bytes_ += bytes;
            written_ = block + 1;
            changed_.notify_all();
        }
    }

    zplatform::File& output_;
    std::unique_ptr<std::uint8_t[]> buffers_[kBuffers];
    std::size_t lengths_[kBuffers] = {};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t queued_ = 0;   // blocks handed over
    std::uint64_t written_ = 0;  // blocks written
    std::uint64_t bytes_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace

LevelCopySummary CopyWithLevels(const zplatform::File& input, zplatform::File& output, LevelRule rule,
                                int amount, bool withTags, std::uint32_t frameLimit) {
    LevelCopySummary summary;
    const std::int64_t size = input.Size();
    if (size < 0) {
        summary.result = LevelCopyResult::ReadFailed;
        summary.error = errno;
        return summary;
    }
    // A container holds no tags in these places and no bitstream to copy: its ranges are empty.
    const TagRanges tags = FindTagRanges(input);
    if (tags.readError != 0) {
        summary.result = LevelCopyResult::ReadFailed;
        summary.error = tags.readError;
        return summary;
    }
    const std::uint64_t start = tags.frontBytes;
    const std::uint64_t end = tags.backStart;
    if (start >= end) {
        return summary;
    }
    ::posix_fadvise(input.Descriptor(), static_cast<off_t>(start), static_cast<off_t>(end - start),
                    POSIX_FADV_SEQUENTIAL);
    // The output's blocks taken at once: the file system then neither reserves them block by block
    // as the writes come nor, when the finished file is renamed over an existing one, has to start
    // writing it all to the disk inside that rename. A hint only; some file systems refuse it.
    const auto bytes = static_cast<std::uint64_t>(size);
    ::fallocate(output.Descriptor(), 0, 0, static_cast<off_t>(withTags ? bytes : end - start));
    if (withTags && start > 0 && !output.CopyFrom(input, 0, start)) {
        summary.result = LevelCopyResult::ReadFailed;
        summary.error = errno != 0 ? errno : FileByteSource::kEndedEarly;
        return summary;
    }

    BlockWriter writer(output);
    if (!writer.Start()) {
        return summary;
    }
    Copier copier(rule, amount);
    zbitstream::FrameHeader first;
    std::uint64_t readAt = start;
    const std::uint8_t* carry = nullptr;  // the start of a frame the last block cut, and its bytes
    std::size_t carried = 0;
    for (std::uint64_t block = 0;; ++block) {
        std::uint8_t* buffer = writer.Acquire(block);
        if (buffer == nullptr) {
            break;  // the writer failed
        }
        if (carried > 0) {
            std::memcpy(buffer, carry, carried);
        }
        std::size_t held = carried;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, end - readAt));
        if (want > 0) {
            const std::int64_t got = input.ReadAt(readAt, buffer + held, want);
            if (got < 0 || static_cast<std::size_t>(got) != want) {
                summary.result = LevelCopyResult::ReadFailed;
                summary.error = got < 0 ? errno : FileByteSource::kEndedEarly;
                writer.Finish();
                return summary;
            }
            readAt += want;
            held += want;
        }
        std::memset(buffer + held, 0, kSlackBytes);
        std::size_t at = 0;
        const bool last = readAt >= end;
        bool plain = true;
        while (plain && held - at >= 4) {
            if (summary.frames == frameLimit) {
                plain = false;  // a frame past the limit: this block is not written
                break;
            }
            const zbitstream::FrameHeader h = HeaderAt(buffer + at);
            if (h.frameLength == 0 || h.layerCode != zbitstream::kLayer3 || h.bitRateIndex == 0) {
                plain = false;
                break;
            }
            if (summary.frames == 0) {
                first = h;
            } else if (h.syncExtension != first.syncExtension || h.id != first.id ||
                       h.sampleRateIndex != first.sampleRateIndex || h.bitRateIndex != first.bitRateIndex) {
                // A stream of varying bit rate gets a header frame written in front of it.
                plain = false;
                break;
            }
            const std::size_t bytes = h.frameLength / 8;
            if (held - at < bytes) {
                plain = !last;  // at the end of the audio: a frame cut short
                break;
            }
            if (!copier.Frame(buffer + at, h, bytes, summary.frames == 0)) {
                plain = false;
                break;
            }
            ++summary.frames;
            at += bytes;
        }
        if (!plain || (last && held - at > 0)) {
            writer.Finish();
            return summary;  // NotPlain; also for a few bytes after the last frame
        }
        writer.Queue(block, at);
        carry = buffer + at;
        carried = held - at;
        if (last) {
            break;
        }
    }
    if (!writer.Finish()) {
        summary.result = LevelCopyResult::WriteFailed;
        summary.error = writer.Error();
        return summary;
    }
    summary.bytesWritten = writer.Written();
    if (withTags && bytes > end) {
        if (!output.CopyFrom(input, end, bytes - end)) {
            summary.result = LevelCopyResult::ReadFailed;
            summary.error = errno != 0 ? errno : FileByteSource::kEndedEarly;
            return summary;
        }
        summary.bytesWritten += bytes - end;
    }
    if (withTags) {
        summary.bytesWritten += start;
    }
    summary.result = summary.frames > 0 ? LevelCopyResult::Done : LevelCopyResult::NotPlain;
    return summary;
}

}  // namespace zstreamfile
