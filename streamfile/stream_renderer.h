#pragma once
// Placeholder until the renderer lands: the document already derives from it and answers these
// callbacks, which nothing calls yet.

#include <cstdint>
#include <string>

namespace zstreamfile {

class CAudioSource;

class CStreamRenderer {
  public:
    virtual ~CStreamRenderer() = default;

  protected:
    // User-interface thread, during a render: the next segment to write, or false when none is
    // left. `source` is the segment's source (its open file is what to read), `fileName` its name;
    // the three bit positions are of its first frame, its last frame and where reading starts.
    virtual bool NextSegment(CAudioSource*& source, std::string& fileName, uint64_t& startBits,
                             uint64_t& endBits, uint64_t& seekBits) {
        (void)source, (void)fileName, (void)startBits, (void)endBits, (void)seekBits;
        return false;
    }
    // The level output frame `index` is to have, 0xFFFF to leave its gains; stores the level the
    // scan found in `sourceLevel` when given.
    virtual uint16_t FrameLevels(uint32_t index, uint16_t* sourceLevel) {
        (void)index, (void)sourceLevel;
        return 0xFFFF;
    }
};

}  // namespace zstreamfile
