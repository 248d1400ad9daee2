/*
 * Turns cue sheet text into markers and markers back into text, with CueSheet as the form in
 * between. Reading runs ParseCueSheet, then MarkersFromCueSheet, and stops at the first error with
 * a message and no result. Writing runs CueSheetFromMarkers, then FormatCueSheet. Times are held
 * as counts of cue frames; the step to milliseconds rounds down and the step back rounds up past
 * the frame's start, which lets a written track time find its own frame again when it is read.
 */
#include "document/cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace zdocument {

namespace {

std::string_view Trim(std::string_view s) {
    // The cast keeps bytes above 127 from reaching isspace as negative values, which is undefined.
    // A carriage return counts as space, so lines ending in CR LF lose it here.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The next word, or a quoted string without its quotes.
std::string_view NextField(std::string_view& rest) {
    rest = Trim(rest);
    if (rest.empty()) {
        return {};
    }
    std::string_view field;
    if (rest.front() == '"') {
        // A rest of "A B" MP3 yields A B and leaves MP3 behind; without a closing quote the field
        // runs to the end of the line.
        const size_t close = rest.find('"', 1);
        field = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
    } else {
        size_t end = 0;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) {
            ++end;
        }
        field = rest.substr(0, end);
        rest = rest.substr(end);
    }
    return field;
}

std::optional<unsigned> Number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: 12x stops early, -1 does not parse as unsigned, and a value
    // too large for unsigned sets error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ParseCueTime(std::string_view text) {
    const size_t a = text.find(':');
    const size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
    if (b == std::string_view::npos) {
        return std::nullopt;
    }
    const auto mm = Number(text.substr(0, a));
    const auto ss = Number(text.substr(a + 1, b - a - 1));
    const auto ff = Number(text.substr(b + 1));
    // 01:02:03 becomes (1 * 60 + 2) * 75 + 3 = 4653. The limit on minutes keeps the largest result
    // at 449999999, well within 32 bits.
    if (!mm || !ss || !ff || *ss >= 60 || *ff >= kCueFramesPerSecond || *mm > 99999) {
        return std::nullopt;
    }
    return (*mm * 60 + *ss) * kCueFramesPerSecond + *ff;
}

// Quotes cannot be escaped in a cue sheet.
std::string Quoted(const std::string& text) {
    std::string out = text;
    std::replace(out.begin(), out.end(), '"', '\'');
    return "\"" + out + "\"";
}

}  // namespace

std::optional<CueSheet> ParseCueSheet(std::string_view text, std::string& error) {
    CueSheet sheet;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    int files = 0;
    bool inTrack = false;
    bool hasIndex = false;
    unsigned lineNumber = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNumber;
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        std::string_view rest = Trim(line);
        const std::string command = Upper(NextField(rest));
        if (command == "FILE") {
            ++files;
            if (files == 1) {
                sheet.file = std::string(NextField(rest));
            }
            inTrack = false;
            continue;
        }
        if (files > 1) {
            continue;
        }
        if (command == "TRACK") {
            if (inTrack && !hasIndex) {
                return fail("track " + std::to_string(sheet.tracks.back().number) + " has no INDEX 01");
            }
            const auto number = Number(NextField(rest));
            if (!number || files == 0) {
                return fail(files == 0 ? "TRACK before FILE" : "bad track number");
            }
            sheet.tracks.push_back(CueTrack{*number, 0, {}, {}});
            inTrack = true;
            hasIndex = false;
        } else if (command == "INDEX" && inTrack) {
            const auto index = Number(NextField(rest));
            const std::string_view when = NextField(rest);
            const auto time = ParseCueTime(when);
            if (!index || !time) {
                return fail("bad INDEX '" + std::string(Trim(line)) + "'");
            }
            if (*index == 1) {
                // The current track is already at the back, so the one before it is at size - 2.
                // Equal starts pass; only an earlier one is refused.
                if (sheet.tracks.size() > 1 && *time < sheet.tracks[sheet.tracks.size() - 2].start) {
                    return fail("track " + std::to_string(sheet.tracks.back().number) +
                                " starts before the track in front of it");
                }
                sheet.tracks.back().start = *time;
                hasIndex = true;
            }
        } else if (command == "TITLE" || command == "PERFORMER") {
            const std::string value(NextField(rest));
            // The same command belongs to the sheet before the first TRACK and to the latest track
            // after it; a repeated one replaces the earlier value.
            std::string& field =
                inTrack ? (command == "TITLE" ? sheet.tracks.back().title : sheet.tracks.back().performer)
                        : (command == "TITLE" ? sheet.title : sheet.performer);
            field = value;
        }
    }
    // No further TRACK follows the last one to trigger the check in the loop, so it is repeated
    // here; the message names the line after the last.
    if (inTrack && !hasIndex) {
        ++lineNumber;
        return fail("track " + std::to_string(sheet.tracks.back().number) + " has no INDEX 01");
    }
    if (sheet.tracks.empty()) {
        error = "no tracks";
        return std::nullopt;
    }
    return sheet;
}

