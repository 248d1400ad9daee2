#pragma once
// A callback thread for wave-output tests: records every message it takes, with the time taken.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/message_thread.h"
#include "platform/wave_out.h"

namespace zplatform {

class WaveMessages {
  public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        ThreadMessage message;
        Clock::time_point time;
    };

    WaveMessages() {
        thread_.Start([this](MessageThread& self) {
            ThreadMessage message;
            while (self.GetMessage(&message)) {
                {
                    std::lock_guard lock(mutex_);
                    entries_.push_back({message, Clock::now()});
                }
                changed_.notify_all();
            }
        });
    }

    MessageThread* Thread() { return &thread_; }

    // Waits until `count` messages with `id` came; false after `limit` (a guard against hangs only).
    bool WaitFor(std::uint32_t id, std::size_t count,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return CountLocked(id) >= count; });
    }

    std::size_t Count(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        return CountLocked(id);
    }

    std::vector<Entry> Entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    // The headers of the done messages, in arrival order.
    std::vector<WaveHeader*> DoneHeaders() {
        std::vector<WaveHeader*> headers;
        for (const Entry& e : Entries()) {
            if (e.message.id == MM_WOM_DONE) {
                headers.push_back(reinterpret_cast<WaveHeader*>(e.message.param2));
            }
        }
        return headers;
    }

  private:
    std::size_t CountLocked(std::uint32_t id) const {
        std::size_t n = 0;
        for (const Entry& e : entries_) {
            n += e.message.id == id ? 1 : 0;
        }
        return n;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    MessageThread thread_;  // last: stops before the members it writes go
};

// Buffers of PCM with their headers, ready to write.
struct PcmBuffers {
    PcmBuffers(const std::vector<std::int16_t>& pcm, std::size_t samplesPerBuffer) : data(pcm) {
        for (std::size_t at = 0; at < data.size(); at += samplesPerBuffer) {
            WaveHeader header;
            header.data = reinterpret_cast<char*>(data.data() + at);
            header.bufferLength =
                static_cast<std::uint32_t>(std::min(samplesPerBuffer, data.size() - at) * 2);
            headers.push_back(header);
        }
    }
    std::vector<std::int16_t> data;
    std::vector<WaveHeader> headers;
};

}  // namespace zplatform
