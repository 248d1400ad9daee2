// Preloaded into a program under test (LD_PRELOAD) to make one read of one file fail, as a disk
// that gives up does. Counts the pread calls on files whose path contains ZTEST_FAIL_PREAD_PATH;
// call number ZTEST_FAIL_PREAD_AT (from 1) fails: with EIO, or with ZTEST_FAIL_PREAD_MODE=eof as
// an early end of the file. With ZTEST_FAIL_PREAD_AT=0 nothing fails, and the count is written to
// the file ZTEST_FAIL_PREAD_COUNT when the program ends.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

std::atomic<long> gCalls{0};

bool Watched(int fd) {
    const char* part = std::getenv("ZTEST_FAIL_PREAD_PATH");
    if (part == nullptr || *part == '\0') {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n < 0) {
        return false;
    }
    path[n] = '\0';
    return std::strstr(path, part) != nullptr;
}

ssize_t Intercept(PreadFn real, int fd, void* buffer, size_t count, off_t offset) {
    if (Watched(fd)) {
        const long call = ++gCalls;
        const char* at = std::getenv("ZTEST_FAIL_PREAD_AT");
        if (at != nullptr && call == std::atol(at)) {
            const char* mode = std::getenv("ZTEST_FAIL_PREAD_MODE");
            if (mode != nullptr && std::strcmp(mode, "eof") == 0) {
                return 0;
            }
            errno = EIO;
            return -1;
        }
    }
    return real(fd, buffer, count, offset);
}

struct CountReport {
    ~CountReport() {
        const char* to = std::getenv("ZTEST_FAIL_PREAD_COUNT");
        if (to == nullptr) {
            return;
        }
        if (std::FILE* out = std::fopen(to, "w")) {
            std::fprintf(out, "%ld\n", gCalls.load());
            std::fclose(out);
        }
    }
} gReport;

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = reinterpret_cast<PreadFn>(::dlsym(RTLD_NEXT, "pread"));
    return Intercept(real, fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = reinterpret_cast<PreadFn>(::dlsym(RTLD_NEXT, "pread64"));
    return Intercept(real, fd, buffer, count, offset);
}
}
