#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace zplatform {

namespace {
constexpr std::size_t kWriteBehindBytes = 4 << 20;
std::atomic<bool> gKernelCopy{true};
}  // namespace

void File::UseKernelCopy(bool on) {
    gKernelCopy.store(on, std::memory_order_relaxed);
}

std::string ErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r gives its text by the result, which may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

File::~File() {
    Close();
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool File::OpenForReading(const std::filesystem::path& path) {
    Close();
    // Without O_NONBLOCK, opening a named pipe waits for a writer forever; it has no effect on the
    // regular files that are all this accepts.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        return false;
    }
    // A directory opens for reading on Linux but is no file to walk.
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Close();
        return false;
    }
    return true;
}

bool File::Create(const std::filesystem::path& path) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void File::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

namespace {

// Repeats `readOnce(destination, bytes, alreadyRead)` until `count` bytes are in or the file ends,
// so a short read means the end of the file; interrupted calls are retried.
template <class ReadOnce>
std::int64_t ReadFully(void* buffer, std::size_t count, ReadOnce readOnce) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = readOnce(out + done, count - done, done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

}  // namespace

std::int64_t File::Read(void* buffer, std::size_t count) {
    if (fd_ < 0) {
        return -1;
    }
    return ReadFully(buffer, count, [this](unsigned char* to, std::size_t bytes, std::size_t) {
        return ::read(fd_, to, bytes);
    });
}

std::int64_t File::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    if (fd_ < 0) {
        return -1;
    }
    return ReadFully(buffer, count, [this, offset](unsigned char* to, std::size_t bytes, std::size_t done) {
        return ::pread(fd_, to, bytes, static_cast<off_t>(offset + done));
    });
}

bool File::Write(const void* buffer, std::size_t count) {
    if (fd_ < 0) {
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    Written(count);
    return true;
}

void File::Written(std::uint64_t bytes) {
    if (writeBehind_) {
        unflushedBytes_ += bytes;
        if (unflushedBytes_ >= kWriteBehindBytes) {
            // Starts write-out of the dirty pages without waiting for it.
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
            unflushedBytes_ = 0;
        }
    }
}

namespace {

// Both ways of copying `bytes` bytes of `from` from its byte `offset` on into `to` at its offset:
// the kernel copies at most `most` bytes a call and tells `counted` of them; otherwise `to`'s
// handle writes what a buffer reads. False when a read or write fails (errno) or `from` ends
// first (errno 0).
template <typename Counted>
bool CopyBetween(int from, std::uint64_t offset, std::uint64_t bytes, File& to, std::uint64_t most,
                 Counted counted) {
    bool inKernel = gKernelCopy.load(std::memory_order_relaxed);
    while (bytes > 0 && inKernel) {
        loff_t in = static_cast<loff_t>(offset);
        const ssize_t n = ::copy_file_range(from, &in, to.Descriptor(), nullptr,
                                            static_cast<std::size_t>(std::min(bytes, most)), 0);
        if (n > 0) {
            offset += static_cast<std::uint64_t>(n);
            bytes -= static_cast<std::uint64_t>(n);
            counted(static_cast<std::uint64_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
                   errno == EBADF) {
            // Not between these two files (or nothing came, which some file systems say instead):
            // the buffer tells the end of the file from a refusal.
            inKernel = false;
        } else {
            return false;
        }
    }
    constexpr std::size_t kChunk = 256 * 1024;
    std::vector<std::uint8_t> buffer(
        bytes > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kChunk)) : 0);
    bool ok = true;
    while (ok && bytes > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer.size()));
        const std::int64_t got = ReadFully(
            buffer.data(), want, [from, offset](unsigned char* into, std::size_t count, std::size_t done) {
                return ::pread(from, into, count, static_cast<off_t>(offset + done));
            });
        if (got < 0) {
            ok = false;
        } else if (got != static_cast<std::int64_t>(want)) {
            // The end of `from`: its last bytes are copied, as the kernel copies them.
            const bool written = to.Write(buffer.data(), static_cast<std::size_t>(got));
            errno = written ? 0 : errno;
            ok = false;
        } else {
            ok = to.Write(buffer.data(), want);
            offset += want;
            bytes -= want;
        }
    }
    return ok;
}

}  // namespace

bool File::CopyFrom(const File& from, std::uint64_t offset, std::uint64_t bytes) {
    if (fd_ < 0 || from.fd_ < 0) {
        return false;
    }
    constexpr std::uint64_t kMaxKernelCopy = std::uint64_t{1} << 30;
    // Pieces the write-behind can follow.
    const std::uint64_t most = writeBehind_ ? std::uint64_t{kWriteBehindBytes} : kMaxKernelCopy;
    return CopyBetween(from.fd_, offset, bytes, *this, most, [this](std::uint64_t n) { Written(n); });
}

bool File::Seek(std::uint64_t offset) {
    return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::uint64_t File::Tell() const {
    const off_t at = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

std::optional<FileIdentity> File::Identity() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino, static_cast<std::int64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec),
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

std::uint64_t File::NextData(std::uint64_t offset) const {
    if (fd_ < 0) {
        return offset;
    }
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    return at < 0 || static_cast<std::uint64_t>(at) < offset ? offset : static_cast<std::uint64_t>(at);
}

std::uint64_t File::NextHole(std::uint64_t offset) const {
    if (fd_ < 0) {
        return UINT64_MAX;
    }
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
    return at < 0 || static_cast<std::uint64_t>(at) < offset ? UINT64_MAX : static_cast<std::uint64_t>(at);
}

std::int64_t File::Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

bool File::Truncate(std::uint64_t size) {
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool File::Sync() {
    return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool File::Delete(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0;
}

bool File::AtomicReplace(const std::filesystem::path& source, const std::filesystem::path& target) {
    return std::rename(source.c_str(), target.c_str()) == 0;
}

}  // namespace zplatform
