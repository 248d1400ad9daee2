/*
 * Hands a callable to the installed dispatcher, or runs it on the calling thread when there is
 * none.
 */
#include "platform/call_after.h"

#include <atomic>
#include <utility>

namespace zplatform {

namespace {
std::atomic<CallDispatcher*> installed{nullptr};
}  // namespace

void CallAfter(std::function<void()> call) {
    if (!call) {
        return;
    }
    // Pairs with the release store below: whoever sees the pointer also sees what was written
    // before it was installed.
    CallDispatcher* dispatcher = installed.load(std::memory_order_acquire);
    if (dispatcher != nullptr) {
        dispatcher->Post(std::move(call));
    } else {
        call();
    }
}

void InstallCallDispatcher(CallDispatcher* dispatcher) {
    installed.store(dispatcher, std::memory_order_release);
}

}  // namespace zplatform
