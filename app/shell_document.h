#pragma once
// What the shell needs of a document: its path and title, its modified flag, the save question, and
// the hooks a closing window calls. The document template (document_template.cpp) supplies the
// concrete documents and their views.

#include <QList>
#include <QString>
#include <functional>

#include "app/command_target.h"

class CChildFrame;

class CShellDocument : public CommandTarget {
  public:
    ~CShellDocument() override = default;

    // An empty document (New). False discards it.
    virtual bool OnNewDocument() = 0;
    // Opens `path`; on failure the document has told the user and is discarded.
    virtual bool OnOpenDocument(const QString& path) = 0;
    virtual bool IsModified() const = 0;
    // False when an opened file turned out to hold nothing to edit.
    virtual bool HoldsAudio() const { return true; }
    // Writes the document to `path` (the save question's Yes).
    virtual bool OnSaveDocument(const QString& path) = 0;
    // Called before the last window of the document closes, before the save question: a playing
    // document must not go on feeding a window that is about to go.
    virtual void PausePlayback() {}
    // Called once, just before the document is destroyed.
    virtual void OnCloseDocument() {}

    // Asks whether to save a modified document: true to go on (saved or not), false when the user
    // cancelled or the save failed.
    virtual bool SaveModified();
    // Save: writes the document to its path; a document without one asks for a path first. False
    // when nothing was saved.
    virtual bool DoFileSave() { return !pathName_.isEmpty() && OnSaveDocument(pathName_); }
    // Told when the document has taken a new path by itself (after its scan, after Save As).
    std::function<void(const QString& path)> pathChanged;

    const QString& PathName() const { return pathName_; }
    // Sets the path and shows the file's name as the title.
    void SetPathName(const QString& path);
    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    QList<CChildFrame*>& Frames() { return frames_; }

  private:
    QString pathName_;
    QString title_ = QStringLiteral("Untitled");
    QList<CChildFrame*> frames_;
};
