#include "platform/qt/qt_ui_services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>

namespace zqt {

namespace {
constexpr int kProgressWidth = 100;
constexpr int kProgressHeight = 20;
// A few updates a second, each at least a hundredth of the range on: the bar is repainted at most
// about 100 times in a whole scan or save, however long it takes.
constexpr qint64 kProgressIntervalMs = 200;
constexpr int kProgressSteps = 100;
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
    // The engine's fixed texts are looked up in the catalogue as they stand; texts it composed
    // (a path and a fixed text) find no entry and are shown as they are.
    QMessageBox box(withCancel ? QMessageBox::Question : QMessageBox::Warning,
                    QCoreApplication::translate("Messages", caption.c_str()),
                    QCoreApplication::translate("Messages", text.c_str()),
                    withCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok, window_);
    box.setDefaultButton(QMessageBox::Ok);
    const bool ok = box.exec() == QMessageBox::Ok;
    box.hide();
    // The work the answer starts (a save) may keep this thread busy: repaint what the box covered
    // first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return ok ? zplatform::MessageAnswer::Ok : zplatform::MessageAnswer::Cancel;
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
    pending_ = progress_->value();
}

void QtUiServices::SetProgressPos(int pos) {
    pending_ = pos;
    if (!progress_->isVisible()) {
        // ShowProgress puts it on the bar: a hidden bar still formats its text for every value it
        // is given, which cost a scan of a long file a tenth of its time.
        return;
    }
    const qint64 span = qint64(progress_->maximum()) - progress_->minimum();
    const qint64 moved = qAbs(qint64(pos) - progress_->value());
    if (sincePaint_.isValid() && sincePaint_.elapsed() < kProgressIntervalMs) {
        return;
    }
    if (moved * kProgressSteps < span && pos != progress_->maximum()) {
        return;
    }
    PaintProgress();
}

void QtUiServices::PaintProgress() {
    progress_->setValue(pending_);
    // The scan and the save run on this thread without returning to the event loop: paint the bar
    // now, and let the windows repaint what other windows uncovered. Input stays queued until the
    // work is done, so nothing can change the document under it.
    progress_->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sincePaint_.restart();
}

void QtUiServices::ShowProgress() {
    CentreProgress();
    progress_->show();
    progress_->raise();
    progress_->setValue(pending_);
    progress_->repaint();
    sincePaint_.restart();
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
