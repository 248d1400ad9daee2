/*
 * Keeps the levels of one source as a list of 12-byte packed records in an anonymous memory
 * mapping that grows as frames are added, with a side list, sorted by index, for records whose
 * fields do not fit the packing. Adding a frame packs its fields or puts them in the side list;
 * the getters see from a record's format word which of the two to read. Growing may move the
 * mapping, so a record pointer is good only until the next growth. The object also holds the open
 * source file and deletes itself when its reference count falls to zero.
 */
#include "streamfile/audio_source.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "bitstream/byte_order.h"
#include "bitstream/frame_header.h"

namespace zstreamfile {

static_assert(sizeof(LevelRecord) == 12);

namespace {

// A record's third word: bits 32-43 of the position in bits 0-11, the level in bits 12-19 and the
// format word in bits 20-31.
constexpr unsigned kPositionLowBits = LevelRecord::kPositionLowBits;
constexpr std::uint32_t kPositionHighMask = 0xFFF;
// Positions from this limit on do not fit the packed bits and go to the wide list.
constexpr std::uint64_t kPositionLimit = LevelRecord::kPositionLimit;
constexpr unsigned kLevelShift = LevelRecord::kLevelShift;
constexpr std::uint32_t kLevelMask = LevelRecord::kLevelMask;
constexpr unsigned kFormatShift = LevelRecord::kFormatShift;
// The format word: sample-rate code in bits 8-11, mode in bits 6-7, bit rate / 8 in bits 0-5. A rate
// code no rate has marks a record whose fields are kept whole (all but the time).
constexpr std::uint16_t kWideFormat = 0xFFF;
// Example: 44100 Hz (code 1), mode 1 and 128 kbit/s (128 / 8 = 16) give 0x100 + 0x40 + 0x10 =
// 0x150. The largest packed word, code 9 with mode 3 and rate field 63, is 0x9FF, so no packed
// format can be taken for the wide mark.
constexpr unsigned kRateShift = 8;
constexpr unsigned kModeShift = 6;
constexpr std::uint16_t kModeMask = 3;
constexpr std::uint16_t kBitRateMask = 63;
constexpr std::uint16_t kBitRateStep = 8;

// Code 0 is no sample rate (and no duration); codes 1-9 are the nine rates of MPEG-1, 2 and 2.5.
struct RateCodes {
    // Only ten codes are in use, but the tables have 16 entries so that any four-bit code is a
    // valid index; the unused ones read as zero.
    static constexpr unsigned kCount = 10;
    std::uint32_t hz[16] = {};
    std::uint16_t duration[16] = {};

