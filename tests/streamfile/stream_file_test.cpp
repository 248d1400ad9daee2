#include "streamfile/stream_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "streamfile/tag_ranges.h"
#include "tests/streamfile/test_files.h"
#include "tests/support/fixtures.h"

namespace zstreamfile {
namespace {

using test::Bytes;
using test::Chunk;
using test::MpegFormat;
using test::Riff;
using test::SyncBody;
using test::TempFile;

constexpr std::size_t kMarkBufferBytes = 100 * 112;

struct Frame {
    std::uint32_t number;
    std::uint16_t level;
    std::uint64_t position;
    std::uint32_t sampleRate;
    std::uint16_t mode;
    std::uint16_t bitRate;
    std::uint16_t duration;
    std::uint32_t time;
};

// Keeps every report and hands the records' references back at the end, as a document's frame list
// would when it closes.
class RecordingScan final : public CStreamFile {
  public:
    ~RecordingScan() override {
        if (source != nullptr) {
            source->Release(source->GetRefCount());
        }
    }
    std::vector<Frame> frames;
    CAudioSource* source = nullptr;
    int scanDone = 0;
    std::uint16_t layerCode = 0xFFFF;
    std::uint16_t versionCode = 0xFFFF;
    std::uint32_t recordsAtDone = 0;
    int failedWith = 0;

