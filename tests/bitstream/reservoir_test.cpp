#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "bitstream/frame_gain.h"
#include "bitstream/frame_reader.h"
#include "bitstream/held_frames.h"
#include "bitstream/reservoir.h"
#include "bitstream_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_builder.h"
#include "tests/support/reservoir_check.h"

namespace {

using zbitstream::ParseResult;

struct Piece {
    const std::vector<std::uint8_t>* file;
    std::size_t first, last;  // frame indices, both included
    std::size_t preRoll = 9;
};

struct OutputFrame {
    std::size_t piece = 0;
    std::size_t sourceFrame = 0;
    bool muted = false;
    bool grown = false;
};

struct Rendered {
    std::vector<std::uint8_t> bytes;
    std::vector<OutputFrame> frames;
    std::size_t growAsked = 0;  // how often the reader asked whether to grow frames
    std::size_t Muted() const {
        return static_cast<std::size_t>(
            std::count_if(frames.begin(), frames.end(), [](auto& f) { return f.muted; }));
    }
    std::size_t Grown() const {
        return static_cast<std::size_t>(
            std::count_if(frames.begin(), frames.end(), [](auto& f) { return f.grown; }));
    }
};

std::vector<std::uint64_t> FramePositions(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint64_t> positions;
    for (const auto& f : zbtest::WalkBytes(file)) {
        positions.push_back(f.position);
    }
    return positions;
}

// The writer's side of the reader as the renderer and the player use it (see held_frames.h).
Rendered Render(const std::vector<Piece>& pieces, bool growFrames = true,
                std::uint16_t level = zbitstream::kKeepLevel) {
    Rendered out;
    zbitstream::FrameReader* reader = zbitstream::CreateReader(zbitstream::kRewriteRingBytes, true);
    EXPECT_TRUE(zbitstream::UseHeldFrames(reader, [&out, growFrames] {
        ++out.growAsked;
        return growFrames;
    }));
    std::vector<std::vector<std::uint64_t>> positions;
    for (const Piece& piece : pieces) {
        positions.push_back(FramePositions(*piece.file));
    }
    std::deque<OutputFrame> heldFrom;
    const auto write = [&](bool flush) {
        while (zbitstream::HeldFrame* f = zbitstream::NextFrameToWrite(reader, flush)) {
            const zbitstream::BitCursor at = zbitstream::HeldFrameStart(*f);
            if (zbitstream::SetFrameLevel(f->sideInfo, f->header, level)) {
                zbitstream::RewriteGains(at, f->header, f->sideInfo);
            }
            zbitstream::UpdateCrc(at, f->header);
            out.bytes.insert(out.bytes.end(), f->data, f->data + f->bytes);
            OutputFrame o = heldFrom.front();
            heldFrom.pop_front();
            o.muted = f->muted;
            o.grown = f->grown;
            out.frames.push_back(o);
            zbitstream::FrameWritten(reader);
        }
    };
    for (const Piece& piece : pieces) {
        const auto& pos = positions[static_cast<std::size_t>(&piece - pieces.data())];
        const std::size_t from = piece.first >= piece.preRoll ? piece.first - piece.preRoll : 0;
        zbtest::MemorySource source(*piece.file, 4096);
        zbitstream::SeekReader(reader, source, pos[from] / 8);
        zbitstream::FillRing(reader, source);
        zbitstream::BeginSegment(reader, pos[piece.first]);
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
            if (reader->framePosition > pos[piece.last]) {
                zbitstream::DropFrame(reader);
                break;
            }
            EXPECT_NE(zbitstream::HoldFrame(reader), nullptr);
            OutputFrame o;
            o.piece = static_cast<std::size_t>(&piece - pieces.data());
            o.sourceFrame = static_cast<std::size_t>(
                std::lower_bound(pos.begin(), pos.end(), reader->framePosition) - pos.begin());
            heldFrom.push_back(o);
            write(false);
        }
    }
    write(true);
    zbitstream::DestroyReader(reader);
    return out;
}

std::vector<std::uint8_t> MainData(const std::vector<std::uint8_t>& stream,
                                   const std::vector<ztest::FrameFacts>& facts, std::size_t frame) {
    return ztest::MainDataBytes(stream, facts, frame);
}

