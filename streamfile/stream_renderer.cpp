#include "streamfile/stream_renderer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bitstream/frame_gain.h"
#include "bitstream/held_frames.h"
#include "bitstream/reservoir.h"
#include "platform/settings.h"

namespace zstreamfile {

namespace {

// Output bytes gathered before one write: a frame-sized write per frame would cost a system call
// for every 26 ms of audio.
constexpr std::size_t kOutputBufferBytes = 256 * 1024;

std::uint64_t PreRollByte(std::uint64_t startBits, std::uint64_t seekBits) {
    const std::uint64_t startByte = startBits / 8;
    if (seekBits == CStreamRenderer::kAutoPreRoll) {
        return startByte > CStreamRenderer::kAutoPreRollBytes ? startByte - CStreamRenderer::kAutoPreRollBytes
                                                              : 0;
    }
    // Reading from behind the first frame would never find it.
    return std::min(seekBits / 8, startByte);
}

// Index of the record at bit position `bits`, or -1 when no record sits exactly there. Records lie
// in file order.
std::int64_t FindRecord(const CAudioSource& source, std::uint64_t bits) {
    std::uint32_t low = 0;
    std::uint32_t high = source.GetCount();
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (source.GetPosition(mid) < bits) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low < source.GetCount() && source.GetPosition(low) == bits ? low : -1;
}

}  // namespace

CStreamRenderer::~CStreamRenderer() {
    zbitstream::DestroyReader(reader_);
}

bool CStreamRenderer::NextSegment(CAudioSource*& /*source*/, std::string& /*fileName*/,
                                  std::uint64_t& /*startBits*/, std::uint64_t& /*endBits*/,
                                  std::uint64_t& /*seekBits*/) {
    return false;
}

void CStreamRenderer::OnRenderProgress(std::uint64_t /*framePosition*/) {}

std::uint16_t CStreamRenderer::FrameLevels(std::uint32_t /*index*/, std::uint16_t* /*sourceLevel*/) {
    return kKeepLevel;
}

bool CStreamRenderer::Render(zplatform::File& output, CAudioSource* newSource) {
    CAudioSource* source = nullptr;
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t seek = 0;
    summary_ = RenderSummary{};
    if (!NextSegment(source, name, start, end, seek)) {
        return true;
    }
    return Render(output, source, start, end, seek, newSource);
}

bool CStreamRenderer::Render(zplatform::File& output, CAudioSource* source, std::uint64_t startBits,
                             std::uint64_t endBits, std::uint64_t seekBits, CAudioSource* newSource) {
    summary_ = RenderSummary{};
    output_ = &output;
    newSource_ = newSource;
    totalMs_ = 0.0;
    outputPosition_ = 0;
    versionSet_ = false;
    segmentBase_ = 0;
    segmentTaken_ = 0;
    segmentExpected_ = 0;
    buffer_.clear();
    buffer_.reserve(kOutputBufferBytes);

    zbitstream::DestroyReader(reader_);
    reader_ = zbitstream::CreateReader(zbitstream::kRewriteRingBytes, true);
    const bool grow = zplatform::CurrentSettings().GetInt("Settings", "GrowFrames", 1) != 0;
    if (reader_ != nullptr && !zbitstream::UseHeldFrames(reader_, grow)) {
        zbitstream::DestroyReader(reader_);
        reader_ = nullptr;
    }
    if (reader_ == nullptr) {
        summary_.failure = RenderFailure::NoReader;
        return Finish(false);
    }
    if (!BeginSegment(source, startBits, endBits, seekBits)) {
        return Finish(false);
    }

    for (;;) {
        const zbitstream::ParseResult result = zbitstream::ParseFrame(reader_);
        if (result == zbitstream::ParseResult::NeedData) {
            if (zbitstream::FillRing(reader_, input_) == 0) {
                // A read error looks like the end of the data to the frame reader.
                if (input_.Error() != 0 && input_.Error() != FileByteSource::kEndedEarly) {
                    summary_.failure = RenderFailure::ReadFailed;
                    summary_.error = input_.Error();
                    summary_.failedSource = segmentSource_;
                    break;
                }
                if (!OpenNextSegment()) {
                    break;
                }
            }
            continue;
        }
        if (result != zbitstream::ParseResult::Ready) {
            continue;  // pre-roll, or a bad header passed over
        }
        const std::uint64_t position = reader_->framePosition;
        const bool layer3 = reader_->header.layerCode == zbitstream::kLayer3;
        // The first frame taken must be the one the segment names; anything else means the
        // positions do not describe this file.
        const bool misplaced = segmentTaken_ == 0 && position != segmentStart_;
        if (layer3 && misplaced && segmentFromPreRoll_) {
            // Junk in the pre-roll can pass for a header whose frame reaches over the segment's
            // first frame. Start again at that frame itself: its first frames may then lack
            // reservoir data, but the segment is not lost.
            zbitstream::DropFrame(reader_);
            segmentFromPreRoll_ = false;
            zbitstream::SeekReader(reader_, input_, segmentStart_ / 8);
            zbitstream::FillRing(reader_, input_);
            zbitstream::BeginSegment(reader_, segmentStart_);
            continue;
        }
        if (position > segmentEnd_ || (layer3 && misplaced)) {
            if (layer3) {
                zbitstream::DropFrame(reader_);
            }
            if (!OpenNextSegment()) {
                break;
            }
            continue;
        }
        if (!layer3) {
            continue;  // only Layer III frames are written
        }
        HoldCurrentFrame();
        if (!WritePendingFrame(false)) {
            break;
        }
        OnRenderProgress(position);
    }
    if (summary_.failure != RenderFailure::None) {
        return Finish(false);
    }
    EndSegment();
    return Finish(WritePendingFrame(true) && Flush());
}

bool CStreamRenderer::Finish(bool ok) {
    if (!ok && summary_.failure == RenderFailure::None) {
        summary_.failure = RenderFailure::WriteFailed;
    }
    zbitstream::DestroyReader(reader_);
    reader_ = nullptr;
    segmentSource_ = nullptr;
    return ok;
}

bool CStreamRenderer::BeginSegment(CAudioSource* source, std::uint64_t startBits, std::uint64_t endBits,
                                   std::uint64_t seekBits) {
    if (source == nullptr || !source->GetFile().IsOpen()) {
        summary_.failure = RenderFailure::NoSource;
        return false;
    }
    segmentSource_ = source;
    segmentStart_ = startBits;
    segmentEnd_ = endBits;
    segmentTaken_ = 0;
    segmentComplete_ = false;
    const std::int64_t first = FindRecord(*source, startBits);
    const std::int64_t last = FindRecord(*source, endBits);
    segmentExpected_ = first >= 0 && last >= first ? last - first + 1 : -1;

    input_.Reset(source->GetFile());
    const std::uint64_t readFrom = PreRollByte(startBits, seekBits);
    segmentFromPreRoll_ = readFrom < startBits / 8;
    zbitstream::SeekReader(reader_, input_, readFrom);
    zbitstream::FillRing(reader_, input_);
    zbitstream::BeginSegment(reader_, startBits);
    return true;
}

void CStreamRenderer::EndSegment() {
    if (segmentSource_ == nullptr) {
        return;
    }
    const bool shortByCount = segmentExpected_ >= 0 && segmentTaken_ < segmentExpected_;
    if (!segmentComplete_ || shortByCount) {
        ++summary_.shortSegments;
        if (segmentExpected_ > segmentTaken_) {
            summary_.missingFrames += static_cast<std::uint32_t>(segmentExpected_ - segmentTaken_);
        }
    }
    segmentBase_ += segmentExpected_ >= 0
                        ? static_cast<std::uint32_t>(std::max<std::int64_t>(segmentExpected_, segmentTaken_))
                        : segmentTaken_;
    segmentSource_ = nullptr;
}

bool CStreamRenderer::OpenNextSegment() {
    // A read that failed in the segment before, even one read again since, fails the render: a
    // disk that gives up once is not trusted with the rest.
    if (segmentSource_ != nullptr && input_.Error() != 0 && input_.Error() != FileByteSource::kEndedEarly) {
        summary_.failure = RenderFailure::ReadFailed;
        summary_.error = input_.Error();
        summary_.failedSource = segmentSource_;
        return false;
    }
    EndSegment();
    CAudioSource* source = nullptr;
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t seek = 0;
    if (!NextSegment(source, name, start, end, seek)) {
        return false;
    }
    return BeginSegment(source, start, end, seek);
}

void CStreamRenderer::HoldCurrentFrame() {
    zbitstream::HeldFrame* frame = zbitstream::HoldFrame(reader_);
    if (frame == nullptr) {
        return;
    }
    frame->index = segmentBase_ + segmentTaken_;
    ++segmentTaken_;
    if (frame->position == segmentEnd_) {
        segmentComplete_ = true;
    }
    summary_.mutedFrames += frame->muted ? 1 : 0;
}

bool CStreamRenderer::WritePendingFrame(bool flush) {
    while (zbitstream::HeldFrame* frame = zbitstream::NextFrameToWrite(reader_, flush)) {
        std::size_t bytes = frame->bytes;
        if (frame->bitOffset > 0) {
            // Shift the frame into whole bytes; relinking leaves such frames' bytes where they are.
            const unsigned shift = frame->bitOffset;
            bytes = frame->header.frameLength / 8;
            for (std::size_t i = 0; i < bytes; ++i) {
                frame->data[i] = static_cast<std::uint8_t>((frame->data[i] << shift) |
                                                           (frame->data[i + 1] >> (8 - shift)));
            }
            frame->bitOffset = 0;
        }
        const zbitstream::FrameHeader& header = frame->header;
        const std::uint16_t target = FrameLevels(frame->index, nullptr);
        const zbitstream::BitCursor frameStart(frame->data, bytes, 0);
        // A muted frame stays at gain 0: it carries no audio to scale.
        if (!frame->muted && zbitstream::SetFrameLevel(frame->sideInfo, header, target)) {
            zbitstream::RewriteGains(frameStart, header, frame->sideInfo);
        }
        zbitstream::UpdateCrc(frameStart, header);

        const std::uint64_t offset = outputPosition_;
        if (buffer_.size() + bytes > kOutputBufferBytes && !Flush()) {
            return false;
        }
        buffer_.insert(buffer_.end(), frame->data, frame->data + bytes);
        outputPosition_ += bytes;
        ++summary_.framesWritten;
        // A held frame may still grow or have main data moved into it after it was taken.
        summary_.grownFrames += frame->grown ? 1 : 0;
        summary_.relinkedFrames += frame->relinked ? 1 : 0;

        if (newSource_ != nullptr) {
            const double duration = zbitstream::FrameDurationMs(header);
            totalMs_ += duration;
            // The level the frame now has, which is the target wherever the target was a level.
            const std::uint16_t level = zbitstream::MaxGlobalGain(header, frame->sideInfo);
            newSource_->AddLevel(offset * 8, level, zbitstream::SampleRateHz(header), header.mode,
                                 zbitstream::BitRateKbps(header), static_cast<std::uint16_t>(duration),
                                 static_cast<std::uint32_t>(totalMs_));
            if (!versionSet_) {
                newSource_->SetLayerCode(header.layerCode);
                newSource_->SetVersionCode(zbitstream::VersionCode(header));
                versionSet_ = true;
            }
        }
        zbitstream::FrameWritten(reader_);
    }
    return true;
}

bool CStreamRenderer::Flush() {
    if (buffer_.empty()) {
        return true;
    }
    if (output_ == nullptr || !output_->Write(buffer_.data(), buffer_.size())) {
        summary_.failure = RenderFailure::WriteFailed;
        summary_.error = output_ != nullptr ? errno : 0;
        buffer_.clear();
        return false;
    }
    summary_.bytesWritten += buffer_.size();
    buffer_.clear();
    return true;
}

}  // namespace zstreamfile
