// Selecting with the left button, placing the play cursor with the right one, and which view may
// write to the bars.
#include <QTest>

#include "tests/qtsupport/qt_test_main.h"
#include "tests/view/view_fixture.h"
#include "view/frame_bars.h"
#include "view/position_bar.h"

using namespace zview::testing;

namespace {

constexpr int kHeight = 90;

}  // namespace

// The tests send mouse events to the view and read back selection, cursor and pixels. Each view
// holds 1000 frames on 600 pixels and stays at zoom 1 from frame 0, which is what lets At turn a
// frame into a point.
class ViewMouse : public QObject {
    Q_OBJECT

  private slots:
    // Every row starts from the selection 100..200 and presses inside it, at frame 150.
    void dragFromInsideTheSelection_data() {
        QTest::addColumn<QList<std::uint32_t>>("moves");
        QTest::addColumn<std::uint32_t>("start");
        QTest::addColumn<std::uint32_t>("end");
        QTest::newRow("release without moving") << QList<std::uint32_t>{} << 100u << 200u;
        QTest::newRow("left of the start moves the start") << QList<std::uint32_t>{50} << 50u << 200u;
        QTest::newRow("right of the end moves the end") << QList<std::uint32_t>{250} << 100u << 250u;
        // Moves that stay between the two ends leave both alone, even at 101, next to the start.
        QTest::newRow("strictly inside changes nothing")
            << QList<std::uint32_t>{120, 180, 101} << 100u << 200u;
        // Leaving at 50 moves the start and makes the opposite end, 200, the fixed one. Crossing
        // to 300 therefore gives 200..300, and not 50..300.
        QTest::newRow("out on the left, then across the old end")
            << QList<std::uint32_t>{50, 300} << 200u << 300u;
    }
    void dragFromInsideTheSelection() {
        QFETCH(QList<std::uint32_t>, moves);
        QFETCH(std::uint32_t, start);
        QFETCH(std::uint32_t, end);
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        // The new view has frame 0 selected, so a press at 100 lies outside it and the drag builds
        // 100..200.
        Drag(view, 100, 200);
        QCOMPARE(view.GetSelStart(), 100u);
        QCOMPARE(view.GetSelEnd(), 200u);

        QTest::mousePress(&view, Qt::LeftButton, {}, At(150));
        // The press alone changes no end; it notes that the drag began inside, and the moves
        // decide which end follows.
        QCOMPARE(view.GetDragMode(), zview::CZorvelMP3View::DragMode::InsideSelection);
        for (std::uint32_t f : moves) {
            QTest::mouseMove(&view, At(f));
        }
        // The release comes at the last point moved to, or at the press itself for the row without
        // moves, so it adds no movement of its own.
        QTest::mouseRelease(&view, Qt::LeftButton, {}, At(moves.isEmpty() ? 150 : moves.back()));
        QCOMPARE(view.GetSelStart(), start);
        QCOMPARE(view.GetSelEnd(), end);
        // The mouse must be let go after the drag, or later events would still go to this view.
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
    }

