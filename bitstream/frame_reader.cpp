#include "bitstream/frame_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "bitstream/field_table.h"
#include "bitstream/held_frames.h"
#include "bitstream/reservoir.h"

namespace zbitstream {

namespace {

// Bits that must lie loaded past the end of a sync search: the sync word, the 8 bits looked at
// after it and a header with its CRC word fit in these, so the search never reads unloaded bytes.
constexpr std::uint64_t kHeaderWindowBits = 64;
// Fewer loaded bits than this ahead of the cursor hold no frame worth searching for yet.
constexpr std::uint64_t kMinSearchBits = kHeaderWindowBits + 16;
constexpr std::uint16_t kFillByte = 0xFF;
constexpr std::uint64_t kMinHeaderBits = 32;
constexpr std::uint32_t kPaddingBit = 1u << 9;  // in a header's first 32 bits

// Steps past a sync whose header is invalid or whose frame cannot be taken.
ParseResult SkipOneBit(FrameReader* r) {
    r->confirmPending = false;
    r->cursor.Skip(1);
    r->searchPosition += 1;
    r->consecutiveFrames = 0;
    return ParseResult::Skipped;
}

constexpr std::uint16_t kPart23Offset =
    FixedOffsetOf(kGranuleTable, offsetof(GranuleInfo, part23Length) / sizeof(std::uint16_t));
constexpr std::uint16_t kGlobalGainOffset =
    FixedOffsetOf(kGranuleTable, offsetof(GranuleInfo, globalGain) / sizeof(std::uint16_t));
constexpr std::uint16_t kGranuleBits[2] = {FixedLength(kGranuleTable, 0), FixedLength(kGranuleTable, 1)};
static_assert(kPart23Offset == 0 && kGlobalGainOffset == 21 && kGranuleBits[0] == 59 &&
              kGranuleBits[1] == 63);
constexpr std::uint16_t kPart23Bits = kGranuleTable[0].width;
constexpr std::uint16_t kGlobalGainBits = kGranuleTable[2].width;

// `width` (at most 25) bits from bit `at` of the `bytes` bytes at `data`, with one load where four
// bytes lie there; bits past the end read as 0.
std::uint16_t BitsAt(const std::uint8_t* data, std::size_t bytes, std::uint64_t at, unsigned width) {
    const std::size_t first = static_cast<std::size_t>(at / 8);
    std::uint32_t word = 0;
    if (first + 4 <= bytes) {
        word = LoadBigEndian32(data + first);
    } else {
        for (std::size_t i = first; i < first + 4; ++i) {
            word = word << 8 | (i < bytes ? data[i] : 0u);
        }
    }
    return static_cast<std::uint16_t>((word << (at % 8)) >> (32 - width));
}

// The levels-only side information (FrameReader::levelsOnly): a granule's record has the same
// length whichever window its block uses, so the two fields of each lie at fixed places.
bool ReadLevelFields(FrameReader* r, const std::uint8_t* data, std::size_t bytes) {
    const FrameHeader& h = r->header;
    SideInfo& si = r->sideInfo;
    const std::uint16_t lsf = LsfFlag(h);
    const SideInfoLayout& layout = kSideInfoLayout[lsf];
    const int channels = ChannelCount(h);
    const std::uint64_t headerAndSide = std::uint64_t{h.headerLength} + layout.sideInfoBits[channels - 1];
    if (r->bitOffset + headerAndSide > 8 * std::uint64_t{bytes} || headerAndSide > h.frameLength) {
        return false;
    }
    std::uint64_t at = std::uint64_t{r->bitOffset} + h.headerLength;
    si.mainDataBegin = BitsAt(data, bytes, at, layout.mainDataBeginBits);
    at += layout.mainDataBeginBits + layout.privateBits[channels - 1] + layout.scfsiBitsPerChannel * channels;
    std::uint32_t sum = 0;
    for (int gr = 0; gr < layout.granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleInfo& granule = si.granule[gr][ch];
            granule.part23Length = BitsAt(data, bytes, at + kPart23Offset, kPart23Bits);
            granule.globalGain = BitsAt(data, bytes, at + kGlobalGainOffset, kGlobalGainBits);
            sum += granule.part23Length;
            at += kGranuleBits[lsf];
        }
    }
    r->mainDataBits = static_cast<std::uint32_t>(h.frameLength - headerAndSide);
    r->part23Sum = sum;
    return true;
}

// Reads the Layer III side information from the frame's contiguous bytes. False when the header
// and side information would run past the frame.
bool ReadSideInfo(FrameReader* r, std::uint8_t* data, std::size_t bytes) {
    FrameHeader& h = r->header;
    SideInfo& si = r->sideInfo;
    // Fields a frame does not carry read as 0. Copied from a constant empty record: that compiles
    // to a few vector stores, where a memset or the aggregate assignment became a string store
    // (rep stos), whose start-up cost showed on every frame.
    static_assert(std::is_trivially_copyable_v<SideInfo>);
    static constexpr SideInfo kNoSideInfo{};
    std::memcpy(static_cast<void*>(&si), &kNoSideInfo, sizeof si);
    if (r->levelsOnly) {
        return ReadLevelFields(r, data, bytes);
    }
    LinearBitReader c(data, bytes, std::uint64_t{r->bitOffset} + h.headerLength);
    const std::uint16_t lsf = LsfFlag(h);
    const SideInfoLayout& layout = kSideInfoLayout[lsf];
    const int channels = ChannelCount(h);
    si.mainDataBegin = c.Read(layout.mainDataBeginBits);
    si.privateBits = c.Read(layout.privateBits[channels - 1]);
    if (layout.scfsiBitsPerChannel > 0) {
        for (int ch = 0; ch < channels; ++ch) {
            // One flag per band, band 0 first.
            const std::uint16_t flags = c.Read(kScfsiBands);
            for (int band = 0; band < kScfsiBands; ++band) {
                si.scfsi[ch][band] = (flags >> (kScfsiBands - 1 - band)) & 1u;
            }
        }
    }
    std::uint32_t sum = 0;
    for (int gr = 0; gr < layout.granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            ReadFieldsOf<kGranuleTable>(c, si.granule[gr][ch], lsf);
            sum += si.granule[gr][ch].part23Length;
        }
    }
    const std::uint64_t headerAndSide = c.Position() - r->bitOffset;
    if (c.Overrun() || headerAndSide > h.frameLength) {
        return false;
    }
    r->mainDataBits = static_cast<std::uint32_t>(h.frameLength - headerAndSide);
    r->part23Sum = sum;
    return true;
}

