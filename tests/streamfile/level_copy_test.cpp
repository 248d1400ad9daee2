/*
 * Checks a one-pass copy that changes frame levels against the full renderer, which serves as the
 * reference. For each input and rule the copy must either produce the same bytes as the renderer
 * or answer NotPlain. The names of files it copied are collected and compared at the end with a
 * list that must be taken and a list that must not. Two further tests cover a limit on the number
 * of frames and an output that cannot be written.
 */
#include "streamfile/level_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "streamfile/scanned_source.h"
#include "streamfile/stream_renderer.h"
#include "tests/support/fixtures.h"

namespace zstreamfile {
namespace {

// The whole file as one segment, levels asked as zmp3 splice asks them.
class WholeFileRenderer final : public CStreamRenderer {
  public:
    // The source is only borrowed: nothing here adds or releases a reference, so it has to outlive
    // the renderer.
    WholeFileRenderer(CAudioSource* source, LevelRule rule, int amount)
        : source_(source), rule_(rule), amount_(amount) {}

  protected:
    bool NextSegment(CAudioSource*& source, std::string& fileName, std::uint64_t& startBits,
                     std::uint64_t& endBits, std::uint64_t& seekBits) override {
        // The segment is handed out once and given_ is not reset, so each rendering needs a new
        // object.
        if (given_) {
            return false;
        }
        given_ = true;
        source = source_;
        fileName = source_->GetFileName().string();
        startBits = source_->GetPosition(0);
        // This is where the last frame starts, in bits, not where it ends. The segment still
        // includes that frame, as the frame counts compared below require.
        endBits = source_->GetPosition(source_->GetCount() - 1);
        seekBits = startBits;
        return true;
    }
    std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t*) override {
        switch (rule_) {
            case LevelRule::Keep:
                return kKeepLevel;
            case LevelRule::Fixed:
                return static_cast<std::uint16_t>(amount_);
            case LevelRule::Shift:
                break;
        }
        // The sum is a signed int, so it can drop below zero before it is clamped: level 2 shifted
        // by -3 gives 0, and level 250 shifted by 7 gives 255.
        return static_cast<std::uint16_t>(std::clamp(source_->GetLevel(index) + amount_, 0, 255));
    }

