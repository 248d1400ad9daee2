#pragma once
// A whole-file level change in one pass: the file's audio is streamed through in large blocks, each
// Layer III frame's global_gain fields (and its CRC word) rewritten as it passes, every other byte
// copied. It gives the very bytes the renderer writes for one segment spanning the whole file, and
// only for the files where that is certain: contiguous, byte-aligned Layer III frames of one
// version, sample rate and bit rate from the first byte after the front tags to the first byte of
// the end tags, no frame reaching back for main data before the first, no header frame. Anything
// else (junk between frames, leading junk, other layers, an unaligned stream, a RIFF container, a
// reservoir fault the renderer would mend by muting, a stream that gets a fresh header frame) is
// reported as not plain, with the output to be thrown away, and is the renderer's to write.

#include <cstdint>

#include "platform/file.h"

namespace zstreamfile {

enum class LevelCopyResult {
    Done,
    NotPlain,     // the renderer must write this file; the output holds a part and is to be dropped
    ReadFailed,   // `error` holds errno (FileByteSource::kEndedEarly for a file that got shorter)
    WriteFailed,  // `error` holds errno
};

struct LevelCopySummary {
    LevelCopyResult result = LevelCopyResult::NotPlain;
    std::uint32_t frames = 0;
    std::uint64_t bytesWritten = 0;
    int error = 0;
};

enum class LevelRule {
    Keep,   // gains as they are (CRC words are still recomputed, as the renderer does)
    Fixed,  // every frame at level `amount` (0..255)
    Shift,  // every frame at its own level plus `amount` steps, clamped to 0..255
};

inline constexpr std::uint32_t kAllFrames = 0xFFFFFFFF;

// The levels as the renderer's FrameLevels would ask them. `input` is open for reading (its offset
// is not used); `output` is open for writing at its start. With `withTags` the input's front and
// end tags are copied in front of and after the frames, as a splice keeps them. Only a file of at
// most `frameLimit` frames is copied: one more frame gives NotPlain as soon as it begins, having
// written no frame past the limit.
LevelCopySummary CopyWithLevels(const zplatform::File& input, zplatform::File& output, LevelRule rule,
                                int amount, bool withTags, std::uint32_t frameLimit = kAllFrames);

}  // namespace zstreamfile
