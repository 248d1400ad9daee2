/*
 * Walks generated streams and fixtures through the frame reader and checks which frames it finds,
 * at which bit they start, and what their headers and side information hold. WalkBytes creates a
 * reader, fills and parses until the source is empty, and destroys it again; tests that need the
 * reader's own state or a seek do these steps themselves. Damaged and shifted streams are judged
 * against a walk of the plain stream plus a known offset. The last test measures ID3v2 tags, which
 * the walks of tagged fixtures rely on to find their start.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bitstream/frame_reader.h"
#include "bitstream/tags.h"
#include "bitstream_test_util.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_builder.h"

namespace {

using zbitstream::ParseResult;
using zbtest::WalkBytes;
using ztest::Granule;

// Frame sizes are cut to whole bytes: 144 × 128000 / 44100 gives 417, and with the factor 72 of
// the lower sample rates 72 × 64000 / 22050 gives 208 and 72 × 8000 / 8000 gives 72.
constexpr ztest::HeaderFields kMpeg1Stereo128k{.bitrateIndex = 9, .mode = 0};  // 417 bytes
constexpr ztest::HeaderFields kMpeg1Mono128k{.bitrateIndex = 9, .mode = 3};
constexpr ztest::HeaderFields kMpeg2Stereo64k{
    .version = 0, .bitrateIndex = 8, .mode = 0};  // 22.05 kHz, 208 bytes
constexpr ztest::HeaderFields kMpeg25Mono8k{
    .version = 2, .bitrateIndex = 1, .sampleRateIndex = 2, .mode = 3};  // 72 bytes
constexpr ztest::HeaderFields kMpeg1Crc128k{.protectedFrame = true, .bitrateIndex = 9, .mode = 0};

// Leaves the granules at their defaults, so that a test fills in just those it is about. The scfsi
// bits are indexed by channel and then by band.
ztest::FrameSpec Frame(const ztest::HeaderFields& header, unsigned mainDataBegin = 0,
                       unsigned privateBits = 0, const std::array<std::array<unsigned, 4>, 2>& scfsi = {}) {
    ztest::FrameSpec spec;
    spec.header = header;
    spec.side.mainDataBegin = mainDataBegin;
    spec.side.privateBits = privateBits;
    spec.side.scfsi = scfsi;
    return spec;
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Compares a decoded granule with the one it was built from. With window switching the stream
// carries a block type, a mixed flag and subblock gains in place of the two region counts, so
// whichever group is absent must come out as 0, even if the wanted granule has values there.
void ExpectGranule(const zbitstream::GranuleInfo& got, const Granule& want) {
    EXPECT_EQ(got.part23Length, want.part23Length);
    EXPECT_EQ(got.bigValues, want.bigValues);
    EXPECT_EQ(got.globalGain, want.globalGain);
    EXPECT_EQ(got.scalefacCompress, want.scalefacCompress);
    EXPECT_EQ(got.windowSwitchingFlag, want.windowSwitchingFlag);
    EXPECT_EQ(got.blockType, want.windowSwitchingFlag ? want.blockType : 0);
    EXPECT_EQ(got.mixedBlockFlag, want.windowSwitchingFlag ? want.mixedBlockFlag : 0);
    // A window-switched granule carries two table selects instead of three, and the third is left
    // out of the comparison.
    const int tables = want.windowSwitchingFlag ? 2 : 3;
    for (int i = 0; i < tables; ++i) {
        EXPECT_EQ(got.tableSelect[i], want.tableSelect[i]);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.subblockGain[i], want.windowSwitchingFlag ? want.subblockGain[i] : 0);
    }
    EXPECT_EQ(got.region0Count, want.windowSwitchingFlag ? 0 : want.region0Count);
    EXPECT_EQ(got.region1Count, want.windowSwitchingFlag ? 0 : want.region1Count);
    EXPECT_EQ(got.scalefacScale, want.scalefacScale);
    EXPECT_EQ(got.count1TableSelect, want.count1TableSelect);
}

TEST(FrameReader, ReadsSideInformationOfEachLayout) {
    // The first two granules fit the MPEG-1 layout. The other two have scalefacCompress values of
    // 345 and 511, which need the 9 bits that field has in MPEG-2 and 2.5; MPEG-1 gives it 4. Each
    // pair has one granule with window switching and one without.
    const Granule longBlock{1000, 300, 170, 9, 0, 0, 0, {17, 5, 31}, {0, 0, 0}, 11, 6, 1, 1, 0};
    const Granule shortBlock{2047, 288, 140, 3, 1, 2, 1, {21, 14, 0}, {1, 5, 7}, 0, 0, 0, 0, 1};
    const Granule lsfBlock{700, 200, 210, 345, 0, 0, 0, {4, 8, 12}, {0, 0, 0}, 7, 3, 0, 1, 1};
    const Granule lsfShort{400, 100, 90, 511, 1, 3, 0, {9, 2, 0}, {6, 0, 3}, 0, 0, 0, 0, 0};
    struct Row {
        const char* name;
        ztest::FrameSpec spec;
        int granules, channels;
        // Side information takes 32 bytes in MPEG-1 stereo, 17 in MPEG-1 mono and MPEG-2 stereo,
        // and 9 in MPEG-2 mono; a CRC word counts to the header, not to these bits.
        std::uint32_t sideBits;
        std::size_t frameBytes;
    };
    Row rows[] = {
        {"mpeg1 stereo", Frame(kMpeg1Stereo128k, 301, 5, {{{1, 0, 1, 1}, {0, 1, 0, 0}}}), 2, 2, 256, 417},
        {"mpeg1 mono", Frame(kMpeg1Mono128k, 511, 17, {{{0, 1, 1, 0}}}), 2, 1, 136, 417},
        {"mpeg1 stereo with crc", Frame(kMpeg1Crc128k, 12, 2), 2, 2, 256, 417},
        {"mpeg2 stereo", Frame(kMpeg2Stereo64k, 255, 3), 1, 2, 136, 208},
        {"mpeg2.5 mono", Frame(kMpeg25Mono8k, 77, 1), 1, 1, 72, 72},
    };
    rows[0].spec.side.granule[0][0] = longBlock;
    rows[0].spec.side.granule[0][1] = shortBlock;
    rows[0].spec.side.granule[1][0] = shortBlock;
    rows[0].spec.side.granule[1][1] = longBlock;
    rows[1].spec.side.granule[0][0] = shortBlock;
    rows[1].spec.side.granule[1][0] = longBlock;
    rows[2].spec.side.granule[1][1] = shortBlock;
    rows[3].spec.side.granule[0][0] = lsfBlock;
    rows[3].spec.side.granule[0][1] = lsfShort;
    rows[4].spec.side.granule[0][0] = lsfShort;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto frame = ztest::BuildFrame(row.spec);
        ASSERT_EQ(frame.size(), row.frameBytes);
        // Two frames, so that the first is confirmed by the header behind it.
        const auto frames = WalkBytes(Concat({frame, frame}));
        ASSERT_EQ(frames.size(), 2u);
        const zbitstream::SideInfo& si = frames[0].sideInfo;
        EXPECT_EQ(si.mainDataBegin, row.spec.side.mainDataBegin);
        EXPECT_EQ(si.privateBits, row.spec.side.privateBits);
        std::uint32_t sum = 0;
        for (int ch = 0; ch < 2; ++ch) {
            for (int band = 0; band < 4; ++band) {
                // The scfsi bits are sent only in layouts with two granules, for the channels the
                // frame has; the remaining entries must stay 0.
                EXPECT_EQ(si.scfsi[ch][band],
                          row.granules == 2 && ch < row.channels ? row.spec.side.scfsi[ch][band] : 0);
            }
        }
        for (int gr = 0; gr < row.granules; ++gr) {
            for (int ch = 0; ch < row.channels; ++ch) {
                ExpectGranule(si.granule[gr][ch], row.spec.side.granule[gr][ch]);
                sum += row.spec.side.granule[gr][ch].part23Length;
            }
        }
        EXPECT_EQ(frames[0].part23Sum, sum);
        // WalkBytes destroys its reader, so the walk is repeated with one that stays alive. After
        // it the reader still describes the last frame, which is the same as the first.
        zbitstream::FrameReader* reader = zbitstream::CreateReader(32000, false);
        zbtest::MemorySource source(Concat({frame, frame}));
        zbtest::Walk(reader, source);
        const std::uint32_t headerBits = row.spec.header.protectedFrame ? 48 : 32;
        // Main data is what remains of the frame behind header and side information: 417 × 8 - 32
        // - 256 = 3048 bits in the first row, and 16 fewer with a CRC word.
        EXPECT_EQ(reader->mainDataBits, row.frameBytes * 8 - headerBits - row.sideBits);
        zbitstream::DestroyReader(reader);

        // A scan's reader takes the two fields of each granule from their fixed places instead.
        zbitstream::FrameReader* levels = zbitstream::CreateReader(32000, false);
        // Set before the first parse, so that both frames are read in this mode. Only the fields
        // compared below are expected of it, and they must agree with the full read.
        levels->levelsOnly = true;
        zbtest::MemorySource again(Concat({frame, frame}));
        const auto scanned = zbtest::Walk(levels, again);
        ASSERT_EQ(scanned.size(), 2u);
        EXPECT_EQ(scanned[0].sideInfo.mainDataBegin, row.spec.side.mainDataBegin);
        EXPECT_EQ(scanned[0].part23Sum, sum);
        EXPECT_EQ(levels->mainDataBits, row.frameBytes * 8 - headerBits - row.sideBits);
        for (int gr = 0; gr < 2; ++gr) {
            for (int ch = 0; ch < 2; ++ch) {
                // Granules and channels the frame does not carry must read as 0, so that a loop
                // over all four entries picks up no stray gain or length.
                const bool carried = gr < row.granules && ch < row.channels;
                const zbitstream::GranuleInfo& got = scanned[0].sideInfo.granule[gr][ch];
                EXPECT_EQ(got.part23Length, carried ? row.spec.side.granule[gr][ch].part23Length : 0);
                EXPECT_EQ(got.globalGain, carried ? row.spec.side.granule[gr][ch].globalGain : 0);
            }
        }
        zbitstream::DestroyReader(levels);
    }
}

// The eleven ones of a sync followed by 0xFF are no candidate; followed by any other byte they are.
TEST(FrameReader, SyncFollowedByFillByteIsNoCandidate) {
    // With 0xFE the stream starts with 18 ones, so the byte after the first eleven is 0xFE and bit
    // 0 is a candidate. With 0xFF there are 19 ones: bit 0 is followed by 0xFF, and bit 1 is the
    // first place followed by 0xFE.
    for (const std::uint8_t next : {std::uint8_t{0xFF}, std::uint8_t{0xFE}}) {
        SCOPED_TRACE(int{next});
        ztest::BitWriter w;
        w.Put(0x7FF, 11);
        w.Put(next, 8);
        ztest::Bytes bytes = w.Data();
        bytes.resize(32);
        zbitstream::FrameReader* reader = zbitstream::CreateReader(8000, false);
        zbtest::MemorySource source(bytes);
        ASSERT_EQ(zbitstream::FillRing(reader, source), 1);
        std::uint64_t skipped = 0;
        EXPECT_EQ(zbitstream::FindSync(reader, 100, skipped), ParseResult::Skipped);  // invalid header
        // With 0xFF behind it the first candidate is void and the search moves on one bit.
        EXPECT_EQ(skipped, next == 0xFF ? 1u : 0u);
        zbitstream::DestroyReader(reader);
    }
}

// The counter starts at 1 for the first frame of the stream, but at 0 for the first frame found
// behind an invalid header, so the two cases must not be merged.
TEST(FrameReader, ConsecutiveCounterRestartsAfterBadHeader) {
    const auto frame = ztest::BuildFrame(Frame(kMpeg1Stereo128k));
    const std::vector<std::uint8_t> badHeader = {0xFF, 0xFB, 0xF0, 0x00};  // bit-rate index 15
    const auto frames = WalkBytes(Concat({frame, frame, badHeader, frame, frame}));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].consecutive, 1u);
    EXPECT_EQ(frames[1].consecutive, 2u);
    EXPECT_EQ(frames[2].consecutive, 0u);
    // Two frames of 417 bytes and the 4 bytes of the bad header put the third frame at byte 838,
    // bit 6704.
    EXPECT_EQ(frames[2].position, (2 * 417 + 4) * 8u);
    EXPECT_EQ(frames[3].consecutive, 1u);
}

// Returns a copy that starts behind a leading ID3v2 tag; without a tag the measured size is 0 and
// the whole input is kept.
std::vector<std::uint8_t> StripId3v2(const std::vector<std::uint8_t>& bytes) {
    const std::uint64_t tag = zbitstream::Id3v2TagSize(bytes.data(), bytes.size());
    return {bytes.begin() + static_cast<std::ptrdiff_t>(tag), bytes.end()};
}

// Frame counts are those ffprobe and mp3val report for the fixtures; positions follow from the
// way each damaged fixture was made from the plain stream.
TEST(FrameReader, WalksEveryFixtureToItsTrueFramePositions) {
    struct Row {
        const char* file;
        std::size_t frames;
    };
    const Row plain[] = {
        {"mpeg1-44k-128-joint.mp3", 116},  {"mpeg1-48k-128-joint.mp3", 126},
        {"mpeg1-44k-vbr.mp3", 116},        {"mpeg1-44k-128-stereo.mp3", 116},
        {"mpeg1-44k-64-mono.mp3", 116},    {"mpeg1-44k-128-crc.mp3", 116},
        {"mpeg1-48k-320-stereo.mp3", 126}, {"mpeg1-32k-320-stereo.mp3", 85},
        {"mpeg2-22k-64-joint.mp3", 117},   {"mpeg2-24k-48-joint.mp3", 127},
        {"mpeg25-8k-16-joint.mp3", 58},    {"mpeg25-8k-64-stereo.mp3", 58},
        {"layer2-44k-128.mp2", 115},       {"sample.mp3", 767},
    };
    for (const Row& row : plain) {
        SCOPED_TRACE(row.file);
        const auto bytes = ztest::ReadFixture(row.file);
        const auto frames = WalkBytes(bytes);
        ASSERT_EQ(frames.size(), row.frames);
        // Frames follow each other without a gap and the last one ends with the file.
        std::uint64_t expected = 0;
        for (const auto& f : frames) {
            ASSERT_EQ(f.position, expected);
            expected += f.header.frameLength;
        }
        EXPECT_EQ(expected, bytes.size() * 8);
        // The counter begins at 1 and must not restart anywhere in an undamaged stream, so at the
        // last frame it equals the number of frames.
        EXPECT_EQ(frames.back().consecutive, row.frames);
    }

    // The damaged files below are compared with this walk frame by frame, so a lost frame or a
    // false one shows up in the count or in the first position that is off.
    const auto reference = WalkBytes(ztest::ReadFixture("mpeg1-44k-128-joint.mp3"));
    struct Damaged {
        const char* file;
        std::uint64_t shiftBits;     // added to every position
        std::size_t shiftFromFrame;  // ... from this frame on
        bool skipTag;
    };
    const Damaged damaged[] = {
        {"leading-junk-1000.mp3", 8000, 0, false},
        {"shifted-3bits.mp3", 3, 0, false},
        {"junk-between-frames.mp3", 333 * 8, 20, false},
        {"id3v2-cover-apev2-id3v1.mp3", 3127 * 8, 0, true},
        {"id3v24-footer.mp3", 1573 * 8, 0, true},
        // Junk that begins like a header of a frame reaching over the real one after it.
        {"junk-header-after-frame.mp3", 120 * 8, 31, false},
        // A false header six bytes before the last two frames claims more than is left.
        {"false-sync-near-end.mp3", 40 * 8, 114, false},
    };
    for (const Damaged& row : damaged) {
        SCOPED_TRACE(row.file);
        auto bytes = ztest::ReadFixture(row.file);
        std::uint64_t tagBits = 0;
        if (row.skipTag) {
            const auto stripped = StripId3v2(bytes);
            // The walk starts behind the tag and counts its positions from there. The removed bits
            // are added back in the comparison, so shiftBits is given relative to the start of the
            // file for each row.
            tagBits = (bytes.size() - stripped.size()) * 8;
            // Trailing APEv2 and ID3v1 tags hold header patterns too; the walk ends before them.
            bytes = {stripped.begin(), stripped.begin() + static_cast<std::ptrdiff_t>(48483)};
        }
        const auto frames = WalkBytes(bytes);
        ASSERT_EQ(frames.size(), reference.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // For the row with 333 bytes of junk, frames 0 to 19 keep their reference positions
            // and those from 20 on lie 2664 bits later.
            const std::uint64_t shift = i >= row.shiftFromFrame ? row.shiftBits : 0;
            ASSERT_EQ(frames[i].position + tagBits, reference[i].position + shift) << "frame " << i;
        }
    }
}

// The search passes over whole bytes in which no sync word can begin; a stream behind such bytes
// is found at every bit offset, also behind bytes just below those a sync can reach into.
TEST(FrameReader, StreamBehindNonAudioBytesIsFoundAtEveryBitOffset) {
    struct Filler {
        const char* name;
        std::uint8_t (*byte)(std::size_t);
    };
    // None of these fillers holds eleven ones in a row, also across byte borders. Text keeps the
    // top bit of each byte at 0, and in the last one, which runs from 0xC0 to 0xEF, the longest
    // run is the eight ones where 0xDF meets 0xE0.
    const Filler fillers[] = {
        {"zeros", [](std::size_t) -> std::uint8_t { return 0; }},
        {"text", [](std::size_t i) -> std::uint8_t { return static_cast<std::uint8_t>(0x20 + i % 95); }},
        {"below 0xF0",
         [](std::size_t i) -> std::uint8_t { return static_cast<std::uint8_t>(0xC0 + i % 48); }},
    };
    constexpr std::size_t kFillerBytes = 70001;  // more than a ring holds
    // MPEG-2.5 headers begin FF E3, below the bytes a sync at bits 1 to 7 reaches into.
    for (const char* stream : {"mpeg1-44k-128-joint.mp3", "mpeg25-8k-16-joint.mp3"})
        for (const Filler& filler : fillers) {
            const auto plain = ztest::ReadFixture(stream);
            const auto reference = WalkBytes(plain);
            for (unsigned shift = 0; shift < 8; ++shift) {
                SCOPED_TRACE(std::string(stream) + " " + filler.name + " shift " + std::to_string(shift));
                // The extra byte takes the bits that a shifted stream pushes out of its last byte.
                std::vector<std::uint8_t> bytes(kFillerBytes + plain.size() + 1);
                for (std::size_t i = 0; i < kFillerBytes; ++i) {
                    bytes[i] = filler.byte(i);
                }
                // The stream from bit `shift` of its first byte on; the filler's last byte keeps its top
                // bits.
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    // Each stream byte is split over two: at shift 3, 0xFF puts 0x1F here and 0xE0
                    // into the next byte. The next round must OR its own high part in, or it would
                    // wipe out those low bits. At shift 0 the part for the next byte is 0.
                    bytes[kFillerBytes + i] |= static_cast<std::uint8_t>(plain[i] >> shift);
                    bytes[kFillerBytes + i + 1] = static_cast<std::uint8_t>(plain[i] << (8 - shift));
                }
                if (shift > 0) {
                    bytes[kFillerBytes] &= static_cast<std::uint8_t>(0xFF >> shift);
                    // The bits ahead of the stream come from the filler, with the top one forced
                    // to 0: at shift 3, a filler byte of 0xC0 leaves 010 in front of the first
                    // stream bit.
                    bytes[kFillerBytes] |=
                        static_cast<std::uint8_t>(filler.byte(0) & (0xFF << (8 - shift)) & 0x7F);
                }
                // The filler is many times larger than this ring, so the search has to carry its
                // position correctly over a number of refills before it meets the stream.
                const auto frames = WalkBytes(bytes, 8000, 4093);
                ASSERT_EQ(frames.size(), reference.size());
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    ASSERT_EQ(frames[i].position, reference[i].position + kFillerBytes * 8 + shift)
                        << "frame " << i;
                }
            }
        }
}

// Frames that follow one another and differ from the one before in a single header field: each
// must be read with its own fields and length, not those of the header before it.
TEST(FrameReader, EachFollowingHeaderIsReadWithItsOwnFields) {
    std::vector<ztest::HeaderFields> headers;
    // Each header goes in twice, so the reader meets it once behind a different header and once
    // behind an identical one.
    const auto add = [&](ztest::HeaderFields h) {
        headers.push_back(h);
        headers.push_back(h);
    };
    // The same variable is changed step by step and keeps earlier changes. Padding and protection
    // are also switched off again, so that going back to the shorter form is covered as well.
    ztest::HeaderFields h = kMpeg1Stereo128k;
    add(h);
    h.padding = 1;
    add(h);
    h.padding = 0;
    add(h);
    for (unsigned ext = 1; ext < 4; ++ext) {
        h.mode = 1;
        h.modeExtension = ext;
        add(h);
    }
    h.privateBit = 1;
    add(h);
    h.copyright = 1;
    add(h);
    h.original = 1;
    add(h);
    h.emphasis = 1;
    add(h);
    // From here the layout changes too: one channel cuts the side information from 256 bits to
    // 136, bit-rate index 10 takes the frame from 417 bytes to 522, and padding then makes it 523.
    h.mode = 3;
    add(h);
    h.bitrateIndex = 10;
    add(h);
    h.padding = 1;
    add(h);
    h.protectedFrame = true;
    add(h);
    h.protectedFrame = false;
    add(h);
    std::vector<std::uint8_t> bytes;
    for (const auto& header : headers) {
        const auto frame = ztest::BuildFrame(Frame(header));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    const auto frames = WalkBytes(bytes);
    ASSERT_EQ(frames.size(), headers.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const zbitstream::FrameHeader& got = frames[i].header;
        const ztest::HeaderFields& want = headers[i];
        EXPECT_EQ(got.paddingBit, want.padding);
        EXPECT_EQ(got.frameLength, 8 * ztest::FrameBytes(want));
        // The bit in the stream is inverted: 0 means that a CRC word follows the header.
        EXPECT_EQ(got.protectionBit, want.protectedFrame ? 0u : 1u);
        EXPECT_EQ(got.bitRateIndex, want.bitrateIndex);
        EXPECT_EQ(got.mode, want.mode);
        EXPECT_EQ(got.modeExtension, want.modeExtension);
        EXPECT_EQ(got.privateBit, want.privateBit);
        EXPECT_EQ(got.copyright, want.copyright);
        EXPECT_EQ(got.original, want.original);
        EXPECT_EQ(got.emphasis, want.emphasis);
        EXPECT_EQ(got.headerLength, want.protectedFrame ? 48u : 32u);
    }
}

// Frames of 320 kbit/s at 48 kHz are 960 bytes long, so with reads of at most 701 bytes none
// arrives in a single read. Ring size and read size must have no influence on positions or fields.
TEST(FrameReader, SmallRingAndShortReadsGiveTheSameFrames) {
    const auto bytes = ztest::ReadFixture("mpeg1-48k-320-stereo.mp3");
    const auto whole = WalkBytes(bytes, 60000);
    const auto pieces = WalkBytes(bytes, 8000, 701);
    ASSERT_EQ(pieces.size(), whole.size());
    std::size_t wrapped = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(pieces[i].position, whole[i].position);
        EXPECT_EQ(pieces[i].sideInfo.mainDataBegin, whole[i].sideInfo.mainDataBegin);
        EXPECT_EQ(pieces[i].part23Sum, whole[i].part23Sum);
        EXPECT_EQ(pieces[i].sideInfo.granule[1][1].globalGain, whole[i].sideInfo.granule[1][1].globalGain);
        wrapped += pieces[i].wrapped ? 1 : 0;
    }
    // Makes sure that the small ring did split a frame at its end; otherwise the comparison would
    // say nothing about wrapping.
    EXPECT_GT(wrapped, 0u);
}

TEST(FrameReader, StreamEndingInsideFrameOrHeaderKeepsTheWholeFrames) {
    const auto bytes = ztest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const auto reference = WalkBytes(bytes);
    // Positions are in bits, while the cuts below are in bytes.
    const std::uint64_t lastStart = reference.back().position / 8;
    // The first cut leaves 2 bytes of the last frame, less than a header; the second leaves header
    // and side information but not all of the main data. In both cases just that last frame may be
    // missing.
    for (const std::uint64_t cut : {lastStart + 2, lastStart + 200}) {
        SCOPED_TRACE(cut);
        const auto frames =
            WalkBytes({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)}, 8000, 333);
        EXPECT_EQ(frames.size(), reference.size() - 1);
    }
}

TEST(FrameReader, ArbitraryBytesNeverLeadOutsideTheBuffers) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(200000);
    for (auto& b : bytes) {
        // Mostly sync-like bytes, so that many candidates and odd headers come up.
        b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0xFF - random() % 8);
    }
    const auto frames = WalkBytes(bytes, 8000, 997);
    // Which frames come out of such bytes is not laid down. The walk has to come to an end, and it
    // must not report a frame of length 0, which would give it nothing to step over.
    for (const auto& f : frames) {
        EXPECT_NE(f.header.frameLength, 0);
    }
}

// A file descriptor as the reader's input.
class FdSource final : public zbitstream::ByteSource {
  public:
    // The descriptor is only borrowed; whoever opened it has to close it, after the last read
    // through this source.
    explicit FdSource(int fd) : fd_(fd) {}
    // Hands on what the system call returns: 0 at the end of the file, -1 on an error, and
    // possibly fewer bytes than asked for.
    std::int64_t Read(void* buffer, std::size_t count) override { return ::read(fd_, buffer, count); }
    // The offset is absolute, so the result does not depend on what has been read before.
    bool Seek(std::uint64_t byteOffset) override {
        return ::lseek(fd_, static_cast<off_t>(byteOffset), SEEK_SET) >= 0;
    }

  private:
    int fd_;
};

TEST(FrameReader, PositionsPastFourGigabitsAreExact) {
    const auto bytes = ztest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const auto reference = WalkBytes(bytes);
    // A sparse file: 600 MB of hole, then the frames. Nothing large is written or read.
    const std::uint64_t offset = 600ull << 20;
    const std::string path = testing::TempDir() + "/sparse-600mb.mp3";
    // Truncating removes what an earlier run may have left, so the stretch before the frames is a
    // hole of zeros.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    FdSource source(fd);
    zbitstream::FrameReader* reader = zbitstream::CreateReader(60000, true);
    // The seek takes bytes, while frame positions are in bits and count from the start of the
    // file. 600 × 2^20 bytes put the first frame at bit 5033164800, above the 4294967296 values
    // that 32 bits can hold.
    ASSERT_TRUE(zbitstream::SeekReader(reader, source, offset));
    const auto frames = zbtest::Walk(reader, source);
    ASSERT_EQ(frames.size(), reference.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].position, reference[i].position + offset * 8);
    }
    // Checks the test's own setup: with a smaller offset the positions would fit in 32 bits and a
    // truncated counter would go unnoticed.
    EXPECT_GT(frames.back().position, std::uint64_t{1} << 32);
    zbitstream::DestroyReader(reader);
    ::close(fd);
    std::filesystem::remove(path);
}

TEST(Tags, MeasuresId3v2TagsWithAndWithoutFooter) {
    struct Row {
        const char* file;
        std::uint64_t size;
    };
    // The size covers the whole tag, including the footer where there is one, so it is also the
    // offset of the first byte behind the tag. A file that starts with audio gives 0.
    for (const Row& row : {Row{"id3v2-cover-apev2-id3v1.mp3", 3127}, Row{"id3v24-footer.mp3", 1573},
                           Row{"mpeg1-44k-128-joint.mp3", 0}}) {
        SCOPED_TRACE(row.file);
        const auto bytes = ztest::ReadFixture(row.file);
        EXPECT_EQ(zbitstream::Id3v2TagSize(bytes.data(), bytes.size()), row.size);
    }
    // The last four bytes are the tag size, stored with 7 bits to a byte and the top bit 0. The
    // 0x80 in the third of them breaks that rule, so the bytes do not count as a tag despite the
    // ID3 mark.
    const std::uint8_t notSyncsafe[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0};
    EXPECT_EQ(zbitstream::Id3v2TagSize(notSyncsafe, sizeof notSyncsafe), 0u);
}

}  // namespace
