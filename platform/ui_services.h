#pragma once
// What the engine asks of the shell: message boxes, the wait cursor and the progress bar.
// The application implements it with Qt; the command line answers from its options; tests record calls.
// Calls come from the user-interface thread, except UserNotice's message, which the player may raise
// on its playback thread (the Qt implementation carries it over to the GUI thread).

#include <string>

namespace zplatform {

enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

class UiServices {
  public:
    virtual ~UiServices() = default;
    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                      MessageButtons buttons) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual void SetProgressRange(int low, int high) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual void ShowProgress() = 0;
    virtual void HideProgress() = 0;
};

// Answers every question with OK and shows nothing: the default until the shell installs its own.
class SilentUiServices final : public UiServices {
  public:
    MessageAnswer ShowMessage(const std::string&, const std::string&, MessageButtons) override {
        return MessageAnswer::Ok;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void ShowProgress() override {}
    void HideProgress() override {}
};

UiServices& CurrentUiServices();
// Installs `services` (not owned) or, with nullptr, the silent default again.
void InstallUiServices(UiServices* services);

}  // namespace zplatform