int EndOfData(FrameReader* r) {
    const bool first = !r->sourceEnded;
    r->sourceEnded = true;
    return first && r->confirmPending ? 1 : 0;
}

// The longest frame any valid header describes: MPEG-1 Layer II at 384 kbit/s and 32 kHz, padded.
constexpr std::uint64_t kLongestFrameBits = 1729 * 8;

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.sync == kSyncPattern && a.syncExtension == b.syncExtension && a.id == b.id &&
           a.layerCode == b.layerCode && a.sampleRateIndex == b.sampleRateIndex;
}

// Whether a header whose frame starts at file bit `position` under `at` is confirmed: its frame
// lies wholly in the data, and a header of the same version, layer and sample rate follows it, or
// (when `endConfirms`) the data ends there. NeedData when the bits needed are not loaded yet;
// `wanted` then says up to where.
ParseResult ConfirmAt(const FrameReader* r, const BitCursor& at, const FrameHeader& h, std::uint64_t position,
                      bool endConfirms, std::uint64_t& wanted) {
    const std::uint64_t end = position + h.frameLength;
    if (r->bitsLoaded < end + kMinHeaderBits) {
        if (!r->sourceEnded) {
            wanted = end + kMinHeaderBits;
            return ParseResult::NeedData;
        }
        // A header that claims more than is left is no frame.
        return endConfirms && r->bitsLoaded >= end ? ParseResult::Ready : ParseResult::Skipped;
    }
    BitCursor c = at;
    c.Skip(h.frameLength);
    BitWindow window(c);
    const std::uint32_t word = std::uint32_t{window.Read(16)} << 16 | window.Read(16);
    // With the sync, version, layer and sample-rate index of a valid header, only the bit-rate
    // index can still make the next header invalid: free format (0) and the forbidden 15.
    const std::uint32_t stream = std::uint32_t{kSyncPattern} << 21 | std::uint32_t{h.syncExtension} << 20 |
                                 std::uint32_t{h.id} << 19 | std::uint32_t{h.layerCode} << 17 |
                                 std::uint32_t{h.sampleRateIndex} << 10;
    constexpr std::uint32_t kStreamMask = 0xFFFE0C00u;
    const std::uint32_t bitRateIndex = (word >> 12) & 0xFu;
    const bool same = (word & kStreamMask) == stream && bitRateIndex != 0 && bitRateIndex != 0xFu;
    return same ? ParseResult::Ready : ParseResult::Skipped;
}

// The header of a sync candidate under `at`, when it is a valid one. (A fill byte after the sync
// word makes the layer code 3, which no valid header has.)
bool CandidateAt(const BitCursor& at, FrameHeader& h) {
    BitWindow window(at);
    ReadFieldsOf<kHeaderTable>(window, h);
    if (h.sync != kSyncPattern) {
        return false;
    }
    h.frameLength = ComputeFrameLength(h);
    return h.frameLength != 0;
}

ParseResult Wait(FrameReader* r, std::uint64_t wanted) {
    r->bitsWanted = wanted;
    r->confirmPending = true;
    return ParseResult::NeedData;
}

