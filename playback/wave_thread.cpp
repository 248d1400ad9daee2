/*
 * Runs a message loop on a thread of its own and sorts what arrives: device messages set the
 * priority or go to the player, and two private markers serve Flush and Hold. A caller of either
 * posts a marker and sleeps on one condition variable until the loop reaches it; the mutex guards
 * the state they share. Start comes first, and End closes the loop and joins the thread.
 */
#include "playback/wave_thread.h"

#include <chrono>

#include "platform/wave_out.h"
#include "playback/stream_player.h"

namespace zplayback {

using zplatform::ThreadPriority;

namespace {

// Our own marker in the queue, outside the range of the device's messages.
constexpr std::uint32_t kFlushMessage = 0x8001;
constexpr std::uint32_t kHoldMessage = 0x8002;

}  // namespace

CWaveThread::~CWaveThread() {
    End();
}

// The player is stored before the thread starts, because the loop reads the pointer without a
// lock.
bool CWaveThread::Start(CStreamPlayer* player) {
    player_ = player;
    running_.store(true);
    if (!thread_.Start([this](zplatform::MessageThread&) { Run(); })) {
        running_.store(false);
        return false;
    }
    SetPriority(ThreadPriority::Lowest);
    return true;
}

// A second call finds running_ false and returns. The thread cannot join itself, so a call from it
// does nothing.
void CWaveThread::End() {
    if (!running_.load() || thread_.IsCurrentThread()) {
        return;
    }
    thread_.PostQuit();
    thread_.Join();
    running_.store(false);
}

void CWaveThread::Run() {
    zplatform::ThreadMessage message;
    while (thread_.GetMessage(&message)) {
        PreTranslateMessage(message);
    }
}

bool CWaveThread::PreTranslateMessage(const zplatform::ThreadMessage& message) {
    switch (message.id) {
        case zplatform::MM_WOM_OPEN:
            SetPriority(ThreadPriority::AboveNormal);
            break;
        case zplatform::MM_WOM_CLOSE:
            SetPriority(ThreadPriority::Idle);
            break;
        case zplatform::MM_WOM_DONE:
            if (player_ != nullptr) {
                player_->OnWaveDone(reinterpret_cast<zplatform::WaveHeader*>(message.param2));
            }
            break;
        case kFlushMessage: {
            // Marks are numbered and posted under this mutex, so they arrive in rising order and
            // flushHandled_ does not go back.
            std::lock_guard lock(flushMutex_);
            flushHandled_ = message.param1;
            flushed_.notify_all();
            break;
        }
        case kHoldMessage: {
            std::unique_lock lock(flushMutex_);
            holding_ = true;
            flushed_.notify_all();
            // Waiting releases the mutex, which lets Resume take it. If Hold has already given up,
            // the condition is true at once and the loop goes on.
            flushed_.wait(lock, [&] { return !holdAsked_; });
            holding_ = false;
            break;
        }
        default:
            break;
    }
    return true;
}

bool CWaveThread::Flush(int limitMs) {
    if (!running_.load() || thread_.IsCurrentThread()) {
        return false;
    }
    std::unique_lock lock(flushMutex_);
    const std::uint64_t mark = ++flushPosted_;
    if (!thread_.Post(kFlushMessage, mark)) {
        return false;
    }
    // At least, not equal: with marks 4 and 5 posted by two callers, the thread may reach 5 before
    // the first caller wakes.
    return flushed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return flushHandled_ >= mark; });
}

bool CWaveThread::Hold(int limitMs) {
    if (!running_.load() || thread_.IsCurrentThread()) {
        return false;
    }
    std::unique_lock lock(flushMutex_);
    holdAsked_ = true;
    if (!thread_.Post(kHoldMessage)) {
        holdAsked_ = false;
        return false;
    }
    if (!flushed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return holding_; })) {
        // Not reached in time: the thread must not stop later, when nobody will resume it.
        holdAsked_ = false;
        return false;
    }
    return true;
}

void CWaveThread::Resume() {
    std::lock_guard lock(flushMutex_);
    holdAsked_ = false;
    flushed_.notify_all();
}

void CWaveThread::SetPriority(ThreadPriority priority) {
    priority_.store(priority);
    thread_.SetPriority(priority);
}

}  // namespace zplayback
