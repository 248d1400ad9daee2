#include "streamfile/stream_renderer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/settings.h"
#include "streamfile/scanned_source.h"
#include "tests/support/decode.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace zstreamfile {
namespace {

// True when the records' bit rates are not all the same.
bool VariesBitRate(const CAudioSource& records) {
    for (std::uint32_t i = 1; i < records.GetCount(); ++i) {
        if (records.GetBitRate(i) != records.GetBitRate(0)) {
            return true;
        }
    }
    return false;
}

// Scanned fixtures, each source kept with its records' references until the end of the test.
class Sources {
  public:
    CAudioSource* Get(const std::string& name) {
        auto found = sources_.find(name);
        if (found == sources_.end()) {
            found = sources_.emplace(name, ScannedSource(ztest::FixturePath(name))).first;
            EXPECT_TRUE(found->second.Opened()) << "cannot open " << name;
            EXPECT_NE(found->second.get(), nullptr) << name;
        }
        return found->second.get();
    }

  private:
    std::map<std::string, ScannedSource> sources_;
};

constexpr int kAutoPreRoll = -1;

struct Range {
    std::string file;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    int preRoll = 9;  // frames read before the range, or kAutoPreRoll
};

// A segment as the document would hand it out, or with raw positions for damaged cases.
struct Segment {
    CAudioSource* source = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t seek = 0;
};

Segment SegmentOf(Sources& sources, const Range& range) {
    CAudioSource* source = sources.Get(range.file);
    Segment segment{source, source->GetPosition(range.first), source->GetPosition(range.last), 0};
    if (range.preRoll == kAutoPreRoll) {
        segment.seek = CStreamRenderer::kAutoPreRoll;
    } else {
        const auto preRoll = static_cast<std::uint32_t>(range.preRoll);
        segment.seek = source->GetPosition(range.first > preRoll ? range.first - preRoll : 0);
    }
    return segment;
}

class TestRenderer final : public CStreamRenderer {
  public:
    std::vector<Segment> segments;
    std::function<std::uint16_t(std::uint32_t)> level = [](std::uint32_t) { return kKeepLevel; };
    std::vector<std::uint32_t> levelsAsked;

  protected:
    bool NextSegment(CAudioSource*& source, std::string& fileName, std::uint64_t& startBits,
                     std::uint64_t& endBits, std::uint64_t& seekBits) override {
        if (next_ >= segments.size()) {
            return false;
        }
        const Segment& s = segments[next_++];
        source = s.source;
        fileName = "segment " + std::to_string(next_);
        startBits = s.start;
        endBits = s.end;
        seekBits = s.seek;
        return true;
    }
    std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t*) override {
        levelsAsked.push_back(index);
        return level(index);
    }

  private:
    std::size_t next_ = 0;
};

struct Rendered {
    bool ok = false;
    RenderSummary summary;
    std::vector<std::uint8_t> bytes;
    CAudioSource* records = nullptr;  // the written file's level records
    ~Rendered() {
        if (records != nullptr) {
            records->Release(records->GetRefCount());
        }
    }
};

// The stream rendered into a new file after `lead` bytes already written there, which are not
// given back in `out.bytes`.
void RenderInto(TestRenderer& renderer, Rendered& out, std::size_t lead = 0) {
    ztest::TempDir dir;
    zplatform::File output;
    ASSERT_TRUE(output.Create(dir / "out.mp3"));
    const std::vector<std::uint8_t> before(lead, 0x5A);
    ASSERT_TRUE(output.Write(before.data(), before.size()));
    out.records = CAudioSource::Create();
    out.ok = renderer.Render(output, out.records);
    out.summary = renderer.GetRenderSummary();
    // Known as the frames are written, it must be what a pass over their records finds.
    EXPECT_EQ(out.summary.bitRateVaries, VariesBitRate(*out.records));
    output.Close();
    out.bytes = ztest::ReadFileBytes(dir / "out.mp3");
    ASSERT_GE(out.bytes.size(), lead);
    ASSERT_TRUE(std::equal(before.begin(), before.end(), out.bytes.begin()));
    out.bytes.erase(out.bytes.begin(), out.bytes.begin() + static_cast<std::ptrdiff_t>(lead));
}

// Where each output frame came from.
struct Origin {
    std::string file;
    std::uint32_t index;
    bool firstOfSegment;
};

std::vector<Origin> Origins(const std::vector<Range>& ranges) {
    std::vector<Origin> origins;
    for (const Range& r : ranges) {
        for (std::uint32_t i = r.first; i <= r.last; ++i) {
            origins.push_back({r.file, i, i == r.first});
        }
    }
    return origins;
}

