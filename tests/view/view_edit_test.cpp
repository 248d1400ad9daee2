// The view's editing commands on its selection, the system clipboard and the marker click tool.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include "document/clip_block.h"
#include "platform/ui_services.h"
#include "tests/qtsupport/qt_test_main.h"
#include "tests/view/view_fixture.h"

using namespace zview::testing;

namespace {

constexpr int kHeight = 90;

// Stands in for the message boxes, which would otherwise wait for a user. It is installed for as
// long as it lives and answers Ok to everything. Its destructor leaves no service installed rather
// than the previous one, so two of them must not overlap.
class MessageLog final : public zplatform::UiServices {
  public:
    MessageLog() { zplatform::InstallUiServices(this); }
    ~MessageLog() override { zplatform::InstallUiServices(nullptr); }
    zplatform::MessageAnswer ShowMessage(const std::string& text, const std::string&,
                                         zplatform::MessageButtons) override {
        texts.push_back(text);
        return zplatform::MessageAnswer::Ok;
    }
    std::vector<std::string> texts;
};

using Edit = void (zview::CZorvelMP3View::*)();

}  // namespace

class ViewEdit : public QObject {
    Q_OBJECT

  private slots:
    // The cursor goes to the edit point with that frame alone selected; the window stays where it
    // was, as far as the shorter document lets it.
    void editsThatMoveFramesKeepTheUsersPlace_data() {
        // A number that picks the command from the edits array in the test, so the rows here and
        // the entries there must keep the same order.
        QTest::addColumn<int>("edit");
        QTest::addColumn<std::uint32_t>("framesLeft");
        QTest::addColumn<std::uint32_t>("editPoint");
        QTest::addColumn<std::uint32_t>("firstVisible");
        // The selection 450 to 460 includes both ends, 11 frames, and 1000 - 11 = 989 are left.
        QTest::newRow("cut") << 0 << 989u << 450u << 388u;
        QTest::newRow("erase selection") << 1 << 989u << 450u << 388u;
        // The 11 selected frames are all that is left. They fit in the window, so it has to go
        // back to frame 0.
        QTest::newRow("clear unselected") << 2 << 11u << 0u << 0u;
        // Starts from 990 frames and brings back the ten from 500 on. The edit point is where they
        // return, not the selection made at 450.
        QTest::newRow("undo of an erase") << 3 << 1000u << 500u << 389u;
    }
    void editsThatMoveFramesKeepTheUsersPlace() {
        QFETCH(int, edit);
        QFETCH(std::uint32_t, framesLeft);
        QFETCH(std::uint32_t, editPoint);
        QFETCH(std::uint32_t, firstVisible);
        const Edit edits[] = {&zview::CZorvelMP3View::OnEditCut, &zview::CZorvelMP3View::OnEditClear,
                              &zview::CZorvelMP3View::OnEditClearAll, &zview::CZorvelMP3View::OnEditUndo};
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        if (edit == 3) {
            // The erase goes to the document directly, so the view has to be told before it is
            // scrolled and used.
            t.doc.EraseRange(500, 509);
            view.OnUpdate();
        }
        view.OnHScroll(zview::CZorvelMP3View::ScrollCode::PageRight, 0);
        // Makes sure the window really moved; from frame 0 the check that it keeps its place would
        // show nothing.
        QVERIFY(view.GetFirstVisible() > 380);
        view.SetSelection(450, 460);
        // The cursor starts apart from the selection, so finding it at the edit point afterwards
        // proves that the command moved it.
        view.DrawPlayCursor(420);
        (view.*edits[edit])();
        QCOMPARE(t.doc.GetFrameCount(), framesLeft);
        QCOMPARE(view.GetSelStart(), editPoint);
        QCOMPARE(view.GetSelEnd(), editPoint);
        QCOMPARE(view.GetCursor(), editPoint);
        QCOMPARE(view.GetFirstVisible(), firstVisible);
        QCOMPARE(view.GetLastFrame(), framesLeft - 1);
    }

