#pragma once
// Normalising without re-encoding: every frame's global_gain fields move by the same whole number of
// steps (each 2^(1/4) in amplitude, the 1.5 dB of the level scale), chosen to come nearest the target
// loudness without lifting the true peak above the ceiling.

#include "analysis/loudness.h"

namespace zanalysis {

inline constexpr double kDefaultTargetLufs = -16.0;
inline constexpr double kDefaultCeilingDbtp = -1.0;
// 20 log10(2^(1/4)).
inline constexpr double kGainStepDb = 1.5051499783199060;

// The shift in steps for `measured`; 0 when nothing was measured.
int NormalizeSteps(const Loudness& measured, double targetLufs = kDefaultTargetLufs,
                   double ceilingDbtp = kDefaultCeilingDbtp);

}  // namespace zanalysis
