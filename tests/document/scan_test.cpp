/*
 * Opens real MPEG files, scans them into a document's frame list and checks the counts, times,
 * segments and memory that result. Two tests take the separate steps in OpenAndScan; the memory
 * test calls OnOpenDocument and then scans. The first test also erases frames and walks the render
 * cursor over the runs left.
 */
#include <gtest/gtest.h>

#include "tests/document/doc_fixture.h"
#include "tests/support/fixtures.h"

namespace zdocument::testing {
namespace {

using ScannedDocument = DocTest;

// Returns false before any path, scale or scan is set when the open fails. The marker buffer has
// room for kMaxLoadedMarkers records, but what lands in it is dropped.
bool OpenAndScan(CZorvelMP3Doc& doc, const std::string& fixture) {
    const std::string path = ztest::FixturePath(fixture).string();
    std::vector<std::uint8_t> marks(kMaxLoadedMarkers * kMarkerRecordBytes);
    size_t markBytes = 0;
    if (!doc.Open(path, marks.data(), marks.size(), &markBytes)) {
        return false;
    }
    doc.SetDocPath(path);
    doc.SetProgressScale(doc.GetFileSizeBits());
    doc.Scan();
    return true;
}

// 116 frames of 1152 samples at 44.1 kHz (ffprobe and mp3val agree on the count): 3030.2 ms.
TEST_F(ScannedDocument, RealFileBecomesOneRunWithItsLength) {
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, "mpeg1-44k-128-joint.mp3"));
    ASSERT_EQ(doc.GetFrameCount(), 116u);
    ASSERT_EQ(doc.GetSegments().size(), 1u);
    EXPECT_EQ(doc.GetSegments()[0].frameCount, 116u);
    // Index 116 is one past the last frame, so its time is the whole length, with the fraction of
    // 3030.2 dropped.
    EXPECT_EQ(doc.GetTimeAt(116), 3030u);
    // A code, not the layer number: Layer III gives 1, as in the header's two layer bits.
    EXPECT_EQ(doc.GetLayerCode(), 1);
    EXPECT_EQ(doc.GetVersionCode(), 1);
    EXPECT_EQ(doc.GetSampleRate(50), 44100u);
    EXPECT_EQ(doc.GetBitRate(50), 128);
    EXPECT_NE(doc.GetDisplayLevel(0) & kSpliceBit, 0);
    EXPECT_NE(doc.GetDisplayLevel(115) & kSpliceBit, 0);
    // Entries share one source, with one reference for each of the 116 frames.
    EXPECT_EQ(doc.GetEntry(0)->source->GetRefCount(), 116u);
    EXPECT_EQ(doc.GetTitle(), "mpeg1-44k-128-joint.mp3");
    EXPECT_EQ(ui.progress.size(), 116u);

    // Both ends are included: ten frames go, leaving runs 0-9 and 20-115.
    doc.EraseRange(10, 19);
    CAudioSource* source = nullptr;
    std::string name;
    std::uint64_t start = 0, end = 0, seek = 0;
    doc.ResetRenderCursor();
    ASSERT_TRUE(doc.NextSegment(source, name, start, end, seek));
    // The second call overwrites the first run's values, so the checks below concern the run
    // starting at source frame 20.
    ASSERT_TRUE(doc.NextSegment(source, name, start, end, seek));
    EXPECT_EQ(start, source->GetPosition(20));
    // Seeking starts nine frames early, 20 - 9 = 11, inside the erased range: erasing leaves the
    // source's positions intact.
    EXPECT_EQ(seek, source->GetPosition(11));
    EXPECT_EQ(name, ztest::FixturePath("mpeg1-44k-128-joint.mp3").string());
}

// Opening sets room aside for as many frames as the bytes could hold; once scanned, the list keeps
// no more than one appended entry by entry would.
TEST_F(ScannedDocument, OpenedFileKeepsNoSpareListMemory) {
    CZorvelMP3Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(ztest::FixturePath("mpeg1-44k-128-joint.mp3").string()));
    doc.Scan();
    ASSERT_EQ(doc.GetFrameCount(), 116u);
    FrameList plain;
    for (std::uint32_t i = 0; i < 116; ++i) {
        ASSERT_TRUE(plain.Append(FrameEntry()));
    }
    EXPECT_LE(doc.ListHeapBytes(), plain.HeapBytes());
    // Giving memory back must not lose or shift entries, so the last one still names source frame
    // 115.
    EXPECT_EQ(doc.GetEntry(115)->sourceIndex, 115u);
}

// Opening succeeds although no frame is accepted; the refusal shows only as an empty list and the
// layer code 0xFFFF.
TEST_F(ScannedDocument, LayerTwoFileScansToAnEmptyDocument) {
    CZorvelMP3Doc doc;
    ASSERT_TRUE(OpenAndScan(doc, "layer2-44k-128.mp2"));
    EXPECT_FALSE(doc.HasFrames());
    EXPECT_TRUE(doc.GetSegments().empty());
    EXPECT_EQ(doc.GetLayerCode(), 0xFFFF);
}

}  // namespace
}  // namespace zdocument::testing
