// A document built by scanning an arbitrary file, then up to 24 edits, fades, marker and undo steps
// chosen by the input (taken from its end, so a seed file keeps its frames at its start). After every
// step the frame list, its references and the segments must agree. Then, as the input chooses, either
// undoing every step restores the scanned list, or the document is saved: a save that succeeds leaves
// no temporary file, the frames it reports, and a file that opens and scans to them; one that fails
// leaves nothing and the document as it was.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "document/zorvel_mp3_doc.h"
#include "fuzz_support.h"
#include "platform/file.h"
#include "streamfile/tag_ranges.h"

namespace {

using zdocument::CZorvelMP3Doc;

// A container's index is taken as it stands, times included; only a walked file has times that
// never run backwards.
void CheckDocument(const CZorvelMP3Doc& doc, bool walked) {
    const std::uint32_t count = doc.GetFrameCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const zdocument::FrameEntry* entry = doc.GetEntry(i);
        Z_FUZZ_CHECK(entry != nullptr && entry->source != nullptr);
        Z_FUZZ_CHECK(entry->sourceIndex < entry->source->GetCount());
        Z_FUZZ_CHECK(entry->source->GetRefCount() > 0);
        Z_FUZZ_CHECK(entry->gain >= 0.0f && entry->gain <= 1.0f);
    }
    std::uint32_t covered = 0;
    for (const zdocument::Segment& segment : doc.GetSegments()) {
        Z_FUZZ_CHECK(segment.firstListPosition == covered);
        Z_FUZZ_CHECK(segment.lastListPosition - segment.firstListPosition + 1 == segment.frameCount);
        covered += segment.frameCount;
    }
    Z_FUZZ_CHECK(covered == count);
    for (std::uint32_t i = 1; walked && i <= count; ++i) {
        Z_FUZZ_CHECK(doc.GetTimeAt(i) >= doc.GetTimeAt(i - 1));
    }
}

std::vector<std::uint32_t> Indices(const CZorvelMP3Doc& doc) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < doc.GetFrameCount(); ++i) {
        out.push_back(doc.GetEntry(i)->sourceIndex);
    }
    return out;
}

bool OneSampleRate(const CZorvelMP3Doc& doc) {
    for (std::uint32_t i = 1; i < doc.GetFrameCount(); ++i) {
        if (doc.GetSampleRate(i) != doc.GetSampleRate(0)) {
            return false;
        }
    }
    return true;
}

bool EndsInTag(const std::filesystem::path& path) {
    zplatform::File file;
    if (!file.OpenForReading(path)) {
        return true;
    }
    const auto size = static_cast<std::uint64_t>(file.Size());
    return zstreamfile::AudioEnd(file, size) < size;
}

std::set<std::filesystem::path> FolderEntries(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> entries;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        entries.insert(entry.path());
    }
    return entries;
}

std::uint32_t ScannedFrames(const std::filesystem::path& path) {
    CZorvelMP3Doc doc;
    if (!doc.Open(path, nullptr, 0, nullptr)) {
        return 0;
    }
    doc.Scan();
    return doc.GetFrameCount();
}

