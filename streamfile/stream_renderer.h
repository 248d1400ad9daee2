#pragma once
// Writes an edited stream, a sequence of segments (runs of consecutive frames of one source), as a
// plain MPEG audio bitstream: every Layer III frame re-read from its source's open file by a
// rewriting FrameReader, its gains set to the level the caller asks for, its main data relinked
// across joins, its CRC recomputed, and its bytes copied. Nothing is decoded. Frames are written
// late, once no later frame can put main data into their free tails; the reader holds them in
// copies of their own (held_frames.h), so no refill of the ring can touch them.
//
// Output frames are always byte-aligned: a frame of a source whose frames start inside a byte is
// shifted into whole bytes when it is taken.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bitstream/frame_reader.h"
#include "platform/file.h"
#include "streamfile/audio_source.h"
#include "streamfile/file_byte_source.h"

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
    // Seek position asking for the automatic pre-roll: reading starts 4096 bytes before the
    // segment's first frame, or at the file's start.
    static constexpr std::uint64_t kAutoPreRoll = ~std::uint64_t{0};
    static constexpr std::uint64_t kAutoPreRollBytes = 4096;
    static constexpr std::uint16_t kKeepLevel = 0xFFFF;

    CStreamRenderer() = default;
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

  protected:
    // User-interface thread (the thread running Render), once per segment after the first: the next
    // segment, or false when there is none. `source` is the segment's source, read through its open
    // file (`fileName` is for messages only); the bit positions, in that file, are of the segment's
    // first frame, its last frame, and where reading starts (kAutoPreRoll for the automatic rule).
    // Reading should start early enough for the reservoir to hold the main data of the segment's
    // first frames: nine frames before it is the document's rule.
    virtual bool NextSegment(CAudioSource*& source, std::string& fileName, std::uint64_t& startBits,
                             std::uint64_t& endBits, std::uint64_t& seekBits);
    // Same thread, after every frame taken for writing, with its bit position in its source. The
    // base does nothing; a shell may keep its interface alive here.
    virtual void OnRenderProgress(std::uint64_t framePosition);
    // Same thread, once per output frame just before it is written: the level (0..255; larger values
    // are taken as 255) that frame `index` of the edited stream gets, or kKeepLevel to leave its
    // gains. `sourceLevel` is null here. The base leaves every frame as it is.
    virtual std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t* sourceLevel);

    // Ends the current segment and moves to the next one NextSegment gives, seeking the reader to
    // its pre-roll; the held frames are kept. False when there is none or its source cannot be read
    // (then the summary's failure is NoSource).
    bool OpenNextSegment();
    // Writes the held frames no later frame can change (with `flush`, all of them): level, CRC,
    // bytes, level record. False when the output refused the bytes.
    bool WritePendingFrame(bool flush);

  private:
    bool BeginSegment(CAudioSource* source, std::uint64_t startBits, std::uint64_t endBits,
                      std::uint64_t seekBits);
    void EndSegment();
    void HoldCurrentFrame();
    bool Flush();
    bool Finish(bool ok);

    zplatform::File* output_ = nullptr;
    CAudioSource* newSource_ = nullptr;
    zbitstream::FrameReader* reader_ = nullptr;
    FileByteSource input_;

    // The segment being read.
    CAudioSource* segmentSource_ = nullptr;
    std::uint64_t segmentStart_ = 0;
    std::uint64_t segmentEnd_ = 0;
    std::uint32_t segmentTaken_ = 0;     // frames of this segment taken for writing
    std::int64_t segmentExpected_ = -1;  // its frame count by the source's records, -1 unknown
    bool segmentComplete_ = false;       // its last frame was taken
    bool segmentFromPreRoll_ = false;    // reading began before its first frame, and may retry there
    // Edited-stream index of the segment's first frame: FrameLevels' index stays that of the
    // document's list even when an earlier segment ended early.
    std::uint32_t segmentBase_ = 0;

    double totalMs_ = 0.0;
    std::uint64_t outputPosition_ = 0;  // bytes handed to the output so far
    std::vector<std::uint8_t> buffer_;  // output bytes not yet written
    bool versionSet_ = false;
    RenderSummary summary_;
};

}  // namespace zstreamfile
