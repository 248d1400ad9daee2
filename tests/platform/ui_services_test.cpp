// A thread's own UI services: a worker that opens a document before the shell takes it must keep
// its progress and messages to itself, and the shell's thread must still reach the shell.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "platform/ui_services.h"

namespace {

class CountingServices final : public zplatform::UiServices {
  public:
    zplatform::MessageAnswer ShowMessage(const std::string&, const std::string&,
                                         zplatform::MessageButtons) override {
        ++messages;
        return zplatform::MessageAnswer::Ok;
    }
    void SetProgressPos(int) override { ++positions; }
    int messages = 0;
    int positions = 0;
};

void Speak() {
    zplatform::CurrentUiServices().ShowMessage("text", "caption", zplatform::MessageButtons::Ok);
    zplatform::CurrentUiServices().SetProgressPos(1);
}

TEST(ThreadUiServices, TakeTheirThreadsCallsOnlyAndGiveWayWhenTheyGo) {
    CountingServices shell;
    CountingServices worker;
    CountingServices inner;
    zplatform::InstallUiServices(&shell);
    std::latch workerHasItsOwn(1);
    std::latch shellSpoke(1);
    std::thread thread([&] {
        {
            const zplatform::ThreadUiServices own(worker);
            workerHasItsOwn.count_down();
            shellSpoke.wait();
            Speak();
            {
                const zplatform::ThreadUiServices nested(inner);
                Speak();
            }
            Speak();
        }
        // Gone: the thread reaches the installed services again.
        Speak();
    });
    // While the worker has its own, this thread still reaches the shell.
    workerHasItsOwn.wait();
    Speak();
    shellSpoke.count_down();
    thread.join();
    zplatform::InstallUiServices(nullptr);
    EXPECT_EQ(worker.messages, 2);
    EXPECT_EQ(worker.positions, 2);
    EXPECT_EQ(inner.messages, 1);
    EXPECT_EQ(shell.messages, 2);
    EXPECT_EQ(shell.positions, 2);
}

}  // namespace
