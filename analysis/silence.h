#pragma once
// Silent stretches of a document, found from the decoded audio at frame granularity: a frame is
// silent when no sample of it reaches the threshold (dBFS of its largest sample), and a stretch is a
// run of silent frames that lasts at least the minimum length.

#include <cstdint>
#include <vector>

#include "analysis/decoded_frames.h"

namespace zanalysis {

inline constexpr double kDefaultSilenceThresholdDb = -50.0;
inline constexpr double kDefaultSilenceMinSeconds = 0.5;

struct SilentStretch {
    std::uint32_t first = 0;  // frame-list positions, both included
    std::uint32_t last = 0;
};

// The largest absolute sample of each frame, 0 for a frame that could not be decoded.
struct FramePeaks {
    std::uint32_t first = 0;
    std::vector<std::uint16_t> peaks;
};

DecodeResult MeasureFramePeaks(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last,
                               FramePeaks& out);

// The stretches of `peaks`, in order. Lengths are the frames' own durations (GetTimeAt).
std::vector<SilentStretch> FindSilence(const zdocument::CZorvelMP3Doc& doc, const FramePeaks& peaks,
                                       double thresholdDb = kDefaultSilenceThresholdDb,
                                       double minSeconds = kDefaultSilenceMinSeconds);

// Erases the silent stretches that begin the document and end it (with the default threshold and
// minimum length), each as an undoable erase; a document that is silent throughout is left as it is.
// False when the stream cannot be decoded (nothing changed).
bool TrimSilence(zdocument::CZorvelMP3Doc& doc, double thresholdDb = kDefaultSilenceThresholdDb,
                 double minSeconds = kDefaultSilenceMinSeconds);

}  // namespace zanalysis
