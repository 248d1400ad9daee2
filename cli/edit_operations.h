#pragma once
// The operations of zmp3 edit for other verbs that edit a document before using it (zmp3 play
// plays an edited stream without saving it). Defined beside zmp3 edit; messages go to stderr.

#include <cstdint>
#include <string>
#include <string_view>

#include "document/zorvel_mp3_doc.h"

namespace zmp3 {

// Opens and scans `path` as zmp3 edit does; false after a message.
bool OpenEditDocument(zdocument::CZorvelMP3Doc& doc, const std::string& path);
// Every operation takes a value except --undo.
bool EditOperationTakesValue(std::string_view op);
// Applies one operation (e.g. "--erase", "100-199"); false after a message.
bool ApplyEditOperation(zdocument::CZorvelMP3Doc& doc, std::string_view op, std::string_view value);
// A range A-B of frame positions or times, both ends in the document; false otherwise.
bool ParseEditRange(const zdocument::CZorvelMP3Doc& doc, std::string_view text, std::uint32_t& first,
                    std::uint32_t& last);

}  // namespace zmp3