TEST(Renderer, WholeFileFromFrameZeroIsTheSameFramesWithTrueRecords) {
    struct Row {
        const char* file;
        const char* sameAs;  // its frames alone, as a file
    };
    const Row rows[] = {
        {"mpeg1-44k-128-joint.mp3", "mpeg1-44k-128-joint.mp3"},
        {"mpeg1-48k-128-joint.mp3", "mpeg1-48k-128-joint.mp3"},
        {"mpeg1-44k-vbr.mp3", "mpeg1-44k-vbr.mp3"},
        {"mpeg1-44k-128-stereo.mp3", "mpeg1-44k-128-stereo.mp3"},
        {"mpeg1-44k-64-mono.mp3", "mpeg1-44k-64-mono.mp3"},
        {"mpeg1-44k-128-crc.mp3", "mpeg1-44k-128-crc.mp3"},
        {"mpeg1-48k-320-stereo.mp3", "mpeg1-48k-320-stereo.mp3"},
        {"mpeg1-32k-320-stereo.mp3", "mpeg1-32k-320-stereo.mp3"},
        {"mpeg2-22k-64-joint.mp3", "mpeg2-22k-64-joint.mp3"},
        {"mpeg2-24k-48-joint.mp3", "mpeg2-24k-48-joint.mp3"},
        {"mpeg25-8k-16-joint.mp3", "mpeg25-8k-16-joint.mp3"},
        {"mpeg25-8k-64-stereo.mp3", "mpeg25-8k-64-stereo.mp3"},
        {"sample.mp3", "sample.mp3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Sources sources;
        CAudioSource* source = sources.Get(row.file);
        ASSERT_NE(source, nullptr);
        TestRenderer renderer;
        renderer.segments = {SegmentOf(sources, {row.file, 0, source->GetCount() - 1})};
        Rendered out;
        RenderInto(renderer, out);
        ASSERT_TRUE(out.ok);

        const auto expected = ztest::ReadFileBytes(ztest::FixturePath(row.sameAs));
        EXPECT_TRUE(out.bytes == expected)
            << out.bytes.size() << " bytes written, " << expected.size() << " expected";
        const ztest::DecodedStream pcm = ztest::DecodeBuffer(out.bytes);
        const ztest::DecodedStream reference = ztest::DecodeFile(ztest::FixturePath(row.sameAs));
        EXPECT_TRUE(pcm.ok && pcm.frames == reference.frames);

        const auto frames = ztest::WalkFrames(out.bytes);
        ASSERT_EQ(out.records->GetCount(), frames.size());
        ASSERT_EQ(out.summary.framesWritten, frames.size());
        EXPECT_EQ(out.summary.mutedFrames, 0u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto index = static_cast<std::uint32_t>(i);
            ASSERT_EQ(out.records->GetPosition(index), frames[i].bytePos * 8) << "frame " << i;
            ASSERT_EQ(out.records->GetLevel(index), source->GetLevel(index)) << "frame " << i;
            ASSERT_EQ(out.records->GetTime(index), source->GetTime(index)) << "frame " << i;
        }
        EXPECT_EQ(out.records->GetVersionCode(), source->GetVersionCode());
        EXPECT_EQ(out.records->GetLayerCode(), 1);
    }
}

// Tags, junk and a start inside a byte are left out, and frames come out in whole bytes. The first
// frame behind junk or a bit offset is a frame like any other; the second one's main data lies in
// it, and leaving it out would mute that frame on every save.
TEST(Renderer, FramesBehindTagsJunkOrABitOffsetComeOutAsThePlainStream) {
    const auto plain = ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    for (const char* file :
         {"id3v2-cover-apev2-id3v1.mp3", "leading-junk-1000.mp3", "shifted-3bits.mp3", "riff-no-sync.wav"}) {
        SCOPED_TRACE(file);
        Sources sources;
        CAudioSource* source = sources.Get(file);
        ASSERT_NE(source, nullptr);
        TestRenderer renderer;
        renderer.segments = {SegmentOf(sources, {file, 0, source->GetCount() - 1})};
        Rendered out;
        RenderInto(renderer, out);
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.summary.mutedFrames, 0u);
        if (std::string(file) == "riff-no-sync.wav") {
            // A one-second clip of the same signal.
            const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
            EXPECT_TRUE(report.faults.empty()) << report.Describe();
            EXPECT_EQ(report.frames.size(), 40u);
            continue;
        }
        EXPECT_TRUE(out.bytes == plain);
    }
}

