#include "bitstream/held_frames.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitstream/field_table.h"
#include "bitstream/reservoir.h"

namespace zbitstream {

namespace {

// The largest main_data_begin of any version: no later frame reaches further back than this.
constexpr std::uint64_t kLongestReach = kSideInfoLayout[0].maxMainDataBegin;
// The bit-rate index past the last valid one.
constexpr std::uint16_t kFreeBitRateIndexEnd = 15;

HeldFrame& Slot(HeldFrames& q, std::size_t index) {
    return q.frames[(q.first + index) % kHeldFrameCapacity];
}

// Copies the output's main-data stream positions [from, from + count) out of the reservoir,
// starting there at `source`, into the held frames and the pending one that cover them.
void PlaceFromReservoir(FrameReader* r, std::size_t source, std::uint64_t from, std::uint64_t count) {
    HeldFrames& q = *r->held;
    const std::uint64_t to = from + count;
    for (std::size_t i = 0; i <= q.count; ++i) {
        HeldFrame& f = Slot(q, i);
        const std::uint64_t begin = std::max(from, f.areaStart);
        const std::uint64_t end = std::min(to, f.areaStart + f.area);
        for (std::uint64_t at = begin; at < end;) {
            const std::size_t in = (source + (at - from)) % kReservoirBytes;
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kReservoirBytes - in));
            std::memcpy(f.data + f.areaOffset + (at - f.areaStart), r->reservoir + in, piece);
            at += piece;
        }
    }
}

// Gives the pending frame the smallest higher bit rate (and padding) of its version and layer
// whose frame has at least `extra` more bytes; the new bytes follow its own, zeroed. False when
// no bit rate is large enough.
bool GrowFrame(const FrameReader* r, HeldFrame& f, std::uint64_t extra) {
    FrameHeader h = r->header;
    const std::size_t bytes = f.bytes;
    for (std::uint16_t index = h.bitRateIndex + 1; index < kFreeBitRateIndexEnd; ++index) {
        for (std::uint16_t padding = 0; padding <= 1; ++padding) {
            h.bitRateIndex = index;
            h.paddingBit = padding;
            h.frameLength = ComputeFrameLength(h);
            const std::size_t grown = (f.bitOffset + h.frameLength + 7u) / 8u;
            if (h.frameLength == 0 || grown <= bytes || grown - bytes < extra || grown > sizeof f.data) {
                continue;
            }
            std::memset(f.data + bytes, 0, grown - bytes);
            LinearBitCursor c(f.data, grown);
            c.Skip(f.bitOffset);
            WriteFields(c, kHeaderTable, h);
            // The reader's own header keeps the source frame's length: its walk goes on there.
            f.header = h;
            f.bitRate = BitRateKbps(h);
            f.area += static_cast<std::uint32_t>(grown - bytes);
            f.bytes = grown;
            f.grown = true;
            return true;
        }
    }
    return false;
}

void FinishPending(FrameReader* r, HeldFrame& f) {
    if (!f.grown) {
        f.header = r->header;
        f.bitRate = r->bitRate;
    }
    f.sideInfo = r->sideInfo;
    f.sampleRate = r->sampleRate;
    f.mode = r->mode;
    f.muted = r->muted;
    f.relinked = r->relinked;
    r->held->areaEnd = f.areaStart + f.area;
}

}  // namespace

bool UseHeldFrames(FrameReader* r, bool growFrames) {
    if (r == nullptr || r->held == nullptr) {
        return false;
    }
    r->held->growFrames = growFrames;
    return true;
}

HeldFrame* HoldFrame(FrameReader* r) {
    if (r->held == nullptr || !r->held->pending) {
        return nullptr;
    }
    HeldFrames& q = *r->held;
    q.pending = false;
    q.count += 1;
    return &Slot(q, q.count - 1);
}

HeldFrame* NextFrameToWrite(FrameReader* r, bool flush) {
    if (r->held == nullptr || r->held->count == 0) {
        return nullptr;
    }
    HeldFrames& q = *r->held;
    HeldFrame& f = Slot(q, 0);
    const std::uint64_t end = f.areaStart + f.area;
    // Later frames place main data from dataEnd on, and never more than kLongestReach before the
    // next area; a full ring must free the slot the next frame needs.
    const bool settled = end <= std::max(q.dataEnd, q.writtenEnd) || end + kLongestReach <= q.areaEnd;
    if (!flush && !settled && q.count < kHeldFrameCapacity) {
        return nullptr;
    }
    return &f;
}

