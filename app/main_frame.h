#pragma once
// The main window: menu bar (one without a document, another with one), the movable bars at the top
// (standard, play and zoom tool bars, the info bar, the position bar as the audio bar), the document
// windows in an MDI area and the status bar. Every menu item, key and button is a QAction carrying its
// command number; the frame routes it to the active view, its document, itself, then the application.

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <map>
#include <vector>

#include "app/command_table.h"
#include "app/command_target.h"

namespace zview {
class CInfoBar;
class CPositionBar;
class CZorvelMP3View;
}  // namespace zview
class QMdiSubWindow;

namespace zapp {

class CChildFrame;
class CMarkerList;
class CZorvelMP3App;

class CMainFrame : public QMainWindow, public CommandTarget {
  public:
    explicit CMainFrame(CZorvelMP3App& app);
    ~CMainFrame() override;

    // Builds bars, menus and actions; false when the window cannot be made (a bundled image is missing).
    bool Create();

    QMdiArea* MdiArea() const { return mdiArea_; }
    CChildFrame* ActiveChild() const;
    zview::CInfoBar* InfoBar() const { return infoBar_; }
    zview::CPositionBar* PositionBar() const { return positionBar_; }
    CMarkerList* MarkerList() const { return markerList_; }
    QToolBar* Bar(int viewCommand) const;
    QLabel* MessagePane() const { return messagePane_; }

    // Runs every command's update handler, shows the menu that fits, and sets the frame's title.
    void UpdateCommandUI();
    // Carries out `id` through the command route when some link enables it.
    void RouteCommand(int id);
    CommandState QueryCommand(int id);

    bool ShowsDocumentMenu() const { return showsDocumentMenu_; }
    // The menus of the bar now shown.
    QList<QMenu*> CurrentMenus() const;
    // The actions that carry `id`: menu items of both menus, tool-bar buttons and keys.
    QList<QAction*> ActionsFor(int id) const;
    void RebuildRecentFiles(const QStringList& paths);

    bool UpdateCommand(int id, CommandState& state) override;
    void OnCommand(int id) override;

    // The window's geometry and the place of its bars, kept in the settings between runs.
    void SaveLayout() const;
    void RestoreLayout();
    // A few seconds in the status bar.
    void ShowNotice(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    std::vector<CommandTarget*> CommandRoute();
    QAction* MakeAction(int id, const QString& text, QObject* owner);
    QMenu* BuildMenu(const zapp::MenuDef& def);
    void FillMenu(QMenu* menu, const std::vector<zapp::MenuItemDef>& items);
    void ShowMenu(bool withDocument);
    void FillWindowList(QMenu* menu);
    void ClearBars();
    // Tells the view of a newly activated document window, which then fills the bars.
    void ActivateView(QMdiSubWindow* window);

    CZorvelMP3App& app_;
    QMdiArea* mdiArea_ = nullptr;
    zview::CInfoBar* infoBar_ = nullptr;
    zview::CPositionBar* positionBar_ = nullptr;
    QLabel* messagePane_ = nullptr;
    CMarkerList* markerList_ = nullptr;
    QPointer<zview::CZorvelMP3View> activeView_;
    std::map<int, QToolBar*> bars_;  // keyed by the View command that shows or hides each bar
    std::vector<QMenu*> menusNoDocument_;
    std::vector<QMenu*> menusWithDocument_;
    bool showsDocumentMenu_ = false;
    bool menuShown_ = false;
    bool hadChild_ = false;
    std::vector<QAction*> windowListActions_;
    std::multimap<int, QAction*> actions_;
    // The key actions stay enabled: RouteCommand asks the command's state when the key is pressed,
    // so a key works at once after a change the idle update has not seen yet.
    QList<QAction*> keyActions_;
    // Per File menu: the separator that ends the recent-file entries, and the entries now shown.
    std::vector<std::pair<QMenu*, QAction*>> recentAnchors_;
    std::vector<QAction*> recentActions_;
    QStringList recentFiles_;
    QTimer idleTimer_;
};

}  // namespace zapp
