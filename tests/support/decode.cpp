/*
 * Decodes MPEG audio with libmpg123 so that tests can compare samples frame by frame. DecodeBuffer
 * feeds the whole stream from memory and stores the output of each frame separately; DecodeFile
 * loads a file and hands it over. SilentFrames supplies optional lead-in frames, whose output is
 * dropped again. GaplessSamples works apart from these and asks the library for a file's length
 * with gapless trimming on.
 */
#include "tests/support/decode.h"

#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

#include <mpg123.h>

#include <algorithm>

namespace ztest {

namespace {

// The first Layer III frame's header without CRC word, and side information and main data all
// zero: no main data, no Huffman values.
std::vector<std::uint8_t> SilentFrames(std::span<const std::uint8_t> stream, std::size_t count) {
    std::vector<std::uint8_t> out;
    for (const FrameFacts& f : WalkFrames(stream)) {
        if (f.layerCode != 1) {
            continue;
        }
        std::vector<std::uint8_t> frame(f.length, 0);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(f.bytePos), 4, frame.begin());
        // A set protection bit means that no CRC follows, so the zeroed bytes after the header are
        // read as side information.
        frame[1] |= 1;
        for (std::size_t i = 0; i < count; ++i) {
            out.insert(out.end(), frame.begin(), frame.end());
        }
        break;
    }
    return out;
}

}  // namespace

DecodedStream DecodeBuffer(std::span<const std::uint8_t> stream, std::size_t silentFrames) {
    if (silentFrames > 0) {
        std::vector<std::uint8_t> padded = SilentFrames(stream, silentFrames);
        // Without a Layer III frame nothing was put in front, so nothing may be removed.
        // Otherwise, with a lead of 2 and 10 decoded frames, the first 2 go and 8 remain; the min
        // below covers a decoder that returned fewer than the lead.
        const std::size_t lead = padded.empty() ? 0 : silentFrames;
        padded.insert(padded.end(), stream.begin(), stream.end());
        DecodedStream out = DecodeBuffer(padded);
        out.frames.erase(out.frames.begin(),
                         out.frames.begin() + static_cast<std::ptrdiff_t>(std::min(lead, out.frames.size())));
        return out;
    }
    DecodedStream out;
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh == nullptr) {
        return out;
    }
    // Plain frame-by-frame output: no gapless trimming, no resampling, every rate in 16 bits.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Clears the accepted formats first, so that only signed 16-bit output is left and the cast of
    // the audio buffer below holds.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) {
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    bool ok = mpg123_open_feed(mh) == MPG123_OK && mpg123_feed(mh, stream.data(), stream.size()) == MPG123_OK;
    while (ok) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        int status = mpg123_decode_frame(mh, &number, &audio, &bytes);
        // This status only announces a format, so the loop asks again for the audio. If the format
        // changes midway, rate and channels describe the last one.
        if (status == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh, &out.rate, &out.channels, &encoding);
            continue;
        }
        // The whole stream was fed at once, so a request for more data is the normal end and
        // leaves ok true, even if no frame was decoded.
        if (status == MPG123_NEED_MORE || status == MPG123_DONE) {
            break;
        }
        if (status != MPG123_OK) {
            ok = false;
            break;
        }
        const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
        // Copied because the buffer belongs to the handle. The count covers all channels: 4608
        // bytes are 2304 values, or 1152 per channel in stereo.
        out.frames.emplace_back(samples, samples + bytes / sizeof(std::int16_t));
    }
    out.ok = ok;
    mpg123_delete(mh);
    return out;
}

DecodedStream DecodeFile(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    if (bytes.empty()) {
        return {};
    }
    return DecodeBuffer(bytes);
}

long GaplessSamples(const std::filesystem::path& path) {
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) {
        return -1;
    }
    mpg123_param(handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    long samples = -1;
    // The scan reads through the whole file, so the length is counted rather than estimated. If
    // opening or scanning fails, the result stays -1.
    if (mpg123_open(handle, path.c_str()) == MPG123_OK && mpg123_scan(handle) == MPG123_OK) {
        samples = static_cast<long>(mpg123_length(handle));
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return samples;
}

}  // namespace ztest
