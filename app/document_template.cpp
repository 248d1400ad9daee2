// Everything the shell knows about the document and its view is bound here.
#include "app/document_template.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/view_pane.h"
#include "document/zorvel_mp3_doc.h"

namespace zapp {

namespace {

constexpr char kSaveFilter[] = QT_TRANSLATE_NOOP("FileDialog", "raw bitstream (*)");
constexpr int kSaveNoticeMs = 10000;

std::vector<zdocument::CZorvelMP3Doc*>& OpenDocs() {
    static std::vector<zdocument::CZorvelMP3Doc*> docs;
    return docs;
}

// The editor's document as the shell sees it. The engine document is shared with the views, which
// may outlive this object by a moment while their windows go.
class CBoundDoc final : public CShellDocument {
  public:
    explicit CBoundDoc(const CDocTemplate& docTemplate)
        : template_(docTemplate), doc_(std::make_shared<zdocument::CZorvelMP3Doc>()) {
        OpenDocs().push_back(doc_.get());
    }
    ~CBoundDoc() override { std::erase(OpenDocs(), doc_.get()); }
    CBoundDoc(const CBoundDoc&) = delete;
    CBoundDoc& operator=(const CBoundDoc&) = delete;
    const std::shared_ptr<zdocument::CZorvelMP3Doc>& Engine() const { return doc_; }
    // Whether a view has scanned the file already: later windows of the document only show it.
    bool scanned = false;

    zdocument::CDocumentBase& Base() override { return *doc_; }
    const zdocument::CDocumentBase& Base() const override { return *doc_; }
    bool OnNewDocument() override { return true; }
    zdocument::OpenResult OnOpenDocument(const QString& path) override {
        if (template_.takeScanned) {
            if (std::shared_ptr<zdocument::CZorvelMP3Doc> opened =
                    template_.takeScanned(path.toStdString())) {
                std::erase(OpenDocs(), doc_.get());
                doc_ = std::move(opened);
                OpenDocs().push_back(doc_.get());
                scanned = true;
                return zdocument::OpenResult{true, {}};
            }
        }
        return doc_->OnOpenDocument(path.toStdString());
    }
    bool HoldsAudio() const override { return doc_->HasFrames(); }
    zdocument::SaveResult OnSaveDocument(const QString& path) override {
        // The document stops a playing stream itself before it writes; its views must know.
        StopViews();
        zdocument::SaveResult result = doc_->OnSaveDocument(path.toStdString());
        if (result.Saved()) {
            ReportMutedFrames();
        }
        return result;
    }
    zdocument::SaveResult DoFileSave() override {
        return PathName().isEmpty() ? SaveAs() : OnSaveDocument(PathName());
    }
    // A save that had to silence frames says so: their audio is gone from the file.
    void ReportMutedFrames() {
        const std::uint32_t muted = doc_->GetSaveReport().mutedFrames;
        if (muted == 0) {
            return;
        }
        const QString text = QCoreApplication::translate(
            "SaveNotice", "Saved; %n frame(s) muted: their main data could not be kept", nullptr,
            static_cast<int>(muted));
        for (CViewPane* view : Views()) {
            if (auto* frame = qobject_cast<QMainWindow*>(view->window())) {
                frame->statusBar()->showMessage(text, kSaveNoticeMs);
                return;
            }
        }
    }
    void PausePlayback() override {
        for (CViewPane* view : Views()) {
            if (view->IsPlayingOrPaused() &&
                view->GetTransportState() != zview::CZorvelMP3View::PlayMode::Paused) {
                view->TogglePause();
            }
        }
    }
    void OnCloseDocument() override { StopViews(); }

    bool UpdateCommand(int id, CommandState&) override {
        return id == cmd::kFileSave || id == cmd::kFileSaveAs;
    }
    void OnCommand(int id) override {
        if (id == cmd::kFileSave) {
            DoFileSave();
        } else if (id == cmd::kFileSaveAs) {
            SaveAs();
        }
    }

