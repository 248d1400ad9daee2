#pragma once
// One scanned or saved file in memory: a level record per frame, the file's name, the layer and version
// code of its frames, and the file itself, kept open for reading. Sources are shared and reference-
// counted: every frame entry anywhere (document, clipboard, undo history) holds one reference through
// a SourceHandle, and the source deletes itself and its records when the last one is released.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bitstream/info_frame.h"
#include "platform/file.h"
#include "streamfile/tag_ranges.h"

namespace zstreamfile {

// One frame's fields as the scanner and the renderer give them. They are also those of the 20-byte
// little-endian record of a container's "sync" chunk (there in the order position, level, sample
// rate, mode, bit rate, duration, time, with a position of 32 bits).
struct LevelFields {
    std::uint64_t position = 0;    // bit offset of the frame's first header bit in its file
    std::uint32_t time = 0;        // ms up to and including this frame, the exact total truncated
    std::uint32_t sampleRate = 0;  // Hz
    std::uint16_t level = 0;       // largest global_gain over the frame's granules and channels
    std::uint16_t mode = 0;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    std::uint16_t bitRate = 0;     // kbit/s
    std::uint16_t duration = 0;    // ms, truncated

    static constexpr std::size_t kSyncRecordBytes = 20;

    static LevelFields FromSyncRecord(const unsigned char (&bytes)[kSyncRecordBytes]);
    // False, with `bytes` untouched, when the position does not fit the record's 32 bits.
    bool ToSyncRecord(unsigned char (&bytes)[kSyncRecordBytes]) const;

    bool operator==(const LevelFields&) const = default;
};

// One frame as a source keeps it: a long file holds millions, so every byte of one is megabytes.
// Three 32-bit words: the low 32 bits of the position; the time; and the position's next 12 bits,
// the level (8 bits) and a format word of 12 bits, where sample rate, mode and bit rate share one
// word (rate/8, as every standard rate is a multiple of 8 kbit/s) and the duration follows from the
// sample rate. That holds a position below 2^44 bits (2 TiB) and every level a frame header gives;
// fields that have no such form (a container's index may hold anything) are kept whole beside the
// records by the source. Read and change the fields through the source.
class LevelRecord {
  public:
    std::uint32_t Time() const { return time_; }

    // The third word's layout.
    static constexpr unsigned kPositionLowBits = 32;
    static constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << 44;
    static constexpr unsigned kLevelShift = 12;
    static constexpr std::uint32_t kLevelMask = 0xFF;
    static constexpr unsigned kFormatShift = 20;

  private:
    friend class CAudioSource;
    std::uint32_t positionLow_;
    std::uint32_t time_;
    std::uint32_t packed_;
};

// The Xing, Info or VBRI frame a stream begins with. It describes the stream and carries no
// audio, so it is no record of the source: frame numbers count audio frames, and no edit, play or
// reservoir ever reaches it.
struct HeaderFrame {
    std::vector<std::uint8_t> bytes;  // the whole frame, from its sync word
    zbitstream::InfoTag tag;
    std::uint64_t position = 0;  // bit offset in its file
};

class CAudioSource {
  public:
    // A new, empty source with a reference count of 0, or null when memory runs out.
    static CAudioSource* Create();

    CAudioSource(const CAudioSource&) = delete;
    CAudioSource& operator=(const CAudioSource&) = delete;

    virtual CAudioSource* AsSource() { return this; }
    // The count is atomic, so a reference taken or dropped on the playback thread is safe; deletion
    // still requires that no other thread uses the source any more.
    virtual std::uint32_t AddRef(std::uint32_t n);
    // Lowers the count by n, never below 0; at 0 the records and the source are deleted, and the
    // pointer must not be used again. Gives the count left.
    virtual std::uint32_t Release(std::uint32_t n);
    // Called after every AddLevel with the new record, the last one (index GetCount() - 1); the base
    // does nothing. Change its fields with SetPosition and SetTime.
    virtual void OnLevelAdded(LevelRecord* record);

