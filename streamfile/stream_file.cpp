#include "streamfile/stream_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "bitstream/side_info.h"
#include "streamfile/tag_ranges.h"

namespace zstreamfile {

using zplatform::FourCC;

namespace {

// The shortest Layer III frame: MPEG-2 at 8 kbit/s and 24 kHz, 576 samples in 24 bytes. A file
// holds at most one frame per that many bytes, which bounds the records its scan can make.
constexpr std::uint64_t kShortestFrameBytes = 24;
// References taken at once for the records a raw walk appends (CAudioSource::PrepayRefs).
constexpr std::uint32_t kPrepaidRefs = 1024;

}  // namespace

CStreamFile::~CStreamFile() {
    Close();
}

bool CStreamFile::Open(const std::filesystem::path& fileName, void* markBuffer, std::size_t markCapacity,
                       std::size_t* markBytes, std::size_t ringSize) {
    Close();
    riffMode_ = false;
    headerTaken_ = false;
    totalMs_ = 0.0;
    readError_ = 0;
    if (markBytes != nullptr) {
        *markBytes = 0;
    }
    source_ = SourceHandle(CAudioSource::Create());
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

    // Only a file that begins with a RIFF chunk is looked at as a container: in any other file the
    // chunk search hops through the audio (eight bytes a step through zeros) before it gives up.
    std::uint8_t magic[4] = {};
    const std::int64_t magicBytes = source_->GetFile().ReadAt(0, magic, sizeof magic);
    if (magicBytes < 0) {
        readError_ = errno != 0 ? errno : EIO;
        Close();
        return false;
    }
    const bool riffHead = magicBytes == 4 && std::memcmp(magic, "RIFF", 4) == 0;
    MpegWaveFormat format;
    std::uint32_t form = FourCC("WAVE");
    bool isContainer = riffHead && riff_.OpenForm(fileName, form, format.bytes, sizeof format.bytes);
    if (!isContainer && riff_.ReadError() != 0) {
        readError_ = riff_.ReadError();
        Close();
        return false;
    }
    if (riffHead && !isContainer) {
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
        if (riff_.ReadError() != 0) {
            readError_ = riff_.ReadError();
            Close();
            return false;
        }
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

    const zplatform::File& file = source_->GetFile();
    int tagReadError = 0;
    const std::uint64_t end = AudioEnd(file, fileBytes, &tagReadError);
    reader_ = tagReadError == 0 && MapAudio(end)
                  ? zbitstream::CreateMemoryReader(mapping_.Data(), mapping_.Size())
                  : zbitstream::CreateReader(ringSize, false);
    if (reader_ == nullptr) {
        Close();
        return false;
    }
    reader_->levelsOnly = true;
    input_.Reset(file, end);
    source_->SetAudioEnd(end);
    // Positions stay offsets from the file's start.
    const std::uint64_t start = isContainer ? 0 : AudioStart(file, end, &tagReadError);
    if (!isContainer) {
        source_->SetTagRanges(RangesBetween(start, end, fileBytes));
    }
    if (start > 0) {
        zbitstream::SeekReader(reader_, input_, start);
    }
    // Room for every frame the bytes could hold, set aside once: records then fill it in place
    // instead of growing piece by piece. It costs address space, not memory.
    source_->ReserveLevels(end > start ? (end - start) / kShortestFrameBytes + 1 : 0);
    if (!IsMapped()) {
        zbitstream::FillRing(reader_, input_);
    }
    if (riff_.ReadError() != 0 || tagReadError != 0 || input_.Error() != 0) {
        readError_ = riff_.ReadError() != 0 ? riff_.ReadError()
                     : tagReadError != 0    ? tagReadError
                                            : input_.Error();
        Close();
        return false;
    }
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
    source_->TrimLevels();
    Close();
    if (readError_ != 0) {
        OnScanFailed(readError_);
    }
}

void CStreamFile::ScanContainer() {
    const std::uint32_t count = riff_.FindSyncChunk();
    source_->ReserveLevels(count);
    for (std::uint32_t number = 1; number <= count; ++number) {
        LevelFields record;
        if (!riff_.ReadSyncRecord(record)) {
            continue;
        }
        if (!source_->AddLevel(record)) {
            continue;
        }
        OnFrameScanned(source_.Get(), number, record.level, record.position, record.sampleRate, record.mode,
                       record.bitRate, record.duration, record.time);
        if (frameLimit_ != 0 && source_->GetCount() >= frameLimit_) {
            break;
        }
    }
    riff_.Close();
    readError_ = riff_.ReadError();
    OnScanDone();
}

bool CStreamFile::MapAudio(std::uint64_t end) {
    const zplatform::File& file = source_->GetFile();
    // A hole mapped in would be read as pages of zeros; the block reader passes it without reading.
    if (!mappingAllowed_ || end == 0 || file.NextData(0) != 0 || file.NextHole(0) < end) {
        return false;
    }
    return mapping_.Map(file, end);
}

void CStreamFile::ScanRaw() {
    if (!IsMapped()) {
        WalkRaw();
        return;
    }
    const bool whole = zplatform::ReadGuarded(
        mapping_, [](void* self) { static_cast<CStreamFile*>(self)->WalkRaw(); }, this);
    if (!whole) {
        // A page of the file could not be read: it has shrunk since it was opened, or the disk
        // failed. Either way the frames found so far are no picture of the file.
        const std::int64_t size = source_->GetFile().Size();
        readError_ = size >= 0 && static_cast<std::uint64_t>(size) < mapping_.Size()
                         ? FileByteSource::kEndedEarly
                         : EIO;
        source_->ReturnPrepaid();
        OnScanDone();
    }
}

void CStreamFile::WalkRaw() {
    // The pages behind the walk are given back every few megabytes, so that a long file walked in
    // place keeps little of itself resident.
    constexpr std::uint64_t kReleaseStepBits = std::uint64_t{8} << 23;
    std::uint64_t nextRelease = kReleaseStepBits;
    for (;;) {
        if (reader_->searchPosition >= nextRelease && IsMapped()) {
            mapping_.ReleaseBefore(reader_->searchPosition / 8 - zbitstream::kProtectedBytes);
            nextRelease = reader_->searchPosition + kReleaseStepBits;
        }
        // Once frames are recorded (a stream's first frame may be its header frame, which a run
        // never takes), a run of frames goes in batches.
        if (source_->GetCount() > 0 && ReportRun()) {
            if (frameLimit_ != 0 && source_->GetCount() >= frameLimit_) {
                source_->ReturnPrepaid();
                OnScanDone();
                return;
            }
            continue;
        }
        switch (zbitstream::ParseFrame(reader_)) {
            case zbitstream::ParseResult::NeedData:
                if (zbitstream::FillRing(reader_, input_) == 0) {
                    readError_ = input_.Error() != 0 ? input_.Error() : readError_;
                    source_->ReturnPrepaid();
                    OnScanDone();
                    return;
                }
                break;
            case zbitstream::ParseResult::Ready:
                // The reader takes a frame after leading bytes only once the header after it confirms
                // it, so the first one is as much a frame as any other: its main data (and the next
                // frame's, which often lives in it) is real audio.
                if (reader_->header.layerCode == zbitstream::kLayer3) {
                    ReportRawFrame();
                    if (frameLimit_ != 0 && source_->GetCount() >= frameLimit_) {
                        source_->ReturnPrepaid();
                        OnScanDone();
                        return;
                    }
                }
                break;
            case zbitstream::ParseResult::Skipped:
                break;
        }
    }
}

bool CStreamFile::TakeHeaderFrame() {
    const zbitstream::FrameHeader& header = reader_->header;
    const zbitstream::SideInfo& side = reader_->sideInfo;
    // Only a stream's first frame can be its header, and a header reads no main data; the bytes
    // are looked at only then.
    if (source_->GetCount() > 0 || source_->GetHeaderFrame() != nullptr || reader_->framePosition % 8 != 0) {
        return false;
    }
    for (const auto& granule : side.granule) {
        for (const auto& channel : granule) {
            if (channel.part23Length != 0) {
                return false;
            }
        }
    }
    auto frame = std::make_shared<HeaderFrame>();
    frame->bytes.resize(header.frameLength / 8);
    const std::int64_t got =
        source_->GetFile().ReadAt(reader_->framePosition / 8, frame->bytes.data(), frame->bytes.size());
    if (got < 0) {
        readError_ = errno != 0 ? errno : EIO;
        return false;
    }
    if (got != static_cast<std::int64_t>(frame->bytes.size())) {
        return false;
    }
    frame->tag = zbitstream::FindInfoTag(frame->bytes.data(), frame->bytes.size());
    if (frame->tag.kind == zbitstream::InfoTagKind::None) {
        return false;
    }
    frame->position = reader_->framePosition;
    source_->SetHeaderFrame(std::move(frame));
    headerTaken_ = true;
    return true;
}

double CStreamFile::DurationOf(const zbitstream::FrameHeader& header) {
    // The duration depends only on the sample rate, which rarely changes within a file.
    const auto rateKind =
        static_cast<std::uint16_t>(header.syncExtension << 3 | header.id << 2 | header.sampleRateIndex);
    if (rateKind != durationKind_) {
        durationKind_ = rateKind;
        durationMs_ = zbitstream::FrameDurationMs(header);
    }
    return durationMs_;
}

void CStreamFile::ReportRawFrame() {
    if (source_->GetCount() == 0 && TakeHeaderFrame()) {
        return;
    }
    const zbitstream::FrameHeader& header = reader_->header;
    const std::uint16_t level = zbitstream::MaxGlobalGain(header, reader_->sideInfo);
    const double duration = DurationOf(header);
    totalMs_ += duration;
    const auto frameMs = static_cast<std::uint16_t>(duration);
    const auto timeMs = static_cast<std::uint32_t>(totalMs_);
    if (source_->PrepaidRefs() == 0) {
        source_->PrepayRefs(kPrepaidRefs);
    }
    if (!source_->AddLevel(reader_->framePosition, level, reader_->sampleRate, reader_->mode,
                           reader_->bitRate, frameMs, timeMs)) {
        return;
    }
    source_->SetLayerCode(header.layerCode);
    source_->SetVersionCode(zbitstream::VersionCode(header));
    // Numbers count audio frames: the header frame, parsed first, is none.
    OnFrameScanned(source_.Get(), reader_->framesParsed - (headerTaken_ ? 1 : 0), level,
                   reader_->framePosition, reader_->sampleRate, reader_->mode, reader_->bitRate, frameMs,
                   timeMs);
}

bool CStreamFile::ReportRun() {
    std::size_t capacity = kRunFrames;
    if (frameLimit_ != 0) {
        capacity = std::min<std::size_t>(capacity, frameLimit_ - source_->GetCount());
    }
    const std::size_t count = zbitstream::ParseRun(reader_, run_, capacity);
    if (count == 0) {
        return false;
    }
    const zbitstream::FrameHeader& header = reader_->header;
    const double duration = DurationOf(header);
    const auto frameMs = static_cast<std::uint16_t>(duration);
    const std::uint32_t sampleRate = reader_->sampleRate;
    const std::uint16_t mode = reader_->mode;
    // The reader stands after the last of them.
    std::uint32_t number = reader_->framesParsed - static_cast<std::uint32_t>(count) - (headerTaken_ ? 1 : 0);
    CAudioSource* source = source_.Get();
    bool added = false;
    for (std::size_t i = 0; i < count; ++i) {
        const zbitstream::RunFrame& frame = run_[i];
        ++number;
        totalMs_ += duration;
        const auto timeMs = static_cast<std::uint32_t>(totalMs_);
        if (source->PrepaidRefs() == 0) {
            source->PrepayRefs(kPrepaidRefs);
        }
        if (!source->AddLevel(frame.position, frame.level, sampleRate, mode, frame.bitRate, frameMs,
                              timeMs)) {
            continue;
        }
        added = true;
        OnFrameScanned(source, number, frame.level, frame.position, sampleRate, mode, frame.bitRate, frameMs,
                       timeMs);
    }
    if (added) {
        source->SetLayerCode(header.layerCode);
        source->SetVersionCode(zbitstream::VersionCode(header));
    }
    return true;
}

void CStreamFile::Close() {
    if (source_ != nullptr) {
        source_->ReturnPrepaid();
    }
    riffMode_ = false;
    riff_.Close();
    zbitstream::DestroyReader(reader_);
    reader_ = nullptr;
    input_ = FileByteSource();
    mapping_.Unmap();
    // Deletes the source when no frame entry took a reference on it.
    source_.Reset();
}

void CStreamFile::OnFrameScanned(CAudioSource* /*source*/, std::uint32_t /*frameNumber*/,
                                 std::uint16_t /*level*/, std::uint64_t /*position*/,
                                 std::uint32_t /*sampleRate*/, std::uint16_t /*mode*/,
                                 std::uint16_t /*bitRate*/, std::uint16_t /*duration*/,
                                 std::uint32_t /*time*/) {}

void CStreamFile::OnScanDone() {}

void CStreamFile::OnScanFailed(int /*error*/) {}

}  // namespace zstreamfile
