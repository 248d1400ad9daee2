/*
 * Turns a range of frame-list positions into decoded PCM, one sink call per frame. DecodeFrames
 * walks the document's segments, maps list positions to frame indexes in each segment's source,
 * and gives each overlapping segment a fresh decoder that is warmed up on a few earlier frames.
 * ReadFrame fetches the bytes of one frame, byte-aligned, from the source's file. The byte and PCM
 * buffers are reused from frame to frame, so a sink must copy the samples it wants to keep.
 */
#include "analysis/decoded_frames.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitstream/bit_cursor.h"
#include "bitstream/field_table.h"
#include "bitstream/frame_header.h"
#include "platform/decoder.h"
#include "streamfile/audio_source.h"

namespace zanalysis {

namespace {

using zstreamfile::CAudioSource;

// As the player and the renderer: main data reaches back at most 511 bytes, which 9 frames hold.
constexpr std::uint32_t kLeadInFrames = 9;
// Far above the longest Layer III frame (1441 bytes), with room for a bit shift.
constexpr std::size_t kMaxFrameBytes = 4096;

// The bytes of the frame at bit `position` of `source`'s file, moved to whole bytes when the frame
// starts inside one. Empty when it cannot be read or is no valid header.
bool ReadFrame(const CAudioSource& source, std::uint64_t position, std::vector<std::uint8_t>& bytes) {
    const unsigned shift = static_cast<unsigned>(position % 8);
    std::uint8_t head[8] = {};
    // The 32 header bits can start up to 7 bits into the first byte, 39 bits in all, so fewer than
    // 5 bytes cannot hold them.
    if (source.GetFile().ReadAt(position / 8, head, sizeof head) < 5) {
        return false;
    }
    zbitstream::FrameHeader header;
    zbitstream::LinearBitReader reader(head, sizeof head, shift);
    zbitstream::ReadFields(reader, zbitstream::kHeaderTable, header);
    const std::uint16_t lengthBits = zbitstream::ComputeFrameLength(header);
    if (lengthBits == 0) {
        return false;
    }
    const std::size_t length = (lengthBits + 7) / 8;
    // Bytes touched in the file, which can be one more than the frame's own: 3344 bits at shift 3
    // give length 418 but span 419.
    const std::size_t span = (shift + lengthBits + 7) / 8;
    if (span > kMaxFrameBytes) {
        return false;
    }
    bytes.resize(span + 1);
    const std::int64_t got = source.GetFile().ReadAt(position / 8, bytes.data(), span);
    if (got < static_cast<std::int64_t>(span)) {
        return false;
    }
    // The shift below reads bytes[i + 1]; when span equals length the last step lands on this
    // extra byte, so it has to exist and be zero.
    bytes[span] = 0;
    if (shift != 0) {
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<std::uint8_t>((bytes[i] << shift) | (bytes[i + 1] >> (8 - shift)));
        }
    }
    bytes.resize(length);
    return true;
}

}  // namespace

DecodeResult DecodeFrames(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last,
                          const FramePcmSink& sink) {
    if (first > last || last >= doc.GetFrameCount()) {
        return DecodeResult::Done;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::int16_t> pcm(zplatform::kDecoderOutputBytes / 2);
    for (const zdocument::Segment& segment : doc.GetSegments()) {
        if (segment.lastListPosition < first || segment.firstListPosition > last) {
            continue;
        }
        const std::uint32_t from = std::max(first, segment.firstListPosition);
        const std::uint32_t to = std::min(last, segment.lastListPosition);
        const std::uint32_t firstIndex = segment.firstSourceIndex + (from - segment.firstListPosition);
        // Clamped because the subtraction is unsigned: source index 520 starts at 511, index 4
        // starts at 0.
        const std::uint32_t leadIn = firstIndex >= kLeadInFrames ? firstIndex - kLeadInFrames : 0;
        zplatform::Decoder* created = nullptr;
        if (zplatform::CreateDecoder(zplatform::DecoderOptions{}, &created) != zplatform::kDecoderOk) {
            return DecodeResult::NoDecoder;
        }
        const zplatform::DecoderPtr decoder(created);
        const CAudioSource& source = *segment.source;
        for (std::uint32_t index = leadIn; index <= firstIndex + (to - from); ++index) {
            const bool counted = index >= firstIndex;
            FramePcm frame;
            frame.position = counted ? from + (index - firstIndex) : 0;
            if (!ReadFrame(source, source.GetPosition(index), bytes)) {
                // A lead-in frame that cannot be read is just skipped, but a gap in the asked
                // range ends the call.
                if (counted) {
                    return DecodeResult::Unreadable;
                }
                continue;
            }
            std::size_t written = 0;
            zplatform::DecoderStatus status = zplatform::kDecoderNeedData;
            // When the decoder does not take the whole frame, written stays 0 and the frame goes
            // to the sink without samples.
            if (decoder->Feed(bytes.data(), bytes.size()) == bytes.size()) {
                status = decoder->Decode(pcm.data(), zplatform::kDecoderOutputBytes, &written);
            }
            if (!counted) {
                continue;
            }
            int channels = 0;
            long rate = 0;
            if (zplatform::StatusProducedAudio(status) && written > 0 && decoder->Format(&channels, &rate)) {
                frame.samples = pcm.data();
                frame.channels = channels;
                frame.sampleRate = static_cast<std::uint32_t>(rate);
                frame.sampleFrames = written / 2 / static_cast<std::size_t>(channels);
            }
            // The splice bit is masked off so that it does not count as level. Levels 206 in the
            // document and 210 in the source give -4 steps, a gain of 2^-1 = 0.5.
            const int steps = static_cast<int>(doc.GetDisplayLevel(frame.position) & ~zdocument::kSpliceBit) -
                              static_cast<int>(source.GetLevel(index));
            frame.gain = steps == 0 ? 1.0 : std::exp2(steps / 4.0);
            if (!sink(frame)) {
                return DecodeResult::Cancelled;
            }
        }
    }
    return DecodeResult::Done;
}

}  // namespace zanalysis