  protected:
    void OnScanFailed(int error) override { failedWith = error; }
    void OnFrameScanned(CAudioSource* scanned, std::uint32_t number, std::uint16_t level,
                        std::uint64_t position, std::uint32_t sampleRate, std::uint16_t mode,
                        std::uint16_t bitRate, std::uint16_t duration, std::uint32_t time) override {
        // The record is in before the report.
        EXPECT_EQ(scanned->GetCount(), frames.size() + 1);
        EXPECT_EQ(scanned->GetPosition(scanned->GetCount() - 1), position);
        source = scanned;
        frames.push_back({number, level, position, sampleRate, mode, bitRate, duration, time});
    }
    void OnScanDone() override {
        ++scanDone;
        if (GetSource() != nullptr) {
            layerCode = GetSource()->GetLayerCode();
            versionCode = GetSource()->GetVersionCode();
            recordsAtDone = GetSource()->GetCount();
        }
    }
};

std::string Fixture(const char* name) {
    return ztest::FixturePath(name).string();
}

struct ScanResult {
    bool opened = false;
    bool riff = false;
    std::size_t markBytes = 0;
};

ScanResult OpenAndScan(RecordingScan& scan, const std::filesystem::path& path,
                       std::vector<unsigned char>* marks = nullptr) {
    std::vector<unsigned char> buffer(kMarkBufferBytes);
    ScanResult result;
    result.opened = scan.Open(path, buffer.data(), buffer.size(), &result.markBytes);
    result.riff = scan.IsRiffMode();
    if (result.opened) {
        scan.Scan();
    }
    if (marks != nullptr) {
        buffer.resize(result.markBytes);
        *marks = buffer;
    }
    return result;
}

// Positions in bits are eight times the byte offsets ffprobe gives for the frames; shifted-3bits is
// the first file moved by three bits. Every frame counts, the first one after leading bytes too.
TEST(StreamFileRaw, EveryFrameIsListedAtItsTruePosition) {
    struct Row {
        const char* file;
        std::size_t frames;
        std::uint64_t firstPosition;
        std::uint64_t lastPosition;
        std::uint16_t version;
    };
    const Row rows[] = {
        {"mpeg1-44k-128-joint.mp3", 116, 0, 48065 * 8, 1},
        {"leading-junk-1000.mp3", 116, 1000 * 8, 49065 * 8, 1},
        {"shifted-3bits.mp3", 116, 3, 3 + 48065 * 8, 1},
        {"id3v2-cover-apev2-id3v1.mp3", 116, 3127 * 8, 51192 * 8, 1},
        {"id3v24-footer.mp3", 116, 1573 * 8, 49638 * 8, 1},
        {"junk-between-frames.mp3", 116, 0, 48398 * 8, 1},
        {"bogus-ape-footer.mp3", 116, 0, 48065 * 8, 1},
        {"mpeg2-22k-64-joint.mp3", 117, 0, 24241 * 8, 0},
        {"mpeg25-8k-16-joint.mp3", 58, 0, 8208 * 8, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        RecordingScan scan;
        const ScanResult result = OpenAndScan(scan, Fixture(row.file));
        ASSERT_TRUE(result.opened);
        EXPECT_FALSE(result.riff);
        EXPECT_EQ(scan.scanDone, 1);
        ASSERT_EQ(scan.frames.size(), row.frames);
        EXPECT_EQ(scan.frames.front().position, row.firstPosition);
        EXPECT_EQ(scan.frames.back().position, row.lastPosition);
        for (std::size_t i = 0; i < scan.frames.size(); ++i) {
            ASSERT_EQ(scan.frames[i].number, i + 1) << "frame " << i;
        }
        EXPECT_EQ(scan.layerCode, 1U);
        EXPECT_EQ(scan.versionCode, row.version);
        EXPECT_EQ(scan.recordsAtDone, row.frames);
    }
}

// A LAME file's first frame is its header: kept with the source, no record; frame 1 is the first
// audio frame, 417 bytes in, where ffprobe's first packet is. A file without one is unchanged.
TEST(StreamFileRaw, HeaderFrameIsTheSourcesHeaderNotAFrame) {
    struct Row {
        const char* file;
        zbitstream::InfoTagKind kind;
        std::uint64_t firstAudioByte;
    };
    for (const Row& row : {Row{"lame-info-44k-128.mp3", zbitstream::InfoTagKind::Info, 417},
                           Row{"lame-xing-44k-vbr.mp3", zbitstream::InfoTagKind::Xing, 417},
                           Row{"lame-info-44k-128-crc.mp3", zbitstream::InfoTagKind::Info, 417},
                           Row{"mpeg1-44k-128-joint.mp3", zbitstream::InfoTagKind::None, 0}}) {
        SCOPED_TRACE(row.file);
        RecordingScan scan;
        ASSERT_TRUE(OpenAndScan(scan, Fixture(row.file)).opened);
        ASSERT_EQ(scan.frames.size(), 116u);
        EXPECT_EQ(scan.frames[0].number, 1u);
        EXPECT_EQ(scan.frames[0].position, row.firstAudioByte * 8);
        EXPECT_EQ(scan.frames[0].time, 26u);  // the header frame adds no time
        const HeaderFrame* header = scan.source->GetHeaderFrame();
        if (row.kind == zbitstream::InfoTagKind::None) {
            EXPECT_EQ(header, nullptr);
            continue;
        }
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->tag.kind, row.kind);
        EXPECT_EQ(header->position, 0u);
        EXPECT_EQ(header->bytes.size(), row.firstAudioByte);
        EXPECT_EQ(header->tag.frames, 116u);
    }
}

TEST(StreamFileRaw, FrameAfterJunkKeepsItsNumberAndTruePosition) {
    RecordingScan scan;
    ASSERT_TRUE(OpenAndScan(scan, Fixture("junk-between-frames.mp3")).opened);
    ASSERT_GE(scan.frames.size(), 22U);
    // Frame index 20 of the source moved from byte 8359 by 333 junk bytes.
    EXPECT_EQ(scan.frames[20].number, 21U);
    EXPECT_EQ(scan.frames[20].position, (8359 + 333) * 8U);
    EXPECT_EQ(scan.frames[19].position, 7941 * 8U);
}

TEST(StreamFileRaw, TimesAreTheExactTotalTruncated) {
    RecordingScan scan;
    ASSERT_TRUE(OpenAndScan(scan, Fixture("mpeg1-44k-128-joint.mp3")).opened);
    const std::uint32_t times[] = {26, 52, 78, 104, 130, 156, 182, 208, 235};
    ASSERT_GE(scan.frames.size(), 9U);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(scan.frames[i].duration, 26U) << i;
        EXPECT_EQ(scan.frames[i].time, times[i]) << i;
    }
    EXPECT_EQ(scan.frames[0].sampleRate, 44100U);
    EXPECT_EQ(scan.frames[0].bitRate, 128U);
    EXPECT_EQ(scan.frames[0].mode, 1U);
    // 116 frames of 1152 samples at 44.1 kHz: 3030.2 ms.
    EXPECT_EQ(scan.frames.back().time, 3030U);
}

TEST(StreamFileRaw, DurationFollowsTheVersion) {
    struct Row {
        const char* file;
        std::uint16_t duration;
        std::uint32_t sampleRate;
    };
    const Row rows[] = {
        {"mpeg1-48k-128-joint.mp3", 24, 48000},
        {"mpeg2-22k-64-joint.mp3", 26, 22050},
        {"mpeg25-8k-16-joint.mp3", 72, 8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        RecordingScan scan;
        ASSERT_TRUE(OpenAndScan(scan, Fixture(row.file)).opened);
        ASSERT_FALSE(scan.frames.empty());
        EXPECT_EQ(scan.frames[0].duration, row.duration);
        EXPECT_EQ(scan.frames[0].sampleRate, row.sampleRate);
    }
}

TEST(StreamFileRaw, LevelIsTheLargestGlobalGain) {
    // The container's index was computed by the fixture script's own parser; the same audio walked
    // as raw bits behind the chunk headers must give the same frames.
    RecordingScan indexed;
    ASSERT_TRUE(OpenAndScan(indexed, Fixture("riff-wave-headlayer4.wav")).riff);
    RecordingScan walked;
    const ScanResult result = OpenAndScan(walked, Fixture("riff-no-sync.wav"));
    ASSERT_TRUE(result.opened);
    EXPECT_FALSE(result.riff);
    ASSERT_EQ(indexed.frames.size(), 40U);
    ASSERT_EQ(walked.frames.size(), 40U);
    // The audio starts at byte 412 of the file without index.
    EXPECT_EQ(walked.frames[0].position, 412 * 8U);
    for (std::size_t i = 0; i < walked.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(walked.frames[i].level, indexed.frames[i].level);
        EXPECT_EQ(walked.frames[i].duration, indexed.frames[i].duration);
        EXPECT_EQ(walked.frames[i].mode, indexed.frames[i].mode);
    }
}

TEST(StreamFileRaw, TrailingTagsAreNeverTakenForFrames) {
    // A whole MPEG-2.5 Layer III frame (8 kbit/s, 8 kHz: 72 bytes) that ends with the file, hidden in
    // the tag's text; nothing follows it that could show it as false.
    const Bytes fake = [] {
        Bytes frame = {0xFF, 0xE3, 0x18, 0xC0};
        frame.resize(72, 0);
        return frame;
    }();
    Bytes id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128 - fake.size(), ' ');
    test::Append(id3v1, fake);

    Bytes ape;  // one item whose value is the hidden frame
    test::AppendLe(ape, fake.size(), 4);
    test::AppendLe(ape, 0, 4);
    test::Append(ape, Bytes{'J', 'u', 'n', 'k', 0});
    test::Append(ape, fake);
    Bytes footer = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    test::AppendLe(footer, 2000, 4);
    test::AppendLe(footer, ape.size() + 32, 4);  // items and footer
    test::AppendLe(footer, 1, 4);                // one item
    test::AppendLe(footer, 0, 4);                // flags: no header
    footer.resize(32, 0);
    test::Append(ape, footer);

    const Bytes audio = ztest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const std::vector<Bytes> tails = {id3v1, ape};
    for (const Bytes& tail : tails) {
        Bytes file = audio;
        test::Append(file, tail);
        const TempFile tagged(file);
        RecordingScan scan;
        ASSERT_TRUE(OpenAndScan(scan, tagged.path()).opened);
        ASSERT_EQ(scan.frames.size(), 116U);
        EXPECT_EQ(scan.frames.back().position, 48065 * 8U);
    }
}

// A hole in a sparse file reads as the zeros it stands for, without being read through the kernel;
// the frames around it keep their true positions.
TEST(StreamFileRaw, FramesAroundAHoleInASparseFile) {
    const Bytes audio = ztest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const std::uint64_t holeBytes = 64u << 20;
    const TempFile sparse(audio);
    {
        std::fstream out(sparse.path(), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(audio.size() + holeBytes));
        out.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
    }
    RecordingScan scan;
    ASSERT_TRUE(OpenAndScan(scan, sparse.path()).opened);
    ASSERT_EQ(scan.frames.size(), 232U);
    EXPECT_EQ(scan.frames[115].position, 48065 * 8U);
    EXPECT_EQ(scan.frames[116].position, (audio.size() + holeBytes) * 8);
    EXPECT_EQ(scan.frames[231].position, (audio.size() + holeBytes + 48065) * 8);
}

// An APE footer is believed only when the items it counts fill the bytes its size reaches back
// over, with the header it claims; otherwise those bytes stay audio.
bool operator==(const Frame& a, const Frame& b) {
    return a.number == b.number && a.level == b.level && a.position == b.position &&
           a.sampleRate == b.sampleRate && a.mode == b.mode && a.bitRate == b.bitRate &&
           a.duration == b.duration && a.time == b.time;
}

// Walking a file in place and reading it in blocks are two inputs to one reader: every fixture,
// whole and cut short inside its last frame (where the in-place input ends without a ring's slack),
// scans to the same frames, codes and result either way.
TEST(StreamFileRaw, InPlaceAndBlockReadsGiveTheSameScan) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(Z_FIXTURE_DIR)) {
        const auto extension = entry.path().extension();
        if (extension == ".mp3" || extension == ".mp2") {
            files.push_back(entry.path());
        }
    }
    ASSERT_GT(files.size(), 20U);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const Bytes whole(std::istreambuf_iterator<char>(in), {});
        for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{200}}) {
            SCOPED_TRACE(file.filename().string() + " less " + std::to_string(cut) + " bytes");
            const TempFile copy(Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut)));
            RecordingScan mapped;
            RecordingScan blocks;
            blocks.AllowMapping(false);
            std::size_t markBytes = 0;
            ASSERT_TRUE(mapped.Open(copy.path(), nullptr, 0, &markBytes));
            EXPECT_TRUE(mapped.IsMapped());
            mapped.Scan();
            ASSERT_TRUE(blocks.Open(copy.path(), nullptr, 0, &markBytes));
            EXPECT_FALSE(blocks.IsMapped());
            blocks.Scan();
            EXPECT_TRUE(mapped.frames == blocks.frames)
                << mapped.frames.size() << " " << blocks.frames.size();
            EXPECT_EQ(mapped.layerCode, blocks.layerCode);
            EXPECT_EQ(mapped.versionCode, blocks.versionCode);
            EXPECT_EQ(mapped.GetReadError(), blocks.GetReadError());
            EXPECT_EQ(mapped.scanDone, 1);
        }
    }
}