    RateCodes() {
        struct Fields {
            std::uint16_t syncExtension, id;
        };
        constexpr Fields kVersions[] = {{1, 1}, {1, 0}, {0, 0}};
        // Codes follow the order of the loops: 1-3 for the first version, 4-6 for the second, 7-9
        // for the third. Records in memory hold these codes, so the packing and the getters must
        // use the same table.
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

// The code of a sample rate with its duration; kNoRateCode when the pair has none.
constexpr std::uint16_t kNoRateCode = 0xFFFF;
// Rate and duration must match as a pair, since a packed record stores only the code and gets both
// back from the table. A known rate with another duration has no code and makes the record wide;
// rate 0 with duration 0 is code 0.
std::uint16_t RateCodeOf(std::uint32_t sampleRate, std::uint16_t duration) {
    const RateCodes& rates = Rates();
    for (unsigned code = 0; code < RateCodes::kCount; ++code) {
        if (rates.hz[code] == sampleRate) {
            return rates.duration[code] == duration ? static_cast<std::uint16_t>(code) : kNoRateCode;
        }
    }
    return kNoRateCode;
}

// The bit rate must be a multiple of 8 and at most 63 * 8 = 504. A rate of 100 leaves a remainder
// of 4, so that record goes wide rather than being rounded.
std::uint16_t PackFormat(std::uint16_t rateCode, std::uint16_t mode, std::uint16_t bitRate) {
    if (rateCode == kNoRateCode || mode > kModeMask || bitRate % kBitRateStep != 0 ||
        bitRate / kBitRateStep > kBitRateMask) {
        return kWideFormat;
    }
    return static_cast<std::uint16_t>(unsigned{rateCode} << kRateShift | unsigned{mode} << kModeShift |
                                      unsigned{bitRate} / kBitRateStep);
}

std::uint16_t FormatOf(const std::uint32_t packed) {
    return static_cast<std::uint16_t>(packed >> kFormatShift);
}

bool IsWide(std::uint32_t packed) {
    return FormatOf(packed) == kWideFormat;
}

unsigned RateCode(std::uint16_t format) {
    return format >> kRateShift & 15u;
}

// Example: low word 0x10 with 1 in the high bits gives position 0x100000010. The widening to 64
// bits comes before the shift, which would otherwise lose the high part.
std::uint64_t PackedPosition(std::uint32_t low, std::uint32_t packed) {
    return std::uint64_t{packed & kPositionHighMask} << kPositionLowBits | low;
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

// Example: 4097 bytes in units of 4096 give 8192; zero stays zero, and an exact multiple is
// unchanged.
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

// The fields lie back to back in little-endian order, 20 bytes in all. The sample rate starts at
// offset 6, so the fields are loaded one by one and not by overlaying a struct, which would be
// padded.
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
    // The stored position has 32 bits. One that does not fit is refused before any byte is
    // written, so the caller's buffer stays as it was.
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

// Null when memory runs out. The object must come from the heap, because Release deletes it.
CAudioSource* CAudioSource::Create() {
    return new (std::nothrow) CAudioSource();
}

CAudioSource::~CAudioSource() {
    if (records_ != nullptr) {
        ::munmap(records_, MappedBytes(capacity_));
    }
}

// Returns the number added, not the resulting count.
std::uint32_t CAudioSource::AddRef(std::uint32_t n) {
    refCount_.fetch_add(n);
    return n;
}

// Takes n references at once and stops at zero: releasing 5 of 3 leaves 0. A failed exchange
// reloads the count, so the remainder is worked out again from the fresh value. After a result of
// 0 the object is gone; only the local value may still be used.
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

// Sets the mapping to hold at least `records` records, growing or shrinking it. On false the old
// mapping, its records and the capacity are unchanged.
bool CAudioSource::Remap(std::uint64_t records) {
    // A request below the current count is raised to it, so shrinking cannot cut off records.
    records = std::max<std::uint64_t>(records, count_);
    std::uint64_t bytes = MappedBytes(records);
    const std::uint64_t oldBytes = MappedBytes(capacity_);
    if (records_ != nullptr && oldBytes >= kHugePageBytes && bytes > 0) {
        // Cutting a mapping backed by huge pages short of a whole one splits it, which costs the scan
        // more time than the bytes it would give back are worth.
        bytes = RoundUp(bytes, kHugePageBytes);
    }
    if (records_ != nullptr && bytes == oldBytes) {
        return true;
    }
    // Reached only with no records to keep. A mapping of zero length is not allowed, so the list
    // goes back to its unmapped state.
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
        // The kernel moves the pages to the new address range instead of copying the records.
        // Pointers into the old range are invalid afterwards.
        mapped = ::mremap(records_, oldBytes, bytes, MREMAP_MAYMOVE);
    }
    if (mapped == MAP_FAILED) {
        return false;
    }
    if (bytes >= kHugePageBytes) {
        ::madvise(mapped, bytes, MADV_HUGEPAGE);
    }
    records_ = static_cast<LevelRecord*>(mapped);
    // Rounded down to whole records, so the capacity is usually larger than what was asked for:
    // 256 records take 3072 bytes, get a 4096-byte page and leave room for 341.
    capacity_ = bytes / sizeof(LevelRecord);
    return true;
}

// Makes room ahead of a scan of known size; it does not shrink. A count above the frame-number
// range is cut to that range first.
bool CAudioSource::ReserveLevels(std::uint64_t count) {
    count = std::min(count, kMaxRecords);
    return count <= capacity_ || Remap(count);
}

// The result can be ignored: if remapping fails, the larger mapping stays in use and is still
// valid. With no records the mapping is released altogether.
void CAudioSource::TrimLevels() {
    Remap(count_);
}

bool CAudioSource::AddLevel(const LevelFields& fields) {
    return AddLevel(fields.position, fields.level, fields.sampleRate, fields.mode, fields.bitRate,
                    fields.duration, fields.time);
}

// Adds one record, whatever its fields. The slot just past the end is filled first and counted
// last, so a failure on the way leaves the list as it was.
bool CAudioSource::AddLevelAnyFormat(std::uint64_t position, std::uint16_t level, std::uint32_t sampleRate,
                                     std::uint16_t mode, std::uint16_t bitRate, std::uint16_t duration,
                                     std::uint32_t time) {
    const std::uint32_t index = count_;
    // Doubling keeps the number of remaps small on long files. With 4096-byte pages the capacity
    // goes from 0 to 341, then to 682.
    if (index == capacity_ &&
        (index >= kMaxRecords || !Remap(std::min(std::max(capacity_ * 2, kFirstRecords), kMaxRecords)))) {
        return false;
    }
    // Neighbouring frames mostly share rate and duration, so the table is searched only when the
    // pair changes.
    if (sampleRate != lastRateHz_ || duration != lastRateDuration_) {
        lastRateHz_ = sampleRate;
        lastRateDuration_ = duration;
        lastRateCode_ = RateCodeOf(sampleRate, duration);
    }
    const std::uint16_t format = PackFormat(lastRateCode_, mode, bitRate);
    // These describe the format alone. They are set even when the record goes wide because of its
    // position or level, since a following frame of the same format may still fit.
    lastMode_ = mode;
    lastBitRate_ = bitRate;
    lastFormatPacked_ = format != kWideFormat;
    lastFormatWord_ = std::uint32_t{format} << kFormatShift;
    LevelRecord* record = &records_[index];
    record->positionLow_ = static_cast<std::uint32_t>(position);
    record->time_ = time;
    // One field that does not fit sends all of them to the wide list; the time stays in the record
    // in either case.
    if (format == kWideFormat || position >= kPositionLimit || level > kLevelMask) {
        if (!MakeWide(index, WideFields{position, index, sampleRate, level, mode, bitRate, duration})) {
            return false;
        }
    } else {
        // Example: format 0x150, level 180 (0xB4) and a position below 2^32 give 0x15000000 +
        // 0xB4000 = 0x150B4000.
        record->packed_ = std::uint32_t{format} << kFormatShift | std::uint32_t{level} << kLevelShift |
                          static_cast<std::uint32_t>(position >> kPositionLowBits);
    }
    // Counted before the hook runs, so the hook finds the new record through the getters.
    ++count_;
    TakeRecordRef();
    OnLevelAdded(record);
    return true;
}

// The record must not be wide yet, or the list would hold two entries for one index.
bool CAudioSource::MakeWide(std::uint32_t index, const WideFields& fields) {
    // Records become wide in record order as they are added; a position moved past the limit later
    // lands among them.
    const auto at = std::lower_bound(wide_.begin(), wide_.end(), index,
                                     [](const WideFields& wide, std::uint32_t i) { return wide.index < i; });
    try {
        wide_.insert(at, fields);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Done only after the insertion succeeded, so a failed one leaves the record as it was. This
    // wipes the packed level and high position bits, so callers collect the fields beforehand.
    records_[index].packed_ = std::uint32_t{kWideFormat} << kFormatShift;
    return true;
}

// The index must be below the count; unlike in the getters, it is not clamped. False only when a
// record has to become wide and memory runs out.
bool CAudioSource::SetPosition(std::uint32_t index, std::uint64_t bits) {
    LevelRecord& record = records_[index];
    // A wide record stays wide, even if the new position would fit the packed bits.
    if (IsWide(record.packed_)) {
        const_cast<WideFields&>(WideAt(index)).position = bits;
        return true;
    }
    if (bits >= kPositionLimit) {
        return MakeWide(index, WideFields{bits, index, GetSampleRate(index), GetLevel(index),
                                          GetChannelMode(index), GetBitRate(index), GetFrameDuration(index)});
    }
    record.positionLow_ = static_cast<std::uint32_t>(bits);
    // Only the twelve high position bits are replaced; level and format stay.
    record.packed_ =
        (record.packed_ & ~kPositionHighMask) | static_cast<std::uint32_t>(bits >> kPositionLowBits);
    return true;
}

// Shifts each position by a signed number of bits. On false, the records before the failing one
// have already moved. A position of 100 moved by -200 wraps to a huge unsigned value and goes
// wide; moving by +200 brings back 100.
bool CAudioSource::MovePositions(std::int64_t bits) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (!SetPosition(i, static_cast<std::uint64_t>(static_cast<std::int64_t>(GetPosition(i)) + bits))) {
            return false;
        }
    }
    return true;
}

// The index must belong to a wide record, as the search result is used unchecked. The reference
// holds until the next insertion into the list.
const CAudioSource::WideFields& CAudioSource::WideAt(std::uint32_t index) const {
    // Every record marked wide has its entry.
    return *std::lower_bound(wide_.begin(), wide_.end(), index,
                             [](const WideFields& wide, std::uint32_t at) { return wide.index < at; });
}

// An index past the end gives the last record: with 10 records, index 50 reads record 9. The
// getters take over this rule and turn the null of an empty list into zero.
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
    fields.time = record->time_;
    if (IsWide(record->packed_)) {
        // The index is worked out from the record, not taken from the argument, which may lie past
        // the end and would then find no entry in the wide list.
        const WideFields& wide = WideAt(static_cast<std::uint32_t>(record - records_));
        fields.position = wide.position;
        fields.level = wide.level;
        fields.sampleRate = wide.sampleRate;
        fields.mode = wide.mode;
        fields.bitRate = wide.bitRate;
        fields.duration = wide.duration;
        return fields;
    }
    const std::uint16_t format = FormatOf(record->packed_);
    fields.position = PackedPosition(record->positionLow_, record->packed_);
    fields.level = static_cast<std::uint16_t>(record->packed_ >> kLevelShift & kLevelMask);
    // Rate and duration come from the table through the same code; code 0 gives zero for both.
    fields.sampleRate = Rates().hz[RateCode(format)];
    fields.mode = static_cast<std::uint16_t>(format >> kModeShift & kModeMask);
    fields.bitRate = static_cast<std::uint16_t>((format & kBitRateMask) * kBitRateStep);
    fields.duration = Rates().duration[RateCode(format)];
    return fields;
}

std::uint64_t CAudioSource::GetPosition(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (IsWide(record->packed_)) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).position;
    }
    return PackedPosition(record->positionLow_, record->packed_);
}

