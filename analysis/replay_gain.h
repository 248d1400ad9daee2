#pragma once
// ReplayGain 2.0 values (reference -18 LUFS) written as ID3v2 TXXX frames through TagLib:
// REPLAYGAIN_TRACK_GAIN and _PEAK, and the ALBUM pair when album values are given. The file is
// tagged as a copy beside it that then replaces it, so a failure leaves it as it was.

#include <optional>
#include <string>

#include "analysis/loudness.h"

namespace zanalysis {

inline constexpr double kReplayGainReferenceLufs = -18.0;

// "-3.21 dB" and "0.988553".
std::string ReplayGainText(const Loudness& loudness);
std::string ReplayPeakText(const Loudness& loudness);

// Empty on success, else why not.
std::string WriteReplayGain(const std::string& path, const Loudness& track,
                            const std::optional<Loudness>& album);

// The TXXX value with that description, or nothing (for tests and checks).
std::optional<std::string> ReadUserText(const std::string& path, const std::string& description);

}  // namespace zanalysis
