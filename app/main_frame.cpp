/*
 * Builds the main window and carries its commands to whoever handles them. MakeAction ties each
 * menu entry, button and key to a command id; triggering one runs RouteCommand, which walks the
 * active view, its document, this frame and the application until one knows the id.
 * UpdateCommandUI asks along the same route to enable and check the actions, on a timer and after
 * each command. The multimap actions_ holds pointers it does not own, and an action's destruction
 * removes its entry. Create() must run before the frame is used, and RestoreLayout() after it.
 */
#include "app/main_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>

#include "app/bundled_icon.h"
#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/fade_icons.h"
#include "app/marker_list.h"
#include "app/shell_document.h"
#include "app/zorvel_mp3_app.h"
#include "platform/qt-core/qt_settings.h"
#include "platform/setting_keys.h"
#include "view/frame_bars.h"
#include "view/info_bar.h"
#include "view/position_bar.h"
#include "view/zorvel_mp3_view.h"

namespace zapp {

namespace {

constexpr char kCommandProperty[] = "commandId";
// Menus, bars and title are polled at this period, so a change that announces itself nowhere shows
// after about 200 ms at the latest.
constexpr int kIdleUpdateMs = 200;
constexpr int kNoticeMs = 6000;
constexpr char kGeometryKey[] = "Window/Geometry";
constexpr char kStateKey[] = "Window/State";
// Raised when the bars change; an older layout is then ignored.
constexpr int kLayoutVersion = 1;

QSettings ProgramSettings() {
    // QSettings cannot be copied; returning it works because the temporary is built directly in
    // the caller's variable.
    return QSettings(QString::fromLatin1(zqt::kOrganisation), QString::fromLatin1(zqt::kApplication));
}

}  // namespace

CMainFrame::CMainFrame(CZorvelMP3App& app) : app_(app) {
    setWindowTitle(QString::fromLatin1(zplatform::kProgramName));
    setAcceptDrops(true);
}

CMainFrame::~CMainFrame() {
    // The actions die with their widgets after this frame's members are gone.
    for (const auto& [id, action] : actions_) {
        disconnect(action, &QObject::destroyed, this, nullptr);
    }
    idleTimer_.stop();
    // The area is a child widget, destroyed by the base class after this class's members. An
    // activation signal sent while it goes down would run the lambda from Create() on members that
    // no longer exist.
    if (mdiArea_ != nullptr) {
        disconnect(mdiArea_, nullptr, this, nullptr);
    }
    zview::FrameBars& bars = zview::CurrentFrameBars();
    // The record is shared, so it is emptied only while it still points at this frame's bar; bars
    // another frame has entered since stay in place.
    if (bars.infoBar == infoBar_) {
        bars = {};
    }
}

bool CMainFrame::Create() {
    setWindowIcon(zapp::BundledIcon(QStringLiteral(":/icons/app.png")));
    mdiArea_ = new QMdiArea(this);
    setCentralWidget(mdiArea_);
    // The view is switched first, so the refresh that follows already sees the new one as active.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        ActivateView(window);
        UpdateCommandUI();
    });

    // Both are made without a parent; the tool bars that take them in below become their owners.
    infoBar_ = new zview::CInfoBar;
    positionBar_ = new zview::CPositionBar;
    auto* infoHolder = new QToolBar(QCoreApplication::translate("MainFrame", "Infobar"), this);
    // saveState() and restoreState() identify bars by object name, so renaming one loses its place
    // in layouts already stored.
    infoHolder->setObjectName(QStringLiteral("infoBar"));
    infoHolder->addWidget(infoBar_);
    auto* positionHolder = new QToolBar(QCoreApplication::translate("MainFrame", "Audiobar"), this);
    positionHolder->setObjectName(QStringLiteral("audioBar"));
    positionHolder->addWidget(positionBar_);
    // These ids run parallel to ToolBars(): barIndex steps through both, so the two must keep the
    // same order and ToolBars() may hold no more than five bars.
    static const int kBarCommands[] = {cmd::kViewToolbar, cmd::kViewPlaybar, cmd::kViewZoombar,
                                       cmd::kViewFadebar, cmd::kViewMarkerbar};
    int barIndex = 0;
    for (const zapp::ToolBarDef& def : zapp::ToolBars()) {
        auto* bar = new QToolBar(def.title, this);
        bar->setObjectName(def.objectName);
        bar->setIconSize(QSize(16, 15));
        for (int id : def.buttons) {
            // An id of 0 in a bar's list stands for a separator.
            if (id == 0) {
                bar->addSeparator();
                continue;
            }
            QAction* action = MakeAction(id, zapp::PromptOf(id).toolTip, bar);
            const QString label = zapp::ButtonLabelOf(id);
            const QIcon drawn = zapp::FadeIconOf(id);
            // A button with a label takes its words and the drawn picture, which may be null. One
            // without a label must have a bundled picture.
            if (!label.isEmpty()) {
                action->setIconText(label);
                action->setIcon(drawn);
            } else {
                const QIcon fallback = zapp::BundledIcon(zapp::BundledIconOf(id));
                // A missing picture ends Create() here, before the menus, the keys and the timer
                // exist, so the caller must not go on with the frame.
                if (fallback.isNull()) {
                    return false;
                }
                const QString themeName = zapp::ThemeIconOf(id);
                // The desktop theme's icon is preferred; the bundled one appears where the theme
                // has none of that name.
                action->setIcon(themeName.isEmpty() ? fallback : QIcon::fromTheme(themeName, fallback));
            }
            const QString fadeTip = zapp::FadeToolTipOf(id);
            action->setToolTip(fadeTip.isEmpty() ? zapp::PromptOf(id).toolTip : fadeTip);
            bar->addAction(action);
        }
        // Index 3 is the fade bar in kBarCommands. The two wide bars are placed only when the loop
        // gets here, so ToolBars() needs at least four entries.
        if (barIndex == 3) {
            // The two wide bars start the second row, so the tool bars keep every button in view;
            // the fade and marker bars, which carry words, follow on a third.
            addToolBarBreak(Qt::TopToolBarArea);
            addToolBar(Qt::TopToolBarArea, infoHolder);
            addToolBar(Qt::TopToolBarArea, positionHolder);
            addToolBarBreak(Qt::TopToolBarArea);
        }
        if (barIndex == 3) {
            // The fade bar's pictures show each button's shape; its tooltips say what it does.
            bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        } else if (barIndex > 3) {
            bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        addToolBar(Qt::TopToolBarArea, bar);
        // The key is the command that shows or hides the bar, which is how UpdateCommand and
        // OnCommand find it through Bar().
        bars_[kBarCommands[barIndex++]] = bar;
    }
    // It must exist before the first UpdateCommandUI(), which refreshes the list without a null
    // check.
    markerList_ = new CMarkerList(this);
    addDockWidget(Qt::RightDockWidgetArea, markerList_);

    bars_[cmd::kViewInfobar] = infoHolder;
    bars_[cmd::kViewAudiobar] = positionHolder;
    zview::CurrentFrameBars() = {infoBar_, positionBar_};

    // Tool-bar buttons show their tooltips by themselves; their long prompts reach the status bar
    // through the actions' status tips, and the idle text returns when the prompt is cleared.
    messagePane_ = new QLabel(QCoreApplication::translate("MainFrame", "For Help, press F1"));
    statusBar()->addWidget(messagePane_, 1);
    // The macro only marks the words for translation; translate() looks them up in the loop. The
    // object name keeps the untranslated word, so a pane can be found in any language.
    for (const char* indicator :
         {QT_TRANSLATE_NOOP("MainFrame", "CAP"), QT_TRANSLATE_NOOP("MainFrame", "NUM"),
          QT_TRANSLATE_NOOP("MainFrame", "SCRL")}) {
        auto* pane = new QLabel(QCoreApplication::translate("MainFrame", indicator));
        pane->setObjectName(QString::fromLatin1(indicator));
        // The lock keys' state cannot be read portably; the panes are shown dimmed as when off.
        pane->setEnabled(false);
        statusBar()->addPermanentWidget(pane);
    }

    // Both sets of menus are built once and kept; ShowMenu() only swaps which of them the menu bar
    // holds.
    for (const zapp::MenuDef& def : zapp::MenuNoDocument()) {
        menusNoDocument_.push_back(BuildMenu(def));
    }
    for (const zapp::MenuDef& def : zapp::MenuWithDocument()) {
        menusWithDocument_.push_back(BuildMenu(def));
    }
    // Keys already taken. The program's own accelerators enter first and so win: if they bind
    // Ctrl+Y and the platform gives a standard command Ctrl+Y and Ctrl+Shift+Z, that command keeps
    // only Ctrl+Shift+Z.
    QList<QKeySequence> bound;
    for (const zapp::Accelerator& accelerator : zapp::Accelerators()) {
        QAction* action = MakeAction(accelerator.id, {}, this);
        action->setShortcut(QKeySequence(accelerator.keys, QKeySequence::PortableText));
        action->setShortcutContext(Qt::WindowShortcut);
        // A shortcut works only while its action belongs to a widget, and these appear in no menu
        // or bar, so the frame itself takes them.
        addAction(action);
        keyActions_ << action;
        bound << action->shortcut();
    }
    // A key bound twice would trigger neither command.
    for (const zapp::StandardAccelerator& standard : zapp::StandardAccelerators()) {
        QList<QKeySequence> keys;
        for (const QKeySequence& key : QKeySequence::keyBindings(standard.key)) {
            if (!bound.contains(key)) {
                keys << key;
                bound << key;
            }
        }
        if (keys.isEmpty()) {
            continue;
        }
        QAction* action = MakeAction(standard.id, {}, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        keyActions_ << action;
    }
    // Runs after the menus are built, because it inserts at the anchors FillMenu() recorded. The
    // empty list puts in the placeholder entry.
    RebuildRecentFiles({});
    ShowMenu(false);

    connect(&idleTimer_, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    idleTimer_.start(kIdleUpdateMs);
    UpdateCommandUI();
    return true;
}

// Makes one action for a command and records it under its id. A command can have several, such as
// a menu entry, a button and a key, so the map allows equal ids. The owner decides how long the
// action lives.
QAction* CMainFrame::MakeAction(int id, const QString& text, QObject* owner) {
    auto* action = new QAction(text, owner);
    action->setProperty(kCommandProperty, id);
    action->setStatusTip(zapp::PromptOf(id).statusText);
    connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    actions_.emplace(id, action);
    // Without this, deleting an owner or a recent-file entry would leave a dead pointer for
    // UpdateCommandUI() to use. The handler only compares the address, since by then the object is
    // no longer a whole QAction.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        auto [first, last] = actions_.equal_range(id);
        for (auto it = first; it != last; ++it) {
            if (it->second == action) {
                actions_.erase(it);
                // Erasing invalidates the iterator, so the loop has to end here; the action was
                // entered only once.
                break;
            }
        }
    });
    return action;
}

