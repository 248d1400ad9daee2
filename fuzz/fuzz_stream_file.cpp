// The stream file over an arbitrary file: open (container or raw bitstream), then the whole scan.

#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "streamfile/stream_file.h"

namespace {

class CheckedScan final : public zstreamfile::CStreamFile {
  public:
    std::uint32_t frames = 0;
    bool done = false;
    zstreamfile::CAudioSource* kept = nullptr;

  protected:
    void OnFrameScanned(zstreamfile::CAudioSource* source, std::uint32_t frameNumber, std::uint16_t level,
                        std::uint64_t position, std::uint32_t, std::uint16_t mode, std::uint16_t,
                        std::uint16_t, std::uint32_t) override {
        Z_FUZZ_CHECK(!done);
        Z_FUZZ_CHECK(source == GetSource());
        Z_FUZZ_CHECK(source->GetCount() == frames + 1);
        Z_FUZZ_CHECK(frameNumber > lastNumber_);
        lastNumber_ = frameNumber;
        if (!IsRiffMode()) {
            // A raw walk reports true frames: in the file, in order, with levels and modes a header
            // and side information can hold.
            Z_FUZZ_CHECK(position < GetFileSizeBits());
            Z_FUZZ_CHECK(frames == 0 || position > lastPosition_);
            Z_FUZZ_CHECK(level <= 255);
            Z_FUZZ_CHECK(mode <= 3);
            lastPosition_ = position;
        }
        ++frames;
        // The reference AddLevel took is the callee's: kept until the scan has closed.
        kept = source;
    }
    void OnScanDone() override {
        Z_FUZZ_CHECK(!done);
        done = true;
    }

  private:
    std::uint32_t lastNumber_ = 0;
    std::uint64_t lastPosition_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = zfuzz::WriteInput(data, size);
    std::vector<std::uint8_t> marks(100 * 112);
    std::size_t markBytes = 0;
    CheckedScan scan;
    Z_FUZZ_CHECK(scan.Open(path, marks.data(), marks.size(), &markBytes));
    Z_FUZZ_CHECK(markBytes <= marks.size());
    Z_FUZZ_CHECK(scan.GetFileSizeBits() == static_cast<std::uint64_t>(size) * 8);
    scan.Scan();
    Z_FUZZ_CHECK(scan.done);
    Z_FUZZ_CHECK(scan.GetSource() == nullptr);
    if (scan.kept != nullptr) {
        Z_FUZZ_CHECK(scan.kept->GetCount() == scan.frames);
        Z_FUZZ_CHECK(scan.kept->GetRefCount() == scan.frames);
        scan.kept->Release(scan.frames);
    }
    return 0;
}
