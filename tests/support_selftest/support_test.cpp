// The test support code is itself an oracle, so it is checked against LAME's output and libmpg123.

#include "tests/support/decode.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_builder.h"
#include "tests/support/reservoir_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace ztest {
namespace {

struct HeaderRow {
    const char* name;
    HeaderFields header;
    const char* expectedHex;  // first four bytes, from the standard's bit layout
    unsigned frameBytes;
};

// For Layer III the length is 144 * bit rate / sample rate for MPEG-1 and 72 * bit rate / sample
// rate for MPEG-2 and 2.5, cut to whole bytes, plus one byte for padding. 144 * 128000 / 44100 =
// 417.96 gives 417, or 418 padded; 72 * 64000 / 22050 = 208.98 gives 208. In the third byte the
// bit rate index takes the high four bits, so index 9 reads 90 and padding turns it into 92. A
// protected frame clears the lowest bit of the second byte, FB to FA.
TEST(FrameBuilder, HeaderBitsAndLengthsFollowTheStandard) {
    HeaderFields mono2{.version = 0, .bitrateIndex = 8, .mode = 3};
    const HeaderRow rows[] = {
        {"mpeg1 128k 44.1k joint", HeaderFields{}, "FF FB 90 40", 417},
        {"mpeg1 padded", HeaderFields{.padding = 1}, "FF FB 92 40", 418},
        {"mpeg1 crc", HeaderFields{.protectedFrame = true}, "FF FA 90 40", 417},
        {"mpeg1 320k 48k stereo", HeaderFields{.bitrateIndex = 14, .sampleRateIndex = 1, .mode = 0},
         "FF FB E4 00", 960},
        {"mpeg2 64k 22.05k mono", mono2, "FF F3 80 C0", 208},
        {"mpeg2.5 8k 8k", HeaderFields{.version = 2, .bitrateIndex = 1, .sampleRateIndex = 2, .mode = 0},
         "FF E3 18 00", 72},
        {"layer2 128k", HeaderFields{.layerCode = 2, .bitrateIndex = 8}, "FF FD 80 40", 417},
        {"free format", HeaderFields{.bitrateIndex = 0}, "FF FB 00 40", 0},
        {"bitrate index 15", HeaderFields{.bitrateIndex = 15}, "FF FB F0 40", 0},
        {"reserved sample rate", HeaderFields{.sampleRateIndex = 3}, "FF FB 9C 40", 0},
        {"layer 1", HeaderFields{.layerCode = 3}, "FF FF 90 40", 0},
    };
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A length of 0 is the answer for a header whose length cannot be computed: free format,
        // bit rate index 15, the reserved sample rate and Layer I. Such rows end here, since no
        // frame can be built from them.
        EXPECT_EQ(FrameBytes(row.header), row.frameBytes);
        if (row.frameBytes != 0) {
            FrameSpec spec;
            spec.header = row.header;
            Bytes frame = BuildFrame(spec);
            // This has to stop the test on a mismatch, because the next line takes the first four
            // bytes without asking for the size.
            ASSERT_EQ(frame.size(), row.frameBytes);
            EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), Hex(row.expectedHex));
        }
    }
}

// A frame need not start on a byte boundary. The same frame is built once aligned and once behind
// three extra bits, and the second must be the first moved right by three bits throughout.
TEST(FrameBuilder, WritesAFrameAtAnyBitOffset) {
    FrameSpec spec;
    spec.side.granule[0][0].globalGain = 0xA5;
    spec.mainData = Hex("01 02 03 FF");
    Bytes aligned = BuildFrame(spec);
    BitWriter w;
    w.Put(0b101, 3);
    AppendFrame(w, spec);
    ASSERT_EQ(w.BitCount(), 3 + 8 * aligned.size());
    const Bytes& shifted = w.Data();
    // The three leading bits 101 fill the top of the byte and the frame's first five bits follow:
    // a sync byte of FF gives 10111111.
    EXPECT_EQ(shifted[0], 0b10100000 | aligned[0] >> 3);
    for (std::size_t i = 1; i < aligned.size(); ++i) {
        // Each byte joins the low three bits of the previous aligned byte to the high five of the
        // current one. The shift is done in int, so the cast is needed to drop the bits above
        // eight: FF << 5 is 1FE0, of which E0 counts.
        ASSERT_EQ(shifted[i], static_cast<std::uint8_t>(aligned[i - 1] << 5 | aligned[i] >> 3)) << i;
    }
}

