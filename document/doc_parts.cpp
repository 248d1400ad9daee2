// Parts of a document: positions by time, the tag's texts, and a range saved as a file of its own.
#include <cerrno>
#include <memory>
#include <vector>

#include "document/zorvel_mp3_doc.h"
#include "platform/file.h"
#include "streamfile/tag_ranges.h"

namespace zdocument {

std::optional<std::uint32_t> CZorvelMP3Doc::FrameAtTime(std::uint32_t ms) const {
    const std::uint32_t count = GetFrameCount();
    if (count == 0 || ms >= GetTimeAt(count)) {
        return std::nullopt;
    }
    std::uint32_t lo = 0;
    std::uint32_t hi = count - 1;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo + 1) / 2;
        if (GetTimeAt(mid) <= ms) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

std::string CZorvelMP3Doc::GetTagText(const char* id) const {
    if (docTags.file == nullptr || docTags.ranges.frontBytes == 0) {
        return {};
    }
    std::vector<std::uint8_t> front(static_cast<size_t>(docTags.ranges.frontBytes));
    if (docTags.file->ReadAt(0, front.data(), front.size()) != static_cast<std::int64_t>(front.size())) {
        return {};
    }
    return TagText(front, id);
}

SaveResult CZorvelMP3Doc::SaveRangeAs(std::uint32_t first, std::uint32_t last, const std::string& path,
                                      std::vector<std::pair<std::string, std::string>> texts,
                                      bool flushToDisk, const SaveOptions& options) const {
    if (!ValidRange(first, last)) {
        return SaveResult{SaveStatus::NothingToSave, {}};
    }
    ClipBlock block;
    CopyRange(&block, first, last);
    if (block.count == 0) {
        return SaveResult{SaveStatus::NothingToSave, {}};
    }
    block.layerCode = GetLayerCode();
    // One document for every part: each new one would start and end a playback thread of its own.
    if (!partDoc) {
        partDoc = std::make_unique<CZorvelMP3Doc>();
    }
    CZorvelMP3Doc* part = partDoc.get();
    if (part->HasFrames()) {
        part->RemoveRange(0, part->GetFrameCount() - 1);
    }
    part->SetMarkers({});
    // Every part starts from this document's tags and header frame, not from the part saved before.
    part->docTags = docTags;
    part->docHeader = docHeader;
    part->originSet = true;
    part->SetDocPath(path);
    part->PasteClip(&block, 0);
    part->FreeUndoList();
    if (part->GetFrameCount() != last - first + 1) {
        // Memory ran out while the part was filled; as quiet as the copy that ran out before it.
        return SaveResult{SaveStatus::Failed, zplatform::ErrorText(ENOMEM)};
    }
    part->SetSaveTagTexts(std::move(texts));
    part->flushSaves = flushToDisk;
    SaveResult saved = part->OnSaveDocument(path, options);
    // The part's frames now name the file just written: let it go.
    part->RemoveRange(0, part->GetFrameCount() - 1);
    part->FreeUndoList();
    return saved;
}

}  // namespace zdocument
