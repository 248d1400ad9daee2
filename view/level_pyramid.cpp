#include "view/level_pyramid.h"

#include <algorithm>

namespace {
constexpr uint16_t kLevelMask = 0x7FFF;
constexpr uint16_t kSpliceFlag = 0x8000;
}  // namespace

uint16_t CLevelPyramid::Combine(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(std::max(a & kLevelMask, b & kLevelMask) | ((a | b) & kSpliceFlag));
}

void CLevelPyramid::Build(uint32_t count, const LevelOf& level) {
    levels_.clear();
    count_ = count;
    valid_ = true;
    if (count < 2) {
        return;
    }
    std::vector<uint16_t> first(count / 2);
    for (uint32_t i = 0; i < first.size(); ++i) {
        first[i] = Combine(level(2 * i), level(2 * i + 1));
    }
    levels_.push_back(std::move(first));
    while (levels_.back().size() >= 2) {
        const std::vector<uint16_t>& below = levels_.back();
        std::vector<uint16_t> next(below.size() / 2);
        for (size_t i = 0; i < next.size(); ++i) {
            next[i] = Combine(below[2 * i], below[2 * i + 1]);
        }
        levels_.push_back(std::move(next));
    }
}

uint16_t CLevelPyramid::Peak(uint32_t first, uint32_t last, uint32_t count, const LevelOf& level) {
    if (!valid_ || count != count_) {
        Build(count, level);
    }
    uint16_t peak = 0;
    uint64_t f = first;
    const uint64_t end = uint64_t{last} + 1;
    // Greedy: the largest aligned run that starts at f and ends within the range.
    while (f < end) {
        int k = -1;
        while (static_cast<size_t>(k + 1) < levels_.size()) {
            const uint64_t size = uint64_t{2} << (k + 1);
            if (f % size != 0 || f + size > end || (f / size) >= levels_[static_cast<size_t>(k + 1)].size()) {
                break;
            }
            ++k;
        }
        if (k < 0) {
            peak = Combine(peak, level(static_cast<uint32_t>(f)));
            ++f;
        } else {
            peak = Combine(peak, levels_[static_cast<size_t>(k)][f >> (k + 1)]);
            f += uint64_t{2} << k;
        }
    }
    return peak;
}
