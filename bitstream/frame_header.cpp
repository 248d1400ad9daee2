/*
 * Turns the index fields of a decoded MPEG audio header into rates, sample counts, frame lengths
 * and durations through constant tables. The lookup functions check their indices before touching
 * a table and answer an out-of-range one with the value that marks a forbidden or reserved entry.
 * Frame lengths are worked out by one set of rules, run ahead of time for every in-range key and
 * run directly for fields too wide for a key, so both routes agree. The length table is built on
 * first use and only read afterwards.
 */
#include "bitstream/frame_header.h"

#include <array>

namespace zbitstream {

namespace {

constexpr std::int16_t kFree = 0;
// Kept apart from free format so that callers of the lookup can tell the two; the length rules
// refuse both.
constexpr std::int16_t kBad = -1;

// [ID][layer code][bit-rate index], kbit/s.
// clang-format off
constexpr std::int16_t kBitRates[2][4][16] = {
    {   // ID 0: MPEG-2 and MPEG-2.5
        {kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad},
        {kFree,   8,  16,  24,  32,  40,  48,  56,  64,  80,  96, 112, 128, 144, 160, kBad},  // Layer III
        {kFree,   8,  16,  24,  32,  40,  48,  56,  64,  80,  96, 112, 128, 144, 160, kBad},  // Layer II
        {kFree,  32,  48,  56,  64,  80,  96, 112, 128, 144, 160, 176, 192, 224, 256, kBad},  // Layer I
    },
    {   // ID 1: MPEG-1
        {kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad},
        {kFree,  32,  40,  48,  56,  64,  80,  96, 112, 128, 160, 192, 224, 256, 320, kBad},  // Layer III
        {kFree,  32,  48,  56,  64,  80,  96, 112, 128, 160, 192, 224, 256, 320, 384, kBad},  // Layer II
        {kFree,  32,  64,  96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, kBad},  // Layer I
    },
};

// [sync extension][ID][sample-rate index]
constexpr std::uint32_t kSampleRatesHz[2][2][4] = {
    {{11025, 12000,  8000, 0},    // MPEG-2.5
     {    0,     0,     0, 0}},   // sync extension 0 with ID 1: reserved
    {{22050, 24000, 16000, 0},    // MPEG-2
     {44100, 48000, 32000, 0}},   // MPEG-1
};
// Same index order as the Hz table, so a change to one must be made in the other.
constexpr float kSampleRatesKhz[2][2][4] = {
    {{11.025f, 12.0f,  8.0f, 0.0f},
     { 0.0f,    0.0f,  0.0f, 0.0f}},
    {{22.05f,  24.0f, 16.0f, 0.0f},
     {44.1f,   48.0f, 32.0f, 0.0f}},
};

// [ID][layer code]
constexpr std::uint16_t kSamplesPerFrame[2][4] = {
    {0, 576, 1152, 384},
    {0, 1152, 1152, 384},
};
// clang-format on

// Slot size in bits by layer code.
constexpr std::array<std::uint16_t, 4> kSlotBits = {0, 8, 8, 32};

constexpr std::uint16_t kMaxBitRateIndex = 15;
constexpr std::uint16_t kMaxSampleRateIndex = 2;

}  // namespace

std::int16_t BitRateKbps(std::uint16_t id, std::uint16_t layerCode, std::uint16_t index) {
    if (id > 1 || layerCode > 3 || index > kMaxBitRateIndex) {
        return kBad;
    }
    return kBitRates[id][layerCode][index];
}

std::uint32_t SampleRateHz(std::uint16_t syncExtension, std::uint16_t id, std::uint16_t index) {
    if (syncExtension > 1 || id > 1 || index > 3) {
        return 0;
    }
    return kSampleRatesHz[syncExtension][id][index];
}

float SampleRateKhz(std::uint16_t syncExtension, std::uint16_t id, std::uint16_t index) {
    if (syncExtension > 1 || id > 1 || index > 3) {
        return 0.0f;
    }
    return kSampleRatesKhz[syncExtension][id][index];
}

std::uint16_t SamplesPerFrame(std::uint16_t id, std::uint16_t layerCode) {
    if (id > 1 || layerCode > 3) {
        return 0;
    }
    return kSamplesPerFrame[id][layerCode];
}

namespace {

// Only Layer II and III headers with a definite bit rate and sample rate get a length; everything
// else gives 0.
std::uint16_t FrameLengthByRules(const FrameHeader& h) {
    if (h.id > 1) {
        return 0;
    }
    if (h.layerCode != kLayer3 && h.layerCode != kLayer2) {
        return 0;
    }
    if (h.bitRateIndex > kMaxBitRateIndex) {
        return 0;
    }
    // Widened before scaling, since 384 kbit/s becomes 384000, beyond 16 bits.
    const std::int32_t bitRate = std::int32_t{BitRateKbps(h.id, h.layerCode, h.bitRateIndex)} * 1000;
    if (bitRate <= 0) {
        return 0;
    }
    if (h.sampleRateIndex > kMaxSampleRateIndex) {
        return 0;
    }
    // Gives 0 for the reserved pair of sync extension 0 with ID 1, which must be caught before the
    // division below.
    const std::int32_t sampleRate = static_cast<std::int32_t>(SampleRateHz(h));
    if (sampleRate == 0) {
        return 0;
    }
    const std::int32_t samples = SamplesPerFrame(h.id, h.layerCode);
    // The largest product, 1152 * 384000 = 442368000, still fits in 32 signed bits.
    const auto raw = static_cast<std::uint16_t>(samples * bitRate / sampleRate);
    const std::uint16_t slot = kSlotBits[h.layerCode];
    // Rounds down to whole slots before padding adds one. MPEG-1 Layer III at 128 kbit/s and 44.1
    // kHz: raw 3343, 417 slots of 8 bits make 3336, or 3344 when padded.
    auto length = static_cast<std::uint16_t>(slot * (raw / slot));
    if (h.paddingBit == 1) {
        length = static_cast<std::uint16_t>(length + slot);
    }
    return length;
}

// The length depends on eleven header bits only; the walk asks for it at every frame and every
// candidate, and a lookup spares it the division.
constexpr unsigned kLengthKeys = 1u << 11;

// Packs the fields without overlap. Sync extension 1, ID 1, layer code 1, bit-rate index 9,
// sample-rate index 0 and no padding give 1024 + 512 + 128 + 72 = 1736.
unsigned LengthKey(const FrameHeader& h) {
    return (h.syncExtension & 1u) << 10 | (h.id & 1u) << 9 | (h.layerCode & 3u) << 7 |
           (h.bitRateIndex & 15u) << 3 | (h.sampleRateIndex & 3u) << 1 | (h.paddingBit & 1u);
}

struct LengthTable {
    std::uint16_t bits[kLengthKeys];
    // Unpacks each key with the shifts LengthKey packs with; the two must change together, or
    // lookups return another header's length.
    LengthTable() {
        for (unsigned key = 0; key < kLengthKeys; ++key) {
            FrameHeader h;
            h.syncExtension = static_cast<std::uint16_t>(key >> 10 & 1u);
            h.id = static_cast<std::uint16_t>(key >> 9 & 1u);
            h.layerCode = static_cast<std::uint16_t>(key >> 7 & 3u);
            h.bitRateIndex = static_cast<std::uint16_t>(key >> 3 & 15u);
            h.sampleRateIndex = static_cast<std::uint16_t>(key >> 1 & 3u);
            h.paddingBit = static_cast<std::uint16_t>(key & 1u);
            bits[key] = FrameLengthByRules(h);
        }
    }
};

}  // namespace

std::uint16_t ComputeFrameLength(const FrameHeader& h) {
    // Fields wider than their bits in the stream come only from code that fills a header by hand.
    if (h.syncExtension > 1 || h.id > 1 || h.layerCode > 3 || h.bitRateIndex > 15 || h.sampleRateIndex > 3 ||
        h.paddingBit > 1) {
        // The key's masks would fold such a field onto a valid one, layer code 5 onto 1 for
        // instance, so the rules judge the unmasked values.
        return FrameLengthByRules(h);
    }
    // Initialized once, on the first call that gets here, even when several threads arrive
    // together.
    static const LengthTable lengths;
    return lengths.bits[LengthKey(h)];
}

double FrameDurationMs(const FrameHeader& h) {
    const float khz = SampleRateKhz(h.syncExtension, h.id, h.sampleRateIndex);
    if (khz == 0.0f) {
        return 0.0;
    }
    // Samples divided by kHz are milliseconds: 576 samples at 24 kHz last 24 ms. The header's own
    // layer code is not consulted.
    return static_cast<double>(SamplesPerFrame(h.id, kLayer3)) / static_cast<double>(khz);
}

}  // namespace zbitstream
