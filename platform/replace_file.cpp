#include "platform/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zplatform {

namespace {

// Linux gives up following a path after 40 links.
constexpr int kMaxLinks = 40;
constexpr int kMaxNameAttempts = 100;

// The new files that exist right now, for the signal handler to remove. A slot is written only
// while its state says nobody may read it, so the handler never sees half a path.
constexpr int kSlots = 8;
constexpr std::size_t kSlotPathBytes = 4096;
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };
struct TempSlot {
    std::atomic<int> state{kFree};
    char path[kSlotPathBytes];
};
TempSlot gSlots[kSlots];
const int kCleanupSignals[] = {SIGINT, SIGTERM};

// Runs on whichever thread the signal reaches, so it only unlinks and re-raises (both
// async-signal-safe). SA_RESETHAND has put the default action back: once this returns, the raised
// signal ends the process as it would have without us.
void RemoveTempFilesAndDie(int signal) {
    for (TempSlot& slot : gSlots) {
        if (slot.state.load(std::memory_order_acquire) == kReady) {
            ::unlink(slot.path);
        }
    }
    ::raise(signal);
}

// Only where the signal would end the process anyway: a process that ignores or handles it itself
// keeps its own way.
void InstallCleanupHandlers() {
    for (const int signal : kCleanupSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveTempFilesAndDie;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanupSignals) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

int RegisterTemp(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.size() >= kSlotPathBytes) {
        return -1;
    }
    InstallCleanupHandlers();
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (gSlots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
            std::memcpy(gSlots[i].path, text.c_str(), text.size() + 1);
            gSlots[i].state.store(kReady, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void UnregisterTemp(int slot) {
    if (slot >= 0 && slot < kSlots) {
        gSlots[slot].state.store(kFree, std::memory_order_release);
    }
}

// Holds SIGINT and SIGTERM back on this thread while a new file and its registration (or its
// rename and the end of its registration) must happen together.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kCleanupSignals) {
            sigaddset(&set, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t old_;
};

std::filesystem::path FolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

std::string FreshTempName() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<std::uint64_t> counter{0};
        bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(::getpid()) << 32) ^
               (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    }
    char name[32];
    std::snprintf(name, sizeof name, ".zorvel-%012llx.tmp",
                  static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFULL));
    return name;
}

ReplaceTarget InspectTarget(const std::filesystem::path& path) {
    ReplaceTarget target;
    target.path = path;
    std::filesystem::path at = path;
    struct stat info {};
    for (int links = 0;; ++links) {
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                target.error = errno;
            }
            target.resolved = at;
            return target;
        }
        if (!S_ISLNK(info.st_mode)) {
            break;
        }
        if (links == kMaxLinks) {
            target.error = ELOOP;
            return target;
        }
        char link[4096];
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0) {
            target.error = errno;
            return target;
        }
        link[n] = '\0';
        const std::filesystem::path next(link);
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    target.resolved = at;
    target.exists = true;
    target.isRegular = S_ISREG(info.st_mode);
    target.hardLinked = target.isRegular && info.st_nlink > 1;
    target.mode = info.st_mode & 07777;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    target.device = info.st_dev;
    target.inode = info.st_ino;
    // The superuser may write any file, so a file that nobody may write counts as protected too.
    target.writeProtected = target.isRegular && (::faccessat(AT_FDCWD, at.c_str(), W_OK, AT_EACCESS) != 0 ||
                                                 (target.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0);
    return target;
}

ReplacementFile::~ReplacementFile() {
    if (pending_) {
        Abort();
    }
}

bool ReplacementFile::Create(const ReplaceTarget& target) {
    if (pending_) {
        Abort();
    }
    error_ = 0;
    if (target.error != 0) {
        error_ = target.error;
        return false;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(FolderOf(target.resolved), ec);
    if (ec) {
        error_ = ec.value();
        return false;
    }
    // An existing target's content may be private: the new file opens to nobody else until it has
    // the target's permission bits.
    const bool keepMode = target.exists && target.isRegular;
    const mode_t createMode = keepMode ? S_IRUSR | S_IWUSR : 0644;
    int fd = -1;
    {
        SignalsHeld held;
        for (int attempt = 0; attempt < kMaxNameAttempts && fd < 0; ++attempt) {
            tempPath_ = folder / FreshTempName();
            fd = ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            error_ = errno;
            tempPath_.clear();
            return false;
        }
        slot_ = RegisterTemp(tempPath_);
    }
    pending_ = true;
    target_ = target.resolved;
    output_ = File::Adopt(fd);
    if (keepMode) {
        // Only the superuser may give a file away; an owner may still hand it to one of its groups.
        if (::fchown(fd, target.owner, target.group) != 0) {
            (void)::fchown(fd, static_cast<uid_t>(-1), target.group);
        }
        // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
        if (::fchmod(fd, target.mode) != 0) {
            error_ = errno;
            Abort();
            return false;
        }
    }
    return true;
}

void ReplacementFile::Reserve(std::uint64_t bytes) {
    if (pending_ && bytes > 0) {
        // Even a refusal may have taken some blocks.
        (void)::fallocate(output_.Descriptor(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
        reserved_ = true;
    }
}

bool ReplacementFile::Commit(bool flushToDisk) {
    if (!pending_) {
        return false;
    }
    struct stat written {};
    if (reserved_ && ::fstat(output_.Descriptor(), &written) == 0) {
        // Cutting the file at its own size drops the reserved blocks past its end.
        (void)::ftruncate(output_.Descriptor(), written.st_size);
    }
    if (flushToDisk && !output_.Sync()) {
        error_ = errno;
        Abort();
        return false;
    }
    {
        SignalsHeld held;
        if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
            error_ = errno;
            ::unlink(tempPath_.c_str());
            UnregisterTemp(slot_);
            slot_ = -1;
            pending_ = false;
            output_.Close();
            return false;
        }
        UnregisterTemp(slot_);
        slot_ = -1;
        pending_ = false;
    }
    if (!flushToDisk) {
        return true;
    }
    // The rename itself lives in the folder: without this, a power cut may bring the old file back.
    const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

void ReplacementFile::Abort() {
    if (!pending_) {
        return;
    }
    output_.Close();
    SignalsHeld held;
    ::unlink(tempPath_.c_str());
    UnregisterTemp(slot_);
    slot_ = -1;
    pending_ = false;
}

}  // namespace zplatform
