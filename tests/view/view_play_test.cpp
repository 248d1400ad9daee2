// The view's play state machine on a real file and the virtual audio device, whose clock the tests
// step one frame at a time.
#include <QTest>

#include "platform/virtual_wave.h"
#include "tests/qtsupport/qt_test_main.h"
#include "tests/view/view_fixture.h"

using namespace zview::testing;

namespace {

constexpr int kHeight = 90;
// The samples in one MPEG-1 Layer III frame, so advancing the device by this amount plays one
// frame and moves the cursor by one.
constexpr std::uint64_t kFrameSamples = 1152;
constexpr FixtureFile kFixture{"mpeg1-44k-128-joint.mp3"};

// The backend is shared by the whole process, so the device the tests step and whose log they read
// is the one the view plays on.
zplatform::VirtualWaveBackend& Device() {
    return zplatform::ProcessVirtualBackend();
}

}  // namespace

// With the stepped clock, playback stands still until a test calls Advance. The view learns of the
// played buffer through the event loop, so checks after Advance poll with QTRY_COMPARE instead of
// comparing once.
class ViewPlay : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once before the tests, so the audio choice and the clock are set before a
    // view starts to play.
    void initTestCase() {
        qputenv("ZORVEL_AUDIO", "virtual");
        Device().SetClock(zplatform::VirtualWaveBackend::Clock::Stepped);
    }
    // Runs before each test, so the log that the pause test searches holds only its own calls.
    void init() { Device().ClearRecord(); }

    void playingTheSelectionMovesTheCursorFrameByFrameThenStops() {
        ViewUnderTest t(kFixture, 600, kHeight);
        QVERIFY(t.opened);
        zview::CZorvelMP3View& view = *t.view;
        // The drag's far end is not part of the range: 20 to 25 selects the five frames 20 to 24.
        Drag(view, 20, 25);
        QVERIFY(view.StartPlay(zview::CZorvelMP3View::PlayMode::Selected));
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Selected);
        QCOMPARE(view.GetCursor(), 20u);
        // The last buffer also ends the pass, which the document reports at once.
        for (std::uint32_t next = 21; next <= 24; ++next) {
            // Waiting for each cursor value before the next step shows that no frame is skipped.
            Device().Advance(kFrameSamples);
            QTRY_COMPARE(view.GetCursor(), next);
        }
        // The device may need further steps before the end of the pass reaches the view, so this
        // goes on for at most 40. qWait runs the event loop, which lets the notification arrive.
        for (int i = 0; i < 40 && view.GetTransportState() != zview::CZorvelMP3View::PlayMode::Stopped; ++i) {
            Device().Advance(kFrameSamples);
            QTest::qWait(5);
        }
        QTRY_COMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Stopped);
        QCOMPARE(view.GetLastMode(), zview::CZorvelMP3View::PlayMode::Stopped);
        // The document moves the cursor back to the range's start as the pass ends.
        QVERIFY(view.GetCursor() >= 20u && view.GetCursor() <= 25u);
    }

    void pauseTwiceResumesThePausedMode() {
        ViewUnderTest t(kFixture, 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        // Nothing plays yet, so there is nothing to pause and the state stays Stopped.
        view.TogglePause();
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Stopped);

        QVERIFY(view.StartPlay(zview::CZorvelMP3View::PlayMode::BehindSelection));
        view.TogglePause();
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Paused);
        QCOMPARE(view.GetPausedMode(), zview::CZorvelMP3View::PlayMode::BehindSelection);
        view.TogglePause();
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::BehindSelection);
        // The log shows that the device itself was held and resumed, which the view's state alone
        // would not prove.
        const std::vector<std::string> log = Device().Log();
        QVERIFY(std::find(log.begin(), log.end(), "pause") != log.end());
        QVERIFY(std::find(log.begin(), log.end(), "restart") != log.end());
    }

    void loopModeNeedsAPlayRangeOfFiveFrames() {
        ViewUnderTest t(kFixture, 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        // Loop mode can be switched on while nothing plays. The start then checks the range and
        // switches it off, here for the two frames 10 and 11.
        view.ToggleLoop();
        QVERIFY(view.IsLoopMode());
        Drag(view, 10, 12);
        QVERIFY(view.StartPlay(zview::CZorvelMP3View::PlayMode::Selected));
        QVERIFY(!view.IsLoopMode());
        // Switching it on is refused too while the short range plays.
        view.ToggleLoop();
        QVERIFY(!view.IsLoopMode());
        // Five frames are enough.
        Drag(view, 10, 15);
        QVERIFY(view.StartPlay(zview::CZorvelMP3View::PlayMode::Selected));
        view.ToggleLoop();
        QVERIFY(view.IsLoopMode());
    }

    void releasingANewSelectionRestartsALoop() {
        ViewUnderTest t(kFixture, 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        Drag(view, 10, 40);
        QVERIFY(view.StartPlay(zview::CZorvelMP3View::PlayMode::Selected));
        view.ToggleLoop();
        QVERIFY(view.IsLoopMode());
        // There is no StartPlay after this: releasing the mouse moves the running loop to the new
        // selection and begins at its first frame.
        Drag(view, 100, 150);
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::Selected);
        QCOMPARE(view.GetRangeStart(), 100u);
        QCOMPARE(view.GetCursor(), 100u);
        Device().Advance(kFrameSamples);
        QTRY_COMPARE(view.GetCursor(), 101u);
    }

    void rightButtonSeeksWhilePlayingAndEditsWait() {
        ViewUnderTest t(kFixture, 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        const std::uint32_t frames = t.doc.GetFrameCount();
        QVERIFY(frames > 80);
        Drag(view, 10, 20);
        QVERIFY(view.StartPlay(zview::CZorvelMP3View::PlayMode::Complete));
        // A right click during play seeks: play goes on from frame 60, and the mode changes from
        // Complete to FromCursor.
        QTest::mouseClick(&view, Qt::RightButton, {}, At(60));
        QCOMPARE(view.GetCursor(), 60u);
        QCOMPARE(view.GetTransportState(), zview::CZorvelMP3View::PlayMode::FromCursor);
        QCOMPARE(view.GetRangeStart(), 60u);
        QCOMPARE(t.doc.GetPlayState(), zdocument::PlayState::Playing);
        Device().Advance(kFrameSamples);
        QTRY_COMPARE(view.GetCursor(), 61u);
        // The three edits do nothing during play, so the frame count and the selection keep their
        // values.
        view.OnEditClear();
        view.OnEditCut();
        view.OnEditClearAll();
        QCOMPARE(t.doc.GetFrameCount(), frames);
        QCOMPARE(view.GetSelStart(), 10u);
        view.TogglePause();
        // While paused, the right click does not seek and the cursor stays at 61.
        QTest::mouseClick(&view, Qt::RightButton, {}, At(30));
        QCOMPARE(view.GetCursor(), 61u);
    }

    // The page-right rule alone, with the playback notifications raised by hand.
    void playbackPagesRightOnlyAtMultiplesOfFive() {
        // The view shows 100 frames, so frame 99 is its last column and the next step leaves it.
        ViewUnderTest t(Levels(1000), 100, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        view.DrawPlayCursor(99);
        // Frames 100 to 104 are past the right edge without a scroll; the step to 105 brings frame
        // 100 to the left edge.
        const struct {
            std::uint32_t cursor;
            std::uint32_t firstVisible;
        } steps[] = {{100, 0}, {101, 0}, {104, 0}, {105, 100}, {106, 100}};
        std::uint32_t at = 99;
        for (const auto& step : steps) {
            while (at < step.cursor) {
                view.AdvancePlayCursor();
                ++at;
            }
            QTRY_COMPARE(view.GetCursor(), step.cursor);
            QCOMPARE(view.GetFirstVisible(), step.firstVisible);
        }
    }
};

Z_REGISTER_QTEST(ViewPlay);

#include "view_play_test.moc"
