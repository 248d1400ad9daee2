// The view's initial update runs the document's scan of a real file under the wait cursor and the
// progress bar; later document changes reach the view.
#include <QTest>
#include <array>

#include "platform/ui_services.h"
#include "tests/qtsupport/qt_test_main.h"
#include "tests/view/view_fixture.h"
#include "view/frame_scroll_bar.h"
#include "view/level_scale.h"

using namespace zview::testing;

namespace {

// Stands in for the user interface and counts the calls the scan makes. Messages are answered at
// once with Ok, so no dialog can hold up the test.
class RecordingUi final : public zplatform::UiServices {
  public:
    zplatform::MessageAnswer ShowMessage(const std::string&, const std::string&,
                                         zplatform::MessageButtons) override {
        return zplatform::MessageAnswer::Ok;
    }
    // Begin and end move one counter in opposite directions, so a balanced run finishes at 0.
    void BeginWaitCursor() override { ++waitDepth; }
    void EndWaitCursor() override { --waitDepth; }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override { ++progressMoves; }
    void ShowProgress() override { ++shows; }
    void HideProgress() override { ++hides; }

    int waitDepth = 0;
    int progressMoves = 0;
    int shows = 0;
    int hides = 0;
};

}  // namespace

class ViewLifecycle : public QObject {
    Q_OBJECT

  private slots:
    void initialUpdateScansTheOpenedFile() {
        RecordingUi ui;
        // Installed before the file is opened, so that the calls made during the scan land in this
        // recorder.
        zplatform::InstallUiServices(&ui);
        zdocument::CZorvelMP3Doc doc;
        std::array<char, 4096> marks{};
        size_t markBytes = 0;
        QVERIFY(doc.Open(Z_FIXTURE_DIR "/mpeg1-44k-128-stereo.mp3", marks.data(), marks.size(), &markBytes));
        doc.SetDocPath(Z_FIXTURE_DIR "/mpeg1-44k-128-stereo.mp3");
        zview::CZorvelMP3View view(doc);
        // Less 50 for the scale and 15 for the scroll bar, this leaves a level area of 600 by 90.
        view.resize(650, 105);
        view.show();
        view.OnInitialUpdate();
        // The installed pointer refers to a local object, so it is withdrawn before that object
        // goes out of scope.
        zplatform::InstallUiServices(nullptr);

        QVERIFY(doc.GetFrameCount() > 100);
        QCOMPARE(view.GetLastFrame(), doc.GetFrameCount() - 1);
        QCOMPARE(ui.waitDepth, 0);
        QCOMPARE(ui.shows, 1);
        QCOMPARE(ui.hides, 1);
        QVERIFY(ui.progressMoves > 0);
        // The initial update has also made this view the active one.
        QCOMPARE(zview::CZorvelMP3View::ActiveView(), &view);
        // The scan's last frame is a splice point, drawn white at the bottom of its column.
        view.DrawPlayCursor(10);
        const QImage image = view.grab().toImage();
        // Row 89 is the bottom of the 90 pixel area, and at zoom 1 the last frame's column is 50
        // plus its number.
        QCOMPARE(image.pixelColor(50 + static_cast<int>(view.GetLastFrame()), 89), kWhite);
        // 600 frames end at number 599 and just fit, so scrolling starts with a last frame of 600.
        QVERIFY(view.GetScrollBar()->isEnabled() == (view.GetLastFrame() >= 600));
    }

    void documentChangesReachTheView() {
        ViewUnderTest t(Levels(1000), 600, 90);
        QCOMPARE(t.view->GetLastFrame(), 999u);
        // Both ends are included: 500 frames go and 500 stay, numbered 0..499. They fit in 600
        // pixels, which turns off scrolling and zooming out.
        t.doc.EraseRange(0, 499);
        QCOMPARE(t.view->GetLastFrame(), 499u);
        QVERIFY(!t.view->GetScrollBar()->isEnabled());
        QVERIFY(t.view->IsZoomOutBlocked());
        const QImage image = t.Grab();
        // This column showed frame 550 before the erase; it must be cleared, not left with the old
        // level.
        QCOMPARE(image.pixelColor(50 + 550, 89), kBlack);
    }

    void resizeKeepsScaleAndScrollBarBesideTheLevelArea() {
        ViewUnderTest t(Levels(1000), 600, 90);
        // 450 less the scale's 50 gives 400, and 215 less the scroll bar's 15 gives 200. At zoom 1
        // the visible count follows the new width.
        t.view->resize(450, 215);
        QCOMPARE(t.view->GetLevelWidth(), 400);
        QCOMPARE(t.view->GetLevelHeight(), 200);
        QCOMPARE(t.view->GetVisibleCount(), 400u);
        QCOMPARE(t.view->GetScrollBar()->geometry(), QRect(50, 200, 400, 15));
        QCOMPARE(t.view->GetLevelScale()->geometry(), QRect(0, 0, 50, 200));
    }
};

Z_REGISTER_QTEST(ViewLifecycle);

#include "view_lifecycle_test.moc"
