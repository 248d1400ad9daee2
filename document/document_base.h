#pragma once
// The small document base the shell builds on: path name, title, modified flag and the views
// showing the document. These are the document's only identity: the shell keeps no copy of them,
// it reads them here, registers its views and listens for a new path.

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

    // Also makes the title the path's last component and, when the path is another one, tells the
    // path listener, through which the shell retitles its windows and adds the path to its
    // recent-file list.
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
