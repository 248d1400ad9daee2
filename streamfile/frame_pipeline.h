#pragma once
// The one way the editor turns an edited stream (segments of sources) into output frames, shared
// by the renderer, which writes them to a file, and the player, which feeds them to a decoder:
// both hear and write the same bytes. Every Layer III frame is re-read from its source's open file
// by a rewriting FrameReader, its main data relinked across joins into the frames held back
// (held_frames.h), shifted into whole bytes, set to the level its feed asks for, and its CRC
// recomputed. Nothing is decoded.
//
// A segment is read from its pre-roll (where the reservoir starts filling) up to the source's end
// of audio (trailing tags are never read), and ends at its last listed frame: that frame needs no
// header after it. A frame that begins elsewhere than the segment's first frame means the
// positions do not describe the file: when pre-roll junk passed for a header whose frame hides the
// first frame, the segment is read again from that frame itself; otherwise the segment ends there.
//
// One thread at a time; nothing is allocated per frame.

#include <cstdint>
#include <memory>

#include "bitstream/frame_reader.h"
#include "bitstream/held_frames.h"
#include "streamfile/audio_source.h"
#include "streamfile/file_byte_source.h"

namespace zstreamfile {

// Seek position asking for the automatic pre-roll: reading starts kAutoPreRollBytes before the
// segment's first frame, or at the file's start.
inline constexpr std::uint64_t kAutoPreRoll = ~std::uint64_t{0};
inline constexpr std::uint64_t kAutoPreRollBytes = 4096;
// A segment that goes on counting list indices from the one before it.
inline constexpr std::uint32_t kKeepCounting = 0xFFFFFFFF;

struct PipelineSegment {
    CAudioSource* source = nullptr;  // read through its open file
    // Bit positions in the source's file: the first and last frame, and where reading starts.
    std::uint64_t startBits = 0;
    std::uint64_t endBits = 0;
    std::uint64_t seekBits = kAutoPreRoll;
    // List index of the first frame. kKeepCounting: the previous segment's first index plus the
    // frames it lists (by its source's records), so that one segment's missing frames do not
    // shift the indices of the next.
    std::uint32_t firstIndex = kKeepCounting;
};

// What the pipeline asks of its user, on the thread that calls Next.
class SegmentFeed {
  public:
    // The segment after the current one, or false when the stream is done.
    virtual bool NextSegment(PipelineSegment& segment) = 0;
    // The level (0..255) the frame at list index `index` is to have, or zbitstream::kKeepLevel.
    virtual std::uint16_t FrameLevel(std::uint32_t index) = 0;

  protected:
    ~SegmentFeed() = default;
};

enum class PipelineFailure {
    None,
    NoReader,    // the frame reader could not be created
    NoSource,    // a segment's source is missing or its file is not open
    ReadFailed,  // a segment's file could not be read: the segment would lack frames
};

struct PipelineCounts {
    std::uint64_t framesTaken = 0;     // held for output since Start
    std::uint32_t mutedFrames = 0;     // their main data could not be supplied
    std::uint32_t grownFrames = 0;     // given a higher bit rate to hold their main data
    std::uint32_t relinkedFrames = 0;  // their main data was moved
    // Segments that ended before their last frame (their frames were not where the positions
    // said), and the frames they lacked by their sources' records.
    std::uint32_t shortSegments = 0;
    std::uint32_t missingFrames = 0;
};

// Frames of one segment that come out of the pipeline exactly as their source has them, so that
// its user may copy them from the source's file itself: records `first` up to at most `last` of
// `source`, list indices from `firstIndex` on. The pipeline has handed out every frame before them.
struct SourceRun {
    const CAudioSource* source = nullptr;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t firstIndex = 0;
};

// A finished output frame: its bytes are final, level applied and CRC right.
struct OutputFrame {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
    const zbitstream::HeldFrame* held = nullptr;  // header and side information as written, flags
    std::uint32_t index = 0;                      // list index
    // Segments since Start that gave a first index of their own, up to this frame's.
    std::uint32_t restarts = 0;
};

struct ReaderDeleter {
    void operator()(zbitstream::FrameReader* reader) const { zbitstream::DestroyReader(reader); }
};
using ReaderPtr = std::unique_ptr<zbitstream::FrameReader, ReaderDeleter>;

class FramePipeline {
  public:
    explicit FramePipeline(SegmentFeed& feed) : feed_(feed) {}
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Starts a stream with a new reader ("GrowFrames" is read here, once per stream) at `first`,
    // or at the feed's first segment when null. False, with Failure telling why, when the reader
    // cannot be made or the first segment cannot be read. An empty feed gives true, and Next null.
    bool Start(const PipelineSegment* first);
    // The next output frame, or null when the stream is done (Failure tells whether it ended on a
    // segment that could not be read; the frames before it were all given). The same frame until
    // Release, its level asked once.
    const OutputFrame* Next();
    // The frame Next gave is written; the next call gives the one after it.
    void Release();
    // Frees the reader; Next gives null until the next Start.
    void Stop();