QMenu* CMainFrame::BuildMenu(const zapp::MenuDef& def) {
    auto* menu = new QMenu(def.title, this);
    FillMenu(menu, def.items);
    // Brings the states up to date just before the menu appears, instead of showing those of the
    // last timer tick.
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
    if (def.title == QLatin1String("&Window")) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { FillWindowList(menu); });
    }
    return menu;
}

namespace {

// The title as the window's frame shows it: its "[*]" placeholder becomes the unsaved-changes mark
// or nothing, and a doubled "[*][*]" stands for the text "[*]" itself, as Qt reads titles.
QString ShownTitle(const QWidget& window) {
    const QString title = window.windowTitle();
    const QLatin1String placeholder("[*]");
    QString shown;
    // In a modified window "a[*][*]b[*]" becomes "a[*]b*": the pair at index 1 gives the literal
    // text and moves i to 7, "b" is copied, and the single placeholder at 8 gives the mark.
    // Unmodified, the result is "a[*]b".
    for (qsizetype i = 0; i < title.size();) {
        if (title.mid(i, 3) != placeholder) {
            shown += title[i++];
        } else if (title.mid(i + 3, 3) == placeholder) {
            shown += placeholder;
            i += 6;
        } else {
            if (window.isWindowModified()) {
                shown += QLatin1Char('*');
            }
            i += 3;
        }
    }
    return shown;
}

}  // namespace

