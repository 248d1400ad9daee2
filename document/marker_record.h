#pragma once
// Markers of a document: named frame-list positions kept in the order they were added or loaded.
// The same four fields, little-endian and packed into 112 bytes, are one record of a container's
// "mark" chunk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zdocument {

// The types this program makes; a record loaded from a container may hold any other number,
// which is kept as it is.
enum class MarkerType : std::int32_t { Plain = 2, Begin = 3, End = 4 };
inline constexpr size_t kMarkerNameSize = 100;
inline constexpr size_t kMarkerRecordBytes = 112;
inline constexpr size_t kMaxLoadedMarkers = 100;
// A click finds a marker only nearer than this many pixels.
inline constexpr int kMarkerHitPixels = 5;

struct MarkerRecord {
    std::int32_t position = 0;
    MarkerType type = {};
    // The number of markers the document held when this one was made; not unique.
    std::int32_t number = 0;
    // Always zero-terminated within its 100 bytes.
    char name[kMarkerNameSize] = {};

    std::string Name() const { return std::string(name); }
    // Cut to 99 bytes, never inside a UTF-8 sequence.
    void SetName(std::string_view text);
};

using MarkerList = std::vector<MarkerRecord>;

// A begin or end mark replaces the first existing mark of its type before the new record takes
// the number of markers left.
void AddMarkerTo(MarkerList& markers, std::int32_t position, MarkerType type);

// Index of the marker nearest to `position` closer than 5 pixels at `zoom` pixels per frame, the
// earlier one on a tie; -1 when none is that close.
int FindMarkerNearIn(const MarkerList& markers, std::int64_t position, double zoom);

// Frames first..last were removed: markers inside go, markers behind move down.
void FollowRemoval(MarkerList& markers, std::uint32_t first, std::uint32_t last);
// `count` frames were inserted at `position`: markers there and behind move up.
void FollowInsertion(MarkerList& markers, std::uint32_t position, std::uint32_t count);

// Reads the records of a "mark" chunk body, at most 100, field by field; a name that fills its
// 100 bytes is ended at the last of them. A partial record at the end is left out.
MarkerList ParseMarkChunk(const std::uint8_t* bytes, size_t size);

}  // namespace zdocument
