#pragma once
// What the loudness verbs share: opening a file as a document and measuring all of it.

#include <optional>
#include <string>
#include <string_view>

#include "analysis/loudness.h"
#include "document/zorvel_mp3_doc.h"

namespace zmp3 {

// Opens `path` as zmp3 edit does and measures its whole stream into `meter`; false after a message.
bool MeasureFile(std::string_view verb, zdocument::CZorvelMP3Doc& doc, const std::string& path,
                 zanalysis::LoudnessMeter& meter);
// A number such as "-16" or "-23.5"; nothing for anything else.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace zmp3
