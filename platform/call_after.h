#pragma once
// Runs a callable later on the user-interface thread, in the order the calls were made. Work that
// starts on a playback thread reaches widgets only this way.
// The application installs a dispatcher that queues onto its event loop. Until one is installed (the
// engine's own tests, the command line) a call runs at once on the calling thread.

#include <functional>

namespace zplatform {

class CallDispatcher {
  public:
    virtual ~CallDispatcher() = default;
    // May be called from any thread; must keep the order of calls made from one thread.
    virtual void Post(std::function<void()> call) = 0;
};

void CallAfter(std::function<void()> call);
// Installs `dispatcher` (not owned; it must outlive every call) or, with nullptr, the default again.
void InstallCallDispatcher(CallDispatcher* dispatcher);

}  // namespace zplatform
