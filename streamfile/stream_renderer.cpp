#include "streamfile/stream_renderer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bitstream/frame_header.h"
#include "bitstream/info_frame.h"
#include "bitstream/side_info.h"
#include "streamfile/frame_bytes.h"

namespace zstreamfile {

namespace {

// Output bytes gathered before one write: a frame-sized write per frame would cost a system call
// for every 26 ms of audio.
constexpr std::size_t kOutputBufferBytes = 256 * 1024;
// A run's source bytes are checked, and written, a block at a time; zeroed slack lets the gain
// reads look eight bytes past a frame.
constexpr std::size_t kRunBlockBytes = 1 << 20;
constexpr std::size_t kRunSlackBytes = 16;
constexpr std::size_t kHeaderBytes = 4;

// Whether the header bytes at `p` continue the stream of `h` as the frame reader confirms a frame:
// same sync, version, layer and sample rate, and a bit-rate index that is neither free nor
// forbidden.
bool ContinuesStream(const std::uint8_t* p, const zbitstream::FrameHeader& h) {
    const std::uint32_t word = zbitstream::LoadBigEndian32(p);
    const std::uint32_t stream = std::uint32_t{zbitstream::kSyncPattern} << 21 |
                                 std::uint32_t{h.syncExtension} << 20 | std::uint32_t{h.id} << 19 |
                                 std::uint32_t{h.layerCode} << 17 | std::uint32_t{h.sampleRateIndex} << 10;
    constexpr std::uint32_t kStreamMask = 0xFFFE0C00u;
    const std::uint32_t bitRateIndex = (word >> 12) & 0xFu;
    return (word & kStreamMask) == stream && bitRateIndex != 0 && bitRateIndex != 0xFu;
}

}  // namespace

CStreamRenderer::CStreamRenderer() : feed_(*this), pipeline_(feed_) {}

CStreamRenderer::~CStreamRenderer() = default;

bool CStreamRenderer::NextSegment(CAudioSource*& /*source*/, std::string& /*fileName*/,
                                  std::uint64_t& /*startBits*/, std::uint64_t& /*endBits*/,
                                  std::uint64_t& /*seekBits*/) {
    return false;
}

void CStreamRenderer::OnRenderProgress(std::uint64_t /*framePosition*/) {}

std::uint16_t CStreamRenderer::FrameLevels(std::uint32_t /*index*/, std::uint16_t* /*sourceLevel*/) {
    return kKeepLevel;
}

bool CStreamRenderer::Feed::NextSegment(PipelineSegment& segment) {
    std::string name;
    segment.firstIndex = kKeepCounting;
    return owner_.NextSegment(segment.source, name, segment.startBits, segment.endBits, segment.seekBits);
}

std::uint16_t CStreamRenderer::Feed::FrameLevel(std::uint32_t index) {
    for (Asked& asked : owner_.asked_) {
        if (asked.valid && asked.index == index) {
            asked.valid = false;
            return asked.level;
        }
    }
    return owner_.FrameLevels(index, nullptr);
}

bool CStreamRenderer::Render(zplatform::File& output, CAudioSource* newSource) {
    PipelineSegment first;
    std::string name;
    summary_ = RenderSummary{};
    if (!NextSegment(first.source, name, first.startBits, first.endBits, first.seekBits)) {
        return true;
    }
    return Render(output, first.source, first.startBits, first.endBits, first.seekBits, newSource);
}

bool CStreamRenderer::Render(zplatform::File& output, CAudioSource* source, std::uint64_t startBits,
                             std::uint64_t endBits, std::uint64_t seekBits, CAudioSource* newSource) {
    summary_ = RenderSummary{};
    output_ = &output;
    newSource_ = newSource;
    totalMs_ = 0.0;
    outputPosition_ = 0;
    outputCrc_ = 0;
    versionSet_ = false;
    asked_[0] = asked_[1] = Asked{};
    buffer_.clear();
    buffer_.reserve(kOutputBufferBytes);

    PipelineSegment first;
    first.source = source;
    first.startBits = startBits;
    first.endBits = endBits;
    first.seekBits = seekBits;
    pipeline_.AllowRuns(runsOn_);
    bool ok = pipeline_.Start(&first);
    while (ok) {
        const OutputFrame* frame = pipeline_.Next();
        if (frame == nullptr) {
            if (pipeline_.RunReady()) {
                ok = CopyRun();
                continue;
            }
            break;
        }
        const std::uint64_t position = frame->held->position;
        ok = WriteFrame(*frame);
        pipeline_.Release();
        OnRenderProgress(position);
    }
    const PipelineCounts& counts = pipeline_.Counts();
    summary_.mutedFrames = counts.mutedFrames;
    summary_.grownFrames = counts.grownFrames;
    summary_.relinkedFrames = counts.relinkedFrames;
    summary_.shortSegments = counts.shortSegments;
    summary_.missingFrames = counts.missingFrames;
    if (pipeline_.Failure() == PipelineFailure::NoReader) {
        summary_.failure = RenderFailure::NoReader;
    } else if (pipeline_.Failure() == PipelineFailure::NoSource) {
        summary_.failure = RenderFailure::NoSource;
    } else if (pipeline_.Failure() == PipelineFailure::ReadFailed) {
        summary_.failure = RenderFailure::ReadFailed;
        summary_.error = pipeline_.ReadError();
        summary_.failedSource = pipeline_.FailedSource();
    }
    return Finish(ok && summary_.failure == RenderFailure::None && Flush());
}

bool CStreamRenderer::Finish(bool ok) {
    if (!ok && summary_.failure == RenderFailure::None) {
        summary_.failure = RenderFailure::WriteFailed;
    }
    pipeline_.Stop();
    buffer_.clear();
    return ok;
}

bool CStreamRenderer::WriteFrame(const OutputFrame& frame) {
    const std::size_t bytes = frame.bytes;
    const zbitstream::FrameHeader& header = frame.held->header;
    const std::uint64_t offset = outputPosition_;
    if (buffer_.size() + bytes > kOutputBufferBytes && !Flush()) {
        return false;
    }
    buffer_.insert(buffer_.end(), frame.data, frame.data + bytes);
    outputPosition_ += bytes;
    NoteBitRate(zbitstream::BitRateKbps(header));
    ++summary_.framesWritten;

    if (newSource_ != nullptr) {
        const double duration = zbitstream::FrameDurationMs(header);
        totalMs_ += duration;
        // The level the frame now has, which is the target wherever the target was a level.
        const std::uint16_t level = zbitstream::MaxGlobalGain(header, frame.held->sideInfo);
        newSource_->AddLevel(offset * 8, level, zbitstream::SampleRateHz(header), header.mode,
                             zbitstream::BitRateKbps(header), static_cast<std::uint16_t>(duration),
                             static_cast<std::uint32_t>(totalMs_));
        if (!versionSet_) {
            newSource_->SetLayerCode(header.layerCode);
            newSource_->SetVersionCode(zbitstream::VersionCode(header));
            versionSet_ = true;
        }
    }
    return true;
}

// Checks the run's frames in the source's bytes and copies those that the pipeline would give as
// they are: Layer III frames without a CRC word, each ending where the next record begins with a
// header that continues the stream, at a level the caller leaves. The last frame that passes is
// not copied: the pipeline starts again on it, as on a frame it had just come to.
bool CStreamRenderer::CopyRun() {
    const SourceRun& run = pipeline_.Run();
    const CAudioSource& source = *run.source;
    const zplatform::File& in = source.GetFile();
    if (!Flush()) {
        pipeline_.EndRun(0, 0);
        return false;
    }
    if (runBuffer_ == nullptr) {
        // Left as it comes: each read fills what it checks and zeroes the slack after it.
        runBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kRunBlockBytes + kRunSlackBytes);
    }
    std::uint8_t* const buffer = runBuffer_.get();
    std::uint64_t bufferStart = 0;  // source byte of buffer[0]
    std::size_t buffered = 0;
    std::uint32_t emitFrom = run.first;  // the first frame checked but not yet copied
    checked_.clear();
    std::uint64_t areaBytes = 0;
    bool ok = true;
    std::uint32_t i = run.first;
    const std::uint32_t count = source.GetCount();
    std::uint64_t nextBits = source.GetPosition(i);
    for (; i <= run.last + 1; ++i) {
        const std::uint64_t bits = nextBits;
        const std::uint64_t at = bits / 8;
        if (bits % 8 != 0 || i + 1 >= count) {
            break;
        }
        nextBits = source.GetPosition(i + 1);
        const std::uint64_t next = nextBits / 8;
        if (next <= at) {
            break;
        }
        if (next + kHeaderBytes > bufferStart + buffered) {
            // All but the last frame checked go out; the buffer starts again at that one.
            if (i > emitFrom + 1) {
                const std::uint64_t from = source.GetPosition(emitFrom) / 8;
                const std::uint64_t to = source.GetPosition(i - 1) / 8;
                ok = EmitRun(buffer + (from - bufferStart), from, static_cast<std::size_t>(to - from),
                             i - 1 - emitFrom, areaBytes);
                if (!ok) {
                    break;
                }
                emitFrom = i - 1;
            }
            bufferStart = source.GetPosition(emitFrom) / 8;
            const std::int64_t got = in.ReadAt(bufferStart, buffer, kRunBlockBytes);
            buffered = got > 0 ? static_cast<std::size_t>(got) : 0;
            std::memset(buffer + buffered, 0, kRunSlackBytes);
            if (next + kHeaderBytes > bufferStart + buffered) {
                break;  // a read error or the file's end: the pipeline reads it and tells
            }
        }
        const std::uint8_t* p = buffer + (at - bufferStart);
        const zbitstream::FrameHeader h = HeaderAt(p);
        if (h.frameLength == 0 || h.frameLength % 8 != 0 || h.layerCode != zbitstream::kLayer3 ||
            h.protectionBit == 0 || h.bitRateIndex == 0 || at + h.frameLength / 8 != next ||
            !ContinuesStream(buffer + (next - bufferStart), h)) {
            break;
        }
        if (i == run.last + 1) {
            ++i;
            break;  // where the pipeline starts again
        }
        // Asked once per frame: the frame the pipeline starts again on keeps its answer.
        const std::uint32_t index = run.firstIndex + (i - run.first);
        const std::uint16_t target = FrameLevels(index, nullptr);
        asked_[0] = asked_[1];
        asked_[1] = Asked{index, target, true};
        // The frame's bytes are at hand now; by the time its record is made, its write has
        // pushed them out of the cache.
        const std::uint16_t level = MaxGainAt(p, h);
        if (target != kKeepLevel && std::min<std::uint16_t>(target, 255) != level) {
            break;
        }
        const zbitstream::SideInfoLayout& layout = zbitstream::kSideInfoLayout[zbitstream::LsfFlag(h)];
        const unsigned frameBytes = h.frameLength / 8;
        checked_.push_back(CheckedFrame{
            static_cast<std::uint16_t>(frameBytes),
            static_cast<std::uint16_t>(
                frameBytes - (h.headerLength + layout.sideInfoBits[zbitstream::ChannelCount(h) - 1]) / 8),
            level, zbitstream::BitRateKbps(h), h.mode});
    }
    // Frames run.first .. i - 1 passed; the last of them is where the pipeline starts again.
    if (ok && i >= emitFrom + 2) {
        const std::uint64_t from = source.GetPosition(emitFrom) / 8;
        const std::uint64_t to = source.GetPosition(i - 1) / 8;
        ok = EmitRun(buffer + (from - bufferStart), from, static_cast<std::size_t>(to - from),
                     i - 1 - emitFrom, areaBytes);
        emitFrom = i - 1;
    }
    const std::uint32_t copied = emitFrom - run.first;
    pipeline_.EndRun(ok ? copied : 0, areaBytes);
    return ok;
}

