#pragma once
// The level view as a link of the command route: the view's commands by number, with the rules that
// enable them, carried out by the view's own operations.

#include <memory>

#include "app/command_target.h"
#include "view/zorvel_mp3_view.h"

namespace zdocument {
class CZorvelMP3Doc;
}

namespace zapp {

// Keeps the engine document alive for as long as a view of it exists: the view's last act is to
// remove itself from the document, which may happen after the shell has let the document go.
struct CDocumentHold {
    std::shared_ptr<zdocument::CZorvelMP3Doc> held;
};

class CViewPane final : private CDocumentHold, public zview::CZorvelMP3View, public CommandTarget {
  public:
    CViewPane(std::shared_ptr<zdocument::CZorvelMP3Doc> document, QWidget* parent);

    bool UpdateCommand(int id, CommandState& state) override;
    void OnCommand(int id) override;
};

}  // namespace zapp
