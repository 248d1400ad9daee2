#include "platform/ui_services.h"

#include <atomic>

namespace zplatform {

namespace {
std::atomic<UiServices*> installed{nullptr};
}  // namespace

UiServices& CurrentUiServices() {
    static SilentUiServices silent;
    UiServices* services = installed.load(std::memory_order_acquire);
    return services != nullptr ? *services : silent;
}

void InstallUiServices(UiServices* services) {
    installed.store(services, std::memory_order_release);
}

}  // namespace zplatform
