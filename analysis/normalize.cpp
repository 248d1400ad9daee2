#include "analysis/normalize.h"

#include <algorithm>
#include <cmath>

namespace zanalysis {

int NormalizeSteps(const Loudness& measured, double targetLufs, double ceilingDbtp) {
    if (!measured.valid) {
        return 0;
    }
    int steps = static_cast<int>(std::lround((targetLufs - measured.integratedLufs) / kGainStepDb));
    if (std::isfinite(measured.truePeakDbtp)) {
        // A hair of slack, so that a peak exactly a whole number of steps under the ceiling may reach it.
        const int headroom =
            static_cast<int>(std::floor((ceilingDbtp - measured.truePeakDbtp) / kGainStepDb + 1e-9));
        steps = std::min(steps, headroom);
    }
    return std::clamp(steps, -255, 255);
}

}  // namespace zanalysis
