#include "bitstream/reservoir.h"

#include <algorithm>
#include <cstring>

#include "bitstream/bit_cursor.h"
#include "bitstream/field_table.h"
#include "bitstream/held_frames.h"

namespace zbitstream {

namespace {

// More than any main_data_begin can reach back; beyond this the count carries no information.
constexpr std::uint32_t kIntactCap = 1u << 16;

std::size_t RingIndex(const FrameReader* r, const std::uint8_t* p) {
    return static_cast<std::size_t>(p - r->ring);
}

// Copies `count` bytes from the reservoir at `from` (wrapping there) to `to`, which wraps in the
// ring when `inRing`.
void CopyFromReservoir(FrameReader* r, std::size_t from, std::uint8_t* to, bool inRing, std::size_t count) {
    std::size_t at = inRing ? RingIndex(r, to) : 0;
    for (std::size_t done = 0; done < count;) {
        std::size_t piece = std::min(count - done, kReservoirBytes - from);
        if (inRing) {
            piece = std::min(piece, r->ringSize - at);
            std::memcpy(r->ring + at, r->reservoir + from, piece);
            at = (at + piece) % r->ringSize;
        } else {
            std::memcpy(to + done, r->reservoir + from, piece);
        }
        from = (from + piece) % kReservoirBytes;
        done += piece;
    }
}

std::uint8_t* RingAdvance(FrameReader* r, std::uint8_t* p, std::size_t bytes) {
    return r->ring + (RingIndex(r, p) + bytes) % r->ringSize;
}

// The hole, or an empty one when it lies in the ring where refills may have overwritten it.
Hole UsableHole(const FrameReader* r) {
    Hole hole = r->hole;
    if (hole.start == nullptr || !hole.inRing) {
        return hole;
    }
    const std::size_t distance =
        (RingIndex(r, r->frameStart) + r->ringSize - RingIndex(r, hole.start)) % r->ringSize;
    if (distance < hole.count || distance > kProtectedBytes) {
        return Hole{};
    }
    return hole;
}

}  // namespace

void ResetReservoir(FrameReader* r) {
    r->reservoirWrite = 0;
    r->reservoirFill = 0;
}

void BeginSegment(FrameReader* r, std::uint64_t splicePosition) {
    ResetReservoir(r);
    r->splicePosition = splicePosition;
    r->spliceReached = false;
}

void DropFrame(FrameReader* r) {
    if (r->held != nullptr && r->held->pending) {
        HeldFrames& q = *r->held;
        q.pending = false;
        q.areaEnd = q.carriedAreaEnd;
        q.dataEnd = q.carriedDataEnd;
        q.intactFrom = q.carriedIntactFrom;
    }
    r->hole = r->carriedHole;
    r->intactBytes = r->carriedIntact;
    r->spliceReached = r->carriedSpliceReached;
}

void MoveHoleToCopy(FrameReader* r, std::uint8_t* copy) {
    if (r->hole.start == nullptr || !r->hole.inRing || copy == nullptr) {
        return;
    }
    const std::size_t offset =
        (RingIndex(r, r->hole.start) + r->ringSize - RingIndex(r, r->frameStart)) % r->ringSize;
    if (offset + r->hole.count > r->frameBytes) {
        r->hole = Hole{};
        return;
    }
    r->hole.start = copy + offset;
    r->hole.inRing = false;
}

void AppendReservoir(FrameReader* r, const std::uint8_t* area, unsigned bitOffset, std::size_t bytes) {
    bytes = std::min(bytes, kReservoirBytes);
    if (bitOffset > 0) {
        const auto low = static_cast<std::uint8_t>(0xFFu >> bitOffset);
        std::uint8_t& into = r->reservoir[r->reservoirWrite];
        into = static_cast<std::uint8_t>((into & ~low) | (*area & low));
        r->reservoirWrite = (r->reservoirWrite + 1) % kReservoirBytes;
        ++area;
    }
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t piece = std::min(bytes - done, kReservoirBytes - r->reservoirWrite);
        std::memcpy(r->reservoir + r->reservoirWrite, area + done, piece);
        r->reservoirWrite = (r->reservoirWrite + piece) % kReservoirBytes;
        done += piece;
    }
    if (bitOffset > 0) {
        r->reservoirWrite = (r->reservoirWrite + kReservoirBytes - 1) % kReservoirBytes;
    }
    r->reservoirFill =
        static_cast<std::uint16_t>(std::min<std::size_t>(r->reservoirFill + bytes, kReservoirBytes));
}

