/*
 * Runs a whole file through a loudness meter, reporting failures under the calling verb's name,
 * and reads decimal numbers strictly.
 */
#include "cli/measure.h"

#include <charconv>

#include "cli/edit_operations.h"
#include "cli/options.h"

namespace zmp3 {

bool MeasureFile(std::string_view verb, zdocument::CZorvelMP3Doc& doc, const std::string& path,
                 zanalysis::LoudnessMeter& meter) {
    if (!OpenEditDocument(verb, doc, path)) {
        return false;
    }
    const zanalysis::DecodeResult result = zanalysis::MeasureLoudness(doc, 0, doc.GetFrameCount() - 1, meter);
    if (result != zanalysis::DecodeResult::Done) {
        ReportFile(verb, path, "cannot be decoded");
        return false;
    }
    return true;
}

std::optional<double> ParseDecimal(std::string_view text) {
    double value = 0;
    // from_chars ignores the locale and stops at the first character it cannot use: "1.5dB" yields
    // 1.5 with end at the "d", so the test below refuses it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zmp3
