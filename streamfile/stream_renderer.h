#pragma once
// Writes an edited stream, a sequence of segments (runs of consecutive frames of one source), as a
// plain MPEG audio bitstream: the frames the frame pipeline gives (frame_pipeline.h: relinked,
// whole bytes, at the level the caller asks for, CRC right) gathered in an output buffer, with a
// level record for each. Nothing is decoded.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "streamfile/audio_source.h"
#include "streamfile/frame_pipeline.h"

namespace zstreamfile {

enum class RenderFailure {
    None,
    NoReader,     // the frame reader could not be created
    NoSource,     // a segment's source is missing or its file is not open: its frames cannot be read
    WriteFailed,  // the output refused bytes; it lacks frames
    ReadFailed,   // a source's file could not be read: the segment would lack frames
};

struct RenderSummary {
    std::uint32_t framesWritten = 0;
    std::uint32_t mutedFrames = 0;     // written silent: their main data could not be supplied
    std::uint32_t grownFrames = 0;     // written longer (bit rate or padding) to hold main data
    std::uint32_t relinkedFrames = 0;  // written with their main data moved
    std::uint64_t bytesWritten = 0;
    std::uint32_t copiedFrames = 0;  // of framesWritten, copied from their source in runs
    // The frames written have more than one bit rate (the rates their records get); known
    // without a pass over the records afterwards.
    bool bitRateVaries = false;
    // Segments that ended early because their frames were not where the bit positions said (a
    // position outside the file, a file changed since its scan), and the frames they lacked
    // (counted from the source's level records when both positions are found there).
    std::uint32_t shortSegments = 0;
    std::uint32_t missingFrames = 0;
    RenderFailure failure = RenderFailure::None;
    // errno of the failed read or write (FileByteSource::kEndedEarly for a source that ended early).
    int error = 0;
    // The source whose read failed.
    const CAudioSource* failedSource = nullptr;
};

class CStreamRenderer {
  public:
    // Seek position asking for the automatic pre-roll (frame_pipeline.h).
    static constexpr std::uint64_t kAutoPreRoll = zstreamfile::kAutoPreRoll;
    static constexpr std::uint16_t kKeepLevel = 0xFFFF;

    CStreamRenderer();
    virtual ~CStreamRenderer();
    CStreamRenderer(const CStreamRenderer&) = delete;
    CStreamRenderer& operator=(const CStreamRenderer&) = delete;

    // Writes the whole edited stream to `output` (open for writing, at its start): first the segment
    // given here (bit positions in `source`'s file of its first and last frame, and where reading
    // starts, or kAutoPreRoll), then every segment NextSegment gives. `newSource`, when not null,
    // receives one LevelRecord per written frame (true bit positions in the output, the level the
    // frame was written with) and the layer and version code of the first frame.
    //
    // True when every segment was rendered and every byte reached the output; segments that ended
    // early (see RenderSummary) do not make it false. False when the reader cannot be created, a
    // segment's source cannot be read, or a write fails: the output then lacks frames and must not
    // replace anything. Either way GetRenderSummary tells what was written.
    bool Render(zplatform::File& output, CAudioSource* source, std::uint64_t startBits, std::uint64_t endBits,
                std::uint64_t seekBits, CAudioSource* newSource);
    // The same with the first segment, too, taken from NextSegment. An empty stream writes nothing
    // and gives true.
    bool Render(zplatform::File& output, CAudioSource* newSource);

    const RenderSummary& GetRenderSummary() const { return summary_; }
    // While on, Render keeps the encoder extension's CRC (LameCrc16) of every byte it writes, so
    // that a header frame can carry the music CRC without reading the output back.
    void SetOutputCrc(bool on) { crcOn_ = on; }
    // Frames that come out as their source has them (no join near, no level change, no CRC word,
    // whole bytes) are read from the source's file and written in long runs, each checked on the
    // way, rather than taken one by one; the file and its records come out the same either way. On
    // by default.
    void SetSourceRuns(bool on) { runsOn_ = on; }
    std::uint16_t GetOutputCrc() const { return outputCrc_; }

  protected:
    // User-interface thread (the thread running Render), once per segment after the first: the next
    // segment, or false when there is none. `source` is the segment's source, read through its open
    // file (`fileName` is for messages only); the bit positions, in that file, are of the segment's
    // first frame, its last frame, and where reading starts (kAutoPreRoll for the automatic rule).
    // Reading should start early enough for the reservoir to hold the main data of the segment's
    // first frames: nine frames before it is the document's rule.
    virtual bool NextSegment(CAudioSource*& source, std::string& fileName, std::uint64_t& startBits,
                             std::uint64_t& endBits, std::uint64_t& seekBits);
    // Same thread, after every frame written, with its bit position in its source. The
    // base does nothing; a shell may keep its interface alive here.
    virtual void OnRenderProgress(std::uint64_t framePosition);
    // Same thread, once per output frame just before it is written: the level (0..255; larger values
    // are taken as 255) that frame `index` of the edited stream gets, or kKeepLevel to leave its
    // gains. `sourceLevel` is null here. The base leaves every frame as it is.
    virtual std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t* sourceLevel);

  private:
    // The pipeline's view of the callbacks above.
    class Feed final : public SegmentFeed {
      public:
        explicit Feed(CStreamRenderer& owner) : owner_(owner) {}
        bool NextSegment(PipelineSegment& segment) override;
        std::uint16_t FrameLevel(std::uint32_t index) override;

      private:
        CStreamRenderer& owner_;
    };

    bool WriteFrame(const OutputFrame& frame);
    // Before each frame is counted as written.
    void NoteBitRate(std::uint16_t kbps) {
        if (summary_.framesWritten == 0) {
            firstBitRate_ = kbps;
        } else if (kbps != firstBitRate_) {
            summary_.bitRateVaries = true;
        }
    }
    bool CopyRun();
    // What a run's check learnt of each frame it passed, for the frame's record once it is written.
    struct CheckedFrame {
        std::uint16_t bytes;
        std::uint16_t areaBytes;  // after the header and side information
        std::uint16_t level;
        std::uint16_t bitRate;
        std::uint16_t mode;
    };
    bool EmitRun(const std::uint8_t* bytes, std::uint64_t sourceByte, std::size_t size, std::uint32_t frames,
                 std::uint64_t& areaBytes);
    // `size` bytes out to the output, counted and in the CRC; false, with the failure noted, when
    // the output refuses them.
    bool WriteOut(const std::uint8_t* bytes, std::size_t size);
    bool Flush();
    bool Finish(bool ok);

    Feed feed_;
    FramePipeline pipeline_;
    zplatform::File* output_ = nullptr;
    CAudioSource* newSource_ = nullptr;
    double totalMs_ = 0.0;
    std::uint64_t outputPosition_ = 0;  // bytes handed to the output so far
    std::vector<std::uint8_t> buffer_;  // output bytes not yet written
    bool versionSet_ = false;
    bool crcOn_ = false;
    bool runsOn_ = true;
    std::unique_ptr<std::uint8_t[]> runBuffer_;  // source bytes of a run being checked and written
    std::vector<CheckedFrame> checked_;          // from the first frame of the run not yet written
    // The levels a run asked last: for the frame the pipeline starts again on, and the one after it
    // when that one ended the run. Neither is asked again.
    struct Asked {
        std::uint32_t index = 0;
        std::uint16_t level = kKeepLevel;
        bool valid = false;
    };
    Asked asked_[2];
    std::uint16_t outputCrc_ = 0;
    std::uint16_t firstBitRate_ = 0;
    RenderSummary summary_;
};

}  // namespace zstreamfile
