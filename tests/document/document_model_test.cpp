/*
 * Checks what a document reports about its frame list without changing files: levels, times,
 * segments, pre-roll, progress and the walk a render makes. Documents are filled through ScanInto,
 * which plays the part of the scan, so frame i has level 100 + i (for i below 50) and starts at i
 * times the frame size in bits. Expected values follow from those two rules. Erasing a range
 * splits the list into runs of consecutive source frames, and times and render segments are then
 * checked across the join.
 */
#include <gtest/gtest.h>

#include "tests/document/doc_fixture.h"

namespace zdocument::testing {
namespace {

using DocumentModel = DocTest;

TEST_F(DocumentModel, EmptyDocumentAnswersZeroAndNoLayer) {
    CZorvelMP3Doc doc;
    EXPECT_FALSE(doc.HasFrames());
    EXPECT_EQ(doc.GetDisplayLevel(0), 0);
    EXPECT_EQ(doc.GetSampleRate(0), 0u);
    EXPECT_EQ(doc.GetBitRate(0), 0);
    EXPECT_EQ(doc.GetLayerCode(), 0xFFFF);
    EXPECT_EQ(doc.GetVersionCode(), 0xFFFF);
    EXPECT_EQ(doc.GetTimeAt(0), 0u);
    EXPECT_EQ(doc.GetTimeAt(5), 0u);
    // The output pointer may be null, here and past the end of a list.
    EXPECT_EQ(doc.FrameLevels(0, nullptr), kLeaveLevel);
    doc.RebuildSegments();
    EXPECT_TRUE(doc.GetSegments().empty());
    doc.OnScanDone();
    EXPECT_TRUE(doc.GetSegments().empty());
}

TEST_F(DocumentModel, OneFrameDocumentIsOneSegmentOfOne) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 1});
    ASSERT_EQ(doc.GetSegments().size(), 1u);
    const Segment& s = doc.GetSegments()[0];
    EXPECT_EQ(s.frameCount, 1u);
    EXPECT_EQ(s.firstListPosition, 0u);
    EXPECT_EQ(s.lastListPosition, 0u);
    // The single frame is both first and last, and carries the splice flag on top of its level
    // 100.
    EXPECT_EQ(doc.GetDisplayLevel(0), 100 | kSpliceBit);
}

TEST_F(DocumentModel, ScanDoneFlagsEndsAndNamesTheDocument) {
    CZorvelMP3Doc doc;
    RecordingView view;
    doc.AddView(&view);
    std::string listened;
    doc.SetPathNameListener([&](const std::string& path) { listened = path; });
    // Set before the scan to show that finishing a scan puts the curve back to Linear.
    doc.SetFadeCurve(FadeCurve::EaseOutCubic);
    CAudioSource* source = ScanInto(doc, {.frames = 5, .name = "dir/song.mp3"});
    EXPECT_EQ(doc.GetDisplayLevel(0), 100 | kSpliceBit);
    EXPECT_EQ(doc.GetDisplayLevel(1), 101);
    EXPECT_EQ(doc.GetDisplayLevel(3), 103);
    EXPECT_EQ(doc.GetDisplayLevel(4), 104 | kSpliceBit);
    EXPECT_EQ(source->GetFileName(), "dir/song.mp3");
    EXPECT_EQ(doc.GetPathName(), "dir/song.mp3");
    EXPECT_EQ(doc.GetTitle(), "song.mp3");
    EXPECT_EQ(listened, "dir/song.mp3");
    EXPECT_TRUE(doc.IsFadeCurve(FadeCurve::Linear));
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(ui.hides, 1);
    EXPECT_FALSE(doc.IsModified());
    // One reference per list entry, five in total.
    EXPECT_EQ(source->GetRefCount(), 5u);
}

TEST_F(DocumentModel, ScanMovesProgressByBitPositionScaledToTheBar) {
    CZorvelMP3Doc doc;
    doc.SetProgressScale(std::uint64_t{1} << 36);  // a 8 GiB file does not fit an int in bits
    // 2^36 bits must be shifted by 6 to fit an int: that gives 2^30, just above INT32_MAX / 2,
    // while a shift by 5 would give 2^31.
    EXPECT_LE(ui.progressHigh, INT32_MAX);
    EXPECT_GT(ui.progressHigh, INT32_MAX / 2);
    ScanInto(doc, {.frames = 3, .frameBits = std::uint64_t{1} << 34});
    ASSERT_EQ(ui.progress.size(), 3u);
    EXPECT_EQ(ui.progress[0], 0);
    // Frame 2 starts at bit 2^35, which becomes 2^29 after the same shift, the middle of the bar.
    EXPECT_EQ(ui.progress[2], static_cast<int>((std::uint64_t{2} << 34) >> 6));
}