// A walk told to stop after some frames reports exactly the first frames of a whole walk, in
// place and in blocks, and ends as a walk to the end does. A file with a header frame shows that
// only audio frames count.
TEST(StreamFileRaw, WalkStoppedAfterSomeFramesReportsTheFirstFrames) {
    const std::filesystem::path path = Fixture("lame-info-44k-128.mp3");
    RecordingScan whole;
    ASSERT_TRUE(OpenAndScan(whole, path).opened);
    const auto total = static_cast<std::uint32_t>(whole.frames.size());
    ASSERT_GT(total, 50U);
    for (const bool mapped : {true, false}) {
        for (const std::uint32_t limit : {1U, 2U, 50U, total, total + 3}) {
            SCOPED_TRACE(std::to_string(limit) + (mapped ? " in place" : " in blocks"));
            RecordingScan scan;
            scan.AllowMapping(mapped);
            scan.StopAfterFrames(limit);
            ASSERT_TRUE(scan.Open(path, nullptr, 0, nullptr));
            scan.Scan();
            const std::size_t expected = std::min(limit, total);
            ASSERT_EQ(scan.frames.size(), expected);
            EXPECT_TRUE(std::equal(scan.frames.begin(), scan.frames.end(), whole.frames.begin()));
            EXPECT_EQ(scan.recordsAtDone, expected);
            EXPECT_EQ(scan.scanDone, 1);
            EXPECT_EQ(scan.GetReadError(), 0);
        }
    }
}