// Makes the input for BuildStream: frames whose main data does not fit their own area one by one
// but does when laid end to end. For an area of 381 bytes (417 less 4 of header and 32 of side
// information) even frames get 95 bytes and odd ones 508.
std::vector<StreamFrame> Frames(const HeaderFields& h, int count, bool windowSwitching = false) {
    std::vector<StreamFrame> frames;
    unsigned area = MainDataAreaBytes(h);
    for (int k = 0; k < count; ++k) {
        StreamFrame f;
        f.spec.header = h;
        // Without padding the frames are all equally long, so the area computed from the header
        // holds for each of them.
        f.spec.header.padding = 0;
        for (auto& gr : f.spec.side.granule) {
            for (Granule& g : gr) {
                // The gain counts up with the frame number, so a report shows which frame it
                // describes: frame 5 carries 145.
                g.globalGain = 140 + static_cast<unsigned>(k);
                // The two fields change together because Layer III forbids block type 0 while the
                // window switching flag is set. Type 2 means short blocks.
                g.windowSwitchingFlag = windowSwitching ? 1 : 0;
                g.blockType = windowSwitching ? 2 : 0;
            }
        }
        // Alternating big and small frames so that the big ones borrow from the small ones' tails.
        f.spec.mainData.assign(k % 2 ? area + area / 3 : area / 4, 0);
        frames.push_back(f);
    }
    return frames;
}

struct StreamRow {
    const char* name;
    HeaderFields header;
    bool windowSwitching;
    long rate;
    int channels;
};

// Passes each built stream to two independent readers: the reservoir check confirms where the main
// data lies, and the decoder confirms that the result is playable audio with the expected rate and
// channel count.
TEST(FrameBuilder, BuiltStreamsDecodeAndPassTheReservoirCheck) {
    const StreamRow rows[] = {
        {"mpeg1 joint", HeaderFields{}, false, 44100, 2},
        {"mpeg1 crc short blocks", HeaderFields{.protectedFrame = true}, true, 44100, 2},
        {"mpeg1 mono", HeaderFields{.bitrateIndex = 5, .mode = 3}, false, 44100, 1},
        {"mpeg2 22.05k", HeaderFields{.version = 0, .bitrateIndex = 8}, false, 22050, 2},
        {"mpeg2.5 8k mono", HeaderFields{.version = 2, .bitrateIndex = 2, .sampleRateIndex = 2, .mode = 3},
         true, 8000, 1},
    };
    for (const StreamRow& row : rows) {
        SCOPED_TRACE(row.name);
        const int count = 12;
        BuiltStream built = BuildStream(Frames(row.header, count, row.windowSwitching));
        ASSERT_TRUE(built.ok);
        ReservoirReport report = CheckReservoir(built.bytes);
        // The checks below index frames 1 and 5, so a wrong count must end the test here.
        ASSERT_EQ(report.frames.size(), static_cast<std::size_t>(count));
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        unsigned area = MainDataAreaBytes(row.header);
        // With an area of 381 bytes frame 0 leaves 381 - 95 = 286 free, and frame 1 starts that
        // far back.
        EXPECT_EQ(report.frames[1].mainDataBegin, area - area / 4);  // frame 0 used a quarter of its area
        EXPECT_EQ(report.frames[5].globalGains.front(), 145u);
        DecodedStream decoded = DecodeBuffer(built.bytes);
        EXPECT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.rate, row.rate);
        EXPECT_EQ(decoded.channels, row.channels);
        // One block fewer than the frames built is accepted here, while the fixture test further
        // down asks for the exact number.
        EXPECT_GE(decoded.frames.size(), static_cast<std::size_t>(count - 1));
    }
}

