#pragma once
// The loudest level of every run of 2, 4, 8 ... frames, so that a column that stands for many frames
// shows the highest of them (a short peak stays visible when zoomed out) for the cost of one look-up.
// Each value carries the level in its low 15 bits and, in bit 15, whether any frame of the run borders
// a splice. Built from the document on first use after Invalidate; a copy of about one value per frame.

#include <cstdint>
#include <functional>
#include <vector>

class CLevelPyramid {
  public:
    // Display level of frame i (splice flag in bit 15).
    using LevelOf = std::function<uint16_t(uint32_t)>;

    void Invalidate() { valid_ = false; }
    // The combined value of frames first..last (inclusive, last < count).
    uint16_t Peak(uint32_t first, uint32_t last, uint32_t count, const LevelOf& level);

  private:
    void Build(uint32_t count, const LevelOf& level);
    static uint16_t Combine(uint16_t a, uint16_t b);

    bool valid_ = false;
    uint32_t count_ = 0;
    // levels_[k][i]: frames i*2^(k+1) .. (i+1)*2^(k+1)-1.
    std::vector<std::vector<uint16_t>> levels_;
};
