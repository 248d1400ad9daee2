/*
 * Finds or starts a PulseAudio server for the tests and records what its null sink plays.
 * EnsureAudioServer settles once per process which server is used and may change the environment,
 * so it has to come before SinkLock and MonitorCapture, which depend on that environment.
 * OwnAudioServer runs apart from it with its own folder and socket. MonitorCapture passes parec's
 * output through a pipe to a reader thread, which shares the collected bytes and arrival times
 * with the callers under a mutex.
 */
#include "tests/support/audio_server.h"

#include <fcntl.h>
#include <sys/file.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace ztest {

namespace {

bool ServerAnswers() {
    // A missing pactl also gives a nonzero status, so it counts as no server.
    return std::system("pactl info >/dev/null 2>&1") == 0;
}

// Stopped when the test program exits; should it crash, the server leaves by itself once idle.
class PrivateServer {
  public:
    std::string Start() {
        if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
            return "no audio server answers and pulseaudio is not installed";
        }
        char pattern[] = "/tmp/zaudio-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return "cannot make a runtime folder for the audio server";
        }
        // The environment is changed before the launch because the server, the pactl probe and
        // later clients all inherit it. PULSE_SERVER has to go, as it would otherwise take
        // precedence over the runtime folder.
        dir_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (dir_ + "/pulse").c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        // With -n no default configuration is loaded, so the server has just the modules named
        // here.
        const std::string command = "pulseaudio -D -n --exit-idle-time=10 --log-target=file:" + dir_ +
                                    "/pulse.log --load='module-null-sink sink_name=ci_sink norewinds=1 "
                                    "sink_properties=device.description=CI-Null-Sink' "
                                    "--load='module-null-sink sink_name=default_sink "
                                    "sink_properties=device.description=Default-Null-Sink' "
                                    "--load=module-native-protocol-unix 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            return "the private audio server did not start (see " + dir_ + "/pulse.log)";
        }
        // Up to 50 probes with 100 ms between them, so about 5 seconds plus the time pactl itself
        // takes.
        for (int i = 0; i < 50; ++i) {
            if (ServerAnswers()) {
                return "";
            }
            ::usleep(100000);
        }
        return "the private audio server does not answer";
    }

    void Stop() {
        // An empty dir_ means no folder was made or it is already removed, which makes a repeated
        // call harmless.
        if (dir_.empty()) {
            return;
        }
        std::ifstream pidFile(dir_ + "/pulse/pid");
        pid_t pid = 0;
        if (pidFile >> pid && pid > 0 && ::kill(pid, SIGTERM) == 0) {
            // Its folder goes only once it has stopped writing there.
            for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) {
                ::usleep(10000);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }

  private:
    std::string dir_;
};

}  // namespace

std::string EnsureAudioServer() {
    // The static initializer runs once, so a failure is remembered and later calls return the same
    // reason without a new attempt.
    static const std::string reason = [] {
        if (ServerAnswers()) {
            return std::string();
        }
        static PrivateServer server;
        // Registered after the server object is constructed, so at exit the handler runs before
        // that object is destroyed. Registering ahead of Start also covers a start that fails
        // halfway.
        std::atexit([] { server.Stop(); });
        return server.Start();
    }();
    return reason;
}

