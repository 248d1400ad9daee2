#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bitstream/frame_gain.h"
#include "bitstream/frame_reader.h"
#include "bitstream/reservoir.h"
#include "bitstream_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/reservoir_check.h"

namespace {

using zbitstream::ParseResult;

struct Piece {
    const std::vector<std::uint8_t>* file;
    std::size_t first, last;  // frame indices, both included
    std::size_t preRoll = 9;
};

struct Rendered {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> muted;  // per output frame
};

std::vector<std::uint64_t> FramePositions(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint64_t> positions;
    for (const auto& f : zbtest::WalkBytes(file)) {
        positions.push_back(f.position);
    }
    return positions;
}

// The writer's side of the reader as the renderer and the player use it: frames held back one step
// in a copy, segments started with BeginSegment, the frame past a segment's end dropped.
Rendered Render(const std::vector<Piece>& pieces, std::uint16_t level = zbitstream::kKeepLevel) {
    Rendered out;
    zbitstream::FrameReader* reader = zbitstream::CreateReader(zbitstream::kRewriteRingBytes, true);
    std::array<std::uint8_t, zbitstream::kScratchBytes> held{};
    std::size_t heldBytes = 0;
    zbitstream::FrameHeader heldHeader;
    zbitstream::SideInfo heldSide;
    bool heldMuted = false;
    const auto writeHeld = [&] {
        if (heldBytes == 0) {
            return;
        }
        const zbitstream::BitCursor at(held.data(), heldBytes, 0);
        if (zbitstream::SetFrameLevel(heldSide, heldHeader, level)) {
            zbitstream::RewriteGains(at, heldHeader, heldSide);
        }
        zbitstream::UpdateCrc(at, heldHeader);
        out.bytes.insert(out.bytes.end(), held.begin(),
                         held.begin() + static_cast<std::ptrdiff_t>(heldBytes));
        out.muted.push_back(heldMuted);
        heldBytes = 0;
    };
    for (const Piece& piece : pieces) {
        const auto positions = FramePositions(*piece.file);
        const std::size_t from = piece.first >= piece.preRoll ? piece.first - piece.preRoll : 0;
        zbtest::MemorySource source(*piece.file, 4096);
        zbitstream::SeekReader(reader, source, positions[from] / 8);
        zbitstream::FillRing(reader, source);
        zbitstream::BeginSegment(reader, positions[piece.first]);
        for (;;) {
            const ParseResult result = zbitstream::ParseFrame(reader);
            if (result == ParseResult::NeedData) {
                if (zbitstream::FillRing(reader, source) == 0) {
                    break;
                }
                continue;
            }
            if (result != ParseResult::Ready || reader->header.layerCode != zbitstream::kLayer3) {
                continue;
            }
            if (reader->framePosition > positions[piece.last]) {
                zbitstream::DropFrame(reader);
                break;
            }
            writeHeld();
            const auto p = zbitstream::FramePieces(*reader, reader->frameStart, reader->frameBytes);
            std::copy(p.first, p.first + p.firstBytes, held.begin());
            std::copy(p.second, p.second + p.secondBytes,
                      held.begin() + static_cast<std::ptrdiff_t>(p.firstBytes));
            heldBytes = reader->frameBytes;
            heldHeader = reader->header;
            heldSide = reader->sideInfo;
            heldMuted = reader->muted;
            zbitstream::MoveHoleToCopy(reader, held.data());
        }
    }
    writeHeld();
    zbitstream::DestroyReader(reader);
    return out;
}

const char* const kLayer3Fixtures[] = {
    "mpeg1-44k-128-joint.mp3",
    "mpeg1-48k-128-joint.mp3",
    "mpeg1-44k-vbr.mp3",
    "mpeg1-44k-128-stereo.mp3",
    "mpeg1-44k-64-mono.mp3",
    "mpeg1-44k-128-crc.mp3",
    "mpeg1-48k-320-stereo.mp3",
    "mpeg1-32k-320-stereo.mp3",
    "mpeg2-22k-64-joint.mp3",
    "mpeg2-24k-48-joint.mp3",
    "mpeg25-8k-16-joint.mp3",
    "mpeg25-8k-64-stereo.mp3",
    "sample.mp3",
};

// Encoder output whose main data reaches back over several frames must pass through untouched.
TEST(Reservoir, UneditedStreamIsWrittenByteForByte) {
    for (const char* name : kLayer3Fixtures) {
        SCOPED_TRACE(name);
        const auto file = zbtest::ReadFixture(name);
        const std::size_t frames = FramePositions(file).size();
        const Rendered out = Render({{&file, 0, frames - 1}});
        EXPECT_EQ(out.bytes, file);
        EXPECT_EQ(std::count(out.muted.begin(), out.muted.end(), true), 0);
    }
}

std::size_t Muted(const Rendered& r) {
    return static_cast<std::size_t>(std::count(r.muted.begin(), r.muted.end(), true));
}

// Joins inside one file and between files (bit rates, CBR and VBR, CRC, mono, MPEG-2, MPEG-2.5):
// every frame's main data is reachable in the output and every frame is written.
TEST(Reservoir, JoinsKeepEveryFrameReachable) {
    struct Row {
        const char* a;
        std::size_t a0, a1;
        const char* b;
        std::size_t b0, b1;
    };
    const Row rows[] = {
        {"mpeg1-44k-128-joint.mp3", 10, 40, "mpeg1-44k-128-joint.mp3", 70, 100},
        {"mpeg1-44k-128-joint.mp3", 0, 30, "mpeg1-44k-vbr.mp3", 50, 90},
        {"mpeg1-44k-vbr.mp3", 20, 60, "mpeg1-44k-128-crc.mp3", 5, 80},
        {"mpeg1-44k-128-stereo.mp3", 30, 50, "mpeg1-44k-128-joint.mp3", 60, 115},
        {"mpeg1-44k-64-mono.mp3", 3, 40, "mpeg1-44k-64-mono.mp3", 80, 100},
        {"mpeg1-48k-320-stereo.mp3", 10, 50, "mpeg1-48k-128-joint.mp3", 40, 90},
        {"mpeg2-22k-64-joint.mp3", 20, 50, "mpeg2-22k-64-joint.mp3", 60, 110},
        {"mpeg25-8k-16-joint.mp3", 5, 25, "mpeg25-8k-16-joint.mp3", 30, 57},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " + " + row.b);
        const auto a = zbtest::ReadFixture(row.a);
        const auto b = zbtest::ReadFixture(row.b);
        const Rendered out = Render({{&a, row.a0, row.a1}, {&b, row.b0, row.b1}});
        const std::size_t joinAt = row.a1 - row.a0 + 1;
        ASSERT_EQ(out.muted.size(), joinAt + row.b1 - row.b0 + 1);
        const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
    }
}