// Joins: every frame's main data reachable in the output and the same bytes as in its source, and
// every frame from the third after a join decodes as in its source. A muted frame disturbs the
// frames after it the same way. libmpg123's synthesis rounds a sample by one now and then depending
// on the parity of the number of frames decoded before (a plain byte cut of the source shows it
// too), so a frame whose output and source indices differ in parity is compared with a decoding of
// the source from its second frame on. With "GrowFrames" 0 no frame changes its length: frames that
// do not fit are muted, and nothing else differs.
TEST(Renderer, JoinsAreReachableAndDecodeAsTheSourceAwayFromTheJoin) {
    struct Row {
        const char* name;
        std::vector<Range> ranges;
    };
    const Row rows[] = {
        {"inside one file", {{"mpeg1-44k-128-joint.mp3", 0, 30}, {"mpeg1-44k-128-joint.mp3", 50, 115}}},
        {"backwards in one file",
         {{"sample.mp3", 500, 600}, {"sample.mp3", 100, 200}, {"sample.mp3", 300, 400}}},
        {"CBR to VBR and back",
         {{"mpeg1-44k-128-joint.mp3", 10, 40},
          {"mpeg1-44k-vbr.mp3", 20, 60},
          {"mpeg1-44k-128-joint.mp3", 70, 100}}},
        {"CRC-protected", {{"mpeg1-44k-128-crc.mp3", 5, 40}, {"mpeg1-44k-128-stereo.mp3", 60, 100}}},
        {"mono", {{"mpeg1-44k-64-mono.mp3", 0, 40}, {"mpeg1-44k-64-mono.mp3", 70, 115}}},
        {"MPEG-2", {{"mpeg2-22k-64-joint.mp3", 10, 50}, {"mpeg2-22k-64-joint.mp3", 71, 116}}},
        {"MPEG-2.5 8 kHz, different bit rates",
         {{"mpeg25-8k-16-joint.mp3", 6, 25},
          {"mpeg25-8k-64-stereo.mp3", 20, 40},
          {"mpeg25-8k-16-joint.mp3", 31, 57}}},
        {"320 kbit/s 48 kHz", {{"mpeg1-48k-320-stereo.mp3", 20, 60}, {"mpeg1-48k-128-joint.mp3", 30, 80}}},
        {"1440-byte frames", {{"mpeg1-32k-320-stereo.mp3", 10, 40}, {"mpeg1-32k-320-stereo.mp3", 50, 84}}},
        {"automatic pre-roll",
         {{"mpeg1-44k-128-joint.mp3", 40, 80, kAutoPreRoll}, {"mpeg1-44k-vbr.mp3", 30, 60, kAutoPreRoll}}},
        {"one-frame segments",
         {{"mpeg1-44k-128-joint.mp3", 20, 20},
          {"mpeg1-44k-128-joint.mp3", 60, 60},
          {"mpeg1-44k-128-joint.mp3", 61, 100}}},
    };
    struct Reference {
        std::vector<std::uint8_t> bytes;
        std::vector<ztest::FrameFacts> frames;
        ztest::DecodedStream pcm;       // of the whole file
        ztest::DecodedStream pcmFrom1;  // of the file from its second frame on
    };
    std::map<std::string, Reference> references;
    struct InstalledSettings {
        zplatform::MemorySettings settings;
        InstalledSettings() { zplatform::InstallSettings(&settings); }
        ~InstalledSettings() { zplatform::InstallSettings(nullptr); }
    } installed;
    zplatform::MemorySettings& settings = installed.settings;
    for (const int grow : {1, 0}) {
        settings.SetInt("Settings", "GrowFrames", grow);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (grow != 0 ? ", growing" : ", muting"));
            Sources sources;
            TestRenderer renderer;
            for (const Range& range : row.ranges) {
                renderer.segments.push_back(SegmentOf(sources, range));
            }
            Rendered out;
            RenderInto(renderer, out);
            ASSERT_TRUE(out.ok);

            const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
            EXPECT_TRUE(report.faults.empty()) << report.Describe();
            const std::vector<Origin> origins = Origins(row.ranges);
            ASSERT_EQ(report.frames.size(), origins.size());
            EXPECT_EQ(out.summary.framesWritten, origins.size());
            EXPECT_EQ(out.summary.shortSegments, 0u);

            const ztest::DecodedStream pcm = ztest::DecodeBuffer(out.bytes);
            ASSERT_TRUE(pcm.ok);
            ASSERT_EQ(pcm.frames.size(), origins.size());
            int sinceDisturbance = 0;
            std::uint32_t muted = 0;
            std::uint32_t grownFrames = 0;
            std::uint32_t mutedAtLargestRate = 0;
            for (std::size_t k = 0; k < origins.size(); ++k) {
                const Origin& o = origins[k];
                Reference& ref = references[o.file];
                if (ref.frames.empty()) {
                    ref.bytes = ztest::ReadFileBytes(ztest::FixturePath(o.file));
                    ref.frames = ztest::WalkFrames(ref.bytes);
                    ref.pcm = ztest::DecodeBuffer(ref.bytes);
                    ref.pcmFrom1 = ztest::DecodeBuffer(
                        std::span(ref.bytes).subspan(static_cast<std::size_t>(ref.frames[1].bytePos)));
                }
                const bool wasMuted = report.frames[k].part23Bits == 0 && ref.frames[o.index].part23Bits > 0;
                // A frame after a muted one adds the wrong overlap to its subband samples, which the
                // synthesis of the next granule still uses: one frame later in one-granule frames.
                const int mutedReach = ref.frames[o.index].version == 1 ? 0 : -1;
                sinceDisturbance = wasMuted ? mutedReach : o.firstOfSegment ? 0 : sinceDisturbance + 1;
                muted += wasMuted ? 1 : 0;
                const unsigned largestRate = ref.frames[o.index].version == 1 ? 320 : 160;
                mutedAtLargestRate += wasMuted && ref.frames[o.index].bitrate == largestRate ? 1 : 0;
                // A frame grown to make room for main data is written at a higher bit rate or with
                // the padding bit; no frame gets shorter.
                const bool grown = report.frames[k].length != ref.frames[o.index].length;
                grownFrames += grown ? 1 : 0;
                EXPECT_GE(report.frames[k].length, ref.frames[o.index].length) << "frame " << k;
                EXPECT_EQ(report.frames[k].bitrate > ref.frames[o.index].bitrate ||
                              report.frames[k].length == ref.frames[o.index].length + 1,
                          grown)
                    << "frame " << k;
                if (!wasMuted) {
                    EXPECT_EQ(ztest::MainDataBytes(out.bytes, report.frames, k),
                              ztest::MainDataBytes(ref.bytes, ref.frames, o.index))
                        << "output frame " << k << " from " << o.file << " frame " << o.index;
                }
                if (sinceDisturbance < 2) {
                    continue;
                }
                const bool sameParity = (k - o.index) % 2 == 0;
                if (!sameParity && o.index < 3) {
                    continue;  // the shifted decoding has no history for it
                }
                const std::vector<std::int16_t>& expected =
                    sameParity ? ref.pcm.frames[o.index] : ref.pcmFrom1.frames[o.index - 1];
                EXPECT_TRUE(pcm.frames[k] == expected)
                    << "output frame " << k << " from " << o.file << " frame " << o.index;
            }
            EXPECT_EQ(out.summary.mutedFrames, muted);
            EXPECT_EQ(out.summary.grownFrames, grownFrames);
            if (grow != 0) {
                // Every frame's data is in the reservoir: growing leaves nothing to mute but frames
                // already at the largest bit rate.
                EXPECT_EQ(muted, mutedAtLargestRate);
            } else {
                EXPECT_EQ(grownFrames, 0u);
            }
        }
    }
}

