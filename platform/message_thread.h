#pragma once
// A thread with its own message queue, in place of a user-interface thread with thread messages:
// any thread posts (id, two parameters); the thread itself takes them one at a time, in order, blocking
// while the queue is empty. The wave-output layer posts its open, close and done messages to one.
// Also the binary semaphore with a timed acquire that the player uses as its lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zplatform {

struct ThreadMessage {
    std::uint32_t id = 0;
    std::uintptr_t param1 = 0;
    std::uintptr_t param2 = 0;
};

// Mapped to nice values (Lowest 5, Idle 19, Normal 0, AboveNormal -5 relative to the process) only where
// the process may also undo them, that is may lower its nice value again (root or CAP_SYS_NICE).
// Elsewhere the hint is ignored: an unprivileged thread that went idle could never come back up.
enum class ThreadPriority { Lowest, Idle, Normal, AboveNormal };

class MessageThread {
  public:
    MessageThread() = default;
    // Quits and joins a thread still running.
    ~MessageThread();
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // Starts the thread running `body`, which normally loops on GetMessage until it returns false.
    // False when already started or the thread cannot be created.
    bool Start(std::function<void(MessageThread&)> body);
    // From any thread; false once quit was posted or the thread has ended (the message is dropped).
    bool Post(std::uint32_t id, std::uintptr_t param1 = 0, std::uintptr_t param2 = 0);
    // On the thread itself: waits for the next message. False once the queue holds nothing before a quit.
    bool GetMessage(ThreadMessage* message);
    // Makes GetMessage return false after the messages already posted; later posts are refused.
    void PostQuit();
    // Waits for the thread's body to return. Not from the thread itself.
    void Join();
    // From any thread, also before the body runs: applies the hint to this thread (see ThreadPriority).
    void SetPriority(ThreadPriority priority);
    // The applied nice value relative to the process's, 0 while the hint is ignored.
    int NiceOffset() const;
    bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void ApplyPriority();

    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable started_;
    std::deque<ThreadMessage> queue_;
    bool quit_ = false;
    bool ended_ = false;
    bool launched_ = false;
    // Kernel thread id, known once the thread runs; a hint given before waits for it.
    int tid_ = 0;
    ThreadPriority priority_ = ThreadPriority::Normal;
    int niceOffset_ = 0;
};

// Count 1 at most: Release on a free semaphore is refused, like a semaphore of maximum count 1.
class TimedSemaphore {
  public:
    explicit TimedSemaphore(bool available = true) : available_(available) {}
    void Acquire();
    bool TryAcquireFor(std::chrono::milliseconds limit);
    // False when the semaphore was not held.
    bool Release();

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool available_;
};

}  // namespace zplatform
