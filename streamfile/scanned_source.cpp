#include "streamfile/scanned_source.h"

#include <utility>

#include "streamfile/stream_file.h"

namespace zstreamfile {

namespace {

class KeepingScan final : public CStreamFile {
  public:
    CAudioSource* source = nullptr;
    std::uint32_t references = 0;

  protected:
    void OnFrameScanned(CAudioSource* scanned, std::uint32_t, std::uint16_t, std::uint64_t, std::uint32_t,
                        std::uint16_t, std::uint16_t, std::uint16_t, std::uint32_t) override {
        source = scanned;
        ++references;
    }
};

}  // namespace

ScannedSource::ScannedSource(const std::filesystem::path& path) {
    KeepingScan scan;
    opened_ = scan.Open(path, nullptr, 0, nullptr);
    if (opened_) {
        riff_ = scan.IsRiffMode();
        scan.Scan();
    }
    readError_ = scan.GetReadError();
    source_ = scan.source;
    references_ = scan.references;
}

ScannedSource::~ScannedSource() {
    Drop();
}

ScannedSource::ScannedSource(ScannedSource&& other) noexcept
    : source_(std::exchange(other.source_, nullptr)),
      references_(std::exchange(other.references_, 0)),
      opened_(other.opened_),
      riff_(other.riff_),
      readError_(other.readError_) {}

ScannedSource& ScannedSource::operator=(ScannedSource&& other) noexcept {
    if (this != &other) {
        Drop();
        source_ = std::exchange(other.source_, nullptr);
        references_ = std::exchange(other.references_, 0);
        opened_ = other.opened_;
        riff_ = other.riff_;
        readError_ = other.readError_;
    }
    return *this;
}

void ScannedSource::Drop() {
    if (source_ != nullptr && references_ > 0) {
        source_->Release(references_);
    }
    source_ = nullptr;
    references_ = 0;
}

}  // namespace zstreamfile
