// Everything the shell knows about the document and its view is bound here.
#include "app/document_template.h"

#include <QFile>
#include <QLabel>

#include "platform/ui_services.h"

namespace {

// Stands in for the editor's document until that is bound here: it opens any readable file and is
// never modified.
class CPlaceholderDoc final : public CShellDocument {
  public:
    bool OnNewDocument() override { return true; }
    bool OnOpenDocument(const QString& path) override {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            zplatform::CurrentUiServices().ShowMessage((path + QStringLiteral("\ncan't open!")).toStdString(),
                                                       "Zorvel MP3", zplatform::MessageButtons::Ok);
            return false;
        }
        return true;
    }
    bool IsModified() const override { return false; }
    bool OnSaveDocument(const QString&) override { return false; }
    bool UpdateCommand(int, CommandState&) override { return false; }
    void OnCommand(int) override {}
};

}  // namespace

std::unique_ptr<CShellDocument> CDocTemplate::CreateDocument() const {
    if (documentFactory) {
        return documentFactory();
    }
    return std::make_unique<CPlaceholderDoc>();
}

QWidget* CDocTemplate::CreateView(CShellDocument& document, QWidget* parent) const {
    auto* view = new QLabel(parent);
    view->setAlignment(Qt::AlignCenter);
    view->setText(document.PathName().isEmpty() ? document.Title() : document.PathName());
    view->setMinimumSize(200, 100);
    return view;
}

void CDocTemplate::InitialUpdate(CShellDocument& document, QWidget* view) const {
    // The window is made before the file is opened; show the name the document has now.
    if (auto* label = qobject_cast<QLabel*>(view)) {
        label->setText(document.PathName().isEmpty() ? document.Title() : document.PathName());
    }
}