    // Select Silence steps from stretch to stretch of the decoded audio; Trim Silence erases those at
    // both ends as two undoable erases.
    void silenceIsSelectedStretchByStretchAndTrimmedAtBothEnds() {
        ViewUnderTest t(FixtureFile("tone-gaps.mp3"), 600, kHeight);
        QVERIFY(t.opened);
        zview::CZorvelMP3View& view = *t.view;
        const std::uint32_t count = t.doc.GetFrameCount();
        QCOMPARE(count, 244u);
        // The stretches: 0-34, 78-125 and 215-243 (see the fixture's gaps).
        const std::pair<std::uint32_t, std::uint32_t> stretches[] = {{0, 34}, {78, 125}, {215, 243}};
        // Each call looks on from the current selection, so the same command repeated gives the
        // three stretches in order.
        for (const auto& [first, last] : stretches) {
            view.OnEditSelectSilence();
            QCOMPARE(view.GetSelStart(), first);
            QCOMPARE(view.GetSelEnd(), last);
        }
        // Behind the last stretch there is nothing more to find. The selection stays where it is
        // and does not start over at the front.
        view.OnEditSelectSilence();
        QCOMPARE(view.GetSelStart(), 215u);
        view.OnEditTrimSilence();
        // The stretch 0-34 has 35 frames and 215-243 has 29, which leaves 244 - 64 = 180. The
        // silence in the middle is kept.
        QCOMPARE(t.doc.GetFrameCount(), count - 35 - 29);
        QCOMPARE(view.GetLastFrame(), count - 35 - 29 - 1);
        view.OnEditUndo();
        view.OnEditUndo();
        QCOMPARE(t.doc.GetFrameCount(), count);
    }

    // Show Silence draws the background of the silent stretches' columns faintly, follows an edit
    // once the document has changed, and draws them as before when switched off.
    void showSilenceDrawsTheSilentColumnsFaintly() {
        ViewUnderTest t(FixtureFile("tone-gaps.mp3"), 600, kHeight);
        QVERIFY(t.opened);
        zview::CZorvelMP3View& view = *t.view;
        const QColor faint(40, 40, 80);
        // At zoom 1 frame f is the column at x = 50 + f; 78-125 is silent, 40-70 is tone.
        const auto top = [&](std::uint32_t f) { return t.Grab().pixelColor(At(f).x(), 0); };
        QCOMPARE(top(100), kBlack);
        view.OnViewSilence();
        QVERIFY(view.IsSilenceShown());
        QCOMPARE(top(100), faint);
        QCOMPARE(top(78), faint);
        QCOMPARE(top(55), kBlack);
        QCOMPARE(top(130), kBlack);

        // Erasing the leading 35 silent frames moves the stretch 35 columns left.
        view.OnEditSelectSilence();
        QCOMPARE(view.GetSelEnd(), 34u);
        view.OnEditClear();
        // The new stretches do not have to be there right after the erase, so this waits for them
        // while events are handled. Frame 100 has become frame 65, inside the stretch that moved
        // from 78-125 to 43-90.
        QTRY_COMPARE(top(100 - 35), faint);
        QCOMPARE(top(130 - 35), kBlack);

        view.OnViewSilence();
        QVERIFY(!view.IsSilenceShown());
        QCOMPARE(top(100 - 35), kBlack);
    }

    void pasteAtTheCursorSelectsThePastedFrames() {
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        // Selects 40 frames, both ends included, so each paste must add 40.
        Drag(view, 0, 39);
        view.OnEditCopy();
        view.DrawPlayCursor(100);
        view.OnEditPaste();
        QCOMPARE(t.doc.GetFrameCount(), 1040u);
        QCOMPARE(view.GetSelStart(), 100u);
        QCOMPARE(view.GetSelEnd(), 139u);
        // A cut puts its frames on the clipboard too, and they go in front of the cursor's frame.
        view.OnEditCut();
        view.DrawPlayCursor(5);
        view.OnEditPaste();
        QCOMPARE(t.doc.GetFrameCount(), 1040u);
        QCOMPARE(view.GetSelStart(), 5u);
        QCOMPARE(view.GetSelEnd(), 44u);
    }

    void pasteOfAnotherLayerIsRefusedAndTheClipStays() {
        // Must be there before the paste that is refused, and is declared first so that it
        // outlives both views.
        MessageLog messages;
        // The last argument is the layer code of the frame header, where 1 is Layer III and 2 is
        // Layer II.
        ViewUnderTest layer3(Levels(200), 600, kHeight, 1);
        ViewUnderTest layer2(Levels(200), 600, kHeight, 2);
        Drag(*layer2.view, 10, 19);
        layer2.view->OnEditCopy();
        layer3.view->DrawPlayCursor(50);
        layer3.view->OnEditPaste();
        QCOMPARE(layer3.doc.GetFrameCount(), 200u);
        // C2 B4 is the UTF-8 form of the acute accent used as an apostrophe. The hex escape ends
        // before the t, which is not a hex digit.
        QCOMPARE(messages.texts, std::vector<std::string>{"Different MPEG-Layer\ncan\xC2\xB4t insert"});
        // A refused paste leaves the selection alone instead of moving it to the cursor at 50.
        QCOMPARE(layer3.view->GetSelStart(), 0u);

        layer2.view->DrawPlayCursor(100);
        // The refusal must not use up the clip: its 10 frames still go into a document of their
        // own layer, and no second message appears.
        layer2.view->OnEditPaste();
        QCOMPARE(layer2.doc.GetFrameCount(), 210u);
        QCOMPARE(messages.texts.size(), size_t{1});
    }