    // Appends a record, then takes one reference for it (handed on to the frame entry made for it), then
    // calls OnLevelAdded. False, with nothing changed, when memory runs out.
    bool AddLevel(std::uint64_t position, std::uint16_t level, std::uint32_t sampleRate, std::uint16_t mode,
                  std::uint16_t bitRate, std::uint16_t duration, std::uint32_t time) {
        // Most records come into room set aside with the format of the record before: they take
        // its packed format word, here, where a scan's loop sees it.
        if (count_ < capacity_ && lastFormatPacked_ && sampleRate == lastRateHz_ &&
            duration == lastRateDuration_ && mode == lastMode_ && bitRate == lastBitRate_ &&
            position < LevelRecord::kPositionLimit && level <= LevelRecord::kLevelMask) {
            LevelRecord* record = &records_[count_];
            record->positionLow_ = static_cast<std::uint32_t>(position);
            record->time_ = time;
            record->packed_ = lastFormatWord_ | std::uint32_t{level} << LevelRecord::kLevelShift |
                              static_cast<std::uint32_t>(position >> LevelRecord::kPositionLowBits);
            ++count_;
            TakeRecordRef();
            OnLevelAdded(record);
            return true;
        }
        return AddLevelAnyFormat(position, level, sampleRate, mode, bitRate, duration, time);
    }
    bool AddLevel(const LevelFields& fields);
    // Takes `n` references at once for records still to come: the next n records AddLevel appends
    // take one of these instead of one of their own, which spares a scan an atomic step per frame.
    // ReturnPrepaid releases those no record took; the caller must hold a reference of its own
    // meanwhile, so that this never deletes the source.
    void PrepayRefs(std::uint32_t n) {
        AddRef(n);
        prepaid_ += n;
    }
    void ReturnPrepaid() {
        if (prepaid_ > 0) {
            Release(std::exchange(prepaid_, 0));
        }
    }
    std::uint32_t PrepaidRefs() const { return prepaid_; }
    // Sets room aside for `count` records in all, so that appending up to that many never moves or
    // grows the storage; the room takes address space only, memory as records fill it. More records
    // than that still fit. False when the room cannot be had (the source is unchanged and grows as
    // records come).
    bool ReserveLevels(std::uint64_t count);
    // Gives back the room set aside beyond the records there are.
    void TrimLevels();

    // Moves every record's position by `bits` (the frames moved in their file). False when memory
    // runs out for a position that no longer fits its record; positions are then partly moved.
    bool MovePositions(std::int64_t bits);
    // Sets the field of the record at `index` (which must exist). False, with nothing changed, when
    // the position has no room in the record and memory runs out for keeping it whole.
    bool SetPosition(std::uint32_t index, std::uint64_t bits);
    void SetTime(std::uint32_t index, std::uint32_t ms) { records_[index].time_ = ms; }

    std::uint32_t GetCount() const { return count_; }
    std::uint32_t GetRefCount() const { return refCount_.load(); }
    // The record at `index`, an index past the end clamped to the last record; null for an empty source.
    // Appending may move the records: the pointer holds until the next AddLevel or ReserveLevels.
    const LevelRecord* GetRecord(std::uint32_t index) const;
    // Fields of GetRecord(index); 0 for an empty source.
    LevelFields GetFields(std::uint32_t index) const;
    std::uint64_t GetPosition(std::uint32_t index) const;
    std::uint16_t GetLevel(std::uint32_t index) const;
    std::uint32_t GetSampleRate(std::uint32_t index) const;
    std::uint16_t GetChannelMode(std::uint32_t index) const;
    std::uint16_t GetBitRate(std::uint32_t index) const;
    std::uint16_t GetFrameDuration(std::uint32_t index) const;
    std::uint32_t GetTime(std::uint32_t index) const;

    const std::filesystem::path& GetFileName() const { return fileName_; }
    void SetFileName(const std::filesystem::path& name) { fileName_ = name; }
    std::uint16_t GetLayerCode() const { return layerCode_; }
    void SetLayerCode(std::uint16_t code) { layerCode_ = code; }
    std::uint16_t GetVersionCode() const { return versionCode_; }
    void SetVersionCode(std::uint16_t code) { versionCode_ = code; }
    // The byte where the scan stopped reading the file: trailing tags begin there, and a reader that
    // went on into them would take their bytes for frames. The file's end when not known.
    std::uint64_t GetAudioEnd() const { return audioEnd_; }
    void SetAudioEnd(std::uint64_t byte) { audioEnd_ = byte; }

