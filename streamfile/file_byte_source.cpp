#include "streamfile/file_byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zstreamfile {

std::int64_t FileByteSource::Read(void* buffer, std::size_t count) {
    if (file_ == nullptr) {
        return -1;
    }
    if (offset_ >= end_) {
        return 0;
    }
    if (offset_ >= classifiedTo_) {
        // A hole reads as zeros, which the frame search passes over quickly; copying them through
        // the kernel page by page would cost far more. Two look-ups per hole and per data run.
        holeEnd_ = file_->NextData(offset_);
        classifiedTo_ = holeEnd_ > offset_ ? holeEnd_ : file_->NextHole(offset_);
    }
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - offset_));
    if (offset_ < holeEnd_) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, holeEnd_ - offset_));
        std::memset(buffer, 0, n);
        offset_ += n;
        return static_cast<std::int64_t>(n);
    }
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, classifiedTo_ - offset_));
    const std::int64_t got = file_->ReadAt(offset_, buffer, n);
    if (got < 0) {
        error_ = errno != 0 ? errno : EIO;
        return got;
    }
    offset_ += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < n && end_ != std::numeric_limits<std::uint64_t>::max()) {
        error_ = kEndedEarly;
    }
    return got;
}

bool FileByteSource::Seek(std::uint64_t byteOffset) {
    if (file_ == nullptr || !file_->IsOpen()) {
        return false;
    }
    offset_ = byteOffset;
    holeEnd_ = 0;
    classifiedTo_ = 0;
    return true;
}

}  // namespace zstreamfile
