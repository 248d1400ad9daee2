/*
 * Answers range queries from a table of precombined runs. Peak calls Build when the table is
 * invalid or the frame count has changed; a change of levels at the same count goes unnoticed
 * until Invalidate is called.
 */
#include "view/level_pyramid.h"

#include <algorithm>

namespace zview {

namespace {
constexpr std::uint16_t kLevelMask = 0x7FFF;
constexpr std::uint16_t kSpliceFlag = 0x8000;
}  // namespace

CLevelPyramid::Span CLevelPyramid::Of(std::uint16_t display) {
    return Span{display, static_cast<std::uint16_t>(display & kLevelMask)};
}

CLevelPyramid::Span CLevelPyramid::Combine(Span a, Span b) {
    // The flag is kept out of the maximum, or a quiet frame at a splice would beat a loud one, and
    // is then set if either side has it.
    return Span{static_cast<std::uint16_t>(std::max(a.high & kLevelMask, b.high & kLevelMask) |
                                           ((a.high | b.high) & kSpliceFlag)),
                std::min(a.low, b.low)};
}

void CLevelPyramid::Build(std::uint32_t count, const LevelOf& level) {
    levels_.clear();
    count_ = count;
    valid_ = true;
    if (count < 2) {
        return;
    }
    std::vector<Span> first(count / 2);
    for (std::uint32_t i = 0; i < first.size(); ++i) {
        first[i] = Combine(Of(level(2 * i)), Of(level(2 * i + 1)));
    }
    levels_.push_back(std::move(first));
    // Halving drops an odd last entry; Peak covers those frames from smaller runs or single
    // frames.
    while (levels_.back().size() >= 2) {
        const std::vector<Span>& below = levels_.back();
        std::vector<Span> next(below.size() / 2);
        for (size_t i = 0; i < next.size(); ++i) {
            next[i] = Combine(below[2 * i], below[2 * i + 1]);
        }
        levels_.push_back(std::move(next));
    }
}

CLevelPyramid::Span CLevelPyramid::Peak(std::uint32_t first, std::uint32_t last, std::uint32_t count,
                                        const LevelOf& level) {
    if (!valid_ || count != count_) {
        Build(count, level);
    }
    // Neutral start for Combine: a maximum with 0 and a minimum with 0x7FFF change nothing.
    Span peak{0, kLevelMask};
    std::uint64_t f = first;
    const std::uint64_t end = std::uint64_t{last} + 1;
    // Greedy: the largest aligned run that starts at f and ends within the range.
    while (f < end) {
        // For frames 3 to 12 this takes frame 3 alone, runs 4 to 7 and 8 to 11, then frame 12
        // alone.
        int k = -1;
        while (static_cast<size_t>(k + 1) < levels_.size()) {
            const std::uint64_t size = std::uint64_t{2} << (k + 1);
            if (f % size != 0 || f + size > end || (f / size) >= levels_[static_cast<size_t>(k + 1)].size()) {
                break;
            }
            ++k;
        }
        if (k < 0) {
            peak = Combine(peak, Of(level(static_cast<std::uint32_t>(f))));
            ++f;
        } else {
            peak = Combine(peak, levels_[static_cast<size_t>(k)][f >> (k + 1)]);
            f += std::uint64_t{2} << k;
        }
    }
    return peak;
}

}  // namespace zview
