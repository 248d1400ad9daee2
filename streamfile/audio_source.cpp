#include "streamfile/audio_source.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "bitstream/byte_order.h"
#include "bitstream/frame_header.h"

namespace zstreamfile {

static_assert(sizeof(LevelRecord) == 16);

namespace {

// A record's format word: sample-rate code in bits 8-11, mode in bits 6-7, bit rate / 8 in bits 0-5.
// Every other value marks fields kept whole.
constexpr std::uint16_t kWideFormat = 0xFFFF;
constexpr unsigned kRateShift = 8;
constexpr unsigned kModeShift = 6;
constexpr std::uint16_t kModeMask = 3;
constexpr std::uint16_t kBitRateMask = 63;
constexpr std::uint16_t kBitRateStep = 8;

// Code 0 is no sample rate (and no duration); codes 1-9 are the nine rates of MPEG-1, 2 and 2.5.
struct RateCodes {
    static constexpr unsigned kCount = 10;
    std::uint32_t hz[16] = {};
    std::uint16_t duration[16] = {};

    RateCodes() {
        struct Fields {
            std::uint16_t syncExtension, id;
        };
        constexpr Fields kVersions[] = {{1, 1}, {1, 0}, {0, 0}};
        unsigned code = 1;
        for (const Fields& version : kVersions) {
            for (std::uint16_t index = 0; index < 3; ++index, ++code) {
                zbitstream::FrameHeader header;
                header.syncExtension = version.syncExtension;
                header.id = version.id;
                header.layerCode = zbitstream::kLayer3;
                header.sampleRateIndex = index;
                hz[code] = zbitstream::SampleRateHz(header);
                // The scanner and the renderer truncate the same value.
                duration[code] = static_cast<std::uint16_t>(zbitstream::FrameDurationMs(header));
            }
        }
    }
};

// Built on first use, so that no other static initialiser can find it empty.
const RateCodes& Rates() {
    static const RateCodes rates;
    return rates;
}

std::uint16_t PackFormat(std::uint32_t sampleRate, std::uint16_t mode, std::uint16_t bitRate,
                         std::uint16_t duration) {
    if (mode > kModeMask || bitRate % kBitRateStep != 0 || bitRate / kBitRateStep > kBitRateMask) {
        return kWideFormat;
    }
    const RateCodes& rates = Rates();
    for (unsigned code = 0; code < RateCodes::kCount; ++code) {
        if (rates.hz[code] == sampleRate) {
            if (rates.duration[code] != duration) {
                return kWideFormat;
            }
            return static_cast<std::uint16_t>(code << kRateShift | unsigned{mode} << kModeShift |
                                              unsigned{bitRate} / kBitRateStep);
        }
    }
    return kWideFormat;
}

unsigned RateCode(std::uint16_t format) {
    return format >> kRateShift & 15u;
}

std::uint64_t PageBytes() {
    static const std::uint64_t bytes = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::uint64_t>(page) : std::uint64_t{4096};
    }();
    return bytes;
}

// Large enough for the kernel to back it with huge pages, which spares a fault per 4 KiB. The kernel
// aligns a mapping to them only when its length is a whole number of them.
constexpr std::uint64_t kHugePageBytes = 2 * 1024 * 1024;

std::uint64_t RoundUp(std::uint64_t bytes, std::uint64_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// The bytes `records` records fill, in whole pages.
std::uint64_t BytesFor(std::uint64_t records) {
    return RoundUp(records * sizeof(LevelRecord), PageBytes());
}

// The bytes a mapping for `records` records takes.
std::uint64_t MappedBytes(std::uint64_t records) {
    const std::uint64_t bytes = BytesFor(records);
    return bytes >= kHugePageBytes ? RoundUp(bytes, kHugePageBytes) : bytes;
}

// The first mapping of a source that was told nothing of its size: one page.
constexpr std::uint64_t kFirstRecords = 256;
// A frame number is 32 bits.
constexpr std::uint64_t kMaxRecords = std::numeric_limits<std::uint32_t>::max();

}  // namespace

LevelFields LevelFields::FromSyncRecord(const unsigned char (&bytes)[kSyncRecordBytes]) {
    LevelFields record;
    record.position = zbitstream::LoadLe32(bytes + 0);
    record.level = zbitstream::LoadLe16(bytes + 4);
    record.sampleRate = zbitstream::LoadLe32(bytes + 6);
    record.mode = zbitstream::LoadLe16(bytes + 10);
    record.bitRate = zbitstream::LoadLe16(bytes + 12);
    record.duration = zbitstream::LoadLe16(bytes + 14);
    record.time = zbitstream::LoadLe32(bytes + 16);
    return record;
}

bool LevelFields::ToSyncRecord(unsigned char (&bytes)[kSyncRecordBytes]) const {
    if (position > UINT32_MAX) {
        return false;
    }
    zbitstream::StoreLe32(bytes + 0, static_cast<std::uint32_t>(position));
    zbitstream::StoreLe16(bytes + 4, level);
    zbitstream::StoreLe32(bytes + 6, sampleRate);
    zbitstream::StoreLe16(bytes + 10, mode);
    zbitstream::StoreLe16(bytes + 12, bitRate);
    zbitstream::StoreLe16(bytes + 14, duration);
    zbitstream::StoreLe32(bytes + 16, time);
    return true;
}

CAudioSource* CAudioSource::Create() {
    return new (std::nothrow) CAudioSource();
}

CAudioSource::~CAudioSource() {
    if (records_ != nullptr) {
        ::munmap(records_, MappedBytes(capacity_));
    }
}

std::uint32_t CAudioSource::AddRef(std::uint32_t n) {
    refCount_.fetch_add(n);
    return n;
}

std::uint32_t CAudioSource::Release(std::uint32_t n) {
    std::uint32_t count = refCount_.load();
    std::uint32_t left = 0;
    do {
        left = count > n ? count - n : 0;
    } while (!refCount_.compare_exchange_weak(count, left));
    if (left == 0) {
        delete this;
    }
    return left;
}

void CAudioSource::OnLevelAdded(LevelRecord* /*record*/) {}

bool CAudioSource::Remap(std::uint64_t records) {
    records = std::max<std::uint64_t>(records, count_);
    const std::uint64_t bytes = MappedBytes(records);
    const std::uint64_t oldBytes = MappedBytes(capacity_);
    if (records_ != nullptr && bytes == oldBytes) {
        return true;
    }
    if (bytes == 0) {
        if (records_ != nullptr) {
            ::munmap(records_, oldBytes);
        }
        records_ = nullptr;
        capacity_ = 0;
        return true;
    }
    void* mapped = nullptr;
    if (records_ == nullptr) {
        // Reserved address space, not memory: only the pages records reach are ever backed.
        mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    } else {
        mapped = ::mremap(records_, oldBytes, bytes, MREMAP_MAYMOVE);
    }
    if (mapped == MAP_FAILED) {
        return false;
    }
    if (bytes >= kHugePageBytes) {
        ::madvise(mapped, bytes, MADV_HUGEPAGE);
    }
    records_ = static_cast<LevelRecord*>(mapped);
    capacity_ = bytes / sizeof(LevelRecord);
    return true;
}

bool CAudioSource::ReserveLevels(std::uint64_t count) {
    count = std::min(count, kMaxRecords);
    return count <= capacity_ || Remap(count);
}

void CAudioSource::TrimLevels() {
    Remap(count_);
}

bool CAudioSource::AddLevel(const LevelFields& fields) {
    return AddLevel(fields.position, fields.level, fields.sampleRate, fields.mode, fields.bitRate,
                    fields.duration, fields.time);
}

bool CAudioSource::AddLevel(std::uint64_t position, std::uint16_t level, std::uint32_t sampleRate,
                            std::uint16_t mode, std::uint16_t bitRate, std::uint16_t duration,
                            std::uint32_t time) {
    const std::uint32_t index = count_;
    if (index == capacity_ &&
        (index >= kMaxRecords || !Remap(std::min(std::max(capacity_ * 2, kFirstRecords), kMaxRecords)))) {
        return false;
    }
    const std::uint16_t format = PackFormat(sampleRate, mode, bitRate, duration);
    if (format == kWideFormat) {
        try {
            wide_.push_back(WideFormat{index, sampleRate, mode, bitRate, duration});
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    LevelRecord* record = &records_[index];
    record->position_ = position;
    record->time_ = time;
    record->level_ = level;
    record->format_ = format;
    ++count_;
    AddRef(1);
    OnLevelAdded(record);
    return true;
}

void CAudioSource::MovePositions(std::int64_t bits) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        LevelRecord& record = records_[i];
        record.position_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(record.position_) + bits);
    }
}

