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
    // Opens `path` as a RIFF container or a raw bitstream and scans it to the end.
    explicit ScannedSource(const std::filesystem::path& path);
    ~ScannedSource();
    ScannedSource(ScannedSource&& other) noexcept;
    ScannedSource& operator=(ScannedSource&& other) noexcept;
    ScannedSource(const ScannedSource&) = delete;
    ScannedSource& operator=(const ScannedSource&) = delete;

    // The scanned source; null when the file could not be opened or holds no frame. A scan that
    // stopped at a read error keeps the frames found before it.
    CAudioSource* get() const { return source_; }
    CAudioSource* operator->() const { return source_; }
    explicit operator bool() const { return source_ != nullptr; }
    // False when the file could not be opened (ReadError() may say why).
    bool Opened() const { return opened_; }
    // As CStreamFile::GetReadError after the open or the scan: 0 when the whole file was read.
    int ReadError() const { return readError_; }
    bool IsRiff() const { return riff_; }

  private:
    void Drop();

    CAudioSource* source_ = nullptr;
    std::uint32_t references_ = 0;
    bool opened_ = false;
    bool riff_ = false;
    int readError_ = 0;
};

}  // namespace zstreamfile