// Without pre-roll the reservoir cannot supply a segment's first frames: they are muted (and
// decode to silence) rather than written with another frame's bytes.
TEST(Reservoir, FramesTheReservoirCannotSupplyAreMutedToSilence) {
    for (const char* name : {"mpeg25-8k-16-joint.mp3", "mpeg1-44k-128-joint.mp3"}) {
        SCOPED_TRACE(name);
        const auto file = zbtest::ReadFixture(name);
        const Rendered out = Render({{&file, 20, 40, 0}});
        ASSERT_GE(Muted(out), 1u);
        ASSERT_TRUE(out.muted[0]);
        const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        const auto& first = report.frames[0];
        EXPECT_EQ(first.mainDataBegin, 0u);
        EXPECT_EQ(first.part23Bits, 0u);
        for (std::size_t i = 0; i < first.bigValues.size(); ++i) {
            EXPECT_EQ(first.bigValues[i], 0u);
            EXPECT_EQ(first.globalGains[i], 0u);
        }
        // Same version, and so the same sync-extension bit, and the same length as the source.
        const auto source = ztest::CheckReservoir(file).frames[20];
        EXPECT_EQ(first.version, source.version);
        EXPECT_EQ(first.length, source.length);
        const ztest::DecodedStream decoded = ztest::DecodeBuffer(out.bytes);
        ASSERT_TRUE(decoded.ok);
        for (const std::int16_t sample : decoded.frames[0]) {
            ASSERT_EQ(sample, 0);
        }
    }
}

// The frame past a segment's end is parsed and relinked but not written: the next segment must
// continue from the last frame written, whether a segment ends so or because its file ends.
TEST(Reservoir, NextSegmentContinuesFromTheLastFrameWritten) {
    const auto a = zbtest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const auto b = zbtest::ReadFixture("mpeg25-8k-16-joint.mp3");
    const auto c = zbtest::ReadFixture("mpeg1-44k-vbr.mp3");
    const Rendered out = Render({{&a, 50, 60}, {&a, 100, 115}, {&c, 30, 40}, {&b, 0, 10}, {&b, 40, 57}});
    const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
    EXPECT_TRUE(report.faults.empty()) << report.Describe();
    EXPECT_EQ(report.frames.size(), 11u + 16 + 11 + 11 + 18);
}

}  // namespace