void FrameWritten(FrameReader* r) {
    if (r->held == nullptr || r->held->count == 0) {
        return;
    }
    HeldFrames& q = *r->held;
    const HeldFrame& f = Slot(q, 0);
    q.writtenEnd = std::max(q.writtenEnd, f.areaStart + f.area);
    q.first = (q.first + 1) % kHeldFrameCapacity;
    q.count -= 1;
}

BitCursor HeldFrameStart(HeldFrame& f) {
    BitCursor c(f.data, f.bytes, 0);
    c.Skip(f.bitOffset);
    return c;
}

ParseResult RelinkIntoHeld(FrameReader* r, std::uint8_t* frame, std::size_t areaOffset, std::uint32_t area) {
    HeldFrames& q = *r->held;
    q.carriedAreaEnd = q.areaEnd;
    q.carriedDataEnd = q.dataEnd;
    q.carriedIntactFrom = q.intactFrom;
    if (q.count >= kHeldFrameCapacity) {
        // The writer left every slot full (NextFrameToWrite hands out the oldest before that):
        // the frame cannot be held, and the output goes on as if it had been dropped.
        q.pending = false;
        return ParseResult::Ready;
    }
    HeldFrame& f = Slot(q, q.count);
    f.segmentStart = !r->spliceReached;
    if (!r->spliceReached) {
        // The output in front of a segment's first frame holds other bytes than its source.
        r->spliceReached = true;
        q.intactFrom = q.areaEnd;
    }

    std::memcpy(f.data, frame, r->frameBytes);
    f.bytes = r->frameBytes;
    f.position = r->framePosition;
    f.bitOffset = r->bitOffset;
    f.areaOffset = areaOffset;
    f.area = area;
    f.areaStart = q.areaEnd;
    f.grown = false;
    q.pending = true;

    const FrameHeader& h = r->header;
    const SideInfoLayout& layout = kSideInfoLayout[LsfFlag(h)];
    const std::uint64_t a = q.areaEnd;
    const std::uint32_t used = MainDataUsedBytes(*r);
    const std::uint32_t begin = r->sideInfo.mainDataBegin;

    // Everything this frame reaches back to is in the output as in its source: leave it.
    if (begin <= a - q.intactFrom) {
        q.dataEnd = std::max(q.dataEnd, a - begin + used);
        FinishPending(r, f);
        return ParseResult::Ready;
    }

    // Relinking an unaligned frame would shift every byte it moves; such streams are muted here.
    const bool supplied = r->bitOffset == 0 && begin + area <= r->reservoirFill && used <= begin + area;
    // Decoders keep the main-data stream only from where the last frame's main data begins, even
    // when that frame reads none (libmpg123 and ffmpeg both do): no frame may begin before any frame
    // in front of it, so one without main data begins at the end of the data placed so far.
    const std::uint64_t earliest =
        std::max(q.dataEnd, a > layout.maxMainDataBegin ? a - layout.maxMainDataBegin : 0);
    const std::uint64_t lowest = std::max(earliest, q.writtenEnd);
    // At its place in the source when that is free: the frame and all after it are then as there.
    const bool atSourcePlace = a >= begin && a - begin >= lowest;
    const std::uint64_t start = atSourcePlace ? a - begin : used == 0 ? earliest : lowest;
    const std::uint64_t room = a + area - start;
    if (!supplied || (used > room && !(q.growFrames && GrowFrame(r, f, used - room)))) {
        f.grown = false;
        MuteFrame(r, f.data, static_cast<std::uint16_t>(a - earliest));
        q.dataEnd = earliest;
        FinishPending(r, f);
        return ParseResult::Ready;
    }

    const std::size_t source = (r->reservoirWrite + kReservoirBytes - (begin + area)) % kReservoirBytes;
    PlaceFromReservoir(r, source, start, used);
    const auto newBegin = static_cast<std::uint16_t>(a - start);
    LinearBitCursor c(f.data, f.bytes);
    c.Skip(r->bitOffset + h.headerLength);
    c.Write(layout.mainDataBeginBits, newBegin);
    r->relinked = newBegin != begin || f.grown;
    r->grown = f.grown;
    r->sideInfo.mainDataBegin = newBegin;
    q.dataEnd = start + used;
    // The rest of the frame's own area still holds the source's bytes; a grown frame's extra bytes
    // have no counterpart there.
    const std::uint64_t end = a + f.area;
    if (f.grown) {
        q.intactFrom = end;
    } else if (atSourcePlace) {
        q.intactFrom = start + used >= a ? start : a;
    } else {
        q.intactFrom = std::max(a, start + used);
    }
    FinishPending(r, f);
    return ParseResult::Ready;
}

}  // namespace zbitstream
