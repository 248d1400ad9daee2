/*
 * Chooses who answers a call to the shell: the calling thread's own services first, then the
 * installed ones, then a silent default.
 */
#include "platform/ui_services.h"

#include <atomic>

namespace zplatform {

namespace {
std::atomic<UiServices*> installed{nullptr};
thread_local UiServices* threadOwn = nullptr;
}  // namespace

UiServices& CurrentUiServices() {
    static SilentUiServices silent;
    if (threadOwn != nullptr) {
        return *threadOwn;
    }
    UiServices* services = installed.load(std::memory_order_acquire);
    return services != nullptr ? *services : silent;
}

void InstallUiServices(UiServices* services) {
    installed.store(services, std::memory_order_release);
}

ThreadUiServices::ThreadUiServices(UiServices& services) : previous_(threadOwn) {
    threadOwn = &services;
}

ThreadUiServices::~ThreadUiServices() {
    // Restoring the previous pointer lets these nest, provided they end in reverse order on the
    // thread that made them.
    threadOwn = previous_;
}

}  // namespace zplatform
