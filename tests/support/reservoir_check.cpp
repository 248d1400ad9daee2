/*
 * Takes an MPEG audio buffer apart into frames and checks that each Layer III frame's main data
 * can be found where its side information says. WalkFrames finds the headers and records the facts
 * on which the other functions work. CheckReservoir replays the joined main-data areas as running
 * byte positions and collects faults, while MainDataBytes gathers the actual bytes for one frame.
 * Facts hold offsets, not data, so they must be used with the buffer they were walked from.
 */
#include "tests/support/reservoir_check.h"

#include "tests/support/frame_builder.h"

#include <algorithm>
#include <sstream>

namespace ztest {
namespace {

class BitReader {
  public:
    BitReader(std::span<const std::uint8_t> bytes, std::size_t bytePos) : bytes_(bytes), bit_(bytePos * 8) {}
    unsigned Get(unsigned width) {
        unsigned v = 0;
        for (unsigned i = 0; i < width; ++i, ++bit_) {
            // Past the end of the buffer the reader gives zero bits and still advances, so no
            // access leaves the span.
            unsigned b = bit_ / 8 < bytes_.size() ? (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u : 0u;
            v = v << 1 | b;
        }
        return v;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_;
};

// On false, h may be partly filled. FrameBytes being 0 also rejects Layer I, free format and
// reserved rates, so the walk always has a length to step by.
bool DecodeHeader(std::span<const std::uint8_t> s, std::size_t pos, HeaderFields& h) {
    if (pos + 4 > s.size() || s[pos] != 0xFF || (s[pos + 1] & 0xE0) != 0xE0) {
        return false;
    }
    BitReader r(s, pos);
    r.Get(11);
    unsigned syncExtension = r.Get(1);
    unsigned id = r.Get(1);
    // This pair is the reserved version code. The other three map to 1 (bits 1, 1), 0 (bits 1, 0)
    // and 2 (bits 0, 0).
    if (syncExtension == 0 && id == 1) {
        return false;
    }
    h.version = id + (syncExtension == 0 ? 2 : 0);
    h.layerCode = r.Get(2);
    h.protectedFrame = r.Get(1) == 0;
    h.bitrateIndex = r.Get(4);
    h.sampleRateIndex = r.Get(2);
    h.padding = r.Get(1);
    h.privateBit = r.Get(1);
    h.mode = r.Get(2);
    return FrameBytes(h) != 0;
}

std::size_t Id3v2Size(std::span<const std::uint8_t> s) {
    if (s.size() < 10 || s[0] != 'I' || s[1] != 'D' || s[2] != '3') {
        return 0;
    }
    // Each size byte carries 7 bits: 00 00 02 01 means 2 * 128 + 1 = 257. The field leaves out the
    // 10-byte header and the optional footer, so both are added.
    std::size_t size = (std::size_t{s[6]} & 0x7F) << 21 | (std::size_t{s[7]} & 0x7F) << 14 |
                       (std::size_t{s[8]} & 0x7F) << 7 | (std::size_t{s[9]} & 0x7F);
    bool footer = (s[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

// Reads fields in the order and widths of PutSideInfo in the frame builder. Skipped fields must
// still be consumed, or every later value would be read from the wrong bits.
void ReadLayer3(std::span<const std::uint8_t> s, const HeaderFields& h, FrameFacts& f) {
    bool mpeg1 = h.version == 1;
    int channels = Channels(h);
    BitReader r(s, f.bytePos + HeaderBytes(h));
    f.mainDataBegin = r.Get(mpeg1 ? 9 : 8);
    r.Get(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (mpeg1) {
        r.Get(4 * static_cast<unsigned>(channels));
    }
    for (int gr = 0; gr < Granules(h); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            f.part23Bits += r.Get(12);
            f.bigValues.push_back(r.Get(9));
            f.globalGains.push_back(r.Get(8));
            r.Get(mpeg1 ? 4 : 9);
            // window switching: 2+1+10+9 bits; else 15+4+3 bits; both 22
            r.Get(1 + 22);
            r.Get(mpeg1 ? 3 : 2);  // preflag (MPEG-1), scalefac_scale, count1table_select
        }
    }
    f.area = MainDataAreaBytes(h);
}

}  // namespace

std::vector<FrameFacts> WalkFrames(std::span<const std::uint8_t> s) {
    std::vector<FrameFacts> out;
    std::size_t pos = Id3v2Size(s);
    bool locked = false;
    while (pos + 4 <= s.size()) {
        HeaderFields h;
        bool valid = DecodeHeader(s, pos, h);
        unsigned length = valid ? FrameBytes(h) : 0;
        // A frame cut off by the end of the buffer is not reported.
        if (valid && pos + length > s.size()) {
            valid = false;
        }
        // Junk can look like a header, so the first one after a gap needs a second valid header
        // right behind it. Once locked, frames are taken without this look ahead.
        if (valid && !locked && pos + length + 4 <= s.size()) {
            HeaderFields next;
            valid = DecodeHeader(s, pos + length, next);
        }
        if (!valid) {
            // Moves on by a single byte, since the next real header may start anywhere in the
            // junk.
            ++pos;
            locked = false;
            continue;
        }
        locked = true;
        FrameFacts f;
        f.bytePos = pos;
        f.length = length;
        f.version = h.version;
        f.layerCode = h.layerCode;
        f.bitrate = static_cast<unsigned>(BitrateKbps(h));
        f.sampleRate = static_cast<unsigned>(SampleRateHz(h));
        f.mode = h.mode;
        f.protectedFrame = h.protectedFrame;
        if (h.protectedFrame) {
            f.storedCrc = static_cast<std::uint16_t>(s[pos + 4] << 8 | s[pos + 5]);
        }
        if (h.layerCode == 1) {
            ReadLayer3(s, h, f);
        }
        out.push_back(std::move(f));
        pos += length;
    }
    return out;
}

ReservoirReport CheckReservoir(std::span<const std::uint8_t> s) {
    ReservoirReport report;
    report.frames = WalkFrames(s);
    // Positions in the byte stream made of all main-data areas so far, as a decoder's reservoir sees it.
    std::uint64_t areaStart = 0;
    std::uint64_t previousEnd = 0;
    std::uint64_t latestStart = 0;  // the furthest main_data_begin position of any frame so far
    for (std::size_t k = 0; k < report.frames.size(); ++k) {
        const FrameFacts& f = report.frames[k];
        // Other layers have no reservoir, so their bytes do not count towards the positions.
        if (f.layerCode != 1) {
            continue;
        }
        auto fault = [&](FaultKind kind, const std::string& text) {
            report.faults.push_back({k, kind, text});
        };
        if (f.protectedFrame) {
            HeaderFields h;
            DecodeHeader(s, f.bytePos, h);
            std::uint16_t crc = Layer3Crc(s.subspan(f.bytePos, f.length), h);
            if (crc != f.storedCrc) {
                fault(FaultKind::BadCrc,
                      "stored " + std::to_string(f.storedCrc) + ", computed " + std::to_string(crc));
            }
        }
        // Rounded up to whole bytes: 13 bits take 2.
        std::uint64_t used = (f.part23Bits + 7) / 8;
        // Such a frame has no valid start, so previousEnd and latestStart stay as they were; its
        // area still counts below.
        if (f.mainDataBegin > areaStart) {
            fault(FaultKind::ReachesBeforeStart, "main_data_begin " + std::to_string(f.mainDataBegin) +
                                                     ", only " + std::to_string(areaStart) +
                                                     " bytes before it");
        } else {
            std::uint64_t begin = areaStart - f.mainDataBegin;
            // If the previous main data ended at 300 and this area starts at 381, main_data_begin
            // 81 fits exactly, but 100 starts at 281, which is 19 bytes inside.
            if (used > 0 && begin < previousEnd) {
                fault(FaultKind::OverlapsPrevious, "starts " + std::to_string(previousEnd - begin) +
                                                       " bytes inside the previous frame's main data");
            } else if (used > 0 && begin < latestStart) {
                fault(FaultKind::StartsBehindEmptyFrame,
                      "starts " + std::to_string(latestStart - begin) +
                          " bytes before where a frame without main data in front of it begins");
            }
            // A frame without main data leaves previousEnd alone but still raises latestStart. If
            // one begins at 381 after data that ended at 300, a later start at 300 overlaps
            // nothing and yet lies behind it.
            if (used > 0) {
                previousEnd = begin + used;
            }
            latestStart = std::max(latestStart, begin);
        }
        // Checked apart from the start position, so one frame can have several faults. With 81
        // bytes behind and 381 of its own, up to 462 bytes fit.
        if (used > f.mainDataBegin + std::uint64_t{f.area}) {
            fault(FaultKind::OverrunsFrame, std::to_string(used) + " bytes of main data, " +
                                                std::to_string(f.mainDataBegin) + " behind + " +
                                                std::to_string(f.area) + " own");
        }
        areaStart += f.area;
    }
    return report;
}

// `frame` must be a valid index of a Layer III frame. The result is shorter than part2_3_length
// asks for when the areas hold too little.
std::vector<std::uint8_t> MainDataBytes(std::span<const std::uint8_t> stream,
                                        const std::vector<FrameFacts>& frames, std::size_t frame) {
    const FrameFacts& f = frames[frame];
    const auto areaOf = [&](const FrameFacts& g) {
        // The main-data area is the tail of the frame, so it is found from the frame's end
        // whatever the header and side information take.
        return stream.subspan(g.bytePos + g.length - g.area, g.area);
    };
    // The areas from the one the main data starts in up to the frame's own, in stream order.
    std::vector<std::span<const std::uint8_t>> areas{areaOf(f)};
    std::size_t behind = f.mainDataBegin;
    // Walks backwards, taking the tail of each area and putting it in front. With main_data_begin
    // 500 and areas of 381 bytes, the previous frame gives 381 and the one before it the last 119.
    for (std::size_t k = frame; behind > 0; --k) {
        if (k == 0) {
            return {};
        }
        if (frames[k - 1].layerCode != 1) {
            continue;
        }
        const auto area = areaOf(frames[k - 1]);
        const std::size_t take = std::min(behind, area.size());
        areas.insert(areas.begin(), area.subspan(area.size() - take));
        behind -= take;
    }
    std::vector<std::uint8_t> data;
    for (const auto& area : areas) {
        data.insert(data.end(), area.begin(), area.end());
    }
    data.resize(std::min<std::size_t>(data.size(), (f.part23Bits + 7) / 8));
    return data;
}

std::string ReservoirReport::Describe() const {
    // Indexed by the value of FaultKind, so the order must match the enum.
    static const char* const kNames[] = {"reaches before start", "overlaps previous", "overruns frame",
                                         "bad CRC", "starts behind a frame without main data"};
    std::ostringstream out;
    for (const Fault& f : faults) {
        out << "frame " << f.frame << " at byte " << frames[f.frame].bytePos << ": "
            << kNames[static_cast<int>(f.kind)] << " (" << f.detail << ")\n";
    }
    return out.str();
}

bool IsHeaderFrame(std::span<const std::uint8_t> stream, const FrameFacts& frame) {
    // The bounds check comes before the iterators are formed, as the facts could belong to a
    // longer buffer.
    if (frame.layerCode != 1 || frame.part23Bits != 0 || frame.bytePos + frame.length > stream.size()) {
        return false;
    }
    const auto begin = stream.begin() + static_cast<std::ptrdiff_t>(frame.bytePos);
    // A tag counts only when all four characters lie within this window, which never runs into the
    // next frame.
    const auto end = begin + std::min<std::ptrdiff_t>(64, frame.length);
    for (const char* tag : {"Xing", "Info", "VBRI"}) {
        if (std::search(begin, end, tag, tag + 4) != end) {
            return true;
        }
    }
    return false;
}

// Only the first frame is tested. Indexes shift by one against WalkFrames and CheckReservoir when
// it is dropped, but bytePos still counts from the start of the buffer.
std::vector<FrameFacts> WalkAudioFrames(std::span<const std::uint8_t> stream) {
    std::vector<FrameFacts> frames = WalkFrames(stream);
    if (!frames.empty() && IsHeaderFrame(stream, frames.front())) {
        frames.erase(frames.begin());
    }
    return frames;
}

}  // namespace ztest