struct FixtureRow {
    const char* name;
    std::size_t frames;  // from mp3val and ffprobe
    // Counted per channel: 1152 for MPEG-1 and 576 for MPEG-2 and 2.5. A decoded block holds this
    // many samples times the channels.
    unsigned samplesPerFrame;
    long rate;
    int channels;
};

// Two tests run over this table, so the frame walk and the decoder must both arrive at the same
// count for a file. The files with tags, a cover or leading junk expect the same 116 frames as the
// plain one, which means that none of the extra bytes may be taken for audio.
const FixtureRow kFixtures[] = {
    {"mpeg1-44k-128-joint.mp3", 116, 1152, 44100, 2},     {"mpeg1-48k-128-joint.mp3", 126, 1152, 48000, 2},
    {"mpeg1-44k-vbr.mp3", 116, 1152, 44100, 2},           {"mpeg1-44k-128-stereo.mp3", 116, 1152, 44100, 2},
    {"mpeg1-44k-64-mono.mp3", 116, 1152, 44100, 1},       {"mpeg1-44k-128-crc.mp3", 116, 1152, 44100, 2},
    {"mpeg1-48k-320-stereo.mp3", 126, 1152, 48000, 2},    {"mpeg1-32k-320-stereo.mp3", 85, 1152, 32000, 2},
    {"mpeg2-22k-64-joint.mp3", 117, 576, 22050, 2},       {"mpeg2-24k-48-joint.mp3", 127, 576, 24000, 2},
    {"mpeg25-8k-16-joint.mp3", 58, 576, 8000, 2},         {"mpeg25-8k-64-stereo.mp3", 58, 576, 8000, 2},
    {"id3v2-cover-apev2-id3v1.mp3", 116, 1152, 44100, 2}, {"id3v24-footer.mp3", 116, 1152, 44100, 2},
    {"leading-junk-1000.mp3", 116, 1152, 44100, 2},       {"sample.mp3", 767, 1152, 44100, 2},
};

TEST(ReservoirCheck, EncoderOutputHasNoFaults) {
    for (const FixtureRow& row : kFixtures) {
        SCOPED_TRACE(row.name);
        Bytes bytes = ReadFileBytes(FixturePath(row.name));
        ReservoirReport report = CheckReservoir(bytes);
        EXPECT_EQ(report.frames.size(), row.frames);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
    }
    Bytes crc = ReadFileBytes(FixturePath("mpeg1-44k-128-crc.mp3"));
    std::vector<FrameFacts> frames = WalkFrames(crc);
    ASSERT_FALSE(frames.empty());
    // The clean report on this file says something about CRC words only if its frames are
    // recognised as carrying them.
    EXPECT_TRUE(frames.back().protectedFrame);
}