  private:
    CAudioSource* source_;
    LevelRule rule_;
    int amount_;
    bool given_ = false;
};

struct Rule {
    LevelRule rule;
    int amount;
    // With 0 or more, the copy may take that many frames fewer than the file has (its scan's count).
    int fewer = -1;
};

// A shift of -300 pushes every level to 0, whatever it was. The last two rules set a limit:
// exactly the scanned count, which a plain file still meets, and one frame less, which no file may
// meet.
constexpr Rule kRules[] = {
    {LevelRule::Shift, -3}, {LevelRule::Shift, 7},     {LevelRule::Shift, -300}, {LevelRule::Fixed, 100},
    {LevelRule::Keep, 0},   {LevelRule::Shift, -3, 0}, {LevelRule::Keep, 0, 1},
};

// Files the one pass must take (every byte between the tags a frame of one bit rate) and files it
// must leave to the renderer and the splice, which write them otherwise than as they stand.
const std::set<std::string> kPlain = {
    "sample.mp3",
    "mpeg1-44k-128-crc.mp3",
    "mpeg1-44k-64-mono.mp3",
    "mpeg2-22k-64-joint.mp3",
    "mpeg2-24k-48-joint.mp3",
    "mpeg25-8k-16-joint.mp3",
    "mpeg25-8k-64-stereo.mp3",
    "id3v2-cover-apev2-id3v1.mp3",
    "mpeg1-48k-320-stereo.mp3",
};
const std::set<std::string> kNotPlain = {
    "junk-between-frames.mp3",
    "leading-junk-1000.mp3",
    "shifted-3bits.mp3",
    "layer2-44k-128.mp2",
    "riff-no-sync.wav",
    "cut-mid-reservoir.mp3",
    "last-frame-cut-short.mp3",
    // A header frame, and a varying bit rate: a splice writes a fresh header frame for them.
    "lame-info-44k-128.mp3",
    "lame-xing-44k-vbr.mp3",
    "mpeg1-44k-vbr.mp3",
};

TEST(LevelCopy, WritesWhatTheRendererWritesOrLeavesTheFileToIt) {
    ztest::TempDir dir;
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(ztest::FixturePath("sample.mp3").parent_path())) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".mp3" || ext == ".mp2" || ext == ".wav" || ext == ".rif") {
            files.push_back(entry.path());
        }
    }
    // A file cut where a frame reaches back into the frame before it (the renderer mutes that
    // frame), and one whose last frame lacks its end.
    const std::vector<std::uint8_t> joint =
        ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    ASSERT_GT(joint.size(), 20000u);
    {
        const ScannedSource scan(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
        ASSERT_NE(scan.get(), nullptr);
        // Positions count bits, so dividing by 8 gives the byte offset at which frame 20 starts.
        // The new file begins there, without the earlier frames that hold part of its data.
        const auto cut = static_cast<std::ptrdiff_t>(scan->GetPosition(20) / 8);
        ASSERT_TRUE(ztest::WriteFileBytes(dir / "cut-mid-reservoir.mp3", {joint.begin() + cut, joint.end()}));
    }
    ASSERT_TRUE(ztest::WriteFileBytes(dir / "last-frame-cut-short.mp3", {joint.begin(), joint.end() - 100}));
    files.push_back(dir / "cut-mid-reservoir.mp3");
    files.push_back(dir / "last-frame-cut-short.mp3");

    std::set<std::string> taken;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const ScannedSource scan(path);
        for (const Rule& rule : kRules) {
            SCOPED_TRACE(name + " rule " + std::to_string(static_cast<int>(rule.rule)) + " " +
                         std::to_string(rule.amount) + " fewer " + std::to_string(rule.fewer));
            // A limit is worked out from the scan's count, so these rules need a scan. The rules
            // without a limit still run on a file with no frames, where the copy must not report
            // Done.
            if (rule.fewer >= 0 && scan.get() == nullptr) {
                continue;
            }
            // With 100 scanned frames, fewer = 1 gives a limit of 99 and fewer = 0 gives 100.
            const std::uint32_t limit =
                rule.fewer >= 0 ? scan->GetCount() - static_cast<std::uint32_t>(rule.fewer) : kAllFrames;
            zplatform::File input;
            zplatform::File copyOut;
            ASSERT_TRUE(input.OpenForReading(path));
            ASSERT_TRUE(copyOut.Create(dir / "copy.mp3"));
            const LevelCopySummary copied =
                CopyWithLevels(input, copyOut, rule.rule, rule.amount, false, limit);
            // Closed before the comparison, so that everything written can be read back from the
            // path.
            copyOut.Close();
            // Even a file that is otherwise plain has one frame too many here, so NotPlain is the
            // one accepted answer.
            if (rule.fewer > 0) {
                EXPECT_EQ(copied.result, LevelCopyResult::NotPlain);
                continue;
            }
            // Refusing is allowed for any file at this point, but a read or write error is not.
            // Whether the right files were refused is settled after the loop.
            if (copied.result != LevelCopyResult::Done) {
                EXPECT_EQ(copied.result, LevelCopyResult::NotPlain);
                continue;
            }
            ASSERT_NE(scan.get(), nullptr) << "frames copied from a file the scan finds none in";
            taken.insert(name);
            WholeFileRenderer renderer(scan.get(), rule.rule, rule.amount);
            zplatform::File renderOut;
            ASSERT_TRUE(renderOut.Create(dir / "render.mp3"));
            ASSERT_TRUE(renderer.Render(renderOut, nullptr));
            renderOut.Close();
            EXPECT_EQ(copied.frames, renderer.GetRenderSummary().framesWritten);
            EXPECT_EQ(copied.bytesWritten, renderer.GetRenderSummary().bytesWritten);
            // Muted or relinked frames would mean the renderer had to alter the stream, and then a
            // straight copy would have been the wrong choice.
            EXPECT_EQ(renderer.GetRenderSummary().mutedFrames, 0u);
            EXPECT_EQ(renderer.GetRenderSummary().relinkedFrames, 0u);
            EXPECT_TRUE(ztest::ReadFileBytes(dir / "copy.mp3") == ztest::ReadFileBytes(dir / "render.mp3"));
        }
        if (name == "cut-mid-reservoir.mp3") {
            // The case is a real one: the renderer changes that file's frames.
            ASSERT_NE(scan.get(), nullptr);
            WholeFileRenderer renderer(scan.get(), LevelRule::Keep, 0);
            zplatform::File renderOut;
            ASSERT_TRUE(renderOut.Create(dir / "render.mp3"));
            ASSERT_TRUE(renderer.Render(renderOut, nullptr));
            EXPECT_GT(renderer.GetRenderSummary().mutedFrames, 0u);
        }
    }
    // A fixture in neither list may go either way; if it was copied, its bytes have already been
    // compared above.
    for (const std::string& name : kPlain) {
        EXPECT_TRUE(taken.count(name) == 1) << name << " was left to the renderer";
    }
    for (const std::string& name : kNotPlain) {
        EXPECT_TRUE(taken.count(name) == 0) << name << " was copied";
    }
}

