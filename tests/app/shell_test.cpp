/*
 * Drives the main window as a user would, through routed commands, triggered menu entries, drops
 * and closing windows, and checks the menus, bars, documents and stored settings that result. The
 * first test class covers the frame itself, the second covers documents: opening, the limit of
 * three, the recent files and the questions on closing. Most tests build an application, call
 * InitInstance and then work on its main frame. Closing a document takes effect through the event
 * loop, so counts after it are polled.
 */
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <memory>

#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/main_frame.h"
#include "app/zorvel_mp3_app.h"
#include "tests/app/app_support.h"
#include "tests/qtsupport/qt_test_main.h"
#include "view/frame_bars.h"
#include "view/info_bar.h"
#include "view/position_bar.h"

namespace {

// Gives the titles of the top-level menus in the order of the menu bar, with the ampersands that
// mark their access keys.
QStringList MenuTitles(const zapp::CMainFrame& frame) {
    QStringList titles;
    for (QAction* action : frame.menuBar()->actions()) {
        titles << action->text();
    }
    return titles;
}

// The menu items and buttons of a command; its key actions, which the frame owns, stay enabled and
// are checked when pressed.
QList<QAction*> ShownActions(const zapp::CMainFrame& frame, int id) {
    QList<QAction*> shown;
    for (QAction* action : frame.ActionsFor(id)) {
        // The frame is the parent of its key actions, so comparing the parent leaves those out.
        if (action->parent() != &frame) {
            shown << action;
        }
    }
    return shown;
}

// An empty list gives false, since all_of alone would be true for a command that has no menu item
// or button.
bool AllEnabled(const zapp::CMainFrame& frame, int id) {
    const QList<QAction*> actions = ShownActions(frame, id);
    return !actions.isEmpty() &&
           std::all_of(actions.begin(), actions.end(), [](QAction* a) { return a->isEnabled(); });
}

// Not the opposite of AllEnabled: a command with one enabled and one disabled item fails both, and
// so does a command with none.
bool NoneEnabled(const zapp::CMainFrame& frame, int id) {
    const QList<QAction*> actions = ShownActions(frame, id);
    return !actions.isEmpty() &&
           std::none_of(actions.begin(), actions.end(), [](QAction* a) { return a->isEnabled(); });
}

// A drag that offers a move as well, as file managers do; gives the action the drop took.
Qt::DropAction DropOn(QWidget& target, const QMimeData& data) {
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
    // The proposed action is set to move on purpose, so a target that just accepts the proposal
    // would be seen to take a move.
    enter.setDropAction(Qt::MoveAction);
    // sendEvent delivers at once and returns after the target has handled the event, so the result
    // can be read straight from the event on the stack.
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(&target, &drop);
    // A drop that nobody accepted still carries its proposed action, so it is reported as
    // IgnoreAction instead.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// A document that is always modified and records the shell's calls in order.
class RecordingDoc final : public zapp::CShellDocument {
  public:
    // The log and the answer are shared with the test, which can read the calls after the document
    // is gone and change the answer while it is still open.
    RecordingDoc(std::shared_ptr<QStringList> log, std::shared_ptr<bool> saveAnswer)
        : log_(std::move(log)), saveAnswer_(std::move(saveAnswer)) {
        // Modified from the start, so closing it has a reason to ask about saving.
        base_.SetModifiedFlag(true);
    }
    zdocument::CDocumentBase& Base() override { return base_; }
    const zdocument::CDocumentBase& Base() const override { return base_; }
    bool OnNewDocument() override { return true; }
    zdocument::OpenResult OnOpenDocument(const QString&) override { return {true, {}}; }
    zdocument::SaveResult OnSaveDocument(const QString&) override {
        return {zdocument::SaveStatus::Saved, {}};
    }
    void PausePlayback() override { *log_ << QStringLiteral("pause"); }
    // Notes the question and returns the answer as it stands at that moment. False stands for a
    // user who cancels, and the window or the program must then stay open.
    bool SaveModified() override {
        *log_ << QStringLiteral("ask");
        return *saveAnswer_;
    }
    // Returning false leaves every command unclaimed by the document, so the state of a command
    // has to come from elsewhere.
    bool UpdateCommand(int, zapp::CommandState&) override { return false; }
    void OnCommand(int) override {}

  private:
    zdocument::CDocumentBase base_;
    std::shared_ptr<QStringList> log_;
    std::shared_ptr<bool> saveAnswer_;
};

}  // namespace

// Tests of the main frame itself: menus, keys, buttons, bars, help and the status bar.
class ShellFrame : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls init before each test function, so the tests do not depend on the order in which
    // they run.
    void init() { apptest::ClearSettings(); }

