#pragma once
// What the engine asks of the shell: message boxes, the wait cursor and the progress bar.
// The application implements it with Qt; the command line answers from its options; tests record calls.
// Calls come from the user-interface thread, except the message the player may raise on its
// playback thread (the Qt implementation carries it over to the GUI thread).

#include <string>

namespace zplatform {

enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

class UiServices {
  public:
    virtual ~UiServices() = default;
    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                      MessageButtons buttons) = 0;
    // Asks before a save replaces a file that a plain save must not replace unasked (one without
    // write permission, one with other hard links). A shell that asks nobody (the command line)
    // answers from its options instead.
    virtual MessageAnswer ConfirmReplace(const std::string& text, const std::string& caption) {
        return ShowMessage(text, caption, MessageButtons::OkCancel);
    }
    // Shells without a cursor or a progress bar (the command line, tests) keep these as they are.
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    virtual void SetProgressRange(int /*low*/, int /*high*/) {}
    virtual void SetProgressPos(int /*pos*/) {}
    virtual void ShowProgress() {}
    virtual void HideProgress() {}
};

// Answers every question with OK and shows nothing: the default until the shell installs its own.
class SilentUiServices final : public UiServices {
  public:
    MessageAnswer ShowMessage(const std::string&, const std::string&, MessageButtons) override {
        return MessageAnswer::Ok;
    }
};

UiServices& CurrentUiServices();
// Installs `services` (not owned) or, with nullptr, the silent default again.
void InstallUiServices(UiServices* services);

// Makes `services` (not owned) the calling thread's own while this lives, ahead of the installed
// ones: a worker that opens a document before the shell takes it keeps its progress and messages
// away from the shell's windows, which belong to another thread.
class ThreadUiServices {
  public:
    explicit ThreadUiServices(UiServices& services);
    ~ThreadUiServices();
    ThreadUiServices(const ThreadUiServices&) = delete;
    ThreadUiServices& operator=(const ThreadUiServices&) = delete;

  private:
    UiServices* previous_;
};

// The wait cursor of the installed shell for as long as it lives.
class WaitCursor {
  public:
    WaitCursor() { CurrentUiServices().BeginWaitCursor(); }
    ~WaitCursor() { CurrentUiServices().EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The progress bar of the installed shell, shown for as long as this lives.
class ShownProgress {
  public:
    ShownProgress() { CurrentUiServices().ShowProgress(); }
    ~ShownProgress() { CurrentUiServices().HideProgress(); }
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;
};

}  // namespace zplatform
