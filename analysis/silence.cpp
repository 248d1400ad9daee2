/*
 * Finds silent runs of frames from their peaks and can erase those at the document's two ends.
 * MeasureFramePeaks decodes the range into one peak per frame, FindSilence turns the peaks into
 * stretches, and TrimSilence runs both over the whole document before it changes anything. An
 * entry's index in the peaks plus their first gives the list position, so no frame may be left
 * out.
 */
#include "analysis/silence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zanalysis {

DecodeResult MeasureFramePeaks(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last,
                               FramePeaks& out) {
    out.first = first;
    out.peaks.clear();
    return DecodeFrames(doc, first, last, [&](const FramePcm& frame) {
        int peak = 0;
        const std::size_t count = frame.sampleFrames * static_cast<std::size_t>(frame.channels);
        for (std::size_t i = 0; i < count; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(frame.samples[i])));
        }
        // Capped to fit 16 bits: a peak of 20000 at gain 4 would be 80000. A frame without samples
        // gets 0 and so counts as silent.
        out.peaks.push_back(static_cast<std::uint16_t>(std::min(peak * frame.gain, 65535.0)));
        return true;
    });
}

std::vector<SilentStretch> FindSilence(const zdocument::CZorvelMP3Doc& doc, const FramePeaks& peaks,
                                       double thresholdDb, double minSeconds) {
    // A sample reaches the threshold when its magnitude is at least this, full scale being 32768.
    const double limit = 32768.0 * std::pow(10.0, thresholdDb / 20.0);
    const double minMs = minSeconds * 1000.0;
    std::vector<SilentStretch> stretches;
    const auto count = static_cast<std::uint32_t>(peaks.peaks.size());
    std::uint32_t i = 0;
    while (i < count) {
        // At -50 dB the limit is about 103.6, so a peak of 103 is silent and 104 is not.
        if (peaks.peaks[i] >= limit) {
            ++i;
            continue;
        }
        std::uint32_t end = i;
        while (end + 1 < count && peaks.peaks[end + 1] < limit) {
            ++end;
        }
        const std::uint32_t first = peaks.first + i;
        const std::uint32_t last = peaks.first + end;
        // The time at last + 1 is where the stretch ends; at about 26.1 ms a frame, 0.5 seconds
        // takes 20 frames (522 ms), as 19 give 496.
        if (static_cast<double>(doc.GetTimeAt(last + 1)) - doc.GetTimeAt(first) >= minMs) {
            stretches.push_back({first, last});
        }
        i = end + 1;
    }
    return stretches;
}

bool TrimSilence(zdocument::CZorvelMP3Doc& doc, double thresholdDb, double minSeconds) {
    if (!doc.HasFrames()) {
        return true;
    }
    const std::uint32_t last = doc.GetFrameCount() - 1;
    FramePeaks peaks;
    if (MeasureFramePeaks(doc, 0, last, peaks) != DecodeResult::Done) {
        return false;
    }
    const std::vector<SilentStretch> stretches = FindSilence(doc, peaks, thresholdDb, minSeconds);
    if (stretches.empty() || (stretches.front().first == 0 && stretches.front().last == last)) {
        return true;
    }
    // The end first, so that the leading stretch keeps its positions.
    if (stretches.back().last == last) {
        doc.EraseRange(stretches.back().first, last);
    }
    if (stretches.front().first == 0) {
        doc.EraseRange(0, stretches.front().last);
    }
    return true;
}

}  // namespace zanalysis
