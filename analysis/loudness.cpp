/*
 * Measures loudness by feeding PCM frames to libebur128 states and reading them together at the
 * end. Add keeps one state per sample rate and channel count; Absorb moves finished states from
 * one meter to another without merging them; Combined gates the blocks of all the states as one
 * programme. MeasureLoudness cuts a range into stretches, lets worker threads claim them by an
 * atomic counter, and gives each stretch its own meter, so Add needs no lock. The caller's meter
 * receives the results only after every thread has joined and every stretch has succeeded.
 */
#include "analysis/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zanalysis {

namespace {

constexpr int kModes = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK;

double Decibels(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

}  // namespace

struct LoudnessMeter::Parts {
    struct Deleter {
        void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
    };
    using State = std::unique_ptr<ebur128_state, Deleter>;
    // The states Add feeds, and those of stretches measured apart.
    std::map<std::pair<std::uint32_t, int>, State> states;
    // Paired with the channel count, which Combined needs to ask for each channel's peak; a list,
    // since several stretches can share one format.
    std::vector<std::pair<int, State>> absorbed;
    std::vector<float> scaled;  // a frame's samples at its document level
};

void LoudnessMeter::Absorb(LoudnessMeter&& other) {
    for (auto& [format, state] : other.parts_->states) {
        parts_->absorbed.emplace_back(format.second, std::move(state));
    }
    // The moved-from pointers left in the map are null, and Combined would pass them on to
    // libebur128.
    other.parts_->states.clear();
    for (auto& part : other.parts_->absorbed) {
        parts_->absorbed.push_back(std::move(part));
    }
    other.parts_->absorbed.clear();
}

LoudnessMeter::LoudnessMeter() : parts_(std::make_unique<Parts>()) {}
// Defined here because unique_ptr needs the complete Parts to delete it, and the header only
// declares it.
LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Add(const FramePcm& frame) {
    if (frame.samples == nullptr || frame.sampleFrames == 0) {
        return true;
    }
    auto& state = parts_->states[{frame.sampleRate, frame.channels}];
    if (!state) {
        state.reset(ebur128_init(static_cast<unsigned>(frame.channels), frame.sampleRate, kModes));
        if (!state) {
            // operator[] has already inserted an empty entry; it must not stay, as Combined reads
            // every state without a null check.
            parts_->states.erase({frame.sampleRate, frame.channels});
            return false;
        }
    }
    if (frame.gain == 1.0) {
        return ebur128_add_frames_short(state.get(), frame.samples, frame.sampleFrames) == EBUR128_SUCCESS;
    }
    // Scaled in floating point, so a frame raised above full scale is measured as it would peak.
    const std::size_t count = frame.sampleFrames * static_cast<std::size_t>(frame.channels);
    parts_->scaled.resize(count);
    // libebur128 takes 1.0 as full scale for floats: a sample of 30000 at gain 1.189 becomes about
    // 1.089 and is not clipped.
    const float factor = static_cast<float>(frame.gain / 32768.0);
    for (std::size_t i = 0; i < count; ++i) {
        parts_->scaled[i] = static_cast<float>(frame.samples[i]) * factor;
    }
    return ebur128_add_frames_float(state.get(), parts_->scaled.data(), frame.sampleFrames) ==
           EBUR128_SUCCESS;
}

Loudness LoudnessMeter::Result() const {
    return Combined({this});
}

Loudness LoudnessMeter::Combined(const std::vector<const LoudnessMeter*>& meters) {
    std::vector<ebur128_state*> states;
    double truePeak = 0;
    double samplePeak = 0;
    const auto take = [&](ebur128_state* state, int channels) {
        states.push_back(state);
        for (unsigned channel = 0; channel < static_cast<unsigned>(channels); ++channel) {
            double peak = 0;
            if (ebur128_true_peak(state, channel, &peak) == EBUR128_SUCCESS) {
                truePeak = std::max(truePeak, peak);
            }
            if (ebur128_sample_peak(state, channel, &peak) == EBUR128_SUCCESS) {
                samplePeak = std::max(samplePeak, peak);
            }
        }
    };
    for (const LoudnessMeter* meter : meters) {
        for (const auto& [format, state] : meter->parts_->states) {
            take(state.get(), format.second);
        }
        for (const auto& [channels, state] : meter->parts_->absorbed) {
            take(state.get(), channels);
        }
    }
    Loudness result;
    if (states.empty()) {
        return result;
    }
    double integrated = -HUGE_VAL;
    double range = 0;
    // Silence or audio wholly below the gate gives minus infinity, which leaves the result invalid
    // with its zero defaults, peaks included.
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &integrated) != EBUR128_SUCCESS ||
        !std::isfinite(integrated)) {
        return result;
    }
    if (ebur128_loudness_range_multiple(states.data(), states.size(), &range) != EBUR128_SUCCESS) {
        range = 0;
    }
    result.valid = true;
    result.integratedLufs = integrated;
    result.rangeLu = range;
    result.truePeak = truePeak;
    result.truePeakDbtp = Decibels(truePeak);
    result.samplePeakDbfs = Decibels(samplePeak);
    return result;
}

