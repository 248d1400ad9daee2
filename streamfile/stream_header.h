#pragma once
// The header frame of a written stream. A stream that begins with a Xing, Info or VBRI frame, or
// whose bit rate varies, gets one fresh header frame before its audio: a slot written first, then
// rewritten once the stream is known with the frame count, byte count and seek table of what was
// written, "Info" for a constant and "Xing" for a varying bit rate, and in LAME's extension the
// encoder delay and padding where they still hold, the music length and both CRCs.

#include <cstdint>
#include <vector>

#include "bitstream/info_frame.h"
#include "platform/file.h"
#include "streamfile/audio_source.h"

namespace zstreamfile {

struct HeaderSlot {
    std::vector<std::uint8_t> frame;  // as written into the slot; empty: no slot
    zbitstream::InfoTag tag;
    std::uint64_t offset = 0;  // byte of the slot in the output

    bool Reserved() const { return !frame.empty(); }
    bool HasExtension() const { return tag.hasEncoderExtension; }
};

// The four header bytes of record `index` of `source`, read from its file (frames starting inside
// a byte are shifted into place). False, with `readFailed` set when given, when they cannot be
// read (errno tells why when the system reported an error).
bool ReadFrameHeaderBytes(const CAudioSource& source, std::uint32_t index, std::uint8_t (&bytes)[4],
                          bool* readFailed = nullptr);

// A slot for a stream whose first frame is record `firstIndex` of `first`: the template's frame
// (a source's header frame) when its version, sample rate and channel count are the stream's,
// otherwise a fresh Xing frame on that first frame's header. An empty slot when neither can be
// made (`readFailed` as for ReadFrameHeaderBytes).
HeaderSlot MakeHeaderSlot(const HeaderFrame* templateFrame, const CAudioSource& first,
                          std::uint32_t firstIndex, bool* readFailed = nullptr);

// Where the written stream still starts or ends as an encoder's output did: the delay of the
// source of its first frame when that frame is the source's first and the source's header frame
// gives one, the padding likewise for its last frame.
struct StreamEnds {
    std::uint16_t encoderDelay = 0;
    std::uint16_t encoderPadding = 0;
};
StreamEnds EndsOf(const CAudioSource& first, std::uint32_t firstIndex, const CAudioSource& last,
                  std::uint32_t lastIndex);

// True when record `index` of `source` is a frame a scan would take for a header frame were it
// first in a file (a silent frame with a Xing, Info or VBRI tag: a joined file's second header).
// Written first, it needs a header frame in front to stay audio. `readFailed` as for
// ReadFrameHeaderBytes.
bool LooksLikeHeaderFrame(const CAudioSource& source, std::uint32_t index, bool* readFailed = nullptr);

// True when the frame written at byte `at` of `file`, whose audio ends at byte `end`, is one a scan
// would take for the file's header frame were it first there. The source frame is not enough to
// tell: muting and the bytes a join or a start leaves in its area decide what is written.
// `readFailed` as for ReadFrameHeaderBytes.
bool LooksLikeHeaderFrameAt(const zplatform::File& file, std::uint64_t at, std::uint64_t end,
                            bool* readFailed = nullptr);

// Rewrites the slot at its offset in `out` for the stream written after it: `records` hold one
// record per written audio frame, positions in bits from byte `recordBase` of `out`, and the audio
// ends at byte `audioEnd`; `variableBitRate` tells whether the records' bit rates are not all
// the same, as the render that wrote them saw it; `musicCrc` is LameCrc16 over the audio bytes
// (used only when the slot has an extension). Leaves `out` positioned at `audioEnd`. False when a
// write fails.
bool WriteHeaderSlot(zplatform::File& out, HeaderSlot& slot, const CAudioSource& records,
                     std::uint64_t recordBase, std::uint64_t audioEnd, const StreamEnds& ends,
                     bool variableBitRate, std::uint16_t musicCrc);

// Takes a slot that turned out not to be wanted back out of `out`: the audio after it, up to
// `audioEnd`, moves to the slot's offset (read back through `in`, the same file open for
// reading), the file is cut, and `out` is left at the new end. False when a read or write fails.
bool DropHeaderSlot(zplatform::File& out, const zplatform::File& in, HeaderSlot& slot,
                    std::uint64_t audioEnd);

// Makes room for a slot that was held back: the audio was written from `slot.offset` up to
// `audioEnd` as if no slot were wanted, and moves on by the slot's size (read back through `out`,
// open for reading too), which is cheaper than moving every constant-rate output back for a slot
// that is rarely wanted. `musicCrc` becomes LameCrc16 over the moved audio when the slot has an
// extension. `out` is left at the new end. False when a read or write fails.
bool OpenHeaderSlot(zplatform::File& out, const HeaderSlot& slot, std::uint64_t audioEnd,
                    std::uint16_t& musicCrc);

// Puts a fresh header frame, made on the header of the frame written at `slot.offset`, in front
// of the audio written from there up to `audioEnd` (read back through `in`, the same file open for
// reading): the audio moves up by the frame's size and `out` is left at the new end. For a stream
// whose first frame would otherwise be taken for its header. False when a read or write fails or
// no frame can be made on that header.
bool InsertHeaderSlot(zplatform::File& out, const zplatform::File& in, HeaderSlot& slot,
                      std::uint64_t audioEnd);

}  // namespace zstreamfile
