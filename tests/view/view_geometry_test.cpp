// Frames to pixels, zoom steps and the scroll bar's limits.
#include <QTest>

#include "tests/qtsupport/qt_test_main.h"
#include "tests/view/view_fixture.h"
#include "view/frame_scroll_bar.h"

using namespace zview::testing;
using Code = zview::CZorvelMP3View::ScrollCode;

namespace {

// Starting from min 1 and max 0 makes a range that GetRange leaves unset, or one that does not
// begin at 0, come back as UINT32_MAX, which no test here expects as a limit.
std::uint32_t ScrollMax(const zview::CZorvelMP3View& view) {
    std::uint32_t min = 1;
    std::uint32_t max = 0;
    view.GetScrollBar()->GetRange(min, max);
    return min == 0 ? max : UINT32_MAX;
}

// Even frames fill their column, odd ones leave it empty, so a column shows which frame it drew.
std::vector<std::uint16_t> Alternating(std::uint32_t count) {
    std::vector<std::uint16_t> levels(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        levels[i] = i % 2 == 0 ? 220 : 130;
    }
    return levels;
}

}  // namespace

class ViewGeometry : public QObject {
    Q_OBJECT

  private slots:
    void thousandFramesInSixHundredPixelsZoomOutShowsThePeakOfEachPair() {
        ViewUnderTest t(Alternating(1000), 600, 90);
        zview::CZorvelMP3View& view = *t.view;
        QCOMPARE(view.GetVisibleCount(), 600u);
        // 1000 frames less the 600 on show leave 400 as the highest first frame.
        QCOMPARE(ScrollMax(view), 400u);
        QVERIFY(!view.IsZoomOutBlocked());
        QImage image = t.Grab();
        // Column 50 is left out because frame 0 holds the initial cursor and selection, which have
        // colours of their own. Column 51 is frame 1, odd and so black at the top; column 52 is
        // frame 2 and teal.
        for (int x = 51; x < 60; ++x) {
            QCOMPARE(image.pixelColor(x, 0), (x - 50) % 2 == 0 ? kTeal : kBlack);
        }

        view.ZoomOut();
        QCOMPARE(view.GetZoom(), 0.5);
        QCOMPARE(view.GetVisibleCount(), 1200u);
        // 1200 frames of room already hold all 1000, so a further step out is blocked and there is
        // nothing to scroll.
        QVERIFY(view.IsZoomOutBlocked());
        QVERIFY(!view.GetScrollBar()->isEnabled());
        image = t.Grab();
        // Each column reaches its louder frame, drawn dimmer above the quieter one.
        for (int x = 51; x < 549; ++x) {
            QCOMPARE(image.pixelColor(x, 0), QColor(0, 112, 112));
        }
        // Frame 998 is the last one drawn; right of it the area is cleared.
        QCOMPARE(image.pixelColor(560, 0), kBlack);

        // A blocked step leaves the zoom as it was.
        view.ZoomOut();
        QCOMPARE(view.GetZoom(), 0.5);
    }

    void thirtyPixelAreaAllowsOneZoomIn() {
        ViewUnderTest t(Levels(1000), 30, 90);
        zview::CZorvelMP3View& view = *t.view;
        QVERIFY(!view.IsZoomInBlocked());
        view.ZoomIn();
        // At zoom 2 a frame takes two pixels, so 30 pixels show 15 frames, and the next step in is
        // refused.
        QCOMPARE(view.GetVisibleCount(), 15u);
        QVERIFY(view.IsZoomInBlocked());
        view.ZoomIn();
        QCOMPARE(view.GetZoom(), 2.0);
        QCOMPARE(view.GetVisibleCount(), 15u);
    }

    void quarterZoomDrawsCursorInItsColumnAndScrollsByFour() {
        // 5000 frames still overflow the 1200 that fit at zoom 0.5, so the second step out is
        // allowed.
        ViewUnderTest t(Levels(5000), 600, 90);
        zview::CZorvelMP3View& view = *t.view;
        view.ZoomOut();
        view.ZoomOut();
        QCOMPARE(view.GetZoom(), 0.25);
        view.DrawPlayCursor(10);
        const QImage image = t.Grab();
        // Columns: 50 holds frames 0..3, 51 frames 4..7, 52 frames 8..11.
        QCOMPARE(image.pixelColor(52, 0), kRed);
        for (int x : {50, 51, 53}) {
            QVERIFY2(image.pixelColor(x, 0) != kRed, qPrintable(QString::number(x)));
        }

        // One line step moves by a whole column, which is four frames at this zoom.
        view.OnHScroll(Code::LineRight, 0);
        QCOMPARE(view.GetFirstVisible(), 4u);
        view.OnHScroll(Code::LineLeft, 0);
        QCOMPARE(view.GetFirstVisible(), 0u);
    }

