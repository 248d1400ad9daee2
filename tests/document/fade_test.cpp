/*
 * Checks how fades change the gain held for a frame and the display level that results from it. A
 * test puts the fade options it needs into the settings, fills a document with frames of known
 * levels, applies fades over inclusive frame ranges and reads gains and levels back. The source
 * level stays apart from the gain, which is why deleting a fade can bring the old level back
 * exactly.
 */
#include <gtest/gtest.h>

#include "tests/document/doc_fixture.h"

namespace zdocument::testing {
namespace {

using Fades = DocTest;

// One level for all frames lets a test predict the display level as level times gain: 200 at gain
// 0.5 shows 100.
CAudioSource* Flat(CZorvelMP3Doc& doc, std::uint32_t frames, std::uint16_t level) {
    return ScanInto(doc, {.frames = frames, .levels = std::vector<std::uint16_t>(frames, level)});
}

TEST_F(Fades, FullDepthFadeInRunsFromSilenceToUntouched) {
    settings.SetInt("FadeOpts", "FadeDepth", 100);
    CZorvelMP3Doc doc;
    Flat(doc, 12, 200);
    RecordingView view;
    doc.AddView(&view);
    // At depth 100 the gain climbs by 0.1 a frame, from 0 at frame 0 to 1 at frame 10; frame 11
    // lies outside the range.
    doc.FadeIn(0, 10);
    EXPECT_EQ(doc.GetEntry(0)->gain, 0.0f);
    EXPECT_EQ(doc.GetDisplayLevel(0) & 0x7FFF, 0);
    EXPECT_FLOAT_EQ(doc.GetEntry(5)->gain, 0.5f);
    EXPECT_EQ(doc.GetDisplayLevel(5), 100);
    EXPECT_EQ(doc.GetEntry(10)->gain, 1.0f);
    EXPECT_EQ(doc.GetEntry(11)->gain, 1.0f);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(ui.waitDepth, 0);
}

TEST_F(Fades, DefaultDepthFadeOutLowersTheLastFrameFourSteps) {
    CZorvelMP3Doc doc;
    Flat(doc, 5, 200);
    doc.FadeOut(0, 4);
    // With no depth set the whole drop is 0.02, in four steps of 0.005, so the last frame shows
    // 200 * 0.98 = 196.
    const float expected[] = {1.0f, 0.995f, 0.99f, 0.985f, 0.98f};
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(doc.GetEntry(i)->gain, expected[i]) << i;
    }
    EXPECT_EQ(doc.GetDisplayLevel(4) & 0x7FFF, 196);
    EXPECT_EQ(doc.FrameLevels(4, nullptr), 196);
}

TEST_F(Fades, SingleFrameFadesChangeNothing) {
    CZorvelMP3Doc doc;
    Flat(doc, 5, 200);
    // First and last frame coincide, so there is no distance to ramp over, and not even the
    // modified flag may change.
    doc.FadeIn(2, 2);
    doc.FadeOut(3, 3);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetEntry(2)->gain, 1.0f);
    EXPECT_EQ(doc.GetEntry(3)->gain, 1.0f);
}

TEST_F(Fades, AutoFadeOnAShortSelectionFadesBothWaysOverAllOfIt) {
    CZorvelMP3Doc expected;
    Flat(expected, 10, 200);
    expected.FadeIn(0, 9);
    expected.FadeOut(0, 9);
    CZorvelMP3Doc doc;
    Flat(doc, 10, 200);
    doc.AutoFade(0, 9);
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(doc.GetEntry(i)->gain, expected.GetEntry(i)->gain) << i;
    }
    // Rules out that the two documents agree merely because neither was faded.
    EXPECT_LT(doc.GetEntry(0)->gain, 0.99f);
    EXPECT_LT(doc.GetEntry(9)->gain, 0.99f);
}

TEST_F(Fades, AutoFadeUsesTheLeadsFromSettings) {
    settings.SetInt("FadeOpts", "LeadIn", 3);
    settings.SetInt("FadeOpts", "LeadOut", 4);
    settings.SetInt("FadeOpts", "FadeDepth", 100);
    CZorvelMP3Doc doc;
    Flat(doc, 20, 200);
    // The fade in covers 2 to 2 + 3 = 5 and the fade out 15 - 4 = 11 to 15, so frame 13 is halfway
    // down.
    doc.AutoFade(2, 15);
    EXPECT_EQ(doc.GetEntry(2)->gain, 0.0f);
    EXPECT_EQ(doc.GetEntry(5)->gain, 1.0f);
    EXPECT_EQ(doc.GetEntry(11)->gain, 1.0f);
    EXPECT_FLOAT_EQ(doc.GetEntry(13)->gain, 0.5f);
    EXPECT_EQ(doc.GetEntry(15)->gain, 0.0f);
}

