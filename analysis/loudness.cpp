#include "analysis/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <map>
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
    std::map<std::pair<std::uint32_t, int>, std::unique_ptr<ebur128_state, Deleter>> states;
};

LoudnessMeter::LoudnessMeter() : parts_(std::make_unique<Parts>()) {}
LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Add(const FramePcm& frame) {
    if (frame.samples == nullptr || frame.sampleFrames == 0) {
        return true;
    }
    auto& state = parts_->states[{frame.sampleRate, frame.channels}];
    if (!state) {
        state.reset(ebur128_init(static_cast<unsigned>(frame.channels), frame.sampleRate, kModes));
        if (!state) {
            parts_->states.erase({frame.sampleRate, frame.channels});
            return false;
        }
    }
    return ebur128_add_frames_short(state.get(), frame.samples, frame.sampleFrames) == EBUR128_SUCCESS;
}

Loudness LoudnessMeter::Result() const {
    return Combined({this});
}

Loudness LoudnessMeter::Combined(const std::vector<const LoudnessMeter*>& meters) {
    std::vector<ebur128_state*> states;
    double truePeak = 0;
    double samplePeak = 0;
    for (const LoudnessMeter* meter : meters) {
        for (const auto& [format, state] : meter->parts_->states) {
            states.push_back(state.get());
            for (unsigned channel = 0; channel < static_cast<unsigned>(format.second); ++channel) {
                double peak = 0;
                if (ebur128_true_peak(state.get(), channel, &peak) == EBUR128_SUCCESS) {
                    truePeak = std::max(truePeak, peak);
                }
                if (ebur128_sample_peak(state.get(), channel, &peak) == EBUR128_SUCCESS) {
                    samplePeak = std::max(samplePeak, peak);
                }
            }
        }
    }
    Loudness result;
    if (states.empty()) {
        return result;
    }
    double integrated = -HUGE_VAL;
    double range = 0;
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
    const std::uint32_t total = last >= first ? last - first + 1 : 0;
    std::uint32_t done = 0;
    bool failed = false;
    const DecodeResult result = DecodeFrames(doc, first, last, [&](const FramePcm& frame) {
        if (!meter.Add(frame)) {
            failed = true;
            return false;
        }
        ++done;
        return !progress || (done % 256 != 0 && done != total) || progress(done, total);
    });
    return failed ? DecodeResult::NoDecoder : result;
}

}  // namespace zanalysis
