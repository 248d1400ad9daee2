#pragma once
// One frame of the edited stream, and the runs of consecutive frames derived from the list.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "streamfile/audio_source.h"
#include "streamfile/block_ptr_array.h"

namespace zdocument {

using zstreamfile::CAudioSource;
using zstreamfile::SourceHandle;

// Entries live by value in their list: a long document holds over a million of them. Create, move
// and delete entries on the user-interface thread only; the playback thread only reads levels.
struct FrameEntry {
    // One reference on the source for as long as the entry lives.
    SourceHandle source;
    std::uint32_t sourceIndex = 0;
    // 1 when the frame borders a cut or paste, or begins or ends a scanned file; drawing only.
    std::uint32_t splice = 0;
    // 0.0 .. 1.0; fades lower it.
    float gain = 1.0f;
    // Whole global_gain steps added after the gain, so a later fade keeps a normalise's shift.
    std::int16_t shift = 0;

    FrameEntry() = default;
    FrameEntry(SourceHandle src, std::uint32_t index, std::uint16_t lvl)
        : source(std::move(src)), sourceIndex(index), level_(lvl) {}
    FrameEntry(const FrameEntry& other)
        : source(other.source),
          sourceIndex(other.sourceIndex),
          splice(other.splice),
          gain(other.gain),
          shift(other.shift),
          level_(other.Level()) {}
    FrameEntry(FrameEntry&& other) noexcept
        : source(std::move(other.source)),
          sourceIndex(other.sourceIndex),
          splice(other.splice),
          gain(other.gain),
          shift(other.shift),
          level_(other.Level()) {}
    FrameEntry& operator=(const FrameEntry& other) {
        FrameEntry copy(other);
        return *this = std::move(copy);
    }
    FrameEntry& operator=(FrameEntry&& other) noexcept {
        source = std::move(other.source);
        sourceIndex = other.sourceIndex;
        splice = other.splice;
        gain = other.gain;
        shift = other.shift;
        SetLevel(other.Level());
        return *this;
    }
    ~FrameEntry() = default;

    // The displayed level: the source record's level times the gain, truncated, plus the shift. Fades write
    // it while the player reads it, so it moves as one 16-bit value.
    std::uint16_t Level() const { return level_.load(std::memory_order_relaxed); }
    void SetLevel(std::uint16_t level) { level_.store(level, std::memory_order_relaxed); }
    // Whether both entries stand for the same frame of the same source.
    bool SameFrame(const FrameEntry& other) const {
        return source == other.source && sourceIndex == other.sourceIndex;
    }

  private:
    std::atomic<std::uint16_t> level_{0};
};

// Frame entries in blocks of 1000: the document's list, an undo record's saved entries, a clipboard
// block's copies.
using FrameList = zstreamfile::CBlockArray<FrameEntry>;

// A maximal run of list entries with the same source and source indices rising by exactly 1.
// Holds no reference: the entries it describes do.
struct Segment {
    CAudioSource* source = nullptr;
    std::uint32_t firstSourceIndex = 0;
    std::uint32_t lastSourceIndex = 0;
    std::uint32_t firstListPosition = 0;
    std::uint32_t lastListPosition = 0;
    std::uint32_t frameCount = 0;
};

}  // namespace zdocument