// Expected times: 1152 samples at 44.1 kHz are 26.12 ms; running totals 26, 52, 78, ... 235, 261.
TEST_F(DocumentModel, TimesFollowSegmentsOfTheEditedList) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 10});
    EXPECT_EQ(doc.GetTimeAt(1), 26u);
    EXPECT_EQ(doc.GetTimeAt(9), 261u - 26u);
    // Position 10 is one past the last frame and gives the total length; positions further out are
    // held to the same value.
    EXPECT_EQ(doc.GetTimeAt(10), 261u - 26u + 26u);
    EXPECT_EQ(doc.GetTimeAt(99), 261u);

    doc.EraseRange(3, 5);  // runs 0..2 and 6..9
    EXPECT_EQ(doc.GetTimeAt(3), 78u);
    // Position 4 now holds source frame 7. Its time is the 78 ms of the first run plus the 26 ms
    // of source frame 6.
    EXPECT_EQ(doc.GetTimeAt(4), 78u + (208u - 182u));
    // Seven frames of 26.12 ms, truncated once rather than at the join.
    EXPECT_EQ(doc.GetTimeAt(7), 182u);
}

TEST_F(DocumentModel, PreRollIsNineFramesBackExceptForLayerTwo) {
    CZorvelMP3Doc doc;
    CAudioSource* source = ScanInto(doc, {.frames = 30, .frameBits = 1000});
    // Frame 9 is the first with nine frames before it, so it reaches back exactly to the start.
    EXPECT_EQ(doc.PreRollPosition(source, 9), 0u);
    EXPECT_EQ(doc.PreRollPosition(source, 10), 1000u);
    EXPECT_EQ(doc.PreRollPosition(source, 25), 16000u);

    CZorvelMP3Doc layerTwo;
    CAudioSource* other = ScanInto(layerTwo, {.frames = 30, .layer = 2, .frameBits = 1000});
    EXPECT_EQ(layerTwo.PreRollPosition(other, 25), 25000u);
}

TEST_F(DocumentModel, RenderWalksSegmentsWithPreRollAndLevels) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 30, .frameBits = 1000, .name = "a.mp3"});
    doc.EraseRange(5, 19);  // runs 0..4 and 20..29
    doc.ResetRenderCursor();
    struct Expected {
        std::uint64_t start, end, seek;
    };
    // The end is where the last frame of the run starts, not where it stops: 4000 for frame 4. The
    // second seek is frame 20 less nine frames of pre-roll.
    const Expected expected[] = {{0, 4000, 0}, {20000, 29000, 11000}};
    for (const Expected& e : expected) {
        CAudioSource* source = nullptr;
        std::string name;
        std::uint64_t start = 0, end = 0, seek = 0;
        ASSERT_TRUE(doc.NextSegment(source, name, start, end, seek));
        EXPECT_EQ(name, "a.mp3");
        EXPECT_EQ(start, e.start);
        EXPECT_EQ(end, e.end);
        EXPECT_EQ(seek, e.seek);
    }
    CAudioSource* source = nullptr;
    std::string name;
    std::uint64_t start = 0, end = 0, seek = 0;
    EXPECT_FALSE(doc.NextSegment(source, name, start, end, seek));

    ui.progress.clear();
    std::uint16_t scanned = 0;
    doc.FadeLevelDown(5, 5);
    // Position 5 holds source frame 20 with level 120. One step down gives 117.6, truncated to
    // 117, while the scanned level stays 120.
    EXPECT_EQ(doc.FrameLevels(5, &scanned), static_cast<std::uint16_t>(120 * 0.98f));
    EXPECT_EQ(scanned, 120);
    EXPECT_TRUE(ui.progress.empty());
    // Fifteen entries are left, so position 15 is just past the end.
    EXPECT_EQ(doc.FrameLevels(15, nullptr), kLeaveLevel);
    doc.SetRendering(true);
    doc.FrameLevels(7, nullptr);
    // Progress is reported by list position, and only while rendering is switched on.
    EXPECT_EQ(ui.progress.back(), 7);
}

}  // namespace
}  // namespace zdocument::testing
