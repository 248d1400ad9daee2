// The shell with the editor's own document and view: opening, the view's commands through the
// command route, saving under a new name, and the marker bar and list.
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/main_frame.h"
#include "app/marker_list.h"
#include "app/zorvel_mp3_app.h"
#include "document/clip_block.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/virtual_wave.h"
#include "tests/app/app_support.h"
#include "tests/qtsupport/qt_test_main.h"
#include "view/info_bar.h"
#include "view/zorvel_mp3_view.h"

namespace {

// The macro has to be a string literal: the compiler joins it with the file name before
// QStringLiteral builds the string.
const QString kSample = QStringLiteral(Z_FIXTURE_DIR "/sample.mp3");

// Null when no child is active or when its view is of another type. Tests that dereference the
// result directly do so after InitInstance has opened a document.
zview::CZorvelMP3View* ActiveView(zapp::CMainFrame& frame) {
    zapp::CChildFrame* child = frame.ActiveChild();
    return child != nullptr ? dynamic_cast<zview::CZorvelMP3View*>(child->View()) : nullptr;
}

// The point in the view at which frame `f` is drawn, one pixel per frame from the left edge of the
// level area. It fits a view that shows its start at that scale; At(60) lies 60 pixels right of
// the edge.
QPoint At(std::uint32_t f) {
    return QPoint(zview::CZorvelMP3View::kLevelLeft + static_cast<int>(f), 30);
}

// Counts the paint events that reach a widget, from its construction on. Qt merges repaint
// requests, so this is the number of real repaints and not of update() calls.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // The base class returns false, which lets the event go on to the widget; it is counted
        // and still painted.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// QTest runs the private slots in order, with initTestCase once before them and init before each
// test. Each test builds its own application, but settings, clip store and marker tool outlive it,
// so they are cleared or put back.
class ShellBinding : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Environment and backend clock belong to the process. Setting them once, before the first
        // application is built, covers the tests that follow.
        qputenv("ZORVEL_AUDIO", "virtual");
        zplatform::ProcessVirtualBackend().SetClock(zplatform::VirtualWaveBackend::Clock::Stepped);
    }
    // Stored settings survive an application object, so what one test saved would otherwise be
    // read by the next.
    void init() { apptest::ClearSettings(); }

    void openingAFixtureShowsMenu129AndOneScannedChild() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({kSample}));
        zapp::CMainFrame& frame = *app.MainFrame();
        QVERIFY(frame.ShowsDocumentMenu());
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 1);
        // windowTitle() returns the raw text with Qt's [*] placeholder. On screen it turns into an
        // asterisk while the window is marked as modified, and into nothing otherwise.
        QCOMPARE(frame.windowTitle(), QStringLiteral("Zorvel MP3 - sample.mp3[*]"));
        QVERIFY(!frame.isWindowModified());
        // Equal cache keys mean that both windows share the same icon, not merely one that looks
        // alike.
        QCOMPARE(frame.ActiveChild()->windowIcon().cacheKey(), frame.windowIcon().cacheKey());
        zview::CZorvelMP3View* view = ActiveView(frame);
        QVERIFY(view != nullptr);
        const std::uint32_t frames = view->GetDocument().GetFrameCount();
        // A loose lower bound, enough to show that the scan ran through the file and did not stop
        // after a few frames.
        QVERIFY(frames > 700);
        QCOMPARE(view->GetLastFrame(), frames - 1);
        QCOMPARE(frame.InfoBar()->Control(zview::CInfoBar::kSampleRateId)->text(), QStringLiteral("44100"));

        // A second window of the document shows the same frames without scanning them again.
        frame.RouteCommand(zapp::cmd::kWindowNew);
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 2);
        // Looked up again, because `view` still refers to the view of the first window.
        QCOMPARE(ActiveView(frame)->GetDocument().GetFrameCount(), frames);
        QCOMPARE(ActiveView(frame)->GetLastFrame(), frames - 1);
    }

    void viewCommandsFollowThePlayStateAndTheSelection() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({kSample}));
        zapp::CMainFrame& frame = *app.MainFrame();
        zview::CZorvelMP3View& view = *ActiveView(frame);
        const std::uint32_t frames = view.GetDocument().GetFrameCount();
        // Asks the command route afresh on each call, so the answers follow the state at that
        // moment.
        const auto enabled = [&](int id) { return frame.QueryCommand(id).enabled; };
        QVERIFY(enabled(zapp::cmd::kPlayComplete));
        QVERIFY(!enabled(zapp::cmd::kPlayStop));
        QVERIFY(!enabled(zapp::cmd::kPlayPause));
        QVERIFY(!enabled(zapp::cmd::kEditUndo));
        QVERIFY(!enabled(zapp::cmd::kFadeIn));
        QVERIFY(!enabled(zapp::cmd::kAutoFade));
        // The curve in use is ticked and disabled at the same time, while another one can be
        // chosen. The curves have consecutive command numbers, so + 2 is the third.
        QVERIFY(!enabled(zapp::cmd::kFadeCurve1));
        QVERIFY(frame.QueryCommand(zapp::cmd::kFadeCurve1).checked);
        QVERIFY(enabled(zapp::cmd::kFadeCurve1 + 2));

        // Both ends belong to the selection, so 100 to 199 is 100 frames, the number missing after
        // the Delete key below.
        view.SetSelection(100, 199);
        QVERIFY(enabled(zapp::cmd::kFadeIn));
        QVERIFY(enabled(zapp::cmd::kAutoFade));
        frame.RouteCommand(zapp::cmd::kFadeCurve1 + 2);
        QVERIFY(view.GetDocument().IsFadeCurve(zdocument::FadeCurve::EaseOutCubic));
        frame.RouteCommand(zapp::cmd::kFadeOut);
        // Frame 199 is the last of the selection, where a fade out has gone furthest, so its gain
        // must have dropped below 1.
        QVERIFY(view.GetDocument().GetEntry(199)->gain < 1.0f);

        frame.RouteCommand(zapp::cmd::kPlayLoopMode);
        QVERIFY(frame.QueryCommand(zapp::cmd::kPlayLoopMode).checked);
        frame.RouteCommand(zapp::cmd::kPlaySelected);
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Selected);
        // While something plays, the commands swap: starting is disabled and stopping enabled, the
        // reverse of the checks at the top.
        QVERIFY(!enabled(zapp::cmd::kPlayComplete));
        QVERIFY(enabled(zapp::cmd::kPlayStop));
        frame.RouteCommand(zapp::cmd::kPlayPause);
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Paused);
        frame.RouteCommand(zapp::cmd::kPlayStop);
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Stopped);

        // The Delete key erases the selection, as the Edit menu says.
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(view.GetDocument().GetFrameCount(), frames - 100);
        QVERIFY(enabled(zapp::cmd::kEditUndo));
        frame.RouteCommand(zapp::cmd::kEditUndo);
        QCOMPARE(view.GetDocument().GetFrameCount(), frames);
    }

    void saveAsWritesTheChosenFileAndRenamesTheWindow() {
        // Declared before the application and so destroyed after it: the files are removed once
        // the document that was saved to them is gone.
        QTemporaryDir dir;
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({kSample}));
        zapp::CMainFrame& frame = *app.MainFrame();
        zview::CZorvelMP3View& view = *ActiveView(frame);
        const std::uint32_t frames = view.GetDocument().GetFrameCount();
        view.SetSelection(0, 99);
        frame.RouteCommand(zapp::cmd::kEditClear);
        // The unsaved-changes mark: on the document's window and on the main window's title.
        QVERIFY(frame.ActiveChild()->isWindowModified());
        QVERIFY(frame.isWindowModified());
        const QString target = dir.filePath("cut.mp3");
        QStringList offered;
        // Takes the place of the file dialog, which would wait for a user. It keeps the name it is
        // offered, and the list compared below also shows that it was asked exactly once.
        app.Template().chooseFileToSave = [&](const QString& name, const QString&) -> std::optional<QString> {
            offered << name;
            return target;
        };
        frame.RouteCommand(zapp::cmd::kFileSaveAs);
        QCOMPARE(offered, QStringList{kSample});
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(frame.ActiveChild()->windowTitle(), QStringLiteral("cut.mp3[*]"));
        QVERIFY(!frame.ActiveChild()->isWindowModified());
        QVERIFY(!frame.isWindowModified());
        QCOMPARE(app.RecentFiles().front(), target);
        QVERIFY(!view.GetDocument().IsModified());
        QCOMPARE(view.GetDocument().GetFrameCount(), frames - 100);
        // The saved file must be smaller than the source: 100 frames are missing from it.
        QVERIFY(QFileInfo(target).size() < QFileInfo(kSample).size());
        // Undo away from the saved step brings the mark back; redo to it clears it again.
        frame.RouteCommand(zapp::cmd::kEditUndo);
        QVERIFY(frame.ActiveChild()->isWindowModified());
        QVERIFY(frame.isWindowModified());
        frame.RouteCommand(zapp::cmd::kEditRedo);
        QVERIFY(!frame.ActiveChild()->isWindowModified());
        QVERIFY(!frame.isWindowModified());

        // A name without an extension is given one.
        view.SetSelection(0, 9);
        frame.RouteCommand(zapp::cmd::kEditClear);
        app.Template().chooseFileToSave = [&](const QString&, const QString&) -> std::optional<QString> {
            return dir.filePath("plain");
        };
        frame.RouteCommand(zapp::cmd::kFileSaveAs);
        QVERIFY(QFileInfo::exists(dir.filePath("plain.mp3")));
        // The extension is added before the file is created, so nothing may exist under the bare
        // name.
        QVERIFY(!QFileInfo::exists(dir.filePath("plain")));
        QCOMPARE(frame.ActiveChild()->windowTitle(), QStringLiteral("plain.mp3[*]"));
    }

    void windowMenuNamesEachDocumentWithItsUnsavedMark() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({kSample}));
        zapp::CMainFrame& frame = *app.MainFrame();
        QMenu* windowMenu = nullptr;
        for (QAction* action : frame.menuBar()->actions()) {
            // The ampersand marks the shortcut letter and is part of the action's text, so the
            // comparison needs it.
            if (action->text() == QStringLiteral("&Window")) {
                windowMenu = action->menu();
            }
        }
        QVERIFY(windowMenu != nullptr);
        const auto entry = [&] {
            // The document entries are brought up to date when the menu is about to open. Sending
            // the signal does this without showing the menu, and with one document open its entry
            // is the last action.
            Q_EMIT windowMenu->aboutToShow();
            return windowMenu->actions().last()->text();
        };
        QCOMPARE(entry(), QStringLiteral("&1 sample.mp3"));
        ActiveView(frame)->SetSelection(0, 9);
        frame.RouteCommand(zapp::cmd::kEditClear);
        QCOMPARE(entry(), QStringLiteral("&1 sample.mp3*"));
    }

    void editKeysReachTheViewThroughTheMainWindow() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({kSample}));
        zapp::CMainFrame& frame = *app.MainFrame();
        frame.activateWindow();
        // Activation arrives later from the window system, and shortcuts work in the active window
        // only. Without the wait the key presses could come too early.
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        zview::CZorvelMP3View& view = *ActiveView(frame);
        view.setFocus();
        zdocument::CZorvelMP3Doc& doc = view.GetDocument();
        const std::uint32_t frames = doc.GetFrameCount();
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view.GetSelEnd(), frames - 1);
        view.SetSelection(100, 199);
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(doc.GetFrameCount(), frames - 100);
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(doc.GetFrameCount(), frames);
        // Ctrl+Shift+Z redoes, as Ctrl+Y does below. The frame count goes from full to 100 less,
        // back to full by undo, to 100 less by redo, and once more through undo and Ctrl+Y.
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(doc.GetFrameCount(), frames - 100);
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(doc.GetFrameCount(), frames - 100);
        // After the redo the cursor stands where the removed range began.
        QCOMPARE(view.GetCursor(), 100u);
        QVERIFY(frame.QueryCommand(zapp::cmd::kEditUndo).enabled);
        QVERIFY(!frame.QueryCommand(zapp::cmd::kEditRedo).enabled);
        // Space plays and stops through its menu command.
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(view.IsPlayingOrPaused());
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(view.IsStopped());
    }

    void saveOfALargeDocumentRepaintsTheProgressBarAHundredTimesAtMost() {
        QTemporaryDir dir;
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({kSample}));
        zapp::CMainFrame& frame = *app.MainFrame();
        zdocument::CZorvelMP3Doc& doc = ActiveView(frame)->GetDocument();
        const std::uint32_t frames = doc.GetFrameCount();
        doc.CopyCommand(zdocument::ProcessClipStore(), 0, frames - 1);
        // Each round appends the whole file at the current end, so 60 pastes and the original make
        // 61 copies. With more than 700 frames in the sample that is over 42,000 frames.
        for (int i = 0; i < 60; ++i) {
            QVERIFY(doc.PasteCommand(zdocument::ProcessClipStore().Current(), doc.GetFrameCount()));
        }
        QCOMPARE(doc.GetFrameCount(), frames * 61);
        // findChild searches all levels below the MDI area, so the bar need not be its direct
        // child.
        auto* bar = frame.MdiArea()->findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        // A window that is not on screen gets no paint events, and the count would stay at 0
        // whatever the save does.
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Attached only now, so repaints from opening and pasting are not counted.
        PaintCounter paints(bar);
        QVERIFY(doc.OnSaveDocument(dir.filePath("long.mp3").toStdString()));
        // Once per frame would be over 40,000 times.
        QVERIFY2(paints.count <= 110, qPrintable(QString::number(paints.count)));
        // Without a lower limit, a bar that never moved would pass too.
        QVERIFY(paints.count >= 1);
        // The clip store belongs to the process; a clip of the whole file would otherwise stay for
        // the tests that follow.
        zdocument::ProcessClipStore().FreeCurrent();
    }

    // At 48 kHz and 320 kbit/s no frame can grow: cutting the first frame leaves a frame whose main
    // data cannot be kept, and the save says so.
    void saveThatMutesFramesSaysSo() {
        QTemporaryDir dir;
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({QStringLiteral(Z_FIXTURE_DIR "/mpeg1-48k-320-stereo.mp3")}));
        zapp::CMainFrame& frame = *app.MainFrame();
        zview::CZorvelMP3View& view = *ActiveView(frame);
        // A selection of one frame: the first, whose bytes may hold main data of the frames after
        // it. Layer III lets a frame's data begin in earlier frames.
        view.SetSelection(0, 0);
        frame.RouteCommand(zapp::cmd::kEditClear);
        app.Template().chooseFileToSave = [&](const QString&, const QString&) -> std::optional<QString> {
            return dir.filePath("cut.mp3");
        };
        frame.RouteCommand(zapp::cmd::kFileSaveAs);
        // The number comes from the document's own report, and zero would make the test pointless.
        // The message must name the same number, with any other text around it.
        const std::uint32_t muted = view.GetDocument().GetSaveReport().mutedFrames;
        QVERIFY(muted > 0);
        QVERIFY(frame.statusBar()->currentMessage().contains(QStringLiteral("%1 frame(s) muted").arg(muted)));
    }

    void markerBarChoosesTheToolAndTheListFollows() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({kSample}));
        zapp::CMainFrame& frame = *app.MainFrame();
        zview::CZorvelMP3View& view = *ActiveView(frame);
        frame.RouteCommand(zapp::cmd::kCueInMode);
        QVERIFY(frame.QueryCommand(zapp::cmd::kCueInMode).checked);
        // The cue tool counts as one of the creating tools, so its group is ticked along with it,
        // while the plain marker tool is not.
        QVERIFY(frame.QueryCommand(zapp::cmd::kCreateMarkerMode).checked);
        QVERIFY(!frame.QueryCommand(zapp::cmd::kMarkerMode).checked);
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(60));
        frame.RouteCommand(zapp::cmd::kMarkerMode);
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(150));
        // Choosing the active tool again puts it away. The tool is asked for without a view, so it
        // is shared by the views and would carry over into another test.
        frame.RouteCommand(zapp::cmd::kMarkerMode);
        QCOMPARE(zview::CZorvelMP3View::GetMarkerTool(), zview::CZorvelMP3View::MarkerTool::None);

        // The marker list is read only after this update, which brings it in line with the
        // document.
        frame.UpdateCommandUI();
        QTreeWidget* list = frame.MarkerList()->Tree();
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("***Mark Begin***"));
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Marker 1"));
        // 150 frames of 1152 samples at 44.1 kHz begin 3.918 s in.
        QVERIFY(list->topLevelItem(1)->text(1).startsWith(QStringLiteral("00:03.91")));

        // Changing the cell's text stands for a user editing it in the list, and the new name must
        // reach the document. Marker 1 is the second one set; the begin mark is number 0.
        list->topLevelItem(1)->setText(0, QStringLiteral("chorus"));
        QCOMPARE(view.GetDocument().GetMarkerName(1), std::string("chorus"));

        frame.RouteCommand(zapp::cmd::kIdentifyMarkerMode);
        // Two frames beside the marker at 150: a click near a marker is enough to identify it.
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(152));
        QCOMPARE(frame.statusBar()->currentMessage(), "chorus at " + list->topLevelItem(1)->text(1));
        frame.RouteCommand(zapp::cmd::kIdentifyMarkerMode);

        // The list runs in time order whatever order the markers were set in; a row still names
        // its own marker.
        frame.RouteCommand(zapp::cmd::kMarkerMode);
        // Set last but earliest in time, so the order of the rows and the order of creation now
        // differ.
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(20));
        frame.RouteCommand(zapp::cmd::kMarkerMode);
        frame.UpdateCommandUI();
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Marker 2"));
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("***Mark Begin***"));
        QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("chorus"));
        // Row 0 now shows marker 2. If the row number were taken as the marker's number, this
        // would rename the begin mark instead.
        list->topLevelItem(0)->setText(0, QStringLiteral("intro"));
        QCOMPARE(view.GetDocument().GetMarkerName(2), std::string("intro"));
        QCOMPARE(view.GetDocument().GetMarkerName(1), std::string("chorus"));
    }
};

Z_REGISTER_QTEST(ShellBinding);

#include "binding_test.moc"
