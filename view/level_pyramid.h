#pragma once
// The loudest and the quietest level of every run of 2, 4, 8 ... frames, so that a column that stands
// for many frames shows the highest of them (a short peak stays visible when zoomed out) and how low
// it dips (a short gap stays visible), each for one look-up. The highest value carries the level in
// its low 15 bits and, in bit 15, whether any frame of the run borders a splice. Built from the
// document on first use after Invalidate; a copy of about two values per frame.

#include <cstdint>
#include <functional>
#include <vector>

namespace zview {

class CLevelPyramid {
  public:
    // Display level of frame i (splice flag in bit 15).
    using LevelOf = std::function<uint16_t(uint32_t)>;
    struct Span {
        uint16_t high = 0;  // with the splice flag
        uint16_t low = 0x7FFF;
    };

    void Invalidate() { valid_ = false; }
    // Frames first..last (inclusive, last < count).
    Span Peak(uint32_t first, uint32_t last, uint32_t count, const LevelOf& level);

  private:
    void Build(uint32_t count, const LevelOf& level);
    static Span Combine(Span a, Span b);
    static Span Of(uint16_t display);

    bool valid_ = false;
    uint32_t count_ = 0;
    // levels_[k][i]: frames i*2^(k+1) .. (i+1)*2^(k+1)-1.
    std::vector<std::vector<Span>> levels_;
};

}  // namespace zview
