/*
 * Turns markers, a cue sheet, a duration, a number of parts or frame positions into a plan of
 * consecutive frame ranges. Each Split function only collects start frames, with titles where it
 * has them, and hands them to Finish, which orders them and derives the ends. A request that
 * cannot be met sets the error text and returns no plan. SplitTagTexts then gives the tag texts
 * for one part of a finished plan.
 */
#include "document/split_plan.h"

#include <algorithm>

#include "document/zorvel_mp3_doc.h"

namespace zdocument {

namespace {

// Where a part begins; its end is known only once the starts are sorted.
struct Start {
    std::uint32_t at = 0;
    std::string title;
    std::string performer;
};

SplitPlan Finish(const CZorvelMP3Doc& doc, std::vector<Start> starts) {
    // Stable, so that among starts on the same frame the one given first survives the loop below
    // and its title is kept.
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.at < b.at; });
    std::vector<Start> unique;
    for (Start& s : starts) {
        if (unique.empty() || unique.back().at != s.at) {
            unique.push_back(std::move(s));
        }
    }
    // Frames ahead of the first start become an untitled part of their own, so none are lost from
    // the split.
    if (unique.empty() || unique.front().at != 0) {
        unique.insert(unique.begin(), Start{});
    }
    SplitPlan plan;
    plan.artist = doc.GetTagText("TPE1");
    plan.album = doc.GetTagText("TALB");
    const std::uint32_t count = doc.GetFrameCount();
    for (size_t k = 0; k < unique.size(); ++k) {
        // Ends are inclusive: starts 0 and 400 in 1000 frames give 0..399 and 400..999.
        const std::uint32_t last = k + 1 < unique.size() ? unique[k + 1].at - 1 : count - 1;
        plan.parts.push_back(SplitPart{unique[k].at, last, unique[k].title, unique[k].performer});
    }
    return plan;
}

}  // namespace

std::optional<SplitPlan> SplitAtMarkers(const CZorvelMP3Doc& doc, std::string& error) {
    std::vector<Start> starts;
    for (const MarkerRecord& m : doc.GetMarkers()) {
        // Markers outside the frames are passed over; if no others exist, the split fails as if
        // there were none.
        if (m.position >= 0 && static_cast<std::uint32_t>(m.position) < doc.GetFrameCount()) {
            starts.push_back(Start{static_cast<std::uint32_t>(m.position), m.Name(), {}});
        }
    }
    if (starts.empty()) {
        error = "has no markers to split at";
        return std::nullopt;
    }
    return Finish(doc, std::move(starts));
}

std::optional<SplitPlan> SplitByCueSheet(const CZorvelMP3Doc& doc, const CueSheet& sheet,
                                         std::string& error) {
    const auto markers = MarkersFromCueSheet(
        sheet, [&doc](std::uint32_t ms) { return doc.FrameAtTime(ms); }, error);
    if (!markers) {
        return std::nullopt;
    }
    std::vector<Start> starts;
    for (size_t i = 0; i < markers->size(); ++i) {
        // Markers and tracks are paired by index, so the marker list must keep the order of the
        // sheet's tracks.
        const CueTrack& track = sheet.tracks[i];
        // The first track is pulled to frame 0, so that Finish puts no untitled part before it.
        starts.push_back(Start{i == 0 ? 0 : static_cast<std::uint32_t>((*markers)[i].position), track.title,
                               track.performer.empty() ? sheet.performer : track.performer});
    }
    SplitPlan plan = Finish(doc, std::move(starts));
    plan.fromCue = true;
    // The sheet's own title and performer take precedence over the document's tags, which Finish
    // filled in.
    if (!sheet.title.empty()) {
        plan.album = sheet.title;
    }
    if (!sheet.performer.empty()) {
        plan.artist = sheet.performer;
    }
    return plan;
}

std::optional<SplitPlan> SplitEvery(const CZorvelMP3Doc& doc, std::uint64_t ms, std::string& error) {
    // A zero duration would keep the loop below from ever advancing.
    if (ms == 0 || !doc.HasFrames()) {
        error = "bad duration";
        return std::nullopt;
    }
    const std::uint64_t total = doc.GetTimeAt(doc.GetFrameCount());
    std::vector<Start> starts;
    // The last part takes what is left: 10 seconds cut every 4000 ms start at 0, 4000 and 8000.
    // Starts that fall on the same frame are merged in Finish.
    for (std::uint64_t t = 0; t < total; t += ms) {
        starts.push_back(Start{doc.FrameAtTime(static_cast<std::uint32_t>(t)).value_or(0), {}, {}});
    }
    return Finish(doc, std::move(starts));
}

std::optional<SplitPlan> SplitIntoParts(const CZorvelMP3Doc& doc, std::uint32_t n, std::string& error) {
    const std::uint32_t count = doc.GetFrameCount();
    if (n == 0 || n > count) {
        error = "a number from 1 to the " + std::to_string(count) + " frames";
        return std::nullopt;
    }
    const std::uint64_t total = doc.GetTimeAt(count);
    std::vector<Start> starts;
    std::uint32_t previous = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Equal in time; a part too short to hold a frame of its own still gets one.
        const std::uint32_t at =
            doc.FrameAtTime(static_cast<std::uint32_t>(total * k / n)).value_or(count - 1);
        // Each start lies at least one frame past the previous one and leaves a frame for every
        // part still to come. With 10 frames and 4 parts, the second part starts at 7 at the
        // latest, leaving 8 and 9 for the others. No two starts coincide, so Finish merges none
        // and exactly n parts result.
        previous = k == 0 ? 0 : std::min(std::max(at, previous + 1), count - (n - k));
        starts.push_back(Start{previous, {}, {}});
    }
    return Finish(doc, std::move(starts));
}

std::optional<SplitPlan> SplitAtPositions(const CZorvelMP3Doc& doc, std::vector<std::uint32_t> positions,
                                          std::string& error) {
    std::vector<Start> starts;
    // Positions may come unsorted or repeated, as Finish sorts and merges them; one past the end
    // rejects the whole request.
    for (std::uint32_t p : positions) {
        if (p >= doc.GetFrameCount()) {
            error = std::to_string(p) + ": past the " + std::to_string(doc.GetFrameCount()) + " frames";
            return std::nullopt;
        }
        starts.push_back(Start{p, {}, {}});
    }
    return Finish(doc, std::move(starts));
}

// k counts from 0 and must be below the number of parts; k = 1 of 3 gives "2/3". Empty texts are
// left out rather than returned blank, and the album is given only for a cue sheet plan.
std::vector<std::pair<std::string, std::string>> SplitTagTexts(const SplitPlan& plan, size_t k) {
    const SplitPart& part = plan.parts[k];
    std::vector<std::pair<std::string, std::string>> texts = {
        {"TRCK", std::to_string(k + 1) + "/" + std::to_string(plan.parts.size())}};
    if (!part.title.empty()) {
        texts.emplace_back("TIT2", part.title);
    }
    if (!part.performer.empty()) {
        texts.emplace_back("TPE1", part.performer);
    }
    if (plan.fromCue && !plan.album.empty()) {
        texts.emplace_back("TALB", plan.album);
    }
    return texts;
}

}  // namespace zdocument
