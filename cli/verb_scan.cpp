#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/verbs.h"
#include "streamfile/stream_file.h"

namespace zmp3 {

namespace {

// The document's marker buffer: 100 records of position, type and number (32 bits each) and a
// 100-byte name.
constexpr std::size_t kMarkerRecordBytes = 112;
constexpr std::size_t kMarkerCapacity = 100;
constexpr std::size_t kMarkerNameBytes = 100;
constexpr std::size_t kMarkerNameChars = 99;

constexpr const char* kUsage =
    "usage: zmp3 scan [--summary] FILE\n"
    "Opens FILE as a RIFF container with a frame index or as a raw MPEG audio bitstream and lists the\n"
    "Layer III frames the scan reports, one tab-separated line each:\n"
    "  number pos_bits level samplerate mode bitrate duration_ms time_ms\n"
    "after '#' lines with the layer and version codes, the container flag and the container's markers.\n"
    "--summary prints only the '#' lines and a last line 'frames N  duration_ms T'.\n";

class ScanPrinter final : public zstreamfile::CStreamFile {
  public:
    explicit ScanPrinter(bool summary) : summary_(summary) {}

    std::uint32_t frames = 0;
    std::uint32_t lastTime = 0;
    std::uint16_t layerCode = 0;
    std::uint16_t versionCode = 0;
    zstreamfile::CAudioSource* source = nullptr;
    std::string rows;

  protected:
    void OnFrameScanned(zstreamfile::CAudioSource* scanned, std::uint32_t frameNumber, std::uint16_t level,
                        std::uint64_t position, std::uint32_t sampleRate, std::uint16_t mode,
                        std::uint16_t bitRate, std::uint16_t duration, std::uint32_t time) override {
        source = scanned;
        ++frames;
        lastTime = time;
        if (summary_) {
            return;
        }
        char line[160];
        const int n = std::snprintf(line, sizeof line,
                                    "%" PRIu32 "\t%" PRIu64 "\t%u\t%" PRIu32 "\t%u\t%u\t%u\t%" PRIu32 "\n",
                                    frameNumber, position, level, sampleRate, mode, bitRate, duration, time);
        rows.append(line, static_cast<std::size_t>(n));
    }
    void OnScanDone() override {
        if (GetSource() != nullptr) {
            layerCode = GetSource()->GetLayerCode();
            versionCode = GetSource()->GetVersionCode();
        }
    }

  private:
    bool summary_;
};

std::int32_t LoadLe32(const unsigned char* bytes) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

void PrintMarker(const unsigned char* record) {
    const unsigned char* name = record + 12;
    std::string text;
    for (std::size_t i = 0; i < kMarkerNameBytes && i < kMarkerNameChars && name[i] != 0; ++i) {
        // One line per marker, whatever the name holds.
        text.push_back(name[i] < 0x20 || name[i] == 0x7F ? '?' : static_cast<char>(name[i]));
    }
    std::printf("# marker %" PRId32 " %" PRId32 " %" PRId32 " %s\n", LoadLe32(record), LoadLe32(record + 4),
                LoadLe32(record + 8), text.c_str());
}

}  // namespace

int RunScan(Args args) {
    constexpr std::string_view kVerb = "scan";
    static constexpr OptionSpec kSpecs[] = {{"summary", 0, false}};
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kUsage, kSpecs, args, line)) {
        return *done;
    }
    if (line.operands.size() != 1) {
        return UsageError(
            kVerb, line.operands.empty() ? "no input FILE" : "unexpected operand '" + line.operands[1] + "'");
    }
    const bool summary = line.Has("summary");
    const std::string path = line.operands[0];
    if (const auto reason = UnreadableReason(path)) {
        ReportFile(kVerb, path, *reason);
        return kExitFailed;
    }
    std::vector<unsigned char> marks(kMarkerCapacity * kMarkerRecordBytes);
    std::size_t markBytes = 0;
    ScanPrinter scan(summary);
    if (!scan.Open(path, marks.data(), marks.size(), &markBytes)) {
        ReportFile(kVerb, path, "cannot be opened");
        return kExitFailed;
    }
    const bool riff = scan.IsRiffMode();
    scan.Scan();
    if (scan.frames == 0) {
        ReportFile(kVerb, path, kNoFrames);
        return kExitFailed;
    }

    const std::size_t markers = markBytes / kMarkerRecordBytes;
    std::printf("# layer %u\n# version %u\n# riff %d\n# markers %zu\n", scan.layerCode, scan.versionCode,
                riff ? 1 : 0, markers);
    for (std::size_t i = 0; i < markers; ++i) {
        PrintMarker(marks.data() + i * kMarkerRecordBytes);
    }
    if (summary) {
        std::printf("frames %" PRIu32 "  duration_ms %" PRIu32 "\n", scan.frames, scan.lastTime);
    } else {
        std::fputs("number\tpos_bits\tlevel\tsamplerate\tmode\tbitrate\tduration_ms\ttime_ms\n", stdout);
        std::fwrite(scan.rows.data(), 1, scan.rows.size(), stdout);
    }
    if (scan.source != nullptr) {
        // Nothing takes over the records' references here.
        scan.source->Release(scan.source->GetRefCount());
    }
    return kExitOk;
}

}  // namespace zmp3