  private:
    QList<CViewPane*> Views() {
        QList<CViewPane*> views;
        for (CChildFrame* frame : Frames()) {
            if (auto* view = dynamic_cast<CViewPane*>(frame->View())) {
                views << view;
            }
        }
        return views;
    }

    void StopViews() {
        bool stopped = false;
        for (CViewPane* view : Views()) {
            if (view->IsPlayingOrPaused()) {
                view->StopPlayback();
                stopped = true;
            }
        }
        if (!stopped && doc_->GetPlayState() == zdocument::PlayState::Playing) {
            doc_->StopPlay();
        }
    }

    zdocument::SaveResult SaveAs() {
        StopViews();
        zdocument::SaveResult result =
            doc_->OnFileSaveAs([this](const std::string& name, const std::string& folder) {
                return ChooseFile(QString::fromStdString(name), QString::fromStdString(folder));
            });
        if (result.Saved()) {
            ReportMutedFrames();
        }
        return result;
    }

    std::optional<std::string> ChooseFile(const QString& name, const QString& folder) const {
        std::optional<QString> chosen;
        if (template_.chooseFileToSave) {
            chosen = template_.chooseFileToSave(name, folder);
        } else {
            // The overwrite question is the document's, asked after the dialog has closed.
            QFileDialog dialog(QApplication::activeWindow(),
                               QCoreApplication::translate("FileDialog", "Save As"), folder,
                               QCoreApplication::translate("FileDialog", kSaveFilter));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            if (!name.isEmpty()) {
                dialog.selectFile(name);
            }
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                chosen = dialog.selectedFiles().front();
            }
            dialog.hide();
            // The save that follows keeps this thread busy: the windows under the dialog repaint
            // first, so the dialog is gone before writing starts.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        if (!chosen || chosen->isEmpty()) {
            return std::nullopt;
        }
        // What is written is an MP3 file; a name without an extension gets its extension.
        if (QFileInfo(*chosen).suffix().isEmpty()) {
            *chosen += QStringLiteral(".mp3");
        }
        return chosen->toStdString();
    }

    const CDocTemplate& template_;
    std::shared_ptr<zdocument::CZorvelMP3Doc> doc_;
};

}  // namespace

std::vector<zdocument::CZorvelMP3Doc*> OpenAudioDocuments() {
    return OpenDocs();
}

std::unique_ptr<CShellDocument> CDocTemplate::CreateDocument() const {
    if (documentFactory) {
        return documentFactory();
    }
    return std::make_unique<CBoundDoc>(*this);
}

QWidget* CDocTemplate::CreateView(CShellDocument& document, QWidget* parent) const {
    if (auto* bound = dynamic_cast<CBoundDoc*>(&document)) {
        return new CViewPane(bound->Engine(), parent);
    }
    // A document from the test factory has no level view.
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setText(document.PathName().isEmpty() ? document.Title() : document.PathName());
    label->setMinimumSize(200, 100);
    return label;
}

void CDocTemplate::InitialUpdate(CShellDocument& document, QWidget* view) const {
    auto* bound = dynamic_cast<CBoundDoc*>(&document);
    auto* pane = dynamic_cast<CViewPane*>(view);
    if (bound == nullptr || pane == nullptr) {
        return;
    }
    if (bound->scanned) {
        pane->SetScanner([] {});
    }
    bound->scanned = true;
    pane->OnInitialUpdate();
    if (bound->Engine()->ScanFailed()) {
        // The document has said why; a window showing part of the file would invite a save that
        // cuts the file short. Closed once the window's creation is over.
        for (QWidget* widget = view; widget != nullptr; widget = widget->parentWidget()) {
            if (auto* frame = dynamic_cast<CChildFrame*>(widget)) {
                QTimer::singleShot(0, frame, [frame] { frame->close(); });
                break;
            }
        }
    }
}

}  // namespace zapp
