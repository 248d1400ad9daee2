#include "streamfile/audio_source.h"

#include <new>

#include "bitstream/byte_order.h"

namespace zstreamfile {

// A long file holds millions of records, one per frame: every byte of one is megabytes.
static_assert(sizeof(LevelRecord) <= 24);

LevelRecord LevelRecord::FromSyncRecord(const unsigned char (&bytes)[kSyncRecordBytes]) {
    LevelRecord record;
    record.position = zbitstream::LoadLe32(bytes + 0);
    record.level = zbitstream::LoadLe16(bytes + 4);
    record.sampleRate = zbitstream::LoadLe32(bytes + 6);
    record.mode = zbitstream::LoadLe16(bytes + 10);
    record.bitRate = zbitstream::LoadLe16(bytes + 12);
    record.duration = zbitstream::LoadLe16(bytes + 14);
    record.time = zbitstream::LoadLe32(bytes + 16);
    return record;
}

bool LevelRecord::ToSyncRecord(unsigned char (&bytes)[kSyncRecordBytes]) const {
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

CAudioSource::~CAudioSource() = default;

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

bool CAudioSource::AddLevel(std::uint64_t position, std::uint16_t level, std::uint32_t sampleRate,
                            std::uint16_t mode, std::uint16_t bitRate, std::uint16_t duration,
                            std::uint32_t time) {
    const std::uint32_t index = count_;
    const std::size_t pool = index / kPoolRecords;
    if (pool >= pools_.size()) {
        try {
            if (pools_.size() == pools_.capacity()) {
                pools_.reserve(pools_.empty() ? 8 : pools_.size() * 2);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::unique_ptr<LevelRecord[]> records(new (std::nothrow) LevelRecord[kPoolRecords]);
        if (!records) {
            return false;
        }
        pools_.push_back(std::move(records));
    }
    LevelRecord* record = &pools_[pool][index % kPoolRecords];
    record->position = position;
    record->time = time;
    record->sampleRate = sampleRate;
    record->level = level;
    record->mode = mode;
    record->bitRate = bitRate;
    record->duration = duration;
    ++count_;
    AddRef(1);
    OnLevelAdded(record);
    return true;
}

void CAudioSource::MovePositions(std::int64_t bits) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        LevelRecord* record = &pools_[i / kPoolRecords][i % kPoolRecords];
        record->position = static_cast<std::uint64_t>(static_cast<std::int64_t>(record->position) + bits);
    }
}

const LevelRecord* CAudioSource::GetRecord(std::uint32_t index) const {
    if (count_ == 0) {
        return nullptr;
    }
    const std::uint32_t at = index < count_ ? index : count_ - 1;
    return &pools_[at / kPoolRecords][at % kPoolRecords];
}

std::uint64_t CAudioSource::GetPosition(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->position : 0;
}

std::uint16_t CAudioSource::GetLevel(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->level : 0;
}

std::uint32_t CAudioSource::GetSampleRate(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->sampleRate : 0;
}

std::uint16_t CAudioSource::GetChannelMode(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->mode : 0;
}

std::uint16_t CAudioSource::GetBitRate(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->bitRate : 0;
}

std::uint16_t CAudioSource::GetFrameDuration(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->duration : 0;
}

std::uint32_t CAudioSource::GetTime(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->time : 0;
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
    return pools_.capacity() * sizeof(pools_[0]) +
           pools_.size() * std::uint64_t{kPoolRecords} * sizeof(LevelRecord);
}

}  // namespace zstreamfile