// Compares the decoding of every output frame from the third after each join (the start of the
// output being one) with its source's decoding at the same frame-index parity. A muted frame leaves
// the frame after it the wrong overlap, which the synthesis still uses in the frame after that when
// frames have one granule: they count as joins too.
void ExpectSourcePcm(const Rendered& out, const std::vector<Piece>& pieces,
                     const std::vector<ztest::FrameFacts>& outFrames) {
    const ztest::DecodedStream decoded = ztest::DecodeBuffer(out.bytes);
    ASSERT_TRUE(decoded.ok);
    std::map<std::pair<std::size_t, std::size_t>, ztest::DecodedStream> references;
    int sinceJoin = 0;
    for (std::size_t i = 0; i < out.frames.size() && i < decoded.frames.size(); ++i) {
        const OutputFrame& o = out.frames[i];
        const bool join = i == 0 || o.piece != out.frames[i - 1].piece ||
                          o.sourceFrame != out.frames[i - 1].sourceFrame + 1;
        const int mutedReach = outFrames[i].version == 1 ? 0 : -1;
        sinceJoin = o.muted ? mutedReach : join ? 0 : sinceJoin + 1;
        if (sinceJoin < 2) {
            continue;
        }
        const std::size_t lead = (i + 16 - o.sourceFrame % 16) % 16;
        auto [it, made] = references.try_emplace({o.piece, lead});
        if (made) {
            it->second = ztest::DecodeBuffer(*pieces[o.piece].file, lead);
        }
        if (o.sourceFrame < it->second.frames.size()) {
            EXPECT_EQ(decoded.frames[i], it->second.frames[o.sourceFrame]) << "output frame " << i;
        }
    }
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
        const auto file = ztest::ReadFixture(name);
        const std::size_t frames = FramePositions(file).size();
        const Rendered out = Render({{&file, 0, frames - 1}});
        EXPECT_EQ(out.bytes, file);
        EXPECT_EQ(out.Muted() + out.Grown(), 0u);
        // Its frames all fit: a choice that is still being read is not waited for.
        EXPECT_EQ(out.growAsked, 0u);
    }
}

struct Join {
    const char* a;
    std::size_t a0, a1;
    const char* b;
    std::size_t b0, b1;
    std::size_t preRoll = 9;  // frames
};

// Joins inside one file and between files (bit rates, CBR and VBR, CRC, mono, MPEG-2, MPEG-2.5).
const Join kJoins[] = {
    {"mpeg1-44k-128-joint.mp3", 10, 40, "mpeg1-44k-128-joint.mp3", 70, 100},
    {"mpeg1-44k-128-joint.mp3", 0, 30, "mpeg1-44k-vbr.mp3", 50, 90},
    {"mpeg1-44k-vbr.mp3", 20, 60, "mpeg1-44k-128-crc.mp3", 5, 80},
    {"mpeg1-44k-128-stereo.mp3", 30, 50, "mpeg1-44k-128-joint.mp3", 60, 115},
    {"mpeg1-44k-64-mono.mp3", 3, 40, "mpeg1-44k-64-mono.mp3", 80, 100},
    {"mpeg1-44k-64-mono.mp3", 50, 70, "mpeg1-44k-64-mono.mp3", 12, 60},
    {"mpeg1-48k-128-joint.mp3", 40, 90, "mpeg1-48k-320-stereo.mp3", 10, 50},
    {"mpeg1-44k-128-crc.mp3", 30, 60, "mpeg1-44k-128-crc.mp3", 20, 70},
    {"mpeg2-22k-64-joint.mp3", 20, 50, "mpeg2-22k-64-joint.mp3", 60, 110},
    {"mpeg2-24k-48-joint.mp3", 40, 70, "mpeg2-24k-48-joint.mp3", 10, 60},
    {"mpeg25-8k-16-joint.mp3", 5, 25, "mpeg25-8k-16-joint.mp3", 30, 57},
    {"mpeg25-8k-64-stereo.mp3", 20, 40, "mpeg25-8k-64-stereo.mp3", 5, 50},
    // Without growing, the fifth frame is muted and the next one reaches back past it.
    {"mpeg1-44k-128-joint.mp3", 40, 80, "mpeg1-44k-vbr.mp3", 30, 60},
};