    void dragFromOutsideIsAnchoredAtThePress() {
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        QTest::mousePress(&view, Qt::LeftButton, {}, At(400));
        QCOMPARE(view.GetDragMode(), zview::CZorvelMP3View::DragMode::Anchored);
        QCOMPARE(view.GetAnchor(), 400u);
        QTest::mouseMove(&view, At(450));
        QCOMPARE(view.GetSelEnd(), 450u);
        // Crossing the anchor swaps the ends: 400 was the start at 450 and becomes the end at 350.
        QTest::mouseMove(&view, At(350));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, At(350));
        QCOMPARE(view.GetSelStart(), 350u);
        QCOMPARE(view.GetSelEnd(), 400u);
    }

    void clickOutsideSelectsOneFrameInSelectionColours() {
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        Drag(view, 100, 200);
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(400));
        QCOMPARE(view.GetSelStart(), 400u);
        QCOMPARE(view.GetSelEnd(), 400u);
        const QImage image = t.Grab();
        // Level 175 stops short of the top row, so row 0 shows the background, silver when
        // selected and black otherwise, and the bottom row shows the level itself, cyan when
        // selected.
        QCOMPARE(image.pixelColor(At(400).x(), 0), kSilver);
        QCOMPARE(image.pixelColor(At(400).x(), kHeight - 1), kCyan);
        QCOMPARE(image.pixelColor(At(401).x(), 0), kBlack);
        // Frame 150 belonged to the old selection, so black here shows that its columns were drawn
        // again.
        QCOMPARE(image.pixelColor(At(150).x(), 0), kBlack);
    }

    void pressBelowTheLevelAreaIsIgnored() {
        ViewUnderTest t(Levels(1000), 600, kHeight);
        // Row 95 lies in the scroll bar's strip under the 90 pixel level area. The click is sent
        // to the view itself, which has to refuse it by its height.
        QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, QPoint(At(300).x(), kHeight + 5));
        QCOMPARE(t.view->GetSelStart(), 0u);
        QCOMPARE(t.view->GetSelEnd(), 0u);
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
    }

    void rightButtonPlacesAndDragsTheCursorInTheActiveViewOnly() {
        ViewUnderTest first(Levels(1000), 600, kHeight);
        ViewUnderTest second(Levels(1000), 600, kHeight);
        // The view that ran its initial update last is the active one.
        QCOMPARE(zview::CZorvelMP3View::ActiveView(), second.view.get());
        QTest::mouseClick(first.view.get(), Qt::RightButton, {}, At(300));
        // A right click in the inactive view leaves its cursor at the initial frame 0.
        QCOMPARE(first.view->GetCursor(), 0u);

        zview::CZorvelMP3View& view = *second.view;
        QTest::mousePress(&view, Qt::RightButton, {}, At(300));
        QCOMPARE(view.GetCursor(), 300u);
        QTest::mouseMove(&view, At(320));
        QCOMPARE(view.GetCursor(), 320u);
        // The release places the cursor as well: it comes at 330, ten frames past the last move.
        QTest::mouseRelease(&view, Qt::RightButton, {}, At(330));
        QCOMPARE(view.GetCursor(), 330u);
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        QCOMPARE(second.Pixel(At(330).x(), 0), kRed);
        // The selection is the left button's alone.
        QCOMPARE(view.GetSelStart(), 0u);
        QCOMPARE(view.GetSelEnd(), 0u);
    }

    void onlyTheActiveViewShowsItsCursorTime() {
        zview::CPositionBar position;
        // The bars are shared by both views, so what the field shows depends on which view is
        // allowed to write to it.
        zview::CurrentFrameBars() = {nullptr, &position};
        ViewUnderTest first(Levels(1000), 600, kHeight);
        ViewUnderTest second(Levels(1000), 600, kHeight);
        QLabel* field = position.Control(zview::CPositionBar::kPositionId);
        first.view->DrawPlayCursor(100);
        // Frame 100 would read 00:02.600, so the unchanged zero shows that the inactive view wrote
        // nothing.
        QCOMPARE(field->text(), QStringLiteral("00:00.000"));
        // The arguments name the view being activated and then the one losing its place.
        first.view->OnActivateView(true, first.view.get(), second.view.get());
        QCOMPARE(zview::CZorvelMP3View::ActiveView(), first.view.get());
        first.view->DrawPlayCursor(200);
        // 200 frames of 26 ms make 5200 ms.
        QCOMPARE(field->text(), QStringLiteral("00:05.200"));
        second.view->DrawPlayCursor(300);
        // The second view is now inactive, so its 7800 ms for frame 300 must not appear.
        QCOMPARE(field->text(), QStringLiteral("00:05.200"));
        // The position bar is local to this test, so the shared pointer to it is cleared before it
        // goes.
        zview::CurrentFrameBars() = {};
    }
};

Z_REGISTER_QTEST(ViewMouse);

#include "view_mouse_test.moc"