// Whether the frame at the cursor is taken. A frame that continues the stream is trusted when the
// stream goes on where it ends; when it does not, the frame may be junk that merely begins like a
// header (a real frame then starts inside its span, and taking the junk would swallow it), or a
// real frame followed by junk or a tag. Only a confirmed frame inside its span tells the two apart.
// Any other frame needs confirming itself.
ParseResult ConfirmFrame(FrameReader* r) {
    const FrameHeader& h = r->header;
    std::uint64_t wanted = 0;
    const ParseResult own = ConfirmAt(r, r->cursor, h, r->searchPosition, true, wanted);
    if (own == ParseResult::NeedData) {
        return Wait(r, wanted);
    }
    const bool continues = r->framesParsed > 0 && r->searchPosition == r->nextFramePosition;
    if (own == ParseResult::Ready || !continues) {
        return own;
    }
    const std::uint64_t spanEnd = r->searchPosition + h.frameLength;
    if (!r->sourceEnded && r->bitsLoaded < spanEnd + kLongestFrameBits + kMinHeaderBits) {
        return Wait(r, spanEnd + kLongestFrameBits + kMinHeaderBits);
    }
    // Inside the span only a header of the same stream that leads on to another counts: one frame
    // length or another from some false sync in the last frame's main data reaches the end of the
    // data all too often.
    BitCursor c = r->cursor;
    for (std::uint64_t at = r->searchPosition + 1; at < spanEnd; ++at) {
        c.Skip(1);
        FrameHeader inner;
        if (CandidateAt(c, inner) && SameStream(inner, h) &&
            ConfirmAt(r, c, inner, at, false, wanted) == ParseResult::Ready) {
            return ParseResult::Skipped;
        }
    }
    return ParseResult::Ready;
}

// Reads the header at the cursor, which stays on it.
ParseResult ReadHeader(FrameReader* r) {
    FrameHeader& h = r->header;
    BitWindow header(r->cursor);
    ReadFieldsOf<kHeaderTable>(header, h);
    if (h.protectionBit == 1) {
        h.crc = 0;
    }
    h.headerLength = header.Consumed();
    h.frameLength = ComputeFrameLength(h);
    r->headerWord = 0;
    if (h.frameLength != 0 && h.protectionBit == 1) {
        BitWindow bits(r->cursor);
        const std::uint32_t word = std::uint32_t{bits.Read(16)} << 16 | bits.Read(16);
        FrameHeader other = h;
        other.paddingBit = h.paddingBit ^ 1u;
        const std::uint16_t otherLength = ComputeFrameLength(other);
        if (otherLength != 0) {
            r->headerWord = word & ~kPaddingBit;
            r->headerFrameLength[h.paddingBit] = h.frameLength;
            r->headerFrameLength[other.paddingBit] = otherLength;
        }
    }
    return h.frameLength != 0 ? ParseResult::Ready : ParseResult::Skipped;
}

// A frame that begins where the last one ended with the same header bits (but for padding) as
// the last header read has that header: only its padding and length are set. False when the
// header must be read.
bool RepeatsHeader(FrameReader* r) {
    if (r->headerWord == 0 || r->framesParsed == 0 || r->searchPosition != r->nextFramePosition) {
        return false;
    }
    BitWindow bits(r->cursor);
    const std::uint32_t word = std::uint32_t{bits.Read(16)} << 16 | bits.Read(16);
    if ((word & ~kPaddingBit) != r->headerWord) {
        return false;
    }
    FrameHeader& h = r->header;
    h.paddingBit = (word & kPaddingBit) != 0 ? 1 : 0;
    h.frameLength = r->headerFrameLength[h.paddingBit];
    return true;
}

// A header's first 32 bits: the fields a run lets change from frame to frame.
constexpr unsigned kBitRateShift = 12;
constexpr std::uint32_t kBitRateBits = 0xFu << kBitRateShift;
constexpr unsigned kModeExtensionShift = 4;
constexpr std::uint32_t kModeExtensionBits = 0x3u << kModeExtensionShift;
constexpr std::uint32_t kRunMask = ~(kBitRateBits | kPaddingBit | kModeExtensionBits);

// `width` (at most 25) bits from bit `at` of `data`, where four bytes from byte at / 8 are readable.
std::uint16_t FieldAt(const std::uint8_t* data, unsigned at, unsigned width) {
    return static_cast<std::uint16_t>((LoadBigEndian32(data + at / 8) << (at % 8)) >> (32 - width));
}

// In place, the input comes straight from memory that no copy has walked through the cache, and a
// walk touches a few lines of each frame at strides the hardware does not follow across pages:
// each would wait for memory. Asking for every line some way ahead of byte `index` hides that wait.
constexpr std::size_t kFaultAroundBytes = 65536;
void PrefetchAhead(FrameReader* r, std::size_t index) {
    constexpr std::size_t kDistance = 8192;
    constexpr std::size_t kLine = 64;
    const std::size_t want = std::min(r->ringSize, index + kDistance);
    if (r->prefetched < index) {
        r->prefetched = index;
    }
    // A prefetch into a page not mapped in yet is dropped: one real read maps it first. The fault
    // that read takes maps in the pages around it up to this bound as well (the kernel's usual
    // fault-around), so a read on every page would only wait for memory the prefetches ask for.
    for (; r->prefetched < want; r->prefetched += kLine) {
        if (r->prefetched % kFaultAroundBytes == 0) {
            static_cast<void>(*static_cast<const volatile std::uint8_t*>(r->ring + r->prefetched));
        }
        __builtin_prefetch(r->ring + r->prefetched);
    }
}

