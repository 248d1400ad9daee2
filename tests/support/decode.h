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

DecodedStream DecodeBuffer(std::span<const std::uint8_t> stream);
DecodedStream DecodeFile(const std::filesystem::path& path);

}  // namespace ztest