    void clipboardContentFromElsewhereIsNeverPasted_data() {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QByteArray>("content");
        const QString ours = QString::fromLatin1(zdocument::ClipStore::kMimeType.data());
        // The text looks like a token but comes under a foreign type, so the type alone has to
        // rule it out. The rows below use the right type with content that this instance did not
        // issue.
        QTest::newRow("text") << QStringLiteral("text/plain") << QByteArray("zorvel-mp3-clip:0:1");
        QTest::newRow("another instance's token") << ours << QByteArray("zorvel-mp3-clip:0123456789abcdef:1");
        // The length is given because the content has zero bytes, at the first of which it would
        // otherwise end.
        QTest::newRow("an address in place of a token") << ours << QByteArray("\x10\x20\x30\x40\0\0\0\0", 8);
    }
    void clipboardContentFromElsewhereIsNeverPasted() {
        QFETCH(QString, mimeType);
        QFETCH(QByteArray, content);
        ViewUnderTest t(Levels(200), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        Drag(view, 10, 19);
        // Puts a real clip in place first, so there is something that could be pasted by mistake
        // once the clipboard has been replaced.
        view.OnEditCopy();
        auto* data = new QMimeData;
        data->setData(mimeType, content);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data);
        view.DrawPlayCursor(100);
        view.OnEditPaste();
        QCOMPARE(t.doc.GetFrameCount(), 200u);
        QCOMPARE(view.GetSelStart(), 10u);
    }

    void markerToolCreatesAndDeletesWhereClicked() {
        ViewUnderTest t(Levels(1000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        Drag(view, 10, 20);
        // The tool is static and shared by all views. It outlasts this view, so the test has to
        // end with no tool chosen.
        zview::CZorvelMP3View::SetMarkerTool(zview::CZorvelMP3View::MarkerTool::Create,
                                             zdocument::MarkerType::End);
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(300));
        QCOMPARE(t.doc.GetMarkerCount(), 1);
        QCOMPARE(t.doc.GetMarkers()[0].position, 300);
        QCOMPARE(t.doc.GetMarkers()[0].type, zdocument::MarkerType::End);
        // A click with the tool must not select the clicked frame as an ordinary click would.
        QCOMPARE(view.GetSelStart(), 10u);
        QCOMPARE(view.GetSelEnd(), 20u);

        zview::CZorvelMP3View::SetMarkerTool(zview::CZorvelMP3View::MarkerTool::Delete,
                                             zdocument::MarkerType::End);
        // Ten columns from the marker at 300 is too far to hit it, while the click three columns
        // away below does.
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(310));
        QCOMPARE(t.doc.GetMarkerCount(), 1);
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(303));
        QCOMPARE(t.doc.GetMarkerCount(), 0);

        // Escape goes back to selecting, and so does choosing the tool in use again.
        QTest::keyClick(&view, Qt::Key_Escape);
        QCOMPARE(zview::CZorvelMP3View::GetMarkerTool(), zview::CZorvelMP3View::MarkerTool::None);
        // With no tool chosen, a click selects its frame again.
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(400));
        QCOMPARE(view.GetSelStart(), 400u);
        zview::CZorvelMP3View::SetMarkerTool(zview::CZorvelMP3View::MarkerTool::Identify,
                                             zdocument::MarkerType::Plain);
        zview::CZorvelMP3View::SetMarkerTool(zview::CZorvelMP3View::MarkerTool::Identify,
                                             zdocument::MarkerType::Plain);
        QCOMPARE(zview::CZorvelMP3View::GetMarkerTool(), zview::CZorvelMP3View::MarkerTool::None);
    }

    void goingToAMarkerMovesTheCursorAndScrollsToIt() {
        ViewUnderTest t(Levels(5000), 600, kHeight);
        zview::CZorvelMP3View& view = *t.view;
        t.doc.AddMarker(3000, zdocument::MarkerType::Plain);
        view.GotoMarker(0);
        // The move may come later through the event loop, so cursor and window are waited for and
        // not read at once.
        QTRY_COMPARE(view.GetCursor(), 3000u);
        // The window starts ten frames ahead of the marker, so some of what precedes it stays in
        // sight.
        QTRY_COMPARE(view.GetFirstVisible(), 2990u);
        QTest::mouseClick(&view, Qt::LeftButton, {}, At(5));
        // Column 5 of the scrolled window is frame 2990 + 5, which shows that clicks follow the
        // new position.
        QCOMPARE(view.GetSelStart(), 2995u);
    }
};

Z_REGISTER_QTEST(ViewEdit);

#include "view_edit_test.moc"
