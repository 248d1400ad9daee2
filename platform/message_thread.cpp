#include "platform/message_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zplatform {

namespace {

int CurrentTid() {
    return static_cast<int>(::syscall(SYS_gettid));
}

// Whether nice values can be lowered again after raising them: probed once on a thread of our own,
// whose nice value is thrown away with it.
bool MayLowerNice() {
    static const bool allowed = [] {
        bool result = false;
        std::thread probe([&result] {
            errno = 0;
            const int base = ::getpriority(PRIO_PROCESS, 0);
            const int tid = CurrentTid();
            if (errno == 0 && base > -20 &&
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base - 1) == 0) {
                result = true;
            }
        });
        probe.join();
        return result;
    }();
    return allowed;
}

int NiceOffsetFor(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Lowest:
            return 5;
        case ThreadPriority::Idle:
            return 19;
        case ThreadPriority::AboveNormal:
            return -5;
        case ThreadPriority::Normal:
            break;
    }
    return 0;
}

}  // namespace

MessageThread::~MessageThread() {
    if (thread_.joinable()) {
        PostQuit();
        Join();
    }
}

bool MessageThread::Start(std::function<void(MessageThread&)> body) {
    std::unique_lock lock(mutex_);
    if (thread_.joinable() || ended_) {
        return false;
    }
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            {
                // Taken only once Start has let go of it, so thread_ is set before the body runs.
                std::lock_guard inner(mutex_);
                tid_ = CurrentTid();
                ApplyPriority();
            }
            started_.notify_all();
            body(*this);
            std::lock_guard inner(mutex_);
            ended_ = true;
            queue_.clear();
        });
    } catch (const std::system_error&) {
        return false;
    }
    launched_ = true;
    // Not waiting for the thread to run: a hint given before then is applied when it does.
    return true;
}

bool MessageThread::Post(std::uint32_t id, std::uintptr_t param1, std::uintptr_t param2) {
    {
        std::lock_guard lock(mutex_);
        if (quit_ || ended_) {
            return false;
        }
        queue_.push_back({id, param1, param2});
    }
    wake_.notify_one();
    return true;
}

bool MessageThread::GetMessage(ThreadMessage* message) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !queue_.empty() || quit_; });
    if (queue_.empty()) {
        return false;
    }
    *message = queue_.front();
    queue_.pop_front();
    return true;
}

void MessageThread::PostQuit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

void MessageThread::Join() {
    if (thread_.joinable() && !IsCurrentThread()) {
        thread_.join();
    }
}

void MessageThread::SetPriority(ThreadPriority priority) {
    std::lock_guard lock(mutex_);
    priority_ = priority;
    if (tid_ != 0 && !ended_) {
        ApplyPriority();
    }
}

int MessageThread::NiceOffset() const {
    std::unique_lock lock(mutex_);
    // A started thread that has not run yet applies the last hint first.
    started_.wait(lock, [this] { return tid_ != 0 || !launched_; });
    return niceOffset_;
}

void MessageThread::ApplyPriority() {
    if (!MayLowerNice()) {
        return;
    }
    // The main thread's nice value stands for the process's (on Linux each thread has its own).
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno != 0) {
        return;
    }
    const int offset = NiceOffsetFor(priority_);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), base + offset) == 0) {
        niceOffset_ = offset;
    }
}

void TimedSemaphore::Acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return available_; });
    available_ = false;
}

bool TimedSemaphore::TryAcquireFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, limit, [this] { return available_; })) {
        return false;
    }
    available_ = false;
    return true;
}

bool TimedSemaphore::Release() {
    {
        std::lock_guard lock(mutex_);
        if (available_) {
            return false;
        }
        available_ = true;
    }
    freed_.notify_one();
    return true;
}

}  // namespace zplatform
