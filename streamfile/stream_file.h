#pragma once
// Turns a file into level records: opens it as a RIFF container with a frame index or as a raw MPEG
// audio bitstream, then walks it, appending one LevelRecord per Layer III frame to a new CAudioSource
// and reporting each frame to OnFrameScanned. Levels and times come from the headers and side
// information alone; nothing is decoded.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "bitstream/frame_reader.h"
#include "platform/file_mapping.h"
#include "streamfile/audio_source.h"
#include "streamfile/file_byte_source.h"
#include "streamfile/riff_file.h"

namespace zstreamfile {

class CStreamFile {
  public:
    CStreamFile() = default;
    virtual ~CStreamFile();
    CStreamFile(const CStreamFile&) = delete;
    CStreamFile& operator=(const CStreamFile&) = delete;

    // Opens `fileName` and creates the source the scan fills; the source keeps the file open for
    // reading for its whole life. A RIFF container's "mark" body (at most `markCapacity` bytes) goes
    // into `markBuffer` and its length into `markBytes`, also when the container has no frame index.
    // False, with everything closed, when memory runs out or the file cannot be opened. A file that is
    // no container and holds no frame opens all the same and scans to no frames.
    bool Open(const std::filesystem::path& fileName, void* markBuffer, std::size_t markCapacity,
              std::size_t* markBytes, std::size_t ringSize = zbitstream::kScanRingBytes);
    // Walks the whole file, calling OnFrameScanned per frame and OnScanDone at the end, then Close.
    // Does nothing when nothing is open.
    void Scan();
    // Releases the reader and the container. The source stays with whoever holds references on it; one
    // that nobody holds a reference on by now (no frame found, or never scanned) is deleted.
    void Close();

    // Whether Open may walk a raw file in place in memory (the default) rather than read it in
    // blocks. Both give the same frames; files with holes are always read in blocks, where a hole
    // costs no reading at all.
    void AllowMapping(bool allowed) { mappingAllowed_ = allowed; }
    // Ends the walk once `count` audio frames have been reported, as if the data ended there (0, the
    // default: walk to the end). For callers that need only a file's first frames.
    void StopAfterFrames(std::uint32_t count) { frameLimit_ = count; }
    // Whether the file open now is walked in place.
    bool IsMapped() const { return mapping_.Data() != nullptr; }

    bool IsRiffMode() const { return riffMode_; }
    // Eight times the file's length in bytes: the range of the positions reported per frame.
    std::uint64_t GetFileSizeBits() const { return fileSizeBits_; }
    // The source being filled, between Open and Close.
    CAudioSource* GetSource() const { return source_.Get(); }
    // Why the last Open failed or the last Scan stopped before the end of the file: errno of a read
    // that failed, or FileByteSource::kEndedEarly when the file ended before the size it had when it
    // was opened. 0 when it read the whole file. A scan that stopped early has reported only some of
    // the file's frames: what it found is no picture of the file.
    int GetReadError() const { return readError_; }

  protected:
    // Called on the thread running Scan (the user-interface thread) once per frame, after the frame's
    // LevelRecord has been appended to `source` as its last record. Frame numbers count from 1; in raw
    // mode they follow the reader's frame count, so a gap of bad data does not renumber later frames.
    // The source's new reference for this record is the callee's to hand to the frame entry it makes.
    // Must not call Scan, Open or Close. The base does nothing.
    virtual void OnFrameScanned(CAudioSource* source, std::uint32_t frameNumber, std::uint16_t level,
                                std::uint64_t position, std::uint32_t sampleRate, std::uint16_t mode,
                                std::uint16_t bitRate, std::uint16_t duration, std::uint32_t time);
    // Called on the same thread once the data is exhausted, before the scan closes the file; the
    // source is still held by the stream file. The base does nothing.
    virtual void OnScanDone();
    // Called on the same thread after OnScanDone and Close when the scan stopped at a read error
    // (GetReadError()): the frames reported are only part of the file. The source is no longer held
    // by the stream file. The base does nothing.
    virtual void OnScanFailed(int error);

  private:
    void ScanContainer();
    void ScanRaw();
    void WalkRaw();
    // Reads the audio from 0 to `end` in place when it may be and the file has no hole there.
    bool MapAudio(std::uint64_t end);
    // FrameDurationMs of a frame with this header, worked out again only when the rate changes.
    double DurationOf(const zbitstream::FrameHeader& header);
    void ReportRawFrame();
    // Reports the frames of a run the reader takes at once; false when the next frame is none.
    bool ReportRun();
    // Keeps the frame just parsed as the source's header frame when it is one; false otherwise.
    bool TakeHeaderFrame();

    CRiffFile riff_;
    zbitstream::FrameReader* reader_ = nullptr;
    // Keeps the source alive while the scan fills it, also before and after any entry holds it.
    SourceHandle source_;
    FileByteSource input_;
    zplatform::FileMapping mapping_;
    bool mappingAllowed_ = true;
    std::uint32_t frameLimit_ = 0;
    bool riffMode_ = false;
    std::uint64_t fileSizeBits_ = 0;
    double totalMs_ = 0.0;
    // FrameDurationMs of the last frame and the sample-rate fields it came from (none yet).
    std::uint16_t durationKind_ = 0xFFFF;
    double durationMs_ = 0.0;
    bool headerTaken_ = false;
    std::uint16_t layerCode_ = 0;
    int readError_ = 0;
    static constexpr std::size_t kRunFrames = 64;
    zbitstream::RunFrame run_[kRunFrames];
};

}  // namespace zstreamfile