void CMainFrame::FillWindowList(QMenu* menu) {
    // The list is made afresh each time the menu opens, and deleting an action also takes it out
    // of the menu. These actions bypass MakeAction(), so the command refresh leaves them alone.
    for (QAction* action : windowListActions_) {
        delete action;
    }
    windowListActions_.clear();
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    if (windows.isEmpty()) {
        return;
    }
    windowListActions_.push_back(menu->addSeparator());
    for (int i = 0; i < windows.size(); ++i) {
        // The entry lives until the menu is next opened and can outlast its window; the QPointer
        // then turns null and the click does nothing.
        QPointer<QMdiSubWindow> window = windows[i];
        QAction* action = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(ShownTitle(*windows[i])));
        action->setCheckable(true);
        action->setChecked(windows[i] == mdiArea_->activeSubWindow());
        connect(action, &QAction::triggered, this, [this, window] {
            if (window != nullptr) {
                mdiArea_->setActiveSubWindow(window);
            }
        });
        windowListActions_.push_back(action);
    }
}

void CMainFrame::ClearBars() {
    infoBar_->SetMode(-1);
    infoBar_->SetSampleRate(-1);
    infoBar_->SetBitRate(-1);
    infoBar_->SetVersion(-1);
    infoBar_->SetLayer(-1);
    positionBar_->SetPosition(-1);
    positionBar_->SetTotal(-1);
    positionBar_->SetSelectionStart(-1);
    positionBar_->SetSelectionLength(-1);
}