// Erases of one and more frames at many points of every fixture, the start of the file among
// them. Room for the reservoir bytes the frames after a join borrow is made before the join, so
// nothing is muted, and from the third frame after a join (or after a start past the file's first
// frame) every frame is its source frame byte for byte. Frames before a join change only where
// later frames can still reach them: their free tails take the joined frames' main data, or they
// grow. Away from the joins the output decodes as its source. 48 and 32 kHz streams at 320 kbit/s
// have no longer frame (no higher rate, no padding): there the main data after a join shifts
// until the source's own free bytes take the shift up, and a frame the shift leaves no room for is
// muted; every other check holds for them too. A stream whose frames start inside a byte comes
// out as its byte-aligned twin does for the same erase.
TEST(Renderer, ErasesKeepEveryFrameAfterTheJoinAsItsSource) {
    struct File {
        const char* name;
        bool canGrow;
        const char* alignedTwin = nullptr;
    };
    const File files[] = {
        {"mpeg1-44k-128-joint.mp3", true},
        {"mpeg1-48k-128-joint.mp3", true},
        {"mpeg1-44k-vbr.mp3", true},
        {"mpeg1-44k-128-stereo.mp3", true},
        {"mpeg1-44k-64-mono.mp3", true},
        {"mpeg1-44k-128-crc.mp3", true},
        {"mpeg1-48k-320-stereo.mp3", false},
        {"mpeg1-32k-320-stereo.mp3", false},
        {"mpeg2-22k-64-joint.mp3", true},
        {"mpeg2-24k-48-joint.mp3", true},
        {"mpeg25-8k-16-joint.mp3", true},
        {"mpeg25-8k-64-stereo.mp3", true},
        {"sample.mp3", true},
        {"id3v2-cover-apev2-id3v1.mp3", true},
        {"id3v24-footer.mp3", true},
        {"junk-between-frames.mp3", true},
        {"leading-junk-1000.mp3", true},
        {"riff-wave-headflags0-mpeg2.wav", true},
        {"riff-mark-120-records.wav", true},
        {"riff-mpeg-form.rif", true},
        {"shifted-3bits.mp3", true, "mpeg1-44k-128-joint.mp3"},
    };
    constexpr std::uint32_t kReach = 511;  // the furthest main data reaches back
    const auto erases = [](std::uint32_t count) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> cases;
        for (const std::uint32_t at :
             {0u, 1u, 2u, count / 5, 2 * count / 5, count / 2, 3 * count / 4, count - 4}) {
            for (const std::uint32_t length : {1u, 2u, 7u, 30u}) {
                if (at + length < count) {
                    cases.emplace_back(at, length);
                }
            }
        }
        return cases;
    };
    const auto erased = [](const std::string& file, std::uint32_t count, std::uint32_t at,
                           std::uint32_t length) {
        std::vector<Range> ranges;
        if (at > 0) {
            ranges.push_back({file, 0, at - 1});
        }
        ranges.push_back({file, at + length, count - 1});
        return ranges;
    };
    const auto render = [](Sources& sources, const std::vector<Range>& ranges, Rendered& out) {
        TestRenderer renderer;
        for (const Range& range : ranges) {
            renderer.segments.push_back(SegmentOf(sources, range));
        }
        RenderInto(renderer, out);
    };
    Sources sources;
    for (const auto& [file, canGrow, alignedTwin] : files) {
        CAudioSource* source = sources.Get(file);
        ASSERT_NE(source, nullptr) << file;
        const std::uint32_t count = source->GetCount();
        if (alignedTwin != nullptr) {
            CAudioSource* twin = sources.Get(alignedTwin);
            ASSERT_NE(twin, nullptr) << alignedTwin;
            ASSERT_EQ(twin->GetCount(), count) << file;
            for (const auto& [at, length] : erases(count)) {
                SCOPED_TRACE(std::string(file) + ": erase " + std::to_string(length) + " at " +
                             std::to_string(at));
                Rendered out;
                Rendered want;
                render(sources, erased(file, count, at, length), out);
                render(sources, erased(alignedTwin, count, at, length), want);
                ASSERT_TRUE(out.ok && want.ok);
                EXPECT_EQ(out.summary.mutedFrames, want.summary.mutedFrames);
                EXPECT_TRUE(out.bytes == want.bytes);
            }
            continue;
        }
        // The source's frames as the scan lists them, by their byte positions.
        const auto bytes = ztest::ReadFileBytes(ztest::FixturePath(file));
        const auto walked = ztest::WalkFrames(bytes);
        std::map<std::uint64_t, std::size_t> byPosition;
        for (std::size_t i = 0; i < walked.size(); ++i) {
            byPosition[walked[i].bytePos] = i;
        }
        std::vector<std::size_t> sourceFrame(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto found = byPosition.find(source->GetPosition(i) / 8);
            ASSERT_NE(found, byPosition.end()) << file << " frame " << i;
            sourceFrame[i] = found->second;
        }
        const ztest::DecodedStream pcm0 = ztest::DecodeBuffer(bytes);
        std::vector<std::uint8_t> from1(bytes.begin() + static_cast<std::ptrdiff_t>(walked[1].bytePos),
                                        bytes.end());
        const ztest::DecodedStream pcm1 = ztest::DecodeBuffer(from1);
        ASSERT_TRUE(pcm0.ok && pcm1.ok) << file;
        // libmpg123 leaves out a leading info frame.
        const std::size_t pcmSkip = walked.size() - pcm0.frames.size();

        for (const auto& [at, length] : erases(count)) {
            SCOPED_TRACE(std::string(file) + ": erase " + std::to_string(length) + " at " +
                         std::to_string(at));
            const std::vector<Range> ranges = erased(file, count, at, length);
            Rendered out;
            render(sources, ranges, out);
            ASSERT_TRUE(out.ok);
            const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
            EXPECT_TRUE(report.faults.empty()) << report.Describe();
            const std::vector<Origin> origins = Origins(ranges);
            ASSERT_EQ(report.frames.size(), origins.size());

            const ztest::DecodedStream pcm = ztest::DecodeBuffer(out.bytes);
            ASSERT_TRUE(pcm.ok);
            ASSERT_EQ(pcm.frames.size(), origins.size());
            std::size_t sinceDisturbance = 0;
            std::uint32_t changed = 0;
            std::uint32_t muted = 0;
            for (std::size_t k = 0; k < origins.size(); ++k) {
                const Origin& o = origins[k];
                const std::size_t si = sourceFrame[o.index];
                const ztest::FrameFacts& want = walked[si];
                const ztest::FrameFacts& got = report.frames[k];
                const bool wasMuted = got.part23Bits == 0 && want.part23Bits > 0;
                muted += wasMuted ? 1 : 0;
                EXPECT_TRUE(!wasMuted || !canGrow) << "output frame " << k << " muted";
                // A muted or foreign frame before it disturbs the decoding of the next two frames
                // (three with one granule per frame).
                const bool startsUnchanged = o.firstOfSegment && o.index == 0;
                sinceDisturbance = startsUnchanged                ? 9
                                   : o.firstOfSegment || wasMuted ? 0
                                                                  : sinceDisturbance + 1;
                const std::size_t settled = want.version == 1 ? 2 : 3;
                // Areas of this segment's frames after this one, when another segment follows.
                std::uint64_t areasToJoin = kReach;
                std::size_t n = k + 1;
                std::uint64_t areas = 0;
                for (; n < origins.size() && !origins[n].firstOfSegment; ++n) {
                    areas += report.frames[n].area;
                }
                if (n < origins.size()) {
                    areasToJoin = areas;
                }
                const bool sameBytes =
                    got.length == want.length &&
                    std::equal(out.bytes.begin() + static_cast<std::ptrdiff_t>(got.bytePos),
                               out.bytes.begin() + static_cast<std::ptrdiff_t>(got.bytePos + got.length),
                               bytes.begin() + static_cast<std::ptrdiff_t>(want.bytePos));
                changed += sameBytes ? 0 : 1;
                // An output's first frame has nothing in front of it to grow: when even its longest
                // form cannot hold its own main data and all the next frame reaches back to, the
                // next frame must begin its main data later than its source does.
                bool roomForNext = true;
                if (k == 1) {
                    const ztest::FrameFacts& first = walked[sourceFrame[origins[0].index]];
                    const std::uint64_t slots = first.version == 1 ? 144ull * 320000 : 72ull * 160000;
                    const std::uint64_t longest =
                        slots / first.sampleRate + (slots % first.sampleRate != 0 ? 1 : 0);
                    const std::uint64_t largestArea = longest - (first.length - first.area);
                    roomForNext = (first.part23Bits + 7) / 8 + want.mainDataBegin <= largestArea;
                }
                if (canGrow && sinceDisturbance >= 1 && areasToJoin >= kReach && roomForNext) {
                    EXPECT_TRUE(sameBytes) << "output frame " << k << " from frame " << o.index;
                }
                if (!wasMuted) {
                    EXPECT_EQ(ztest::MainDataBytes(out.bytes, report.frames, k),
                              ztest::MainDataBytes(bytes, walked, si))
                        << "output frame " << k << " from frame " << o.index;
                }
                // Behind junk in the source the decoder's history differs from the output's.
                const auto follows = [&](std::size_t i) {
                    return i == 0 || walked[i - 1].bytePos + walked[i - 1].length == walked[i].bytePos;
                };
                if (sinceDisturbance < settled || !follows(si) || (si > 0 && !follows(si - 1))) {
                    continue;
                }
                const std::size_t pcmIndex = si - pcmSkip;
                const bool sameParity = (k - pcmIndex) % 2 == 0;
                if (!sameParity && pcmIndex < 3) {
                    continue;  // the shifted decoding has no history for it
                }
                const std::vector<std::int16_t>& expected =
                    sameParity ? pcm0.frames[pcmIndex] : pcm1.frames[pcmIndex - 1];
                EXPECT_TRUE(pcm.frames[k] == expected) << "output frame " << k << " from frame " << o.index;
            }
            EXPECT_EQ(out.summary.mutedFrames, muted);
            RecordProperty(std::string(file) + "@" + std::to_string(at) + "+" + std::to_string(length),
                           static_cast<int>(changed));
        }
    }
}