std::uint16_t CAudioSource::GetLevel(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (IsWide(record->packed_)) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).level;
    }
    // Example: 0x150B4000 shifted right by 12 is 0x150B4, whose low eight bits are 0xB4, level
    // 180.
    return static_cast<std::uint16_t>(record->packed_ >> kLevelShift & kLevelMask);
}

std::uint32_t CAudioSource::GetSampleRate(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (IsWide(record->packed_)) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).sampleRate;
    }
    return Rates().hz[RateCode(FormatOf(record->packed_))];
}

std::uint16_t CAudioSource::GetChannelMode(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (IsWide(record->packed_)) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).mode;
    }
    // Example: 0x150 shifted right by 6 is 5, and its low two bits give mode 1.
    return static_cast<std::uint16_t>(FormatOf(record->packed_) >> kModeShift & kModeMask);
}

std::uint16_t CAudioSource::GetBitRate(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (IsWide(record->packed_)) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).bitRate;
    }
    // Example: the low six bits of 0x150 are 16, and 16 * 8 gives back 128.
    return static_cast<std::uint16_t>((FormatOf(record->packed_) & kBitRateMask) * kBitRateStep);
}

std::uint16_t CAudioSource::GetFrameDuration(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (IsWide(record->packed_)) {
        return WideAt(static_cast<std::uint32_t>(record - records_)).duration;
    }
    return Rates().duration[RateCode(FormatOf(record->packed_))];
}

// No look at the wide list is needed: the time is kept in the record itself for both kinds.
std::uint32_t CAudioSource::GetTime(std::uint32_t index) const {
    const LevelRecord* record = GetRecord(index);
    return record ? record->time_ : 0;
}

// Opens into a local file first, so a failure leaves the previous file, identity and name in
// place.
bool CAudioSource::OpenFile(const std::filesystem::path& name) {
    zplatform::File file;
    if (!file.OpenForReading(name)) {
        return false;
    }
    // A new shared object rather than a change to the old one: whoever still holds the previous
    // handle goes on reading the previous file.
    file_ = std::make_shared<zplatform::File>(std::move(file));
    openedAs_ = file_->Identity();
    fileName_ = name;
    return true;
}

// Counts the pages the records fill, not the reserved length of the mapping: 1000 records are
// 12000 bytes, three pages of 4096, so 12288. The wide list counts by capacity, since the vector
// keeps that memory.
std::uint64_t CAudioSource::HeapBytes() const {
    return BytesFor(count_) + wide_.capacity() * sizeof(WideFields);
}

}  // namespace zstreamfile
