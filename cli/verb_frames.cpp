// zmp3 frames FILE: one line per frame the reader takes, for checking the walker against other tools.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "bitstream/frame_reader.h"
#include "cli/options.h"
#include "cli/verbs.h"
#include "platform/file.h"
#include "streamfile/file_byte_source.h"
#include "streamfile/tag_ranges.h"

namespace zmp3 {

namespace {

// Walks one file's MPEG frames and prints a tab-separated row for each. RunFrames checks its
// operand and the file, then finds where the audio starts and ends, so the byte source stops at
// that end and the reader begins past a leading tag. After that, one loop alternates between
// parsing and refilling the reader's ring until the source has no more to give. A row is printed
// straight from the reader's current state, so nothing is collected in memory.
constexpr const char* kFramesHelp =
    "usage: zmp3 frames FILE\n"
    "Walks the MPEG audio frames of FILE and prints one tab-separated line per frame found:\n"
    "  pos_bits         bit offset of the frame in the file\n"
    "  version          0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5\n"
    "  layer            1 Layer III, 2 Layer II\n"
    "  bitrate          kbit/s\n"
    "  samplerate       Hz\n"
    "  mode             0 stereo, 1 joint stereo, 2 dual channel, 3 mono\n"
    "  protected        1 when the frame carries a CRC word\n"
    "  length_bits      frame length in bits\n"
    "  main_data_begin, part2_3_sum, max_global_gain   Layer III side information\n"
    "  consecutive      frames in a row that began where the previous one ended\n"
    "For Layer II frames the last five columns print '-'. A leading ID3v2 tag is skipped and a\n"
    "trailing ID3v1 or APEv2 tag is not searched.\n";

}  // namespace

int RunFrames(Args args) {
    constexpr std::string_view kVerb = "frames";
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kFramesHelp, {}, args, line)) {
        return *done;
    }
    // Not one and not empty means at least two operands, so operands[1] exists when the message
    // names it.
    if (line.operands.size() != 1) {
        return UsageError(
            kVerb, line.operands.empty() ? "no input FILE" : "unexpected operand '" + line.operands[1] + "'");
    }
    const std::string path = line.operands[0];
    if (const auto reason = UnreadableReason(path)) {
        ReportFile(kVerb, path, *reason);
        return kExitFailed;
    }
    zplatform::File file;
    if (!file.OpenForReading(path)) {
        ReportFile(kVerb, path, std::strerror(errno));
        return kExitFailed;
    }
    const std::int64_t size = file.Size();
    // Must come before the cast below: a size of -1 would turn into 18446744073709551615.
    if (size < 0) {
        ReportFile(kVerb, path, std::strerror(errno));
        return kExitFailed;
    }
    // The tags around the audio are found as the scan finds them.
    const std::uint64_t end = zstreamfile::AudioEnd(file, static_cast<std::uint64_t>(size));
    // The end is found first because the search for the start is bounded by it.
    const std::uint64_t start = zstreamfile::AudioStart(file, end);
    zstreamfile::FileByteSource source(file, end);

    zbitstream::FrameReader* reader = zbitstream::CreateReader(zbitstream::kScanRingBytes, false);
    if (reader == nullptr) {
        Report(kVerb, "out of memory");
        return kExitFailed;
    }
    zbitstream::SeekReader(reader, source, start);
    constexpr const char* kHeader =
        "pos_bits\tversion\tlayer\tbitrate\tsamplerate\tmode\tprotected\tlength_bits\tmain_data_begin\t"
        "part2_3_sum\tmax_global_gain\tconsecutive\n";
    std::uint64_t frames = 0;
    // NeedData is the only way out: it refills the ring and parses again, and a refill of 0 bytes
    // ends the walk. The reader is therefore destroyed on every path that created it.
    for (;;) {
        const zbitstream::ParseResult result = zbitstream::ParseFrame(reader);
        if (result == zbitstream::ParseResult::NeedData) {
            if (zbitstream::FillRing(reader, source) == 0) {
                break;
            }
            continue;
        }
        // Any other result yields no row; the next ParseFrame call carries on from the reader's
        // state.
        if (result != zbitstream::ParseResult::Ready) {
            continue;
        }
        // The column header waits for the first frame, so a file without frames leaves stdout
        // empty and only reports an error.
        if (frames++ == 0) {
            std::fputs(kHeader, stdout);
        }
        const zbitstream::FrameHeader& h = reader->header;
        // Seven columns common to both layers. The header's protection bit is inverted: 0 means a
        // CRC word follows, so it prints as 1.
        std::printf("%" PRIu64 "\t%u\t%u\t%u\t%" PRIu32 "\t%u\t%u\t", reader->framePosition,
                    zbitstream::VersionCode(h), h.layerCode, reader->bitRate, reader->sampleRate, h.mode,
                    h.protectionBit == 0 ? 1u : 0u);
        // Five more values or five dashes, so a row has twelve columns in either case.
        if (h.layerCode == zbitstream::kLayer3) {
            std::printf("%u\t%u\t%" PRIu32 "\t%u\t%" PRIu32 "\n", h.frameLength,
                        reader->sideInfo.mainDataBegin, reader->part23Sum,
                        zbitstream::MaxGlobalGain(h, reader->sideInfo), reader->consecutiveFrames);
        } else {
            std::fputs("-\t-\t-\t-\t-\n", stdout);
        }
    }
    zbitstream::DestroyReader(reader);
    if (frames == 0) {
        ReportFile(kVerb, path, "no MPEG audio frames");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace zmp3
