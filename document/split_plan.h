#pragma once
// Where a split cuts a document into tracks, by one of five rules, and the tag texts each track
// gets. The tracks cover the document: every frame in exactly one, in order.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/cue_sheet.h"

namespace zdocument {

class CZorvelMP3Doc;

struct SplitPart {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::string title;      // empty when none is known
    std::string performer;  // the track's own, empty when none
};

struct SplitPlan {
    std::vector<SplitPart> parts;
    std::string artist;  // of the whole recording: the cue sheet's, or the tag's
    std::string album;
    bool fromCue = false;
};

// A track starts at each marker (named by it); frames before the first marker are a track of
// their own. Nothing, with `error`, for a document without markers.
std::optional<SplitPlan> SplitAtMarkers(const CZorvelMP3Doc& doc, std::string& error);
// A track per track of the sheet; frames before its first track go with that track.
std::optional<SplitPlan> SplitByCueSheet(const CZorvelMP3Doc& doc, const CueSheet& sheet, std::string& error);
// Tracks of `ms` each, the last one shorter.
std::optional<SplitPlan> SplitEvery(const CZorvelMP3Doc& doc, std::uint64_t ms, std::string& error);
// `n` tracks of equal length.
std::optional<SplitPlan> SplitIntoParts(const CZorvelMP3Doc& doc, std::uint32_t n, std::string& error);
// Tracks starting at these positions (and at 0).
std::optional<SplitPlan> SplitAtPositions(const CZorvelMP3Doc& doc, std::vector<std::uint32_t> starts,
                                          std::string& error);

// The ID3v2 text frames track k (from 0) is saved with: TRCK k+1/N, its title, performer and,
// from a cue sheet, the album.
std::vector<std::pair<std::string, std::string>> SplitTagTexts(const SplitPlan& plan, size_t k);

}  // namespace zdocument