// Frames of a run with one bit rate lie at a fixed stride (give or take the padding byte): once
// this many came in a row, only the lines the walk reads of the frame that many ahead are asked
// for, the header and the side information, instead of every line.
constexpr unsigned kSteadyFrames = 8;
constexpr std::size_t kSideInfoSpan = 40;  // a header, its CRC word and the longest side information

// The prefetch for the run frame of `bytes` bytes at byte `at`, whose bit-rate index follows
// `previousIndex`; sets FrameReader::runSteady for the next frame.
[[gnu::always_inline]] inline void PrefetchRunFrame(FrameReader* r, std::size_t at, std::size_t bytes,
                                                    unsigned rateIndex, unsigned previousIndex) {
    if (!r->inPlace) {
        return;
    }
    r->steadyFrames = rateIndex == previousIndex ? r->steadyFrames + 1 : 0;
    const std::size_t ahead = at + kSteadyFrames * bytes;
    r->runSteady = r->steadyFrames >= kSteadyFrames && ahead + kSideInfoSpan + kSteadyFrames < r->ringSize;
    if (!r->runSteady) {
        return;
    }
    if (ahead >= r->touched) {
        static_cast<void>(*static_cast<const volatile std::uint8_t*>(r->ring + ahead));
        r->touched = (ahead / kFaultAroundBytes + 1) * kFaultAroundBytes;
    }
    // The padding bytes of the frames between move that frame by up to one byte per frame.
    __builtin_prefetch(r->ring + ahead - kSteadyFrames);
    __builtin_prefetch(r->ring + ahead + kSideInfoSpan + kSteadyFrames);
}

// The checks of a run frame at byte `at` and file bit `position`: its bit-rate index and length,
// or a length of 0 when the general path must take it. The frame and the header after it lie
// loaded, without a turn at the ring's end, and that header continuing the run confirms the frame
// as it would the general path.
struct RunCheck {
    std::uint32_t word = 0;
    unsigned rateIndex = 0;
    std::uint16_t length = 0;
};
// Inlined: returned as a value, the record came back through memory that its halves had just been
// stored to in other widths, which stalled every frame.
[[gnu::always_inline]] inline RunCheck CheckRunFrame(const FrameReader* r, std::size_t at,
                                                     std::uint64_t position) {
    RunCheck check;
    const std::size_t straight = r->ringSize - at;
    if (straight < 4 || r->bitsLoaded - position < kMinSearchBits) {
        return check;
    }
    const std::uint8_t* data = r->ring + at;
    const std::uint32_t word = LoadBigEndian32(data);
    if ((word & kRunMask) != r->runKey) {
        return check;
    }
    const unsigned rateIndex = (word & kBitRateBits) >> kBitRateShift;
    const std::uint16_t length = r->runFrameLength[rateIndex][(word & kPaddingBit) != 0 ? 1 : 0];
    const std::size_t bytes = length / 8u;
    if (length == 0 || straight < bytes + 4 || r->bitsLoaded - position < length + kMinHeaderBits) {
        return check;
    }
    const std::uint32_t next = LoadBigEndian32(data + bytes);
    if ((next & kRunMask) != r->runKey || r->runFrameLength[(next & kBitRateBits) >> kBitRateShift][0] == 0) {
        return check;
    }
    check.word = word;
    check.rateIndex = rateIndex;
    check.length = length;
    return check;
}

// Whether the next frame may be one of the run (FrameReader::runKey).
bool RunContinues(const FrameReader* r) {
    return r->runKey != 0 && r->framesParsed > 0 && r->searchPosition == r->nextFramePosition &&
           r->cursor.BitOffset() == 0 && r->fill != nullptr && r->bitsLoaded >= r->searchPosition;
}

// Takes the run frame at byte `at` that `check` passed, with the cursor on it, leaving every field
// as the general path would: the header bits outside the run's key, the side information's fields
// the levels-only read gives (the others stay 0 from the frame that began the run, since the layout
// is the same), the frame's place and the positions.
void ApplyRunFrame(FrameReader* r, std::size_t at, const RunCheck& check) {
    const std::uint32_t word = check.word;
    const unsigned rateIndex = check.rateIndex;
    const std::uint16_t length = check.length;
    const std::size_t bytes = length / 8u;
    const std::uint8_t* data = r->ring + at;
    FrameHeader& h = r->header;
    h.bitRateIndex = static_cast<std::uint16_t>(rateIndex);
    h.paddingBit = (word & kPaddingBit) != 0 ? 1 : 0;
    h.modeExtension = static_cast<std::uint16_t>((word & kModeExtensionBits) >> kModeExtensionShift);
    h.frameLength = length;
    if (h.protectionBit == 0) {
        h.crc = FieldAt(data, kMinHeaderBits, 16);
    } else {
        r->headerWord = word & ~kPaddingBit;
        r->headerFrameLength[0] = r->runFrameLength[rateIndex][0];
        r->headerFrameLength[1] = r->runFrameLength[rateIndex][1];
    }

    SideInfo& si = r->sideInfo;
    si.mainDataBegin = FieldAt(data, h.headerLength, r->runMainDataBeginBits);
    std::uint32_t sum = 0;
    unsigned granuleAt = r->runFirstGranule;
    for (unsigned gr = 0; gr < r->runGranules; ++gr) {
        for (unsigned ch = 0; ch < r->runChannels; ++ch) {
            GranuleInfo& granule = si.granule[gr][ch];
            granule.part23Length = FieldAt(data, granuleAt + kPart23Offset, kPart23Bits);
            granule.globalGain = FieldAt(data, granuleAt + kGlobalGainOffset, kGlobalGainBits);
            sum += granule.part23Length;
            granuleAt += r->runGranuleBits;
        }
    }
    r->part23Sum = sum;
    r->mainDataBits = length - r->runSideEnd;

    r->confirmPending = false;
    r->frameStart = r->cursor.Byte();
    r->bitOffset = 0;
    r->frameBytes = bytes;
    r->bitRate = r->runBitRate[rateIndex];
    r->muted = false;
    r->relinked = false;
    r->grown = false;
    r->frameCursor = r->cursor;
    r->framePosition = r->searchPosition;
    r->cursor.Skip(length);
    r->framesParsed += 1;
    r->frameEnd = r->ring + at + bytes;
    r->consecutiveFrames += 1;
    r->searchPosition = r->framePosition + length;
    r->nextFramePosition = r->searchPosition;
}