// A save that would leave out frames fails; the frames a container's index leaves out between the
// ones it lists are written with them, so only a walked document keeps its count exactly.
void SaveAndReopen(CZorvelMP3Doc& doc, bool walked) {
    const std::filesystem::path target = zfuzz::ScratchFolder() / "saved.mp3";
    std::error_code ec;
    std::filesystem::remove(target, ec);
    const std::set<std::filesystem::path> folderBefore = FolderEntries(zfuzz::ScratchFolder());
    const std::uint32_t count = doc.GetFrameCount();
    const std::vector<std::uint32_t> before = Indices(doc);
    const bool saved = doc.OnSaveDocument(target.string()).Saved();
    // Whatever the outcome, the save's temporary file is gone and nothing else was touched.
    std::set<std::filesystem::path> folderAfter = FolderEntries(zfuzz::ScratchFolder());
    folderAfter.erase(target);
    Z_FUZZ_CHECK(folderAfter == folderBefore);
    if (!saved) {
        Z_FUZZ_CHECK(!std::filesystem::exists(target, ec));
        Z_FUZZ_CHECK(Indices(doc) == before);
        return;
    }
    Z_FUZZ_CHECK(count > 0);
    // The undo history outlives a save; only the modified mark goes.
    Z_FUZZ_CHECK(!doc.IsModified());
    Z_FUZZ_CHECK(doc.GetFrameCount() == doc.GetSaveReport().frames);
    Z_FUZZ_CHECK(walked ? doc.GetFrameCount() == count : doc.GetFrameCount() >= count);
    CheckDocument(doc, true);
    // A scan takes a frame only when the next one carries the same sample rate: at a change of rate
    // it passes the frame before over and searches its bytes for a stream, in the saved file as in
    // any other. And the last bytes of the last frame may read as an end tag, which a scan leaves
    // out, as other tools do. Otherwise the saved file scans to the frames written.
    const std::uint32_t rescanned = ScannedFrames(target);
    if (OneSampleRate(doc) && !EndsInTag(target)) {
        Z_FUZZ_CHECK(rescanned == doc.GetFrameCount());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider control(data, size);
    struct Step {
        std::uint8_t op;
        std::uint32_t a;
        std::uint32_t b;
    };
    const bool save = control.ConsumeBool();
    std::vector<Step> steps(control.ConsumeIntegralInRange<std::size_t>(0, 24));
    for (Step& step : steps) {
        step = {control.ConsumeIntegral<std::uint8_t>(), control.ConsumeIntegral<std::uint32_t>(),
                control.ConsumeIntegral<std::uint32_t>()};
    }
    const std::vector<std::uint8_t> bytes = control.ConsumeRemainingBytes<std::uint8_t>();
    const std::filesystem::path path = zfuzz::WriteInput(bytes.data(), bytes.size());

    CZorvelMP3Doc doc;
    bool walked = false;
    {
        std::vector<std::uint8_t> marks(100 * 112);
        std::size_t markBytes = 0;
        Z_FUZZ_CHECK(doc.Open(path, marks.data(), marks.size(), &markBytes));
        walked = !doc.IsRiffMode();
        doc.SetDocPath(path.string());
        doc.Scan();
    }
    CheckDocument(doc, walked);
    const std::vector<std::uint32_t> scanned = Indices(doc);

    zdocument::ClipStore store;
    bool undoComplete = true;
    for (const Step& step : steps) {
        // Positions mostly inside the list, sometimes just past it.
        const std::uint32_t span = doc.GetFrameCount() + 2;
        std::uint32_t first = step.a % span;
        std::uint32_t last = step.b % span;
        if ((step.op & 0x80) == 0 && first > last) {
            std::swap(first, last);
        }
        switch (step.op % 12) {
            case 0:
                doc.EraseRange(first, last);
                break;
            case 1:
                doc.CropToRange(first, last);
                break;
            case 2:
                doc.CopyCommand(store, first, last);
                break;
            case 3:
                doc.PasteCommand(store.Current(), first);
                break;
            case 4:
                doc.Undo();
                break;
            case 5:
                doc.FadeIn(first, last);
                break;
            case 6:
                doc.FadeOut(first, last);
                break;
            case 7:
                doc.AutoFade(first, last);
                break;
            case 8:
                doc.DeleteFade(first, last);
                break;
            case 9:
                (step.op & 0x40) != 0 ? doc.FadeLevelDown(first, last) : doc.FadeLevelUp(first, last);
                break;
            case 10:
                doc.SetFadeCurve(static_cast<zdocument::FadeCurve>(step.a % 5));
                break;
            case 11:
                doc.AddMarker(static_cast<std::int32_t>(first),
                              static_cast<zdocument::MarkerType>(step.b % 4));
                break;
        }
        if (doc.GetUndoCount() >= zdocument::kMaxUndoRecords) {
            undoComplete = false;  // the oldest steps may have been dropped
        }
        CheckDocument(doc, walked);
    }
    if (save) {
        SaveAndReopen(doc, walked);
        return 0;
    }
    while (doc.CanUndo()) {
        doc.Undo();
        CheckDocument(doc, walked);
    }
    if (undoComplete) {
        Z_FUZZ_CHECK(Indices(doc) == scanned);
    }
    return 0;
}
