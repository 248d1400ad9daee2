/*
 * Checks CRiffFile against small containers that the helpers build as bytes and TempFile puts on
 * disk. The usual path opens a form, looks for its sync chunk, and then reads level records or the
 * mark chunk. The reader keeps its place in the file between these calls, so their order decides
 * what is found. Several tests state chunk sizes that the form or the file cannot hold, and expect
 * counts taken from the bytes that are there.
 */
#include "streamfile/riff_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "tests/streamfile/test_files.h"

namespace zstreamfile {
namespace {

using test::Bytes;
using test::Chunk;
using test::MarkerRecord;
using test::MpegFormat;
using test::Riff;
using test::SyncBody;
using test::TempFile;
using zplatform::FourCC;

// A record takes 20 bytes in the chunk, so these two make a body of 40. Positions count bits: 3344
// is byte 418. The last field is the running time, 26 and then 26 + 26 = 52.
const std::vector<test::SyncRecord> kTwoRecords = {
    {0, 180, 44100, 1, 128, 26, 26},
    {3344, 181, 44100, 1, 128, 26, 52},
};

TEST(RiffFile, OpensOnlyTheFormItHolds) {
    TempFile wave(Riff("WAVE", {Chunk("fmt ", MpegFormat(4, 16))}));
    // Twelve bytes are as long as a RIFF header with its form type, so this file is refused for
    // its content and not for being too short.
    TempFile raw(Bytes{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0});
    CRiffFile riff;
    EXPECT_TRUE(riff.OpenForm(wave.path(), FourCC("WAVE"), nullptr, 0));
    EXPECT_FALSE(riff.OpenForm(wave.path(), FourCC("MPEG"), nullptr, 0));
    EXPECT_FALSE(riff.OpenForm(raw.path(), FourCC("WAVE"), nullptr, 0));
    EXPECT_FALSE(riff.OpenForm("/nonexistent/file.wav", FourCC("WAVE"), nullptr, 0));
    // The last open failed, so the search has no form to look in and reports zero records.
    EXPECT_EQ(riff.FindSyncChunk(), 0U);
}

TEST(RiffFile, ShortFormatChunkKeepsThePresets) {
    // 19 bytes reach the head layer's low byte but not its high byte or the flags; the odd size is
    // padded, and the sync chunk behind the pad is still found.
    Bytes format = MpegFormat(2, 0, 19);
    TempFile file(Riff("WAVE", {Chunk("fmt ", format), Chunk("sync", SyncBody(kTwoRecords))}));
    CRiffFile riff;
    MpegWaveFormat read;
    ASSERT_TRUE(riff.OpenForm(file.path(), FourCC("WAVE"), read.bytes, sizeof read.bytes));
    // The low byte 2 comes from the file and the high byte stays at its preset 0, which together
    // read as 2.
    EXPECT_EQ(read.HeadLayer(), 2U);
    // The chunk stops before the flags, so the value set by the constructor of MpegWaveFormat must
    // survive the partial copy.
    EXPECT_EQ(read.HeadFlags(), MpegWaveFormat::kFlagMpeg1);
    EXPECT_EQ(riff.FindSyncChunk(), 2U);
}

TEST(RiffFile, SyncRecordsAreReadUntilTheChunkEnds) {
    // 41 bytes: two records and a remainder that is no record.
    TempFile file(Riff("MPEG", {Chunk("data", Bytes(6, 0)), Chunk("sync", SyncBody(kTwoRecords, 1))}));
    CRiffFile riff;
    ASSERT_TRUE(riff.OpenForm(file.path(), FourCC("MPEG"), nullptr, 0));
    ASSERT_EQ(riff.FindSyncChunk(), 2U);
    LevelFields record;
    ASSERT_TRUE(riff.ReadSyncRecord(record));
    // FindSyncChunk leaves the reader at the first record, so no seek is needed between the two
    // calls.
    EXPECT_EQ(record.position, 0U);
    ASSERT_TRUE(riff.ReadSyncRecord(record));
    EXPECT_EQ(record.position, 3344U);
    EXPECT_EQ(record.level, 181U);
    EXPECT_EQ(record.time, 52U);
    EXPECT_FALSE(riff.ReadSyncRecord(record));
    // A failed read must leave the caller's record as it was, here still the second one.
    EXPECT_EQ(record.position, 3344U);
}

TEST(RiffFile, SyncCountIsBoundByTheBytesInTheFile) {
    // The chunk claims a million records; the file holds two.
    Bytes file = Riff("MPEG", {Chunk("sync", SyncBody(kTwoRecords), 20'000'000)});
    // The count comes from the 40 bytes present, 40 / 20 = 2, and not from the stated 20,000,000 /
    // 20.
    TempFile container(file);
    CRiffFile riff;
    ASSERT_TRUE(riff.OpenForm(container.path(), FourCC("MPEG"), nullptr, 0));
    EXPECT_EQ(riff.FindSyncChunk(), 2U);
}

TEST(RiffFile, SyncCountIsBoundByTheFramesTheRestOfTheFileCouldHold) {
    // A sparse file of 4 GB that takes a few kilobytes on disk: an index chunk of nearly the largest
    // size fills it, and its zero records would ask for 214 million level records in memory.
    constexpr std::uint32_t kIndexBytes = 0xFFFFFF00;
    Bytes head;
    test::AppendText(head, "RIFF");
    // The form's size has to enclose the index: 32 bytes of the head follow this field, and
    // 0xFFFFFF00 + 32 is still below 0xFFFFFFFF.
    test::AppendLe(head, 0xFFFFFFFF, 4);
    test::AppendText(head, "MPEG");
    test::Append(head, Chunk("data", Bytes(12, 0)));
    test::AppendText(head, "sync");
    test::AppendLe(head, kIndexBytes, 4);
    TempFile container(head);
    // Growing the file this way adds bytes that read as zero without writing them.
    ASSERT_EQ(
        ::truncate(container.path().c_str(), static_cast<off_t>(head.size() + std::uint64_t{kIndexBytes})),
        0);
    CRiffFile riff;
    ASSERT_TRUE(riff.OpenForm(container.path(), FourCC("MPEG"), nullptr, 0));
    // 40 bytes lie outside the index: room for 10 frame headers at most.
    EXPECT_LE(riff.FindSyncChunk(), 10U);
}

// One layout of chunks with the outcome expected of ReadMarkChunk: whole is its return value,
// bytes the count it reports. A false return can still come with bytes, when only part of the
// chunk was delivered.
struct MarkRow {
    const char* name;
    std::vector<Bytes> chunks;
    bool findSync;
    std::size_t capacity;
    bool whole;
    std::size_t bytes;
};

// Once a sync chunk is found, the search for marks goes on behind it, so a mark chunk in front is
// missed. If the sync search found nothing or never ran, a mark chunk anywhere in these forms is
// found.
TEST(RiffFile, MarkChunkIsReadWhereItCanBeFound) {
    // Two marker records of 112 bytes each, 224 in all; the row with a capacity of 112 has room
    // for just the first.
    const Bytes two = [] {
        Bytes body = MarkerRecord(10, 3, 0, "***Mark Begin***");
        test::Append(body, MarkerRecord(20, 2, 1, "Marker 1"));
        return body;
    }();
    const Bytes sync = Chunk("sync", SyncBody(kTwoRecords));
    const MarkRow rows[] = {
        {"after sync", {sync, Chunk("mark", two)}, true, 1120, true, 224},
        {"before sync", {Chunk("mark", two), sync}, true, 1120, false, 0},
        {"without sync", {Chunk("data", Bytes(8, 0)), Chunk("mark", two)}, true, 1120, true, 224},
        {"sync never looked for", {Chunk("mark", two)}, false, 1120, true, 224},
        {"cut to the buffer", {sync, Chunk("mark", two)}, true, 112, false, 112},
        {"claims more than the file", {sync, Chunk("mark", two, 100'000)}, true, 1120, false, 224},
        {"no mark", {sync}, true, 1120, false, 0},
    };
    for (const MarkRow& row : rows) {
        SCOPED_TRACE(row.name);
        TempFile file(Riff("WAVE", row.chunks));
        CRiffFile riff;
        ASSERT_TRUE(riff.OpenForm(file.path(), FourCC("WAVE"), nullptr, 0));
        if (row.findSync) {
            riff.FindSyncChunk();
        }
        // The filler shows where writing stopped, because the byte after the reported count must
        // still hold it.
        Bytes buffer(row.capacity, 0xAA);
        // Starts at a value no row expects, so a call that fails without setting the count is
        // noticed.
        std::size_t bytes = 99;
        EXPECT_EQ(riff.ReadMarkChunk(buffer.data(), buffer.size(), bytes), row.whole);
        EXPECT_EQ(bytes, row.bytes);
        EXPECT_EQ(std::memcmp(buffer.data(), two.data(), bytes), 0);
        // In the row cut to the buffer the count equals the capacity, and there is no byte behind
        // it to look at.
        if (bytes < buffer.size()) {
            EXPECT_EQ(buffer[bytes], 0xAA) << "written past the bytes reported";
        }
    }
}

TEST(RiffFile, MarkChunkNeedsAnOpenContainerAndABuffer) {
    TempFile file(Riff("WAVE", {Chunk("mark", MarkerRecord(1, 2, 0, "x"))}));
    CRiffFile riff;
    std::size_t bytes = 5;
    unsigned char buffer[112];
    EXPECT_FALSE(riff.ReadMarkChunk(buffer, sizeof buffer, bytes));
    // The count is cleared even when the call fails before any file is open.
    EXPECT_EQ(bytes, 0U);
    ASSERT_TRUE(riff.OpenForm(file.path(), FourCC("WAVE"), nullptr, 0));
    EXPECT_FALSE(riff.ReadMarkChunk(nullptr, sizeof buffer, bytes));
}

TEST(RiffFile, SubChunksEndWithTheirForm) {
    // A "sync" chunk placed after the RIFF chunk's declared end belongs to no form.
    Bytes file = Riff("WAVE", {Chunk("fmt ", MpegFormat(4, 16))});
    // Appended after Riff() has fixed the form's size, so the chunk lies inside the file but
    // outside the form.
    test::Append(file, Chunk("sync", SyncBody(kTwoRecords)));
    TempFile container(file);
    CRiffFile riff;
    MpegWaveFormat format;
    ASSERT_TRUE(riff.OpenForm(container.path(), FourCC("WAVE"), format.bytes, sizeof format.bytes));
    EXPECT_EQ(riff.FindSyncChunk(), 0U);
}

}  // namespace
}  // namespace zstreamfile
