#pragma once
// The one document template: it makes the documents and the views that child windows hold.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell_document.h"

namespace zdocument {
class CZorvelMP3Doc;
}

namespace zapp {

// The engine documents of the editor's open documents, in the order they were made.
std::vector<zdocument::CZorvelMP3Doc*> OpenAudioDocuments();

class CDocTemplate {
  public:
    std::unique_ptr<CShellDocument> CreateDocument() const;
    // When set, makes the documents in place of the bound document class (a test's recording double).
    std::function<std::unique_ptr<CShellDocument>()> documentFactory;
    // The view of `document` for a new child window (a widget that may also be a CommandTarget).
    QWidget* CreateView(CShellDocument& document, QWidget* parent) const;
    // The first update of a new view, after its window is shown: the first view of a file scans it.
    void InitialUpdate(CShellDocument& document, QWidget* view) const;
    // When set, may give the engine document of `path` opened and scanned already (the file named
    // on the command line, scanned while the window was built); null to open it here.
    std::function<std::shared_ptr<zdocument::CZorvelMP3Doc>(const std::string& path)> takeScanned;

    // Shows the Save As dialog with an initial file name and folder; the chosen path, or nothing
    // when the user cancels. Replaceable so that the dialog can be answered without a person.
    std::function<std::optional<QString>(const QString& name, const QString& folder)> chooseFileToSave;
};

}  // namespace zapp
