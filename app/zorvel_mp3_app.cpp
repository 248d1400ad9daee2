/*
 * Runs the program from start to exit and keeps its open documents, their windows and the
 * recent-file list in step. InitInstance sets up settings, main frame and user-interface services
 * in that order, and ExitInstance takes them down again. Opening and creating both make a document
 * from the template, put it into documents_ and give it a window through CreateFrame. Windows
 * report back through two callbacks: CanCloseFrame decides about unsaved changes, and
 * OnFrameClosed drops the document with its last window. UpdateCommand and OnCommand map command
 * numbers onto these operations.
 */
#include "app/zorvel_mp3_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>

#include "app/about_dialog.h"
#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/command_table.h"
#include "app/configuration_dialog.h"
#include "app/dialog_texts.h"
#include "app/main_frame.h"
#include "app/send_command.h"
#include "app/web_page_dialog.h"
#include "platform/qt-core/qt_settings.h"
#include "platform/qt/qt_ui_services.h"
#include "platform/setting_keys.h"
#include "view/zorvel_mp3_view.h"

namespace zapp {

namespace {

// The context is named by hand because the class has no Q_OBJECT, so the inherited tr() would look
// the text up under QObject.
QString Tr(const char* text) {
    return QCoreApplication::translate("CZorvelMP3App", text);
}

// Resolves symbolic links and ".." so that two spellings of one file compare equal. Qt returns an
// empty canonical path for a file that does not exist, and the absolute path then stands in.
QString CanonicalPath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}  // namespace

CZorvelMP3App::CZorvelMP3App() = default;

// ExitInstance may have run already; it leaves its pointers null and documents_ empty, so a second
// pass finds nothing to take down.
CZorvelMP3App::~CZorvelMP3App() {
    ExitInstance();
}

bool CZorvelMP3App::InitInstance(const QStringList& files) {
    settings_ = std::make_unique<zqt::QtSettings>();
    zplatform::InstallSettings(settings_.get());

    for (int i = 1; i <= cmd::kRecentFileCount; ++i) {
        const std::string entry =
            settings_->GetString(zplatform::kRecentFileSection, "File" + std::to_string(i), "");
        // Empty entries are skipped, so a gap closes up: with File1 and File3 set and File2 empty,
        // the list holds two paths.
        if (!entry.empty()) {
            recentFiles_ << QString::fromStdString(entry);
        }
    }

    mainFrame_ = std::make_unique<CMainFrame>(*this);
    if (!mainFrame_->Create()) {
        mainFrame_.reset();
        QMessageBox::critical(
            nullptr, QString::fromLatin1(zplatform::kProgramName),
            QCoreApplication::translate("App",
                                        "Sorry, the main window could not be created.\n"
                                        "Please check that the program is installed completely."));
        return false;
    }
    // Built on the main frame and its window area, so this has to wait until Create has succeeded.
    // The failure message above therefore uses a plain QMessageBox without a parent.
    uiServices_ = std::make_unique<zqt::QtUiServices>(mainFrame_.get(), mainFrame_->MdiArea());
    zplatform::InstallUiServices(uiServices_.get());
    mainFrame_->RebuildRecentFiles(recentFiles_);
    // Most of the screen: a level view wants width, and an hour of audio is thousands of bars.
    QSize size(900, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Four fifths of the screen, at least 900 x 600, but never more than the screen offers:
        // 1920 x 1040 gives 1536 x 832, 1024 x 700 gives 900 x 600, and 800 x 480 gives 800 x 480.
        size = size.expandedTo(available.size() * 4 / 5).boundedTo(available.size());
    }
    mainFrame_->resize(size);
    mainFrame_->RestoreLayout();

    // Without a file the program starts with no document at all. A file that cannot be opened
    // tells the user why over the main window, so that window is up first; the others still open,
    // and past the third the user learns which stayed closed.
    mainFrame_->show();
    // Makes CreateFrame queue a second sizing for each window opened in the loop, even though the
    // main window is already shown.
    startingUp_ = true;
    QStringList left;
    for (const QString& file : files) {
        // Tested afresh for each file, because a file that fails to open takes up no place: of
        // four names with the second unreadable, the other three all open.
        if (!CanOpenAnother()) {
            left << file;
            continue;
        }
        OpenDocumentFile(file);
    }
    startingUp_ = false;
    // The queued sizings read the window area again now. They are cleared afterwards because they
    // refer to windows that may close at any later time.
    for (const auto& fit : pendingFits_) {
        fit();
    }
    pendingFits_.clear();
    if (!left.isEmpty()) {
        uiServices_->ShowMessage(Tr("At most %1 documents can be open at a time. Not opened:\n%2")
                                     .arg(kMaxDocuments)
                                     .arg(left.join(QLatin1Char('\n')))
                                     .toStdString(),
                                 zplatform::kProgramName, zplatform::MessageButtons::Ok);
    }
    mainFrame_->UpdateCommandUI();
    return true;
}

int CZorvelMP3App::ExitInstance() {
    if (help_ != nullptr) {
        // The help window has no parent, so no other object deletes it. help_ is a QPointer and
        // turns null by itself here.
        delete help_;
    }
    // Windows go before the documents their views show, and the services go last.
    for (auto& document : documents_) {
        document->OnCloseDocument();
        for (CChildFrame* frame : document->Frames()) {
            // Without its callbacks a frame destroyed along with the main frame cannot reach
            // OnFrameClosed, which would erase from documents_ during the teardown.
            frame->canClose = nullptr;
            frame->closed = nullptr;
        }
    }
    if (uiServices_ != nullptr) {
        // Withdrawn before the main frame it was built on is deleted; the object itself is
        // released further down.
        zplatform::InstallUiServices(nullptr);
    }
    if (mainFrame_ != nullptr && mainFrame_->isVisible()) {
        mainFrame_->SaveLayout();
    }
    mainFrame_.reset();
    documents_.clear();
    uiServices_.reset();
    if (settings_ != nullptr) {
        zplatform::InstallSettings(nullptr);
        settings_.reset();
    }
    return 0;
}

// Counts documents, not windows: a second window on an open document uses up no place.
bool CZorvelMP3App::CanOpenAnother() const {
    return documents_.size() < kMaxDocuments;
}

CShellDocument* CZorvelMP3App::OpenDocumentFile(const QString& path, OpenFrom from) {
    if (mainFrame_ == nullptr) {
        return nullptr;
    }
    if (!CanOpenAnother()) {
        // The menu path is refused silently because its command is disabled at the limit and
        // OnFileOpen returns before showing the dialog. The start-up loop also uses the default
        // and collects the refused names itself.
        if (from != OpenFrom::Menu) {
            mainFrame_->ShowNotice(
                Tr("%1 documents are open, as many as the editor holds: close one to open %2.")
                    .arg(kMaxDocuments)
                    .arg(QFileInfo(path).fileName()));
        }
        return nullptr;
    }
    const QString canonical = CanonicalPath(path);
    for (auto& document : documents_) {
        // A document made by NewDocument is given no path there, and an empty path must not be
        // compared as if it named a file.
        if (!document->PathName().isEmpty() && CanonicalPath(document->PathName()) == canonical) {
            if (!document->Frames().isEmpty()) {
                mainFrame_->MdiArea()->setActiveSubWindow(document->Frames().front());
            }
            return document.get();
        }
    }
    std::unique_ptr<CShellDocument> document = template_.CreateDocument();
    // path may refer to an element of recentFiles_, as it does when OnCommand opens a recent file.
    // This copy is what the steps below use, since they change that list and path must not be read
    // after that.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // On failure the local unique_ptr still owns the document and frees it on return; the path
    // also leaves the recent list, so a file that has gone does not stay on offer.
    if (!document->OnOpenDocument(absolute)) {
        RemoveFromRecentFileList(absolute);
        return nullptr;
    }
    document->SetPathName(absolute);
    AddToRecentFileList(absolute);
    CShellDocument* opened = document.get();
    // Installed after the first path is set, which is why the recent list is updated by a direct
    // call above.
    FollowPathChanges(*opened);
    // The document has to be in documents_ before it has a window, because OnFrameClosed looks it
    // up there to release it. The raw pointer taken above stays valid through the move.
    documents_.push_back(std::move(document));
    CreateFrame(*opened);
    // A text file or an empty one opens as a file but yields no frame to show.
    if (!opened->HoldsAudio()) {
        uiServices_->ShowMessage(
            (absolute + QLatin1Char('\n') + Tr("holds no MPEG audio frames.")).toStdString(),
            zplatform::kProgramName, zplatform::MessageButtons::Ok);
        // Takes back the entry added above. CloseDocument then closes the window without a
        // question about saving, and opened must not be used after it.
        RemoveFromRecentFileList(absolute);
        CloseDocument(opened);
        return nullptr;
    }
    return opened;
}

// Differs from opening a file in that no path is set and the recent list stays as it is; both come
// later through the path handler, once the document gets a path.
CShellDocument* CZorvelMP3App::NewDocument() {
    if (!CanOpenAnother() || mainFrame_ == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CShellDocument> document = template_.CreateDocument();
    if (!document->OnNewDocument()) {
        return nullptr;
    }
    CShellDocument* created = document.get();
    FollowPathChanges(*created);
    documents_.push_back(std::move(document));
    CreateFrame(*created);
    return created;
}

void CZorvelMP3App::FollowPathChanges(CShellDocument& document) {
    // The captured address stays good while documents_ grows or shrinks, because the vector holds
    // pointers and not the documents themselves.
    document.SetPathChangedHandler([this, doc = &document](const QString& path) {
        UpdateFrameTitles(*doc);
        AddToRecentFileList(path);
        if (mainFrame_ != nullptr) {
            mainFrame_->UpdateCommandUI();
        }
    });
}

// Adds one more window to a document, whether it is the first or a further one asked for by
// kWindowNew. The frame joins Frames() before UpdateFrameTitles runs, since the titles are
// numbered from that list.
CChildFrame* CZorvelMP3App::CreateFrame(CShellDocument& document) {
    auto* frame = new CChildFrame(&document);
    QWidget* view = template_.CreateView(document, frame);
    frame->setWidget(view);
    frame->canClose = [this](CChildFrame* closing) { return CanCloseFrame(closing); };
    frame->closed = [this](CChildFrame* closing) { OnFrameClosed(closing); };
    document.Frames() << frame;
    frame->setWindowIcon(mainFrame_->windowIcon());
    mainFrame_->MdiArea()->addSubWindow(frame);
    // Zero-based place of the new window, which the area already counts at this point: the first
    // window gets 0.
    const int order = static_cast<int>(mainFrame_->MdiArea()->subWindowList().size()) - 1;
    const auto fitToArea = [this, frame, order] {
        // The first window takes the whole area, later ones two thirds of it, each one title bar
        // lower and further right than the one before, so that every title stays in view.
        const QSize area = mainFrame_->MdiArea()->size();
        if (order == 0) {
            frame->resize(area.expandedTo(QSize(320, 200)));
            frame->move(0, 0);
            return;
        }
        // With an area of 1200 x 800 and a step of 28, the second window is 800 x 533 at (28, 28).
        const QSize size(std::max(area.width() * 2 / 3, 320), std::max(area.height() * 2 / 3, 200));
        frame->resize(size);
        const int step = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame) + 4;
        int offset = order * step;
        // Steps that would push the window over the edge start again near the corner. In an area
        // 800 high with a step of 28 and windows 533 high, order 9 still fits at 252 (785), while
        // order 10 at 280 would reach 813 and goes to 0; order 11 goes to 28.
        if (offset + size.height() > area.height() || offset + size.width() > area.width()) {
            offset = (order % 2) * step;
        }
        frame->move(offset, offset);
    };
    fitToArea();
    // A file named on the command line opens before the main window is laid out.
    if (startingUp_ || !mainFrame_->isVisible()) {
        // fitToArea holds the bare frame pointer, so the guard is checked first: a window may be
        // gone before the queue runs, as when its file held no audio.
        pendingFits_.push_back([fitToArea, guard = QPointer<CChildFrame>(frame)] {
            if (guard != nullptr) {
                fitToArea();
            }
        });
    }
    UpdateFrameTitles(document);
    frame->show();
    template_.InitialUpdate(document, view);
    // Activated before the command update, because kFileClose, kWindowNew and kFileSendMail take
    // their state from the active child.
    mainFrame_->MdiArea()->setActiveSubWindow(frame);
    mainFrame_->UpdateCommandUI();
    return frame;
}

// Puts the question about unsaved changes only for the last window of a document, since the others
// can close without losing anything. While CloseDocument runs, the answer is yes at once, so
// whoever calls that has to ask beforehand, as kFileClose does.
bool CZorvelMP3App::CanCloseFrame(CChildFrame* frame) {
    CShellDocument* document = frame->Document();
    if (closingDocument_ || document == nullptr || document->Frames().size() > 1) {
        return true;
    }
    document->PausePlayback();
    return document->SaveModified();
}

void CZorvelMP3App::OnFrameClosed(CChildFrame* frame) {
    CShellDocument* document = frame->Document();
    if (document == nullptr) {
        return;
    }
    document->Frames().removeAll(frame);
    if (!document->Frames().isEmpty()) {
        // The remaining windows are numbered anew: when the first of three closes, the other two
        // become 1 and 2, and a single one left loses its number.
        UpdateFrameTitles(*document);
        return;
    }
    for (auto it = documents_.begin(); it != documents_.end(); ++it) {
        if (it->get() == document) {
            document->OnCloseDocument();
            // The closing window still holds the view; the document goes once the window has gone.
            QTimer::singleShot(0, this, [gone = std::shared_ptr<CShellDocument>(std::move(*it))] {});
            // Erased at once, so the place counts as free for CanOpenAnother even before the
            // document is destroyed. The erase invalidates the iterator, hence the break.
            documents_.erase(it);
            break;
        }
    }
    if (mainFrame_ != nullptr) {
        mainFrame_->UpdateCommandUI();
    }
}

// Closes every window of the document without asking about changes. The last one to close makes
// OnFrameClosed give the document up, so callers must treat the pointer as dead afterwards.
void CZorvelMP3App::CloseDocument(CShellDocument* document) {
    closingDocument_ = true;
    // A copy, because OnFrameClosed removes each closing frame from the document's own list during
    // the loop.
    const QList<CChildFrame*> frames = document->Frames();
    for (CChildFrame* frame : frames) {
        frame->close();
    }
    closingDocument_ = false;
}

// Stops at the first document that is not to be closed and returns false; those before it have
// been dealt with by then, and all of them stay open.
bool CZorvelMP3App::SaveAllModified() {
    for (auto& document : documents_) {
        if (!document->SaveModified()) {
            return false;
        }
    }
    return true;
}

void CZorvelMP3App::CloseAllDocuments() {
    // Collected first, because each CloseDocument erases an entry from documents_ and would upset
    // a loop over it.
    std::vector<CShellDocument*> open;
    for (auto& document : documents_) {
        open.push_back(document.get());
    }
    for (CShellDocument* document : open) {
        CloseDocument(document);
    }
}

// The number is the window's position in Frames() plus one: a document titled "Take" shows "Take"
// in a single window, and "Take:1" and "Take:2" in two.
void CZorvelMP3App::UpdateFrameTitles(CShellDocument& document) {
    const QList<CChildFrame*>& frames = document.Frames();
    for (int i = 0; i < frames.size(); ++i) {
        // "[*]" shows the unsaved-changes mark while the window is modified.
        frames[i]->setWindowTitle((frames.size() == 1
                                       ? document.Title()
                                       : QStringLiteral("%1:%2").arg(document.Title()).arg(i + 1)) +
                                  QStringLiteral("[*]"));
        frames[i]->setWindowModified(document.IsModified());
    }
}

void CZorvelMP3App::OnFileOpen() {
    if (!CanOpenAnother()) {
        return;
    }
    const QString folder = QString::fromStdString(
        settings_->GetString(zplatform::kSettingsSection, zplatform::kDefaultDirValue, ""));
    const QString filter = zapp::QtFilterOf(QCoreApplication::translate("FileDialog", zapp::kOpenFilter));
    const QString path =
        chooseFileToOpen ? chooseFileToOpen(folder, filter)
                         : QFileDialog::getOpenFileName(
                               mainFrame_.get(), QCoreApplication::translate("App", "Open"), folder, filter);
    if (path.isEmpty()) {
        return;
    }
    // Qt's paths use "/" on all platforms. "/music/a.mp3" is cut at 6, which stores "/music/" with
    // its slash. The folder is remembered before the file is opened, so it is kept even if opening
    // fails.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    settings_->SetString(zplatform::kSettingsSection, zplatform::kDefaultDirValue,
                         cut < 0 ? std::string() : path.left(cut + 1).toStdString());
    OpenDocumentFile(path);
}

