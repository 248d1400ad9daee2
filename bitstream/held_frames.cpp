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

// Copies the `bytes` bytes of a frame that starts `bitOffset` bits into `frame` to `into`, moved
// to bit 0: main data then moves between held frames, and from the reservoir, by whole bytes.
std::size_t TakeWholeBytes(std::uint8_t* into, const std::uint8_t* frame, unsigned bitOffset,
                           std::size_t bytes) {
    if (bitOffset == 0) {
        std::memcpy(into, frame, bytes);
        return bytes;
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        into[i] = static_cast<std::uint8_t>((frame[i] << bitOffset) | (frame[i + 1] >> (8 - bitOffset)));
    }
    return bytes;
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

// A longer frame of the same header with another bit-rate index or padding bit: its length in
// bytes, 0 when that header is not a valid one.
std::size_t GrownBytes(FrameHeader& h) {
    h.frameLength = ComputeFrameLength(h);
    return h.frameLength / 8u;
}

// Padding exists to bring a 44.1 kHz family frame's mean up to its bit rate; elsewhere the
// largest bit rate divides into whole bytes, and a padded frame there would exceed the largest
// rate the format allows.
bool MayPad(const FrameHeader& h, std::uint16_t bitRateIndex) {
    return bitRateIndex != kFreeBitRateIndexEnd - 1 || h.sampleRateIndex == 0;
}

// The header that makes frame `f` (its header `h`) longer by at least `extra` bytes with the least
// growth, or, with `extra` 0, the longest it can become; by its bit rate or its padding bit.
// False when no header makes it longer, or none by `extra`.
bool ChooseGrowth(const FrameHeader& h, const HeldFrame& f, std::uint64_t extra, FrameHeader& chosen,
                  std::size_t& chosenBytes) {
    if (h.bitRateIndex == 0) {
        return false;  // free format: its length is not the header's to change
    }
    bool found = false;
    for (std::uint16_t index = h.bitRateIndex; index < kFreeBitRateIndexEnd; ++index) {
        for (std::uint16_t padding = 0; padding <= 1; ++padding) {
            if (padding == 1 && !MayPad(h, index)) {
                continue;
            }
            FrameHeader candidate = h;
            candidate.bitRateIndex = index;
            candidate.paddingBit = padding;
            const std::size_t grown = GrownBytes(candidate);
            if (grown <= f.bytes || grown > sizeof f.data) {
                continue;
            }
            const bool better = extra == 0 ? !found || grown > chosenBytes
                                           : grown - f.bytes >= extra && (!found || grown < chosenBytes);
            if (better) {
                chosen = candidate;
                chosenBytes = grown;
                found = true;
            }
        }
    }
    return found;
}

// Gives held frame `f` the header `h` of `grown` bytes; the new bytes follow its own, zeroed.
void ApplyGrowth(HeldFrame& f, const FrameHeader& h, std::size_t grown) {
    std::memset(f.data + f.bytes, 0, grown - f.bytes);
    LinearBitCursor c(f.data, grown);
    WriteFields(c, kHeaderTable, h);
    f.header = h;
    f.bitRate = BitRateKbps(h);
    f.area += static_cast<std::uint32_t>(grown - f.bytes);
    f.bytes = grown;
    f.grown = true;
}

// Gives the pending frame the smallest higher bit rate or padding of its version and layer whose
// frame has at least `extra` more bytes. False when none is large enough.
bool GrowFrame(const FrameReader* r, HeldFrame& f, std::uint64_t extra) {
    FrameHeader h;
    std::size_t grown = 0;
    if (!ChooseGrowth(r->header, f, std::max<std::uint64_t>(extra, 1), h, grown)) {
        return false;
    }
    // The reader's own header keeps the source frame's length: its walk goes on there.
    ApplyGrowth(f, h, grown);
    return true;
}

// The byte at `position` of the output's main-data stream, in the held frame that holds it there.
// `hint` is a slot index to search from (positions asked for rise).
std::uint8_t& StreamByte(HeldFrames& q, std::uint64_t position, std::size_t& hint) {
    while (hint + 1 < q.count && Slot(q, hint).areaStart + Slot(q, hint).area <= position) {
        ++hint;
    }
    HeldFrame& f = Slot(q, hint);
    return f.data[f.areaOffset + (position - f.areaStart)];
}

// Grows held frame `i` to header `h` of `grown` bytes, keeping every main-data byte of the held
// frames at its place in the main-data stream: the frames after it start later, each one's
// main_data_begin rises by the growth, and the new room lies at the end, before the next area.
void GrowHeldFrame(HeldFrames& q, std::size_t i, const FrameHeader& h, std::size_t grown) {
    HeldFrame& f = Slot(q, i);
    const std::uint64_t growth = grown - f.bytes;
    const std::uint64_t from = f.areaStart + f.area;
    const std::uint64_t to = q.areaEnd;
    // Each byte's new place is where the byte `growth` before it was (or the frame's new bytes),
    // so rising positions read every byte before it is overwritten.
    std::size_t readHint = i + 1;
    std::uint64_t oldStarts[kHeldFrameCapacity];
    for (std::size_t k = i + 1; k < q.count; ++k) {
        oldStarts[k] = Slot(q, k).areaStart;
    }
    ApplyGrowth(f, h, grown);
    for (std::size_t k = i + 1; k < q.count; ++k) {
        Slot(q, k).areaStart = oldStarts[k] + growth;
    }
    std::size_t writeHint = i;
    for (std::uint64_t at = from; at < to; ++at) {
        while (readHint + 1 < q.count && oldStarts[readHint] + Slot(q, readHint).area <= at) {
            ++readHint;
        }
        HeldFrame& old = Slot(q, readHint);
        const std::uint8_t byte = old.data[old.areaOffset + (at - oldStarts[readHint])];
        StreamByte(q, at, writeHint) = byte;
    }
    for (std::size_t k = i + 1; k < q.count; ++k) {
        HeldFrame& later = Slot(q, k);
        const SideInfoLayout& layout = kSideInfoLayout[LsfFlag(later.header)];
        later.sideInfo.mainDataBegin = static_cast<std::uint16_t>(later.sideInfo.mainDataBegin + growth);
        LinearBitCursor c(later.data, later.bytes);
        c.Skip(later.header.headerLength);
        c.Write(layout.mainDataBeginBits, later.sideInfo.mainDataBegin);
        later.relinked = true;
    }
    q.areaEnd += growth;
}

// Makes `need` bytes of room at the end of the held frames' main-data areas by growing the
// latest held frames, so that a segment's first frame can keep its main data where its source has
// it. Gives the growth made (with `apply` false, that it would make, changing nothing): all of
// `need`, or with `partial` as much as can be made; with neither possible nothing changes. The slot handed
// out for writing and frames whose growth would push a later frame's main_data_begin
// past its largest value are left alone.
std::uint64_t MakeRoomBefore(HeldFrames& q, std::uint64_t need, bool partial, bool apply) {
    struct Plan {
        std::size_t slot;
        FrameHeader header;
        std::size_t bytes;
    };
    Plan plans[kHeldFrameCapacity];
    std::size_t planned = 0;
    std::uint64_t made = 0;
    // The most main_data_begin can still rise in each frame after the one being considered.
    std::uint64_t slack = kLongestReach;
    const std::size_t firstFree = q.given ? 1 : 0;
    for (std::size_t i = q.count; i-- > firstFree && made < need;) {
        HeldFrame& f = Slot(q, i);
        if (i + 1 < q.count) {
            const HeldFrame& next = Slot(q, i + 1);
            const std::uint64_t largest = kSideInfoLayout[LsfFlag(next.header)].maxMainDataBegin;
            const std::uint64_t begin = next.sideInfo.mainDataBegin;
            slack = std::min(slack, largest > begin ? largest - begin : 0);
            // Nothing after a frame this far back reaches into it: growing it helps no one.
            if (q.areaEnd - (f.areaStart + f.area) >= kLongestReach) {
                break;
            }
        }
        if (slack == 0) {
            continue;
        }
        FrameHeader h;
        std::size_t bytes = 0;
        const std::uint64_t wanted = need - made;
        // The least growth that suffices, else the most this frame allows.
        if (!ChooseGrowth(f.header, f, wanted, h, bytes) && !ChooseGrowth(f.header, f, 0, h, bytes)) {
            continue;
        }
        std::uint64_t growth = bytes - f.bytes;
        if (i + 1 < q.count && growth > slack) {
            // A smaller step may still fit under the later frames' largest main_data_begin.
            FrameHeader best;
            std::size_t bestBytes = 0;
            bool any = false;
            for (std::uint64_t step = slack; step > 0 && !any; --step) {
                FrameHeader candidate;
                std::size_t candidateBytes = 0;
                if (ChooseGrowth(f.header, f, step, candidate, candidateBytes) &&
                    candidateBytes - f.bytes <= slack) {
                    best = candidate;
                    bestBytes = candidateBytes;
                    any = true;
                }
            }
            if (!any) {
                continue;
            }
            h = best;
            bytes = bestBytes;
            growth = bytes - f.bytes;
        }
        plans[planned++] = Plan{i, h, bytes};
        made += growth;
        if (i + 1 < q.count) {
            slack -= std::min(slack, growth);
        }
    }
    if (planned == 0 || (made < need && !partial)) {
        return 0;
    }
    if (!apply) {
        return made;
    }
    // Latest first: each growth moves only the frames after the grown one.
    for (std::size_t p = 0; p < planned; ++p) {
        GrowHeldFrame(q, plans[p].slot, plans[p].header, plans[p].bytes);
    }
    return made;
}

bool GrowFrames(HeldFrames& q) {
    if (!q.growFrames.has_value()) {
        q.growFrames = !q.growChoice || q.growChoice();
    }
    return *q.growFrames;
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

bool UseHeldFrames(FrameReader* r, std::function<bool()> growFrames) {
    if (r == nullptr || r->held == nullptr) {
        return false;
    }
    r->held->growChoice = std::move(growFrames);
    r->held->growFrames.reset();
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
    // next area. The latest frame stays until the next one is relinked, whatever its tail: when
    // that one starts a segment, growing this one makes the room it needs in front of the join.
    // A full ring must free the slot the next frame needs.
    const bool settled =
        q.count > 1 && (end <= std::max(q.dataEnd, q.writtenEnd) || end + kLongestReach <= q.areaEnd);
    if (!flush && !settled && q.count < kHeldFrameCapacity) {
        return nullptr;
    }
    q.given = true;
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
    q.given = false;
}

BitCursor HeldFrameStart(HeldFrame& f) {
    return BitCursor(f.data, f.bytes, 0);
}

ParseResult RelinkIntoHeld(FrameReader* r, std::uint8_t* frame, std::size_t areaOffset, std::uint32_t area) {
    HeldFrames& q = *r->held;
    q.carriedAreaEnd = q.areaEnd;
    q.carriedDataEnd = q.dataEnd;
    q.carriedIntactFrom = q.intactFrom;
    q.carriedRoomShort = q.roomShort;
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

    f.bytes = TakeWholeBytes(f.data, frame, r->bitOffset, r->header.frameLength / 8);
    f.position = r->framePosition;
    f.areaOffset = areaOffset;
    f.area = area;
    f.areaStart = q.areaEnd;
    f.grown = false;
    q.pending = true;

    const FrameHeader& h = r->header;
    const SideInfoLayout& layout = kSideInfoLayout[LsfFlag(h)];
    std::uint64_t a = q.areaEnd;
    const std::uint32_t used = MainDataUsedBytes(*r);
    const std::uint32_t begin = r->sideInfo.mainDataBegin;

    const bool retry = q.roomShort;
    q.roomShort = false;

    // Everything this frame reaches back to is in the output as in its source: leave it.
    if (begin <= a - q.intactFrom) {
        q.dataEnd = std::max(q.dataEnd, a - begin + used);
        FinishPending(r, f);
        return ParseResult::Ready;
    }

    const bool supplied = begin + area <= r->reservoirFill && used <= begin + area;
    // Decoders keep the main-data stream only from where the last frame's main data begins, even
    // when that frame reads none (libmpg123 and ffmpeg both do): no frame may begin before any frame
    // in front of it, so one without main data begins at the end of the data placed so far.
    const auto earliestAt = [&](std::uint64_t at) {
        return std::max(q.dataEnd, at > layout.maxMainDataBegin ? at - layout.maxMainDataBegin : 0);
    };
    const auto lowestAt = [&](std::uint64_t at) { return std::max(earliestAt(at), q.writtenEnd); };

    // A segment's first frame: the frames after it reach back to bytes of their source in front
    // of it, from its own main data on. Room for them at the end of the output so far lets this
    // frame and every later one keep their main_data_begin and bytes; it is made before the join,
    // by growing held frames, and only what they cannot give by growing this frame, which then
    // starts its main data as early as it may and keeps the source's bytes after it.
    if ((f.segmentStart || retry) && supplied && lowestAt(a) + begin > a && GrowFrames(q)) {
        const std::uint64_t need = lowestAt(a) + begin - a;
        std::uint64_t before = MakeRoomBefore(q, need, false, false);
        bool ownGrowth = false;
        if (before < need) {
            // What the held frames can give, and whether this frame can grow by the rest.
            before = MakeRoomBefore(q, need, true, false);
            FrameHeader grownHeader;
            std::size_t grownBytes = 0;
            ownGrowth = ChooseGrowth(h, f, need - before, grownHeader, grownBytes);
        }
        if (before >= need || ownGrowth) {
            if (before > 0) {
                MakeRoomBefore(q, need, ownGrowth, true);
                const std::uint64_t growth = q.areaEnd - a;
                q.carriedAreaEnd += growth;
                a = q.areaEnd;
                f.areaStart = a;
                q.intactFrom = a;
                q.carriedIntactFrom = a;
            }
            const std::uint64_t lowest = lowestAt(a);
            if (lowest + begin > a && GrowFrame(r, f, lowest + begin - a)) {
                // Its own main data from `lowest`, then the source's bytes from the end of that data
                // up to the next frame's area, ending where the next area now starts.
                const std::size_t source =
                    (r->reservoirWrite + kReservoirBytes - (begin + area)) % kReservoirBytes;
                const std::uint64_t tail = begin + area - used;
                const std::uint64_t next = a + f.area;
                PlaceFromReservoir(r, source, lowest, used);
                PlaceFromReservoir(r, (source + used) % kReservoirBytes, next - tail, tail);
                const auto newBegin = static_cast<std::uint16_t>(a - lowest);
                LinearBitCursor c(f.data, f.bytes);
                c.Skip(h.headerLength);
                c.Write(layout.mainDataBeginBits, newBegin);
                r->relinked = true;
                r->grown = true;
                r->sideInfo.mainDataBegin = newBegin;
                q.dataEnd = lowest + used;
                q.intactFrom = next - tail;
                FinishPending(r, f);
                return ParseResult::Ready;
            }
        }
        q.roomShort = f.segmentStart;
    }

    const std::uint64_t earliest = earliestAt(a);
    const std::uint64_t lowest = lowestAt(a);
    // At its place in the source when that is free: the frame and all after it are then as there.
    const bool atSourcePlace = a >= begin && a - begin >= lowest;
    const std::uint64_t start = atSourcePlace ? a - begin : used == 0 ? earliest : lowest;
    const std::uint64_t room = a + area - start;
    if (!supplied || (used > room && !(GrowFrames(q) && GrowFrame(r, f, used - room)))) {
        f.grown = false;
        MuteFrame(r, f.data, f.bytes, static_cast<std::uint16_t>(a - earliest));
        q.dataEnd = earliest;
        FinishPending(r, f);
        return ParseResult::Ready;
    }

    const std::size_t source = (r->reservoirWrite + kReservoirBytes - (begin + area)) % kReservoirBytes;
    PlaceFromReservoir(r, source, start, used);
    const auto newBegin = static_cast<std::uint16_t>(a - start);
    LinearBitCursor c(f.data, f.bytes);
    c.Skip(h.headerLength);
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
