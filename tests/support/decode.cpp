#include "tests/support/decode.h"

#include "tests/support/fixtures.h"

#include <mpg123.h>

namespace ztest {

DecodedStream DecodeBuffer(std::span<const std::uint8_t> stream) {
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
        if (status == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh, &out.rate, &out.channels, &encoding);
            continue;
        }
        if (status == MPG123_NEED_MORE || status == MPG123_DONE) {
            break;
        }
        if (status != MPG123_OK) {
            ok = false;
            break;
        }
        const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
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

}  // namespace ztest