TEST(Renderer, FramesWithoutTheirMainDataAreMutedAndSilent) {
    // No pre-roll: the first frames' main data lies in frames that were never read.
    Sources sources;
    TestRenderer renderer;
    renderer.segments = {SegmentOf(sources, {"mpeg1-44k-64-mono.mp3", 60, 80, 0})};
    Rendered out;
    RenderInto(renderer, out);
    ASSERT_TRUE(out.ok);

    const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
    EXPECT_TRUE(report.faults.empty()) << report.Describe();
    ASSERT_EQ(report.frames.size(), 21u);
    ASSERT_GE(out.summary.mutedFrames, 1u);
    const ztest::DecodedStream pcm = ztest::DecodeBuffer(out.bytes);
    ASSERT_TRUE(pcm.ok);
    ASSERT_EQ(pcm.frames.size(), 21u);
    for (std::uint32_t k = 0; k < out.summary.mutedFrames; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(report.frames[k].part23Bits, 0u);
        for (unsigned bigValues : report.frames[k].bigValues) {
            EXPECT_EQ(bigValues, 0u);
        }
        EXPECT_TRUE(
            std::all_of(pcm.frames[k].begin(), pcm.frames[k].end(), [](std::int16_t s) { return s == 0; }));
        EXPECT_EQ(out.records->GetLevel(k), 0);
    }
    EXPECT_GT(report.frames[out.summary.mutedFrames].part23Bits, 0u);
}

