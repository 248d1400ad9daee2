// The keys, the wheel and the zoom commands of the level view, and undo and redo through it while a
// file plays.
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include "platform/virtual_wave.h"
#include "tests/qtsupport/qt_test_main.h"
#include "tests/view/view_fixture.h"

using namespace zview::testing;

namespace {

constexpr int kHeight = 90;
// 26 ms frames: a second is 38 of them.
constexpr std::uint32_t kSecond = 38;

// One key stroke of a data row; a row holds a list of them, played in order.
struct KeyPress {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

}  // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after. Qt Test needs the type known to store the
// key lists in a data table.
Q_DECLARE_METATYPE(KeyPress)

namespace {

// Sends one vertical wheel event straight to the widget and returns once it is handled. The delta
// is in Qt's angle units, where 120 is one notch of a common wheel and a negative value turns
// towards the user. The pixel delta stays empty, so a handler has just the angle to go by.
void Wheel(QWidget& widget, QPoint at, int delta, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

class ViewKeys : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this once before the first test, so the variable and the stepped clock are set
    // before a view plays a file.
    void initTestCase() {
        qputenv("ZORVEL_AUDIO", "virtual");
        zplatform::ProcessVirtualBackend().SetClock(zplatform::VirtualWaveBackend::Clock::Stepped);
    }

    // Each row starts with the cursor at 500 and frame 500 alone selected.
    void keysMoveTheCursorAndShiftExtendsTheSelection_data() {
        QTest::addColumn<QList<KeyPress>>("keys");
        QTest::addColumn<std::uint32_t>("cursor");
        QTest::addColumn<std::uint32_t>("selStart");
        QTest::addColumn<std::uint32_t>("selEnd");
        // Default-constructed flags are empty, meaning no modifier is held.
        const Qt::KeyboardModifiers none;
        QTest::newRow("right") << QList<KeyPress>{{Qt::Key_Right, none}} << 501u << 501u << 501u;
        // A plain move also takes the selection along as the single frame under the cursor.
        QTest::newRow("left twice") << QList<KeyPress>{{Qt::Key_Left, none}, {Qt::Key_Left, none}} << 498u
                                    << 498u << 498u;
        QTest::newRow("ctrl+right: a second") << QList<KeyPress>{{Qt::Key_Right, Qt::ControlModifier}}
                                              << 500u + kSecond << 500u + kSecond << 500u + kSecond;
        QTest::newRow("home") << QList<KeyPress>{{Qt::Key_Home, none}} << 0u << 0u << 0u;
        QTest::newRow("end") << QList<KeyPress>{{Qt::Key_End, none}} << 999u << 999u << 999u;
        // From frame 0 a step of 38 to the left would go below zero, which an unsigned frame
        // number cannot hold; the cursor has to stay at 0.
        QTest::newRow("left stops at the start")
            << QList<KeyPress>{{Qt::Key_Home, none}, {Qt::Key_Left, Qt::ControlModifier}} << 0u << 0u << 0u;
        // The anchor stays at 500 while the cursor walks to 503, so the selection covers four
        // frames with both ends included.
        QTest::newRow("shift+right three times") << QList<KeyPress>{{Qt::Key_Right, Qt::ShiftModifier},
                                                                    {Qt::Key_Right, Qt::ShiftModifier},
                                                                    {Qt::Key_Right, Qt::ShiftModifier}}
                                                 << 503u << 500u << 503u;
        // The cursor goes 501, 500, 499. Once it is left of the anchor at 500 the two swap roles:
        // the cursor is the start and the anchor the end.
        QTest::newRow("shift+right, then back past the anchor")
            << QList<KeyPress>{{Qt::Key_Right, Qt::ShiftModifier},
                               {Qt::Key_Left, Qt::ShiftModifier},
                               {Qt::Key_Left, Qt::ShiftModifier}}
            << 499u << 499u << 500u;
        QTest::newRow("shift+ctrl+left")
            << QList<KeyPress>{{Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier}} << 500u - kSecond
            << 500u - kSecond << 500u;
        QTest::newRow("shift+end") << QList<KeyPress>{{Qt::Key_End, Qt::ShiftModifier}} << 999u << 500u
                                   << 999u;
        // Shift+End selects 500..999 with the cursor on 999. The plain step starts from that
        // cursor, not from the anchor, and leaves frame 998 alone selected.
        QTest::newRow("a plain move drops the selection")
            << QList<KeyPress>{{Qt::Key_End, Qt::ShiftModifier}, {Qt::Key_Left, none}} << 998u << 998u
            << 998u;
    }
    void keysMoveTheCursorAndShiftExtendsTheSelection() {
        QFETCH(QList<KeyPress>, keys);
        QFETCH(std::uint32_t, cursor);
        QFETCH(std::uint32_t, selStart);
        QFETCH(std::uint32_t, selEnd);
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        // Passing false moves without extending, so frame 500 becomes both the selection and the
        // anchor for the shifted keys that follow.
        view.MoveCursorTo(500, false);
        for (const KeyPress& press : keys) {
            QTest::keyClick(&view, press.key, press.modifiers);
        }
        QCOMPARE(view.GetCursor(), cursor);
        QCOMPARE(view.GetSelStart(), selStart);
        QCOMPARE(view.GetSelEnd(), selEnd);
        // The window follows the cursor.
        QVERIFY(view.GetFirstVisible() <= cursor && cursor < view.GetFirstVisible() + view.GetVisibleCount());
        // The same rule in pixels: the cursor's column has to lie left of the level area's right
        // edge. The End rows need a scroll for this, as the first window ends at frame 599.
        QVERIFY(view.ColumnX(cursor) < zview::CZorvelMP3View::kLevelLeft + view.GetLevelWidth());
    }

    void shiftClickExtendsFromTheAnchor() {
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(100));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, At(150));
        QCOMPARE(view.GetSelStart(), 100u);
        QCOMPARE(view.GetSelEnd(), 150u);
        // The second shifted click is measured from the anchor at 100, not from the earlier end at
        // 150, so 101..150 drops out of the selection.
        QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, At(60));
        QCOMPARE(view.GetSelStart(), 60u);
        QCOMPARE(view.GetSelEnd(), 100u);
    }

    void spacePlaysTheSelectionOrFromTheCursorAndStops() {
        // Playing needs a real file, as levels handed over by ScanLevels bring no audio with them.
        ViewUnderTest t(FixtureFile("mpeg1-44k-128-joint.mp3"), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        view.MoveCursorTo(40, false);
        QTest::keyClick(&view, Qt::Key_Space);
        // A selection of just the cursor's frame does not count as a range to play, so the space
        // bar starts from the cursor.
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::FromCursor);
        QCOMPARE(view.GetRangeStart(), 40u);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Stopped);
        QCOMPARE(t.doc.GetPlayState(), zdocument::PlayState::Stopped);

        // Passing true extends from the anchor, still at 40, and the selection 40..60 makes the
        // next space bar play that range instead.
        view.MoveCursorTo(60, true);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Selected);
        QCOMPARE(view.GetRangeStart(), 40u);
        QCOMPARE(view.GetRangeEnd(), 60u);
        view.StopPlayback();
    }

    void wheelScrollsAndCtrlWheelZoomsAroundThePointer() {
        ViewUnderTest t(Levels(10000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        Wheel(view, At(300), -120);  // down: later frames, a tenth of the window
        QCOMPARE(view.GetFirstVisible(), 60u);
        // Two notches back from frame 60 would pass the start, so the window stops at 0.
        Wheel(view, At(300), 240);
        QCOMPARE(view.GetFirstVisible(), 0u);

        // The window has to leave the start before zooming. At zoom 0.5 the pointer, 300 pixels
        // in, has 600 frames to its left; from a window at 0 the frame under it could not stay in
        // place.
        Wheel(view, At(300), -1200);
        const std::uint32_t under = view.PositionAt(At(300).x());
        Wheel(view, At(300), -120, Qt::ControlModifier);  // out
        QCOMPARE(view.GetZoom(), 0.5);
        // A column holds two frames at zoom 0.5, so the frame under the pointer may shift slightly
        // through rounding. At(300) serves here as a fixed pixel, x = 350, not as frame 300.
        QVERIFY(qAbs(int(view.PositionAt(At(300).x())) - int(under)) <= 2);
        Wheel(view, At(300), 120, Qt::ControlModifier);
        Wheel(view, At(300), 120, Qt::ControlModifier);  // in
        QCOMPARE(view.GetZoom(), 2.0);
        QVERIFY(qAbs(int(view.PositionAt(At(300).x())) - int(under)) <= 2);
    }

    void zoomToFitAndToTheSelection() {
        ViewUnderTest t(Levels(10000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        view.ZoomToFit();
        // Zoom moves by halves: at 0.0625 the area holds 9600 frames, too few for 10,000, and at
        // 0.03125 it holds 19,200.
        QCOMPARE(view.GetZoom(), 0.03125);  // 10,000 frames in 600 pixels: 32 frames a column
        QCOMPARE(view.GetFirstVisible(), 0u);
        QVERIFY(view.GetVisibleCount() >= 10000u);

        view.SetSelection(5000, 5099);
        view.ZoomToSelection();
        // The next step, zoom 8, would need 800 pixels for these 100 frames, more than the 600
        // there are.
        QCOMPARE(view.GetZoom(), 4.0);  // 100 frames at 4 pixels a frame
        QCOMPARE(view.GetFirstVisible(), 5000u);
        QVERIFY(view.GetFirstVisible() + view.GetVisibleCount() > 5099u);
    }

    // While a file plays, a fade is undone and redone at once; a cut waits, and the status bar says so.
    void whilePlayingFadesUndoAndStructuralStepsAreRefusedAloud() {
        // The window, and the view it owns, go before the document they show.
        zdocument::CZorvelMP3Doc doc;
        // The refusals are read from this window's status bar, so the view needs a main window
        // around it.
        QMainWindow window;
        QVERIFY(doc.OnOpenDocument(Z_FIXTURE_DIR "/mpeg1-44k-128-joint.mp3"));
        // The window is the view's Qt parent and deletes it, so the test must not.
        auto* view = new zview::CZorvelMP3View(doc, &window);
        window.setCentralWidget(view);
        window.resize(650, 200);
        window.show();
        // The scan runs here and fills the document with frames; the erase below has to come after
        // it.
        view->OnInitialUpdate();
        // Taking five frames out before playback leaves 111 of 116 and puts a structural step
        // beneath the fade in the undo history.
        doc.EraseRange(0, 4);
        QVERIFY(view->StartPlay(zview::CZorvelMP3View::PlayMode::Complete));
        view->SetSelection(10, 30);
        doc.FadeOut(10, 30);
        // Frame 30 is the last of the fade, so its level tells the faded state from the undone
        // one.
        const std::uint16_t faded = doc.GetDisplayLevel(30);
        view->OnEditUndo();
        QVERIFY(doc.GetDisplayLevel(30) > faded);
        view->OnEditRedo();
        QCOMPARE(doc.GetDisplayLevel(30), faded);
        QCOMPARE(doc.GetPlayState(), zdocument::PlayState::Playing);

        view->OnEditUndo();  // the fade
        view->OnEditUndo();  // the erase: refused
        QCOMPARE(doc.GetFrameCount(), 111u);
        QVERIFY(window.statusBar()->currentMessage().contains(QStringLiteral("while playing")));
        // Cleared so that the next check reads the message of the cut and not the one left by the
        // undo.
        window.statusBar()->clearMessage();
        view->OnEditCut();
        QCOMPARE(doc.GetFrameCount(), 111u);
        QVERIFY(window.statusBar()->currentMessage().contains(QStringLiteral("Cut")));
        view->StopPlayback();
        // The refused undo has kept its step: once playback stops, the same command brings the
        // five frames back.
        view->OnEditUndo();
        QCOMPARE(doc.GetFrameCount(), 116u);
        QCOMPARE(view->GetCursor(), 0u);
    }
};

Z_REGISTER_QTEST(ViewKeys);

#include "view_keys_test.moc"