// The id and the submenu together tell the kind of an item: 0 with no submenu is a separator, 0
// with one is a nested menu, and any other id is a command.
void CMainFrame::FillMenu(QMenu* menu, const std::vector<zapp::MenuItemDef>& items) {
    for (const zapp::MenuItemDef& item : items) {
        if (item.id == 0 && item.submenu.empty()) {
            menu->addSeparator();
        } else if (item.id == 0) {
            QMenu* submenu = menu->addMenu(item.text);
            FillMenu(submenu, item.submenu);
        } else if (item.id == cmd::kFileMruFirst) {
            // The entries of the recent-file list go in front of this invisible marker.
            QAction* marker = menu->addAction(QString());
            marker->setVisible(false);
            // Each menu with a recent-file list gets its own anchor, so RebuildRecentFiles() can
            // fill them all.
            recentAnchors_.emplace_back(menu, marker);
        } else {
            menu->addAction(MakeAction(item.id, item.text, menu));
        }
    }
}

void CMainFrame::RebuildRecentFiles(const QStringList& paths) {
    recentFiles_ = paths;
    for (QAction* action : recentActions_) {
        // Deleting an entry also removes it from actions_ through the destroyed handler of
        // MakeAction().
        delete action;
    }
    recentActions_.clear();
    for (auto& [menu, marker] : recentAnchors_) {
        if (paths.isEmpty()) {
            QAction* action =
                MakeAction(cmd::kFileMruFirst, QCoreApplication::translate("Menu", "Recent File"), menu);
            menu->insertAction(marker, action);
            recentActions_.push_back(action);
            continue;
        }
        // The id carries the position: the third path gets kFileMruFirst + 2 and a text starting
        // with "&3". Paths beyond kRecentFileCount are left out, as their ids would run past the
        // range.
        for (int i = 0; i < paths.size() && i < cmd::kRecentFileCount; ++i) {
            QString shown = QDir::toNativeSeparators(paths[i]);
            // A single "&" would mark a shortcut letter and vanish from the text, so "R&B" is
            // passed as "R&&B".
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* action =
                MakeAction(cmd::kFileMruFirst + i, QStringLiteral("&%1 %2").arg(i + 1).arg(shown), menu);
            menu->insertAction(marker, action);
            recentActions_.push_back(action);
        }
    }
    UpdateCommandUI();
}

void CMainFrame::ShowMenu(bool withDocument) {
    // Stops the timer from rebuilding the menu bar at every tick. menuShown_ lets the very first
    // call through, whatever showsDocumentMenu_ holds.
    if (menuShown_ && withDocument == showsDocumentMenu_) {
        return;
    }
    menuShown_ = true;
    showsDocumentMenu_ = withDocument;
    QMenuBar* bar = menuBar();
    // This only detaches the menus; they are children of the frame and stay alive for the next
    // swap.
    bar->clear();
    for (QMenu* menu : withDocument ? menusWithDocument_ : menusNoDocument_) {
        bar->addMenu(menu);
    }
}

QList<QMenu*> CMainFrame::CurrentMenus() const {
    const auto& menus = showsDocumentMenu_ ? menusWithDocument_ : menusNoDocument_;
    return {menus.begin(), menus.end()};
}

QList<QAction*> CMainFrame::ActionsFor(int id) const {
    QList<QAction*> found;
    auto [first, last] = actions_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        found << it->second;
    }
    return found;
}

// Null for an id without a bar. UpdateCommand and OnCommand use the result directly, so each bar
// id in their switches needs an entry made by Create().
QToolBar* CMainFrame::Bar(int viewCommand) const {
    const auto it = bars_.find(viewCommand);
    return it == bars_.end() ? nullptr : it->second;
}

void CMainFrame::ActivateView(QMdiSubWindow* window) {
    auto* child = dynamic_cast<CChildFrame*>(window);
    auto* view = child != nullptr ? dynamic_cast<zview::CZorvelMP3View*>(child->View()) : nullptr;
    // A null window only means the program went to the background; the view stays the active one.
    if (view == nullptr || view == activeView_) {
        return;
    }
    // Called before activeView_ changes, because the new view is also told which one it replaces.
    view->OnActivateView(true, view, activeView_);
    activeView_ = view;
}

