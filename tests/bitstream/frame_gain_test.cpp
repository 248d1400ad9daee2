/*
 * Tests changing a frame's level through its global gains, first on decoded side information alone
 * and then on the bits in the reader's ring. The ring test parses a stream and calls
 * SetFrameLevel, RewriteGains and UpdateCrc in that order, since the CRC covers the side
 * information and so must be computed after the gains are in place. Its result is compared with
 * frames the builder makes from the wanted gains; a last test compares recomputed CRC words with
 * those stored in a fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitstream/frame_gain.h"
#include "bitstream/frame_reader.h"
#include "bitstream_test_util.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_builder.h"

namespace {

using zbitstream::FrameHeader;
using zbitstream::SideInfo;

TEST(FrameGain, SetFrameLevelShiftsEveryGainByTheSameSteps) {
    struct Row {
        const char* name;
        std::uint16_t gains[2];
        std::uint16_t target;
        std::uint16_t expected[2];
        bool changed;
    };
    // The largest gain moves to the target and the others move by the same difference. Target 145
    // on {150, 140} is a step of -5 and gives {145, 135}; target 10 is a step of -140, which takes
    // 140 to exactly 0; target 255 on {250, 200} is a step of +5.
    const Row rows[] = {
        {"down to 145", {150, 140}, 145, {145, 135}, true},
        {"up to 160", {150, 140}, 160, {160, 150}, true},
        {"down to 10 clamps at 0", {150, 140}, 10, {10, 0}, true},
        {"up to 255 clamps at 255", {250, 200}, 255, {255, 205}, true},
        {"already at target", {250, 254}, 254, {250, 254}, false},
        {"keep", {250, 254}, zbitstream::kKeepLevel, {250, 254}, false},
    };
    FrameHeader mono;  // MPEG-1 mono: two granules of one channel
    mono.id = 1;
    mono.syncExtension = 1;
    mono.mode = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SideInfo si;
        si.granule[0][0].globalGain = row.gains[0];
        si.granule[1][0].globalGain = row.gains[1];
        si.granule[0][1].globalGain = 99;  // a channel the frame does not have stays untouched
        // The result says whether the gains moved: it is false when the largest one already equals
        // the target, and for kKeepLevel.
        EXPECT_EQ(zbitstream::SetFrameLevel(si, mono, row.target), row.changed);
        EXPECT_EQ(si.granule[0][0].globalGain, row.expected[0]);
        EXPECT_EQ(si.granule[1][0].globalGain, row.expected[1]);
        EXPECT_EQ(si.granule[0][1].globalGain, 99);
    }
}

// Takes the gains in stream order, granule by granule and channel by channel inside each, so the
// list must hold granules × channels values: four for MPEG-1 stereo, one for MPEG-2 mono.
ztest::FrameSpec GainFrame(ztest::HeaderFields header, std::vector<unsigned> gains) {
    ztest::FrameSpec spec;
    spec.header = header;
    const int channels = ztest::Channels(header);
    std::size_t i = 0;
    for (int gr = 0; gr < ztest::Granules(header); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            ztest::Granule& g = spec.side.granule[gr][ch];
            g.globalGain = gains[i++];
            // Neighbouring fields full of ones show any bit the rewrite touches by mistake.
            g.part23Length = 0;
            g.bigValues = 511;
            // The field is 4 bits wide in the layout with two granules and 9 bits wide in the one
            // with a single granule; 15 and 511 are all ones in each.
            g.scalefacCompress = ztest::Granules(header) == 2 ? 15 : 511;
            // Neighbouring channels and granules alternate between the side information layouts
            // with and without window switching.
            g.windowSwitchingFlag = (gr + ch) % 2;
            g.blockType = 2;
            g.tableSelect = {31, 31, 31};
            g.subblockGain = {7, 7, 7};
            g.region0Count = 15;
            g.scalefacScale = 1;
        }
    }
    spec.side.mainDataBegin = 0;
    // The repeated pattern 10100101 never has more than two ones in a row, so it cannot pass for
    // the eleven ones of a sync.
    spec.fill = 0xA5;
    return spec;
}

// The rewritten frame must equal, byte for byte, the frame the builder makes with the new gains
// (CRC included): only the gain bits and the CRC word change.
TEST(FrameGain, RewriteChangesOnlyGainsAndCrcEvenAcrossTheRingEnd) {
    ztest::HeaderFields stereo1;
    ztest::HeaderFields mono2;
    mono2.version = 0;
    mono2.bitrateIndex = 8;  // 64 kbit/s, 22.05 kHz
    mono2.mode = 3;
    ztest::HeaderFields crc2 = mono2;
    crc2.mode = 0;
    crc2.protectedFrame = true;
    ztest::HeaderFields crc1 = stereo1;
    crc1.protectedFrame = true;
    struct Row {
        const char* name;
        ztest::HeaderFields header;
        std::vector<unsigned> gains, expected;
    };
    // The first two rows raise each gain by 10. In the two CRC rows the largest gain already
    // equals the target, so the frame stays as it is and the recomputed CRC must match the
    // builder's.
    const std::vector<Row> rows = {
        {"mpeg1 stereo: four gains", stereo1, {150, 140, 120, 100}, {160, 150, 130, 110}},
        {"mpeg2 mono: one gain", mono2, {150}, {160}},
        {"mpeg2 stereo with crc", crc2, {160, 100}, {160, 100}},
        {"mpeg1 stereo with crc", crc1, {150, 160, 145, 0}, {150, 160, 145, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ztest::Bytes frame = ztest::BuildFrame(GainFrame(row.header, row.gains));
        const ztest::Bytes want = ztest::BuildFrame(GainFrame(row.header, row.expected));
        // Enough frames that one of them lies across the end of the smallest ring.
        ztest::Bytes stream;
        while (stream.size() < 9000) {
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        zbitstream::FrameReader* reader = zbitstream::CreateReader(8000, false);
        zbtest::MemorySource source(stream, 500);
        bool sawWrap = false;
        // The walk ends when the ring needs data and the source has none left; a result other than
        // Ready just goes round again.
        for (;;) {
            const auto result = zbitstream::ParseFrame(reader);
            if (result == zbitstream::ParseResult::NeedData) {
                if (zbitstream::FillRing(reader, source) == 0) {
                    break;
                }
                continue;
            }
            if (result != zbitstream::ParseResult::Ready) {
                continue;
            }
            // The largest expected gain is the target that leads to the whole expected row: 160
            // turns {150, 140, 120, 100} into {160, 150, 130, 110}.
            const std::uint16_t target =
                static_cast<std::uint16_t>(*std::max_element(row.expected.begin(), row.expected.end()));
            const bool changed = zbitstream::SetFrameLevel(reader->sideInfo, reader->header, target);
            if (changed) {
                zbitstream::RewriteGains(reader->frameCursor, reader->header, reader->sideInfo);
            }
            // Also called for frames without a CRC word, where the byte comparison below shows
            // that it leaves the frame alone.
            const std::uint16_t crc = zbitstream::UpdateCrc(reader->frameCursor, reader->header);
            if (!changed && row.header.protectedFrame) {
                EXPECT_EQ(crc, reader->header.crc);
            }
            // A frame lying across the ring's end comes as two pieces, which are joined here in
            // stream order before comparing.
            const auto pieces = zbitstream::FramePieces(*reader, reader->frameStart, reader->frameBytes);
            ztest::Bytes got(pieces.first, pieces.first + pieces.firstBytes);
            got.insert(got.end(), pieces.second, pieces.second + pieces.secondBytes);
            ASSERT_EQ(got, want);
            sawWrap = sawWrap || pieces.secondBytes > 0;
        }
        // Without a wrapped frame the second piece would never have been put to the test.
        EXPECT_TRUE(sawWrap);
        zbitstream::DestroyReader(reader);
    }
}

// LAME wrote these CRC words; recomputing them over unchanged frames must give the same values.
TEST(FrameGain, CrcOfUnchangedFrameEqualsTheEncodersCrc) {
    const auto bytes = ztest::ReadFixture("mpeg1-44k-128-crc.mp3");
    zbitstream::FrameReader* reader = zbitstream::CreateReader(32000, false);
    zbtest::MemorySource source(bytes);
    int frames = 0;
    for (;;) {
        const auto result = zbitstream::ParseFrame(reader);
        if (result == zbitstream::ParseResult::NeedData) {
            if (zbitstream::FillRing(reader, source) == 0) {
                break;
            }
        } else if (result == zbitstream::ParseResult::Ready) {
            const std::uint16_t stored = reader->header.crc;
            ASSERT_EQ(zbitstream::UpdateCrc(reader->frameCursor, reader->header), stored)
                << "frame " << frames;
            ++frames;
        }
    }
    // Pins the number of compared frames, since a walk that found none would pass without checking
    // a single CRC.
    EXPECT_EQ(frames, 116);
    zbitstream::DestroyReader(reader);
}

}  // namespace
