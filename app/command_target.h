#pragma once
// One link of the command route: the active view, then its document, then the main frame, then the
// application. The first link that knows a command decides whether it is enabled and carries it out;
// a command no link knows stays disabled.

namespace zapp {

struct CommandState {
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    // True when this link handles `id`; it then sets `state` (enabled by default).
    virtual bool UpdateCommand(int id, CommandState& state) = 0;
    // Carries out `id`; only called after UpdateCommand answered true with the command enabled.
    virtual void OnCommand(int id) = 0;
};

}  // namespace zapp
