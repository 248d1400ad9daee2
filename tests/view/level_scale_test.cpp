// The level range scale: handle placement and read-back, labels, and dragging a handle.
#include <QPainter>
#include <QTest>

#include "tests/qtsupport/qt_test_main.h"
#include "tests/view/view_fixture.h"
#include "view/level_scale.h"

using namespace zview::testing;

namespace {

// A handle's level belongs to one row inside its picture, not to the top of the widget. A line at
// row 35 has the widget's top at 29, and a line at row 0 puts part of the handle above the scale.
int HandleY(QWidget* holder) {
    return holder->geometry().top() + zview::CLevelScale::kHandleReferenceRow;
}

// Whether the scale's pixels in `box` match `text` drawn there alone, whole: a label cut short by
// its box would not match one drawn in a box wide enough for it.
bool ReadsIn(zview::CLevelScale& scale, const QRect& box, const QString& text, const QColor& colour,
             int flags) {
    const QImage shown = scale.grab().toImage();
    // Same size and format as the grabbed picture, so that the two can be compared pixel by pixel.
    QImage expected(shown.size(), shown.format());
    expected.fill(Qt::black);
    {
        // The inner block ends the painter before the picture is read.
        QPainter p(&expected);
        p.setPen(colour);
        p.setFont(scale.GetLabelFont());
        QRect wide = box;
        // The edge the text is aligned to stays put and the opposite one is moved far out. The
        // text therefore lands where the scale must draw it but has room to be complete.
        if ((flags & Qt::AlignRight) != 0) {
            wide.setLeft(0);
        } else {
            wide.setRight(10 * scale.width());
        }
        p.drawText(wide, flags | Qt::TextSingleLine, text);
    }
    // A box beside a handle near the top or bottom can reach outside the scale, so its rows are
    // limited to those of the picture. Within these rows the comparison runs over the columns
    // beside the box too, and stray text there counts as a mismatch.
    for (int py = std::max(0, box.top()); py <= std::min(shown.height() - 1, box.bottom()); ++py) {
        for (int px = 0; px < scale.width() - 6; ++px) {
            if (px >= zview::CLevelScale::kHandleX &&
                px < zview::CLevelScale::kHandleX + zview::CLevelScale::kHandleWidth) {
                continue;  // where the handles stand
            }
            if (shown.pixelColor(px, py) != expected.pixelColor(px, py)) {
                return false;
            }
        }
    }
    return true;
}

bool LabelReads(zview::CLevelScale& scale, int y, const QString& text) {
    return ReadsIn(scale, scale.LabelRect(y), text, Qt::white, Qt::AlignRight | Qt::AlignTop);
}

}  // namespace

class LevelScaleTest : public QObject {
    Q_OBJECT