// Writes `frames` checked frames, `size` bytes from source byte `sourceByte` (also at `bytes`),
// with a record each, as WriteFrame would, made from what their check kept (the first `frames`
// of checked_, which then go).
bool CStreamRenderer::EmitRun(const std::uint8_t* bytes, std::uint64_t sourceByte, std::size_t size,
                              std::uint32_t frames, std::uint64_t& areaBytes) {
    // From the bytes read to check them, while they are still in the cache: one copy in and one
    // out costs less than the kernel's file-to-file copy on top of the read (about two thirds of
    // its time on ext4), which could share blocks only for runs that begin on a block boundary in
    // both files, and frames seldom do.
    if (!WriteOut(bytes, size)) {
        return false;
    }
    if (frames == 0) {
        return true;
    }
    // A run keeps one sample rate (CopyRun checks that every header continues the stream), so
    // one duration serves all its frames, and their records take references paid at once.
    const zbitstream::FrameHeader first = HeaderAt(bytes);
    const double duration = zbitstream::FrameDurationMs(first);
    const std::uint32_t sampleRate = zbitstream::SampleRateHz(first);
    if (newSource_ != nullptr) {
        newSource_->PrepayRefs(frames);
    }
    std::size_t at = 0;
    for (std::uint32_t k = 0; k < frames; ++k) {
        const CheckedFrame& frame = checked_[k];
        areaBytes += frame.areaBytes;
        if (newSource_ != nullptr) {
            totalMs_ += duration;
            newSource_->AddLevel(outputPosition_ * 8, frame.level, sampleRate, frame.mode, frame.bitRate,
                                 static_cast<std::uint16_t>(duration), static_cast<std::uint32_t>(totalMs_));
        }
        outputPosition_ += frame.bytes;
        NoteBitRate(frame.bitRate);
        ++summary_.framesWritten;
        ++summary_.copiedFrames;
        OnRenderProgress((sourceByte + at) * 8);
        at += frame.bytes;
    }
    checked_.erase(checked_.begin(), checked_.begin() + frames);
    if (newSource_ != nullptr) {
        newSource_->ReturnPrepaid();  // those of records that found no memory
    }
    return true;
}

bool CStreamRenderer::WriteOut(const std::uint8_t* bytes, std::size_t size) {
    if (output_ == nullptr || !output_->Write(bytes, size)) {
        summary_.failure = RenderFailure::WriteFailed;
        summary_.error = output_ != nullptr ? errno : 0;
        return false;
    }
    summary_.bytesWritten += size;
    if (crcOn_) {
        outputCrc_ = zbitstream::LameCrc16(bytes, size, outputCrc_);
    }
    return true;
}

bool CStreamRenderer::Flush() {
    if (buffer_.empty()) {
        return true;
    }
    const bool ok = WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

}  // namespace zstreamfile
