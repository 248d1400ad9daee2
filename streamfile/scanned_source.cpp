/*
 * Runs one complete scan in the constructor through a stack-local CStreamFile whose callback
 * remembers the source, then adopts the references its records took.
 */
#include "streamfile/scanned_source.h"

#include "streamfile/stream_file.h"

namespace zstreamfile {

namespace {

// Each record's reference stays with the source for the owner to take over.
class KeepingScan final : public CStreamFile {
  public:
    CAudioSource* source = nullptr;

  protected:
    void OnFrameScanned(CAudioSource* scanned, std::uint32_t, std::uint16_t, std::uint64_t, std::uint32_t,
                        std::uint16_t, std::uint16_t, std::uint16_t, std::uint32_t) override {
        source = scanned;
    }
};

}  // namespace

ScannedSource::ScannedSource(const std::filesystem::path& path, std::uint32_t frameLimit) {
    KeepingScan scan;
    scan.StopAfterFrames(frameLimit);
    opened_ = scan.Open(path, nullptr, 0, nullptr);
    if (opened_) {
        // Read before Scan, whose closing step resets the mode to false.
        riff_ = scan.IsRiffMode();
        scan.Scan();
    }
    readError_ = scan.GetReadError();
    // Still null if no frame was reported, which leaves the object empty.
    source_ = OwnedSource(scan.source);
}

}  // namespace zstreamfile
