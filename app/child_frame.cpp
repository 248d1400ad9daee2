/*
 * Asks before a document window closes and reports once it has closed.
 */
#include "app/child_frame.h"

#include <QCloseEvent>

namespace zapp {

CChildFrame::CChildFrame(CShellDocument* document, QWidget* parent)
    : QMdiSubWindow(parent), document_(document) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    if (canClose && !canClose(this)) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted() && closed) {
        // Emptied before the call, so a close event arriving during it cannot report again.
        auto notify = std::move(closed);
        closed = nullptr;
        notify(this);
    }
}

}  // namespace zapp
