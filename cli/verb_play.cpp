// zmp3 play [--range A-B | --around A-B] [--loop N] [--device N] FILE: opens FILE as a document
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
#include "cli/options.h"
#include "cli/verbs.h"
#include "document/clip_block.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/setting_keys.h"
#include "platform/settings.h"
#include "platform/ui_services.h"
#include "platform/wave_out.h"

namespace zmp3 {

namespace {

constexpr const char* kPlayHelp =
    "usage: zmp3 play [--range A-B | --around A-B] [--loop N] [--device N] [OP...] FILE\n"
    "Opens FILE as the editor does, applies the operations of 'zmp3 edit' (OP, in order; nothing is\n"
    "saved) and plays the edited stream through the editor's player: all of it, the frames A to B\n"
    "(--range; positions or times as zmp3 edit reads them, both ends included, against the edited\n"
    "stream), or everything but them (--around: 0 to A, then B to the last frame). --loop N plays\n"
    "the range N times in all. Example: zmp3 play a.mp3 --fade-out 50-115 --range 40-115\n"
    "Prints the number of frames played, the last frame of a range included. Ctrl+C stops.\n"
    "The device is N (see 'zmp3 devices'), else the one the editor's Configuration dialog chose\n"
    "(its \"audio device\" setting, read from the editor's settings file; --device does not change\n"
    "it), else the first that plays. Devices below the chosen one are tried when it cannot play\n"
    "16-bit stereo at the file's rate. ZORVEL_AUDIO=virtual plays on the\n"
    "silent test device (ZORVEL_AUDIO_SPEED=N plays N times faster there).\n"
    "Exit code 130 when stopped by Ctrl+C; 1 also when playback could not start or the audio\n"
    "device went away during the play.\n";

// Written by the signal handler and polled by WaitForEnd, hence volatile sig_atomic_t, which a
// handler may store to.
volatile std::sig_atomic_t interrupted = 0;

// Only sets the flag: a signal handler may neither lock a mutex nor notify a condition variable,
// so WaitForEnd has to look for the flag itself.
extern "C" void OnInterrupt(int) {
    interrupted = 1;
}

// The whole text must be one decimal number. "12x" stops at the x and is refused, though value is
// 12 by then; an empty text, "-1" and a number too large for 32 bits fail in from_chars.
bool ParseNumber(std::string_view text, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Stands in for the level view: counts played frames, answers loop mode for the passes left and
// wakes the main thread at the end. Called on the playback thread.
class PlayCounter final : public zdocument::DocumentView {
  public:
    explicit PlayCounter(std::uint32_t passes) : passesLeft_(passes) {}

    void UpdateView() override {}
    // Each call that answers true uses up one pass, so this is no plain query. With --loop 3 the
    // answers are true, true, false: two repeats after the first pass, three passes in all.
    bool IsLoopMode() override {
        std::lock_guard lock(mutex_);
        if (passesLeft_ > 1) {
            --passesLeft_;
            return true;
        }
        return false;
    }
    void AdvancePlayCursor() override { Count(); }
    // A jump of the cursor, whatever its target, counts as one frame just as a step does.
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
        // The end is looked at before the interrupt, so a play that has already ended counts as
        // complete even if Ctrl+C came as well.
        while (!ended_) {
            if (interrupted != 0) {
                return false;
            }
            // The end of the play wakes this at once through changed_, but Ctrl+C cannot, so the
            // wait is cut into 50 ms slices to see the flag soon. A spurious wake-up only goes
            // round the loop again.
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
    constexpr std::string_view kVerb = "play";
    std::vector<OptionSpec> specs = {
        {"range", 0, true}, {"around", 0, true}, {"loop", 0, true}, {"device", 0, true}};
    // The edit operations are parsed along with this verb's own options; the loop below takes each
    // name it does not know for an operation.
    const auto operations = EditOperationSpecs();
    specs.insert(specs.end(), operations.begin(), operations.end());
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kPlayHelp, specs, args, line)) {
        return *done;
    }
    if (line.operands.size() != 1) {
        return UsageError(
            kVerb, line.operands.empty() ? "no input FILE" : "unexpected operand '" + line.operands[1] + "'");
    }
    const std::string file = line.operands[0];
    std::string rangeText;
    bool around = false;
    std::uint32_t passes = 1;
    std::vector<std::pair<std::string, std::string>> ops;
    for (const GivenOption& option : line.options) {
        if (option.name == "range" || option.name == "around") {
            if (!rangeText.empty()) {
                return UsageError(kVerb, "--range and --around name one range, once");
            }
            rangeText = option.value;
            around = option.name == "around";
        } else if (option.name == "loop") {
            // Zero is refused here because PlayCounter would treat it like 1 and play the range
            // once.
            if (!ParseNumber(option.value, passes) || passes == 0) {
                return UsageError(kVerb, "--loop wants a count of at least 1");
            }
        } else if (option.name == "device") {
            std::uint32_t device = 0;
            // The setting is stored as an int, so a number above INT32_MAX would not survive the
            // cast below.
            if (!ParseNumber(option.value, device) || device > INT32_MAX) {
                return UsageError(kVerb, "--device wants a device number");
            }
            // PlayRange and PlayAroundRange take no device argument; the choice goes through the
            // current settings and so must be made before the play starts.
            zplatform::CurrentSettings().SetInt(zplatform::kSettingsSection, zplatform::kAudioDeviceValue,
                                                static_cast<int>(device));
            // The device's name, when the editor stored one, would otherwise choose for it.
            zplatform::CurrentSettings().SetString(zplatform::kSettingsSection,
                                                   zplatform::kAudioDeviceNameValue, "");
        } else {
            // Kept in command-line order, since each operation works on the stream the ones before
            // it left.
            ops.emplace_back("--" + option.name, option.value);
        }
    }

    CliUi ui(kVerb, true);
    int code = 0;
    {
        zdocument::CZorvelMP3Doc doc;
        // Declared after doc and so destroyed before it: the view must be removed before this
        // scope ends. The early returns below come before AddView and need no removal.
        PlayCounter counter(passes);
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (!OpenEditDocument(kVerb, doc, file)) {
            return kExitFailed;
        }
        for (const auto& [op, value] : ops) {
            if (const int refused = ApplyEditOperation(kVerb, doc, op, value); refused != kExitOk) {
                // The clip store belongs to the process, not to doc, so it is emptied by hand on
                // each way out once operations may have run.
                zdocument::ProcessClipStore().FreeCurrent();
                return refused;
            }
        }
        bool ready = true;
        if (ready && !doc.HasFrames()) {
            Report(kVerb, "the edited stream is empty");
            ready = false;
        }
        // Parsed only now, after the operations, because positions and times refer to the edited
        // stream. An empty stream has been reported already and gets no second message.
        if (ready && !rangeText.empty() && !ParseEditRange(doc, rangeText, first, last)) {
            Report(kVerb,
                   rangeText + " is no range of the " + std::to_string(doc.GetFrameCount()) + " frames");
            ready = false;
        }
        if (!ready) {
            zdocument::ProcessClipStore().FreeCurrent();
            return kExitUsage;
        }
        // Without a range, first stays 0 and last is the final frame; the HasFrames check keeps
        // the subtraction from wrapping below zero.
        if (rangeText.empty()) {
            last = doc.GetFrameCount() - 1;
        }
        // Added before the play starts so that no cursor step or end notice is missed.
        doc.AddView(&counter);
        // Cleared before the handler goes in, so that only a Ctrl+C from here on stops the play.
        interrupted = 0;
        auto* previous = std::signal(SIGINT, OnInterrupt);
        const int started = around ? doc.PlayAroundRange(first, last) : doc.PlayRange(first, last);
        // When nothing started there is no end to wait for, so WaitForEnd is skipped.
        if (started == 0) {
            code = 1;
        } else if (!counter.WaitForEnd()) {
            doc.StopPlay();
            // The shell convention for a process ended by a signal: 128 plus SIGINT, which is 2.
            code = 130;
        }
        std::signal(SIGINT, previous);
        // Once the playback thread has ended, any message it had to give has been given.
        doc.ShutdownPlayer();
        // A message given during the play turns success into failure, while 130 for an interrupt
        // is kept.
        if (code == 0 && ui.told.load() > 0) {
            code = 1;
        }
        // Only after ShutdownPlayer, when the playback thread can no longer be calling into
        // counter.
        doc.RemoveView(&counter);
        // The cursor takes two steps more than there were buffers when a play ends by itself.
        const std::uint64_t played = std::min<std::uint64_t>(counter.Played(), doc.BuffersWritten());
        std::printf("%llu frames played\n", static_cast<unsigned long long>(played));
        zdocument::ProcessClipStore().FreeCurrent();
    }
    return code;
}

}  // namespace zmp3
