#pragma once
// What frames must share to be one stream: decoders take a change of sample rate, MPEG version
// or channel count for a broken or another stream (ffmpeg keeps the first channel count and mixes
// later stereo frames down to mono; mpg123 changes its output format mid-stream), so a paste or a
// splice that would make one is refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "streamfile/audio_source.h"

namespace zdocument {

struct StreamKind {
    std::uint32_t sampleRate = 0;
    std::uint16_t versionCode = 0;
    bool mono = false;

    bool operator==(const StreamKind&) const = default;
};

// The kind of record `index` of `source`.
StreamKind KindOf(const zstreamfile::CAudioSource& source, std::uint32_t index);

// Why frames of kind `have` from `file` may not join a stream of kind `want`, which `what` names
// ("this document", a file), or empty when they may:
//   "<file> has 22050 Hz MPEG-2 frames; <what> is 44100 Hz MPEG-1."
//   "<file> has mono frames; <what> is stereo."
std::string KindRefusal(std::string_view file, const StreamKind& have, const StreamKind& want,
                        std::string_view what);

}  // namespace zdocument
