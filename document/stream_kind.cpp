/*
 * Reduces a frame record to the properties that must match within one stream, and words the first
 * mismatch between two such kinds as a sentence to show the user.
 */
#include "document/stream_kind.h"

#include "bitstream/frame_header.h"

namespace zdocument {

namespace {

const char* VersionName(std::uint16_t versionCode) {
    switch (versionCode) {
        case zbitstream::kVersionMpeg1:
            return "MPEG-1";
        case zbitstream::kVersionMpeg25:
            return "MPEG-2.5";
        // Any code other than the two above reads as MPEG-2.
        default:
            return "MPEG-2";
    }
}

std::string RateText(const StreamKind& kind) {
    return std::to_string(kind.sampleRate) + " Hz " + VersionName(kind.versionCode);
}

const char* ChannelsText(const StreamKind& kind) {
    return kind.mono ? "mono" : "stereo";
}

}  // namespace

StreamKind KindOf(const zstreamfile::CAudioSource& source, std::uint32_t index) {
    // The version is asked of the whole source, rate and mode of the single record; every mode but
    // single channel, joint stereo included, counts as stereo.
    return StreamKind{source.GetSampleRate(index), source.GetVersionCode(),
                      source.GetChannelMode(index) == zbitstream::kModeSingleChannel};
}

std::string KindRefusal(std::string_view file, const StreamKind& have, const StreamKind& want,
                        std::string_view what) {
    // Tested before the channels, so 22050 Hz mono frames against 44100 Hz stereo report only rate
    // and version.
    if (have.sampleRate != want.sampleRate || have.versionCode != want.versionCode) {
        return std::string(file) + " has " + RateText(have) + " frames; " + std::string(what) + " is " +
               RateText(want) + ".";
    }
    if (have.mono != want.mono) {
        return std::string(file) + " has " + ChannelsText(have) + " frames; " + std::string(what) + " is " +
               ChannelsText(want) + ".";
    }
    return {};
}

}  // namespace zdocument
