#pragma once
// What the document asks of its views. The shell's level view implements it; engine tests use a
// recording fake. UpdateView runs on the user-interface thread. The playback calls (IsLoopMode,
// AdvancePlayCursor, MovePlayCursor from playback, OnPlaybackEnded) are raised on the playback
// thread: the view must carry them over to the user-interface thread in order and answer
// IsLoopMode without blocking.

#include <cstdint>

namespace zdocument {

class DocumentView {
  public:
    virtual ~DocumentView() = default;
    // The document's content changed: redraw.
    virtual void UpdateView() = 0;
    virtual bool IsLoopMode() = 0;
    virtual void AdvancePlayCursor() = 0;
    virtual void MovePlayCursor(std::uint32_t position) = 0;
    virtual void ScrollToPlayCursor() = 0;
    virtual void OnPlaybackEnded() = 0;
};

}  // namespace zdocument
