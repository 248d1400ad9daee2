/*
 * Keeps a document's path, title and view list, passing a new path to one listener and a content
 * change to the registered views.
 */
#include "document/document_base.h"

#include <algorithm>
#include <filesystem>

namespace zdocument {

void CDocumentBase::SetPathName(const std::string& path) {
    // Compared before the assignment overwrites the old path. The listener runs last, so it
    // already reads the new path and title from the document.
    const bool changed = path != pathName_;
    pathName_ = path;
    title_ = std::filesystem::path(path).filename().string();
    if (changed && !pathName_.empty() && pathNameListener_) {
        pathNameListener_(pathName_);
    }
}

void CDocumentBase::AddView(DocumentView* view) {
    if (view != nullptr && std::find(views_.begin(), views_.end(), view) == views_.end()) {
        views_.push_back(view);
    }
}

void CDocumentBase::RemoveView(DocumentView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void CDocumentBase::UpdateAllViews() {
    // A view may remove itself while it redraws; walk a copy.
    const std::vector<DocumentView*> views = views_;
    for (DocumentView* view : views) {
        view->UpdateView();
    }
}

}  // namespace zdocument
