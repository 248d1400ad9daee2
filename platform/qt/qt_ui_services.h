#pragma once
// Message boxes, the wait cursor and the document's progress bar for the editor's main window.

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include "platform/ui_services.h"

namespace zqt {

class QtUiServices final : public QObject, public zplatform::UiServices {
  public:
    // `window` is the main window: message boxes are modal to it and the progress bar sits centred in
    // its client area (`client`, the widget that holds the document windows).
    QtUiServices(QWidget* window, QWidget* client);
    ~QtUiServices() override;

    // May be called from any thread: from another thread the box is shown on the GUI thread and the
    // caller waits for the answer.
    zplatform::MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                         zplatform::MessageButtons buttons) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetProgressRange(int low, int high) override;
    void SetProgressPos(int pos) override;
    void ShowProgress() override;
    void HideProgress() override;

    QProgressBar* ProgressBar() const { return progress_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CentreProgress();
    // Shows the pending value and lets the window repaint.
    void PaintProgress();

    QPointer<QWidget> window_;
    QPointer<QWidget> client_;
    QProgressBar* progress_ = nullptr;
    int waitDepth_ = 0;
    // Scans and saves move the bar once per frame, a million times in a long file: the bar shows
    // the value only when a person could see the change.
    QElapsedTimer sincePaint_;
    int pending_ = 0;
};

}  // namespace zqt