void CZorvelMP3App::AddToRecentFileList(const QString& path) {
    // Removing the path first keeps the list free of duplicates and moves a reopened file to the
    // top. Paths are compared as text, so callers pass absolute ones.
    recentFiles_.removeAll(path);
    recentFiles_.prepend(path);
    while (recentFiles_.size() > cmd::kRecentFileCount) {
        recentFiles_.removeLast();
    }
    SaveRecentFileList();
}

void CZorvelMP3App::RemoveFromRecentFileList(const QString& path) {
    if (recentFiles_.removeAll(path) > 0) {
        SaveRecentFileList();
    }
}

void CZorvelMP3App::SaveRecentFileList() {
    // Each write reaches the disk at once: an entry that holds its value already is left alone, so
    // that opening the file at the top of the list writes nothing.
    constexpr char kAbsent[] = "\n";
    for (int i = 0; i < cmd::kRecentFileCount; ++i) {
        const std::string key = "File" + std::to_string(i + 1);
        // The line break is a default that stands for "no such entry", which tells a missing key
        // from one that holds an empty string.
        const std::string stored = settings_->GetString(zplatform::kRecentFileSection, key, kAbsent);
        if (i < recentFiles_.size()) {
            const std::string path = recentFiles_[i].toStdString();
            if (stored != path) {
                settings_->SetString(zplatform::kRecentFileSection, key, path);
            }
        } else if (stored != kAbsent) {
            // Entries past the end of a shortened list are removed: with two paths left, File3
            // goes if it is still stored.
            settings_->Remove(zplatform::kRecentFileSection, key);
        }
    }
    if (mainFrame_ != nullptr) {
        mainFrame_->RebuildRecentFiles(recentFiles_);
    }
}

