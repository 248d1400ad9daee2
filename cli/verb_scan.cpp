/*
 * Scans one file for Layer III frames and prints what was found as '#' lines followed by a table
 * or a single total. ScanPrinter receives the frames through the scan's callbacks and stores the
 * counts and the formatted rows instead of printing them, because the codes for the '#' lines are
 * picked up only when the scan is done. RunScan opens the file, which also fills the marker
 * buffer, runs the scan, and then prints codes, markers and rows in that order. Failures are
 * reported before anything goes to standard output.
 */
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/verbs.h"
#include "document/marker_record.h"
#include "streamfile/stream_file.h"

namespace zmp3 {

namespace {

// The column list here, the heading in RunScan and the format in OnFrameScanned must keep the same
// order.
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
    // Not owned here; RunScan hands it to an OwnedSource after the scan. It stays null when no
    // frame was reported.
    zstreamfile::CAudioSource* source = nullptr;
    std::string rows;

  protected:
    void OnFrameScanned(zstreamfile::CAudioSource* scanned, std::uint32_t frameNumber, std::uint16_t level,
                        std::uint64_t position, std::uint32_t sampleRate, std::uint16_t mode,
                        std::uint16_t bitRate, std::uint16_t duration, std::uint32_t time) override {
        source = scanned;
        ++frames;
        // Overwritten by each frame, so the last frame's value remains and is what --summary
        // prints as duration_ms. This and the count come before the summary check because both are
        // needed there.
        lastTime = time;
        if (summary_) {
            return;
        }
        // Large enough for any values: the eight numbers have at most 70 digits together, and
        // seven tabs and a newline make 78. So n is the length really written and can be appended
        // as it is.
        char line[160];
        const int n = std::snprintf(line, sizeof line,
                                    "%" PRIu32 "\t%" PRIu64 "\t%u\t%" PRIu32 "\t%u\t%u\t%u\t%" PRIu32 "\n",
                                    frameNumber, position, level, sampleRate, mode, bitRate, duration, time);
        rows.append(line, static_cast<std::size_t>(n));
    }
    void OnScanDone() override {
        // Without a source both codes keep their initial 0.
        if (GetSource() != nullptr) {
            layerCode = GetSource()->GetLayerCode();
            versionCode = GetSource()->GetVersionCode();
        }
    }

  private:
    bool summary_;
};

void PrintMarker(const zdocument::MarkerRecord& record) {
    std::string text;
    for (const char c : record.Name()) {
        // One line per marker, whatever the name holds.
        const auto byte = static_cast<unsigned char>(c);
        // Control characters and DEL become '?', so a line break in a name cannot split the line.
        // The test uses the unsigned byte because a signed char of 0xC3 would be negative and
        // count as below 0x20; this way UTF-8 names pass unchanged.
        text.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    std::printf("# marker %" PRId32 " %" PRId32 " %" PRId32 " %s\n", record.position,
                static_cast<std::int32_t>(record.type), record.number, text.c_str());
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
    // Room for the largest number of markers that is loaded; markBytes then tells ParseMarkChunk
    // how much of it to read.
    std::vector<unsigned char> marks(zdocument::kMaxLoadedMarkers * zdocument::kMarkerRecordBytes);
    std::size_t markBytes = 0;
    ScanPrinter scan(summary);
    if (!scan.Open(path, marks.data(), marks.size(), &markBytes)) {
        ReportFile(kVerb, path, "cannot be opened");
        return kExitFailed;
    }
    const bool riff = scan.IsRiffMode();
    scan.Scan();
    // Nothing takes over the records' references here.
    const zstreamfile::OwnedSource scanned(scan.source);
    // A file without frames is an error, and its markers are not listed either.
    if (scan.frames == 0) {
        ReportFile(kVerb, path, kNoFrames);
        return kExitFailed;
    }

    const zdocument::MarkerList markers = zdocument::ParseMarkChunk(marks.data(), markBytes);
    std::printf("# layer %u\n# version %u\n# riff %d\n# markers %zu\n", scan.layerCode, scan.versionCode,
                riff ? 1 : 0, markers.size());
    for (const zdocument::MarkerRecord& marker : markers) {
        PrintMarker(marker);
    }
    if (summary) {
        std::printf("frames %" PRIu32 "  duration_ms %" PRIu32 "\n", scan.frames, scan.lastTime);
    } else {
        std::fputs("number\tpos_bits\tlevel\tsamplerate\tmode\tbitrate\tduration_ms\ttime_ms\n", stdout);
        std::fwrite(scan.rows.data(), 1, scan.rows.size(), stdout);
    }
    return kExitOk;
}

}  // namespace zmp3