    void startsWithMenu128AndNoDocument() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        QVERIFY(frame.isVisible());
        QCOMPARE(app.DocumentCount(), 0);
        QVERIFY(frame.MdiArea()->subWindowList().isEmpty());
        QVERIFY(!frame.ShowsDocumentMenu());
        QCOMPARE(MenuTitles(frame), (QStringList{"&File", "&View", "&Help"}));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Zorvel MP3"));
        // The views reach the bars through this shared lookup, so it has to name the bars of the
        // frame that was just built.
        QCOMPARE(zview::CurrentFrameBars().infoBar, frame.InfoBar());
        QCOMPARE(zview::CurrentFrameBars().positionBar, frame.PositionBar());
    }

    // Flattens the current menus into pairs of command id and text and compares them, in order,
    // with the list for no document and then the list for an open one. A moved, added or renamed
    // item fails the test and needs a change in these tables.
    void menusCarryEveryCommandWithItsText() {
        using Items = std::vector<std::pair<int, QString>>;
        const Items noDocument = {
            {57600, "&New\tCtrl+N"},   {57601, "&Open...\tCtrl+O"}, {57606, "P&rint Setup..."},
            {147, "Configuration..."}, {57616, "Recent File"},      {57665, "E&xit"},
            {59392, "&Toolbar"},       {59393, "&Status Bar"},      {57667, "&Help Topics"},
            {32787, "&Quellix"},       {57664, "&About..."},
        };
        const Items withDocument = {
            {57600, "&New\tCtrl+N"},
            {57601, "&Open...\tCtrl+O"},
            {57602, "&Close"},
            {57603, "&Save\tCtrl+S"},
            {57604, "Save &As..."},
            {32796, "Save Se&lection As..."},
            {32795, "Spli&t..."},
            {57607, "&Print...\tCtrl+P"},
            {57609, "Print Pre&view"},
            {57606, "P&rint Setup..."},
            {147, "Configuration..."},
            {57612, "Sen&d..."},
            {57616, "Recent File"},
            {57665, "E&xit"},
            {57643, "&Undo\tCtrl+Z"},
            {57644, "&Redo\tCtrl+Shift+Z"},
            {57635, "Cu&t\tCtrl+X"},
            {57634, "&Copy\tCtrl+C"},
            {57637, "&Paste\tCtrl+V"},
            {57632, "&Erase selection\tDel"},
            {57633, "C&lear unselected"},
            {57642, "Select &All\tCtrl+A"},
            {32792, "Select &Silence"},
            {32793, "T&rim Silence at Both Ends"},
            {32794, "&Normalize..."},
            {32801, "Fade &in"},
            {32802, "Fade &out"},
            {32803, "&Autofade"},
            {32804, "&Delete fade"},
            {32805, "Curve &1"},
            {32806, "Curve &2"},
            {32807, "Curve &3"},
            {32808, "Curve &4"},
            {32809, "Level do&wn"},
            {32810, "Level u&p"},
            {32819, "Op&tions..."},
            {59392, "&Toolbar"},
            {59426, "&Playbar"},
            {59427, "&Zoombar"},
            {59428, "&Fadebar"},
            {59429, "&Markerbar"},
            {59430, "Mar&kers"},
            {59431, "Show &Silence"},
            {59424, "&Audiobar"},
            {59425, "&Infobar"},
            {59393, "&Statusbar"},
            {32785, "&in\tCtrl++"},
            {32783, "&normal"},
            {32784, "&out\tCtrl+-"},
            {32790, "to &fit\tCtrl+0"},
            {32791, "to &selection"},
            {32773, "from &beginning"},
            {32780, "be&hind selection"},
            {32781, "&selected"},
            {32774, "&unselected"},
            {32776, "from &position"},
            {32777, "&complete"},
            {32778, "st&op"},
            {32779, "p&ause"},
            {32789, "play or s&top\tSpace"},
            {32782, "&loop mode"},
            {57648, "&New Window"},
            {57650, "&Cascade"},
            {57651, "&Tile"},
            {57649, "&Arrange Icons"},
            {57667, "&Help Topics"},
            {32787, "&Quellix"},
            {57664, "&About..."},
        };
        QTemporaryDir dir;
        const QString path = apptest::WriteSilentMp3(dir.filePath("a.mp3"));
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        // The state without a document has to come first, as the second pass opens a file and
        // leaves it open.
        for (bool withDoc : {false, true}) {
            if (withDoc) {
                QVERIFY(app.OpenDocumentFile(path));
                QCOMPARE(MenuTitles(frame),
                         (QStringList{"&File", "&Edit", "&View", "&Zoom", "&Play", "&Window", "&Help"}));
            }
            Items shown;
            for (QMenu* menu : frame.CurrentMenus()) {
                apptest::CollectItems(menu, shown);
            }
            const Items& expected = withDoc ? withDocument : noDocument;
            // The sizes must match before the loop, which indexes both lists by the same number.
            QCOMPARE(shown.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                QCOMPARE(shown[i].first, expected[i].first);
                // Once a file was opened, the recent-file list takes the place of its placeholder.
                const bool listed = withDoc && expected[i].first == zapp::cmd::kFileMruFirst;
                // For the recent-file item the expected text is built from the path: the first
                // entry reads &1, a space and the full name of the file just opened.
                QCOMPARE(shown[i].second, listed ? "&1 " + path : expected[i].second);
            }
        }
    }

    // Looks for the keys among the frame's own actions. Several keys may carry one command, such
    // as Ctrl+Z and Alt+Backspace for 57643, but no key may appear twice.
    void acceleratorsCarryTheirCommands() {
        const std::pair<const char*, int> keys[] = {
            {"Ctrl+N", 57600},       {"Ctrl+O", 57601},        {"Ctrl+S", 57603},   {"Ctrl+P", 57607},
            {"Ctrl+Z", 57643},       {"Alt+Backspace", 57643}, {"Ctrl+X", 57635},   {"Shift+Del", 57635},
            {"Ctrl+C", 57634},       {"Ctrl+Ins", 57634},      {"Ctrl+V", 57637},   {"Shift+Ins", 57637},
            {"F6", 57680},           {"Shift+F6", 57681},      {"Shift+F1", 57669}, {"F1", 57670},
            {"Ctrl+Shift+Z", 57644}, {"Ctrl+Y", 57644},        {"Ctrl+A", 57642},   {"Space", 32789},
            {"Ctrl+0", 32790},
        };
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        int bound = 0;
        const QList<QAction*> actions = frame.actions();
        QList<QKeySequence> seen;
        for (QAction* action : actions) {
            // A frame-wide shortcut on plain Delete would take the key before the view gets it, so
            // its presence is a failure in itself.
            if (action->shortcut() == QKeySequence(Qt::Key_Delete)) {
                QFAIL("the Delete key alone belongs to the view");
            }
            // A key bound to two actions triggers neither.
            for (const QKeySequence& key : action->shortcuts()) {
                // Also compares the several shortcuts of one action with each other, since each
                // key goes into the same list.
                QVERIFY2(!seen.contains(key), qPrintable(key.toString()));
                seen << key;
            }
        }
        for (const auto& [key, id] : keys) {
            // PortableText reads the key names the same way in any interface language.
            const QKeySequence sequence(QString::fromLatin1(key), QKeySequence::PortableText);
            const bool found = std::any_of(actions.begin(), actions.end(), [&](QAction* a) {
                // The key and the command id must sit on the same action; finding them on two
                // different ones is not enough.
                return a->shortcuts().contains(sequence) && a->property("commandId").toInt() == id;
            });
            QVERIFY2(found, key);
            ++bound;
        }
        QCOMPARE(bound, int(std::size(keys)));
    }

    // With no document open the play and zoom commands must be shown but disabled, while New and
    // Open stay usable.
    void playAndZoomButtonsNeedAView() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        // NoneEnabled is false for an id without any item or button, so this also proves that each
        // of these commands is on display.
        for (int id : {32773, 32780, 32781, 32774, 32776, 32777, 32778, 32779, 32785, 32783, 32784}) {
            QVERIFY2(NoneEnabled(frame, id), qPrintable(QString::number(id)));
        }
        QVERIFY(AllEnabled(frame, 57600));
        QVERIFY(AllEnabled(frame, 57601));

        QToolBar* playBar = frame.Bar(zapp::cmd::kViewPlaybar);
        QAction* complete = nullptr;
        // Finds the button by its command id, not by its place on the bar, so reordering the
        // buttons does not disturb the test.
        for (QAction* action : playBar->actions()) {
            if (action->property("commandId").toInt() == zapp::cmd::kPlayComplete) {
                complete = action;
            }
        }
        QVERIFY(complete != nullptr);
        // The tip is read from the widget that the bar made for the action, which is what the user
        // points at.
        QCOMPARE(playBar->widgetForAction(complete)->toolTip(), QStringLiteral("Play audio"));
        QCOMPARE(complete->statusTip(), QStringLiteral("Play audio"));
        QVERIFY(!complete->icon().isNull());
    }

    // Routes each command twice: the first call hides the bar and clears its check mark, the
    // second shows it again. The state is therefore unchanged for the next id.
    void viewCommandsToggleTheirBars() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        for (int id : {59392, 59426, 59427, 59428, 59429, 59424, 59425, 59393}) {
            // The status bar is reached through QMainWindow, while the other bars are looked up by
            // the command that toggles them.
            QWidget* bar = id == 59393 ? static_cast<QWidget*>(frame.statusBar()) : frame.Bar(id);
            QVERIFY(bar != nullptr);
            QVERIFY(bar->isVisible());
            QVERIFY(frame.QueryCommand(id).checked);
            frame.RouteCommand(id);
            QVERIFY2(!bar->isVisible(), qPrintable(QString::number(id)));
            QVERIFY(!frame.QueryCommand(id).checked);
            frame.RouteCommand(id);
            QVERIFY(bar->isVisible());
        }
        // The info and position displays must lie inside the bars these two commands toggle;
        // otherwise hiding the bar would leave them on screen.
        QVERIFY(frame.Bar(59425)->isAncestorOf(frame.InfoBar()));
        QVERIFY(frame.Bar(59424)->isAncestorOf(frame.PositionBar()));
    }

    void helpCommandsOpenTheUserGuide() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        for (int id : {zapp::cmd::kHelpFinder, zapp::cmd::kHelp, zapp::cmd::kContextHelp}) {
            app.MainFrame()->RouteCommand(id);
            QTextBrowser* guide = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                // The guide is a top-level window of its own. Asking for a visible one skips a
                // browser that was closed but still exists.
                if (auto* browser = qobject_cast<QTextBrowser*>(window); browser && browser->isVisible()) {
                    guide = browser;
                }
            }
            QVERIFY(guide != nullptr);
            QCOMPARE(guide->documentTitle(), QStringLiteral("Zorvel MP3 Help"));
            // Closed before the next command, so each of the three has to bring the guide up
            // itself and cannot pass on a window left open by the one before.
            guide->close();
        }
    }

    void statusBarShowsIdleTextAndIndicators() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        QCOMPARE(frame.MessagePane()->text(), QStringLiteral("For Help, press F1"));
        for (const char* name : {"CAP", "NUM", "SCRL"}) {
            // The panes are found by object name, which must equal the text they show.
            auto* pane = frame.statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY2(pane != nullptr && pane->text() == QLatin1String(name), name);
        }
    }
};