TEST_F(Fades, FiftyStepsDownSilenceAndTheFiftyFirstReachesZero) {
    CZorvelMP3Doc doc;
    Flat(doc, 3, 255);
    for (int i = 0; i < 50; ++i) {
        doc.FadeLevelDown(0, 2);
    }
    // The level already shows 0 while a tiny positive gain remains; one more step must stop at
    // exactly 0.
    EXPECT_EQ(doc.GetDisplayLevel(1), 0);
    EXPECT_GT(doc.GetEntry(1)->gain, 0.0f);
    doc.FadeLevelDown(0, 2);
    EXPECT_EQ(doc.GetEntry(1)->gain, 0.0f);

    CZorvelMP3Doc untouched;
    Flat(untouched, 3, 255);
    untouched.FadeLevelUp(0, 2);
    EXPECT_EQ(untouched.GetEntry(1)->gain, 1.0f);
    EXPECT_EQ(untouched.GetDisplayLevel(1), 255);
}

TEST_F(Fades, DeleteFadeRestoresSourceLevelsExactly) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 30});
    settings.SetInt("FadeOpts", "FadeDepth", 37);
    doc.SetFadeCurve(FadeCurve::EaseInQuintic);
    doc.FadeIn(0, 29);
    doc.FadeOut(5, 20);
    doc.FadeLevelDown(10, 12);
    doc.FadeLevelUp(11, 11);
    // Overlapping fades and level steps are cleared in one call; the exact comparison allows no
    // rounding residue in the gain.
    doc.DeleteFade(0, 29);
    for (std::uint32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(doc.GetEntry(i)->gain, 1.0f);
        EXPECT_EQ(doc.GetDisplayLevel(i) & 0x7FFF, 100 + i % 50);
    }
}

TEST_F(Fades, CurveValuesAtHalfway) {
    EXPECT_FLOAT_EQ(CZorvelMP3Doc::FadeCurveValue(FadeCurve::Linear, 0.5f), 0.5f);
    // Ease-out is 1 - (1 - t)^n and ease-in t^n: 1 - 0.5^5 = 0.96875, 1 - 0.5^3 = 0.875, 0.5^5 =
    // 0.03125. A value outside the enum acts as linear.
    EXPECT_FLOAT_EQ(CZorvelMP3Doc::FadeCurveValue(FadeCurve::EaseOutQuintic, 0.5f), 0.96875f);
    EXPECT_FLOAT_EQ(CZorvelMP3Doc::FadeCurveValue(FadeCurve::EaseOutCubic, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(CZorvelMP3Doc::FadeCurveValue(FadeCurve::EaseInQuintic, 0.5f), 0.03125f);
    EXPECT_FLOAT_EQ(CZorvelMP3Doc::FadeCurveValue(static_cast<FadeCurve>(9), 0.25f), 0.25f);
    for (int curve = 0; curve < 4; ++curve) {
        EXPECT_EQ(CZorvelMP3Doc::FadeCurveValue(static_cast<FadeCurve>(curve), 0.0f), 0.0f);
        EXPECT_EQ(CZorvelMP3Doc::FadeCurveValue(static_cast<FadeCurve>(curve), 1.0f), 1.0f);
    }
}

TEST_F(Fades, CurveSelectionTakesOnlyTheFourCurves) {
    CZorvelMP3Doc doc;
    doc.SetFadeCurve(FadeCurve::EaseInQuintic);
    EXPECT_TRUE(doc.IsFadeCurve(FadeCurve::EaseInQuintic));
    // Values just past either end of the enum are ignored, so the earlier choice stands.
    doc.SetFadeCurve(static_cast<FadeCurve>(4));
    doc.SetFadeCurve(static_cast<FadeCurve>(-1));
    EXPECT_TRUE(doc.IsFadeCurve(FadeCurve::EaseInQuintic));
    EXPECT_FALSE(doc.IsModified());
}

}  // namespace
}  // namespace zdocument::testing
