// Frames that continue a run are read from fixed places (ParseFrame) or in batches (ParseRun): both
// must give the frames, and leave the reader, exactly as the general path does.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitstream/frame_reader.h"
#include "bitstream_test_util.h"
#include "tests/support/frame_builder.h"

namespace {

using zbitstream::FrameReader;
using zbitstream::ParseResult;

// What a walk can see of the reader after a frame; ring places as offsets, so that two readers over
// the same bytes compare.
struct Snapshot {
    zbitstream::FrameHeader header;
    zbitstream::SideInfo sideInfo;
    std::uint32_t sampleRate, part23Sum, mainDataBits, headerWord, framesParsed, consecutiveFrames;
    std::uint16_t bitRate, mode, bitOffset, headerFrameLength[2];
    std::uint64_t searchPosition, framePosition, nextFramePosition;
    std::size_t frameStart, frameEnd, frameBytes, cursorByte, frameCursorByte;
    unsigned cursorBit;
    bool confirmPending;
};

// The reader's pointers mean nothing once it moves on or is destroyed, so they are stored as
// offsets from its own ring. Each field has to be copied here and compared in ExpectSame: one
// added to Snapshot alone would go unchecked.
Snapshot Take(const FrameReader& r) {
    Snapshot s{};
    s.header = r.header;
    s.sideInfo = r.sideInfo;
    s.sampleRate = r.sampleRate;
    s.part23Sum = r.part23Sum;
    s.mainDataBits = r.mainDataBits;
    s.headerWord = r.headerWord;
    s.framesParsed = r.framesParsed;
    s.consecutiveFrames = r.consecutiveFrames;
    s.bitRate = r.bitRate;
    s.mode = r.mode;
    s.bitOffset = r.bitOffset;
    s.headerFrameLength[0] = r.headerFrameLength[0];
    s.headerFrameLength[1] = r.headerFrameLength[1];
    s.searchPosition = r.searchPosition;
    s.framePosition = r.framePosition;
    s.nextFramePosition = r.nextFramePosition;
    s.frameStart = static_cast<std::size_t>(r.frameStart - r.ring);
    s.frameEnd = static_cast<std::size_t>(r.frameEnd - r.ring);
    s.frameBytes = r.frameBytes;
    s.cursorByte = r.cursor.ByteIndex();
    s.cursorBit = r.cursor.BitOffset();
    s.frameCursorByte = r.frameCursor.ByteIndex();
    s.confirmPending = r.confirmPending;
    return s;
}

// Non-fatal checks, so one failing frame lists every field that differs, not just the first.
void ExpectSame(const Snapshot& got, const Snapshot& want) {
    // This compares the raw bytes of the whole struct and so cannot say which header field
    // differs.
    EXPECT_EQ(std::memcmp(&got.header, &want.header, sizeof got.header), 0);
    EXPECT_EQ(std::memcmp(&got.sideInfo, &want.sideInfo, sizeof got.sideInfo), 0);
    EXPECT_EQ(got.sampleRate, want.sampleRate);
    EXPECT_EQ(got.part23Sum, want.part23Sum);
    EXPECT_EQ(got.mainDataBits, want.mainDataBits);
    EXPECT_EQ(got.headerWord, want.headerWord);
    EXPECT_EQ(got.framesParsed, want.framesParsed);
    EXPECT_EQ(got.consecutiveFrames, want.consecutiveFrames);
    EXPECT_EQ(got.bitRate, want.bitRate);
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_EQ(got.bitOffset, want.bitOffset);
    EXPECT_EQ(got.headerFrameLength[0], want.headerFrameLength[0]);
    EXPECT_EQ(got.headerFrameLength[1], want.headerFrameLength[1]);
    EXPECT_EQ(got.searchPosition, want.searchPosition);
    EXPECT_EQ(got.framePosition, want.framePosition);
    EXPECT_EQ(got.nextFramePosition, want.nextFramePosition);
    EXPECT_EQ(got.frameStart, want.frameStart);
    EXPECT_EQ(got.frameEnd, want.frameEnd);
    EXPECT_EQ(got.frameBytes, want.frameBytes);
    EXPECT_EQ(got.cursorByte, want.cursorByte);
    EXPECT_EQ(got.cursorBit, want.cursorBit);
    EXPECT_EQ(got.frameCursorByte, want.frameCursorByte);
    EXPECT_EQ(got.confirmPending, want.confirmPending);
}

// General clears runKey before each ParseFrame, OneByOne calls ParseFrame with the key left alone,
// and Batches tries ParseRun first and falls back to ParseFrame when it takes nothing.
enum class Way { General, OneByOne, Batches };

// The three vectors grow together, one entry per frame, so index i means the same frame in two
// walks however the frames were batched.
struct Walked {
    std::vector<Snapshot> frames;  // after each frame; for a batch only after its last
    std::vector<bool> complete;    // whether the snapshot was taken (not inside a batch)
    // For a single frame this is worked out from the reader's state; inside a batch it is what
    // ParseRun itself returned.
    std::vector<zbitstream::RunFrame> reported;
    std::size_t batched = 0;  // frames ParseRun took
    Snapshot end;
};

// Reads the stream to its end in one way and records each frame. The only way out of the loop is a
// FillRing that adds nothing; results other than NeedData and Ready simply ask the parser again.
Walked WalkWith(Way way, const ztest::Bytes& bytes, bool inPlace) {
    Walked out;
    zbtest::MemorySource source(bytes, 700);
    FrameReader* r = inPlace ? zbitstream::CreateMemoryReader(bytes.data(), bytes.size())
                             : zbitstream::CreateReader(8000, false);
    // Set for all three ways, so their results are compared in this mode only.
    r->levelsOnly = true;
    const auto record = [&](bool complete) {
        out.frames.push_back(Take(*r));
        out.complete.push_back(complete);
        out.reported.push_back(
            {r->framePosition, zbitstream::MaxGlobalGain(r->header, r->sideInfo), r->bitRate});
    };
    for (;;) {
        if (way == Way::Batches) {
            zbitstream::RunFrame run[5];
            const std::size_t n = zbitstream::ParseRun(r, run, 5);
            if (n > 0) {
                out.batched += n;
                // The reader already stands after the last of the n frames, so all n snapshots
                // show that one state. Only the last can be compared: n = 3 marks them false,
                // false, true. The others keep the indices aligned.
                for (std::size_t i = 0; i < n; ++i) {
                    out.frames.push_back(Take(*r));
                    out.complete.push_back(i + 1 == n);
                    out.reported.push_back(run[i]);
                }
                // Asks for another batch at once; ParseFrame, and with it any refill, gets its
                // turn only when ParseRun returns zero.
                continue;
            }
        }
        if (way == Way::General) {
            r->runKey = 0;  // no run: every frame through the general path
        }
        const ParseResult result = zbitstream::ParseFrame(r);
        if (result == ParseResult::NeedData) {
            if (zbitstream::FillRing(r, source) == 0) {
                break;
            }
        } else if (result == ParseResult::Ready) {
            record(true);
        }
    }
    out.end = Take(*r);
    zbitstream::DestroyReader(r);
    return out;
}

// A frame of the stream being built: header fields, gains and lengths that differ frame to frame.
ztest::FrameSpec RunFrameSpec(ztest::HeaderFields header, unsigned i) {
    ztest::FrameSpec spec;
    spec.header = header;
    // The remainder keeps the value between zero and the maximum, both included: with a maximum of
    // 511, frame 14 gives 518 % 512 = 6.
    spec.side.mainDataBegin = (i * 37) % (ztest::MaxMainDataBegin(header) + 1);
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < 2; ++ch) {
            spec.side.granule[gr][ch].part23Length = (i * 131 + gr * 17 + ch * 5) % 700;
            // Wraps to stay within the eight bits of the gain field: frame 9, first granule and
            // channel, gives 261 % 256 = 5.
            spec.side.granule[gr][ch].globalGain = (i * 29 + gr * 11 + ch * 3) % 256;
            spec.side.granule[gr][ch].bigValues = 288;
        }
    }
    spec.fill = static_cast<std::uint8_t>(i);
    return spec;
}

