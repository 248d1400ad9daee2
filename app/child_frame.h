#pragma once
// A document window inside the main frame. It holds one view of one document; a document may have
// several. Whether it may close is the application's question (the last window of a document pauses
// playback and offers to save first).

#include <QMdiSubWindow>
#include <functional>

namespace zapp {

class CShellDocument;

class CChildFrame : public QMdiSubWindow {
  public:
    CChildFrame(CShellDocument* document, QWidget* parent = nullptr);

    CShellDocument* Document() const { return document_; }
    QWidget* View() const { return widget(); }

    // Asked on every close; false keeps the window open.
    std::function<bool(CChildFrame*)> canClose;
    // Told once the window has closed, before it is deleted.
    std::function<void(CChildFrame*)> closed;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    CShellDocument* document_;
};

}  // namespace zapp