// Takes the frame at the cursor as one of the run when it is one (ApplyRunFrame). False, with
// nothing changed but the prefetch state, when the general path must take it.
bool TakeRunFrame(FrameReader* r) {
    if (!RunContinues(r)) {
        return false;
    }
    const std::size_t at = r->cursor.ByteIndex();
    const RunCheck check = CheckRunFrame(r, at, r->searchPosition);
    if (check.length == 0) {
        return false;
    }
    PrefetchRunFrame(r, at, check.length / 8u, check.rateIndex, r->header.bitRateIndex);
    ApplyRunFrame(r, at, check);
    return true;
}

// After the general path took a frame: the run its header keys, when the frame can begin one.
void KeepRun(FrameReader* r) {
    r->runKey = 0;
    r->runSteady = false;
    const FrameHeader& h = r->header;
    if (!r->levelsOnly || r->rewrite || h.layerCode != kLayer3 || r->bitOffset != 0 ||
        r->syncWidth != kSyncWidth || r->syncPattern != kSyncPattern) {
        return;
    }
    BitWindow bits(r->frameCursor);
    const std::uint32_t key = (std::uint32_t{bits.Read(16)} << 16 | bits.Read(16)) & kRunMask;
    if (key != r->runTableKey) {
        const std::uint16_t lsf = LsfFlag(h);
        const SideInfoLayout& layout = kSideInfoLayout[lsf];
        const int channels = ChannelCount(h);
        r->runMainDataBeginBits = layout.mainDataBeginBits;
        r->runFirstGranule = static_cast<std::uint16_t>(h.headerLength + layout.mainDataBeginBits +
                                                        layout.privateBits[channels - 1] +
                                                        layout.scfsiBitsPerChannel * channels);
        r->runGranuleBits = kGranuleBits[lsf];
        r->runGranules = layout.granules;
        r->runChannels = static_cast<std::uint16_t>(channels);
        r->runSideEnd = static_cast<std::uint16_t>(h.headerLength + layout.sideInfoBits[channels - 1]);
        FrameHeader other = h;
        for (std::uint16_t index = 0; index < 16; ++index) {
            other.bitRateIndex = index;
            std::uint16_t lengths[2] = {0, 0};
            bool usable = true;
            for (std::uint16_t padding = 0; padding < 2; ++padding) {
                other.paddingBit = padding;
                lengths[padding] = ComputeFrameLength(other);
                const std::size_t bytes = lengths[padding] / 8u;
                // What the general path would skip or fail on, and what the run cannot place.
                usable = usable && lengths[padding] != 0 && lengths[padding] % 8 == 0 &&
                         lengths[padding] >= r->runSideEnd &&
                         (r->inPlace || bytes + kProtectedBytes + 1 <= r->ringSize);
            }
            r->runFrameLength[index][0] = usable ? lengths[0] : 0;
            r->runFrameLength[index][1] = usable ? lengths[1] : 0;
            r->runBitRate[index] = usable ? BitRateKbps(other) : 0;
        }
        r->runTableKey = key;
    }
    r->runKey = key;
}

}  // namespace

FrameReader* CreateReader(std::size_t ringBytes, bool rewrite) {
    const std::size_t size = std::clamp(ringBytes, kMinRingBytes, kMaxRingBytes);
    auto* reader = new (std::nothrow) FrameReader;
    if (reader == nullptr) {
        return nullptr;
    }
    reader->ring = new (std::nothrow) std::uint8_t[size]();
    if (reader->ring == nullptr) {
        delete reader;
        return nullptr;
    }
    if (rewrite) {
        reader->held = new (std::nothrow) HeldFrames;
        if (reader->held == nullptr) {
            delete[] reader->ring;
            delete reader;
            return nullptr;
        }
    }
    reader->ringSize = size;
    reader->cursor = BitCursor(reader->ring, size, 0);
    reader->frameCursor = reader->cursor;
    reader->rewrite = rewrite;
    return reader;
}

