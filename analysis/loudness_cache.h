#pragma once
// Loudness measured once per unchanged range: a measurement is kept under what it depends on (each
// source's identity and its file's device, inode, size and modification time, the source frames of
// the range, and the levels of its entries), so measuring the same range of the same file again
// returns at once, and any edit, level change or change of the file on disk measures anew.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "analysis/loudness.h"
#include "platform/file.h"

namespace zanalysis {

using LoudnessProgress = std::function<bool(std::uint32_t done, std::uint32_t total)>;
using LoudnessMeasurer = std::function<DecodeResult(const zdocument::CZorvelMP3Doc&, std::uint32_t,
                                                    std::uint32_t, LoudnessMeter&, const LoudnessProgress&)>;

class LoudnessCache {
  public:
    // `measure` decodes on a miss; MeasureLoudness unless given.
    explicit LoudnessCache(LoudnessMeasurer measure = {}, std::size_t capacity = 16);

    // Frames first..last of `doc`; on Done `meter` holds the measurement (shared with the cache, never
    // changed). A cancelled or failed measurement is not kept. Safe from several threads; the document
    // must not change during the call.
    DecodeResult Measure(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last,
                         std::shared_ptr<const LoudnessMeter>& meter, const LoudnessProgress& progress = {});

    void Clear();

  private:
    struct Run {
        const void* source = nullptr;
        std::optional<zplatform::FileIdentity> file;
        std::uint32_t firstIndex = 0;
        std::uint32_t count = 0;
        bool operator==(const Run&) const = default;
    };
    struct Key {
        std::vector<Run> runs;
        std::uint64_t levelHash = 0;
        bool operator==(const Key&) const = default;
    };
    static Key KeyOf(const zdocument::CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last);

    LoudnessMeasurer measure_;
    std::size_t capacity_;
    std::mutex mutex_;
    // Most recently used last.
    std::vector<std::pair<Key, std::shared_ptr<const LoudnessMeter>>> entries_;
};

// The editor's cache, shared by its documents.
LoudnessCache& ProcessLoudnessCache();

}  // namespace zanalysis
