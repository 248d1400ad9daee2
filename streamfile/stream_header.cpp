/*
 * Prepares, places and finally fills in the Info header frame that stands in front of a stream's
 * audio. A HeaderSlot carries the frame's bytes, its parsed tag and its byte offset in the output;
 * an empty frame means there is no slot. MakeHeaderSlot supplies the bytes, OpenHeaderSlot or
 * InsertHeaderSlot shifts audio already in the file to make room, and DropHeaderSlot closes the
 * gap again. WriteHeaderSlot comes last, since its counts and offsets need the final records and
 * audio end. Record positions are in bits, slot and file offsets in bytes.
 */
#include "streamfile/stream_header.h"

#include <algorithm>

#include "bitstream/frame_header.h"

namespace zstreamfile {

namespace {

struct HeaderFields {
    std::uint16_t versionCode = 0xFFFF;
    std::uint16_t sampleRateIndex = 0xFFFF;
    bool mono = false;
};

// Needs four readable bytes. FF FB 90 64 gives version bits 3 (MPEG-1), rate index 0 and mode bits
// 1, so not mono.
HeaderFields FieldsOf(const std::uint8_t* b) {
    HeaderFields f;
    const unsigned versionBits = (b[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    f.versionCode = versionBits == 3   ? zbitstream::kVersionMpeg1
                    : versionBits == 2 ? zbitstream::kVersionMpeg2
                                       : zbitstream::kVersionMpeg25;
    f.sampleRateIndex = static_cast<std::uint16_t>((b[2] >> 2) & 3);
    f.mono = ((b[3] >> 6) & 3) == zbitstream::kModeSingleChannel;
    return f;
}

}  // namespace

// An index past the last record returns false without setting `readFailed`, so callers can tell it
// from a file that came up short.
bool ReadFrameHeaderBytes(const CAudioSource& source, std::uint32_t index, std::uint8_t (&bytes)[4],
                          bool* readFailed) {
    if (index >= source.GetCount()) {
        return false;
    }
    const std::uint64_t bits = source.GetPosition(index);
    // A frame may start inside a byte, and its 32 header bits then spread over five bytes.
    // Position 8003 reads from byte 1000 with shift 3: each result joins the low 5 bits of one
    // byte to the top 3 of the next.
    std::uint8_t raw[5] = {};
    const std::int64_t got = source.GetFile().ReadAt(bits / 8, raw, sizeof raw);
    const unsigned shift = static_cast<unsigned>(bits % 8);
    // An aligned header needs only four bytes, so one that ends exactly at the end of the file
    // still passes. A failed read (negative) lands here too.
    if (got < (shift == 0 ? 4 : 5)) {
        // The record says a frame starts here: a file that gives less has changed or failed.
        if (readFailed != nullptr) {
            *readFailed = true;
        }
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        bytes[i] =
            static_cast<std::uint8_t>(shift == 0 ? raw[i] : (raw[i] << shift) | (raw[i + 1] >> (8 - shift)));
    }
    return true;
}

// Returns a slot with an empty frame when the first audio header can't be read or no tagged frame
// can be built for it. The slot's offset is left for the caller to set.
HeaderSlot MakeHeaderSlot(const HeaderFrame* templateFrame, const CAudioSource& first,
                          std::uint32_t firstIndex, bool* readFailed) {
    HeaderSlot slot;
    std::uint8_t head[4] = {};
    if (!ReadFrameHeaderBytes(first, firstIndex, head, readFailed)) {
        return slot;
    }
    // A header frame of another version, rate or channel count than the audio would make
    // decoders take the stream for another.
    if (templateFrame != nullptr && templateFrame->bytes.size() >= 4) {
        const HeaderFields want = FieldsOf(head);
        const HeaderFields have = FieldsOf(templateFrame->bytes.data());
        if (want.versionCode == have.versionCode && want.sampleRateIndex == have.sampleRateIndex &&
            want.mono == have.mono) {
            // A copy, because WriteHeaderSlot rewrites the slot's bytes while the source keeps its
            // own frame.
            slot.frame = templateFrame->bytes;
            slot.tag = templateFrame->tag;
            return slot;
        }
    }
    slot.frame = zbitstream::BuildInfoFrame(head);
    slot.tag = zbitstream::FindInfoTag(slot.frame.data(), slot.frame.size());
    if (slot.tag.kind == zbitstream::InfoTagKind::None) {
        slot.frame.clear();
    }
    return slot;
}

// Delay belongs to the very start of an encoded stream and padding to its very end, so each is
// taken over only if the range still includes that first or last record. Otherwise the StreamEnds
// default stays.
StreamEnds EndsOf(const CAudioSource& first, std::uint32_t firstIndex, const CAudioSource& last,
                  std::uint32_t lastIndex) {
    StreamEnds ends;
    const HeaderFrame* head = first.GetHeaderFrame();
    if (firstIndex == 0 && head != nullptr && head->tag.hasEncoderExtension) {
        ends.encoderDelay = head->tag.encoderDelay;
    }
    const HeaderFrame* tail = last.GetHeaderFrame();
    // The count check keeps `GetCount() - 1` from wrapping to the largest index on an empty
    // source.
    if (last.GetCount() > 0 && lastIndex == last.GetCount() - 1 && tail != nullptr &&
        tail->tag.hasEncoderExtension) {
        ends.encoderPadding = tail->tag.encoderPadding;
    }
    return ends;
}

bool LooksLikeHeaderFrame(const CAudioSource& source, std::uint32_t index, bool* readFailed) {
    if (index >= source.GetCount() || source.GetPosition(index) % 8 != 0) {
        return false;
    }
    std::vector<std::uint8_t> frame(zbitstream::kMaxInfoFrameBytes);
    const std::int64_t got =
        source.GetFile().ReadAt(source.GetPosition(index) / 8, frame.data(), frame.size());
    // A frame's header at least must be there; a shorter frame than the bytes asked for is not.
    if (got < 4 && readFailed != nullptr) {
        *readFailed = true;
    }
    return got > 0 && zbitstream::FindInfoTag(frame.data(), static_cast<std::size_t>(got)).kind !=
                          zbitstream::InfoTagKind::None;
}

// Takes byte offsets. Unlike the record-based check, the request is already cut to `end`, so
// anything less than a full read counts as a failure.
bool LooksLikeHeaderFrameAt(const zplatform::File& file, std::uint64_t at, std::uint64_t end,
                            bool* readFailed) {
    if (end <= at) {
        return false;
    }
    std::vector<std::uint8_t> frame(
        static_cast<std::size_t>(std::min<std::uint64_t>(end - at, zbitstream::kMaxInfoFrameBytes)));
    const std::int64_t got = file.ReadAt(at, frame.data(), frame.size());
    if (got != static_cast<std::int64_t>(frame.size())) {
        if (readFailed != nullptr) {
            *readFailed = true;
        }
        return false;
    }
    return zbitstream::FindInfoTag(frame.data(), frame.size()).kind != zbitstream::InfoTagKind::None;
}

namespace {

// Moves the bytes [from, end) of `out` (read through `in`, the same file) on by `by` bytes, last
// block first so that every byte is read before the write that lands on it.
bool MoveOn(zplatform::File& out, const zplatform::File& in, std::uint64_t from, std::uint64_t end,
            std::uint64_t by) {
    std::vector<std::uint8_t> buffer(1 << 20);
    while (end > from) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, buffer.size()));
        // Stepping back first makes `end` the start of the block. 2.5 MiB moves as the blocks
        // starting at 1.5 MiB, 0.5 MiB and 0, the last one half size.
        end -= want;
        if (in.ReadAt(end, buffer.data(), want) != static_cast<std::int64_t>(want) || !out.Seek(end + by) ||
            !out.Write(buffer.data(), want)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The slot's bytes must already be set aside at its offset, since this overwrites in place and
// moves nothing. Success leaves the file position at the end of the audio.
bool WriteHeaderSlot(zplatform::File& out, HeaderSlot& slot, const CAudioSource& records,
                     std::uint64_t recordBase, std::uint64_t audioEnd, const StreamEnds& ends,
                     bool variableBitRate, std::uint16_t musicCrc) {
    zbitstream::InfoUpdate update;
    update.frames = records.GetCount();
    // Counted from the slot, so the header frame is included, and capped to fit 32 bits.
    update.streamBytes =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(audioEnd - slot.offset, UINT32_MAX));
    // Read from the records as the table samples them: a copy of every offset would cost a long
    // file's save another 8 bytes a frame.
    update.frameOffset = [&](std::uint32_t i) {
        // With the slot at 0 and `recordBase` 417, a record at bit 3336 (byte 417) yields 834.
        return recordBase + records.GetPosition(i) / 8 - slot.offset;
    };
    update.variableBitRate = variableBitRate;
    update.encoderDelay = ends.encoderDelay;
    update.encoderPadding = ends.encoderPadding;
    update.musicCrc = musicCrc;
    if (!zbitstream::RewriteInfoTag(slot.frame.data(), slot.frame.size(), slot.tag, update)) {
        return false;
    }
    return out.Seek(slot.offset) && out.Write(slot.frame.data(), slot.frame.size()) && out.Seek(audioEnd);
}

// Slides the audio down over the slot and cuts off the leftover tail: a 417-byte slot at 0 with
// audio ending at 10000 leaves 9583 bytes. Writes follow on from a single Seek, so nothing may
// move the position of `out` during the loop. A failure midway leaves the audio partly moved.
bool DropHeaderSlot(zplatform::File& out, const zplatform::File& in, HeaderSlot& slot,
                    std::uint64_t audioEnd) {
    const std::uint64_t size = slot.frame.size();
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t to = slot.offset;
    if (!out.Seek(to)) {
        return false;
    }
    // Front to back: every byte is read before the write that lands on it.
    for (std::uint64_t from = slot.offset + size; from < audioEnd;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(audioEnd - from, buffer.size()));
        if (in.ReadAt(from, buffer.data(), want) != static_cast<std::int64_t>(want) ||
            !out.Write(buffer.data(), want)) {
            return false;
        }
        from += want;
        to += want;
    }
    slot.frame.clear();
    return out.Truncate(to) && out.Seek(to);
}

// Only makes the gap; the slot's frame is written later by WriteHeaderSlot. `audioEnd` is the end
// before the move, so the caller must add the frame size to it afterwards. `musicCrc` is left
// untouched when the tag has no extension.
bool OpenHeaderSlot(zplatform::File& out, const HeaderSlot& slot, std::uint64_t audioEnd,
                    std::uint16_t& musicCrc) {
    const std::uint64_t size = slot.frame.size();
    if (!MoveOn(out, out, slot.offset, audioEnd, size)) {
        return false;
    }
    if (slot.HasExtension()) {
        std::vector<std::uint8_t> buffer(1 << 20);
        musicCrc = 0;
        // The CRC depends on byte order and MoveOn works from the back, so the moved audio is read
        // again front to back, each block continuing from the previous value.
        for (std::uint64_t from = slot.offset + size; from < audioEnd + size;) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(audioEnd + size - from, buffer.size()));
            if (out.ReadAt(from, buffer.data(), want) != static_cast<std::int64_t>(want)) {
                return false;
            }
            musicCrc = zbitstream::LameCrc16(buffer.data(), want, musicCrc);
            from += want;
        }
    }
    return out.Seek(audioEnd + size);
}

// Builds the frame from the header of the audio at the slot's offset, which must therefore start
// on a byte boundary there. That header is read before the move overwrites it.
bool InsertHeaderSlot(zplatform::File& out, const zplatform::File& in, HeaderSlot& slot,
                      std::uint64_t audioEnd) {
    std::uint8_t head[4] = {};
    if (audioEnd < slot.offset + sizeof head || in.ReadAt(slot.offset, head, sizeof head) != 4) {
        return false;
    }
    std::vector<std::uint8_t> frame = zbitstream::BuildInfoFrame(head);
    const zbitstream::InfoTag tag = zbitstream::FindInfoTag(frame.data(), frame.size());
    if (tag.kind == zbitstream::InfoTagKind::None) {
        return false;
    }
    const std::uint64_t size = frame.size();
    if (!MoveOn(out, in, slot.offset, audioEnd, size)) {
        return false;
    }
    // The slot changes only after the move has succeeded, so an earlier failure leaves it as it
    // was.
    slot.frame = std::move(frame);
    slot.tag = tag;
    return out.Seek(slot.offset) && out.Write(slot.frame.data(), slot.frame.size()) &&
           out.Seek(audioEnd + size);
}

}  // namespace zstreamfile