DecodeResult MeasureLoudness(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last,
                             LoudnessMeter& meter,
                             const std::function<bool(std::uint32_t done, std::uint32_t total)>& progress) {
    if (first > last) {
        return DecodeResult::Done;
    }
    const std::uint32_t total = last - first + 1;
    // Rounded up: 25000 frames make 3 stretches, the last with 1960 frames.
    const std::uint32_t stretches = (total + kLoudnessStretchFrames - 1) / kLoudnessStretchFrames;
    std::vector<LoudnessMeter> parts(stretches);
    std::vector<DecodeResult> results(stretches, DecodeResult::Done);
    std::atomic<std::uint32_t> next{0};
    std::atomic<std::uint32_t> done{0};
    std::atomic<bool> cancel{false};
    std::atomic<int> running{0};
    std::mutex mutex;
    std::condition_variable finished;
    const auto work = [&] {
        for (std::uint32_t k; (k = next.fetch_add(1)) < stretches && !cancel.load();) {
            const std::uint32_t from = first + k * kLoudnessStretchFrames;
            const std::uint32_t to = std::min(last, from + kLoudnessStretchFrames - 1);
            bool failed = false;
            // A false from the sink comes back as Cancelled whatever its reason, so failed records
            // that the meter refused a frame.
            results[k] = DecodeFrames(doc, from, to, [&](const FramePcm& frame) {
                if (!parts[k].Add(frame)) {
                    failed = true;
                    return false;
                }
                done.fetch_add(1, std::memory_order_relaxed);
                return !cancel.load(std::memory_order_relaxed);
            });
            if (failed) {
                results[k] = DecodeResult::NoDecoder;
            }
            if (results[k] != DecodeResult::Done) {
                cancel.store(true);
            }
        }
        // Decremented under the mutex, so that the wake-up cannot fall between the waiting
        // thread's check of running and its wait.
        std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };
    // hardware_concurrency may return 0, hence the lower bound of 1; stretches is at least 1 here,
    // so the bounds are in order.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, std::min(stretches, 16u));
    std::vector<std::thread> pool;
    // Set before the first thread starts, since a quick worker could otherwise count down from 0.
    running = static_cast<int>(threads);
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(work);
    }
    {
        std::unique_lock lock(mutex);
        while (running.load() > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(50));
            if (progress && !cancel.load()) {
                // progress runs without the lock, so a slow callback does not hold up workers that
                // are finishing.
                lock.unlock();
                if (!progress(done.load(), total)) {
                    cancel.store(true);
                }
                lock.lock();
            }
        }
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    for (DecodeResult result : results) {
        if (result != DecodeResult::Done) {
            return result;
        }
    }
    // Stretches no worker claimed still hold their initial Done, so only the flag tells that they
    // were skipped.
    if (cancel.load()) {
        return DecodeResult::Cancelled;
    }
    for (LoudnessMeter& part : parts) {
        meter.Absorb(std::move(part));
    }
    return DecodeResult::Done;
}

}  // namespace zanalysis
