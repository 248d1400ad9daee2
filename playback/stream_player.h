#pragma once
// Placeholder until the player lands: the document already derives from it.

namespace zplayback {

class CStreamPlayer {
  public:
    virtual ~CStreamPlayer() = default;
};

}  // namespace zplayback
