/*
 * Keeps finished loudness meters in a small list, least recently used first, and hands them out
 * again when the same audio is asked for. Measure builds a key from the document with KeyOf,
 * searches the list, and on a miss runs the measurer and appends its meter. The mutex guards only
 * the list: decoding runs outside it, so a long measurement does not block hits by other threads,
 * and two threads missing on one key each measure it.
 */
#include "analysis/loudness_cache.h"

#include <algorithm>

#include "document/frame_entry.h"
#include "streamfile/audio_source.h"

namespace zanalysis {

LoudnessCache::LoudnessCache(LoudnessMeasurer measure, std::size_t capacity)
    : measure_(std::move(measure)), capacity_(std::max<std::size_t>(capacity, 1)) {
    if (!measure_) {
        measure_ = [](const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last,
                      LoudnessMeter& meter, const LoudnessProgress& progress) {
            return MeasureLoudness(doc, first, last, meter, progress);
        };
    }
}

LoudnessCache::Key LoudnessCache::KeyOf(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first,
                                        std::uint32_t last) {
    Key key;
    // FNV-1a over the levels: a change of any one moves the hash.
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint32_t i = first; i <= last && i < doc.GetFrameCount(); ++i) {
        const zdocument::FrameEntry* entry = doc.GetEntry(i);
        // Frames that follow on in the same source collapse into one run: source frames 10 to 19
        // then 40 to 44 give two runs, of 10 and 5.
        Run* run = key.runs.empty() ? nullptr : &key.runs.back();
        if (run != nullptr && run->source == entry->source.Get() &&
            run->firstIndex + run->count == entry->sourceIndex) {
            ++run->count;
        } else {
            key.runs.push_back(
                {entry->source.Get(), entry->source->GetFile().Identity(), entry->sourceIndex, 1});
        }
        hash = (hash ^ entry->Level()) * 1099511628211ull;
    }
    key.levelHash = hash;
    return key;
}

DecodeResult LoudnessCache::Measure(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first,
                                    std::uint32_t last, std::shared_ptr<const LoudnessMeter>& meter,
                                    const LoudnessProgress& progress) {
    Key key = KeyOf(doc, first, last);
    {
        std::lock_guard lock(mutex_);
        const auto found =
            std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
        if (found != entries_.end()) {
            meter = found->second;
            // Moves the hit to the end, the place evicted last: with A B C D, a hit on B gives A C
            // D B. The meter is taken first, as found may then point at another entry.
            std::rotate(found, found + 1, entries_.end());
            return DecodeResult::Done;
        }
    }
    auto measured = std::make_shared<LoudnessMeter>();
    const DecodeResult result = measure_(doc, first, last, *measured, progress);
    if (result != DecodeResult::Done) {
        return result;
    }
    meter = measured;
    std::lock_guard lock(mutex_);
    entries_.emplace_back(std::move(key), std::move(measured));
    if (entries_.size() > capacity_) {
        entries_.erase(entries_.begin());
    }
    return DecodeResult::Done;
}

void LoudnessCache::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

LoudnessCache& ProcessLoudnessCache() {
    static LoudnessCache cache;
    return cache;
}

}  // namespace zanalysis
