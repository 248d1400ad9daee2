#include "platform/file_mapping.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace zplatform {

namespace {

std::size_t PageSize() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// The mapping the current thread reads under ReadGuarded, and where to go back to.
struct Guard {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
    sigjmp_buf jump;
    Guard* outer = nullptr;
};

thread_local Guard* tGuard = nullptr;
struct sigaction gPrevious {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    const Guard* guard = tGuard;
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    if (guard != nullptr && address >= guard->begin && address < guard->end) {
        siglongjmp(const_cast<Guard*>(guard)->jump, 1);
    }
    // Not a read of ours: as if this handler were not there.
    if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
        gPrevious.sa_sigaction(signal, info, context);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(signal);
        return;
    }
    // Returning repeats the faulting access, which now ends the process as it would have.
    ::signal(signal, SIG_DFL);
}

void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPrevious);
    });
}

}  // namespace

FileMapping::~FileMapping() {
    Unmap();
}

bool FileMapping::Map(const File& file, std::uint64_t bytes) {
    Unmap();
    if (bytes == 0 || !file.IsOpen() || bytes > SIZE_MAX) {
        return false;
    }
    void* at = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
    if (at == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<const std::uint8_t*>(at);
    size_ = static_cast<std::size_t>(bytes);
    released_ = 0;
    return true;
}

void FileMapping::Unmap() {
    if (data_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = nullptr;
        size_ = 0;
        released_ = 0;
    }
}

void FileMapping::ReleaseBefore(std::uint64_t offset) {
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset, size_)) / PageSize() * PageSize();
    if (data_ == nullptr || end <= released_) {
        return;
    }
    // The mapping is private and never written, so dropping its pages loses nothing.
    ::madvise(const_cast<std::uint8_t*>(data_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

bool ReadGuarded(const FileMapping& mapping, void (*work)(void*), void* context) {
    InstallHandler();
    Guard guard;
    guard.begin = mapping.Data();
    // A fault may name any byte of the last page.
    guard.end = mapping.Data() + (mapping.Size() + PageSize() - 1) / PageSize() * PageSize();
    guard.outer = tGuard;
    if (sigsetjmp(guard.jump, 1) != 0) {
        tGuard = guard.outer;
        return false;
    }
    tGuard = &guard;
    work(context);
    tGuard = guard.outer;
    return true;
}

}  // namespace zplatform