std::uint32_t CueFramesToMs(std::uint32_t cueFrames) {
    // The product is formed in 64 bits because 32 would overflow beyond 4294967 cue frames, about
    // 16 hours. 4653 cue frames give 62040 ms.
    return static_cast<std::uint32_t>(std::uint64_t{cueFrames} * 1000 / kCueFramesPerSecond);
}

// For a frame at 26 ms: (27 * 75 + 999) / 1000 = 3 cue frames, which CueFramesToMs reads as 40 ms,
// inside a frame lasting 26 ms.
std::uint32_t CueFramesInFrameAt(std::uint32_t ms) {
    // The first frame starts at exactly 0, where rounding up as below would give 1 and write
    // 00:00:01 for the opening track.
    if (ms == 0) {
        return 0;
    }
    // The frame's true start lies in [ms, ms + 1): the first cue frame at or after ms + 1 is behind it
    // by at most 14.3 ms, less than any Layer III frame lasts (24 ms at the least).
    return static_cast<std::uint32_t>((std::uint64_t{ms + 1} * kCueFramesPerSecond + 999) / 1000);
}

std::optional<MarkerList> MarkersFromCueSheet(
    const CueSheet& sheet, const std::function<std::optional<std::uint32_t>(std::uint32_t)>& frameAt,
    std::string& error) {
    MarkerList out;
    for (const CueTrack& track : sheet.tracks) {
        const auto at = frameAt(CueFramesToMs(track.start));
        if (!at) {
            error = "track " + std::to_string(track.number) + " starts at " + CueTime(track.start) +
                    ", past the end of the audio";
            return std::nullopt;
        }
        MarkerRecord record;
        record.position = static_cast<std::int32_t>(*at);
        record.type = MarkerType::Plain;
        // Numbers count from 0 in sheet order, whatever numbers the tracks carry; those show only
        // in the fallback name and the error.
        record.number = static_cast<std::int32_t>(out.size());
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "Track %02u", track.number);
        record.SetName(track.title.empty() ? std::string(fallback) : track.title);
        out.push_back(record);
    }
    return out;
}

CueSheet CueSheetFromMarkers(const MarkerList& markers,
                             const std::function<std::uint32_t(std::uint32_t)>& timeMs,
                             const std::string& file, const std::string& title,
                             const std::string& performer) {
    CueSheet sheet;
    sheet.file = file;
    sheet.title = title;
    sheet.performer = performer;
    std::vector<MarkerRecord> plain;
    // Negative positions are left out here because the cast to unsigned below would turn them into
    // huge frame numbers.
    std::copy_if(markers.begin(), markers.end(), std::back_inserter(plain), [](const MarkerRecord& m) {
        return m.type != MarkerType::Begin && m.type != MarkerType::End && m.position >= 0;
    });
    // ParseCueSheet refuses starts that run backwards, so tracks must go out by position; a stable
    // sort keeps markers on the same frame in list order.
    std::stable_sort(plain.begin(), plain.end(),
                     [](const MarkerRecord& a, const MarkerRecord& b) { return a.position < b.position; });
    for (const MarkerRecord& m : plain) {
        CueTrack track;
        track.number = static_cast<unsigned>(sheet.tracks.size() + 1);
        track.start = CueFramesInFrameAt(timeMs(static_cast<std::uint32_t>(m.position)));
        track.title = m.Name();
        sheet.tracks.push_back(track);
    }
    return sheet;
}

std::string CueTime(std::uint32_t cueFrames) {
    char text[32];
    const std::uint32_t seconds = cueFrames / kCueFramesPerSecond;
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 60, seconds % 60,
                  cueFrames % kCueFramesPerSecond);
    return text;
}

std::string FormatCueSheet(const CueSheet& sheet) {
    std::string out;
    // The sheet's own fields must stand before the first TRACK, or ParseCueSheet would give them
    // to that track. Empty ones are left out and read back as empty.
    if (!sheet.performer.empty()) {
        out += "PERFORMER " + Quoted(sheet.performer) + "\n";
    }
    if (!sheet.title.empty()) {
        out += "TITLE " + Quoted(sheet.title) + "\n";
    }
    out += "FILE " + Quoted(sheet.file) + " MP3\n";
    for (const CueTrack& track : sheet.tracks) {
        char head[32];
        std::snprintf(head, sizeof head, "  TRACK %02u AUDIO\n", track.number);
        out += head;
        if (!track.title.empty()) {
            out += "    TITLE " + Quoted(track.title) + "\n";
        }
        if (!track.performer.empty()) {
            out += "    PERFORMER " + Quoted(track.performer) + "\n";
        }
        out += "    INDEX 01 " + CueTime(track.start) + "\n";
    }
    return out;
}

}  // namespace zdocument