// Damages good streams in one way at a time and checks which fault is reported and for which
// frame. Frame numbers in a report count from the start of the damaged stream, not of the source.
TEST(ReservoirCheck, FindsTheFaultsOfNaiveCuts) {
    Bytes source = ReadFileBytes(FixturePath("mpeg1-44k-128-joint.mp3"));
    std::vector<FrameFacts> frames = WalkFrames(source);
    ASSERT_EQ(frames.size(), 116u);
    // Gives the iterator to the first byte of frame k. It points into source, which therefore must
    // not change while the pieces are being cut.
    auto at = [&](std::size_t k) { return source.begin() + static_cast<std::ptrdiff_t>(frames[k].bytePos); };
    // Reduces a report to its kinds in order. Comparing that with a one-element list also proves
    // that the damage causes no second fault.
    auto kinds = [](const ReservoirReport& r) {
        std::vector<FaultKind> out;
        for (const Fault& f : r.faults) {
            out.push_back(f.kind);
        }
        return out;
    };

    // Starting at frame 10: its main data lies in frames that are gone.
    ReservoirReport head = CheckReservoir(Bytes(at(10), source.end()));
    // The frames after the first may reach back too far as well, so just the first fault is pinned
    // down.
    ASSERT_FALSE(head.faults.empty());
    EXPECT_EQ(head.faults[0].frame, 0u);
    EXPECT_EQ(head.faults[0].kind, FaultKind::ReachesBeforeStart);

    // Frames 50..59 cut out: frame 60 now points into frame 49's own main data.
    Bytes joined(source.begin(), at(50));
    joined.insert(joined.end(), at(60), source.end());
    ReservoirReport join = CheckReservoir(joined);
    ASSERT_FALSE(join.faults.empty());
    // Frames 0 to 49 stay, so the source's frame 60 is number 50 in the joined stream.
    EXPECT_EQ(join.faults[0].frame, 50u);
    EXPECT_EQ(join.faults[0].kind, FaultKind::OverlapsPrevious);

    // A changed global_gain without a new CRC word.
    Bytes crc = ReadFileBytes(FixturePath("mpeg1-44k-128-crc.mp3"));
    std::vector<FrameFacts> crcFrames = WalkFrames(crc);
    // In a protected frame the side information starts 6 bytes in, after 4 bytes of header and 2
    // of CRC, so offset 8 lies within the range the CRC covers. Flipping this one bit leaves the
    // frame length and the main data layout alone, so nothing but the CRC can be at fault.
    crc[crcFrames[7].bytePos + 8] ^= 0x10;
    ReservoirReport bad = CheckReservoir(crc);
    EXPECT_EQ(kinds(bad), std::vector<FaultKind>{FaultKind::BadCrc});
    EXPECT_EQ(bad.faults[0].frame, 7u);

    // part2_3_length larger than what the frame can reach.
    std::vector<StreamFrame> built = Frames(HeaderFields{}, 3);
    built[2].keepPart23 = true;
    // The longest reach back plus the frame's own area, and one byte more: 511 + 381 + 1 = 893
    // bytes, or 7144 bits. No main_data_begin can make that fit. A single part2_3_length has 12
    // bits and ends at 4095, so the total has to be spread over several granules and channels.
    SetPart23Bits(built[2].spec,
                  8 * (MaxMainDataBegin(HeaderFields{}) + MainDataAreaBytes(HeaderFields{}) + 1));
    ReservoirReport over = CheckReservoir(BuildStream(built).bytes);
    EXPECT_EQ(kinds(over), std::vector<FaultKind>{FaultKind::OverrunsFrame});

    // A frame without main data at main_data_begin 0, then one that begins 50 bytes before it, in
    // the free tail of the frame in front: in the stream, but not where decoders still hold it.
    const unsigned area = MainDataAreaBytes(HeaderFields{});
    FrameSpec first;
    SetPart23Bits(first, 8 * 100);
    FrameSpec empty;
    FrameSpec behind;
    // Counted back over main data areas alone, 381 + 50 = 431 bytes skip the whole empty frame and
    // 50 bytes of the first one. The first frame uses 100 of its 381 bytes, so those 50 are free
    // and no overlap is reported beside the expected fault.
    behind.side.mainDataBegin = area + 50;
    SetPart23Bits(behind, 8 * 100);
    Bytes stream;
    // The frames are joined by hand because BuildStream would place the main data itself.
    for (const FrameSpec& spec : {first, empty, behind}) {
        const Bytes frame = BuildFrame(spec);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    ReservoirReport early = CheckReservoir(stream);
    EXPECT_EQ(kinds(early), std::vector<FaultKind>{FaultKind::StartsBehindEmptyFrame});
    // Exactly one area back is the start of the empty frame's own area, the furthest point that is
    // still accepted here.
    behind.side.mainDataBegin = area;
    const Bytes atEmpty = BuildFrame(behind);
    // The header is unchanged, so the new frame is as long as the old one and replaces it in place
    // at the end of the stream.
    std::copy(atEmpty.begin(), atEmpty.end(), stream.end() - static_cast<std::ptrdiff_t>(atEmpty.size()));
    EXPECT_TRUE(CheckReservoir(stream).faults.empty());
}

TEST(Decode, GivesOneBlockOfPcmPerFrame) {
    for (const FixtureRow& row : kFixtures) {
        SCOPED_TRACE(row.name);
        DecodedStream decoded = DecodeFile(FixturePath(row.name));
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.rate, row.rate);
        EXPECT_EQ(decoded.channels, row.channels);
        EXPECT_EQ(decoded.frames.size(), row.frames);
        for (const auto& block : decoded.frames) {
            // A block interleaves its channels, so an MPEG-1 stereo frame gives 1152 * 2 = 2304
            // values.
            ASSERT_EQ(block.size(), row.samplesPerFrame * static_cast<unsigned>(row.channels));
        }
        // Counts the blocks with at least one sample beyond 1000 in either direction. More than
        // half must have one, 59 of 116 for instance, so a decoder that returns silence of the
        // right length does not pass.
        auto loud = std::count_if(decoded.frames.begin(), decoded.frames.end(), [](const auto& block) {
            return std::any_of(block.begin(), block.end(),
                               [](std::int16_t s) { return s > 1000 || s < -1000; });
        });
        EXPECT_GT(loud, static_cast<long>(row.frames / 2));
    }
    EXPECT_FALSE(DecodeFile(FixturePath("no-such-file.mp3")).ok);
}

