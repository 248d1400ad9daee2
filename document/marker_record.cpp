/*
 * Adds markers to a list, finds the one nearest a click, shifts them when frames come or go, and
 * reads them from a chunk. The list stays in insertion order, not position order, so the
 * nearest-marker search and both shifts walk all of it. A loaded record can hold a negative
 * position; the shifts leave such a marker untouched.
 */
#include "document/marker_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bitstream/byte_order.h"

namespace zdocument {

namespace {

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

void MarkerRecord::SetName(std::string_view text) {
    size_t length = std::min(text.size(), kMarkerNameSize - 1);
    if (length < text.size()) {
        // text[length] is the first byte dropped; if it continues a sequence, the cut lies inside
        // a character. With a two-byte character at bytes 98 and 99, length goes from 99 to 98 and
        // the whole character is left out.
        while (length > 0 && IsUtf8Continuation(text[length])) {
            --length;
        }
    }
    // Clears what a longer earlier name left behind and supplies the terminating zero.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), length);
}

void AddMarkerTo(MarkerList& markers, std::int32_t position, MarkerType type) {
    if (type == MarkerType::Begin || type == MarkerType::End) {
        auto same = std::find_if(markers.begin(), markers.end(),
                                 [type](const MarkerRecord& m) { return m.type == type; });
        if (same != markers.end()) {
            markers.erase(same);
        }
    }
    MarkerRecord record;
    record.position = position;
    record.type = type;
    // Counted after the erase above: with three markers, one of them a Begin, a new Begin gets
    // number 2.
    record.number = static_cast<std::int32_t>(markers.size());
    if (type == MarkerType::Begin) {
        record.SetName("***Mark Begin***");
    } else if (type == MarkerType::End) {
        record.SetName("***Mark End***");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "Marker %i", static_cast<int>(record.number));
        record.SetName(text);
    }
    markers.push_back(record);
}

int FindMarkerNearIn(const MarkerList& markers, std::int64_t position, double zoom) {
    int found = -1;
    double bound = kMarkerHitPixels;
    for (size_t i = 0; i < markers.size(); ++i) {
        // Cut to whole pixels before comparing: at zoom 0.5 a marker 9 frames away counts as 4 and
        // is found, one 11 frames away counts as 5 and is not.
        const double distance =
            std::trunc(std::fabs(static_cast<double>(markers[i].position - position)) * zoom);
        if (distance < bound) {
            bound = distance;
            found = static_cast<int>(i);
        }
    }
    return found;
}

void FollowRemoval(MarkerList& markers, std::uint32_t first, std::uint32_t last) {
    // Both ends are included: removing 10..14 counts 5, so a marker at 15 moves to 10.
    const std::int64_t count = static_cast<std::int64_t>(last) - first + 1;
    std::erase_if(markers, [&](const MarkerRecord& m) {
        return m.position >= 0 && static_cast<std::uint32_t>(m.position) >= first &&
               static_cast<std::uint32_t>(m.position) <= last;
    });
    for (MarkerRecord& m : markers) {
        if (m.position >= 0 && static_cast<std::uint32_t>(m.position) > last) {
            m.position = static_cast<std::int32_t>(m.position - count);
        }
    }
}

void FollowInsertion(MarkerList& markers, std::uint32_t position, std::uint32_t count) {
    for (MarkerRecord& m : markers) {
        // A marker at the insertion point stays with its frame: 3 frames inserted at 10 move it to
        // 13, while one at 9 stays.
        if (m.position >= 0 && static_cast<std::uint32_t>(m.position) >= position) {
            m.position = static_cast<std::int32_t>(static_cast<std::int64_t>(m.position) + count);
        }
    }
}

MarkerList ParseMarkChunk(const std::uint8_t* bytes, size_t size) {
    MarkerList markers;
    const size_t records = std::min(size / kMarkerRecordBytes, kMaxLoadedMarkers);
    markers.reserve(records);
    for (size_t i = 0; i < records; ++i) {
        const std::uint8_t* p = bytes + i * kMarkerRecordBytes;
        MarkerRecord record;
        record.position = static_cast<std::int32_t>(zbitstream::LoadLe32(p));
        record.type = static_cast<MarkerType>(static_cast<std::int32_t>(zbitstream::LoadLe32(p + 4)));
        record.number = static_cast<std::int32_t>(zbitstream::LoadLe32(p + 8));
        // Names in files are bytes of any code page: copied as they are, not cut as UTF-8.
        const char* text = reinterpret_cast<const char*>(p + 12);
        // At most 99 bytes are copied into a zeroed record, so the last byte remains the
        // terminator.
        std::memcpy(record.name, text, strnlen(text, kMarkerNameSize - 1));
        markers.push_back(record);
    }
    return markers;
}

}  // namespace zdocument
