#pragma once
// The application object: settings, the document template, the main frame, the documents (at most
// three at once), the recent-file list, and the commands that belong to no document.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/command_target.h"
#include "app/document_template.h"

class QTextBrowser;
namespace zqt {
class QtSettings;
class QtUiServices;
}  // namespace zqt

namespace zapp {

class CChildFrame;
class CMainFrame;

class CZorvelMP3App : public QObject, public CommandTarget {
  public:
    static constexpr int kMaxDocuments = 3;

    CZorvelMP3App();
    ~CZorvelMP3App() override;

    // Installs the services, builds and shows the main frame and opens the files named on the
    // command line. False when the program is to end.
    bool InitInstance(const QStringList& files);
    int ExitInstance();

    // Where a file to open comes from: a fourth document refused from the recent list or a drop is
    // refused with a word in the status bar.
    enum class OpenFrom { Menu, RecentList, Drop };
    // Opens `path` into a new document and window, or activates the document that has it open already.
    // Returns no document while three are open, and after telling the user when the file cannot be
    // opened or holds no MPEG audio frames.
    CShellDocument* OpenDocumentFile(const QString& path, OpenFrom from = OpenFrom::Menu);
    CShellDocument* NewDocument();
    bool CanOpenAnother() const;
    // The document of the active child window, if any.
    CShellDocument* ActiveDocument() const;
    void OnFileOpen();

    bool SaveAllModified();
    void CloseAllDocuments();

    CMainFrame* MainFrame() const { return mainFrame_.get(); }
    CDocTemplate& Template() { return template_; }
    int DocumentCount() const { return static_cast<int>(documents_.size()); }
    QStringList RecentFiles() const { return recentFiles_; }

    // Shows the file-open dialog in `folder` with `filter`; returns the chosen path, empty on cancel.
    // Replaceable so that the dialog can be answered without a person.
    std::function<QString(const QString& folder, const QString& filter)> chooseFileToOpen;

    bool UpdateCommand(int id, CommandState& state) override;
    void OnCommand(int id) override;

  private:
    CChildFrame* CreateFrame(CShellDocument& document);
    void FollowPathChanges(CShellDocument& document);
    bool CanCloseFrame(CChildFrame* frame);
    void OnFrameClosed(CChildFrame* frame);
    void CloseDocument(CShellDocument* document);
    void UpdateFrameTitles(CShellDocument& document);
    void AddToRecentFileList(const QString& path);
    void RemoveFromRecentFileList(const QString& path);
    void SaveRecentFileList();
    void ShowHelp();

    CDocTemplate template_;
    std::unique_ptr<zqt::QtSettings> settings_;
    std::unique_ptr<CMainFrame> mainFrame_;
    // Windows made at start-up, sized again once the main window's area has its size.
    std::vector<std::function<void()>> pendingFits_;
    // While InitInstance opens the command line's files.
    bool startingUp_ = false;
    std::unique_ptr<zqt::QtUiServices> uiServices_;
    QPointer<QTextBrowser> help_;
    std::vector<std::unique_ptr<CShellDocument>> documents_;
    QStringList recentFiles_;
    bool closingDocument_ = false;
};

}  // namespace zapp
