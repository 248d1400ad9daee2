#pragma once
// Decodes frames of a document to 16-bit PCM for measuring: every frame of a list range, in order,
// each handed to a callback with its list position. Each run of consecutive frames of one source is
// decoded from 9 frames before its first (fewer at the source's start), so that its first frames
// find their main data as when it was scanned; the frames of that lead-in are not handed on.
// The samples are the source's decoding; `gain` carries the document's level change of the frame
// (fades, level steps, a normalise), so what is measured is what a save or a play would give.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "document/zorvel_mp3_doc.h"

namespace zanalysis {

struct FramePcm {
    std::uint32_t position = 0;  // in the document's frame list
    // Interleaved; none when the frame could not be decoded (it is still handed on, in its place).
    const std::int16_t* samples = nullptr;
    std::size_t sampleFrames = 0;
    int channels = 0;
    std::uint32_t sampleRate = 0;
    // The amplitude factor of the frame's level in the document against its level in the source:
    // every global_gain step scales the dequantised values, and so the decoded samples, by 2^(1/4).
    double gain = 1.0;
};

enum class DecodeResult { Done, Cancelled, NoDecoder, Unreadable };

// Called once per frame of the range, in order; false cancels.
using FramePcmSink = std::function<bool(const FramePcm&)>;

// Frames first..last (inclusive) of `doc`. Unreadable when a source's file cannot be read where the
// frame list says a frame is.
DecodeResult DecodeFrames(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last,
                          const FramePcmSink& sink);

}  // namespace zanalysis
