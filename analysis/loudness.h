#pragma once
// EBU R128 loudness (ITU-R BS.1770) by libebur128: integrated loudness, loudness range, true peak and
// sample peak of decoded PCM, for one stream or for a set of streams measured as one (an album).
// A stream whose sample rate or channel count changes is measured as the set of its parts.

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/decoded_frames.h"

namespace zanalysis {

// About five minutes of MPEG-1 frames.
inline constexpr std::uint32_t kLoudnessStretchFrames = 11520;

struct Loudness {
    // False when nothing was measured (no audio, or all of it below the gate).
    bool valid = false;
    double integratedLufs = 0;
    double rangeLu = 0;
    double truePeakDbtp = 0;
    double samplePeakDbfs = 0;
    // Linear, 1.0 = full scale (ReplayGain's peak).
    double truePeak = 0;
};

class LoudnessMeter {
  public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // False when libebur128 cannot take the frame (out of memory, a format it refuses).
    bool Add(const FramePcm& frame);
    Loudness Result() const;
    // Several meters as one programme.
    static Loudness Combined(const std::vector<const LoudnessMeter*>& meters);
    // Takes over what `other` measured, as a part measured apart (a stretch of the same stream).
    void Absorb(LoudnessMeter&& other);

  private:
    // One libebur128 state per sample rate and channel count.
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Decodes frames first..last of `doc` into `meter`; `progress` (may be empty) is called on the
// calling thread with the frames done and may cancel. A long range is measured in stretches of
// kLoudnessStretchFrames on several threads, each stretch decoded from its own lead-in and metered
// apart, then gated as one programme: only the 400 ms blocks across a boundary between stretches are
// lost, a few in an hour, which moves no figure by a measurable amount.
DecodeResult MeasureLoudness(
    const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last, LoudnessMeter& meter,
    const std::function<bool(std::uint32_t done, std::uint32_t total)>& progress = {});

}  // namespace zanalysis