    // Opens the source's file for reading and keeps it open for the source's whole life, so that the
    // frames stay readable even after the name is replaced by a save; also sets the file name.
    bool OpenFile(const std::filesystem::path& name);
    // Takes over a handle already open for reading.
    void AttachFile(zplatform::File&& file) {
        file_ = std::make_shared<zplatform::File>(std::move(file));
        openedAs_ = file_->Identity();
    }
    // Whether the open file has been written since it was opened or attached (its size or
    // modification time differ): its frames are then no longer those the records describe. A file
    // replaced by rename is no change here, since the source goes on reading the file it opened.
    // False for a source without an open file, which has nothing to read either way.
    bool FileChangedSinceOpened() const { return file_->IsOpen() && file_->Identity() != openedAs_; }
    // The identity the file had when it was opened.
    const std::optional<zplatform::FileIdentity>& GetOpenedIdentity() const { return openedAs_; }
    // Shared by every reader of the source (scan, renderer, player): read it only with ReadAt, keeping
    // an offset of your own, so that readers on different threads never disturb each other.
    const zplatform::File& GetFile() const { return *file_; }

    // The header frame the stream began with; null when it had none.
    const HeaderFrame* GetHeaderFrame() const { return header_.get(); }
    std::shared_ptr<const HeaderFrame> ShareHeaderFrame() const { return header_; }
    void SetHeaderFrame(std::shared_ptr<const HeaderFrame> header) { header_ = std::move(header); }
    // The ID3v2, APEv2 and ID3v1 tags around the stream, with the open file that holds their bytes
    // (which stays readable for whoever keeps them, also after the source is gone).
    HeldTags GetTags() const { return HeldTags{file_, tags_, fileName_}; }
    void SetTagRanges(const TagRanges& ranges) { tags_ = ranges; }

    // Bytes the records take in memory: the pages they fill, and the fields kept whole.
    std::uint64_t HeapBytes() const;

  protected:
    CAudioSource() = default;
    virtual ~CAudioSource();

  private:
    bool AddLevelAnyFormat(std::uint64_t position, std::uint16_t level, std::uint32_t sampleRate,
                           std::uint16_t mode, std::uint16_t bitRate, std::uint16_t duration,
                           std::uint32_t time);
    void TakeRecordRef() {
        if (prepaid_ > 0) {
            --prepaid_;
        } else {
            AddRef(1);
        }
    }
    // Every field but the time of a record that has no room for one of them.
    struct WideFields {
        std::uint64_t position;
        std::uint32_t index;
        std::uint32_t sampleRate;
        std::uint16_t level;
        std::uint16_t mode;
        std::uint16_t bitRate;
        std::uint16_t duration;
    };
    const WideFields& WideAt(std::uint32_t index) const;
    // Keeps the fields of the record at `index` whole, marking the record; false when memory runs out.
    bool MakeWide(std::uint32_t index, const WideFields& fields);
    // Maps room for `records` records (at least those there are), keeping them; false when it
    // cannot be had.
    bool Remap(std::uint64_t records);