void MuteFrame(FrameReader* r, std::uint8_t* frame, std::uint16_t mainDataBegin) {
    FrameHeader& h = r->header;
    SideInfo& si = r->sideInfo;
    const std::uint16_t lsf = LsfFlag(h);
    const SideInfoLayout& layout = kSideInfoLayout[lsf];
    const int channels = ChannelCount(h);
    si.mainDataBegin = mainDataBegin;
    for (int gr = 0; gr < layout.granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleInfo& g = si.granule[gr][ch];
            g.part23Length = 0;
            g.bigValues = 0;
            g.globalGain = 0;
            g.scalefacCompress = 0;
        }
    }
    r->part23Sum = 0;
    LinearBitCursor c(frame, r->frameBytes);
    c.Skip(r->bitOffset);
    WriteFields(c, kHeaderTable, h);
    c.Write(layout.mainDataBeginBits, mainDataBegin);
    c.Skip(layout.privateBits[channels - 1] + layout.scfsiBitsPerChannel * channels);
    for (int gr = 0; gr < layout.granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            WriteFields(c, kGranuleTable, si.granule[gr][ch], lsf);
        }
    }
    r->muted = true;
}

ParseResult RelinkMainData(FrameReader* r, std::uint8_t* frame) {
    const FrameHeader& h = r->header;
    const SideInfoLayout& layout = kSideInfoLayout[LsfFlag(h)];
    const std::size_t area = MainDataAreaBytes(*r);
    // Header and side information are whole bytes, so the area starts at the frame's bit offset.
    const std::size_t areaOffset = (h.frameLength - r->mainDataBits) / 8;
    std::uint8_t* areaInFrame = frame + areaOffset;
    std::uint8_t* areaInRing = RingAdvance(r, r->frameStart, areaOffset);
    AppendReservoir(r, areaInFrame, r->bitOffset, area);

    if (r->framePosition < r->splicePosition) {
        return ParseResult::Skipped;
    }
    r->carriedSpliceReached = r->spliceReached;
    if (r->held != nullptr) {
        return RelinkIntoHeld(r, frame, areaOffset, static_cast<std::uint32_t>(area));
    }
    r->carriedHole = r->hole;
    r->carriedIntact = r->intactBytes;
    if (!r->spliceReached) {
        // The output before the first frame of a segment holds other bytes than its source.
        r->spliceReached = true;
        r->intactBytes = 0;
    }

    const std::uint32_t used = MainDataUsedBytes(*r);
    const std::uint32_t begin = r->sideInfo.mainDataBegin;
    if (begin <= r->intactBytes) {
        const std::uint32_t inOwnArea = used > begin ? used - begin : 0;
        r->hole = inOwnArea <= area ? Hole{RingAdvance(r, areaInRing, inOwnArea),
                                           static_cast<std::uint16_t>(area - inOwnArea), true}
                                    : Hole{};
        r->intactBytes =
            std::min<std::uint32_t>(r->intactBytes + static_cast<std::uint32_t>(area), kIntactCap);
        return ParseResult::Ready;
    }

    const Hole hole = UsableHole(r);
    std::uint32_t placed = std::min<std::uint32_t>({hole.count, layout.maxMainDataBegin, used});
    const std::uint32_t remaining = used - placed;
    // Relinking an unaligned frame would shift every byte it moves; such streams are muted here.
    const bool supplied = r->bitOffset == 0 && begin + area <= r->reservoirFill && used <= begin + area;
    if (!supplied || remaining > area) {
        MuteFrame(r, frame, 0);
        r->hole = Hole{areaInRing, static_cast<std::uint16_t>(area), true};
        r->intactBytes =
            std::min<std::uint32_t>(r->intactBytes + static_cast<std::uint32_t>(area), kIntactCap);
        return ParseResult::Ready;
    }
    const std::size_t source = (r->reservoirWrite + kReservoirBytes - (begin + area)) % kReservoirBytes;
    if (placed > 0) {
        std::uint8_t* to = hole.inRing ? RingAdvance(r, hole.start, hole.count - placed)
                                       : hole.start + (hole.count - placed);
        CopyFromReservoir(r, source, to, hole.inRing, placed);
    }
    CopyFromReservoir(r, (source + placed) % kReservoirBytes, areaInFrame, false, remaining);
    LinearBitCursor c(frame, r->frameBytes);
    c.Skip(r->bitOffset + h.headerLength);
    c.Write(layout.mainDataBeginBits, static_cast<std::uint16_t>(placed));
    r->sideInfo.mainDataBegin = static_cast<std::uint16_t>(placed);
    r->hole = remaining < area ? Hole{RingAdvance(r, areaInRing, remaining),
                                      static_cast<std::uint16_t>(area - remaining), true}
                               : Hole{};
    r->intactBytes = static_cast<std::uint32_t>(area - remaining);
    r->relinked = true;
    return ParseResult::Ready;
}

ParseResult PassOtherLayer(FrameReader* r) {
    return r->framePosition < r->splicePosition ? ParseResult::Skipped : ParseResult::Ready;
}

}  // namespace zbitstream