// Every frame is written, none is muted, every frame's main data is reachable and the same bytes
// as in its source, and from the third frame after each join the output decodes exactly as the
// source. With growing turned off frames keep their lengths and those that do not fit are muted;
// every other frame is as with growing on.
TEST(Reservoir, JoinsKeepEveryFrameAndDecodeAsTheSource) {
    for (const Join& row : kJoins) {
        SCOPED_TRACE(std::string(row.a) + " + " + row.b);
        const auto a = ztest::ReadFixture(row.a);
        const auto b = ztest::ReadFixture(row.b);
        const std::vector<Piece> pieces = {{&a, row.a0, row.a1, row.preRoll},
                                           {&b, row.b0, row.b1, row.preRoll}};
        const std::vector<ztest::FrameFacts> sourceFacts[] = {ztest::WalkFrames(a), ztest::WalkFrames(b)};
        for (const bool grow : {true, false}) {
            SCOPED_TRACE(grow ? "growing" : "muting");
            const Rendered out = Render(pieces, grow);
            ASSERT_EQ(out.frames.size(), row.a1 - row.a0 + 1 + row.b1 - row.b0 + 1);
            const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
            EXPECT_TRUE(report.faults.empty()) << report.Describe();
            ASSERT_EQ(report.frames.size(), out.frames.size());
            EXPECT_EQ(grow ? out.Muted() : out.Grown(), 0u);
            EXPECT_LE(out.growAsked, 1u);
            for (std::size_t i = 0; i < out.frames.size(); ++i) {
                const OutputFrame& o = out.frames[i];
                if (!grow) {
                    EXPECT_EQ(report.frames[i].length, sourceFacts[o.piece][o.sourceFrame].length);
                }
                if (!o.muted) {
                    EXPECT_EQ(MainData(out.bytes, report.frames, i),
                              MainData(*pieces[o.piece].file, sourceFacts[o.piece], o.sourceFrame))
                        << "output frame " << i;
                }
            }
            ExpectSourcePcm(out, pieces, report.frames);
        }
    }
}

// Without pre-roll the reservoir cannot supply a segment's first frames: they are muted (and
// decode to silence) rather than written with another frame's bytes.
TEST(Reservoir, FramesTheReservoirCannotSupplyAreMutedToSilence) {
    for (const char* name : {"mpeg25-8k-16-joint.mp3", "mpeg1-44k-128-joint.mp3"}) {
        SCOPED_TRACE(name);
        const auto file = ztest::ReadFixture(name);
        const Rendered out = Render({{&file, 20, 40, 0}});
        ASSERT_GE(out.Muted(), 1u);
        ASSERT_TRUE(out.frames[0].muted);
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
    const auto a = ztest::ReadFixture("mpeg1-44k-128-joint.mp3");
    const auto b = ztest::ReadFixture("mpeg25-8k-16-joint.mp3");
    const auto c = ztest::ReadFixture("mpeg1-44k-vbr.mp3");
    const Rendered out = Render({{&a, 50, 60}, {&a, 100, 115}, {&c, 30, 40}, {&b, 0, 10}, {&b, 40, 57}});
    const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
    EXPECT_TRUE(report.faults.empty()) << report.Describe();
    EXPECT_EQ(report.frames.size(), 11u + 16 + 11 + 11 + 18);
}

}  // namespace