    // One anonymous mapping in record order, so that a record is an index away and growing moves
    // pages, not bytes.
    LevelRecord* records_ = nullptr;
    std::uint64_t capacity_ = 0;  // records the mapping holds
    std::uint32_t count_ = 0;
    std::vector<WideFields> wide_;  // in record order
    std::atomic<std::uint32_t> refCount_{0};
    std::uint32_t prepaid_ = 0;
    // The sample-rate code of the last record's rate and duration (at first those of code 0, no
    // rate): a scan's frames mostly share it.
    std::uint32_t lastRateHz_ = 0;
    std::uint16_t lastRateDuration_ = 0;
    std::uint16_t lastRateCode_ = 0;
    // The mode and bit rate of the last record, and whether its format packed (into this word).
    std::uint16_t lastMode_ = 0;
    std::uint16_t lastBitRate_ = 0;
    bool lastFormatPacked_ = false;
    std::uint32_t lastFormatWord_ = 0;
    std::filesystem::path fileName_;
    std::uint16_t layerCode_ = 0;
    std::uint16_t versionCode_ = 0;
    std::uint64_t audioEnd_ = std::numeric_limits<std::uint64_t>::max();
    std::shared_ptr<zplatform::File> file_ = std::make_shared<zplatform::File>();
    std::optional<zplatform::FileIdentity> openedAs_;
    std::shared_ptr<const HeaderFrame> header_;
    TagRanges tags_;
};

// One reference on a source for as long as the handle lives: a copy takes another, a move hands
// it on, and destruction (or Reset) releases it, deleting the source when it was the last. Safe to
// copy and drop on any thread (the count is atomic); deletion still requires that no other thread
// uses the source any more.
class SourceHandle {
  public:
    SourceHandle() noexcept = default;
    // Takes a new reference on `source`; null gives an empty handle.
    explicit SourceHandle(CAudioSource* source) noexcept : source_(source) {
        if (source_ != nullptr) {
            source_->AddRef(1);
        }
    }
    // Takes over a reference already taken on `source` (the one AddLevel took for a new record)
    // instead of taking one more.
    static SourceHandle Adopt(CAudioSource* source) noexcept {
        SourceHandle handle;
        handle.source_ = source;
        return handle;
    }
    SourceHandle(const SourceHandle& other) noexcept : SourceHandle(other.source_) {}
    SourceHandle(SourceHandle&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
    SourceHandle& operator=(const SourceHandle& other) noexcept {
        SourceHandle copy(other);
        std::swap(source_, copy.source_);
        return *this;
    }
    SourceHandle& operator=(SourceHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            source_ = std::exchange(other.source_, nullptr);
        }
        return *this;
    }
    ~SourceHandle() { Reset(); }

    void Reset() noexcept {
        if (CAudioSource* source = std::exchange(source_, nullptr)) {
            source->Release(1);
        }
    }
    CAudioSource* Get() const noexcept { return source_; }
    CAudioSource* operator->() const noexcept { return source_; }
    CAudioSource& operator*() const noexcept { return *source_; }
    explicit operator bool() const noexcept { return source_ != nullptr; }
    friend bool operator==(const SourceHandle& a, const SourceHandle& b) noexcept {
        return a.source_ == b.source_;
    }
    friend bool operator==(const SourceHandle& a, const CAudioSource* b) noexcept { return a.source_ == b; }

  private:
    CAudioSource* source_ = nullptr;
};

// A new or scanned source together with the references its records took (AddLevel), until they
// are handed on: HandOn gives the next one to a handle, as a frame entry made for that record takes
// it. Destruction releases those not handed on, which deletes the source unless handles hold it. For
// records read without frame entries (a scan kept for rendering, a render's output), nobody takes
// any and the source goes with its owner.
class OwnedSource {
  public:
    OwnedSource() noexcept = default;
    explicit OwnedSource(CAudioSource* source) noexcept : source_(source) {}
    OwnedSource(const OwnedSource&) = delete;
    OwnedSource& operator=(const OwnedSource&) = delete;
    OwnedSource(OwnedSource&& other) noexcept
        : source_(std::exchange(other.source_, nullptr)), handedOn_(std::exchange(other.handedOn_, 0)) {}
    OwnedSource& operator=(OwnedSource&& other) noexcept {
        if (this != &other) {
            OwnedSource taken(std::move(other));
            std::swap(source_, taken.source_);
            std::swap(handedOn_, taken.handedOn_);
        }
        return *this;
    }
    ~OwnedSource() { Reset(); }

    // A handle on the source holding one of the records' references; once every record's has been
    // handed on, one with a new reference.
    SourceHandle HandOn() noexcept {
        if (source_ != nullptr && handedOn_ < source_->GetCount()) {
            ++handedOn_;
            return SourceHandle::Adopt(source_);
        }
        return SourceHandle(source_);
    }
    void Reset() noexcept {
        if (CAudioSource* source = std::exchange(source_, nullptr)) {
            source->Release(source->GetCount() - std::exchange(handedOn_, 0));
        }
    }
    CAudioSource* Get() const noexcept { return source_; }
    CAudioSource* operator->() const noexcept { return source_; }
    CAudioSource& operator*() const noexcept { return *source_; }
    explicit operator bool() const noexcept { return source_ != nullptr; }

  private:
    CAudioSource* source_ = nullptr;
    std::uint32_t handedOn_ = 0;
};

}  // namespace zstreamfile
