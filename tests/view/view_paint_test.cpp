// What the level area shows: bar and background colours, level bounds, markers, the bars' fields and
// the printed page.
#include <QMdiArea>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "document/marker_record.h"
#include "tests/qtsupport/qt_test_main.h"
#include "tests/view/view_fixture.h"
#include "view/frame_bars.h"
#include "view/info_bar.h"
#include "view/position_bar.h"

using namespace zview::testing;

namespace {

// 90 pixels high with bounds 130..220: one pixel per level step, level 175 tops out at row 45.
constexpr int kHeight = 90;

}  // namespace

// The painting tests grab the view into an image and read single pixels of it. At zoom 1 frame n
// stands in column 50 + n, and level v reaches up to row 220 - v. Row 0 therefore shows the
// background unless a level passes the upper bound, and row kHeight - 1 lies inside the bar of a
// level above the lower bound.
class ViewPaint : public QObject {
    Q_OBJECT

  private slots:
    // A row names a column and the colours at its two ends. Columns 50 to 61 hold frames 0 to 11,
    // so x = 62 is the first column without a frame, and x = 649 is 50 + 599, the far end of a
    // 600-pixel width.
    void columnColours_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<QColor>("bar");   // at the bottom row
        QTest::addColumn<QColor>("back");  // at the top row
        QTest::newRow("unselected splice") << 50 << kWhite << kBlack;
        QTest::newRow("unselected") << 51 << kTeal << kBlack;
        QTest::newRow("below the lower bound") << 52 << kBlack << kBlack;
        QTest::newRow("above the upper bound") << 53 << kTeal << kTeal;
        QTest::newRow("play cursor") << 55 << kRed << kRed;
        QTest::newRow("selected") << 60 << kCyan << kSilver;
        QTest::newRow("selected splice") << 61 << kWhite << kSilver;
        QTest::newRow("right of the last frame") << 62 << kBlack << kBlack;
        QTest::newRow("far right") << 649 << kBlack << kBlack;
    }
    void columnColours() {
        QFETCH(int, x);
        QFETCH(QColor, bar);
        QFETCH(QColor, back);
        // Frames 0 and 11 carry the splice flag a fresh scan sets.
        std::vector<std::uint16_t> levels = Levels(12);
        // Level 100 lies under the lower bound 130 and leaves its column without a bar; level 250
        // lies over 220 and fills its column up to row 0.
        levels[2] = 100;
        levels[3] = 250;
        ViewUnderTest t(levels, 600, kHeight);
        // Both ends of the selection belong to it, so frames 10 and 11 take the selected colours.
        // The cursor stands on frame 5, apart from the other cases.
        t.view->SetSelection(10, 11);
        t.view->DrawPlayCursor(5);
        const QImage image = t.Grab();
        QCOMPARE(image.pixelColor(x, kHeight - 1), bar);
        QCOMPARE(image.pixelColor(x, 0), back);
        // Under the scale, beside the scroll bar.
        QCOMPARE(image.pixelColor(10, kHeight + 5), kBlack);
    }

    // Rows 45 and 44 are the two sides of the bar's top edge: 175 - 130 = 45 rows, which are rows
    // 45 to 89. A bar one row too high or too low fails one of the two checks.
    void barHeightFollowsLevel() {
        ViewUnderTest t(Levels(12), 600, kHeight);
        const QImage image = t.Grab();
        QCOMPARE(image.pixelColor(51, 45), kTeal);
        QCOMPARE(image.pixelColor(51, 44), kBlack);
    }

    // Zoomed out to 8 frames a column, a column reaches the loudest of its frames however they fall,
    // and is drawn dimmer above the quietest: a short peak and a short gap both show.
    void aColumnOfManyFramesShowsItsPeakAndItsGap_data() {
        // 800 is a multiple of 8, so frames 800 to 807 share one column. The peak is put at both
        // ends and inside, so that a column that misses its first or last frame fails.
        QTest::addColumn<std::uint32_t>("oddAt");
        QTest::addColumn<std::uint16_t>("others");
        QTest::addColumn<std::uint16_t>("odd");
        QTest::newRow("peak, first of its column") << 800u << std::uint16_t(140) << std::uint16_t(200);
        QTest::newRow("peak inside its column") << 805u << std::uint16_t(140) << std::uint16_t(200);
        QTest::newRow("peak, last of its column") << 807u << std::uint16_t(140) << std::uint16_t(200);
        QTest::newRow("gap inside its column") << 803u << std::uint16_t(200) << std::uint16_t(140);
    }
    void aColumnOfManyFramesShowsItsPeakAndItsGap() {
        QFETCH(std::uint32_t, oddAt);
        QFETCH(std::uint16_t, others);
        QFETCH(std::uint16_t, odd);
        std::vector<std::uint16_t> levels = Levels(4000, others);
        levels[oddAt] = odd;  // 70 rows high where the others are 10, or the other way round
        ViewUnderTest t(levels, 600, kHeight);
        // Three steps take the zoom from 1 to 1/8, which puts eight frames into a column.
        t.view->ZoomOut();
        t.view->ZoomOut();
        t.view->ZoomOut();
        QCOMPARE(t.view->GetZoom(), 0.125);
        const int column = t.view->ColumnX(800);
        const QColor dim(0, 112, 112);
        const QImage image = t.Grab();
        // Row 30 stands for level 190 and row 85 for level 135. Level 200 tops out at row 20 and
        // level 140 at row 80, so row 30 lies between the column's quietest and loudest frames and
        // is dim, while row 85 lies inside both bars and is full teal.
        QCOMPARE(image.pixelColor(column, kHeight - 60), dim);
        QCOMPARE(image.pixelColor(column, kHeight - 5), kTeal);
        // The columns beside it hold their frames' level alone.
        const QColor beside = others > odd ? kTeal : kBlack;
        // With the others at level 200 the neighbouring bars cover row 30; at level 140 they end
        // at row 80 and leave it black.
        QCOMPARE(image.pixelColor(column + 1, kHeight - 60), beside);
        QCOMPARE(image.pixelColor(column - 1, kHeight - 60), beside);
        // In the gap case the odd frame is the quietest, so fading it would not bring down the
        // column's top.
        if (others > odd) {
            return;
        }
        // A fade lowers the peak, and the column follows.
        for (int i = 0; i < 41; ++i) {
            t.doc.FadeLevelDown(oddAt - 1, oddAt + 1);
        }
        // Black needs the peak to have dropped below level 190 and the column to have been worked
        // out again; a peak remembered from the first grab would still paint row 30 dim.
        QCOMPARE(t.Pixel(column, kHeight - 60), kBlack);
    }

    // 26 ms frames: at one pixel a frame a second is 38 pixels, so ticks stand 5 s apart; zoomed out
    // to 8 frames a pixel, 30 s apart.
    void rulerTicksFollowTheZoom_data() {
        QTest::addColumn<int>("zoomOuts");
        QTest::addColumn<int>("stepMs");
        QTest::newRow("1 frame a pixel") << 0 << 5000;
        QTest::newRow("8 frames a pixel") << 3 << 30000;
    }
    void rulerTicksFollowTheZoom() {
        QFETCH(int, zoomOuts);
        QFETCH(int, stepMs);
        ViewUnderTest t(Levels(10000), 600, kHeight);
        for (int i = 0; i < zoomOuts; ++i) {
            t.view->ZoomOut();
        }
        const QColor tick(160, 160, 160);
        const QImage image = t.Grab();
        // Takes the frame rate from the document's own times, so the expected columns follow what
        // it reports. With about 260,000 ms for 10,000 frames, 5,000 ms falls on frame 192, which
        // is x = 242 at zoom 1.
        const double framesPerMs = 10000.0 / t.doc.GetTimeAt(10000);
        for (int k = 1; k <= 2; ++k) {
            const int x = t.view->ColumnX(static_cast<std::uint32_t>(k * stepMs * framesPerMs));
            QCOMPARE(image.pixelColor(x, 2), tick);
            // The column two pixels to the left must differ, so a broad band in the tick colour
            // does not pass for a tick.
            QVERIFY(image.pixelColor(x - 2, 2) != tick);
        }
        // None in between.
        const int half = t.view->ColumnX(static_cast<std::uint32_t>(stepMs / 2 * framesPerMs));
        QVERIFY(image.pixelColor(half, 2) != tick);
    }

    void cursorMoveRepaintsTheOldColumn() {
        ViewUnderTest t(Levels(100), 600, kHeight);
        t.view->DrawPlayCursor(20);
        // Frame 20 is column 70. Reading the pixel now proves that the cursor was painted there,
        // so the later checks test that it is erased and not merely that it never appeared.
        QCOMPARE(t.Pixel(70, 0), kRed);
        t.view->DrawPlayCursor(30);
        const QImage image = t.Grab();
        // The old column must get both its parts back: background at the top and bar at the
        // bottom.
        QCOMPARE(image.pixelColor(70, 0), kBlack);
        QCOMPARE(image.pixelColor(70, kHeight - 1), kTeal);
        QCOMPARE(image.pixelColor(80, 0), kRed);
        QCOMPARE(t.view->GetCursor(), 30u);
    }

    void markersDrawLinesInTheirTypeColour() {
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zdocument::MarkerList markers;
        // Positions run from 100 to 892 in steps of 8, so the list goes on past the 600 visible
        // frames. The first three markers, at x = 150, 158 and 166, show one of each type.
        for (int i = 0; i < 100; ++i) {
            zdocument::MarkerRecord marker;
            marker.position = 100 + 8 * i;
            marker.type = i == 0   ? zdocument::MarkerType::Begin
                          : i == 1 ? zdocument::MarkerType::End
                                   : zdocument::MarkerType::Plain;
            marker.SetName("m");
            markers.push_back(marker);
        }
        t.doc.SetMarkers(markers);
        const QImage image = t.Grab();
        // The bottom row lies inside the bars, so a marker line has to be drawn over its bar to
        // differ from teal there.
        const QColor begin = image.pixelColor(150, kHeight - 1);
        const QColor end = image.pixelColor(158, kHeight - 1);
        const QColor plain = image.pixelColor(166, kHeight - 1);
        QVERIFY(begin != kTeal && end != kTeal && plain != kTeal);
        QVERIFY(begin != end && begin != plain && end != plain);
        QCOMPARE(image.pixelColor(638, kHeight - 1), plain);  // the marker at 588
        QCOMPARE(image.pixelColor(151, kHeight - 1), kTeal);  // one pixel wide
    }

    void markerLabelsReadOnTheSelection() {
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zdocument::MarkerRecord marker;
        marker.position = 100;
        marker.SetName("WWWW");
        t.doc.SetMarkers({marker});
        // The selection covers columns 100 to 350, so both the label beside x = 150 and the bare
        // column 200 lie within it.
        t.view->SetSelection(50, 300);
        const QImage image = t.Grab();
        int yellowText = 0;
        int silver = 0;
        // 23 columns by 10 rows make 230 pixels, starting just right of the marker's line at x =
        // 150.
        for (int x = 152; x < 175; ++x) {
            for (int y = 12; y < 22; ++y) {
                const QColor c = image.pixelColor(x, y);
                // Limits instead of one exact colour, because smoothed text edges blend with what
                // lies behind them.
                yellowText += c.red() > 150 && c.green() > 150 && c.blue() < 100 ? 1 : 0;
                silver += image.pixelColor(x, y) == kSilver ? 1 : 0;
            }
        }
        QVERIFY(yellowText > 5);
        // The label sits on black, not on the selection's silver.
        QVERIFY2(silver < 60, qPrintable(QString::number(silver)));  // about 200 of 230 without the box
        // The same height further right, clear of the label, is still silver, so the low count
        // above does not come from a missing selection.
        QCOMPARE(image.pixelColor(200, 17), kSilver);
    }

    void refreshBarsFillsFieldsOnlyWithADocumentWindow() {
        zview::CInfoBar info;
        zview::CPositionBar position;
        // RefreshBars takes no bars as arguments; the view finds them through this global, so it
        // is set before the call.
        zview::CurrentFrameBars() = {&info, &position};
        ViewUnderTest t(Levels(100), 600, kHeight);
        t.view->SetSelection(10, 19);
        t.view->DrawPlayCursor(40);
        t.view->RefreshBars();
        const auto text = [&](int id) {
            // kVersionId is 1009, apart from the info bar's other ids 1004 to 1007, so the
            // comparison with kTotalId does not cover it and it is named on its own.
            QLabel* label = id < zview::CPositionBar::kTotalId || id == zview::CInfoBar::kVersionId
                                ? info.Control(id)
                                : position.Control(id);
            return label->text();
        };
        // At 26 ms a frame, 100 frames last 2.600 s, frame 40 starts at 1.040 s and frame 10 at
        // 0.260 s. The selection 10 to 19 counts both ends, ten frames, so its length is 0.260 s
        // as well.
        QCOMPARE(text(zview::CPositionBar::kTotalId), QStringLiteral("00:02.600"));
        QCOMPARE(text(zview::CPositionBar::kPositionId), QStringLiteral("00:01.040"));
        QCOMPARE(text(zview::CPositionBar::kStartId), QStringLiteral("00:00.260"));
        QCOMPARE(text(zview::CPositionBar::kLengthId), QStringLiteral("00:00.260"));
        QCOMPARE(text(zview::CInfoBar::kSampleRateId), QStringLiteral("44100"));
        QCOMPARE(text(zview::CInfoBar::kBitRateId), QStringLiteral("128"));
        QCOMPARE(text(zview::CInfoBar::kModeId), QStringLiteral("joint stereo"));
        QCOMPARE(text(zview::CInfoBar::kLayerId), QStringLiteral("3"));
        QCOMPARE(text(zview::CInfoBar::kVersionId), QStringLiteral("1"));

        // Inside a main frame's window area that has no document window, every field empties.
        QMdiArea area;
        t.view->setParent(&area);
        t.view->RefreshBars();
        // The casts give the braced list a single element type; the ids come from two classes and
        // could not be deduced together.
        for (int id : {int(zview::CPositionBar::kTotalId), int(zview::CPositionBar::kPositionId),
                       int(zview::CPositionBar::kStartId), int(zview::CPositionBar::kLengthId),
                       int(zview::CInfoBar::kSampleRateId), int(zview::CInfoBar::kBitRateId),
                       int(zview::CInfoBar::kModeId), int(zview::CInfoBar::kLayerId),
                       int(zview::CInfoBar::kVersionId)}) {
            QCOMPARE(text(id), QString());
        }
        // The area is destroyed before t and would delete the view as its child, so the view is
        // taken out first.
        t.view->setParent(nullptr);
        // The global holds the addresses of the two local bars, so it is emptied while they still
        // exist.
        zview::CurrentFrameBars() = {};
    }

    void pdfHoldsOnePageWithTheBars() {
        // Both tools are separate programs, so a machine without them skips the test instead of
        // failing it.
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty() ||
            QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
            QSKIP("poppler-utils not installed");
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("view.pdf"));
        ViewUnderTest t(Levels(1000), 600, kHeight);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Another process reads the file next, so the document has to be complete on disk when
        // PrintTo returns.
        t.view->PrintTo(printer);

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished());
        QVERIFY(info.readAllStandardOutput().contains("Pages:           1"));

        const QString png = dir.filePath(QStringLiteral("page"));
        QProcess render;
        // With -singlefile the tool adds no page number to the name, so the image is page.png. 40
        // dots per inch keeps the pixel loop short.
        render.start(QStringLiteral("pdftoppm"), {"-r", "40", "-png", "-singlefile", pdf, png});
        QVERIFY(render.waitForFinished());
        const QImage page(png + ".png");
        QVERIFY(!page.isNull());
        int teal = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                // The ranges allow for colours blended while the page is scaled down. Red under 40
                // leaves out white paper, and green above 160 leaves out the dim teal with its
                // 112.
                teal += c.red() < 40 && c.green() > 160 && c.blue() > 160 && c.green() < 220 ? 1 : 0;
            }
        }
        // The bars cover a strip across the page's width.
        QVERIFY(teal > page.width() * 5);
    }
};

Z_REGISTER_QTEST(ViewPaint);

#include "view_paint_test.moc"
