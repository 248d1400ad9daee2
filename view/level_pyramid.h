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
    using LevelOf = std::function<std::uint16_t(std::uint32_t)>;
    struct Span {
        std::uint16_t high = 0;  // with the splice flag
        std::uint16_t low = 0x7FFF;
    };

    void Invalidate() { valid_ = false; }
    // Frames first..last (inclusive, last < count).
    Span Peak(std::uint32_t first, std::uint32_t last, std::uint32_t count, const LevelOf& level);

  private:
    void Build(std::uint32_t count, const LevelOf& level);
    static Span Combine(Span a, Span b);
    static Span Of(std::uint16_t display);

    bool valid_ = false;
    std::uint32_t count_ = 0;
    // levels_[k][i]: frames i*2^(k+1) .. (i+1)*2^(k+1)-1.
    std::vector<std::vector<Span>> levels_;
};

}  // namespace zview
