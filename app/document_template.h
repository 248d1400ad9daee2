#pragma once
// The one document template: it makes the documents and the views that child windows hold.

#include <QWidget>
#include <functional>
#include <memory>

#include "app/shell_document.h"

class CDocTemplate {
  public:
    std::unique_ptr<CShellDocument> CreateDocument() const;
    // When set, makes the documents in place of the bound document class (a test's recording double).
    std::function<std::unique_ptr<CShellDocument>()> documentFactory;
    // The view of `document` for a new child window (a widget that may also be a CommandTarget).
    QWidget* CreateView(CShellDocument& document, QWidget* parent) const;
    // The first update of a new view, after its window is shown: the place where a file is scanned.
    void InitialUpdate(CShellDocument& document, QWidget* view) const;
};