TEST(Renderer, LevelsAreAskedPerOutputFrameAndWrittenWithCorrectCrc) {
    Sources sources;
    TestRenderer renderer;
    const std::vector<Range> ranges = {{"mpeg1-44k-128-crc.mp3", 30, 60}, {"mpeg1-44k-128-crc.mp3", 5, 20}};
    for (const Range& range : ranges) {
        renderer.segments.push_back(SegmentOf(sources, range));
    }
    // Even frames to level 100, odd frames up by 200 (clamped at 255), every fifth left alone.
    CAudioSource* source = sources.Get("mpeg1-44k-128-crc.mp3");
    const std::vector<Origin> origins = Origins(ranges);
    const auto target = [&](std::uint32_t i) -> std::uint16_t {
        if (i % 5 == 0) {
            return CStreamRenderer::kKeepLevel;
        }
        return i % 2 == 0 ? 100 : static_cast<std::uint16_t>(source->GetLevel(origins[i].index) + 200);
    };
    renderer.level = target;
    Rendered out;
    RenderInto(renderer, out);
    ASSERT_TRUE(out.ok);

    std::vector<std::uint32_t> everyIndex(origins.size());
    for (std::uint32_t i = 0; i < everyIndex.size(); ++i) {
        everyIndex[i] = i;
    }
    EXPECT_EQ(renderer.levelsAsked, everyIndex);
    const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
    EXPECT_TRUE(report.faults.empty()) << report.Describe();
    ASSERT_EQ(report.frames.size(), origins.size());
    for (std::uint32_t i = 0; i < origins.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& gains = report.frames[i].globalGains;
        const unsigned largest = *std::max_element(gains.begin(), gains.end());
        // A muted frame carries no audio and stays at gain 0.
        const bool muted = report.frames[i].part23Bits == 0;
        const unsigned want = muted                                      ? 0
                              : target(i) == CStreamRenderer::kKeepLevel ? source->GetLevel(origins[i].index)
                                                                         : std::min<unsigned>(target(i), 255);
        EXPECT_EQ(largest, want);
        EXPECT_EQ(out.records->GetLevel(i), want);
    }
}