// A limit short of the file's frames ends the copy at the first frame past it, not at the file's
// end: a file of several blocks' worth of frames, taken to frame 9, writes no more than those 10.
TEST(LevelCopy, AFrameLimitEndsTheCopyAtTheFirstFramePastIt) {
    ztest::TempDir dir;
    const ScannedSource scan(ztest::FixturePath("sample.mp3"));
    ASSERT_NE(scan.get(), nullptr);
    const std::vector<std::uint8_t> sample = ztest::ReadFileBytes(ztest::FixturePath("sample.mp3"));
    // Starting at the first frame keeps whatever precedes it from landing between the repeated
    // pieces below.
    const auto first = static_cast<std::ptrdiff_t>(scan->GetPosition(0) / 8);
    const std::vector<std::uint8_t> frames(sample.begin() + first, sample.end());
    std::vector<std::uint8_t> bytes;
    // Whole pieces are added until the size reaches at least 3 MiB, so the last one is never cut
    // and the total may run over.
    while (bytes.size() < (3u << 20)) {
        bytes.insert(bytes.end(), frames.begin(), frames.end());
    }
    ASSERT_TRUE(ztest::WriteFileBytes(dir / "long.mp3", bytes));
    const ScannedSource longScan(dir / "long.mp3");
    ASSERT_NE(longScan.get(), nullptr);
    const std::uint32_t count = longScan->GetCount();
    // Frame 10 starts where frames 0 to 9 end, so its byte offset is the size of the first ten
    // frames.
    const std::uint64_t tenFrames = longScan->GetPosition(10) / 8;

    // mostBytes is the offset from which the output may hold nothing but zeros. For count - 1 that
    // is the start of the last frame, the one the limit excludes.
    const struct {
        std::uint32_t limit;
        LevelCopyResult result;
        std::uint64_t mostBytes;
    } cases[] = {
        {10, LevelCopyResult::NotPlain, tenFrames},
        {count - 1, LevelCopyResult::NotPlain, longScan->GetPosition(count - 1) / 8},
        {count, LevelCopyResult::Done, bytes.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        zplatform::File input;
        zplatform::File out;
        ASSERT_TRUE(input.OpenForReading(dir / "long.mp3"));
        ASSERT_TRUE(out.Create(dir / "copy.mp3"));
        const LevelCopySummary copied = CopyWithLevels(input, out, LevelRule::Keep, 0, false, c.limit);
        out.Close();
        EXPECT_EQ(copied.result, c.result);
        // The room taken at the start reads as zeros where nothing was written.
        const std::vector<std::uint8_t> written = ztest::ReadFileBytes(dir / "copy.mp3");
        // The min keeps the start iterator inside the vector when the output is shorter than
        // mostBytes; the range is then empty and the check holds.
        EXPECT_TRUE(std::all_of(written.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min<std::uint64_t>(c.mostBytes, written.size())),
                                written.end(), [](std::uint8_t b) { return b == 0; }));
        if (c.result == LevelCopyResult::Done) {
            EXPECT_EQ(copied.frames, count);
            // Keep changes no level, so a complete copy has to equal its input byte for byte.
            EXPECT_TRUE(written == bytes);
        }
    }
}

TEST(LevelCopy, AWriteThatFailsIsReported) {
    zplatform::File input;
    ASSERT_TRUE(input.OpenForReading(ztest::FixturePath("sample.mp3")));
    zplatform::File full;
    // On Linux this device opens normally but fails every write with ENOSPC, so the error arises
    // in the copy itself and not in Create.
    ASSERT_TRUE(full.Create("/dev/full"));
    const LevelCopySummary copied = CopyWithLevels(input, full, LevelRule::Shift, -3, false);
    EXPECT_EQ(copied.result, LevelCopyResult::WriteFailed);
    EXPECT_EQ(copied.error, ENOSPC);
}

}  // namespace
}  // namespace zstreamfile