CChildFrame* CMainFrame::ActiveChild() const {
    if (mdiArea_ == nullptr) {
        return nullptr;
    }
    QMdiSubWindow* active = mdiArea_->activeSubWindow();
    // activeSubWindow() is null while the program is in the background. currentSubWindow() still
    // gives the window in front, so menus, title and bars do not fall back to the state without a
    // document.
    if (active == nullptr && !mdiArea_->subWindowList().isEmpty()) {
        active = mdiArea_->currentSubWindow();
    }
    return dynamic_cast<CChildFrame*>(active);
}

// The active view first, then its document, this frame and the application.
std::vector<CommandTarget*> CMainFrame::CommandRoute() {
    std::vector<CommandTarget*> route;
    if (CChildFrame* child = ActiveChild()) {
        if (auto* view = dynamic_cast<CommandTarget*>(child->View())) {
            route.push_back(view);
        }
        // This may be null, so the loops over the route skip null targets.
        route.push_back(child->Document());
    }
    route.push_back(this);
    route.push_back(&app_);
    return route;
}

// The first target that knows the id decides, even if it answers "disabled"; those after it are
// not asked. Each gets a fresh state, so nothing is left over from one that declined. An id nobody
// knows comes out disabled.
CommandState CMainFrame::QueryCommand(int id) {
    for (CommandTarget* target : CommandRoute()) {
        CommandState state;
        if (target != nullptr && target->UpdateCommand(id, state)) {
            return state;
        }
    }
    return CommandState{false, false, false};
}

void CMainFrame::RouteCommand(int id) {
    for (CommandTarget* target : CommandRoute()) {
        CommandState state;
        if (target != nullptr && target->UpdateCommand(id, state)) {
            // The state is asked again because the one on display may be out of date, and key
            // actions stay enabled all the time. A disabled command ends here and is not offered
            // to the next target.
            if (state.enabled) {
                target->OnCommand(id);
            }
            break;
        }
    }
    UpdateCommandUI();
}

// Brings everything visible in line with the current documents. It runs several times a second, so
// steps with a visible cost are skipped when nothing changed. Before Create() has made the area it
// does nothing.
void CMainFrame::UpdateCommandUI() {
    if (mdiArea_ == nullptr) {
        return;
    }
    CChildFrame* child = ActiveChild();
    ShowMenu(child != nullptr);
    // With no document window left, no view remains to empty the bars.
    if (child == nullptr && hadChild_) {
        ClearBars();
    }
    // Remembered so that the bars are cleared once, when the last window goes, and not at each
    // tick afterwards.
    hadChild_ = child != nullptr;
    markerList_->Refresh(child != nullptr ? dynamic_cast<zview::CZorvelMP3View*>(child->View()) : nullptr);
    // The children's marks are set before the frame copies the active child's mark further down;
    // the other way round, its own would lag one refresh behind.
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        if (auto* frame = dynamic_cast<CChildFrame*>(window);
            frame != nullptr && frame->Document() != nullptr) {
            frame->setWindowModified(frame->Document()->IsModified());
        }
    }
    // The child's title carries the "[*]" mark, which this window then shows for the active one.
    QString title = QString::fromLatin1(zplatform::kProgramName);
    if (child != nullptr && child->Document() != nullptr) {
        title += QStringLiteral(" - ") + child->windowTitle();
    }
    if (windowTitle() != title) {
        setWindowTitle(title);
    }
    setWindowModified(child != nullptr && child->isWindowModified());
    int last = -1;
    CommandState state;
    for (const auto& [id, action] : actions_) {
        // The map keeps equal ids next to each other, so each command is asked about once and its
        // actions share the answer. Nothing called in this loop may delete an action, as that
        // would erase entries under it.
        if (id != last) {
            state = QueryCommand(id);
            last = id;
        }
        // Key actions are left enabled; RouteCommand() checks the state when the key is pressed.
        if (keyActions_.contains(action)) {
            continue;
        }
        action->setEnabled(state.enabled);
        // Checkable has to be set first, since setChecked() has no effect otherwise. Setting the
        // check mark does not emit triggered(), so no command runs, and it corrects the toggle Qt
        // makes on a click.
        action->setCheckable(state.checkable);
        if (state.checkable) {
            action->setChecked(state.checked);
        }
    }
}