// Positions that do not describe the file end their segment; the rest of the stream is written.
TEST(Renderer, SegmentWhoseFramesAreNotWhereItSaysEndsCleanly) {
    Sources sources;
    CAudioSource* source = sources.Get("mpeg1-44k-128-joint.mp3");
    const std::uint64_t fileBits = 48483 * 8;
    struct Row {
        const char* name;
        Segment damaged;
        std::uint32_t framesFromIt;
    };
    const Row rows[] = {
        {"past the file's end", {source, fileBits + 4000, fileBits + 8000, fileBits}, 0},
        {"start not on a frame",
         {source, source->GetPosition(10) + 8, source->GetPosition(20), source->GetPosition(1)},
         0},
        {"start on a frame of another index",
         {source, source->GetPosition(10), source->GetPosition(20) + 16, source->GetPosition(1)},
         11},
        {"end past the file's end",
         {source, source->GetPosition(100), fileBits + 800, source->GetPosition(91)},
         16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestRenderer renderer;
        renderer.segments = {SegmentOf(sources, {"mpeg1-44k-128-joint.mp3", 0, 20}), row.damaged,
                             SegmentOf(sources, {"mpeg1-44k-128-joint.mp3", 40, 60})};
        Rendered out;
        RenderInto(renderer, out);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.summary.shortSegments, 1u);
        // A segment whose ends are not both records has no count to miss frames by.
        EXPECT_EQ(out.summary.missingFrames, 0u);
        const ztest::ReservoirReport report = ztest::CheckReservoir(out.bytes);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        EXPECT_EQ(report.frames.size(), 21 + row.framesFromIt + 21);
        EXPECT_EQ(out.summary.framesWritten, report.frames.size());
    }
}

TEST(Renderer, RenderFailsWhenFramesCannotBeReadOrWritten) {
    Sources sources;
    const Segment good = SegmentOf(sources, {"mpeg1-44k-128-joint.mp3", 0, 50});
    CAudioSource* unopened = CAudioSource::Create();
    unopened->AddRef(1);

    {
        SCOPED_TRACE("a later segment's source has no open file");
        TestRenderer renderer;
        renderer.segments = {good, {unopened, 0, 8000, 0}};
        Rendered out;
        RenderInto(renderer, out);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.summary.failure, RenderFailure::NoSource);
    }
    {
        SCOPED_TRACE("the output refuses bytes");
        TestRenderer renderer;
        renderer.segments = {good, good};
        zplatform::File full;
        ASSERT_TRUE(full.Create("/dev/full"));
        EXPECT_FALSE(renderer.Render(full, nullptr));
        EXPECT_EQ(renderer.GetRenderSummary().failure, RenderFailure::WriteFailed);
        EXPECT_EQ(renderer.GetRenderSummary().bytesWritten, 0u);
    }
    unopened->Release(1);
}

// Long enough streams for runs: a fixture's bytes repeated, so that its tags and header frame
// also lie between frames, as junk and as a silent frame.
std::vector<std::uint8_t> Repeated(const std::string& fixture, int copies) {
    const std::vector<std::uint8_t> once = ztest::ReadFileBytes(ztest::FixturePath(fixture));
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < copies; ++i) {
        bytes.insert(bytes.end(), once.begin(), once.end());
    }
    return bytes;
}

struct RunOutput {
    bool ok = false;
    RenderSummary summary;
    std::vector<std::uint8_t> bytes;
    std::vector<std::array<std::uint64_t, 7>> records;  // every field of each written record
    std::vector<std::uint32_t> levelsAsked;
    std::uint16_t crc = 0;
};

