/*
 * Checks a worker thread that takes messages from a queue, and a semaphore that holds at most one
 * permit. The thread bodies loop on GetMessage until it returns false, after PostQuit or when the
 * MessageThread is destroyed. Results come back through an atomic, or through a plain vector that
 * is read after Join and so needs no lock.
 */
#include "platform/message_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace zplatform {
namespace {

TEST(MessageThread, DeliversPostsFromManyThreadsInOrderPerSenderThenQuits) {
    MessageThread thread;
    std::vector<ThreadMessage> got;
    ASSERT_TRUE(thread.Start([&got](MessageThread& self) {
        ThreadMessage message;
        while (self.GetMessage(&message)) {
            got.push_back(message);
        }
    }));
    constexpr int kPerSender = 500;
    std::vector<std::thread> senders;
    for (std::uint32_t sender = 0; sender < 4; ++sender) {
        senders.emplace_back([&thread, sender] {
            for (int i = 0; i < kPerSender; ++i) {
                thread.Post(sender, static_cast<std::uintptr_t>(i), 7);
            }
        });
    }
    for (auto& s : senders) {
        s.join();
    }
    thread.PostQuit();
    EXPECT_FALSE(thread.Post(9)) << "posts after quit are refused";
    thread.Join();

    ASSERT_EQ(got.size(), 4u * kPerSender) << "every message before the quit is delivered";
    // Order holds per sender, not between senders, so there is one expected value per id. Value 1
    // from sender 0 ahead of its value 0 fails against next[0] == 0.
    std::vector<std::uintptr_t> next(4, 0);
    for (const ThreadMessage& m : got) {
        ASSERT_LT(m.id, 4u);
        EXPECT_EQ(m.param1, next[m.id]++);
        EXPECT_EQ(m.param2, 7u);
    }
}

TEST(MessageThread, DestructorEndsARunningThread) {
    // Outlives the thread, which writes it on its way out. No quit is posted, so the destructor
    // must both end the loop and wait for the body.
    std::atomic<bool> ended{false};
    {
        MessageThread thread;
        thread.Start([&ended](MessageThread& self) {
            ThreadMessage message;
            while (self.GetMessage(&message)) {
            }
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

TEST(MessageThread, PriorityHintsBecomeNiceValuesWhenTheyCanBeUndone) {
    MessageThread thread;
    thread.SetPriority(ThreadPriority::Lowest);  // before start: applied when the thread runs
    // Outside the nice range of -20 to 19: if no message is handled, the test fails against 5
    // instead of skipping on 0.
    std::atomic<int> seen{-100};
    thread.Start([&seen](MessageThread& self) {
        ThreadMessage message;
        while (self.GetMessage(&message)) {
            seen = self.NiceOffset();
        }
    });
    thread.Post(1);
    thread.PostQuit();
    thread.Join();
    if (seen == 0) {
        GTEST_SKIP() << "this process may not lower nice values, so priority hints are ignored";
    }
    EXPECT_EQ(seen, 5);

    MessageThread other;
    other.Start([](MessageThread& self) {
        ThreadMessage message;
        while (self.GetMessage(&message)) {
        }
    });
    // Idle comes twice so that -5 and 0 are both reached from 19, each a lowering of the nice
    // value.
    for (auto [priority, offset] : {std::pair{ThreadPriority::Idle, 19},
                                    {ThreadPriority::AboveNormal, -5},
                                    {ThreadPriority::Idle, 19},
                                    {ThreadPriority::Normal, 0}}) {
        other.SetPriority(priority);
        EXPECT_EQ(other.NiceOffset(), offset) << "idle must not be a one-way street";
    }
}

TEST(TimedSemaphore, TimesOutWhileHeldAndRefusesASecondRelease) {
    TimedSemaphore lock;
    lock.Acquire();
    // Starts true, so the false below must come from the timed-out attempt.
    std::atomic<bool> got{true};
    std::thread([&] { got = lock.TryAcquireFor(std::chrono::milliseconds(20)); }).join();
    EXPECT_FALSE(got);
    EXPECT_TRUE(lock.Release());
    EXPECT_FALSE(lock.Release()) << "count never exceeds 1";
    std::thread([&] { got = lock.TryAcquireFor(std::chrono::milliseconds(20)); }).join();
    EXPECT_TRUE(got);
}

}  // namespace
}  // namespace zplatform