// A file cut short by someone else while it is walked in place: the pages past its new end can
// no longer be read. The scan ends as one that read past the end of a shrunk file does, instead
// of the process.
TEST(StreamFileRaw, FileThatShrinksUnderAnInPlaceScanFailsTheScan) {
    const Bytes audio = ztest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const TempFile file(audio);
    RecordingScan scan;
    ASSERT_TRUE(scan.Open(file.path(), nullptr, 0, nullptr));
    ASSERT_TRUE(scan.IsMapped());
    std::filesystem::resize_file(file.path(), 8192);
    scan.Scan();
    EXPECT_EQ(scan.failedWith, FileByteSource::kEndedEarly);
    EXPECT_EQ(scan.GetReadError(), FileByteSource::kEndedEarly);
    EXPECT_EQ(scan.scanDone, 1);
    EXPECT_GT(scan.frames.size(), 0U);
    EXPECT_LT(scan.frames.size(), 116U);
}

TEST(TagRanges, ApeTagIsTrustedOnlyWithItsItems) {
    const Bytes audio = ztest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const auto tail = [](std::uint32_t itemCount, std::uint32_t flags, std::size_t reachBack,
                         bool header = false) {
        Bytes items;
        for (std::uint32_t i = 0; i < itemCount; ++i) {
            test::AppendLe(items, 5, 4);
            test::AppendLe(items, 0, 4);
            test::Append(items, Bytes{'T', 'i', 't', 'l', 'e', 0, 'h', 'e', 'l', 'l', 'o'});
        }
        Bytes footer = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        test::AppendLe(footer, 2000, 4);
        test::AppendLe(footer, items.size() + 32 + reachBack, 4);
        test::AppendLe(footer, itemCount, 4);
        test::AppendLe(footer, flags, 4);
        footer.resize(32, 0);
        test::Append(items, footer);
        if (header) {
            items.insert(items.begin(), footer.begin(), footer.end());
        }
        return items;
    };
    struct Row {
        const char* name;
        Bytes tail;
        std::size_t tagBytes;  // 0: not a tag
    };
    const Row rows[] = {
        {"items and footer", tail(2, 0, 0), 2 * 19 + 32},
        {"size reaching over frames", tail(2, 0, 3000), 0},
        {"no items", tail(0, 0, 4000), 0},
        {"header, items and footer", tail(2, 0x80000000u, 0, true), 32 + 2 * 19 + 32},
        {"header claimed but missing", tail(2, 0x80000000u, 0), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes file = audio;
        test::Append(file, row.tail);
        const TempFile tagged(file);
        zplatform::File handle;
        ASSERT_TRUE(handle.OpenForReading(tagged.path()));
        const std::uint64_t end = AudioEnd(handle, file.size());
        EXPECT_EQ(end, file.size() - row.tagBytes);
    }
}

TEST(StreamFileRaw, FilesWithoutLayerIIIFramesScanToNone) {
    const TempFile text(Bytes(5000, 'x'));
    const TempFile empty(Bytes{});
    for (const std::filesystem::path& path :
         {std::filesystem::path(Fixture("layer2-44k-128.mp2")), text.path(), empty.path()}) {
        SCOPED_TRACE(path.string());
        RecordingScan scan;
        const ScanResult result = OpenAndScan(scan, path);
        EXPECT_TRUE(result.opened);
        EXPECT_EQ(scan.frames.size(), 0U);
        EXPECT_EQ(scan.scanDone, 1);
    }
}

TEST(StreamFile, OpenFailsForAMissingFile) {
    RecordingScan scan;
    EXPECT_FALSE(OpenAndScan(scan, "/nonexistent/zorvel.mp3").opened);
    EXPECT_EQ(scan.GetSource(), nullptr);
}

TEST(StreamFileRiff, ContainerHeadDecidesLayerAndVersion) {
    struct Row {
        const char* file;
        bool riff;
        std::size_t frames;
        std::uint16_t layer;
        std::uint16_t version;
        std::size_t markBytes;
    };
    const Row rows[] = {
        {"riff-wave-headlayer4.wav", true, 40, 1, 1, 336},
        {"riff-wave-headlayer2.wav", true, 40, 2, 1, 336},
        {"riff-wave-headlayer1.wav", true, 40, 1, 1, 336},
        {"riff-wave-headflags0-mpeg2.wav", true, 117, 1, 0, 336},
        {"riff-wave-fmt-short.wav", true, 40, 1, 1, 336},
        {"riff-mpeg-form.rif", true, 40, 1, 1, 336},
        {"riff-sync-41-bytes.wav", true, 2, 1, 1, 336},
        {"riff-mark-before-sync.wav", true, 40, 1, 1, 0},
        {"riff-no-sync.wav", false, 40, 1, 1, 336},
        {"riff-mark-120-records.wav", true, 40, 1, 1, kMarkBufferBytes},
        {"riff-mark-size-past-eof.wav", true, 40, 1, 1, 224},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        RecordingScan scan;
        const ScanResult result = OpenAndScan(scan, Fixture(row.file));
        ASSERT_TRUE(result.opened);
        EXPECT_EQ(result.riff, row.riff);
        EXPECT_EQ(scan.frames.size(), row.frames);
        EXPECT_EQ(scan.layerCode, row.layer);
        EXPECT_EQ(scan.versionCode, row.version);
        EXPECT_EQ(result.markBytes, row.markBytes);
        EXPECT_EQ(scan.scanDone, 1);
    }
}

TEST(StreamFileRiff, IndexIsReportedAsStoredWithoutLookingAtTheAudio) {
    // The "data" chunk holds no frame at all; the index alone is reported.
    const std::vector<test::SyncRecord> records = {
        {5000, 201, 48000, 3, 320, 24, 24},
        {4'000'000'000U, 7, 22050, 0, 64, 26, 50},
        {16, 255, 8000, 2, 8, 72, 122},
    };
    const TempFile file(Riff("WAVE", {Chunk("fmt ", MpegFormat(4, 16)), Chunk("sync", SyncBody(records)),
                                      Chunk("data", Bytes(64, 0))}));
    RecordingScan scan;
    const ScanResult result = OpenAndScan(scan, file.path());
    ASSERT_TRUE(result.riff);
    ASSERT_EQ(scan.frames.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const Frame& f = scan.frames[i];
        EXPECT_EQ(f.number, i + 1);
        EXPECT_EQ(f.position, records[i].position);
        EXPECT_EQ(f.level, records[i].level);
        EXPECT_EQ(f.sampleRate, records[i].sampleRate);
        EXPECT_EQ(f.mode, records[i].mode);
        EXPECT_EQ(f.bitRate, records[i].bitRate);
        EXPECT_EQ(f.duration, records[i].duration);
        EXPECT_EQ(f.time, records[i].time);
    }
    EXPECT_EQ(scan.source->GetRefCount(), 3U);
}

TEST(StreamFileRiff, MarkersOfAContainerWithoutIndexAreDelivered) {
    RecordingScan scan;
    std::vector<unsigned char> marks;
    ASSERT_TRUE(OpenAndScan(scan, Fixture("riff-no-sync.wav"), &marks).opened);
    ASSERT_EQ(marks.size(), 336U);
    const Bytes expected = test::MarkerRecord(0, 3, 0, "***Mark Begin***");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), marks.begin()));
}

TEST(StreamFile, SourceKeepsReadingTheFileItScannedAfterTheNameIsReplaced) {
    const Bytes original = ztest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const TempFile file(original);
    RecordingScan scan;
    ASSERT_TRUE(OpenAndScan(scan, file.path()).opened);
    ASSERT_NE(scan.source, nullptr);
    // A save puts a new file in the old one's place.
    const TempFile replacement(Bytes(original.size(), 0));
    ASSERT_TRUE(zplatform::File::AtomicReplace(replacement.path(), file.path()));
    Bytes read(original.size());
    EXPECT_EQ(scan.source->GetFile().ReadAt(0, read.data(), read.size()),
              static_cast<std::int64_t>(read.size()));
    EXPECT_EQ(read, original);
    EXPECT_EQ(scan.source->GetFileName(), file.path());
}

}  // namespace
}  // namespace zstreamfile
