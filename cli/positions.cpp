/*
 * Reads frame numbers and times from text and turns them into frame indexes. ParsePosition only
 * settles which of the two a text is, without knowing the stream; ResolvePosition then looks a
 * time up in a Timeline. ParseFrameRange does both for each end of "A-B" and is the step that
 * checks frame numbers against the stream's length. Malformed text gives an empty optional, and
 * wording a message is left to the caller.
 */
#include "cli/positions.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace zmp3 {

namespace {

constexpr std::uint64_t kMaxFractionDigits = 3;

// The whole text has to be digits: an empty text, "+5", "12x" and a number beyond 64 bits all give
// nothing.
std::optional<std::uint64_t> Digits(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// ".5" as 500 ms; the digits after the point, at most three.
std::optional<std::uint64_t> FractionMs(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxFractionDigits || !Digits(digits)) {
        return std::nullopt;
    }
    std::uint64_t ms = *Digits(digits);
    // Pads to three digits, so "5" becomes 500, "05" becomes 50 and "050" stays 50.
    for (std::size_t i = digits.size(); i < kMaxFractionDigits; ++i) {
        ms *= 10;
    }
    return ms;
}

std::optional<std::uint64_t> TimeMs(std::string_view text) {
    std::uint64_t fraction = 0;
    const bool unit = text.ends_with('s');
    if (unit) {
        text.remove_suffix(1);
    }
    const auto dot = text.find('.');
    if (dot != std::string_view::npos) {
        const auto ms = FractionMs(text.substr(dot + 1));
        if (!ms) {
            return std::nullopt;
        }
        fraction = *ms;
        text = text.substr(0, dot);
    }
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto colon = text.find(':', start);
        // At the last field colon is npos; the length is then far too large and substr cuts it at
        // the end of the text.
        fields.push_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    // The unit goes with plain seconds only, so "1:30s" is refused.
    if (fields.size() > 3 || (unit && fields.size() > 1)) {
        return std::nullopt;
    }
    std::uint64_t seconds = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto value = Digits(fields[i]);
        // The first field is free of the two-digit rule, so "90:00" is accepted as 5400 seconds,
        // while "1:5" and "1:60" are not.
        if (!value || (i > 0 && (fields[i].size() != 2 || *value >= 60))) {
            return std::nullopt;
        }
        // Each further field moves the earlier ones up by 60: "1:02:03" goes 1, 62, 3723.
        seconds = seconds * 60 + *value;
    }
    constexpr std::uint64_t kMaxSeconds = UINT32_MAX / 1000;
    if (seconds > kMaxSeconds) {
        return std::nullopt;
    }
    return seconds * 1000 + fraction;
}

}  // namespace

std::optional<Position> ParsePosition(std::string_view text) {
    // Digits are tried first, so "10" is frame 10 while "10s" is 10000 ms.
    if (const auto frame = Digits(text)) {
        if (*frame > UINT32_MAX) {
            return std::nullopt;
        }
        return Position{false, *frame};
    }
    if (text.find_first_of(".:s") == std::string_view::npos) {
        return std::nullopt;
    }
    if (const auto ms = TimeMs(text)) {
        return Position{true, *ms};
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ResolvePosition(const Position& position, const Timeline& timeline) {
    if (!position.isTime) {
        return static_cast<std::uint32_t>(position.value);
    }
    if (timeline.count == 0 || position.value >= timeline.totalMs) {
        return std::nullopt;
    }
    // Binary search for the last frame that starts at or before the time; startMs must not
    // decrease from frame to frame. mid is rounded up because low = mid would otherwise stand
    // still: with low 3 and high 4, rounding down would give 3 again.
    std::uint32_t low = 0;
    std::uint32_t high = timeline.count - 1;
    while (low < high) {
        const std::uint32_t mid = low + (high - low + 1) / 2;
        if (timeline.startMs(mid) <= position.value) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

std::optional<FrameRange> ParseFrameRange(std::string_view text, const Timeline& timeline) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto a = ParsePosition(text.substr(0, dash));
    const auto b = ParsePosition(text.substr(dash + 1));
    if (!a || !b) {
        return std::nullopt;
    }
    const auto first = ResolvePosition(*a, timeline);
    const auto last = ResolvePosition(*b, timeline);
    // Frame numbers come back from ResolvePosition unchecked, so the upper bound is tested here.
    // Equal ends are a range of one frame.
    if (!first || !last || *first > *last || *last >= timeline.count) {
        return std::nullopt;
    }
    return FrameRange{*first, *last};
}

// 3723500 ms is printed as "1:02:03.500"; the hours are not padded and do not wrap at 24.
std::string Clock(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", static_cast<unsigned>(ms / 3600000),
                  static_cast<unsigned>(ms / 60000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

}  // namespace zmp3
