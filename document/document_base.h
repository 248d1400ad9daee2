#pragma once
// The small document base the shell builds on: path name, title, modified flag and the views
// showing the document. It never reaches the shell by itself; the shell reads the path and title
// and registers its views.

#include <functional>
#include <string>
#include <vector>

#include "document/document_view.h"

namespace zdocument {

class CDocumentBase {
  public:
    CDocumentBase() = default;
    CDocumentBase(const CDocumentBase&) = delete;
    CDocumentBase& operator=(const CDocumentBase&) = delete;
    virtual ~CDocumentBase() = default;

    // Also makes the title the path's last component and tells the path listener, through which
    // the shell adds the path to its recent-file list.
    void SetPathName(const std::string& path);
    const std::string& GetPathName() const { return pathName_; }
    const std::string& GetTitle() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }

    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    // Views are not owned; a view removes itself before it is destroyed. The first view added is
    // the one that follows playback.
    void AddView(DocumentView* view);
    void RemoveView(DocumentView* view);
    DocumentView* FirstView() const { return views_.empty() ? nullptr : views_.front(); }
    void UpdateAllViews();

    void SetPathNameListener(std::function<void(const std::string&)> listener) {
        pathNameListener_ = std::move(listener);
    }

  private:
    std::function<void(const std::string&)> pathNameListener_;
    std::string pathName_;
    std::string title_;
    bool modified_ = false;
    std::vector<DocumentView*> views_;
};

}  // namespace zdocument