const CAudioSource::WideFormat& CAudioSource::WideAt(std::uint32_t index) const {
    // Every record marked wide has its entry.
    return *std::lower_bound(wide_.begin(), wide_.end(), index,
                             [](const WideFormat& wide, std::uint32_t at) { return wide.index < at; });
}

const LevelRecord* CAudioSource::GetRecord(std::uint32_t index) const {
    if (count_ == 0) {
        return nullptr;
    }
    return &records_[index < count_ ? index : count_ - 1];
}

LevelFields CAudioSource::GetFields(std::uint32_t index) const {
    LevelFields fields;
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return fields;
    }
    fields.position = record->position_;
    fields.time = record->time_;
    fields.level = record->level_;
    fields.sampleRate = GetSampleRate(index);
    fields.mode = GetChannelMode(index);
    fields.bitRate = GetBitRate(index);
    fields.duration = GetFrameDuration(index);
    return fields;
}

std::uint64_t CAudioSource::GetPosition(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->position_ : 0;
}

std::uint16_t CAudioSource::GetLevel(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->level_ : 0;
}

std::uint32_t CAudioSource::GetSampleRate(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (record->format_ == kWideFormat) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).sampleRate;
    }
    return Rates().hz[RateCode(record->format_)];
}

std::uint16_t CAudioSource::GetChannelMode(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (record->format_ == kWideFormat) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).mode;
    }
    return static_cast<std::uint16_t>(record->format_ >> kModeShift & kModeMask);
}

std::uint16_t CAudioSource::GetBitRate(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (record->format_ == kWideFormat) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).bitRate;
    }
    return static_cast<std::uint16_t>((record->format_ & kBitRateMask) * kBitRateStep);
}

std::uint16_t CAudioSource::GetFrameDuration(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (record->format_ == kWideFormat) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).duration;
    }
    return Rates().duration[RateCode(record->format_)];
}

std::uint32_t CAudioSource::GetTime(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->time_ : 0;
}

bool CAudioSource::OpenFile(const std::filesystem::path& name) {
    zplatform::File file;
    if (!file.OpenForReading(name)) {
        return false;
    }
    file_ = std::make_shared<zplatform::File>(std::move(file));
    openedAs_ = file_->Identity();
    fileName_ = name;
    return true;
}

std::uint64_t CAudioSource::HeapBytes() const {
    return BytesFor(count_) + wide_.capacity() * sizeof(WideFormat);
}

}  // namespace zstreamfile
