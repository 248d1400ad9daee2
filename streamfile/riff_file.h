#pragma once
// A RIFF container of form "WAVE" or "MPEG" that holds MPEG audio with a ready-made frame index (the
// "sync" chunk of 20-byte records) and a marker block (the "mark" chunk). Read only.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/riff_reader.h"
#include "streamfile/audio_source.h"

namespace zstreamfile {

// The fields of the "fmt " body that the container's layer and version come from.
struct MpegWaveFormat {
    static constexpr std::size_t kBytes = 40;
    static constexpr std::size_t kHeadLayerOffset = 18;
    static constexpr std::size_t kHeadFlagsOffset = 30;
    static constexpr std::uint16_t kHeadLayer2 = 2;
    static constexpr std::uint16_t kHeadLayer3 = 4;
    static constexpr std::uint16_t kFlagMpeg1 = 16;

    // A body shorter than 40 bytes leaves the rest as these presets: Layer III, MPEG-1.
    MpegWaveFormat();
    std::uint16_t HeadLayer() const;
    std::uint16_t HeadFlags() const;

    unsigned char bytes[kBytes];
};

class CRiffFile {
  public:
    // Opens the file and enters its RIFF chunk of this form type. With a format buffer, also reads
    // min(size, capacity) bytes of the "fmt " chunk into it; a missing "fmt " chunk is no failure. False,
    // with the file closed, when the file cannot be opened or holds no such RIFF chunk.
    bool OpenForm(const std::filesystem::path& fileName, std::uint32_t formType, void* format,
                  std::size_t capacity);
    // Looks for the "sync" chunk from the read position and enters it: gives its record count (the
    // records that really lie in the file, a remainder of the size ignored, and no more than the rest
    // of the file could hold frames for), 0 when there is no open container or no such chunk.
    std::uint32_t FindSyncChunk();
    // Reads the next record of the "sync" chunk; false, with `record` untouched, unless all 20 bytes
    // were read.
    bool ReadSyncRecord(LevelFields& record);
    // Leaves the "sync" chunk and looks for "mark" after it; when no "sync" chunk was found, looks from
    // the first sub-chunk instead, so that a container's markers are delivered whenever it holds them.
    // Reads at most `capacity` bytes of the body and sets `bytes` to the bytes read. True when the whole
    // body was read; false when there is no open container, no buffer or no "mark" chunk.
    bool ReadMarkChunk(void* buffer, std::size_t capacity, std::size_t& bytes);
    void Close();
    // errno of a read that failed since the last OpenForm (also one that made it fail), 0 when none
    // did: the container then cannot be read as it is.
    int ReadError() const { return readError_; }

    // Every record names a frame whose header at least lies in the file outside the index.
    static constexpr std::uint64_t kFrameHeaderBytes = 4;

  private:
    void NoteReadError();

    zplatform::RiffReader reader_;
    zplatform::RiffChunk riff_;
    zplatform::RiffChunk chunk_;
    bool inSync_ = false;
    int readError_ = 0;
};

}  // namespace zstreamfile
