#include "streamfile/stream_file.h"

#include <cstring>

#include "bitstream/side_info.h"
#include "bitstream/tags.h"

namespace zstreamfile {

using zplatform::FourCC;

namespace {

// The byte after the ID3v2 tags at the start of a file, 0 when there are none. Cover art and text in
// a tag hold byte runs that look like frame headers, and a false frame taken there can swallow the
// real first frames.
std::uint64_t AudioStart(const zplatform::File& file, std::uint64_t end) {
    std::uint64_t at = 0;
    std::uint8_t header[zbitstream::kId3v2HeaderBytes];
    while (at < end && file.ReadAt(at, header, sizeof header) == static_cast<std::int64_t>(sizeof header)) {
        const std::uint64_t tag = zbitstream::Id3v2TagSize(header, sizeof header);
        if (tag == 0) {
            break;
        }
        at += tag;
    }
    return at < end ? at : end;
}

// The byte where trailing ID3v1 and APEv2 tags begin (the file's end when there are none): a tag's
// bytes can hold a valid header that would otherwise be taken as a frame after the last one.
std::uint64_t AudioEnd(const zplatform::File& file, std::uint64_t size) {
    std::uint64_t end = size;
    std::uint8_t tail[zbitstream::kId3v1Bytes];
    if (end >= sizeof tail &&
        file.ReadAt(end - sizeof tail, tail, sizeof tail) == static_cast<std::int64_t>(sizeof tail) &&
        zbitstream::IsId3v1Tag(tail, sizeof tail)) {
        end -= sizeof tail;
    }
    std::uint8_t footer[zbitstream::kApeFooterBytes];
    if (end >= sizeof footer &&
        file.ReadAt(end - sizeof footer, footer, sizeof footer) == static_cast<std::int64_t>(sizeof footer)) {
        const std::uint64_t tag = zbitstream::ApeTagSize(footer, sizeof footer);
        if (tag > 0 && tag <= end) {
            end -= tag;
        }
    }
    return end;
}

}  // namespace

CStreamFile::~CStreamFile() {
    Close();
}

bool CStreamFile::Open(const std::filesystem::path& fileName, void* markBuffer, std::size_t markCapacity,
                       std::size_t* markBytes, std::size_t ringSize) {
    Close();
    riffMode_ = false;
    locked_ = false;
    totalMs_ = 0.0;
    if (markBytes != nullptr) {
        *markBytes = 0;
    }
    source_ = CAudioSource::Create();
    if (source_ == nullptr) {
        return false;
    }
    if (!source_->OpenFile(fileName)) {
        Close();
        return false;
    }
    const std::int64_t size = source_->GetFile().Size();
    const std::uint64_t fileBytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    fileSizeBits_ = fileBytes * 8;

    MpegWaveFormat format;
    std::uint32_t form = FourCC("WAVE");
    bool isContainer = riff_.OpenForm(fileName, form, format.bytes, sizeof format.bytes);
    if (!isContainer) {
        form = FourCC("MPEG");
        isContainer = riff_.OpenForm(fileName, form, nullptr, 0);
    }
    if (isContainer) {
        const std::uint32_t count = riff_.FindSyncChunk();
        std::size_t got = 0;
        riff_.ReadMarkChunk(markBuffer, markCapacity, got);
        if (markBytes != nullptr) {
            *markBytes = got;
        }
        riff_.Close();
        if (count > 0 && riff_.OpenForm(fileName, form, nullptr, 0)) {
            riffMode_ = true;
            layerCode_ =
                format.HeadLayer() == MpegWaveFormat::kHeadLayer2 ? zbitstream::kLayer2 : zbitstream::kLayer3;
            source_->SetLayerCode(layerCode_);
            source_->SetVersionCode((format.HeadFlags() & MpegWaveFormat::kFlagMpeg1) != 0
                                        ? zbitstream::kVersionMpeg1
                                        : zbitstream::kVersionMpeg2);
            return true;
        }
    }

    reader_ = zbitstream::CreateReader(ringSize, false);
    if (reader_ == nullptr) {
        Close();
        return false;
    }
    const zplatform::File& file = source_->GetFile();
    const std::uint64_t end = AudioEnd(file, fileBytes);
    input_.Reset(file, end);
    // Positions stay offsets from the file's start; the first frame after a tag is still not
    // reported, since nothing precedes it directly.
    const std::uint64_t start = isContainer ? 0 : AudioStart(file, end);
    if (start > 0) {
        zbitstream::SeekReader(reader_, input_, start);
    }
    zbitstream::FillRing(reader_, input_);
    return true;
}

void CStreamFile::Scan() {
    if (source_ == nullptr) {
        return;
    }
    if (riffMode_) {
        ScanContainer();
    } else if (reader_ != nullptr) {
        ScanRaw();
    }
    Close();
}

void CStreamFile::ScanContainer() {
    const std::uint32_t count = riff_.FindSyncChunk();
    for (std::uint32_t number = 1; number <= count; ++number) {
        LevelRecord record;
        if (!riff_.ReadSyncRecord(record)) {
            continue;
        }
        if (!source_->AddLevel(record.position, record.level, record.sampleRate, record.mode, record.bitRate,
                               record.duration, record.time)) {
            continue;
        }
        OnFrameScanned(source_, number, record.level, record.position, record.sampleRate, record.mode,
                       record.bitRate, record.duration, record.time);
    }
    riff_.Close();
    OnScanDone();
}

void CStreamFile::ScanRaw() {
    for (;;) {
        switch (zbitstream::ParseFrame(reader_)) {
            case zbitstream::ParseResult::NeedData:
                if (zbitstream::FillRing(reader_, input_) == 0) {
                    OnScanDone();
                    return;
                }
                break;
            case zbitstream::ParseResult::Ready:
                // A stream is taken up only at a frame that begins at bit 0 of the file or directly
                // after another valid frame.
                if (!locked_ && reader_->consecutiveFrames == 0) {
                    reader_->framesParsed = 0;
                } else if (reader_->header.layerCode == zbitstream::kLayer3) {
                    ReportRawFrame();
                }
                break;
            case zbitstream::ParseResult::Skipped:
                break;
        }
    }
}

void CStreamFile::ReportRawFrame() {
    const zbitstream::FrameHeader& header = reader_->header;
    const std::uint16_t level = zbitstream::MaxGlobalGain(header, reader_->sideInfo);
    const double duration = zbitstream::FrameDurationMs(header);
    totalMs_ += duration;
    locked_ = true;
    const auto frameMs = static_cast<std::uint16_t>(duration);
    const auto timeMs = static_cast<std::uint32_t>(totalMs_);
    if (!source_->AddLevel(reader_->framePosition, level, reader_->sampleRate, reader_->mode,
                           reader_->bitRate, frameMs, timeMs)) {
        return;
    }
    source_->SetLayerCode(header.layerCode);
    source_->SetVersionCode(zbitstream::VersionCode(header));
    OnFrameScanned(source_, reader_->framesParsed, level, reader_->framePosition, reader_->sampleRate,
                   reader_->mode, reader_->bitRate, frameMs, timeMs);
}

void CStreamFile::Close() {
    // The window-message pump of the old platform's close served only its user interface; nothing
    // here blocks, so there is nothing to keep responsive.
    riffMode_ = false;
    riff_.Close();
    zbitstream::DestroyReader(reader_);
    reader_ = nullptr;
    input_ = FileByteSource();
    if (source_ != nullptr) {
        // Deletes the source only when no frame entry took a reference on it.
        source_->Release(0);
        source_ = nullptr;
    }
}

void CStreamFile::OnFrameScanned(CAudioSource* /*source*/, std::uint32_t /*frameNumber*/,
                                 std::uint16_t /*level*/, std::uint64_t /*position*/,
                                 std::uint32_t /*sampleRate*/, std::uint16_t /*mode*/,
                                 std::uint16_t /*bitRate*/, std::uint16_t /*duration*/,
                                 std::uint32_t /*time*/) {}

void CStreamFile::OnScanDone() {}

}  // namespace zstreamfile
