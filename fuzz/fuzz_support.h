#pragma once
// Shared pieces of the fuzz targets: an input held in memory as a byte source, an input written to a
// file for the parts that open paths, and a check that aborts so that libFuzzer records the input.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bitstream/byte_source.h"

namespace zfuzz {

// A broken invariant is a finding like a crash: print the rule and abort.
#define Z_FUZZ_CHECK(condition)                                                                    \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

class MemorySource final : public zbitstream::ByteSource {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::int64_t Read(void* buffer, std::size_t count) override {
        if (offset_ >= size_) {
            return 0;
        }
        const std::size_t n = std::min(count, size_ - offset_);
        std::memcpy(buffer, data_ + offset_, n);
        offset_ += n;
        return static_cast<std::int64_t>(n);
    }
    bool Seek(std::uint64_t byteOffset) override {
        offset_ = byteOffset > size_ ? size_ : static_cast<std::size_t>(byteOffset);
        return true;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// One file per process (fork mode runs several), in memory when /dev/shm exists, rewritten for
// every input.
inline std::filesystem::path ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path(ec);
        std::filesystem::path dir = base / ("zorvel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir, ec);
        return dir;
    }();
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } cleanup;
    return folder;
}

inline std::filesystem::path WriteInput(const std::uint8_t* data, std::size_t size,
                                        const char* name = "input.bin") {
    const std::filesystem::path path = ScratchFolder() / name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, out) != size) {
        std::abort();
    }
    std::fclose(out);
    return path;
}

}  // namespace zfuzz
