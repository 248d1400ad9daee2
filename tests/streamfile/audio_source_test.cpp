#include "streamfile/audio_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace zstreamfile {
namespace {

// Records its own deletion and what the source looked like when each record arrived.
class TrackedSource final : public CAudioSource {
  public:
    explicit TrackedSource(bool* deleted) : deleted_(deleted) {}
    void OnLevelAdded(LevelRecord* record) override {
        addedCount = GetCount();
        refsAtAdd = GetRefCount();
        lastAdded = record;
    }
    std::uint32_t addedCount = 0;
    std::uint32_t refsAtAdd = 0;
    LevelRecord* lastAdded = nullptr;

  private:
    ~TrackedSource() override { *deleted_ = true; }
    bool* deleted_;
};

// Moves every record by a fixed offset as it arrives.
class MovingSource final : public CAudioSource {
  public:
    explicit MovingSource(std::uint64_t bits) : bits_(bits) {}
    void OnLevelAdded(LevelRecord* /*record*/) override {
        const std::uint32_t index = GetCount() - 1;
        ASSERT_TRUE(SetPosition(index, GetPosition(index) + bits_));
    }

  private:
    ~MovingSource() override = default;
    std::uint64_t bits_;
};

void AddLevels(CAudioSource& source, std::uint32_t count) {
    for (std::uint32_t i = source.GetCount(); i < count; ++i) {
        ASSERT_TRUE(source.AddLevel(i * 3336ULL, static_cast<std::uint16_t>(i % 256), 44100, 1, 128, 26,
                                    (i + 1) * 26));
    }
}

TEST(AudioSource, AddLevelTakesOneReferenceBeforeTellingTheSubclass) {
    bool deleted = false;
    auto* source = new TrackedSource(&deleted);
    AddLevels(*source, 3);
    EXPECT_EQ(source->GetRefCount(), 3U);
    EXPECT_EQ(source->addedCount, 3U);
    EXPECT_EQ(source->refsAtAdd, 3U);
    EXPECT_EQ(source->lastAdded, source->GetRecord(2));
    EXPECT_EQ(source->AsSource(), source);
    source->Release(3);
    EXPECT_TRUE(deleted);
}

TEST(AudioSource, ReleaseFloorsAtZeroAndDeletesThere) {
    struct Row {
        std::uint32_t release;
        bool deleted;
        std::uint32_t left;
    };
    const Row rows[] = {{2, false, 1}, {3, true, 0}, {5, true, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.release);
        bool deleted = false;
        auto* source = new TrackedSource(&deleted);
        AddLevels(*source, 3);
        EXPECT_EQ(source->AddRef(2), 2U);
        source->Release(2);
        EXPECT_EQ(source->Release(row.release), row.left);
        EXPECT_EQ(deleted, row.deleted);
        if (!deleted) {
            EXPECT_EQ(source->GetRefCount(), row.left);
            source->Release(row.left);
            EXPECT_TRUE(deleted);
        }
    }
}

TEST(AudioSource, AccessorsClampToTheLastRecord) {
    CAudioSource* source = CAudioSource::Create();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetLevel(0), 0U);
    EXPECT_EQ(source->GetRecord(0), nullptr);
    for (std::uint16_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(source->AddLevel(1000U * i, 100 + i, 48000, 3, 320, 24, 24U * (i + 1)));
    }
    EXPECT_EQ(source->GetLevel(10), 104U);
    EXPECT_EQ(source->GetPosition(10), 4000U);
    EXPECT_EQ(source->GetTime(4), 120U);
    EXPECT_EQ(source->GetLevel(0), 100U);
    EXPECT_EQ(source->GetChannelMode(2), 3U);
    EXPECT_EQ(source->GetBitRate(2), 320U);
    EXPECT_EQ(source->GetSampleRate(2), 48000U);
    EXPECT_EQ(source->GetFrameDuration(2), 24U);
    source->Release(5);
}

