#pragma once
// The MPEG audio Layer III decoder the player feeds, frame by frame, over libmpg123's feed interface.
//
// Status words: the top two bits give the class (see StatusClassOf); the player only looks at the class.
// Output is always 16-bit native-endian PCM at the stream's own rate (8 kHz to 48 kHz), mono or stereo
// as coded, exactly one decoded frame per successful Decode call.
//
// Frame lag: libmpg123 on its own decodes a frame only once it has seen the header of the next one, so
// the first Decode after the first frame would ask for more data and every later Decode would give the
// frame fed before. This decoder switches that look-ahead off: the player always feeds whole frames
// (a frame that wraps the reader's ring comes in two parts, and the Decode between them asks for more
// data), and each whole frame decodes at the Decode call right after its last byte was fed.
// What libmpg123 does not report: a frame whose main_data_begin reaches back past the bytes it has seen
// decodes (as silence or stale data) with a success status, so reservoir relinking must be right before
// frames get here.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zplatform {

using DecoderStatus = std::uint32_t;

enum class StatusClass { Success = 0, Note = 1, Warning = 2, Error = 3 };

constexpr StatusClass StatusClassOf(DecoderStatus status) {
    return static_cast<StatusClass>(status >> 30);
}
// True for the two success classes: a frame's PCM was written.
constexpr bool StatusProducedAudio(DecoderStatus status) {
    return (status >> 31) == 0;
}

inline constexpr DecoderStatus kDecoderOk = 0x00000000;
// Success with a note: the frame's sample rate or channel count differs from the one before it.
inline constexpr DecoderStatus kDecoderNewFormat = 0x40000001;
// Warnings: nothing was written.
inline constexpr DecoderStatus kDecoderNeedData = 0x80000001;
inline constexpr DecoderStatus kDecoderSyncLost = 0x80000002;
inline constexpr DecoderStatus kDecoderEnd = 0x80000003;
// Errors: nothing was written.
inline constexpr DecoderStatus kDecoderNullPointer = 0xC0000001;
inline constexpr DecoderStatus kDecoderNoMemory = 0xC0000002;
inline constexpr DecoderStatus kDecoderBadOption = 0xC0000003;
// The decoded frame does not fit the caller's buffer; the frame is dropped.
inline constexpr DecoderStatus kDecoderBufferTooSmall = 0xC0000004;
inline constexpr DecoderStatus kDecoderFailed = 0xC0000005;

// One MPEG-1 Layer III stereo frame: 1152 samples x 2 channels x 2 bytes, the largest any frame gives.
inline constexpr std::size_t kDecoderOutputBytes = 4608;

// All three at 0 mean full sample rate, 16-bit output and channels as coded: the only supported choice.
struct DecoderOptions {
    int rateDivisor = 0;
    int outputBits = 0;
    int channels = 0;
};

class Decoder {
  public:
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Buffers the bytes inside the decoder and returns how many it took: all of them, or 0 when the
    // decoder is out of memory (nothing is kept then).
    std::size_t Feed(const void* data, std::size_t length);
    // Decodes the next whole frame that was fed into `out`. `written` (may be null) gets the byte count:
    // 2 x channels x samples on success, 0 otherwise.
    DecoderStatus Decode(void* out, std::size_t capacity, std::size_t* written);
    // Channels and sample rate of the last frame decoded; false before the first success.
    bool Format(int* channels, long* sampleRate) const;

  private:
    friend DecoderStatus CreateDecoder(const DecoderOptions& options, Decoder** out);
    struct Impl;
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Creates a decoder: kDecoderOk and *out set, or an error status and *out null
// (kDecoderNullPointer when `out` is null, kDecoderNoMemory, kDecoderBadOption for a non-zero option).
DecoderStatus CreateDecoder(const DecoderOptions& options, Decoder** out);
// Destroys a decoder made by CreateDecoder; null is ignored.
void ReleaseDecoder(Decoder* decoder);

struct DecoderDeleter {
    void operator()(Decoder* decoder) const { ReleaseDecoder(decoder); }
};
using DecoderPtr = std::unique_ptr<Decoder, DecoderDeleter>;

}  // namespace zplatform