// Tests of what happens to documents and their windows, and of what is stored between runs.
class ShellDocuments : public QObject {
    Q_OBJECT

  private slots:
    void init() { apptest::ClearSettings(); }

    void commandLineFileOpensIntoOneChildWithMenu129() {
        QTemporaryDir dir;
        const QString path = apptest::WriteSilentMp3(dir.filePath("song.mp3"));
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({path}));
        zapp::CMainFrame& frame = *app.MainFrame();
        QCOMPARE(app.DocumentCount(), 1);
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 1);
        QVERIFY(frame.ShowsDocumentMenu());
        // The [*] is Qt's placeholder for the modified mark; it stays in the stored title and is
        // replaced when the title is shown.
        QCOMPARE(frame.windowTitle(), QStringLiteral("Zorvel MP3 - song.mp3[*]"));
        QVERIFY(AllEnabled(frame, zapp::cmd::kFileClose));

        // The same file again is the same document.
        QCOMPARE(app.OpenDocumentFile(path), frame.ActiveChild()->Document());
        QCOMPARE(app.DocumentCount(), 1);

        // Values a view pushed do not outlive the last document window.
        zview::CurrentFrameBars().infoBar->SetMode(3);
        zview::CurrentFrameBars().positionBar->SetTotal(65000);
        frame.RouteCommand(zapp::cmd::kFileClose);
        // The window and its document go away through the event loop, so the count is polled and
        // not read once.
        QTRY_COMPARE(app.DocumentCount(), 0);
        QTRY_VERIFY(!frame.ShowsDocumentMenu());
        QCOMPARE(frame.InfoBar()->Control(zview::CInfoBar::kModeId)->text(), QString());
        QCOMPARE(frame.PositionBar()->Control(zview::CPositionBar::kTotalId)->text(), QString());
    }

    // Each file named opens, up to three; one that cannot be opened, or holds no audio, says why and
    // the editor runs on.
    void commandLineFilesOpenUpToThreeAndFailuresLeaveTheEditorRunning() {
        QTemporaryDir dir;
        const QString missing = dir.filePath("missing.mp3");
        QFile text(dir.filePath("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no audio in here\n");
        text.close();
        // The order matters: the two bad names come first and must not use up places, and the last
        // good file must be the one that is turned away.
        QStringList files{missing, text.fileName()};
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
            files << apptest::WriteSilentMp3(dir.filePath(name));
        }
        apptest::MessageBoxAnswerer answerer;
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance(files));
        // Of the six names, two fail, a, b and c open, and d goes over the limit. That makes three
        // documents and three messages, in the order of the command line.
        QCOMPARE(app.DocumentCount(), 3);
        QCOMPARE(app.MainFrame()->MdiArea()->subWindowList().size(), 3);
        QCOMPARE(answerer.texts.size(), 3);
        QCOMPARE(answerer.texts[0], missing + "\ncan't open!\nNo such file or directory");
        QCOMPARE(answerer.texts[1], text.fileName() + "\nholds no MPEG audio frames.");
        QVERIFY(answerer.texts[2].contains("At most 3 documents"));
        // The message about the limit must end with the name of the file that was left out, here
        // d.mp3.
        QVERIFY(answerer.texts[2].endsWith(files.last()));
        // A file that was read but holds no audio must not enter the recent list.
        QVERIFY(!app.RecentFiles().contains(text.fileName()));
        QCOMPARE(answerer.withoutItsWindow, QStringList());
    }

    // Opens one file and two more windows on it, then checks that each window starts at least one
    // title bar below the one before and still fits into the client area.
    void newWindowsCascadeBelowTheTitleBarsBeforeThem() {
        QTemporaryDir dir;
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({apptest::WriteSilentMp3(dir.filePath("a.mp3"))}));
        zapp::CMainFrame& frame = *app.MainFrame();
        frame.RouteCommand(zapp::cmd::kWindowNew);
        frame.RouteCommand(zapp::cmd::kWindowNew);
        // Creation order is needed here: the checks compare each window with the one made just
        // before it, and stacking order would put them differently.
        const QList<QMdiSubWindow*> windows = frame.MdiArea()->subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(windows.size(), 3);
        // Taken from the style in use, so the distance fits whatever theme the test runs under.
        const int titleBar = windows[0]->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows[0]);
        for (int i = 1; i < windows.size(); ++i) {
            QVERIFY(windows[i]->geometry().top() >= windows[i - 1]->geometry().top() + titleBar);
            QVERIFY(windows[i]->geometry().bottom() <= frame.MdiArea()->height());
        }
    }

    // Hides one bar and resizes the window in a first run, then expects a second run to show the
    // same. The inner scope ends the first application before the second starts, so the state has
    // to pass through the stored settings.
    void barsAndGeometryComeBackOnTheNextRun() {
        QRect geometry;
        {
            zapp::CZorvelMP3App app;
            QVERIFY(app.InitInstance({}));
            app.MainFrame()->RouteCommand(zapp::cmd::kViewFadebar);
            QVERIFY(!app.MainFrame()->Bar(zapp::cmd::kViewFadebar)->isVisible());
            app.MainFrame()->resize(700, 500);
            // Copied while the frame still exists; the second run is compared with this size.
            geometry = app.MainFrame()->geometry();
        }
        zapp::CZorvelMP3App again;
        QVERIFY(again.InitInstance({}));
        QVERIFY(!again.MainFrame()->Bar(zapp::cmd::kViewFadebar)->isVisible());
        // A bar that was left alone must still be visible, so restoring the state does not simply
        // hide them all.
        QVERIFY(again.MainFrame()->Bar(zapp::cmd::kViewZoombar)->isVisible());
        QCOMPARE(again.MainFrame()->size(), geometry.size());
    }

    // Fills the program with three documents and tries each way to a fourth: open, new, a recent
    // entry and a drop. None may add one, and closing a window makes room again.
    void threeDocumentsDisableNewAndOpen() {
        QTemporaryDir dir;
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        const QString fourth = apptest::WriteSilentMp3(dir.filePath("d.mp3"));
        // Opened and closed first so that the recent list holds a file that is not open later.
        // Choosing an open file would just return its document and never meet the limit.
        QVERIFY(app.OpenDocumentFile(fourth));
        frame.RouteCommand(zapp::cmd::kFileClose);
        QTRY_COMPARE(app.DocumentCount(), 0);
        QCOMPARE(app.RecentFiles().front(), fourth);

        QVERIFY(app.OpenDocumentFile(apptest::WriteSilentMp3(dir.filePath("a.mp3"))));
        // An unnamed new document counts towards the limit like an opened one.
        QVERIFY(app.NewDocument());
        QVERIFY(app.OpenDocumentFile(apptest::WriteSilentMp3(dir.filePath("b.mp3"))));
        QCOMPARE(app.DocumentCount(), 3);
        // Brings the enabled state of the items up to date now, without waiting for an idle
        // moment.
        frame.UpdateCommandUI();
        QVERIFY(NoneEnabled(frame, zapp::cmd::kFileNew));
        QVERIFY(NoneEnabled(frame, zapp::cmd::kFileOpen));

        QCOMPARE(app.OpenDocumentFile(apptest::WriteSilentMp3(dir.filePath("c.mp3"))), nullptr);
        QCOMPARE(app.NewDocument(), nullptr);
        // The entry is found by its place in the list: the command id is the first recent-file id
        // plus the index, so an entry at index 2 has the first id plus 2.
        const int recent = zapp::cmd::kFileMruFirst + int(app.RecentFiles().indexOf(fourth));
        // Recent entries stay enabled at the limit, so choosing one has to be refused when it is
        // carried out.
        QVERIFY(AllEnabled(frame, recent));
        QAction* entry = frame.ActionsFor(recent).front();
        entry->trigger();
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(dir.filePath("c.mp3"))});
        QVERIFY(frame.statusBar()->currentMessage().contains(QStringLiteral("close one")));
        // Cleared so that the text checked after the drop must come from the drop itself.
        frame.statusBar()->clearMessage();
        DropOn(frame, dropped);
        QCOMPARE(app.DocumentCount(), 3);
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 3);
        QVERIFY(frame.statusBar()->currentMessage().contains(QStringLiteral("c.mp3")));

        // Closes one window from the MDI area itself; with one window per document, this frees one
        // place.
        frame.MdiArea()->subWindowList().front()->close();
        QTRY_COMPARE(app.DocumentCount(), 2);
        frame.UpdateCommandUI();
        QVERIFY(AllEnabled(frame, zapp::cmd::kFileNew));
        QCOMPARE(DropOn(frame, dropped), Qt::CopyAction);  // never a move: the file stays where it was
        QCOMPARE(app.DocumentCount(), 3);
        // The drop opened the file where it lies, so the file must still be on disk.
        QVERIFY(QFileInfo::exists(dir.filePath("c.mp3")));
    }

    // Replaces the file dialog with a function that records the folder and filter it is given, and
    // checks that the folder of the chosen file is where the next dialog starts.
    void fileOpenStoresDefaultDirWithItsSeparator() {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("music");
        const QString chosen = apptest::WriteSilentMp3(dir.filePath("music/x.mp3"));
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        QStringList folders;
        QString filter;
        app.chooseFileToOpen = [&](const QString& folder, const QString& shownFilter) {
            folders << folder;
            filter = shownFilter;
            // The first call chooses a file, the second returns an empty string as a cancelled
            // dialog does. The document count below therefore stays at one.
            return folders.size() == 1 ? chosen : QString();
        };
        app.MainFrame()->RouteCommand(zapp::cmd::kFileOpen);
        app.MainFrame()->RouteCommand(zapp::cmd::kFileOpen);
        // With nothing stored, the first dialog gets an empty folder. The second gets the folder
        // of x.mp3 with its closing slash, the same text that must be in the settings.
        QCOMPARE(folders, (QStringList{QString(), dir.filePath("music/")}));
        QCOMPARE(filter, QStringLiteral("audio files (MP3) (*.mp3 *.l3 *.rif *.wav);;"
                                        "raw audio files (MP3) (*.mp3 *.l3);;all files (*)"));
        QCOMPARE(app.DocumentCount(), 1);
        QSettings settings(QStringLiteral("Quellix Zidevavidevezo"), QStringLiteral("Zorvel MP3"));
        QCOMPARE(settings.value("Settings/DefaultDir").toString(), dir.filePath("music/"));
    }

    // Opens six files in one run and expects the newest five in the menu, in the settings and in
    // the next run.
    void recentFileListKeepsFiveAcrossRuns() {
        QTemporaryDir dir;
        QStringList opened;
        {
            zapp::CZorvelMP3App app;
            QVERIFY(app.InitInstance({}));
            for (int i = 0; i < 6; ++i) {
                // Prepending keeps the list newest first, like the recent list: after six files it
                // runs from f5 down to f0, and the first five leave out f0.
                opened.prepend(apptest::WriteSilentMp3(dir.filePath(QStringLiteral("f%1.mp3").arg(i))));
                QVERIFY(app.OpenDocumentFile(opened.front()));
                // Closed before the next file is opened, as six documents would go over the limit
                // of three.
                app.MainFrame()->RouteCommand(zapp::cmd::kFileClose);
                QTRY_COMPARE(app.DocumentCount(), 0);
            }
            QCOMPARE(app.RecentFiles(), opened.mid(0, 5));
            const QList<QAction*> first = app.MainFrame()->ActionsFor(zapp::cmd::kFileMruFirst);
            QVERIFY(!first.isEmpty());
            QCOMPARE(first.front()->text(), "&1 " + opened.front());
            // The first id plus 5 would be the sixth entry, and there must be no action for it.
            QVERIFY(app.MainFrame()->ActionsFor(zapp::cmd::kFileMruFirst + 5).isEmpty());
        }
        QSettings settings(QStringLiteral("Quellix Zidevavidevezo"), QStringLiteral("Zorvel MP3"));
        // The stored names count from 1, so File1 is index 0, here f5, and File5 is index 4, here
        // f1.
        QCOMPARE(settings.value("Recent File List/File1").toString(), opened[0]);
        QCOMPARE(settings.value("Recent File List/File5").toString(), opened[4]);
        QVERIFY(!settings.contains("Recent File List/File6"));

        zapp::CZorvelMP3App again;
        QVERIFY(again.InitInstance({}));
        QCOMPARE(again.RecentFiles(), opened.mid(0, 5));
    }

    // Closes two windows of one modified document. Only the last one may pause playback and ask,
    // in that order, and a refusal must keep both window and document.
    void closingTheLastWindowPausesThenAsksToSave() {
        auto log = std::make_shared<QStringList>();
        auto answer = std::make_shared<bool>(false);
        zapp::CZorvelMP3App app;
        // The factory must be in place before a document is created. It copies the two shared
        // pointers, so the test and the documents use the same log and answer.
        app.Template().documentFactory = [=] { return std::make_unique<RecordingDoc>(log, answer); };
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        QVERIFY(app.NewDocument());
        frame.RouteCommand(zapp::cmd::kWindowNew);
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 2);

        // Another window of the document remains: no question.
        frame.MdiArea()->subWindowList().back()->close();
        QTRY_COMPARE(frame.MdiArea()->subWindowList().size(), 1);
        QVERIFY(log->isEmpty());

        frame.MdiArea()->subWindowList().front()->close();
        // The answer was false, so the close is turned down at once; the log can be read straight
        // away and the window must still be there.
        QCOMPARE(*log, (QStringList{"pause", "ask"}));
        QCOMPARE(app.DocumentCount(), 1);
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 1);

        *answer = true;
        // The same window is closed again, now with an answer that allows it, so the document goes
        // as well.
        frame.MdiArea()->subWindowList().front()->close();
        QTRY_COMPARE(app.DocumentCount(), 0);
    }

    // Leaves the program with two modified documents, first with the question refused and then
    // with it accepted.
    void exitAsksToSaveModifiedDocuments() {
        auto log = std::make_shared<QStringList>();
        auto answer = std::make_shared<bool>(false);
        zapp::CZorvelMP3App app;
        app.Template().documentFactory = [=] { return std::make_unique<RecordingDoc>(log, answer); };
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        QVERIFY(app.NewDocument());
        QVERIFY(app.NewDocument());
        frame.RouteCommand(zapp::cmd::kAppExit);
        // The first refusal ends the exit, so the second document is not asked and the log holds a
        // single entry.
        QCOMPARE(*log, QStringList{"ask"});
        QVERIFY(frame.isVisible());
        QCOMPARE(app.DocumentCount(), 2);

        *answer = true;
        // close returns true only when the frame accepted the close event, so this shows that no
        // document held it back.
        QVERIFY(frame.close());
        // One question from the refused exit and two from this one, as both documents are asked
        // again: 1 + 2 = 3.
        QCOMPARE(log->count("ask"), 3);
        QTRY_COMPARE(app.DocumentCount(), 0);
    }
};

Z_REGISTER_QTEST(ShellFrame);
Z_REGISTER_QTEST(ShellDocuments);

#include "shell_test.moc"
