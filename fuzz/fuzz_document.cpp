// A document built by scanning an arbitrary file, then up to 24 edits, fades, marker and undo steps
// chosen by the input (taken from its end, so a seed file keeps its frames at its start). After every
// step the frame list, its references and the segments must agree; undoing every step restores the
// scanned list.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "document/zorvel_mp3_doc.h"
#include "fuzz_support.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider control(data, size);
    struct Step {
        std::uint8_t op;
        std::uint32_t a;
        std::uint32_t b;
    };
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
                doc.SetFadeCurve(static_cast<int>(step.a % 5));
                break;
            case 11:
                doc.AddMarker(static_cast<std::int32_t>(first), static_cast<std::int32_t>(step.b % 4));
                break;
        }
        if (doc.GetUndoCount() >= zdocument::kMaxUndoRecords) {
            undoComplete = false;  // the oldest steps may have been dropped
        }
        CheckDocument(doc, walked);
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
