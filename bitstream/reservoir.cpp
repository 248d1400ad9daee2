/*
 * Keeps recent main-data bytes in a ring and passes each Layer III frame from the splice position
 * on to RelinkIntoHeld. BeginSegment must run before a segment's frames, because it sets the
 * position they are compared with. The carried fields hold values that DropFrame copies back when
 * the writer leaves a frame out.
 */
#include "bitstream/reservoir.h"

#include <algorithm>
#include <cstring>

#include "bitstream/bit_cursor.h"
#include "bitstream/field_table.h"
#include "bitstream/held_frames.h"

namespace zbitstream {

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
    // Without a pending frame the queue has nothing to take back. The reservoir is not rolled back
    // either way: the dropped frame's bytes stay in it.
    if (r->held != nullptr && r->held->pending) {
        HeldFrames& q = *r->held;
        q.pending = false;
        q.areaEnd = q.carriedAreaEnd;
        q.dataEnd = q.carriedDataEnd;
        q.intactFrom = q.carriedIntactFrom;
        q.roomShort = q.carriedRoomShort;
    }
    r->spliceReached = r->carriedSpliceReached;
}

void AppendReservoir(FrameReader* r, const std::uint8_t* area, unsigned bitOffset, std::size_t bytes) {
    bytes = std::min(bytes, kReservoirBytes);
    if (bitOffset == 0) {
        for (std::size_t done = 0; done < bytes;) {
            // A piece stops at the ring's end, so two passes are enough: with 10 bytes left there
            // and 25 to store, 10 are copied, the write position wraps to 0 and 15 follow.
            const std::size_t piece = std::min(bytes - done, kReservoirBytes - r->reservoirWrite);
            std::memcpy(r->reservoir + r->reservoirWrite, area + done, piece);
            r->reservoirWrite = (r->reservoirWrite + piece) % kReservoirBytes;
            done += piece;
        }
    } else {
        for (std::size_t i = 0; i < bytes; ++i) {
            // With bitOffset 3, the low five bits of one byte become the top of the stored byte
            // and the top three bits of the next fill it up, so area[bytes] is read too.
            r->reservoir[r->reservoirWrite] =
                static_cast<std::uint8_t>((area[i] << bitOffset) | (area[i + 1] >> (8 - bitOffset)));
            r->reservoirWrite = (r->reservoirWrite + 1) % kReservoirBytes;
        }
    }
    r->reservoirFill =
        static_cast<std::uint16_t>(std::min<std::size_t>(r->reservoirFill + bytes, kReservoirBytes));
}

void MuteFrame(FrameReader* r, std::uint8_t* frame, std::size_t bytes, std::uint16_t mainDataBegin) {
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
    LinearBitCursor c(frame, bytes);
    WriteFields(c, kHeaderTable, h);
    c.Write(layout.mainDataBeginBits, mainDataBegin);
    // The private and scfsi bits keep their values in the frame; for MPEG-1 stereo that is 3 + 4 *
    // 2 = 11 bits passed over.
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
    const std::size_t area = MainDataAreaBytes(*r);
    // Header and side information are whole bytes, so the area starts at the frame's bit offset.
    const std::size_t areaOffset = (h.frameLength - r->mainDataBits) / 8;
    // Appending comes before the splice test, so that pre-roll frames fill the reservoir for the
    // frames after them.
    AppendReservoir(r, frame + areaOffset, r->bitOffset, area);
    if (r->framePosition < r->splicePosition) {
        return ParseResult::Skipped;
    }
    r->carriedSpliceReached = r->spliceReached;
    return RelinkIntoHeld(r, frame, areaOffset, static_cast<std::uint32_t>(area));
}

ParseResult PassOtherLayer(FrameReader* r) {
    return r->framePosition < r->splicePosition ? ParseResult::Skipped : ParseResult::Ready;
}

}  // namespace zbitstream
