/*
 * Post returns before the call runs, even when made on context_'s own thread.
 */
#include "platform/qt/qt_call_after.h"

#include <QMetaObject>
#include <utility>

namespace zqt {

void QtCallDispatcher::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

}  // namespace zqt
