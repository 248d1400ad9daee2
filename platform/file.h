#pragma once
// A file handle over a POSIX descriptor: the one way the engine reads and writes files.
// Failures are reported by return values and leave the handle as it was; nothing throws.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zplatform {

// What tells one state of a file on disk from another: which file it is and when and how far it was
// last written. A file rewritten in place keeps its inode but not its modification time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The system's text for an error number ("No space left on device").
std::string ErrorText(int error);

class File {
  public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Opens an existing file for reading. Other readers and writers are not locked out, and a file
    // replaced by rename after this call stays readable through this handle.
    bool OpenForReading(const std::filesystem::path& path);
    // Creates (or truncates) a file for writing, mode 0644 before the umask.
    bool Create(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Reads up to `count` bytes at the current offset; gives the number read, 0 at the end, -1 on error
    // (also when some bytes came before it: what was read is then not to be trusted as the file's end).
    // Retries short reads and interrupted calls, so a result below `count` means the end of the file.
    // After -1, errno holds the reason.
    std::int64_t Read(void* buffer, std::size_t count);
    // Reads up to `count` bytes at `offset` without using or moving the handle's own offset, so several
    // readers (each keeping its own offset) may share one open handle, also from different threads.
    // Same results as Read.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;
    // Writes all `count` bytes or fails, with errno holding the reason.
    bool Write(const void* buffer, std::size_t count);
    // Appends `bytes` bytes of `from`, from its byte `offset` on, at this file's offset. Inside the
    // kernel where both files allow it (on file systems that share blocks between files, no data
    // moves at all); through a buffer where they do not, as across file systems. False when a read
    // or write fails (errno holds the reason) or `from` ends first (errno 0); what was copied
    // before stays written.
    bool CopyFrom(const File& from, std::uint64_t offset, std::uint64_t bytes);
    // With `on` false, CopyFrom copies through its buffer even where the kernel would copy, so
    // that tests see that way on any file system. Process-wide; on by default.
    static void UseKernelCopy(bool on);
    bool Seek(std::uint64_t offset);
    std::uint64_t Tell() const;
    // Size in bytes, or -1 when it cannot be read.
    std::int64_t Size() const;
    // Where the data of a sparse file lies: the first byte at or after `offset` that is not in a
    // hole, and the first byte at or after `offset` that is (the file's size when none is). Files
    // without holes, file systems that cannot tell, and offsets past the end give `offset` and
    // UINT64_MAX, so that the whole file counts as data. Both move the handle's own offset, which
    // ReadAt does not use.
    std::uint64_t NextData(std::uint64_t offset) const;
    std::uint64_t NextHole(std::uint64_t offset) const;
    // Cuts the file to `size` bytes (ftruncate).
    bool Truncate(std::uint64_t size);
    // Flushes written data to the disk (fsync).
    bool Sync();
    // The open file's identity now; nothing when it cannot be read.
    std::optional<FileIdentity> Identity() const;
    int Descriptor() const { return fd_; }
    // From now on, every few megabytes written are handed to the disk while writing goes on, so
    // that a large file's closing Sync waits for little more than its last piece. A hint only.
    void StartWriteBehind() { writeBehind_ = true; }

    static bool Delete(const std::filesystem::path& path);
    // Replaces `target` by `source` in one atomic rename: `target` is never missing in between.
    static bool AtomicReplace(const std::filesystem::path& source, const std::filesystem::path& target);

    // Takes over an open descriptor.
    static File Adopt(int fd) {
        File file;
        file.fd_ = fd;
        return file;
    }

  private:
    // Counts bytes written, for the write-behind.
    void Written(std::uint64_t bytes);

    int fd_ = -1;
    bool writeBehind_ = false;
    std::uint64_t unflushedBytes_ = 0;
};

}  // namespace zplatform