// Returning true claims the command for this frame; false passes the question on to the
// application. The show and hide commands set only the check mark and leave `enabled` at its
// default.
bool CMainFrame::UpdateCommand(int id, CommandState& state) {
    const bool hasChild = ActiveChild() != nullptr;
    switch (id) {
        case cmd::kViewToolbar:
        case cmd::kViewPlaybar:
        case cmd::kViewZoombar:
        case cmd::kViewInfobar:
        case cmd::kViewAudiobar:
        case cmd::kViewFadebar:
        case cmd::kViewMarkerbar:
            state.checkable = true;
            state.checked = Bar(id)->isVisible();
            return true;
        case cmd::kViewMarkerList:
            state.checkable = true;
            state.checked = markerList_->isVisible();
            return true;
        case cmd::kViewStatusBar:
            state.checkable = true;
            state.checked = statusBar()->isVisible();
            return true;
        case cmd::kWindowCascade:
        case cmd::kWindowTile:
        case cmd::kWindowArrange:
        case cmd::kNextPane:
        case cmd::kPrevPane:
            state.enabled = hasChild;
            return true;
        default:
            return false;
    }
}

void CMainFrame::OnCommand(int id) {
    switch (id) {
        case cmd::kViewToolbar:
        case cmd::kViewPlaybar:
        case cmd::kViewZoombar:
        case cmd::kViewInfobar:
        case cmd::kViewAudiobar:
        case cmd::kViewFadebar:
        case cmd::kViewMarkerbar:
            Bar(id)->setVisible(!Bar(id)->isVisible());
            break;
        case cmd::kViewMarkerList:
            markerList_->setVisible(!markerList_->isVisible());
            break;
        case cmd::kViewStatusBar:
            statusBar()->setVisible(!statusBar()->isVisible());
            break;
        case cmd::kWindowCascade:
            mdiArea_->cascadeSubWindows();
            break;
        case cmd::kWindowTile:
            mdiArea_->tileSubWindows();
            break;
        case cmd::kWindowArrange: {
            // Minimised windows in a row along the bottom of the client area.
            int x = 0;
            for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
                if (window->isMinimized()) {
                    // Windows 160 pixels wide land at x = 0, 160 and 320, each with its lower edge
                    // on that of the viewport.
                    window->move(x, mdiArea_->viewport()->height() - window->height());
                    x += window->width();
                }
            }
            break;
        }
        case cmd::kNextPane:
            mdiArea_->activateNextSubWindow();
            break;
        case cmd::kPrevPane:
            mdiArea_->activatePreviousSubWindow();
            break;
        default:
            break;
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A false result keeps the window open with its documents. The layout is stored only once
    // closing is certain.
    if (app_.SaveAllModified()) {
        SaveLayout();
        app_.CloseAllDocuments();
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainFrame::SaveLayout() const {
    QSettings settings = ProgramSettings();
    // A value set is written out even when it is the same; an unchanged layout writes nothing.
    const auto keep = [&settings](const char* key, const QByteArray& value) {
        // A missing key reads as an empty array and would equal an empty value, hence the second
        // test.
        if (settings.value(key).toByteArray() != value || !settings.contains(key)) {
            settings.setValue(key, value);
        }
    };
    keep(kGeometryKey, saveGeometry());
    keep(kStateKey, saveState(kLayoutVersion));
}

// Call this after Create(), since restoreState() can place only bars that already exist. Without
// stored keys the default layout stays, and a state saved under another kLayoutVersion is refused.
void CMainFrame::RestoreLayout() {
    const QSettings settings = ProgramSettings();
    if (settings.contains(kGeometryKey)) {
        restoreGeometry(settings.value(kGeometryKey).toByteArray());
    }
    if (settings.contains(kStateKey)) {
        restoreState(settings.value(kStateKey).toByteArray(), kLayoutVersion);
    }
}

void CMainFrame::ShowNotice(const QString& text) {
    // The notice covers the message pane for six seconds, after which the idle text returns; the
    // lock-key panes stay in view throughout.
    statusBar()->showMessage(text, kNoticeMs);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // A file dropped here is read, never moved: the source keeps it whatever the drag proposed.
    if (event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    for (const QUrl& url : event->mimeData()->urls()) {
        // Only local files are opened, one after another in the order given; other URLs in the
        // same drop are passed over.
        if (url.isLocalFile()) {
            app_.OpenDocumentFile(url.toLocalFile(), CZorvelMP3App::OpenFrom::Drop);
        }
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace zapp