  private slots:
    void handlesStandAtTheBoundsAndReadThemBack_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("upperY");
        QTest::addColumn<int>("lowerY");
        QTest::addColumn<int>("upperValue");
        QTest::addColumn<int>("lowerValue");
        QTest::addColumn<QString>("topLabel");
        QTest::addColumn<QString>("secondLabel");
        // The view starts with the bounds 220 and 130. At 256 rows a row is one level, 255 - 35 =
        // 220, and both read back exactly. At 200 rows a row covers 1.28 levels, so row 28 gives
        // 255 - 35.84, cut to 219, and the read-back is one below the bound. The label at row 60
        // lies between the two values in proportion to the height: 220 - 90 * 60 / 256 = 198.9
        // shows 198, and 219 - 90 * 60 / 200 = 192.
        QTest::newRow("256 high") << 256 << 35 << 125 << 220 << 130 << "220"
                                  << "198";
        QTest::newRow("200 high") << 200 << 28 << 98 << 219 << 129 << "219"
                                  << "192";
    }
    void handlesStandAtTheBoundsAndReadThemBack() {
        QFETCH(int, height);
        QFETCH(int, upperY);
        QFETCH(int, lowerY);
        QFETCH(int, upperValue);
        QFETCH(int, lowerValue);
        QFETCH(QString, topLabel);
        QFETCH(QString, secondLabel);
        ViewUnderTest t(Levels(100), 600, height);
        zview::CLevelScale& scale = *t.view->GetLevelScale();
        QCOMPARE(scale.geometry(), QRect(0, 0, 50, height));
        QCOMPARE(HandleY(scale.GetUpperHolder()), upperY);
        QCOMPARE(HandleY(scale.GetLowerHolder()), lowerY);
        QCOMPARE(scale.GetUpperHolder()->geometry().left(), zview::CLevelScale::kHandleX);
        QCOMPARE(scale.GetUpperValue(), upperValue);
        QCOMPARE(scale.GetLowerValue(), lowerValue);
        QVERIFY(LabelReads(scale, 0, topLabel));
        QVERIFY(LabelReads(scale, 60, secondLabel));
        // The counter-check: a label one level off must be told apart, or the matches above would
        // prove nothing.
        QVERIFY(!LabelReads(scale, 0, QStringLiteral("221")));
        // Beside each handle, in its colour, the level it sets.
        QVERIFY(ReadsIn(scale, scale.HandleLabelRect(scale.GetUpperHolder()), QString::number(upperValue),
                        QColor(0, 255, 0), Qt::AlignLeft | Qt::AlignVCenter));
        QVERIFY(ReadsIn(scale, scale.HandleLabelRect(scale.GetLowerHolder()), QString::number(lowerValue),
                        QColor(255, 0, 0), Qt::AlignLeft | Qt::AlignVCenter));
    }

    // Without rows there is nothing to convert a handle's place with, so both values must come
    // back as 0 instead of the bounds 220 and 130.
    void zeroHeightSetsHandleValuesToZero() {
        ViewUnderTest t(Levels(100), 600, 0);
        QCOMPARE(t.view->GetLevelScale()->GetUpperValue(), 0);
        QCOMPARE(t.view->GetLevelScale()->GetLowerValue(), 0);
    }

    void handlePicturesFollowTheirPixelRows() {
        const QImage upper = zview::CLevelScale::UpperHandlePicture().toImage();
        const QImage lower = zview::CLevelScale::LowerHandlePicture().toImage();
        QCOMPARE(upper.size(), QSize(8, 11));
        QCOMPARE(upper.pixelColor(1, 0), kSilver);
        QCOMPARE(upper.pixelColor(0, 0), kBlack);
        QCOMPARE(upper.pixelColor(4, 10), QColor(0, 255, 0));
        QCOMPARE(upper.pixelColor(4, 6), kBlack);
        QCOMPARE(lower.pixelColor(4, 0), kRed);
        QCOMPARE(lower.pixelColor(7, 6), kRed);
        QCOMPARE(lower.pixelColor(7, 10), kSilver);
        // Drawn in full colour on the scale although their holders are disabled.
        ViewUnderTest t(Levels(100), 600, 256);
        const QImage shown = t.view->GetLevelScale()->grab().toImage();
        // The picture starts 6 rows above the handle's line, so this is its pixel (1, 0), the same
        // one checked on the picture itself. The next line does so for pixel (4, 0) of the lower
        // handle.
        QCOMPARE(shown.pixelColor(zview::CLevelScale::kHandleX + 1, 35 - 6), kSilver);
        QCOMPARE(shown.pixelColor(zview::CLevelScale::kHandleX + 4, 125 - 6), kRed);
    }

    void clickAwayFromHandlesStartsNoDrag() {
        ViewUnderTest t(Levels(100), 600, 256);
        zview::CLevelScale& scale = *t.view->GetLevelScale();
        // Row 200 is far from both handle lines, at 35 and 125. The move that follows must then
        // change neither bound, even though the button is held.
        QTest::mousePress(&scale, Qt::LeftButton, {}, QPoint(30, 200));
        QCOMPARE(scale.GetDragHandle(), int(zview::CLevelScale::kNoDrag));
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        QTest::mouseMove(&scale, QPoint(30, 100));
        QTest::mouseRelease(&scale, Qt::LeftButton, {}, QPoint(30, 100));
        QCOMPARE(t.view->GetUpperLevel(), 220);
        QCOMPARE(t.view->GetLowerLevel(), 130);
    }

    void draggingUpperHandleToTopAsksForLevel255() {
        ViewUnderTest t(Levels(100), 600, 256);
        zview::CLevelScale& scale = *t.view->GetLevelScale();
        // Grabbed two rows below its reference line: the offset keeps the line where it was.
        QTest::mousePress(&scale, Qt::LeftButton, {}, QPoint(14, 37));
        QCOMPARE(scale.GetDragHandle(), int(zview::CLevelScale::kUpperDrag));
        // While dragging, the scale holds the mouse, so moves outside its 50 columns still reach
        // it. The release has to give it back.
        QCOMPARE(QWidget::mouseGrabber(), &scale);
        QTest::mouseMove(&scale, QPoint(14, 2));
        QCOMPARE(t.view->GetUpperLevel(), 255);
        QCOMPARE(HandleY(scale.GetUpperHolder()), 0);
        QTest::mouseRelease(&scale, Qt::LeftButton, {}, QPoint(14, 2));
        QCOMPARE(scale.GetDragHandle(), int(zview::CLevelScale::kNoDrag));
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
    }

    // At 256 pixels a reference line at y asks for level 255 - y.
    void dragsComingWithinTwoOfTheOtherBoundAreRefused_data() {
        QTest::addColumn<bool>("upper");
        QTest::addColumn<int>("grabY");
        QTest::addColumn<int>("acceptedY");
        QTest::addColumn<int>("acceptedLevel");
        QTest::addColumn<int>("refusedY");
        QTest::addColumn<int>("farY");
        // Row 122 asks for 133, three above the lower bound of 130, and is taken. Row 123 asks for
        // 132, two above it, and is refused; row 200 would go far past it.
        QTest::newRow("upper handle down to the lower bound") << true << 35 << 122 << 133 << 123 << 200;
        // The mirror image against the upper bound of 220: row 38 asks for 217 and is taken, row
        // 37 asks for 218 and is refused.
        QTest::newRow("lower handle up to the upper bound") << false << 125 << 38 << 217 << 37 << 5;
    }
    void dragsComingWithinTwoOfTheOtherBoundAreRefused() {
        QFETCH(bool, upper);
        QFETCH(int, grabY);
        QFETCH(int, acceptedY);
        QFETCH(int, acceptedLevel);
        QFETCH(int, refusedY);
        QFETCH(int, farY);
        ViewUnderTest t(Levels(100), 600, 256);
        zview::CLevelScale& scale = *t.view->GetLevelScale();
        QWidget* holder = upper ? scale.GetUpperHolder() : scale.GetLowerHolder();
        const auto level = [&] { return upper ? t.view->GetUpperLevel() : t.view->GetLowerLevel(); };
        // Grabbed on the reference line itself, so the offset is 0 and the rows in the table are
        // the rows of the line.
        QTest::mousePress(&scale, Qt::LeftButton, {}, QPoint(14, grabY));
        QTest::mouseMove(&scale, QPoint(14, acceptedY));
        QCOMPARE(level(), acceptedLevel);
        QCOMPARE(HandleY(holder), acceptedY);
        QTest::mouseMove(&scale, QPoint(14, refusedY));
        // A pointer that jumps right over the other bound must be refused too, not just one that
        // comes too close. After both moves the handle stays at the last accepted row.
        QTest::mouseMove(&scale, QPoint(14, farY));
        QCOMPARE(level(), acceptedLevel);
        QCOMPARE(HandleY(holder), acceptedY);
        QTest::mouseRelease(&scale, Qt::LeftButton, {}, QPoint(14, farY));
    }

    void newBoundsRedrawTheBars() {
        ViewUnderTest t(Levels(100, 175), 600, 256);
        // The cursor goes to frame 50, which is column 100, away from the column looked at below.
        t.view->DrawPlayCursor(50);
        // The bars of level 175 do not reach the upper bound of 220, so the top row shows the
        // background.
        QCOMPARE(t.Pixel(60, 0), kBlack);
        // Upper bound 175: every bar of level 175 now fills its column.
        t.view->SetUpperLevelFromY(256 - 176);
        QCOMPARE(t.view->GetUpperLevel(), 175);
        QCOMPARE(t.Pixel(60, 0), kTeal);
    }
};

Z_REGISTER_QTEST(LevelScaleTest);

#include "level_scale_test.moc"
