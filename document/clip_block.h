#pragma once
// The clipboard block: copies of frame entries, each holding a reference on its source, kept in
// this process. A system clipboard carries only a token naming the block and this instance; a
// token from another instance, or for a block since replaced, names nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/frame_entry.h"

namespace zdocument {

struct ClipBlock {
    std::uint32_t count = 0;
    // The copying document's layer code; a paste into a document of another layer is refused.
    std::uint16_t layerCode = 0;
    // Copies of the copied entries, `count` of them.
    FrameList entries;

    // Drops the entries (and their references); count becomes 0.
    void Free() {
        entries.Destroy();
        count = 0;
    }
};

// The process's clipboard blocks. User-interface thread only.
class ClipStore {
  public:
    // Frees the block placed before (its entries, not what was pasted from it), keeps `block` and
    // gives the token that names it.
    std::string Place(std::unique_ptr<ClipBlock> block);
    // The block `token` names, or null for a token this instance did not issue or one whose block
    // has been replaced.
    ClipBlock* Lookup(std::string_view token) const;
    ClipBlock* Current() const { return current_.get(); }
    const std::string& CurrentToken() const { return token_; }
    // Releases the current block's entries; its token stays valid and names an empty block.
    void FreeCurrent();
    // MIME type a shell puts the token under.
    static constexpr std::string_view kMimeType = "application/x-zorvel-mp3-clip";

  private:
    std::unique_ptr<ClipBlock> current_;
    std::string token_;
    std::uint64_t serial_ = 0;
};

// The one store of this process.
ClipStore& ProcessClipStore();

}  // namespace zdocument