    // With runs allowed, a segment whose frames settle into their source's bytes (every later
    // frame's main data lies where its source has it, no frame is written in front of the next
    // join yet) offers the frames up to kRunTailFrames before its end as a run: Next gives null
    // with RunReady true once the frames before the run are handed out. The user then checks and
    // copies what it can of the run (frame bytes, their levels as FrameLevel asks them, CRC words)
    // and calls EndRun with the frames it copied, the first ones of the run, and their main-data
    // area bytes; the pipeline goes on after them exactly as if it had given them itself. Off until
    // allowed; the player never allows them.
    void AllowRuns(bool on) { runsAllowed_ = on; }
    bool RunReady() const { return runReady_; }
    const SourceRun& Run() const { return run_; }
    void EndRun(std::uint32_t frames, std::uint64_t areaBytes);

    bool Running() const { return reader_ != nullptr; }
    PipelineFailure Failure() const { return failure_; }
    // With ReadFailed: the failed read's errno (FileByteSource::kEndedEarly for a file that ended
    // early), and the source it was read from.
    int ReadError() const { return readError_; }
    const CAudioSource* FailedSource() const { return failedSource_; }
    const PipelineCounts& Counts() const { return counts_; }

  private:
    bool BeginSegment(const PipelineSegment& segment);
    void PlanRun(const zbitstream::HeldFrame& frame);
    void EndSegment();
    bool OpenNextSegment();
    bool ReadFailedInSegment();
    void ReadFrom(std::uint64_t byteOffset);
    void HoldCurrentFrame();
    void Finish(zbitstream::HeldFrame& frame);

    SegmentFeed& feed_;
    ReaderPtr reader_;
    FileByteSource input_;
    PipelineFailure failure_ = PipelineFailure::None;
    int readError_ = 0;
    const CAudioSource* failedSource_ = nullptr;
    PipelineCounts counts_;
    bool ended_ = false;  // no segment follows: the held frames are flushed

    // The segment being read.
    PipelineSegment segment_;
    bool segmentOpen_ = false;
    std::uint32_t segmentBase_ = 0;      // list index of its first frame
    std::uint32_t segmentTaken_ = 0;     // its frames held so far
    std::int64_t segmentExpected_ = -1;  // its frame count by the source's records, -1 unknown
    bool segmentComplete_ = false;       // its last frame was held
    bool segmentFromPreRoll_ = false;    // reading began before its first frame and may retry there
    std::uint32_t restarts_ = 0;

    // The restart count of each held frame, by its slot.
    std::uint32_t heldRestarts_[zbitstream::kHeldFrameCapacity] = {};
    OutputFrame current_;
    bool currentReady_ = false;

    // Runs.
    bool runsAllowed_ = false;
    std::int64_t segmentFirstRecord_ = -1;  // record of the segment's first frame, -1 unknown
    std::int64_t segmentLastRecord_ = -1;
    std::uint32_t nextRunTry_ = 0;  // frames of the segment taken before a run is offered again
    bool draining_ = false;         // a run is planned: the held frames go out first
    bool runReady_ = false;
    SourceRun run_;
};

// Frames a run leaves to the pipeline before its segment's end: more than it holds back, and
// main-data areas past any frame's reach, so that what it holds at the next join is as ever.
inline constexpr std::uint32_t kRunTailFrames = 64;
// Fewer frames than this are not worth the seek a run costs.
inline constexpr std::uint32_t kRunMinFrames = 64;

}  // namespace zstreamfile