TEST(Fixtures, TempDirIsRemovedWithItsFiles) {
    // Lives outside the inner block, so the path can still be looked up after the directory object
    // has been destroyed.
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.Path();
        ASSERT_TRUE(WriteFileBytes(dir / "a.mp3", Hex("FF FB")));
        EXPECT_EQ(ReadFileBytes(dir / "a.mp3"), Hex("fffb"));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// The containers' frame indexes are meant to equal what a walk of their audio gives.
TEST(Fixtures, ContainerIndexDescribesItsFrames) {
    Bytes riff = ReadFileBytes(FixturePath("riff-wave-headlayer4.wav"));
    ASSERT_GT(riff.size(), 12u);
    // Reads a little-endian number of up to four bytes, starting with its last and highest byte:
    // 1A 00 gives 26. It checks no bounds, so callers must stay inside the file.
    auto le = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            v = v << 8 | riff[at + static_cast<std::size_t>(i)];
        }
        return v;
    };
    std::size_t syncAt = 0, syncSize = 0;
    // Walks the chunks from behind the 12-byte RIFF header. Each has 8 bytes of name and size,
    // then its data, filled up to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
    for (std::size_t at = 12; at + 8 <= riff.size(); at += 8 + le(at + 4, 4) + (le(at + 4, 4) & 1)) {
        if (std::equal(riff.begin() + static_cast<std::ptrdiff_t>(at),
                       riff.begin() + static_cast<std::ptrdiff_t>(at) + 4, "sync")) {
            syncAt = at + 8;
            syncSize = le(at + 4, 4);
        }
    }
    std::vector<FrameFacts> frames = WalkFrames(riff);
    // An index record takes 20 bytes. If the chunk was not found the size is still 0, and this
    // stops the test before records are read from the wrong place.
    ASSERT_EQ(syncSize / 20, frames.size());
    // The end time of each frame in milliseconds, cut to whole numbers. A frame lasts 1152 / 44100
    // s = 26.122 ms, so the ninth ends at 235.1; adding up whole 26s would give 234.
    const unsigned expectedTimes[] = {26, 52, 78, 104, 130, 156, 182, 208, 235};
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        std::size_t r = syncAt + 20 * k;
        // The record holds the frame's position in bits, hence the factor 8.
        EXPECT_EQ(le(r, 4), 8 * frames[k].bytePos);
        // One gain stands for the whole frame, the highest among its granules and channels.
        EXPECT_EQ(le(r + 4, 2),
                  *std::max_element(frames[k].globalGains.begin(), frames[k].globalGains.end()));
        EXPECT_EQ(le(r + 6, 4), 44100u);
        EXPECT_EQ(le(r + 10, 2), frames[k].mode);
        EXPECT_EQ(le(r + 12, 2), 128u);
        EXPECT_EQ(le(r + 14, 2), 26u);
        if (k < std::size(expectedTimes)) {
            EXPECT_EQ(le(r + 16, 4), expectedTimes[k]);
        }
    }
}

}  // namespace
}  // namespace ztest
