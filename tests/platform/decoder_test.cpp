/*
 * Feeds MP3 bytes to the decoder and checks the status, size and format of what comes out.
 * DecodeAll runs a whole file through Feed, Decode and Format and sums up the result for the tests
 * on files, while the later tests make the calls themselves to see the status after each step. The
 * decoder is driven by its status: a call either yields one frame of audio or says why not, and
 * running out of input is a warning, not an error.
 */
#include "platform/decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace zplatform {
namespace {

// CreateDecoder hands back a raw pointer through its argument; wrapping it in DecoderPtr at once
// gives it an owner for the rest of the test.
DecoderPtr NewDecoder() {
    Decoder* decoder = nullptr;
    EXPECT_EQ(CreateDecoder({}, &decoder), kDecoderOk);
    return DecoderPtr(decoder);
}

// The channel count and rate are those reported after the last decoded frame. Because silent
// starts as true, a file that yields no frames also fails the tests' check for sound.
struct Decoded {
    std::size_t frames = 0;
    std::size_t samples = 0;  // per channel
    int channels = 0;
    long rate = 0;
    bool silent = true;
};

// Feeds everything at once, then decodes until the decoder wants more.
Decoded DecodeAll(const std::vector<unsigned char>& bytes) {
    DecoderPtr decoder = NewDecoder();
    EXPECT_EQ(decoder->Feed(bytes.data(), bytes.size()), bytes.size());
    Decoded result;
    std::vector<std::int16_t> pcm(kDecoderOutputBytes / 2);
    for (;;) {
        std::size_t written = 0;
        const DecoderStatus status = decoder->Decode(pcm.data(), kDecoderOutputBytes, &written);
        // The first frame's new-format status counts as audio too; stopping on anything but plain
        // success would end the loop at once.
        if (!StatusProducedAudio(status)) {
            // Running dry must be a warning. An error in mid-file also ends the loop, but it fails
            // here and its status is printed in hex.
            EXPECT_EQ(StatusClassOf(status), StatusClass::Warning) << std::hex << status;
            break;
        }
        // Must come before the division below, since channels is still 0 until the first call
        // fills it in.
        EXPECT_TRUE(decoder->Format(&result.channels, &result.rate));
        ++result.frames;
        // Bytes become samples, then samples per channel: a stereo frame of 4608 bytes gives 2304
        // samples and so 1152 per channel.
        result.samples += written / 2 / static_cast<std::size_t>(result.channels);
        for (std::size_t i = 0; i < written / 2; ++i) {
            // One sample other than zero makes this false for the rest of the file.
            result.silent = result.silent && pcm[i] == 0;
        }
    }
    return result;
}

// Frame counts as ffprobe and mp3val give them; samples per frame and rates from the standard.
TEST(Decoder, FixturesDecodeToOneFrameOfSamplesPerFrameAtTheirRate) {
    struct Row {
        const char* file;
        std::size_t frames;
        std::size_t samplesPerFrame;
        long rate;
        int channels;
    };
    const Row rows[] = {
        {"mpeg1-44k-128-joint.mp3", 116, 1152, 44100, 2}, {"mpeg1-48k-128-joint.mp3", 126, 1152, 48000, 2},
        {"mpeg1-32k-320-stereo.mp3", 85, 1152, 32000, 2}, {"mpeg1-44k-64-mono.mp3", 116, 1152, 44100, 1},
        {"mpeg1-44k-128-crc.mp3", 116, 1152, 44100, 2},   {"mpeg2-22k-64-joint.mp3", 117, 576, 22050, 2},
        {"mpeg2-24k-48-joint.mp3", 127, 576, 24000, 2},   {"mpeg25-8k-16-joint.mp3", 58, 576, 8000, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Decoded decoded = DecodeAll(ztest::ReadFixture(row.file));
        EXPECT_EQ(decoded.frames, row.frames);
        // For the first row this is 116 * 1152 = 133632. Mono files give the same figure as stereo
        // ones because samples are counted per channel.
        EXPECT_EQ(decoded.samples, row.frames * row.samplesPerFrame);
        EXPECT_EQ(decoded.rate, row.rate);
        EXPECT_EQ(decoded.channels, row.channels);
        EXPECT_FALSE(decoded.silent);
    }
}

// The rates no fixture holds (MPEG-2 16 kHz, MPEG-2.5 11.025 and 12 kHz), encoded here by LAME.
TEST(Decoder, DecodesEveryLowSampleRateTo16Bit) {
    // The shell returns a nonzero status when the program is not found, so a machine without it
    // skips the test instead of failing.
    if (std::system("lame --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "lame is not installed";
    }
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("zdecoder-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto raw = dir / "tone.raw";
    {
        // The inner block closes the stream before the encoder runs, so that all samples are in
        // the file by then.
        std::ofstream out(raw, std::ios::binary);
        for (int i = 0; i < 16000; ++i) {
            // The remainder is 0 to 199, so samples run from -8000 to 7920 and fit 16 bits. The
            // first is -8000 and the second (37 - 100) * 80 = -5040.
            const auto sample = static_cast<std::int16_t>((i * 37 % 200 - 100) * 80);
            out.write(reinterpret_cast<const char*>(&sample), 2);
        }
    }
    for (const char* rate : {"11.025", "12", "16"}) {
        SCOPED_TRACE(rate);
        const auto mp3 = dir / (std::string(rate) + ".mp3");
        // Raw input has no header, so the options have to state rate, sample width and mono. The
        // same 16000 samples serve every rate; they last 1 s at 16 kHz and about 1.45 s at 11.025
        // kHz.
        const std::string command = "lame --quiet -t -r -s " + std::string(rate) +
                                    " --bitwidth 16 -m m -b 32 " + raw.string() + " " + mp3.string() +
                                    " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Decoded decoded = DecodeAll(ztest::ReadFileBytes(mp3));
        EXPECT_EQ(decoded.rate, static_cast<long>(std::stod(rate) * 1000));
        EXPECT_EQ(decoded.channels, 1);
        EXPECT_GT(decoded.frames, 0u);
        // These low rates have 576 samples to a frame, half of the 1152 at 32 kHz and above.
        EXPECT_EQ(decoded.samples, decoded.frames * 576);
    }
    std::filesystem::remove_all(dir);
}

// 384-byte frames from byte 0, so frame k is bytes [384k, 384k + 384).
constexpr std::size_t kFrame48k = 384;

TEST(Decoder, WholeFrameDecodesAtOnceWithoutWaitingForTheNext) {
    const auto bytes = ztest::ReadFixture("mpeg1-48k-128-joint.mp3");
    // The test feeds frames 0 to 3, which are the first 1536 bytes. At 128 kbit/s and 48 kHz a
    // frame is 144 * 128000 / 48000 = 384 bytes exactly, so no padding shifts the later ones.
    ASSERT_GT(bytes.size(), 4 * kFrame48k);
    DecoderPtr decoder = NewDecoder();
    std::vector<char> out(kDecoderOutputBytes);
    std::size_t written = 0;

    // Before any input, and after the first half of a frame: nothing yet, a warning.
    EXPECT_EQ(decoder->Decode(out.data(), out.size(), &written), kDecoderNeedData);
    // No format is known before the first frame is decoded, and null outputs are accepted when
    // only the answer matters.
    EXPECT_FALSE(decoder->Format(nullptr, nullptr));
    EXPECT_EQ(decoder->Feed(bytes.data(), 200), 200u);
    EXPECT_EQ(decoder->Decode(out.data(), out.size(), &written), kDecoderNeedData);
    EXPECT_EQ(written, 0u);
    // Its second half: the frame comes out now, the first with its format noted.
    EXPECT_EQ(decoder->Feed(bytes.data() + 200, kFrame48k - 200), kFrame48k - 200);
    EXPECT_EQ(decoder->Decode(out.data(), out.size(), &written), kDecoderNewFormat);
    // 1152 samples in two channels of 16 bits make 4608 bytes, so one such frame fills the output
    // size exactly.
    EXPECT_EQ(written, kDecoderOutputBytes);
    EXPECT_EQ(decoder->Decode(out.data(), out.size(), &written), kDecoderNeedData) << "one frame in, one out";
    // Every further whole frame: exactly one plain success, no lag.
    for (std::size_t k = 1; k < 4; ++k) {
        // Frames have to go in order: a Layer III frame may use bits stored in the frames before
        // it. For k = 1 these are bytes 384 to 767.
        decoder->Feed(bytes.data() + k * kFrame48k, kFrame48k);
        EXPECT_EQ(decoder->Decode(out.data(), out.size(), &written), kDecoderOk) << k;
        EXPECT_EQ(written, kDecoderOutputBytes);
        EXPECT_EQ(decoder->Decode(out.data(), out.size(), &written), kDecoderNeedData) << k;
    }
}

TEST(Decoder, StatusClassesForDamagedInputAndMisuse) {
    const auto bytes = ztest::ReadFixture("mpeg1-48k-128-joint.mp3");
    std::vector<char> out(kDecoderOutputBytes);
    // Starts at a value other than 0, so the first check for 0 below passes only if Decode itself
    // stored it.
    std::size_t written = 99;

    {
        SCOPED_TRACE("junk, then good frames: a warning, then the frames");
        DecoderPtr decoder = NewDecoder();
        std::vector<unsigned char> junk(3000);
        for (std::size_t i = 0; i < junk.size(); ++i) {
            // Masking to 0 to 127 means no byte is 0xFF, so the junk cannot contain the sync
            // pattern that begins a frame.
            junk[i] = static_cast<unsigned char>((i * 89) & 0x7F);
        }
        decoder->Feed(junk.data(), junk.size());
        EXPECT_EQ(StatusClassOf(decoder->Decode(out.data(), out.size(), &written)), StatusClass::Warning);
        EXPECT_EQ(written, 0u);
        decoder->Feed(bytes.data(), 3 * kFrame48k);
        int frames = 0;
        while (StatusProducedAudio(decoder->Decode(out.data(), out.size(), &written))) {
            ++frames;
        }
        // Three whole frames were fed; one of them may be lost while the decoder finds its place
        // after the junk.
        EXPECT_GE(frames, 2);
    }
    {
        SCOPED_TRACE("truncated: the whole frame decodes, the cut one asks for data");
        DecoderPtr decoder = NewDecoder();
        decoder->Feed(bytes.data(), kFrame48k + 100);
        // The first frame also announces the format, so its status is a note and not plain
        // success, yet it carries audio.
        EXPECT_EQ(StatusClassOf(decoder->Decode(out.data(), out.size(), &written)), StatusClass::Note);
        EXPECT_EQ(decoder->Decode(out.data(), out.size(), &written), kDecoderNeedData);
    }
    {
        SCOPED_TRACE("a buffer too small for the frame: an error, nothing written");
        DecoderPtr decoder = NewDecoder();
        decoder->Feed(bytes.data(), kFrame48k);
        // Only the stated size is one byte short; the buffer itself has full length. The decoder
        // has to refuse the frame as a whole, not write part of it.
        const DecoderStatus status = decoder->Decode(out.data(), kDecoderOutputBytes - 1, &written);
        EXPECT_EQ(StatusClassOf(status), StatusClass::Error);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(decoder->Decode(nullptr, out.size(), &written), kDecoderNullPointer);
    }
    {
        SCOPED_TRACE("create");
        EXPECT_EQ(CreateDecoder({}, nullptr), 0xC0000001u);
        // Starts as a non-null pointer that is not used as a decoder, so the null check below
        // shows that a failed create clears the output.
        Decoder* decoder = reinterpret_cast<Decoder*>(&written);
        EXPECT_EQ(CreateDecoder({.rateDivisor = 2}, &decoder), kDecoderBadOption);
        EXPECT_EQ(decoder, nullptr);
        // Releasing null has to be harmless, which lets callers release whatever a failed create
        // left them.
        ReleaseDecoder(nullptr);
    }
}

}  // namespace
}  // namespace zplatform
