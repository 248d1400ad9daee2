#pragma once
// Carries CallAfter calls onto the GUI thread as queued calls on one object of that thread, so they
// run in the order they were posted, after the events already waiting.

#include <QObject>

#include "platform/call_after.h"

namespace zqt {

class QtCallDispatcher final : public zplatform::CallDispatcher {
  public:
    // `context` lives on the GUI thread; calls posted after it is gone are dropped by Qt.
    explicit QtCallDispatcher(QObject* context) : context_(context) {}
    void Post(std::function<void()> call) override;

  private:
    QObject* context_;
};

}  // namespace zqt
