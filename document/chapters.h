#pragma once
// Markers kept in an MP3 as ID3v2 chapters: one CHAP frame per marker (a begin and an end mark
// together make one chapter) and a CTOC frame listing them in order, the form podcast players
// read. Works on the bytes of one ID3v2 tag; every other frame of the tag is kept.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "document/marker_record.h"

namespace zdocument {

inline constexpr std::uint32_t kNoChapterOffset = 0xFFFFFFFFu;

struct Chapter {
    std::string id;
    std::uint32_t startMs = 0;
    std::uint32_t endMs = 0;
    std::uint32_t startByte = kNoChapterOffset;  // from the start of the file
    std::uint32_t endByte = kNoChapterOffset;
    std::string title;
    // A begin/end chapter carries the end mark's name here.
    std::string subtitle;
};

// Where a frame-list position is in the stream about to be written: its start time and, once
// known, the byte of its first header in the file (kNoChapterOffset before).
struct StreamPlaces {
    std::uint32_t count = 0;  // frames; position `count` is the end of the stream
    std::function<std::uint32_t(std::uint32_t)> timeMs;
    std::function<std::uint32_t(std::uint32_t)> byteAt;
};

// The chapters that keep `markers`, ordered by start.
std::vector<Chapter> ChaptersFromMarkers(const MarkerList& markers, const StreamPlaces& places);

// The markers the chapters stand for. `frameAt` gives the position of a chapter's start (time and
// byte offset as written), or nothing when it lies outside the stream; such chapters are left out.
MarkerList MarkersFromChapters(
    const std::vector<Chapter>& chapters,
    const std::function<std::optional<std::uint32_t>(std::uint32_t ms, std::uint32_t byte)>& frameAt);

// The chapters of the tag (empty for none or for bytes TagLib cannot read), ordered by start.
std::vector<Chapter> ReadChapters(std::span<const std::uint8_t> tag);
// The text of the tag's first frame `id` (e.g. "TPE1"), empty when there is none.
std::string TagText(std::span<const std::uint8_t> tag, const char* id);
// Whether the tag holds chapter or table-of-contents frames.
bool HasChapterFrames(std::span<const std::uint8_t> tag);

struct TagEdit {
    // Replace every CHAP and CTOC frame with these (none: the tag keeps no chapters).
    std::vector<Chapter> chapters;
    // Text frames to set, e.g. {"TRCK", "3/12"}; an empty value removes the frame.
    std::vector<std::pair<std::string, std::string>> texts;
};

// Whether `tag` (empty: no tag yet) can be edited without changing what it says otherwise: an
// ID3v2.3 or 2.4 tag TagLib reads. An ID3v2.2 tag cannot be written back in its version.
bool CanEditTag(std::span<const std::uint8_t> tag);
// The tag with the edit applied, in the tag's own version (2.4 for a new tag); nothing when it
// cannot be edited.
std::optional<std::vector<std::uint8_t>> EditTag(std::span<const std::uint8_t> tag, const TagEdit& edit);

}  // namespace zdocument
