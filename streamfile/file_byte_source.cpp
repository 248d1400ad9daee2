#include "streamfile/file_byte_source.h"

#include <algorithm>
#include <cerrno>

namespace zstreamfile {

std::int64_t FileByteSource::Read(void* buffer, std::size_t count) {
    if (file_ == nullptr) {
        return -1;
    }
    if (offset_ >= end_) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - offset_));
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
    return true;
}

}  // namespace zstreamfile
