#include "platform/qt/qt_ui_services.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>

namespace zqt {

namespace {
constexpr int kProgressWidth = 100;
constexpr int kProgressHeight = 20;
}  // namespace

QtUiServices::QtUiServices(QWidget* window, QWidget* client) : window_(window), client_(client) {
    progress_ = new QProgressBar(client);
    progress_->setFixedSize(kProgressWidth, kProgressHeight);
    progress_->setTextVisible(false);
    progress_->hide();
    if (client != nullptr) {
        client->installEventFilter(this);
    }
}

QtUiServices::~QtUiServices() {
    while (waitDepth_ > 0) {
        EndWaitCursor();
    }
}

zplatform::MessageAnswer QtUiServices::ShowMessage(const std::string& text, const std::string& caption,
                                                   zplatform::MessageButtons buttons) {
    if (QThread::currentThread() != thread()) {
        zplatform::MessageAnswer answer = zplatform::MessageAnswer::Cancel;
        QMetaObject::invokeMethod(
            this, [&] { answer = ShowMessage(text, caption, buttons); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    const bool withCancel = buttons == zplatform::MessageButtons::OkCancel;
    QMessageBox box(withCancel ? QMessageBox::Question : QMessageBox::Warning,
                    QString::fromStdString(caption), QString::fromStdString(text),
                    withCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok, window_);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? zplatform::MessageAnswer::Ok : zplatform::MessageAnswer::Cancel;
}

void QtUiServices::BeginWaitCursor() {
    ++waitDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtUiServices::EndWaitCursor() {
    if (waitDepth_ == 0) {
        return;
    }
    --waitDepth_;
    QApplication::restoreOverrideCursor();
}

void QtUiServices::SetProgressRange(int low, int high) {
    progress_->setRange(low, high);
}

void QtUiServices::SetProgressPos(int pos) {
    if (progress_->value() == pos) {
        return;
    }
    progress_->setValue(pos);
    // The scan runs on this thread without returning to the event loop: paint now.
    if (progress_->isVisible()) {
        progress_->repaint();
    }
}

void QtUiServices::ShowProgress() {
    CentreProgress();
    progress_->show();
    progress_->raise();
    progress_->repaint();
}

void QtUiServices::HideProgress() {
    progress_->hide();
}

bool QtUiServices::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        CentreProgress();
    }
    return QObject::eventFilter(watched, event);
}

void QtUiServices::CentreProgress() {
    if (client_ == nullptr) {
        return;
    }
    const QSize area = client_->size();
    progress_->move((area.width() - kProgressWidth) / 2, (area.height() - kProgressHeight) / 2);
}

}  // namespace zqt
