// zmp3 play FILE [--range A-B | --around A-B] [--loop N] [--device N]: opens FILE as a document
// and plays it, or a range of its frames, through the document's player, exactly as the editor
// does (levels, relinking across joins, one buffer per frame), printing the frames played.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/edit_operations.h"
#include "cli/verbs.h"
#include "document/clip_block.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/settings.h"
#include "platform/ui_services.h"

namespace zmp3 {

namespace {

constexpr const char* kPlayHelp =
    "usage: zmp3 play FILE [--range A-B | --around A-B] [--loop N] [--device N] [OP...]\n"
    "Opens FILE as the editor does, applies the operations of 'zmp3 edit' (OP, in order; nothing is\n"
    "saved) and plays the edited stream through the editor's player: all of it, the frames A to B\n"
    "(--range; positions or times as zmp3 edit reads them, both ends included, against the edited\n"
    "stream), or everything but them (--around: 0 to A, then B to the last frame). --loop N plays\n"
    "the range N times in all. Example: zmp3 play a.mp3 --fade-out 50-115 --range 40-115\n"
    "Prints the number of frames played: the last frame of a range that does not loop is not\n"
    "played. Ctrl+C stops.\n"
    "The device is N (see 'zmp3 devices'), else the \"audio device\" setting; devices below it are\n"
    "tried when it cannot play 16-bit stereo at the file's rate. ZORVEL_AUDIO=virtual plays on the\n"
    "silent test device (ZORVEL_AUDIO_SPEED=N plays N times faster there).\n"
    "Exit code 0 when played to the end, 130 when stopped by Ctrl+C, 1 when playback could not\n"
    "start, 2 for bad arguments or an unreadable file.\n";

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int) {
    interrupted = 1;
}

bool ParseNumber(std::string_view text, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Messages go to the terminal; questions are answered with OK.
class TerminalUi final : public zplatform::UiServices {
  public:
    zplatform::MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                         zplatform::MessageButtons) override {
        // One line per message: the document's texts break lines for a dialog box.
        std::string line = text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "zmp3 play: %s: %s\n", caption.c_str(), line.c_str());
        return zplatform::MessageAnswer::Ok;
    }
};

// Stands in for the level view: counts played frames, answers loop mode for the passes left and
// wakes the main thread at the end. Called on the playback thread.
class PlayCounter final : public zdocument::DocumentView {
  public:
    explicit PlayCounter(std::uint32_t passes) : passesLeft_(passes) {}

    void UpdateView() override {}
    bool IsLoopMode() override {
        std::lock_guard lock(mutex_);
        if (passesLeft_ > 1) {
            --passesLeft_;
            return true;
        }
        return false;
    }
    void AdvancePlayCursor() override { Count(); }
    void MovePlayCursor(std::uint32_t) override { Count(); }
    void ScrollToPlayCursor() override {}
    void OnPlaybackEnded() override {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    // True when the play ended by itself, false when interrupted.
    bool WaitForEnd() {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            if (interrupted != 0) {
                return false;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }
    std::uint64_t Played() {
        std::lock_guard lock(mutex_);
        return played_;
    }

  private:
    void Count() {
        std::lock_guard lock(mutex_);
        ++played_;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t passesLeft_;
    std::uint64_t played_ = 0;
    bool ended_ = false;
};

}  // namespace

int RunPlay(Args args) {
    std::string_view file;
    std::string_view rangeText;
    bool around = false;
    std::uint32_t passes = 1;
    std::uint32_t device = 0;
    bool hasDevice = false;
    std::vector<std::pair<std::string_view, std::string_view>> ops;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            std::fputs(kPlayHelp, stdout);
            return 0;
        }
        if ((arg == "--range" || arg == "--around") && hasValue && rangeText.empty()) {
            rangeText = args[++i];
            around = arg == "--around";
        } else if (arg == "--loop" && hasValue) {
            if (!ParseNumber(args[++i], passes) || passes == 0) {
                std::fputs("zmp3 play: --loop wants a count of at least 1\n", stderr);
                return 2;
            }
        } else if (arg == "--device" && hasValue) {
            if (!ParseNumber(args[++i], device)) {
                std::fputs("zmp3 play: --device wants a device number\n", stderr);
                return 2;
            }
            hasDevice = true;
        } else if (arg.starts_with("--") && arg != "--range" && arg != "--around") {
            if (!EditOperationTakesValue(arg)) {
                ops.emplace_back(arg, std::string_view());
            } else if (hasValue) {
                ops.emplace_back(arg, args[++i]);
            } else {
                std::fprintf(stderr, "zmp3 play: %.*s needs a value\n", static_cast<int>(arg.size()),
                             arg.data());
                return 2;
            }
        } else if (file.empty() && !arg.starts_with("--")) {
            file = arg;
        } else {
            std::fputs(kPlayHelp, stderr);
            return 2;
        }
    }
    if (file.empty()) {
        std::fputs(kPlayHelp, stderr);
        return 2;
    }

    TerminalUi ui;
    zplatform::InstallUiServices(&ui);
    if (hasDevice) {
        zplatform::CurrentSettings().SetInt("Settings", "audio device", static_cast<int>(device));
    }
    int code = 0;
    {
        zdocument::CZorvelMP3Doc doc;
        PlayCounter counter(passes);
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        bool ready = OpenEditDocument(doc, std::string(file));
        for (std::size_t k = 0; ready && k < ops.size(); ++k) {
            ready = ApplyEditOperation(doc, ops[k].first, ops[k].second);
        }
        if (ready && !doc.HasFrames()) {
            std::fputs("zmp3 play: the edited stream is empty\n", stderr);
            ready = false;
        }
        if (ready && !rangeText.empty() && !ParseEditRange(doc, rangeText, first, last)) {
            std::fprintf(stderr, "zmp3 play: %.*s is no range of the %u frames\n",
                         static_cast<int>(rangeText.size()), rangeText.data(), doc.GetFrameCount());
            ready = false;
        }
        if (!ready) {
            zdocument::ProcessClipStore().FreeCurrent();
            zplatform::InstallUiServices(nullptr);
            return 2;
        }
        if (rangeText.empty()) {
            last = doc.GetFrameCount() - 1;
        }
        doc.AddView(&counter);
        interrupted = 0;
        auto* previous = std::signal(SIGINT, OnInterrupt);
        const int started = around ? doc.PlayAroundRange(first, last) : doc.PlayRange(first, last);
        if (started == 0) {
            code = 1;
        } else if (!counter.WaitForEnd()) {
            doc.StopPlay();
            code = 130;
        }
        std::signal(SIGINT, previous);
        doc.ShutdownPlayer();
        doc.RemoveView(&counter);
        // The cursor takes two steps more than there were buffers when a play ends by itself.
        const std::uint64_t played = std::min<std::uint64_t>(counter.Played(), doc.BuffersWritten());
        std::printf("%llu frames played\n", static_cast<unsigned long long>(played));
        zdocument::ProcessClipStore().FreeCurrent();
    }
    zplatform::InstallUiServices(nullptr);
    return code;
}

}  // namespace zmp3