OwnAudioServer::OwnAudioServer() {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
        failure_ = "pulseaudio is not installed";
        return;
    }
    char pattern[] = "/tmp/zaudio-own-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        failure_ = "cannot make a runtime folder for an audio server";
        return;
    }
    dir_ = pattern;
    // The variables stand in front of the command and so reach only this server. An idle time of
    // -1 keeps it from leaving by itself, which is why Kill has to end it.
    const std::string command = "XDG_RUNTIME_DIR=" + dir_ + " PULSE_RUNTIME_PATH=" + dir_ +
                                "/pulse pulseaudio -D -n --exit-idle-time=-1 --log-target=file:" + dir_ +
                                "/pulse.log --load='module-null-sink sink_name=own_sink norewinds=1' "
                                "--load='module-native-protocol-unix socket=" +
                                dir_ + "/native' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        failure_ = "an audio server of the test's own did not start (see " + dir_ + "/pulse.log)";
        return;
    }
    const std::string probe = "PULSE_SERVER=" + Address() + " pactl info >/dev/null 2>&1";
    for (int i = 0; i < 50; ++i) {
        std::ifstream pidFile(dir_ + "/pulse/pid");
        // Both are needed: the pid for Kill, the answer to show that the socket accepts clients.
        // If only the pid was found, it is kept and the destructor still ends the process.
        if (pidFile >> pid_ && pid_ > 0 && std::system(probe.c_str()) == 0) {
            return;
        }
        ::usleep(100000);
    }
    failure_ = "an audio server of the test's own does not answer";
}

OwnAudioServer::~OwnAudioServer() {
    Kill();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

void OwnAudioServer::Kill() {
    if (pid_ <= 0) {
        return;
    }
    if (::kill(pid_, SIGKILL) == 0) {
        // Signal 0 only tests whether the process exists. The daemon has detached and is no child
        // to wait for, so this polls for up to 200 x 10 ms = 2 seconds.
        for (int i = 0; i < 200 && ::kill(pid_, 0) == 0; ++i) {
            ::usleep(10000);
        }
    }
    // Forgetting the pid keeps a second call from signalling an unrelated process that was given
    // the same number.
    pid_ = -1;
}

SinkLock::SinkLock() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string path = std::string(runtime != nullptr ? runtime : "/tmp") + "/zorvel-test-sink.lock";
    // Close-on-exec matters because a child that inherited the descriptor would keep the lock held
    // after the destructor closes it. A second SinkLock in the same process opens the file anew
    // and waits for the first, so they must not be nested.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

SinkLock::~SinkLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

MonitorCapture::MonitorCapture() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes to the pipe as its standard output. The parent closes its own write end
    // after the spawn, otherwise the reader would never see end of file.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const char* argv[] = {"parec",        "--raw",           "--format=s16le",
                          "--rate=44100", "--channels=2",    "--latency-msec=10",
                          "-d",           "ci_sink.monitor", nullptr};
    if (::posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    fd_ = pipeFds[0];
    if (pid_ <= 0) {
        return;
    }
    reader_ = std::thread([this] {
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), chunk, chunk + n);
            // Each entry holds the total byte count after a read, so the ends rise strictly and
            // ArrivalOf can take the first match.
            arrivals_.emplace_back(bytes_.size(), Clock::now());
        }
    });
}

MonitorCapture::~MonitorCapture() {
    Stop();
}

bool MonitorCapture::WaitUntilRunning() {
    // At most 300 x 10 ms = 3 seconds. The lock is released before each sleep so that the reader
    // can append.
    for (int i = 0; i < 300 && Started(); ++i) {
        {
            std::lock_guard lock(mutex_);
            if (!bytes_.empty()) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The order matters: ending parec closes the write end, the reader then gets end of file and can
// be joined, and only after that is the descriptor it reads from closed. Each step resets its
// state, so the destructor may call this again.
void MonitorCapture::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::vector<std::int16_t> MonitorCapture::Samples() {
    std::lock_guard lock(mutex_);
    // An odd last byte, half a sample from a split read, is left out.
    std::vector<std::int16_t> samples(bytes_.size() / 2);
    std::memcpy(samples.data(), bytes_.data(), samples.size() * 2);
    return samples;
}

MonitorCapture::Clock::time_point MonitorCapture::ArrivalOf(std::uint64_t offset) {
    std::lock_guard lock(mutex_);
    // After reads of 4096 and 1000 bytes the ends are 4096 and 5096: offset 4095 belongs to the
    // first read, 4096 to the second, and 5096 has not arrived, which gives max().
    for (const auto& [end, time] : arrivals_) {
        if (end > offset) {
            return time;
        }
    }
    return Clock::time_point::max();
}

}  // namespace ztest