    void scrollLimits_data() {
        // The scroll code travels as an int and is cast back in the test, so the enum itself needs
        // no column type.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("thumb");
        QTest::addColumn<std::uint32_t>("expected");
        QTest::newRow("thumb tracked to the end")
            << int(Code::ThumbTrack) << zview::CFrameScrollBar::kControlMax << 400u;
        QTest::newRow("thumb released at the end")
            << int(Code::ThumbPosition) << zview::CFrameScrollBar::kControlMax << 400u;
        QTest::newRow("right end") << int(Code::Right) << 0 << 399u;
        // A page is 600 frames, which from frame 0 would pass the end, so the result is held at
        // 399.
        QTest::newRow("page right") << int(Code::PageRight) << 0 << 399u;
    }
    // The thumb reaches one position further than the right-end command and page right.
    void scrollLimits() {
        QFETCH(int, code);
        QFETCH(int, thumb);
        QFETCH(std::uint32_t, expected);
        ViewUnderTest t(Levels(1000), 600, 90);
        t.view->OnHScroll(static_cast<Code>(code), thumb);
        QCOMPARE(t.view->GetFirstVisible(), expected);
    }

    void beyondTheRightEndLineRightStopsAndPageRightComesBack() {
        ViewUnderTest t(Levels(1000), 600, 90);
        t.view->OnHScroll(Code::ThumbTrack, zview::CFrameScrollBar::kControlMax);
        // At 400 a line step has nowhere to go, while a page step applies its own limit of 399 and
        // so moves the window back by one frame.
        t.view->OnHScroll(Code::LineRight, 0);
        QCOMPARE(t.view->GetFirstVisible(), 400u);
        t.view->OnHScroll(Code::PageRight, 0);
        QCOMPARE(t.view->GetFirstVisible(), 399u);
    }

    void seventyThousandFramesMapThumbThroughSixteenBitControl() {
        ViewUnderTest t(Levels(70000), 600, 90);
        zview::CZorvelMP3View& view = *t.view;
        QCOMPARE(ScrollMax(view), 69400u);
        QCOMPARE(view.GetScrollBar()->minimum(), 0);
        QCOMPARE(view.GetScrollBar()->maximum(), 32767);
        for (int thumb : {1, 2, 1000, 16384, 32766, 32767}) {
            view.OnHScroll(Code::ThumbTrack, thumb);
            // The control's position is scaled to frames and rounded down: thumb 1 gives 69400 /
            // 32767, frame 2, and thumb 1000 gives frame 2117. The product is taken in 64 bits
            // because 32767 * 69400 exceeds a signed 32-bit int.
            QCOMPARE(view.GetFirstVisible(), static_cast<std::uint32_t>(thumb * 69400ull / 32767));
        }
        // The loop ends at frame 69400, so the thumb goes back to 0 before the page step is
        // measured.
        view.OnHScroll(Code::ThumbTrack, 0);
        view.OnHScroll(Code::PageRight, 0);
        QCOMPARE(view.GetFirstVisible(), 600u);
        // The way back from frame to control is rounded down too: frame 600 becomes 283.
        QCOMPARE(view.GetScrollBar()->value(), static_cast<int>(600 * 32767 / 69400.0));
    }

    void emptyDocumentClearsLevelAreaAndDisablesScrolling() {
        // The empty braces select the constructor taking levels, as FixtureFile has no default
        // constructor.
        ViewUnderTest t({}, 100, 40);
        // With no frames the last frame reads 0, the same as for a document of one frame, so this
        // value alone does not tell the two apart.
        QCOMPARE(t.view->GetLastFrame(), 0u);
        QVERIFY(!t.view->GetScrollBar()->isEnabled());
        const QImage image = t.Grab();
        // Row 39 is the bottom of the 40 pixel area and x = 149 its last column.
        for (int x : {51, 80, 149}) {
            QCOMPARE(image.pixelColor(x, 39), kBlack);
        }
    }
};

Z_REGISTER_QTEST(ViewGeometry);

#include "view_geometry_test.moc"
