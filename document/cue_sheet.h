#pragma once
// Cue sheets: the tracks of one audio file as text, each starting at an INDEX 01 time in cue
// frames (75 a second). Read into markers and written from them; a time names the frame that
// plays at that moment.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/marker_record.h"

namespace zdocument {

inline constexpr std::uint32_t kCueFramesPerSecond = 75;

struct CueTrack {
    unsigned number = 0;
    std::uint32_t start = 0;  // INDEX 01, in cue frames
    std::string title;
    std::string performer;
};

struct CueSheet {
    std::string file;              // the first FILE named
    std::string title;             // of the whole sheet (the album)
    std::string performer;         // of the whole sheet
    std::vector<CueTrack> tracks;  // of the first FILE, in order
};

// Reads FILE, TRACK, INDEX 01, TITLE and PERFORMER; other commands (REM, INDEX 00, FLAGS ...) and
// the tracks of a second FILE are passed over. Nothing, with `error` saying where and why, for a
// sheet without tracks, a track without INDEX 01, a bad time or starts out of order.
std::optional<CueSheet> ParseCueSheet(std::string_view text, std::string& error);

// Milliseconds from the start, rounded down, of a time in cue frames.
std::uint32_t CueFramesToMs(std::uint32_t cueFrames);
// A time in cue frames inside the frame that starts at `ms` (milliseconds rounded down): at most one
// cue frame (13.3 ms) after the frame's true start, never before it, so that it reads back as that frame.
std::uint32_t CueFramesInFrameAt(std::uint32_t ms);

// One plain marker per track, named by its title ("Track NN" without one). `frameAt` gives the
// frame playing at a time in ms, or nothing past the end; `error` names the first track that lies
// past the end, and nothing is given.
std::optional<MarkerList> MarkersFromCueSheet(
    const CueSheet& sheet, const std::function<std::optional<std::uint32_t>(std::uint32_t ms)>& frameAt,
    std::string& error);

// A sheet for `file` whose tracks start at the plain markers (begin and end marks are no tracks),
// in order of position, titled by their names. `timeMs` gives a position's start time.
CueSheet CueSheetFromMarkers(const MarkerList& markers,
                             const std::function<std::uint32_t(std::uint32_t)>& timeMs,
                             const std::string& file, const std::string& title, const std::string& performer);

std::string FormatCueSheet(const CueSheet& sheet);

// "mm:ss:ff".
std::string CueTime(std::uint32_t cueFrames);

}  // namespace zdocument