namespace {

// Built streams: a segment whose frames use all their bytes, joined to a frame that borrows
// `borrowed` bytes from the frame before it in its source. The room it needs is made in front of
// the join by growing the frame before it, so that the joined frame and the frames after it are
// their source frames byte for byte; when that frame cannot grow the joined frame grows and holds
// the bytes the next frames borrow; only when no frame can give the room is the joined frame
// muted.
TEST(Reservoir, RoomForAJoinedFrameIsMadeByGrowingTheFramesBeforeTheJoin) {
    struct Row {
        const char* name;
        unsigned version;  // raw codes as in the header
        unsigned sampleRateIndex;
        std::vector<unsigned> before;  // bit-rate indices of the frames before the join
        unsigned after;                // bit-rate index of the frames after it
        unsigned borrowed;
        bool grow;
        int grownFrame;   // the output frame written longer, -1 for none
        unsigned kbps;    // its bit rate as written
        unsigned length;  // its bytes as written
        bool muted;       // the joined frame
    };
    // MPEG-1 44.1 kHz joint stereo: 128 kbit/s frames have 417 bytes (381 of main data), 160 kbit/s
    // 522, 192 kbit/s 626, 224 kbit/s 731, 320 kbit/s 1044; one byte more padded. MPEG-2 24 kHz:
    // 64 kbit/s 192 bytes (171 of main data), 128 kbit/s 384, 160 kbit/s 480, which has no padded
    // form.
    const Row rows[] = {
        {"one step is enough", 1, 0, {9, 9, 9}, 9, 100, true, 2, 160, 522, false},
        {"the next rates are too small", 1, 0, {9, 9, 9}, 9, 300, true, 2, 224, 731, false},
        {"the padding bit is enough", 1, 0, {9, 9, 9}, 9, 1, true, 2, 128, 418, false},
        {"padding at the largest rate", 1, 0, {14, 14, 14}, 14, 1, true, 2, 320, 1045, false},
        {"nothing above the largest rate", 1, 0, {14, 14, 14}, 14, 300, true, -1, 0, 0, true},
        // 960 and 1440 bytes are exactly 320 kbit/s: a padded frame would exceed the largest rate.
        {"no padding at 48 kHz's largest rate", 1, 1, {14, 14, 14}, 14, 1, true, -1, 0, 0, true},
        {"no padding at 32 kHz's largest rate", 1, 2, {14, 14, 14}, 14, 1, true, -1, 0, 0, true},
        {"the joined frame when the one before cannot grow",
         0,
         1,
         {8, 8, 14},
         8,
         150,
         true,
         3,
         128,
         384,
         false},
        {"growing turned off", 1, 0, {9, 9, 9}, 9, 100, false, -1, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto frameAt = [&](unsigned bitRateIndex, std::size_t bytes, std::uint8_t seed) {
            ztest::StreamFrame f;
            f.spec.header.version = row.version;
            f.spec.header.sampleRateIndex = row.sampleRateIndex;
            f.spec.header.bitrateIndex = bitRateIndex;
            if (bytes == 0) {
                bytes = ztest::MainDataAreaBytes(f.spec.header);
            }
            for (std::size_t i = 0; i < bytes; ++i) {
                f.spec.mainData.push_back(static_cast<std::uint8_t>(seed + i * 7));
            }
            return f;
        };
        std::vector<ztest::StreamFrame> aFrames;
        for (const unsigned index : row.before) {
            aFrames.push_back(frameAt(index, 0, static_cast<std::uint8_t>(aFrames.size() + 1)));
        }
        ztest::StreamFrame probe = frameAt(row.after, 1, 0);
        const unsigned area = ztest::MainDataAreaBytes(probe.spec.header);
        const ztest::BuiltStream a = ztest::BuildStream(aFrames);
        const ztest::BuiltStream b =
            ztest::BuildStream({frameAt(row.after, area - row.borrowed, 4),
                                frameAt(row.after, row.borrowed + area, 5), frameAt(row.after, 50, 6)});
        ASSERT_TRUE(a.ok && b.ok);
        const std::size_t last = row.before.size() - 1;
        const Rendered out = Render({{&a.bytes, 0, last}, {&b.bytes, 1, 2, 1}}, row.grow);
        const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        const std::size_t joined = row.before.size();
        ASSERT_EQ(report.frames.size(), joined + 2);
        const auto aFacts = ztest::WalkFrames(a.bytes);
        const auto bFacts = ztest::WalkFrames(b.bytes);
        for (std::size_t k = 0; k < joined + 2; ++k) {
            SCOPED_TRACE(k);
            const bool fromA = k < joined;
            const ztest::FrameFacts& source = fromA ? aFacts[k] : bFacts[k - joined + 1];
            EXPECT_EQ(out.frames[k].grown, static_cast<int>(k) == row.grownFrame);
            if (static_cast<int>(k) == row.grownFrame) {
                EXPECT_EQ(report.frames[k].bitrate, row.kbps);
                EXPECT_EQ(report.frames[k].length, row.length);
            } else {
                EXPECT_EQ(report.frames[k].length, source.length);
            }
            EXPECT_EQ(out.frames[k].muted, k == joined && row.muted);
            if (!out.frames[k].muted) {
                EXPECT_EQ(
                    MainData(out.bytes, report.frames, k),
                    MainData(fromA ? a.bytes : b.bytes, fromA ? aFacts : bFacts, fromA ? k : k - joined + 1));
            }
        }
        if (!row.muted) {
            // The frames after the join (after the joined frame when it grew) are their source
            // frames, byte for byte.
            const std::size_t same = row.grownFrame == static_cast<int>(joined) ? 1 : 0;
            const auto outFrom = static_cast<std::ptrdiff_t>(report.frames[joined + same].bytePos);
            const auto bFrom = static_cast<std::ptrdiff_t>(bFacts[1 + same].bytePos);
            EXPECT_TRUE(std::equal(out.bytes.begin() + outFrom, out.bytes.end(), b.bytes.begin() + bFrom,
                                   b.bytes.end()));
        }
    }
}

}  // namespace