void CZorvelMP3App::ShowHelp() {
    // Closing the window deletes it and so clears help_, and the next call builds a new one. While
    // it is open, the same window is brought to the front.
    if (help_ == nullptr) {
        help_ = new QTextBrowser;
        help_->setAttribute(Qt::WA_DeleteOnClose);
        help_->setWindowTitle(QCoreApplication::translate("App", "Zorvel MP3 Help"));
        help_->setOpenExternalLinks(false);
        help_->setSource(QUrl(QStringLiteral("qrc:/help/index.html")));
        help_->resize(640, 520);
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

CShellDocument* CZorvelMP3App::ActiveDocument() const {
    CChildFrame* child = mainFrame_ != nullptr ? mainFrame_->ActiveChild() : nullptr;
    return child != nullptr ? child->Document() : nullptr;
}

// Returns true for commands that belong to the application and false for the rest, leaving state
// alone in that case. Commands that can always run return true without touching state, so they
// keep what the caller put there.
bool CZorvelMP3App::UpdateCommand(int id, CommandState& state) {
    if (id >= cmd::kFileMruFirst && id <= cmd::kFileMruLast) {
        // With two recent files, the first two numbers of the range are enabled and the others are
        // not.
        state.enabled = id - cmd::kFileMruFirst < recentFiles_.size();
        return true;
    }
    switch (id) {
        case cmd::kFileNew:
        case cmd::kFileOpen:
            state.enabled = CanOpenAnother();
            return true;
        case cmd::kFileClose:
        case cmd::kWindowNew:
            state.enabled = mainFrame_ != nullptr && mainFrame_->ActiveChild() != nullptr;
            return true;
        case cmd::kFileSendMail:
            state.enabled =
                ActiveDocument() != nullptr && zapp::CanSendDocument(ActiveDocument()->PathName());
            return true;
        case cmd::kFilePrintSetup:
        case cmd::kConfiguration:
        case cmd::kWebSite:
        case cmd::kEditorPage:
        case cmd::kAppAbout:
        case cmd::kAppExit:
        case cmd::kHelpFinder:
        case cmd::kHelpIndex:
        case cmd::kHelp:
        case cmd::kContextHelp:
        case cmd::kDefaultHelp:
            return true;
        default:
            return false;
    }
}

void CZorvelMP3App::OnCommand(int id) {
    if (id >= cmd::kFileMruFirst && id <= cmd::kFileMruLast) {
        const int index = id - cmd::kFileMruFirst;
        // Checked again here, so a number past the end of the list does nothing.
        if (index < recentFiles_.size()) {
            OpenDocumentFile(recentFiles_[index], OpenFrom::RecentList);
        }
        return;
    }
    switch (id) {
        case cmd::kFileNew:
            NewDocument();
            break;
        case cmd::kFileOpen:
            OnFileOpen();
            break;
        case cmd::kFileClose:
            if (CChildFrame* child = mainFrame_->ActiveChild()) {
                CShellDocument* document = child->Document();
                // Asks once for the whole document and then closes all its windows, unlike closing
                // a single window, which goes through CanCloseFrame.
                document->PausePlayback();
                if (document->SaveModified()) {
                    CloseDocument(document);
                }
            }
            break;
        case cmd::kWindowNew:
            if (CChildFrame* child = mainFrame_->ActiveChild()) {
                CreateFrame(*child->Document());
            }
            break;
        case cmd::kFilePrintSetup:
            // The views print through the printer this sets up.
            zview::CZorvelMP3View::OnFilePrintSetup(mainFrame_.get());
            break;
        case cmd::kFileSendMail:
            if (CShellDocument* document = ActiveDocument()) {
                zapp::SendDocument(document->PathName());
            }
            break;
        case cmd::kConfiguration:
            CConfigurationDialog(mainFrame_.get()).exec();
            break;
        case cmd::kWebSite:
        case cmd::kEditorPage:
            CWebPageDialog(zapp::WebSiteAddress(), mainFrame_.get()).exec();
            break;
        case cmd::kAppAbout:
            CAboutDialog(mainFrame_.get()).exec();
            break;
        case cmd::kAppExit:
            // close() returns false when the main window refuses to close, and the program then
            // keeps running.
            if (mainFrame_->close()) {
                QCoreApplication::quit();
            }
            break;
        case cmd::kHelpFinder:
        case cmd::kHelpIndex:
        case cmd::kHelp:
        case cmd::kContextHelp:
        case cmd::kDefaultHelp:
            ShowHelp();
            break;
        default:
            break;
    }
}

}  // namespace zapp