FrameReader* CreateMemoryReader(const std::uint8_t* data, std::size_t bytes) {
    if (data == nullptr || bytes == 0) {
        return nullptr;
    }
    auto* reader = new (std::nothrow) FrameReader;
    if (reader == nullptr) {
        return nullptr;
    }
    // Only writers change ring bytes, and this reader has no rewrite flag.
    reader->ring = const_cast<std::uint8_t*>(data);
    reader->ringSize = bytes;
    reader->inPlace = true;
    reader->cursor = BitCursor(reader->ring, bytes, 0);
    reader->frameCursor = reader->cursor;
    reader->fill = reader->ring;
    reader->bitsLoaded = 8 * static_cast<std::uint64_t>(bytes);
    return reader;
}

void DestroyReader(FrameReader* reader) {
    if (reader == nullptr) {
        return;
    }
    if (!reader->inPlace) {
        delete[] reader->ring;
    }
    delete reader->held;
    delete reader;
}

int FillRing(FrameReader* r, ByteSource& source) {
    if (r->inPlace) {
        return EndOfData(r);
    }
    if (r->fill == nullptr) {
        const std::int64_t n = source.Read(r->ring, r->ringSize);
        if (n <= 0) {
            return EndOfData(r);
        }
        r->fill = r->ring + static_cast<std::size_t>(n) % r->ringSize;
        r->bitsLoaded += 8 * static_cast<std::uint64_t>(n);
        return 1;
    }
    const std::uint64_t ahead = r->bitsLoaded / 8 - r->searchPosition / 8;
    if (ahead >= kLookAheadBytes && r->bitsLoaded >= r->bitsWanted) {
        return 0;
    }
    if (ahead + kProtectedBytes >= r->ringSize) {
        return 0;
    }
    const std::size_t room = r->ringSize - static_cast<std::size_t>(ahead) - kProtectedBytes;
    const auto fillIndex = static_cast<std::size_t>(r->fill - r->ring);
    const std::size_t count = std::min(room, r->ringSize - fillIndex);
    const std::int64_t n = source.Read(r->fill, count);
    if (n <= 0 || static_cast<std::size_t>(n) > count) {
        return EndOfData(r);
    }
    r->fill = r->ring + (fillIndex + static_cast<std::size_t>(n)) % r->ringSize;
    r->bitsLoaded += 8 * static_cast<std::uint64_t>(n);
    return 1;
}

bool SeekReader(FrameReader* r, ByteSource& source, std::uint64_t byteOffset) {
    r->framesParsed = 0;
    r->consecutiveFrames = 0;
    r->framePosition = 0;
    r->nextFramePosition = 0;
    r->searchPosition = 8 * byteOffset;
    r->bitsLoaded = 8 * byteOffset;
    r->bitsWanted = 0;
    r->sourceEnded = false;
    r->confirmPending = false;
    r->runKey = 0;
    r->runSteady = false;
    ResetReservoir(r);
    if (r->inPlace) {
        r->bitsLoaded = 8 * static_cast<std::uint64_t>(r->ringSize);
        r->cursor = BitCursor(r->ring, r->ringSize,
                              static_cast<std::size_t>(std::min<std::uint64_t>(byteOffset, r->ringSize - 1)));
        return byteOffset < r->ringSize;
    }
    if (r->fill != nullptr) {
        // Continue on a whole byte so that the byte the last frame ended in stays intact.
        std::size_t index = r->cursor.ByteIndex();
        if (r->cursor.BitOffset() > 0) {
            index = (index + 1) % r->ringSize;
        }
        r->cursor = BitCursor(r->ring, r->ringSize, index);
        r->fill = r->cursor.Byte();
    }
    return source.Seek(byteOffset);
}

namespace {

// Eleven one-bits that begin at bit 1 to 7 of byte j take at least the top four bits of byte
// j + 1; ones that begin at bit 0 make byte j 0xFF. So when the window on the cursor's byte holds
// no sync, no sync begins in a byte whose next byte is below 0xF0, nor in the byte after it.
// Gives how many bytes from the cursor's (at most `limit`, and not past the ring's end) begin
// none. Zeros and text pass eight bytes a step, other bytes one step each.
std::uint64_t BytesWithoutSync(const BitCursor& c, std::uint64_t limit) {
    const std::uint8_t* ring = c.RingBegin();
    const std::size_t first = c.ByteIndex();
    const std::size_t last = c.RingSize() - 1;  // byte j + 1 must lie in the ring
    const std::size_t end = first + static_cast<std::size_t>(std::min<std::uint64_t>(limit, last - first));
    constexpr std::uint64_t kTop4 = 0xF0F0F0F0F0F0F0F0ull;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t j = first;
    while (j < end) {
        // Bit 0 of the cursor's byte was looked at already; of a later byte, only when it is 0xFF.
        const bool bitZeroOpen = j > first && ring[j] == 0xFF;
        if (j + 8 <= end && !bitZeroOpen) {
            std::uint64_t next;
            std::memcpy(&next, ring + j + 1, sizeof next);
            // A zero byte in (next & top4) ^ top4 marks a byte of 0xF0 or more.
            const std::uint64_t x = (next & kTop4) ^ kTop4;
            if (((x - kOnes) & ~x & kHigh) == 0) {
                j += 8;
                continue;
            }
        }
        if (ring[j + 1] >= 0xF0 || bitZeroOpen) {
            // Whether eleven ones begin at any of the byte's eight bits, all at once: bit i of
            // `runs` is set when bits i down to i - 10 of the four bytes from j are ones.
            if (j + 4 > c.RingSize()) {
                break;
            }
            const std::uint32_t v = LoadBigEndian32(ring + j);
            const std::uint32_t two = v & (v << 1);
            const std::uint32_t four = two & (two << 2);
            const std::uint32_t runs = four & (four << 4) & (two << 8) & (v << 10);
            if ((runs >> 24) != 0) {
                break;
            }
        }
        ++j;
    }
    return j - first;
}

}  // namespace

