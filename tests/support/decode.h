#pragma once
// Reference decoding with libmpg123: the PCM that an edited output must reproduce away from its joins.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace ztest {

struct DecodedStream {
    bool ok = false;  // the decoder opened and every call returned a normal status
    long rate = 0;
    int channels = 0;
    // One block of interleaved 16-bit samples per decoded frame, in stream order.
    std::vector<std::vector<std::int16_t>> frames;
};

// `silentFrames` silent frames of the stream's own format are decoded first and left out of the
// result. libmpg123's output for a frame can differ by one LSB with the parity of the frame's
// index in what it decoded (its buffers alternate from frame to frame), so a frame copied into
// another stream must be compared with its source decoded at the same parity.
DecodedStream DecodeBuffer(std::span<const std::uint8_t> stream, std::size_t silentFrames = 0);
DecodedStream DecodeFile(const std::filesystem::path& path);

// Samples libmpg123 gives with gapless trimming by the header frame's encoder delay and padding,
// or -1.
long GaplessSamples(const std::filesystem::path& path);

}  // namespace ztest
