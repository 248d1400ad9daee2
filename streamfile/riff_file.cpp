/*
 * Walks a RIFF container through one reader: the form and its format body first, then the frame
 * index record by record, then the marker block. riff_ is the parent of every chunk search, and
 * chunk_ is the index while inSync_ is set. The searches depend on the read position, so each step
 * leaves it where the next one starts.
 */
#include "streamfile/riff_file.h"

#include <algorithm>
#include <cstring>

namespace zstreamfile {

using zplatform::FourCC;

// Only the low bytes are set; the zeroed high bytes make the little-endian getters give 4 and 16.
MpegWaveFormat::MpegWaveFormat() : bytes{} {
    bytes[kHeadLayerOffset] = kHeadLayer3;
    bytes[kHeadFlagsOffset] = kFlagMpeg1;
}

std::uint16_t MpegWaveFormat::HeadLayer() const {
    return static_cast<std::uint16_t>(bytes[kHeadLayerOffset] | bytes[kHeadLayerOffset + 1] << 8);
}

std::uint16_t MpegWaveFormat::HeadFlags() const {
    return static_cast<std::uint16_t>(bytes[kHeadFlagsOffset] | bytes[kHeadFlagsOffset + 1] << 8);
}

bool CRiffFile::OpenForm(const std::filesystem::path& fileName, std::uint32_t formType, void* format,
                         std::size_t capacity) {
    Close();
    readError_ = 0;
    if (!reader_.Open(fileName) || !reader_.DescendForm(formType, riff_)) {
        // Close leaves readError_ alone, so the reason outlives the closed file.
        NoteReadError();
        Close();
        return false;
    }
    if (format != nullptr) {
        zplatform::RiffChunk fmt;
        if (reader_.DescendChunk(FourCC("fmt "), riff_, fmt)) {
            reader_.Read(fmt, format, std::min<std::uint64_t>(fmt.bodyAvailable, capacity));
            reader_.Ascend(fmt);
        } else {
            // FindSyncChunk searches from the read position, so the failed search must not leave
            // it further on.
            reader_.Rewind(riff_);
        }
        NoteReadError();
    }
    return true;
}

void CRiffFile::NoteReadError() {
    // The first error is kept; later ones don't replace it.
    if (readError_ == 0) {
        readError_ = reader_.Error();
    }
}

std::uint32_t CRiffFile::FindSyncChunk() {
    inSync_ = false;
    if (!reader_.IsOpen() || !reader_.DescendChunk(FourCC("sync"), riff_, chunk_)) {
        NoteReadError();
        return 0;
    }
    inSync_ = true;
    // Every record names a frame, and no frame lies inside the index itself: a sparse file can
    // claim millions of records in a few kilobytes on disk, each of which would take memory.
    const std::uint64_t records = chunk_.bodyAvailable / LevelFields::kSyncRecordBytes;
    // With 4,000,000 index bytes in a file of 4,000,100, the 200,000 records are cut to 100 / 4 =
    // 25.
    const std::uint64_t frameRoom = (reader_.FileSize() - chunk_.bodyAvailable) / kFrameHeaderBytes;
    return static_cast<std::uint32_t>(std::min(records, frameRoom));
}

bool CRiffFile::ReadSyncRecord(LevelFields& record) {
    if (!inSync_) {
        return false;
    }
    unsigned char bytes[LevelFields::kSyncRecordBytes];
    if (reader_.Read(chunk_, bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) {
        NoteReadError();
        return false;
    }
    record = LevelFields::FromSyncRecord(bytes);
    return true;
}

bool CRiffFile::ReadMarkChunk(void* buffer, std::size_t capacity, std::size_t& bytes) {
    bytes = 0;
    if (!reader_.IsOpen() || buffer == nullptr) {
        return false;
    }
    if (inSync_) {
        reader_.Ascend(chunk_);
        // From here ReadSyncRecord refuses, and a second call searches from the first sub-chunk.
        inSync_ = false;
    } else {
        reader_.Rewind(riff_);
    }
    zplatform::RiffChunk mark;
    if (!reader_.DescendChunk(FourCC("mark"), riff_, mark)) {
        NoteReadError();
        return false;
    }
    const std::int64_t got =
        reader_.Read(mark, buffer, std::min<std::uint64_t>(mark.bodyAvailable, capacity));
    NoteReadError();
    bytes = got > 0 ? static_cast<std::size_t>(got) : 0;
    reader_.Ascend(mark);
    // Measured against the declared size: a 100-byte chunk read into 60 bytes gives false, with
    // `bytes` 60.
    return bytes == mark.size;
}

void CRiffFile::Close() {
    reader_.Close();
    riff_ = {};
    chunk_ = {};
    inSync_ = false;
}

}  // namespace zstreamfile
