/*
 * Turns field values into MPEG audio bytes, as single frames or as a stream with a shared bit
 * reservoir. Bit rate and sample rate give the frame length, and taking off the header and side
 * information leaves the main-data area. BuildFrame writes the leading fields through a BitWriter,
 * appends main data and fill, and computes the CRC last. BuildStream first places the main data of
 * its Layer III frames in one joined byte stream, then cuts that into areas and hands each to
 * BuildFrame.
 */
#include "tests/support/frame_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace ztest {
namespace {

// The standards' tables (ISO/IEC 11172-3 and 13818-3), kept apart from bitstream/ on purpose.
constexpr int kBitrateMpeg1[3][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},      // Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},     // Layer II
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},  // Layer I
};
// For MPEG-2 and MPEG-2.5. Rows follow the raw layer code minus one, as in the table above.
constexpr int kBitrateLsf[3][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
};
// Indexed by version code, then by the header's sample rate index.
constexpr int kSampleRate[3][3] = {
    {22050, 24000, 16000},  // version code 0: MPEG-2
    {44100, 48000, 32000},  // 1: MPEG-1
    {11025, 12000, 8000},   // 2: MPEG-2.5
};

bool Mpeg1(const HeaderFields& h) {
    return h.version == 1;
}

}  // namespace

// Any character that is not a hex digit is skipped, even between the two digits of a byte, and an
// unpaired last digit is dropped. A "0x" prefix would break the pairing, because its 0 counts as a
// digit.
Bytes Hex(std::string_view text) {
    Bytes out;
    int pending = -1;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(pending << 4 | v));
            pending = -1;
        }
    }
    return out;
}

void BitWriter::Put(std::uint32_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
        // bits_ is the write position: a new zero byte is added only when the last one is full, so
        // just the one bits need setting below.
        if (bits_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if ((value >> i) & 1u) {
            bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
        }
        ++bits_;
    }
}

void BitWriter::PutBytes(std::span<const std::uint8_t> bytes) {
    // On a byte boundary whole bytes can be copied. Otherwise each byte is split over two by Put,
    // which lets a frame start in the middle of a byte.
    if (bits_ % 8 == 0) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        bits_ += 8 * bytes.size();
        return;
    }
    for (std::uint8_t b : bytes) {
        Put(b, 8);
    }
}

void BitWriter::PadToByte() {
    // Only the count moves: the unused bits of the last byte are already zero.
    if (bits_ % 8 != 0) {
        bits_ += 8 - bits_ % 8;
    }
}

int Channels(const HeaderFields& h) {
    return h.mode == 3 ? 1 : 2;
}
int Granules(const HeaderFields& h) {
    return Mpeg1(h) ? 2 : 1;
}

int BitrateKbps(const HeaderFields& h) {
    // Keeps both table indexes in range; the reserved layer code 0 would otherwise give row -1.
    if (h.layerCode < 1 || h.layerCode > 3 || h.bitrateIndex > 15) {
        return -1;
    }
    return Mpeg1(h) ? kBitrateMpeg1[h.layerCode - 1][h.bitrateIndex]
                    : kBitrateLsf[h.layerCode - 1][h.bitrateIndex];
}

int SampleRateHz(const HeaderFields& h) {
    if (h.version > 2 || h.sampleRateIndex > 2) {
        return 0;
    }
    return kSampleRate[h.version][h.sampleRateIndex];
}

unsigned FrameBytes(const HeaderFields& h) {
    int kbps = BitrateKbps(h);
    int rate = SampleRateHz(h);
    // Layer I, free format (0) and the forbidden index (-1) all end here, which also keeps the
    // division below from a zero rate.
    if ((h.layerCode != 1 && h.layerCode != 2) || kbps <= 0 || rate == 0) {
        return 0;
    }
    // Layer III of the low sample rates carries 576 samples per frame, so half the slots.
    unsigned slotsPerKbit = (h.layerCode == 1 && !Mpeg1(h)) ? 72 : 144;
    // The division rounds down before padding is added: 144 * 128 * 1000 / 44100 gives 417 bytes,
    // or 418 with padding.
    return slotsPerKbit * static_cast<unsigned>(kbps) * 1000 / static_cast<unsigned>(rate) + h.padding;
}

unsigned HeaderBytes(const HeaderFields& h) {
    return h.protectedFrame ? 6 : 4;
}

// These sizes must equal what PutSideInfo writes. MPEG-1 stereo: 9 + 3 + 8 bits, then four granule
// entries of 59 bits, make 256 bits or 32 bytes.
unsigned SideInfoBytes(const HeaderFields& h) {
    if (Mpeg1(h)) {
        return Channels(h) == 1 ? 17 : 32;
    }
    return Channels(h) == 1 ? 9 : 17;
}

