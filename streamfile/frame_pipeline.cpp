#include "streamfile/frame_pipeline.h"

#include <algorithm>
#include <limits>

#include "bitstream/frame_gain.h"
#include "bitstream/reservoir.h"
#include "platform/setting_keys.h"
#include "platform/settings.h"
#include "streamfile/tag_ranges.h"

namespace zstreamfile {

namespace {

std::uint64_t PreRollByte(std::uint64_t startBits, std::uint64_t seekBits) {
    const std::uint64_t startByte = startBits / 8;
    if (seekBits == kAutoPreRoll) {
        return startByte > kAutoPreRollBytes ? startByte - kAutoPreRollBytes : 0;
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
    // Spelled out: a plain `low : -1` would turn -1 into the unsigned 4294967295.
    return low < source.GetCount() && source.GetPosition(low) == bits ? std::int64_t{low} : std::int64_t{-1};
}

}  // namespace

bool FramePipeline::Start(const PipelineSegment* first) {
    Stop();
    failure_ = PipelineFailure::None;
    readError_ = 0;
    failedSource_ = nullptr;
    counts_ = PipelineCounts{};
    ended_ = false;
    segmentBase_ = 0;
    segmentTaken_ = 0;
    segmentExpected_ = 0;
    restarts_ = 0;
    currentReady_ = false;
    draining_ = false;
    runReady_ = false;

    reader_.reset(zbitstream::CreateReader(zbitstream::kRewriteRingBytes, true));
    // Read when a frame first does not fit: the command-line verbs load the settings on a thread,
    // and a first piece that is its source's own is written meanwhile.
    const auto grow = [] {
        return zplatform::CurrentSettings().GetInt(zplatform::kSettingsSection, zplatform::kGrowFramesValue,
                                                   1) != 0;
    };
    if (reader_ == nullptr || !zbitstream::UseHeldFrames(reader_.get(), grow)) {
        reader_.reset();
        failure_ = PipelineFailure::NoReader;
        return false;
    }
    PipelineSegment segment;
    if (first != nullptr) {
        segment = *first;
    } else if (!feed_.NextSegment(segment)) {
        ended_ = true;
        return true;
    }
    // The first segment's own index counts no restart.
    if (segment.firstIndex == kKeepCounting) {
        segment.firstIndex = 0;
    }
    restarts_ = 0;
    segmentBase_ = segment.firstIndex;
    segment.firstIndex = kKeepCounting;
    if (!BeginSegment(segment)) {
        Stop();
        return false;
    }
    return true;
}

void FramePipeline::Stop() {
    reader_.reset();
    input_ = FileByteSource();
    segmentOpen_ = false;
    currentReady_ = false;
    draining_ = false;
    runReady_ = false;
}

bool FramePipeline::BeginSegment(const PipelineSegment& segment) {
    if (segment.source == nullptr || !segment.source->GetFile().IsOpen()) {
        failure_ = PipelineFailure::NoSource;
        return false;
    }
    if (segment.firstIndex != kKeepCounting) {
        segmentBase_ = segment.firstIndex;
        ++restarts_;
    }
    segment_ = segment;
    segmentOpen_ = true;
    segmentTaken_ = 0;
    segmentComplete_ = false;
    const std::int64_t first = FindRecord(*segment.source, segment.startBits);
    const std::int64_t last = FindRecord(*segment.source, segment.endBits);
    segmentExpected_ = first >= 0 && last >= first ? last - first + 1 : -1;
    segmentFirstRecord_ = segmentExpected_ >= 0 ? first : -1;
    segmentLastRecord_ = segmentExpected_ >= 0 ? last : -1;
    nextRunTry_ = 0;

    // Where the scan stopped reading the file: before its trailing tags. Read further, a frame that
    // the scan took because the data ended with it would wait for a header that is not there, and
    // a tag's bytes can pass for one. A saved file, which carries tags over, was never scanned:
    // its tags are looked for here.
    const zplatform::File& file = segment.source->GetFile();
    std::uint64_t end = segment.source->GetAudioEnd();
    if (end == std::numeric_limits<std::uint64_t>::max()) {
        const TagRanges tags = FindTagRanges(file);
        if (tags.readError != 0) {
            failure_ = PipelineFailure::ReadFailed;
            readError_ = tags.readError;
            failedSource_ = segment.source;
            return false;
        }
        if (tags.backBytes > 0) {
            end = tags.backStart;
        }
    }
    input_.Reset(file, end);
    std::uint64_t readFrom = PreRollByte(segment.startBits, segment.seekBits);
    // A header frame is no audio: its bytes must never pass for reservoir data of the frames after it.
    if (const HeaderFrame* header = segment.source->GetHeaderFrame(); header != nullptr) {
        const std::uint64_t headerEnd = header->position / 8 + header->bytes.size();
        readFrom = std::max(readFrom, std::min(headerEnd, segment.startBits / 8));
    }
    segmentFromPreRoll_ = readFrom < segment.startBits / 8;
    ReadFrom(readFrom);
    return true;
}

void FramePipeline::ReadFrom(std::uint64_t byteOffset) {
    zbitstream::SeekReader(reader_.get(), input_, byteOffset);
    zbitstream::FillRing(reader_.get(), input_);
    zbitstream::BeginSegment(reader_.get(), segment_.startBits);
}

void FramePipeline::EndSegment() {
    if (!segmentOpen_) {
        return;
    }
    segmentOpen_ = false;
    const bool shortByCount = segmentExpected_ >= 0 && segmentTaken_ < segmentExpected_;
    if (!segmentComplete_ || shortByCount) {
        ++counts_.shortSegments;
        if (segmentExpected_ > segmentTaken_) {
            counts_.missingFrames += static_cast<std::uint32_t>(segmentExpected_ - segmentTaken_);
        }
    }
    segmentBase_ += segmentExpected_ >= 0
                        ? static_cast<std::uint32_t>(std::max<std::int64_t>(segmentExpected_, segmentTaken_))
                        : segmentTaken_;
}

// A read error looks like the end of the data to the frame reader. One that happened in the segment,
// even one read again since, fails the stream: a disk that gives up once is not trusted with the
// rest.
bool FramePipeline::ReadFailedInSegment() {
    const int error = input_.Error();
    if (!segmentOpen_ || error == 0 || error == FileByteSource::kEndedEarly) {
        return false;
    }
    failure_ = PipelineFailure::ReadFailed;
    readError_ = error;
    failedSource_ = segment_.source;
    return true;
}

// False when no segment follows, or when the next one cannot be read (a failure): either way the
// held frames are flushed.
bool FramePipeline::OpenNextSegment() {
    if (ReadFailedInSegment()) {
        ended_ = true;
        input_ = FileByteSource();
        return false;
    }
    EndSegment();
    PipelineSegment segment;
    if (!feed_.NextSegment(segment) || !BeginSegment(segment)) {
        ended_ = true;
        input_ = FileByteSource();
        return false;
    }
    return true;
}

void FramePipeline::HoldCurrentFrame() {
    zbitstream::HeldFrame* frame = zbitstream::HoldFrame(reader_.get());
    if (frame == nullptr) {
        return;
    }
    frame->index = segmentBase_ + segmentTaken_;
    heldRestarts_[frame - reader_->held->frames] = restarts_;
    ++segmentTaken_;
    ++counts_.framesTaken;
    if (frame->position == segment_.endBits) {
        segmentComplete_ = true;
    }
    counts_.mutedFrames += frame->muted ? 1 : 0;
    if (runsAllowed_) {
        PlanRun(*frame);
    }
}

void FramePipeline::PlanRun(const zbitstream::HeldFrame& frame) {
    if (segmentFirstRecord_ < 0 || segmentComplete_ || segmentTaken_ < nextRunTry_) {
        return;
    }
    const CAudioSource& source = *segment_.source;
    const auto next = static_cast<std::uint32_t>(segmentFirstRecord_) + segmentTaken_;
    const auto last = static_cast<std::uint32_t>(segmentLastRecord_);
    const zbitstream::HeldFrames& q = *reader_->held;
    // The frames taken must be the records' own, byte-aligned, and every later frame of the segment
    // must read its main data where its source has it: no frame can reach back past the point
    // where the output stopped holding the source's bytes.
    constexpr std::uint64_t kLongestReach = zbitstream::kSideInfoLayout[0].maxMainDataBegin;
    if (next + kRunTailFrames + kRunMinFrames > last || frame.position % 8 != 0 || reader_->bitOffset != 0 ||
        source.GetPosition(next - 1) != frame.position || q.pending || q.roomShort ||
        q.areaEnd < q.intactFrom + kLongestReach) {
        return;
    }
    run_ = SourceRun{&source, next, last - kRunTailFrames, segmentBase_ + segmentTaken_};
    nextRunTry_ = segmentTaken_ + kRunMinFrames;
    draining_ = true;
}

void FramePipeline::EndRun(std::uint32_t frames, std::uint64_t areaBytes) {
    if (!runReady_) {
        return;
    }
    runReady_ = false;
    if (frames == 0) {
        return;  // the reader goes on where it stood, after the frames handed out
    }
    // The copied frames' areas passed as the source has them, each written: the next frame's
    // main data, wherever it begins among them, is where its source has it.
    zbitstream::HeldFrames& q = *reader_->held;
    q.areaEnd += areaBytes;
    q.writtenEnd = q.areaEnd;
    segmentTaken_ += frames;
    counts_.framesTaken += frames;
    nextRunTry_ = segmentTaken_ + kRunMinFrames;
    // A seek keeps the splice position and the held state; the first header after it is taken
    // when the one after its frame continues the stream, which the run's user made sure of.
    const std::uint64_t resume = segment_.source->GetPosition(run_.first + frames) / 8;
    zbitstream::SeekReader(reader_.get(), input_, resume);
    zbitstream::FillRing(reader_.get(), input_);
}

void FramePipeline::Finish(zbitstream::HeldFrame& frame) {
    // A held frame may still grow or have main data moved into it after it was taken.
    counts_.grownFrames += frame.grown ? 1 : 0;
    counts_.relinkedFrames += frame.relinked ? 1 : 0;
    const std::uint16_t target = feed_.FrameLevel(frame.index);
    const zbitstream::BitCursor frameStart = zbitstream::HeldFrameStart(frame);
    // A muted frame stays at gain 0: it carries no audio to scale.
    if (!frame.muted && zbitstream::SetFrameLevel(frame.sideInfo, frame.header, target)) {
        zbitstream::RewriteGains(frameStart, frame.header, frame.sideInfo);
    }
    zbitstream::UpdateCrc(frameStart, frame.header);
    current_.data = frame.data;
    current_.bytes = frame.bytes;
    current_.held = &frame;
    current_.index = frame.index;
    current_.restarts = heldRestarts_[&frame - reader_->held->frames];
    currentReady_ = true;
}

const OutputFrame* FramePipeline::Next() {
    if (reader_ == nullptr) {
        return nullptr;
    }
    if (currentReady_) {
        return &current_;
    }
    if (runReady_) {
        return nullptr;
    }
    zbitstream::FrameReader* reader = reader_.get();
    for (;;) {
        if (draining_) {
            if (zbitstream::HeldFrame* frame = zbitstream::NextFrameToWrite(reader, true)) {
                Finish(*frame);
                return &current_;
            }
            draining_ = false;
            runReady_ = true;
            return nullptr;
        }
        if (zbitstream::HeldFrame* frame = zbitstream::NextFrameToWrite(reader, ended_)) {
            Finish(*frame);
            return &current_;
        }
        if (ended_) {
            return nullptr;
        }
        if (segmentComplete_) {
            // Its last listed frame is held: nothing after it belongs to the segment, and that
            // frame needs no header after it to be taken.
            OpenNextSegment();
            continue;
        }
        const zbitstream::ParseResult result = zbitstream::ParseFrame(reader);
        if (result == zbitstream::ParseResult::NeedData) {
            if (zbitstream::FillRing(reader, input_) == 0) {
                OpenNextSegment();
            }
            continue;
        }
        if (result != zbitstream::ParseResult::Ready) {
            continue;  // pre-roll, or a bad header passed over
        }
        const std::uint64_t position = reader->framePosition;
        const bool layer3 = reader->header.layerCode == zbitstream::kLayer3;
        const bool misplaced = segmentTaken_ == 0 && position != segment_.startBits;
        if (layer3 && misplaced && segmentFromPreRoll_) {
            // Junk in the pre-roll can pass for a header whose frame reaches over the segment's
            // first frame. Start again at that frame itself: its first frames may then lack
            // reservoir data, but the segment is not lost.
            zbitstream::DropFrame(reader);
            segmentFromPreRoll_ = false;
            ReadFrom(segment_.startBits / 8);
            continue;
        }
        if (position > segment_.endBits || (layer3 && misplaced)) {
            if (layer3) {
                zbitstream::DropFrame(reader);
            }
            OpenNextSegment();
            continue;
        }
        if (!layer3) {
            continue;  // only Layer III frames are output
        }
        HoldCurrentFrame();
    }
}

void FramePipeline::Release() {
    if (!currentReady_ || reader_ == nullptr) {
        return;
    }
    currentReady_ = false;
    zbitstream::FrameWritten(reader_.get());
}

}  // namespace zstreamfile
