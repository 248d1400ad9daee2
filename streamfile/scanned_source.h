#pragma once
// A whole scan of one file into a source of its own, for code that renders, plays or measures a
// file's frames without a document: it holds the references the scan's records took (one each)
// and hands them back when it goes.

#include <cstdint>
#include <filesystem>

#include "streamfile/audio_source.h"

namespace zstreamfile {

class ScannedSource {
  public:
    ScannedSource() = default;
    // Opens `path` as a RIFF container or a raw bitstream and scans it to the end, or only up to its
    // first `frameLimit` frames when that is not 0 (CStreamFile::StopAfterFrames).
    explicit ScannedSource(const std::filesystem::path& path, std::uint32_t frameLimit = 0);

    // The scanned source; null when the file could not be opened or holds no frame. A scan that
    // stopped at a read error keeps the frames found before it.
    CAudioSource* get() const { return source_.Get(); }
    CAudioSource* operator->() const { return source_.Get(); }
    explicit operator bool() const { return static_cast<bool>(source_); }
    // False when the file could not be opened (ReadError() may say why).
    bool Opened() const { return opened_; }
    // As CStreamFile::GetReadError after the open or the scan: 0 when the whole file was read.
    int ReadError() const { return readError_; }
    bool IsRiff() const { return riff_; }

  private:
    OwnedSource source_;
    bool opened_ = false;
    bool riff_ = false;
    int readError_ = 0;
};

}  // namespace zstreamfile