// A 417-byte MPEG-1 stereo Layer III frame without CRC leaves 417 - 4 - 32 = 381 bytes. An invalid
// header gives 0.
unsigned MainDataAreaBytes(const HeaderFields& h) {
    unsigned total = FrameBytes(h);
    unsigned used = HeaderBytes(h) + (h.layerCode == 1 ? SideInfoBytes(h) : 0);
    return total > used ? total - used : 0;
}

// The largest value that main_data_begin can hold in its 9 or 8 bits.
unsigned MaxMainDataBegin(const HeaderFields& h) {
    return Mpeg1(h) ? 511 : 255;
}

// Expects a protected frame, whose side information starts at byte 6, and at least 6 +
// SideInfoBytes(h) bytes. The CRC word in bytes 4 and 5 is not fed, so its current content has no
// effect.
std::uint16_t Layer3Crc(std::span<const std::uint8_t> frame, const HeaderFields& h) {
    std::uint32_t crc = 0xFFFF;
    auto feed = [&crc](std::uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            std::uint32_t bit = (byte >> i) & 1u;
            std::uint32_t top = (crc >> 15) & 1u;
            crc = (crc << 1) & 0xFFFF;
            if (top ^ bit) {
                crc ^= 0x8005;
            }
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    for (unsigned i = 0; i < SideInfoBytes(h); ++i) {
        feed(frame[6 + i]);
    }
    return static_cast<std::uint16_t>(crc);
}

namespace {

// The default fields give FF FB 90 40. Version 2 clears both the sync extension and the ID bit,
// while version 0 clears only the ID bit.
void PutHeader(BitWriter& w, const HeaderFields& h) {
    w.Put(0x7FF, 11);
    w.Put(h.version == 2 ? 0 : 1, 1);  // sync extension
    w.Put(h.version == 1 ? 1 : 0, 1);  // ID
    w.Put(h.layerCode, 2);
    w.Put(h.protectedFrame ? 0 : 1, 1);
    w.Put(h.bitrateIndex, 4);
    w.Put(h.sampleRateIndex, 2);
    w.Put(h.padding, 1);
    w.Put(h.privateBit, 1);
    w.Put(h.mode, 2);
    w.Put(h.modeExtension, 2);
    w.Put(h.copyright, 1);
    w.Put(h.original, 1);
    w.Put(h.emphasis, 2);
    if (h.protectedFrame) {
        w.Put(0, 16);  // patched once the side information is known
    }
}

void PutSideInfo(BitWriter& w, const HeaderFields& h, const SideInfoFields& s) {
    bool mpeg1 = Mpeg1(h);
    int channels = Channels(h);
    w.Put(s.mainDataBegin, mpeg1 ? 9 : 8);
    w.Put(s.privateBits, mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (mpeg1) {
        for (int ch = 0; ch < channels; ++ch) {
            for (unsigned band : s.scfsi[ch]) {
                w.Put(band, 1);
            }
        }
    }
    for (int gr = 0; gr < Granules(h); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            const Granule& g = s.granule[gr][ch];
            w.Put(g.part23Length, 12);
            w.Put(g.bigValues, 9);
            w.Put(g.globalGain, 8);
            w.Put(g.scalefacCompress, mpeg1 ? 4 : 9);
            w.Put(g.windowSwitchingFlag, 1);
            // Both branches write 22 bits (2 + 1 + 10 + 9 or 15 + 4 + 3), so the side information
            // has the same size for every block type.
            if (g.windowSwitchingFlag) {
                w.Put(g.blockType, 2);
                w.Put(g.mixedBlockFlag, 1);
                w.Put(g.tableSelect[0], 5);
                w.Put(g.tableSelect[1], 5);
                for (unsigned gain : g.subblockGain) {
                    w.Put(gain, 3);
                }
            } else {
                for (unsigned table : g.tableSelect) {
                    w.Put(table, 5);
                }
                w.Put(g.region0Count, 4);
                w.Put(g.region1Count, 3);
            }
            if (mpeg1) {
                w.Put(g.preflag, 1);
            }
            w.Put(g.scalefacScale, 1);
            w.Put(g.count1TableSelect, 1);
        }
    }
}

}  // namespace

Bytes BuildFrame(const FrameSpec& spec) {
    const HeaderFields& h = spec.header;
    unsigned total = FrameBytes(h);
    if (total == 0) {
        ADD_FAILURE() << "frame builder: header describes no valid Layer II/III frame";
        return {};
    }
    BitWriter w;
    PutHeader(w, h);
    if (h.layerCode == 1) {
        PutSideInfo(w, h, spec.side);
    }
    Bytes frame = w.Data();
    if (frame.size() + spec.mainData.size() > total) {
        // The failure is recorded but building goes on: the excess is cut below, so the frame
        // keeps its exact length.
        ADD_FAILURE() << "frame builder: " << spec.mainData.size()
                      << " bytes of main data exceed the area of " << total - frame.size();
    }
    std::size_t take = std::min<std::size_t>(spec.mainData.size(), total - frame.size());
    frame.insert(frame.end(), spec.mainData.begin(),
                 spec.mainData.begin() + static_cast<std::ptrdiff_t>(take));
    frame.resize(total, spec.fill);
    // Must come after the side information is in place, because the CRC covers it.
    if (h.protectedFrame && h.layerCode == 1) {
        std::uint16_t crc = Layer3Crc(frame, h);
        if (spec.corruptCrc) {
            ++crc;
        }
        frame[4] = static_cast<std::uint8_t>(crc >> 8);
        frame[5] = static_cast<std::uint8_t>(crc);
    }
    return frame;
}

void AppendFrame(BitWriter& out, const FrameSpec& spec) {
    out.PutBytes(BuildFrame(spec));
}

// Spreads the bits evenly and gives the remainder to the first entries: 1001 bits over four become
// 251, 250, 250, 250.
void SetPart23Bits(FrameSpec& spec, unsigned bits) {
    const HeaderFields& h = spec.header;
    unsigned slots = static_cast<unsigned>(Granules(h) * Channels(h));
    for (unsigned i = 0; i < slots; ++i) {
        unsigned share = bits / slots + (i < bits % slots ? 1 : 0);
        if (share > 4095) {
            ADD_FAILURE() << "frame builder: " << bits << " bits of main data do not fit part2_3_length";
        }
        spec.side.granule[i / Channels(h)][i % Channels(h)].part23Length = std::min(share, 4095u);
    }
}

BuiltStream BuildStream(const std::vector<StreamFrame>& frames, unsigned reach) {
    BuiltStream result;
    // Main data as one byte stream over all main-data areas; frame k's area is
    // [areaStart[k], areaStart[k] + area).
    Bytes mainStream;
    std::vector<FrameSpec> specs;
    std::vector<std::size_t> areaStart;
    std::size_t previousEnd = 0;
    for (const StreamFrame& f : frames) {
        FrameSpec spec = f.spec;
        std::size_t start = mainStream.size();
        unsigned area = MainDataAreaBytes(spec.header);
        mainStream.resize(start + area, spec.fill);
        areaStart.push_back(start);
        if (spec.header.layerCode == 1) {
            // Reaches back over the bytes the previous frame left free, limited by reach and by
            // the field's width. With 381-byte areas and 300 bytes used in the first frame, the
            // second gets min(81, 511) = 81.
            std::size_t back = std::min<std::size_t>(
                {start - previousEnd,
                 static_cast<std::size_t>(std::min(reach, MaxMainDataBegin(spec.header)))});
            std::size_t begin = start - back;
            std::size_t length = f.spec.mainData.size();
            // Main data must end within the frame's own area. The rest is cut, so previousEnd
            // never passes the start of the next area and the subtraction above cannot wrap.
            if (begin + length > start + area) {
                result.ok = false;
                length = start + area - begin;
            }
            std::copy_n(f.spec.mainData.begin(), length,
                        mainStream.begin() + static_cast<std::ptrdiff_t>(begin));
            previousEnd = begin + length;
            spec.side.mainDataBegin = static_cast<unsigned>(back);
            if (!f.keepPart23) {
                SetPart23Bits(spec, static_cast<unsigned>(8 * length));
            }
        }
        specs.push_back(spec);
    }
    // A second pass is needed because a later frame may still have written main data into an
    // earlier frame's area.
    for (std::size_t k = 0; k < specs.size(); ++k) {
        FrameSpec& spec = specs[k];
        if (spec.header.layerCode == 1) {
            auto first = mainStream.begin() + static_cast<std::ptrdiff_t>(areaStart[k]);
            // The frame now carries its whole area, which can hold the main data of several
            // frames, while its side information still describes only its own.
            spec.mainData.assign(first, first + MainDataAreaBytes(spec.header));
        }
        result.framePos.push_back(result.bytes.size());
        Bytes frame = BuildFrame(spec);
        result.bytes.insert(result.bytes.end(), frame.begin(), frame.end());
    }
    return result;
}

}  // namespace ztest