// The frames a run takes from the source's file come out as the pipeline would give them one by
// one: the same bytes, records, levels asked (each once, in order), counts and music CRC, also
// behind bytes the output held before.
TEST(Renderer, CopiedRunsWriteWhatFrameByFrameWrites) {
    struct Row {
        const char* name;
        const char* fixture;
        int copies;
        std::vector<std::pair<int, int>> pieces;  // first and last frame, in thousandths of the count
        bool fade;                                // frames 300 to 340 of the output at level 100
        bool copied;                              // some frames are copied in runs
    };
    const Row rows[] = {
        {"joins in one file", "sample.mp3", 1, {{0, 999}, {200, 600}, {0, 300}, {700, 999}}, false, true},
        {"a fade inside a run", "sample.mp3", 1, {{0, 999}}, true, true},
        {"variable bit rate", "mpeg1-44k-vbr.mp3", 4, {{0, 999}, {300, 900}}, false, true},
        {"MPEG-2.5", "mpeg25-8k-16-joint.mp3", 8, {{0, 999}, {100, 800}}, false, true},
        {"junk between frames", "junk-between-frames.mp3", 4, {{0, 999}, {100, 900}}, false, true},
        {"header frames and tags between frames", "id3v2-cover-apev2-id3v1.mp3", 4, {{0, 999}}, false, true},
        {"header frames between frames", "lame-xing-44k-vbr.mp3", 4, {{0, 999}, {200, 700}}, false, true},
        {"CRC words", "mpeg1-44k-128-crc.mp3", 4, {{0, 999}, {100, 900}}, false, false},
        {"no frame on a whole byte", "shifted-3bits.mp3", 4, {{0, 999}}, false, false},
    };
    ztest::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path path = dir / "source.mp3";
        ASSERT_TRUE(ztest::WriteFileBytes(path, Repeated(row.fixture, row.copies)));

        const auto render = [&](bool runs, std::size_t lead) {
            ScannedSource source(path);
            RunOutput out;
            EXPECT_NE(source.get(), nullptr);
            if (source.get() == nullptr) {
                return out;
            }
            const std::uint32_t count = source->GetCount();
            TestRenderer renderer;
            for (const auto& [first, last] : row.pieces) {
                Segment segment;
                segment.source = source.get();
                segment.start = source->GetPosition(count * first / 1000);
                segment.end = source->GetPosition(count * last / 1000);
                segment.seek = source->GetPosition(count * first / 1000 > 9 ? count * first / 1000 - 9 : 0);
                renderer.segments.push_back(segment);
            }
            if (row.fade) {
                renderer.level = [](std::uint32_t index) {
                    return index >= 300 && index <= 340 ? std::uint16_t{100} : CStreamRenderer::kKeepLevel;
                };
            }
            renderer.SetSourceRuns(runs);
            renderer.SetOutputCrc(true);
            Rendered rendered;
            RenderInto(renderer, rendered, lead);
            out.ok = rendered.ok;
            out.summary = rendered.summary;
            out.bytes = rendered.bytes;
            for (std::uint32_t i = 0; i < rendered.records->GetCount(); ++i) {
                const CAudioSource& r = *rendered.records;
                out.records.push_back({r.GetPosition(i), r.GetLevel(i), r.GetSampleRate(i),
                                       r.GetChannelMode(i), r.GetBitRate(i), r.GetFrameDuration(i),
                                       r.GetTime(i)});
            }
            out.levelsAsked = renderer.levelsAsked;
            out.crc = renderer.GetOutputCrc();
            return out;
        };
        const RunOutput expected = render(false, 0);
        ASSERT_TRUE(expected.ok);
        EXPECT_EQ(expected.summary.copiedFrames, 0u);
        for (const std::size_t lead : {std::size_t{0}, std::size_t{1000}}) {
            SCOPED_TRACE(lead == 0 ? "runs" : "runs behind bytes the output held");
            const RunOutput out = render(true, lead);
            EXPECT_TRUE(out.ok);
            EXPECT_EQ(out.summary.copiedFrames > 0, row.copied);
            EXPECT_TRUE(out.bytes == expected.bytes);
            EXPECT_TRUE(out.records == expected.records);
            EXPECT_TRUE(out.levelsAsked == expected.levelsAsked);
            EXPECT_EQ(out.crc, expected.crc);
            EXPECT_EQ(out.summary.framesWritten, expected.summary.framesWritten);
            EXPECT_EQ(out.summary.bytesWritten, expected.summary.bytesWritten);
            EXPECT_EQ(out.summary.grownFrames, expected.summary.grownFrames);
            EXPECT_EQ(out.summary.relinkedFrames, expected.summary.relinkedFrames);
            EXPECT_EQ(out.summary.mutedFrames, expected.summary.mutedFrames);
        }
    }
}

// A run that the output refuses (here: past the file size limit) fails the render with the
// write's reason.
TEST(Renderer, ARefusedRunWriteFailsTheRender) {
    ScannedSource source(ztest::FixturePath("sample.mp3"));
    ASSERT_NE(source.get(), nullptr);
    const std::uint32_t count = source->GetCount();
    ASSERT_GT(count, 300u);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    TestRenderer renderer;
    renderer.segments = {{source.get(), source->GetPosition(0), source->GetPosition(count - 1), 0}};
    ztest::TempDir dir;
    zplatform::File output;
    ASSERT_TRUE(output.Create(dir / "out.mp3"));
    rlimit limit = oldLimit;
    limit.rlim_cur = 32 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool ok = renderer.Render(output, nullptr);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(renderer.GetRenderSummary().failure, RenderFailure::WriteFailed);
    EXPECT_EQ(renderer.GetRenderSummary().error, EFBIG);
}

}  // namespace
}  // namespace zstreamfile