void Append(ztest::Bytes& out, const ztest::Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// `count` frames of `header`, each changed by `vary` (frame index, fields).
ztest::Bytes Frames(ztest::HeaderFields header, unsigned count,
                    const std::function<void(unsigned, ztest::HeaderFields&)>& vary = {},
                    unsigned first = 0) {
    ztest::Bytes out;
    // A later piece can carry on the numbering: first = 20 with count = 20 builds frames 20 to 39,
    // so its gains and lengths follow on from the piece before.
    for (unsigned i = first; i < first + count; ++i) {
        // A fresh copy for each frame, so that a change made by vary does not carry over to the
        // next.
        ztest::HeaderFields h = header;
        // Calling an empty std::function would throw, and the default argument is empty.
        if (vary) {
            vary(i, h);
        }
        Append(out, ztest::BuildFrame(RunFrameSpec(h, i)));
    }
    return out;
}

// Raw header codes: for MPEG-1 Layer III, index 9 is 128 kbit/s and mode 1 is joint stereo.
constexpr ztest::HeaderFields kJoint128k{.bitrateIndex = 9, .mode = 1};

struct Stream {
    std::string name;
    ztest::Bytes bytes;
};

// Each stream changes something in or after a stretch of similar frames, where reading by a run
// could part from the general path.
std::vector<Stream> Streams() {
    std::vector<Stream> streams;
    const auto paddingAndModeExtension = [](unsigned i, ztest::HeaderFields& h) {
        h.padding = (i % 3 == 1) ? 1 : 0;
        // Integer division makes the steps uneven: frames 0 to 5 get 0, 1, 3, 1, 2, 0.
        h.modeExtension = (i * 5 / 3) % 4;
    };
    streams.push_back({"padding and mode extension change", Frames(kJoint128k, 40, paddingAndModeExtension)});
    streams.push_back({"bit rate changes every few frames", Frames(kJoint128k, 40, [](unsigned i, auto& h) {
                           constexpr unsigned kRates[] = {9, 9, 11, 14, 1, 5, 5, 5, 10};
                           h.bitrateIndex = kRates[i % 9];
                           // The rates repeat every nine frames, an odd number, so each place in
                           // the cycle meets both paddings: frames 0 and 9 share a rate, but only
                           // frame 9 is padded.
                           h.padding = i % 2;
                       })});
    streams.push_back({"mode changes mid-stream", Frames(kJoint128k, 36, [](unsigned i, auto& h) {
                           // Nine joint stereo frames, then nine mono. Mono side information is
                           // shorter, so what follows it moves.
                           h.mode = (i / 9) % 2 == 0 ? 1 : 3;
                       })});
    streams.push_back({"CRC words, then none", Frames(kJoint128k, 36, [](unsigned i, auto& h) {
                           // The CRC word takes two bytes between header and side information, so
                           // from frame 20 on the side information starts two bytes earlier.
                           h.protectedFrame = i < 20;
                           h.modeExtension = i % 4;
                       })});
    streams.push_back(
        {"private bit, copyright and emphasis change", Frames(kJoint128k, 30, [](unsigned i, auto& h) {
             h.privateBit = (i / 7) % 2;
             h.copyright = i == 15 ? 1 : 0;
             h.emphasis = i > 24 ? 1 : 0;
         })});
    streams.push_back({"sample rate changes", Frames(kJoint128k, 30, [](unsigned i, auto& h) {
                           // The same bit rate at another sample rate gives another frame length.
                           h.sampleRateIndex = i < 14 ? 0 : 1;
                       })});
    streams.push_back(
        {"MPEG-2 and MPEG-2.5",
         Frames(ztest::HeaderFields{.version = 0, .bitrateIndex = 8, .mode = 0}, 40, [](unsigned i, auto& h) {
             h.version = i < 25 ? 0 : 2;
             // Frames 22 to 25 are mono, so the version and bit rate change at frame 25 falls
             // inside a mono stretch.
             h.mode = i % 11 < 4 ? 3 : 1;
             h.bitrateIndex = i < 25 ? 8 : 2;
             h.padding = i % 2;
         })});
    {
        ztest::Bytes bytes = Frames(kJoint128k, 20, paddingAndModeExtension);
        // A frame sync starts with 0xFF, so no header can begin within these bytes.
        const ztest::Bytes junk(301, 0x5A);
        Append(bytes, junk);
        Append(bytes, Frames(kJoint128k, 20, paddingAndModeExtension, 20));
        streams.push_back({"junk after a run", bytes});
    }
    {
        // A header that begins a run but claims the wrong length: the frames behind it are real.
        ztest::Bytes bytes = Frames(kJoint128k, 20, paddingAndModeExtension);
        ztest::FrameSpec fake = RunFrameSpec(kJoint128k, 99);
        // At 44.1 kHz index 14 claims 1044 bytes, but only 100 are kept. Trusting that length
        // would skip 944 bytes of real frames.
        fake.header.bitrateIndex = 14;
        ztest::Bytes sync = ztest::BuildFrame(fake);
        sync.resize(100);
        Append(bytes, sync);
        Append(bytes, Frames(kJoint128k, 20, paddingAndModeExtension, 20));
        streams.push_back({"false sync right after a run", bytes});
    }
    {
        ztest::Bytes bytes = Frames(kJoint128k, 30, paddingAndModeExtension);
        // Less than one frame of this bit rate, so only the last frame loses bytes.
        bytes.resize(bytes.size() - 150);
        streams.push_back({"last frame cut short", bytes});
    }
    {
        ztest::Bytes bytes = Frames(kJoint128k, 12);
        Append(bytes, Frames(ztest::HeaderFields{.layerCode = 2, .bitrateIndex = 9, .mode = 1}, 4));
        Append(bytes, Frames(kJoint128k, 12, {}, 16));
        streams.push_back({"Layer II frames between", bytes});
    }
    return streams;
}

// The general walk is the reference; the other two ways read the same bytes, from memory in place
// and through a ring.
TEST(FrameRun, RunsGiveTheFramesAndStateOfTheGeneralPath) {
    std::size_t batched = 0;
    for (const Stream& stream : Streams()) {
        for (const bool inPlace : {true, false}) {
            SCOPED_TRACE(stream.name + (inPlace ? ", in place" : ", ring"));
            const Walked general = WalkWith(Way::General, stream.bytes, inPlace);
            // Without a minimum, walks that found no frames would agree and pass.
            ASSERT_GT(general.frames.size(), 10u);
            for (const Way way : {Way::OneByOne, Way::Batches}) {
                SCOPED_TRACE(way == Way::OneByOne ? "one by one" : "in batches");
                const Walked walked = WalkWith(way, stream.bytes, inPlace);
                // Fatal, because the loop below indexes both walks by the same i.
                ASSERT_EQ(walked.frames.size(), general.frames.size());
                for (std::size_t i = 0; i < general.frames.size(); ++i) {
                    SCOPED_TRACE("frame " + std::to_string(i));
                    // Checked for frames inside a batch too, where no reader state can be
                    // compared.
                    EXPECT_EQ(walked.reported[i].position, general.reported[i].position);
                    EXPECT_EQ(walked.reported[i].level, general.reported[i].level);
                    EXPECT_EQ(walked.reported[i].bitRate, general.reported[i].bitRate);
                    if (walked.complete[i]) {
                        ExpectSame(walked.frames[i], general.frames[i]);
                    }
                }
                // Covers what the reader did after its last frame, such as with a tail that is cut
                // short.
                ExpectSame(walked.end, general.end);
                // If ParseRun never took a frame, the fallback to ParseFrame would still pass all
                // the comparisons. The sum runs over all streams, so it shows only that some batch
                // was taken.
                batched += walked.batched;
            }
        }
    }
    // The batches were taken at all.
    EXPECT_GT(batched, 0u);
}

}  // namespace