ParseResult FindSync(FrameReader* r, std::uint64_t budget, std::uint64_t& skipped) {
    BitCursor& c = r->cursor;
    const unsigned width = r->syncWidth;
    const std::uint32_t mask = (1u << width) - 1;
    skipped = 0;
    // In a clean stream the cursor already stands on the next sync word: one window load shows it,
    // without the bit-by-bit search.
    BitWindow probe(c);
    if (probe.Read(width) == r->syncPattern && probe.Read(8) != kFillByte) {
        return ReadHeader(r);
    }
    const bool elevenOnes = width == kSyncWidth && r->syncPattern == kSyncPattern;
    std::uint32_t window = c.Read(width);
    for (;;) {
        while (window != r->syncPattern) {
            if (skipped >= budget) {
                c.Back(width);
                return ParseResult::NeedData;
            }
            // Where the window starts on a byte, pass over the bytes in which no sync can begin.
            if (elevenOnes && c.BitOffset() == kSyncWidth % 8) {
                c.Back(width);
                const std::uint64_t bytes = BytesWithoutSync(c, (budget - skipped) / 8);
                c.Skip(static_cast<std::uint32_t>(8 * bytes));
                skipped += 8 * bytes;
                window = c.Read(width);
                if (bytes > 0) {
                    continue;
                }
            }
            window = ((window << 1) | c.ReadBit()) & mask;
            ++skipped;
        }
        // A byte of 0xFF after the sync is fill, not a header.
        if (c.Peek(8) != kFillByte) {
            break;
        }
        if (skipped >= budget) {
            c.Back(width);
            return ParseResult::NeedData;
        }
        window = ((window << 1) | c.ReadBit()) & mask;
        ++skipped;
    }
    c.Back(width);
    return ReadHeader(r);
}

ParseResult ParseFrame(FrameReader* r) {
    if (r->fill == nullptr || r->bitsLoaded < r->searchPosition) {
        return ParseResult::NeedData;
    }
    if (r->inPlace && !r->runSteady) {
        PrefetchAhead(r, r->cursor.ByteIndex());
    }
    const std::uint64_t available = r->bitsLoaded - r->searchPosition;
    if (available < kMinSearchBits) {
        return ParseResult::NeedData;
    }
    if (TakeRunFrame(r)) {
        return ParseResult::Ready;
    }
    std::uint64_t skipped = 0;
    const ParseResult found =
        RepeatsHeader(r) ? ParseResult::Ready : FindSync(r, available - kHeaderWindowBits, skipped);
    r->searchPosition += skipped;
    if (found == ParseResult::Skipped) {
        return SkipOneBit(r);
    }
    if (found == ParseResult::NeedData) {
        return ParseResult::NeedData;
    }

    FrameHeader& h = r->header;
    const unsigned offset = r->cursor.BitOffset();
    const std::size_t bytes = (offset + h.frameLength + 7) / 8;
    // No valid header claims this much, but a ring that cannot hold the frame beside its protected
    // zone must never be asked to.
    if (!r->inPlace && bytes + kProtectedBytes + 1 > r->ringSize) {
        return SkipOneBit(r);
    }
    if (r->bitsLoaded - r->searchPosition < h.frameLength) {
        if (r->sourceEnded) {
            // Claims more than is left: a false sync, maybe just before the real last frames.
            return SkipOneBit(r);
        }
        return Wait(r, r->searchPosition + h.frameLength);
    }
    const ParseResult confirmed = ConfirmFrame(r);
    if (confirmed == ParseResult::Skipped) {
        return SkipOneBit(r);
    }
    if (confirmed == ParseResult::NeedData) {
        return ParseResult::NeedData;
    }
    r->confirmPending = false;

    r->frameStart = r->cursor.Byte();
    r->bitOffset = static_cast<std::uint16_t>(offset);
    r->frameBytes = bytes;
    r->sampleRate = SampleRateHz(h);
    r->bitRate = BitRateKbps(h);
    r->mode = h.mode;
    r->muted = false;
    r->relinked = false;
    r->grown = false;
    const std::size_t startIndex = r->cursor.ByteIndex();

    ParseResult result = ParseResult::Ready;
    if (h.layerCode == kLayer3) {
        const bool wraps = startIndex + bytes > r->ringSize;
        const std::size_t firstPiece = wraps ? r->ringSize - startIndex : bytes;
        std::uint8_t* data = r->frameStart;
        if (wraps) {
            std::memcpy(r->scratch, r->frameStart, firstPiece);
            std::memcpy(r->scratch + firstPiece, r->ring, bytes - firstPiece);
            data = r->scratch;
        }
        if (!ReadSideInfo(r, data, bytes)) {
            return SkipOneBit(r);
        }
        r->frameCursor = r->cursor;
        r->framePosition = r->searchPosition;
        if (r->rewrite) {
            result = RelinkMainData(r, data);
            if (wraps) {
                std::memcpy(r->frameStart, r->scratch, firstPiece);
                std::memcpy(r->ring, r->scratch + firstPiece, bytes - firstPiece);
            }
        }
    } else {
        r->sideInfo = SideInfo{};
        r->part23Sum = 0;
        r->mainDataBits = 0;
        r->frameCursor = r->cursor;
        r->framePosition = r->searchPosition;
        if (r->rewrite) {
            result = PassOtherLayer(r);
        }
    }

    r->cursor.Skip(h.frameLength);
    r->framesParsed += 1;
    r->frameEnd = r->ring + (startIndex + bytes) % r->ringSize;
    if (r->framePosition == r->nextFramePosition) {
        r->consecutiveFrames += 1;
    }
    r->searchPosition = r->framePosition + h.frameLength;
    r->nextFramePosition = r->searchPosition;
    if (result == ParseResult::Ready) {
        KeepRun(r);
    }
    return result;
}

