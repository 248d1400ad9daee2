#pragma once
// What the shell needs of a document: the save question, the hooks a closing window calls and its
// windows. Its path, title and modified flag are the document base's own; the shell only reads them
// in Qt's types. The document template (document_template.cpp) supplies the concrete documents and
// their views.

#include <QList>
#include <QString>
#include <functional>

#include "app/command_target.h"
#include "document/doc_results.h"
#include "document/document_base.h"

namespace zapp {

class CChildFrame;

class CShellDocument : public CommandTarget {
  public:
    ~CShellDocument() override = default;

    // The document's identity: path name, title, modified flag.
    virtual zdocument::CDocumentBase& Base() = 0;
    virtual const zdocument::CDocumentBase& Base() const = 0;

    // An empty document (New). False discards it.
    virtual bool OnNewDocument() = 0;
    // Opens `path`; on failure the document has told the user and is discarded.
    virtual zdocument::OpenResult OnOpenDocument(const QString& path) = 0;
    bool IsModified() const { return Base().IsModified(); }
    // False when an opened file turned out to hold nothing to edit.
    virtual bool HoldsAudio() const { return true; }
    // Writes the document to `path` (the save question's Yes).
    virtual zdocument::SaveResult OnSaveDocument(const QString& path) = 0;
    // Called before the last window of the document closes, before the save question: a playing
    // document must not go on feeding a window that is about to go.
    virtual void PausePlayback() {}
    // Called once, just before the document is destroyed.
    virtual void OnCloseDocument() {}

    // Asks whether to save a modified document: true to go on (saved or not), false when the user
    // cancelled or the save did not save.
    virtual bool SaveModified();
    // Save: writes the document to its path; a document without one asks for a path first.
    virtual zdocument::SaveResult DoFileSave();
    // Told when the document has taken a new path by itself (after Save As); the shell follows
    // with the window titles and the recent-file list.
    void SetPathChangedHandler(std::function<void(const QString& path)> handler);

    QString PathName() const { return QString::fromStdString(Base().GetPathName()); }
    // Sets the path and shows the file's name as the title.
    void SetPathName(const QString& path) { Base().SetPathName(path.toStdString()); }
    // "Untitled" until the document has a title.
    QString Title() const;

    QList<CChildFrame*>& Frames() { return frames_; }

  private:
    QList<CChildFrame*> frames_;
};

}  // namespace zapp
