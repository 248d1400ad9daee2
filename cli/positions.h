#pragma once
// Positions on the command line: a frame number, or a time.
//
// A bare integer is always a frame number, so scripts written against frame numbers keep their
// meaning. Anything else is a time: seconds with a decimal point or the unit s ("10.5", "10s",
// "0.25s"), or a clock "mm:ss", "hh:mm:ss", each with an optional fraction of 1 to 3 digits
// ("01:30", "1:02:03.5"). In a clock, every field after the first has two digits below 60.
// A time names the frame playing at that moment.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zmp3 {

struct Position {
    bool isTime = false;
    std::uint64_t value = 0;  // a frame number, or milliseconds
};

std::optional<Position> ParsePosition(std::string_view text);

// The frames a position is resolved against: `count` frames, frame i starting `startMs(i)`
// milliseconds into the stream, which lasts `totalMs`.
struct Timeline {
    std::uint32_t count = 0;
    std::uint64_t totalMs = 0;
    std::function<std::uint64_t(std::uint32_t)> startMs;
};

// The frame index of a position; a time at or past the end resolves to nothing, a frame number
// is given back as it is (the caller checks it against the frames it may use).
std::optional<std::uint32_t> ResolvePosition(const Position& position, const Timeline& timeline);

struct FrameRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// "A-B", both ends included and within the timeline; nothing otherwise.
std::optional<FrameRange> ParseFrameRange(std::string_view text, const Timeline& timeline);

// "h:mm:ss.mmm", the form times are printed in.
std::string Clock(std::uint64_t ms);

}  // namespace zmp3
