#pragma once
// The playback thread of one player: the wave-output device posts its open, close and done messages
// here, and every done message runs the player's completion handler on this thread. It lives as
// long as its player, idle in its message loop whenever nothing plays.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/message_thread.h"

namespace zplayback {

class CStreamPlayer;

class CWaveThread {
  public:
    CWaveThread() = default;
    // Ends the thread if End was not called.
    ~CWaveThread();
    CWaveThread(const CWaveThread&) = delete;
    CWaveThread& operator=(const CWaveThread&) = delete;

    // From the player's constructor: remembers the player, starts the thread and lowers its
    // priority to lowest. False when the thread cannot be created.
    bool Start(CStreamPlayer* player);
    // Lets the thread handle every message posted so far, then ends it and waits for it. Not from
    // the thread itself. Afterwards no player code runs on it and later posts are dropped.
    void End();

    // Handles one message taken from the queue: open raises the priority above normal, close
    // lowers it to idle, done hands the buffer's header (second parameter) to the player. Every
    // other message is consumed without effect. Always true: no message goes further.
    bool PreTranslateMessage(const zplatform::ThreadMessage& message);

    // Waits until every message posted before the call has been handled, at most `limitMs`; false
    // on time-out or when the thread is not running. Not from the thread itself.
    bool Flush(int limitMs);
    // For tests: once the messages posted before the call are handled, the thread takes no more
    // until Resume; true once it waits, false on time-out or when the thread is not running. Not
    // from the thread itself; End waits for Resume.
    bool Hold(int limitMs);
    void Resume();

    // The queue the device is opened with.
    zplatform::MessageThread* Queue() { return &thread_; }
    bool IsRunning() const { return running_.load(); }
    // The last priority asked for; the system may ignore the hint (see ThreadPriority).
    zplatform::ThreadPriority Priority() const { return priority_.load(); }

  private:
    void SetPriority(zplatform::ThreadPriority priority);
    void Run();

    CStreamPlayer* player_ = nullptr;
    std::mutex flushMutex_;
    std::condition_variable flushed_;
    std::uint64_t flushPosted_ = 0;
    std::uint64_t flushHandled_ = 0;
    bool holdAsked_ = false;
    bool holding_ = false;
    zplatform::MessageThread thread_;
    std::atomic<bool> running_{false};
    std::atomic<zplatform::ThreadPriority> priority_{zplatform::ThreadPriority::Normal};
};

}  // namespace zplayback