namespace {

// The largest global_gain of `kRecords` granule records `step` bits apart, the first at bit `at`.
template <unsigned kRecords>
std::uint16_t LargestGain(const std::uint8_t* data, unsigned at, unsigned step) {
    std::uint16_t largest = 0;
    for (unsigned i = 0; i < kRecords; ++i) {
        largest = std::max(largest, FieldAt(data, at + i * step, kGlobalGainBits));
    }
    return largest;
}

}  // namespace

std::size_t ParseRun(FrameReader* r, RunFrame* frames, std::size_t capacity) {
    if (capacity == 0 || !RunContinues(r)) {
        return 0;
    }
    std::size_t at = r->cursor.ByteIndex();
    std::uint64_t position = r->searchPosition;
    unsigned previousIndex = r->header.bitRateIndex;
    std::size_t lastAt = at;
    std::uint64_t lastPosition = position;
    RunCheck last;
    std::size_t count = 0;
    // Granule records of a frame: 4 (MPEG-1 with two channels), 2 or 1.
    const unsigned records = unsigned{r->runGranules} * r->runChannels;
    const unsigned gainAt = r->runFirstGranule + kGlobalGainOffset;
    while (count < capacity) {
        if (r->inPlace && !r->runSteady) {
            PrefetchAhead(r, at);
        }
        const RunCheck check = CheckRunFrame(r, at, position);
        if (check.length == 0) {
            break;
        }
        const std::size_t bytes = check.length / 8u;
        PrefetchRunFrame(r, at, bytes, check.rateIndex, previousIndex);
        const std::uint8_t* data = r->ring + at;
        const std::uint16_t level = records == 4   ? LargestGain<4>(data, gainAt, r->runGranuleBits)
                                    : records == 2 ? LargestGain<2>(data, gainAt, r->runGranuleBits)
                                                   : LargestGain<1>(data, gainAt, r->runGranuleBits);
        frames[count] = RunFrame{position, level, r->runBitRate[check.rateIndex]};
        ++count;
        previousIndex = check.rateIndex;
        last = check;
        lastAt = at;
        lastPosition = position;
        at += bytes;
        position += check.length;
    }
    if (count == 0) {
        return 0;
    }
    // The frames before the last leave nothing behind that the last does not set again, but for
    // the counts and the cursor.
    r->cursor.Skip(static_cast<std::uint32_t>(lastPosition - r->searchPosition));
    r->framesParsed += static_cast<std::uint32_t>(count - 1);
    r->consecutiveFrames += static_cast<std::uint32_t>(count - 1);
    r->searchPosition = lastPosition;
    r->nextFramePosition = lastPosition;
    ApplyRunFrame(r, lastAt, last);
    return count;
}

RingPieces FramePieces(const FrameReader& reader, const std::uint8_t* start, std::size_t bytes) {
    RingPieces pieces;
    if (start == nullptr || start < reader.ring || start >= reader.ring + reader.ringSize) {
        return pieces;
    }
    const auto index = static_cast<std::size_t>(start - reader.ring);
    bytes = std::min(bytes, reader.ringSize);
    pieces.first = start;
    pieces.firstBytes = std::min(bytes, reader.ringSize - index);
    if (pieces.firstBytes < bytes) {
        pieces.second = reader.ring;
        pieces.secondBytes = bytes - pieces.firstBytes;
    }
    return pieces;
}

}  // namespace zbitstream
