#include "streamfile/stream_renderer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bitstream/frame_header.h"
#include "bitstream/info_frame.h"

namespace zstreamfile {

namespace {

// Output bytes gathered before one write: a frame-sized write per frame would cost a system call
// for every 26 ms of audio.
constexpr std::size_t kOutputBufferBytes = 256 * 1024;

}  // namespace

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
    buffer_.clear();
    buffer_.reserve(kOutputBufferBytes);

    PipelineSegment first;
    first.source = source;
    first.startBits = startBits;
    first.endBits = endBits;
    first.seekBits = seekBits;
    bool ok = pipeline_.Start(&first);
    while (ok) {
        const OutputFrame* frame = pipeline_.Next();
        if (frame == nullptr) {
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
    if (crcOn_) {
        outputCrc_ = zbitstream::LameCrc16(buffer_.data(), buffer_.size(), outputCrc_);
    }
    buffer_.clear();
    return true;
}

}  // namespace zstreamfile
