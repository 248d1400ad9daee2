#include "streamfile/stream_renderer.h"

#include <algorithm>
#include <cstring>

#include "bitstream/frame_gain.h"
#include "bitstream/reservoir.h"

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
    heldBytes_ = 0;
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
            if (zbitstream::FillRing(reader_, input_) == 0 && !OpenNextSegment()) {
                break;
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
        if (!WritePendingFrame()) {
            break;
        }
        HoldCurrentFrame();
        OnRenderProgress(position);
    }
    if (summary_.failure != RenderFailure::None) {
        return Finish(false);
    }
    EndSegment();
    return Finish(WritePendingFrame() && Flush());
}

bool CStreamRenderer::Finish(bool ok) {
    if (!ok && summary_.failure == RenderFailure::None) {
        summary_.failure = RenderFailure::WriteFailed;
    }
    zbitstream::DestroyReader(reader_);
    reader_ = nullptr;
    segmentSource_ = nullptr;
    heldBytes_ = 0;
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
    zbitstream::SeekReader(reader_, input_, PreRollByte(startBits, seekBits));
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
    const zbitstream::FrameReader& r = *reader_;
    const zbitstream::RingPieces pieces = zbitstream::FramePieces(r, r.frameStart, r.frameBytes);
    std::memcpy(held_.data(), pieces.first, pieces.firstBytes);
    if (pieces.secondBytes > 0) {
        std::memcpy(held_.data() + pieces.firstBytes, pieces.second, pieces.secondBytes);
    }
    heldBytes_ = r.header.frameLength / 8;
    if (r.bitOffset > 0) {
        // Shift the frame into whole bytes. Byte k of the copy then holds what started at byte k of
        // the ring, so the hole keeps its byte offset from the frame's start.
        const unsigned shift = r.bitOffset;
        for (std::size_t i = 0; i < heldBytes_; ++i) {
            held_[i] = static_cast<std::uint8_t>((held_[i] << shift) | (held_[i + 1] >> (8 - shift)));
        }
    }
    heldHeader_ = r.header;
    heldSide_ = r.sideInfo;
    heldMuted_ = r.muted;
    heldIndex_ = segmentBase_ + segmentTaken_;
    zbitstream::MoveHoleToCopy(reader_, held_.data());

    ++segmentTaken_;
    if (r.framePosition == segmentEnd_) {
        segmentComplete_ = true;
    }
    summary_.mutedFrames += r.muted ? 1 : 0;
    summary_.relinkedFrames += r.relinked ? 1 : 0;
}

bool CStreamRenderer::WritePendingFrame() {
    if (heldBytes_ == 0) {
        return true;
    }
    const std::uint16_t target = FrameLevels(heldIndex_, nullptr);
    const zbitstream::BitCursor frameStart(held_.data(), heldBytes_, 0);
    // A muted frame stays at gain 0: it carries no audio to scale.
    if (!heldMuted_ && zbitstream::SetFrameLevel(heldSide_, heldHeader_, target)) {
        zbitstream::RewriteGains(frameStart, heldHeader_, heldSide_);
    }
    zbitstream::UpdateCrc(frameStart, heldHeader_);

    const std::uint64_t offset = outputPosition_;
    if (buffer_.size() + heldBytes_ > kOutputBufferBytes && !Flush()) {
        return false;
    }
    buffer_.insert(buffer_.end(), held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldBytes_));
    outputPosition_ += heldBytes_;
    ++summary_.framesWritten;

    if (newSource_ != nullptr) {
        const double duration = zbitstream::FrameDurationMs(heldHeader_);
        totalMs_ += duration;
        // The level the frame now has, which is the target wherever the target was a level.
        const std::uint16_t level = zbitstream::MaxGlobalGain(heldHeader_, heldSide_);
        newSource_->AddLevel(offset * 8, level, zbitstream::SampleRateHz(heldHeader_), heldHeader_.mode,
                             zbitstream::BitRateKbps(heldHeader_), static_cast<std::uint16_t>(duration),
                             static_cast<std::uint32_t>(totalMs_));
        if (!versionSet_) {
            newSource_->SetLayerCode(heldHeader_.layerCode);
            newSource_->SetVersionCode(zbitstream::VersionCode(heldHeader_));
            versionSet_ = true;
        }
    }
    heldBytes_ = 0;
    return true;
}

bool CStreamRenderer::Flush() {
    if (buffer_.empty()) {
        return true;
    }
    if (output_ == nullptr || !output_->Write(buffer_.data(), buffer_.size())) {
        summary_.failure = RenderFailure::WriteFailed;
        buffer_.clear();
        return false;
    }
    summary_.bytesWritten += buffer_.size();
    buffer_.clear();
    return true;
}

}  // namespace zstreamfile