TEST(AudioSource, RecordsKeepTheirValuesAsTheStorageGrowsAndBeyond32BitPositions) {
    CAudioSource* source = CAudioSource::Create();
    ASSERT_NE(source, nullptr);
    AddLevels(*source, 2500);
    // Past 512 MB of file the bit offset leaves 32 bits.
    ASSERT_TRUE(source->AddLevel(5'000'000'000ULL, 7, 44100, 0, 128, 26, 1));
    for (std::uint32_t index : {0U, 999U, 1000U, 1001U, 2499U}) {
        EXPECT_EQ(source->GetPosition(index), index * 3336ULL) << index;
        EXPECT_EQ(source->GetTime(index), (index + 1) * 26U) << index;
    }
    EXPECT_EQ(source->GetPosition(2500), 5'000'000'000ULL);
    source->Release(source->GetRefCount());
}

// Every frame the scanner or the renderer can report, and the odd fields a container's index may
// hold, read back exactly; the frames take no more than their 12 bytes each.
TEST(AudioSource, EveryFieldReadsBackExactly) {
    struct Rate {
        std::uint32_t hz;
        std::uint16_t durationMs;  // 1152 or 576 samples, truncated
        std::vector<std::uint16_t> bitRates;
    };
    const std::vector<std::uint16_t> mpeg1 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    const std::vector<std::uint16_t> mpeg2 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const Rate rates[] = {
        {44100, 26, mpeg1}, {48000, 24, mpeg1}, {32000, 36, mpeg1},  // MPEG-1
        {22050, 26, mpeg2}, {24000, 24, mpeg2}, {16000, 36, mpeg2},  // MPEG-2
        {11025, 52, mpeg2}, {12000, 48, mpeg2}, {8000, 72, mpeg2},   // MPEG-2.5
    };
    std::vector<LevelFields> frames;
    std::uint64_t position = 0;
    std::uint32_t time = 0;
    for (const Rate& rate : rates) {
        for (std::uint16_t mode = 0; mode < 4; ++mode) {
            for (std::uint16_t bitRate : rate.bitRates) {
                position += 3336;
                time += rate.durationMs;
                const auto level = static_cast<std::uint16_t>(frames.size() % 256);
                frames.push_back({position, time, rate.hz, level, mode, bitRate, rate.durationMs});
            }
        }
    }
    // The largest position and level a record holds, and a frame without a bit rate (free format).
    frames.push_back({(1ULL << 44) - 1, UINT32_MAX, 8000, 255, 3, 160, 72});
    frames.push_back({1ULL << 40, 0, 44100, 0, 0, 0, 26});
    frames.push_back({0, 0, 0, 0, 0, 0, 0});

    CAudioSource* plain = CAudioSource::Create();
    ASSERT_NE(plain, nullptr);
    for (const LevelFields& frame : frames) {
        ASSERT_TRUE(plain->AddLevel(frame));
    }
    // Nothing kept beside the records: 12 bytes each, in whole pages.
    constexpr std::uint64_t kPage = 4096;
    EXPECT_LE(plain->HeapBytes(), (frames.size() * 12 + kPage - 1) / kPage * kPage);

    // Fields no frame header gives, each between two ordinary frames.
    const LevelFields odd[] = {
        {1, 2, 44101, 3, 0, 128, 26},  // no standard rate
        {1, 2, 44100, 3, 4, 128, 26},  // mode past 3
        {1, 2, 44100, 3, 1, 129, 26},  // not a multiple of 8 kbit/s
        {1, 2, 44100, 3, 1, 512, 26},  // past 504 kbit/s
        {1, 2, 44100, 3, 1, 128, 27},  // a duration the rate does not give
        {1, 2, 0, 3, 1, 128, 5},       // a duration without a rate
        {1, 2, 0xFFFFFFFF, 3, 0xFFFF, 0xFFFF, 0xFFFF},
        {1ULL << 44, 2, 44100, 3, 1, 128, 26},  // past 2 TiB
        {1, 2, 44100, 256, 1, 128, 26},         // a level past 8 bits
        {UINT64_MAX, UINT32_MAX, 8000, 0xFFFF, 3, 160, 72},
    };
    std::vector<LevelFields> mixed;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        mixed.push_back(frames[i]);
        if (i % 50 == 7 && i / 50 < std::size(odd)) {
            mixed.push_back(odd[i / 50]);
        }
    }
    ASSERT_EQ(mixed.size(), frames.size() + std::size(odd));
    CAudioSource* container = CAudioSource::Create();
    ASSERT_NE(container, nullptr);
    for (const LevelFields& frame : mixed) {
        ASSERT_TRUE(container->AddLevel(frame));
    }
    // Positions moved after the record is stored, as a save moves them past the tags it wrote first:
    // the frame at 2^44 - 1 crosses to 2^44.
    constexpr std::uint64_t kOffset = 1;
    auto* moved = new MovingSource(kOffset);
    for (LevelFields frame : mixed) {
        frame.position -= kOffset;
        ASSERT_TRUE(moved->AddLevel(frame));
    }

    const auto expectFields = [](const CAudioSource& source, const std::vector<LevelFields>& expected,
                                 std::int64_t shift) {
        ASSERT_EQ(source.GetCount(), expected.size());
        for (std::uint32_t i = 0; i < expected.size(); ++i) {
            LevelFields want = expected[i];
            want.position += static_cast<std::uint64_t>(shift);
            const LevelFields got = source.GetFields(i);
            EXPECT_EQ(got, want) << "record " << i << ": " << want.sampleRate << " Hz, mode " << want.mode
                                 << ", " << want.bitRate << " kbit/s, " << want.duration << " ms";
            EXPECT_EQ(source.GetPosition(i), want.position) << i;
            EXPECT_EQ(source.GetLevel(i), want.level) << i;
        }
    };
    expectFields(*plain, frames, 0);
    expectFields(*container, mixed, 0);
    expectFields(*moved, mixed, 0);
    // Moving a whole source takes positions across the limit in both directions.
    ASSERT_TRUE(plain->MovePositions(1));
    expectFields(*plain, frames, 1);
    ASSERT_TRUE(moved->MovePositions(-2));
    expectFields(*moved, mixed, -2);
    ASSERT_TRUE(moved->MovePositions(2));
    expectFields(*moved, mixed, 0);
    for (CAudioSource* source : {plain, container, static_cast<CAudioSource*>(moved)}) {
        source->Release(source->GetRefCount());
    }
}

// A scan's records mostly repeat the format of the one before; those that cannot be packed like it
// (a position past 2 TiB, a level past 8 bits, another duration) come between them.
TEST(AudioSource, RecordsOfOneFormatAroundOnesKeptWhole) {
    std::vector<LevelFields> frames;
    for (std::uint32_t i = 0; i < 40; ++i) {
        LevelFields frame{3344ULL * i, 26 * i, 44100, static_cast<std::uint16_t>(i % 200), 1, 128, 26};
        switch (i % 10) {
            case 3:
                frame.position += 1ULL << 44;
                break;
            case 5:
                frame.level = 300;
                break;
            case 7:
                frame.duration = 27;
                break;
            case 8:
                frame.bitRate = 129;
                break;
            default:
                break;
        }
        frames.push_back(frame);
    }
    CAudioSource* source = CAudioSource::Create();
    ASSERT_NE(source, nullptr);
    for (const LevelFields& frame : frames) {
        ASSERT_TRUE(source->AddLevel(frame));
    }
    ASSERT_EQ(source->GetCount(), frames.size());
    EXPECT_EQ(source->GetRefCount(), frames.size());
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(source->GetFields(i), frames[i]) << "record " << i;
    }
    source->Release(source->GetRefCount());
}

TEST(LevelFields, SyncRecordIsPackedLittleEndian) {
    const unsigned char bytes[20] = {
        0x78, 0x56, 0x34, 0x12,  // position
        0xC8, 0x00,              // level 200
        0x44, 0xAC, 0x00, 0x00,  // 44100 Hz
        0x03, 0x00,              // single channel
        0x80, 0x00,              // 128 kbit/s
        0x1A, 0x00,              // 26 ms
        0x10, 0x27, 0x00, 0x00,  // 10000 ms
    };
    const LevelFields record = LevelFields::FromSyncRecord(bytes);
    EXPECT_EQ(record.position, 0x12345678U);
    EXPECT_EQ(record.level, 200U);
    EXPECT_EQ(record.sampleRate, 44100U);
    EXPECT_EQ(record.mode, 3U);
    EXPECT_EQ(record.bitRate, 128U);
    EXPECT_EQ(record.duration, 26U);
    EXPECT_EQ(record.time, 10000U);

    unsigned char packed[20] = {};
    ASSERT_TRUE(record.ToSyncRecord(packed));
    EXPECT_EQ(std::memcmp(packed, bytes, sizeof bytes), 0);

    LevelFields far = record;
    far.position = 1ULL << 32;
    unsigned char untouched[20] = {};
    EXPECT_FALSE(far.ToSyncRecord(untouched));
    EXPECT_EQ(untouched[0], 0);
}

}  // namespace
}  // namespace zstreamfile
