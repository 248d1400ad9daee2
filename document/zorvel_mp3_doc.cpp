#include "document/zorvel_mp3_doc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "bitstream/frame_header.h"
#include "document/stream_kind.h"
#include "platform/setting_keys.h"
#include "platform/ui_services.h"
#include "streamfile/audio_source.h"

namespace zdocument {

namespace {

constexpr const char* kUndoEmpty = "Undo-Buffer is empty.";
// The accent is U+00B4, as the program has always shown it.
constexpr const char* kDifferentLayer = "Different MPEG-Layer\ncan\xC2\xB4t insert";

// A frame's length in ms at `sampleRate`, worked out as the scan does from a frame's header.
double FrameMsAt(std::uint32_t sampleRate) {
    for (std::uint16_t extension = 0; extension <= 1; ++extension) {
        for (std::uint16_t id = 0; id <= 1; ++id) {
            for (std::uint16_t index = 0; index < 3; ++index) {
                if (zbitstream::SampleRateHz(extension, id, index) == sampleRate) {
                    return static_cast<double>(zbitstream::SamplesPerFrame(id, zbitstream::kLayer3)) /
                           static_cast<double>(zbitstream::SampleRateKhz(extension, id, index));
                }
            }
        }
    }
    return 0;
}

// The length of `count` frames of `source` from record `first` on, in ms, unrounded. A scanned
// source's times are each frame's end, truncated: when they say the run has one frame length
// (their difference within 1 ms of count frames of that length; a frame of another rate is
// 2.1 ms or more longer or shorter), count times that length. Nothing otherwise (a rate changing
// inside the run, a container's own times).
std::optional<double> ExactRunMs(const CAudioSource& source, std::uint32_t first, std::uint32_t count) {
    const std::uint32_t last = first + count - 1;
    if (source.GetSampleRate(first) != source.GetSampleRate(last)) {
        return std::nullopt;
    }
    const double frameMs = FrameMsAt(source.GetSampleRate(first));
    const double ends =
        static_cast<double>(source.GetTime(last)) - (first > 0 ? source.GetTime(first - 1) : 0);
    if (frameMs > 0 && std::abs(ends - count * frameMs) < 1.0) {
        return count * frameMs;
    }
    return std::nullopt;
}

// Copies of `count` entries of `from` from `first` on, appended to `to`; false when memory runs out,
// `to` then holding part of them.
bool AppendCopies(const FrameList& from, std::uint32_t first, std::uint32_t count, FrameList& to) {
    for (std::uint32_t i = first; i < first + count; ++i) {
        if (!to.Append(*from.At(i))) {
            return false;
        }
    }
    return true;
}

}  // namespace

CZorvelMP3Doc::CZorvelMP3Doc() = default;

CZorvelMP3Doc::~CZorvelMP3Doc() {
    // The playback thread reads the lists below until the player has shut down.
    ShutdownPlayer();
    FreeUndoList();
    segmentList.clear();
    frameList.Destroy();
    markerList.clear();
}

// ---- queries ----

std::uint16_t CZorvelMP3Doc::GetDisplayLevel(std::uint32_t i) const {
    const FrameEntry* entry = Entry(i);
    if (entry == nullptr) {
        return 0;
    }
    return static_cast<std::uint16_t>(entry->Level() | (entry->splice != 0 ? kSpliceBit : 0));
}

std::uint32_t CZorvelMP3Doc::GetSampleRate(std::uint32_t i) const {
    const FrameEntry* entry = Entry(i);
    return entry != nullptr ? entry->source->GetSampleRate(entry->sourceIndex) : 0;
}

std::uint16_t CZorvelMP3Doc::GetChannelMode(std::uint32_t i) const {
    const FrameEntry* entry = Entry(i);
    return entry != nullptr ? entry->source->GetChannelMode(entry->sourceIndex) : 0;
}

std::uint16_t CZorvelMP3Doc::GetBitRate(std::uint32_t i) const {
    const FrameEntry* entry = Entry(i);
    return entry != nullptr ? entry->source->GetBitRate(entry->sourceIndex) : 0;
}

std::uint16_t CZorvelMP3Doc::GetLayerCode() const {
    const FrameEntry* entry = Entry(0);
    return entry != nullptr ? entry->source->GetLayerCode() : 0xFFFF;
}

std::uint16_t CZorvelMP3Doc::GetVersionCode() const {
    const FrameEntry* entry = Entry(0);
    return entry != nullptr ? entry->source->GetVersionCode() : 0xFFFF;
}

std::uint32_t CZorvelMP3Doc::GetTimeAt(std::uint32_t i) const {
    // Runs of one frame length are added up unrounded and the sum truncated once, as the scan of
    // a saved file adds up its frames: truncating at every join made an edited document up to
    // 1 ms per join longer or shorter than the same frames saved. Other runs take the records'
    // differences.
    double exact = 0;
    std::uint64_t recorded = 0;
    std::uint32_t rest = i;
    for (const Segment& segment : segmentList) {
        if (rest == 0) {
            break;
        }
        const CAudioSource* source = segment.source;
        const std::uint32_t first = segment.firstSourceIndex;
        const std::uint32_t count = std::min(segment.frameCount, rest);
        if (const std::optional<double> ms = ExactRunMs(*source, first, count)) {
            exact += *ms;
        } else {
            // The run's own frames, first to last, also when it ends inside the segment: a run
            // counted one frame on would make times run backwards where it meets an exact one.
            recorded +=
                source->GetTime(first + count - 1) - source->GetTime(first) + source->GetFrameDuration(first);
        }
        rest -= count;
    }
    return static_cast<std::uint32_t>(recorded + static_cast<std::uint64_t>(exact));
}

void CZorvelMP3Doc::RebuildSegments() {
    segmentList.clear();
    const std::uint32_t count = GetFrameCount();
    if (count == 0) {
        return;
    }
    std::uint32_t runStart = 0;
    const FrameEntry* first = Entry(0);
    const FrameEntry* previous = nullptr;
    auto addRun = [&](std::uint32_t lastPosition, const FrameEntry* last) {
        segmentList.push_back(Segment{first->source.Get(), first->sourceIndex, last->sourceIndex, runStart,
                                      lastPosition, last->sourceIndex - first->sourceIndex + 1});
    };
    std::uint32_t k = 0;
    frameList.ForEach([&](const FrameEntry& entry) {
        if (previous != nullptr &&
            (!(entry.source == previous->source) || entry.sourceIndex != previous->sourceIndex + 1)) {
            addRun(k - 1, previous);
            runStart = k;
            first = &entry;
        }
        previous = &entry;
        ++k;
    });
    addRun(count - 1, previous);
}

std::uint64_t CZorvelMP3Doc::PreRollPosition(const CAudioSource* source, std::uint32_t s) const {
    if (GetLayerCode() == 2) {
        return source->GetPosition(s);
    }
    return source->GetPosition(s > kPreRollFrames ? s - kPreRollFrames : 0);
}

// ---- scan ----

void CZorvelMP3Doc::OnFrameScanned(CAudioSource* source, std::uint32_t, std::uint16_t level,
                                   std::uint64_t position, std::uint32_t, std::uint16_t, std::uint16_t,
                                   std::uint16_t, std::uint32_t) {
    // The entry takes over the reference AddLevel took for this record; without room for the entry
    // (memory) it is released again, which cannot delete the source: the scan holds one too.
    if (!frameList.Append(FrameEntry(SourceHandle::Adopt(source), source->GetCount() - 1, level))) {
        return;
    }
    zplatform::CurrentUiServices().SetProgressPos(
        static_cast<int>(std::min<std::uint64_t>(position >> progressShift, INT_MAX)));
}

void CZorvelMP3Doc::OnScanDone() {
    frameList.ReleaseSpare();
    zplatform::CurrentUiServices().HideProgress();
    TakeOriginFrom(GetSource());
    if (HasFrames()) {
        Entry(0)->splice = 1;
        Entry(GetFrameCount() - 1)->splice = 1;
        Entry(0)->source->SetFileName(pathName);
    }
    fadeCurve = FadeCurve::Linear;
    TakePendingChapters();
    SetPathName(pathName);
    RebuildSegments();
    UpdateAllViews();
}

void CZorvelMP3Doc::TakeOriginFrom(const CAudioSource* source) {
    if (originSet || source == nullptr) {
        return;
    }
    originSet = true;
    docTags = source->GetTags();
    docHeader = source->ShareHeaderFrame();
}

void CZorvelMP3Doc::SetProgressScale(std::uint64_t totalBits) {
    progressShift = 0;
    while ((totalBits >> progressShift) > static_cast<std::uint64_t>(INT_MAX)) {
        ++progressShift;
    }
    zplatform::CurrentUiServices().SetProgressRange(0, static_cast<int>(totalBits >> progressShift));
}

// ---- clipboard and undo ----

void CZorvelMP3Doc::CopyRange(ClipBlock* block, std::uint32_t first, std::uint32_t last) const {
    if (block == nullptr || !ValidRange(first, last)) {
        return;
    }
    block->Free();
    if (!AppendCopies(frameList, first, last - first + 1, block->entries)) {
        // A partial copy would paste as if it were whole.
        block->Free();
        return;
    }
    block->count = last - first + 1;
}

void CZorvelMP3Doc::FreeClip(ClipBlock* block) {
    if (block != nullptr) {
        block->Free();
    }
}

bool CZorvelMP3Doc::RemoveRange(std::uint32_t first, std::uint32_t last, FrameList* into) {
    if (!ValidRange(first, last)) {
        return false;
    }
    const std::uint32_t n = last - first + 1;
    if (into != nullptr ? !frameList.MoveTo(first, n, *into) : !frameList.Remove(first, n)) {
        return false;
    }
    // The neighbours of the removed run now meet at `first`.
    if (first > 0) {
        Entry(first - 1)->splice = 1;
    }
    if (first < GetFrameCount()) {
        Entry(first)->splice = 1;
    }
    FollowRemoval(markerList, first, last);
    return true;
}

std::unique_ptr<UndoRecord> CZorvelMP3Doc::NewUndoRecord(UndoKind kind, std::uint32_t start,
                                                         std::uint32_t count) const {
    auto record = std::make_unique<UndoRecord>();
    record->kind = kind;
    record->start = start;
    record->count = count;
    record->markers = markerList;
    return record;
}

bool CZorvelMP3Doc::PushUndo(UndoKind kind, std::uint32_t start, std::uint32_t count) {
    if (kind != UndoKind::Inserted && (start > GetFrameCount() || count > GetFrameCount() - start)) {
        return false;
    }
    std::unique_ptr<UndoRecord> record = NewUndoRecord(kind, start, count);
    if (kind != UndoKind::Inserted && !AppendCopies(frameList, start, count, record->entries)) {
        return false;
    }
    PushRecord(std::move(record));
    return true;
}

void CZorvelMP3Doc::PushRecord(std::unique_ptr<UndoRecord> record) {
    if (undoList.size() >= kMaxUndoRecords) {
        undoList.pop_back();
    }
    undoList.push_front(std::move(record));
    if (cleanSteps < 0) {
        LoseCleanState();  // it was on the redo list
    }
    redoList.clear();
    MoveCleanStep(1);
}

void CZorvelMP3Doc::MoveCleanStep(int delta) {
    cleanSteps += delta;
    if ((cleanSteps > 0 && static_cast<size_t>(cleanSteps) > undoList.size()) ||
        (cleanSteps < 0 && static_cast<size_t>(-cleanSteps) > redoList.size())) {
        LoseCleanState();
    }
}

void CZorvelMP3Doc::EraseRange(std::uint32_t first, std::uint32_t last) {
    if (IsPlaying() || !ValidRange(first, last)) {
        return;
    }
    zplatform::WaitCursor wait;
    if (RemoveWithUndo(first, last - first + 1)) {
        Changed();
    }
}

bool CZorvelMP3Doc::RemoveWithUndo(std::uint32_t first, std::uint32_t count) {
    if (first > GetFrameCount() || count > GetFrameCount() - first) {
        return false;
    }
    // The removed entries themselves move into the record: no copy of a possibly huge range.
    std::unique_ptr<UndoRecord> record = NewUndoRecord(UndoKind::Removed, first, count);
    if (count > 0 && !RemoveRange(first, first + count - 1, &record->entries)) {
        return false;
    }
    PushRecord(std::move(record));
    return true;
}

void CZorvelMP3Doc::CropToRange(std::uint32_t first, std::uint32_t last) {
    if (IsPlaying() || !ValidRange(first, last)) {
        return;
    }
    zplatform::WaitCursor wait;
    const std::uint32_t lastPosition = GetFrameCount() - 1;
    if (!RemoveWithUndo(last + 1, lastPosition - last)) {
        return;
    }
    if (last == lastPosition) {
        Entry(lastPosition)->splice = 1;
    }
    RemoveWithUndo(0, first);
    Changed();
}

void CZorvelMP3Doc::PasteClip(const ClipBlock* block, std::uint32_t pos) {
    if (block == nullptr || block->count == 0 || block->count != block->entries.GetCount() || IsPlaying() ||
        pos > GetFrameCount()) {
        return;
    }
    zplatform::WaitCursor wait;
    const std::uint32_t n = block->count;
    std::unique_ptr<UndoRecord> record = NewUndoRecord(UndoKind::Inserted, pos, n);
    // The copies take a reference each and cannot fail: running out of memory can only refuse the
    // slots, which leaves the list as it was.
    if (!frameList.Insert(pos, n, [block](std::uint32_t k) { return *block->entries.At(k); })) {
        return;
    }
    PushRecord(std::move(record));
    TakeOriginFrom(Entry(pos)->source.Get());
    Entry(pos)->splice = 1;
    Entry(pos + n - 1)->splice = 1;
    FollowInsertion(markerList, pos, n);
    Changed();
}

UndoStatus CZorvelMP3Doc::Undo(const UndoOptions& options) {
    if (undoList.empty()) {
        if (options.showEmpty && !IsPlaying()) {
            zplatform::CurrentUiServices().ShowMessage(kUndoEmpty, zplatform::kProgramName,
                                                       zplatform::MessageButtons::Ok);
        }
        return UndoStatus::Empty;
    }
    if (!UndoAllowedNow()) {
        return UndoStatus::NotDone;
    }
    return StepBetween(undoList, redoList);
}

UndoStatus CZorvelMP3Doc::Redo() {
    if (redoList.empty()) {
        return UndoStatus::Empty;
    }
    if (!RedoAllowedNow()) {
        return UndoStatus::NotDone;
    }
    return StepBetween(redoList, undoList);
}

UndoStatus CZorvelMP3Doc::StepBetween(std::deque<std::unique_ptr<UndoRecord>>& from,
                                      std::deque<std::unique_ptr<UndoRecord>>& to) {
    zplatform::WaitCursor wait;
    const bool gainsOnly = ChangesGainsOnly(*from.front());
    std::unique_ptr<UndoRecord> inverse = ApplyRecord(*from.front());
    if (inverse == nullptr) {
        return UndoStatus::NotDone;
    }
    from.pop_front();
    if (to.size() >= kMaxUndoRecords) {
        to.pop_back();
    }
    to.push_front(std::move(inverse));
    MoveCleanStep(&from == &undoList ? -1 : 1);
    if (gainsOnly) {
        // The segments stay as they are: the playback thread may be reading them.
        SetModifiedFlag(!AtCleanState());
        UpdateAllViews();
    } else {
        Changed();
    }
    return UndoStatus::Done;
}

bool CZorvelMP3Doc::ChangesGainsOnly(const UndoRecord& record) const {
    if (record.kind != UndoKind::Gains || record.entries.GetCount() != record.count ||
        record.start > GetFrameCount() || record.count > GetFrameCount() - record.start) {
        return false;
    }
    for (std::uint32_t k = 0; k < record.count; ++k) {
        if (!record.entries.At(k)->SameFrame(*Entry(record.start + k))) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<UndoRecord> CZorvelMP3Doc::ApplyRecord(UndoRecord& record) {
    auto inverse = std::make_unique<UndoRecord>();
    inverse->start = record.start;
    inverse->count = record.count;
    inverse->markers = markerList;
    const std::uint32_t listCount = GetFrameCount();
    switch (record.kind) {
        case UndoKind::Removed:
            // The saved entries, with their references, move back into the list.
            if (record.start > listCount || record.entries.GetCount() != record.count ||
                !frameList.InsertFrom(record.start, record.entries)) {
                return nullptr;
            }
            inverse->kind = UndoKind::Inserted;
            break;
        case UndoKind::Inserted:
            if (record.start > listCount || record.count > listCount - record.start) {
                return nullptr;
            }
            inverse->kind = UndoKind::Removed;
            if (record.count > 0 &&
                !RemoveRange(record.start, record.start + record.count - 1, &inverse->entries)) {
                return nullptr;
            }
            break;
        case UndoKind::Gains: {
            if (record.start > listCount || record.count > listCount - record.start ||
                record.entries.GetCount() != record.count) {
                return nullptr;
            }
            inverse->kind = UndoKind::Gains;
            if (!AppendCopies(frameList, record.start, record.count, inverse->entries)) {
                return nullptr;
            }
            for (std::uint32_t k = 0; k < record.count; ++k) {
                FrameEntry& saved = *record.entries.At(k);
                FrameEntry& now = *Entry(record.start + k);
                if (saved.SameFrame(now)) {
                    now.gain = saved.gain;
                    now.shift = saved.shift;
                    now.SetLevel(saved.Level());
                } else {
                    // A save has rebased the list onto the written file, whose frames carry the
                    // step: the saved entry, with its old source and gain, comes back instead.
                    now = std::move(saved);
                }
            }
            break;
        }
    }
    markerList = std::move(record.markers);
    lastStepPosition = record.start;
    return inverse;
}

void CZorvelMP3Doc::FreeUndoList() {
    if (cleanSteps != 0) {
        LoseCleanState();
    }
    while (!undoList.empty()) {
        undoList.pop_front();
    }
    while (!redoList.empty()) {
        redoList.pop_front();
    }
}

std::string CZorvelMP3Doc::CopyCommand(ClipStore& store, std::uint32_t first, std::uint32_t last) const {
    store.FreeCurrent();
    auto block = std::make_unique<ClipBlock>();
    CopyRange(block.get(), first, last);
    block->layerCode = GetLayerCode();
    return store.Place(std::move(block));
}

PasteResult CZorvelMP3Doc::PasteCommand(const ClipBlock* block, std::uint32_t pos,
                                        const PasteOptions& options) {
    if (block == nullptr) {
        return PasteResult{PasteStatus::NothingPasted, {}};
    }
    std::string refusal = PasteRefusal(block);
    if (!refusal.empty()) {
        if (options.showRefusal) {
            zplatform::CurrentUiServices().ShowMessage(refusal, zplatform::kProgramName,
                                                       zplatform::MessageButtons::Ok);
        }
        return PasteResult{PasteStatus::Refused, std::move(refusal)};
    }
    const std::uint32_t before = GetFrameCount();
    PasteClip(block, pos);
    return PasteResult{GetFrameCount() != before ? PasteStatus::Pasted : PasteStatus::NothingPasted, {}};
}

std::string CZorvelMP3Doc::PasteRefusal(const ClipBlock* block) const {
    if (block == nullptr || !HasFrames()) {
        return {};
    }
    if (GetLayerCode() != block->layerCode) {
        return kDifferentLayer;
    }
    const FrameEntry* first = Entry(0);
    const StreamKind own = KindOf(*first->source, first->sourceIndex);
    // A block holds runs of few sources: one look per run is enough.
    const CAudioSource* checked = nullptr;
    StreamKind checkedKind;
    for (std::uint32_t i = 0; i < block->entries.GetCount(); ++i) {
        const FrameEntry* entry = block->entries.At(i);
        const CAudioSource* source = entry->source.Get();
        const StreamKind kind = KindOf(*source, entry->sourceIndex);
        if (source == checked && kind == checkedKind) {
            continue;
        }
        checked = source;
        checkedKind = kind;
        std::string refusal = KindRefusal(source->GetFileName().string(), kind, own, "this document");
        if (!refusal.empty()) {
            return refusal;
        }
    }
    return {};
}

void CZorvelMP3Doc::Changed() {
    // Every caller has just made or walked a history step.
    SetModifiedFlag(!AtCleanState());
    RebuildSegments();
    UpdateAllViews();
}

// ---- markers ----

void CZorvelMP3Doc::AddMarker(std::int32_t position, MarkerType type) {
    AddMarkerTo(markerList, position, type);
    LoseCleanState();
    SetModifiedFlag(true);
    UpdateAllViews();
}

int CZorvelMP3Doc::FindMarkerNear(std::int64_t position, double zoom) const {
    return FindMarkerNearIn(markerList, position, zoom);
}

void CZorvelMP3Doc::DeleteMarkerNear(std::int64_t position, double zoom) {
    const int index = FindMarkerNear(position, zoom);
    if (index < 0) {
        return;
    }
    markerList.erase(markerList.begin() + index);
    LoseCleanState();
    SetModifiedFlag(true);
    UpdateAllViews();
}

void CZorvelMP3Doc::GotoMarker(int index) {
    if (index < 0 || index >= GetMarkerCount()) {
        return;
    }
    if (DocumentView* view = FirstView()) {
        view->MovePlayCursor(
            static_cast<std::uint32_t>(std::max<std::int32_t>(markerList[index].position, 0)));
        view->ScrollToPlayCursor();
    }
}

void CZorvelMP3Doc::RenameMarker(int index, const std::string& text) {
    if (index < 0 || index >= GetMarkerCount()) {
        return;
    }
    markerList[index].SetName(text);
    LoseCleanState();
    SetModifiedFlag(true);
    UpdateAllViews();
}

std::string CZorvelMP3Doc::GetMarkerName(int index) const {
    if (index < 0 || index >= GetMarkerCount()) {
        return {};
    }
    return markerList[index].Name();
}

// ---- render callbacks ----

bool CZorvelMP3Doc::NextSegment(CAudioSource*& source, std::string& fileName, std::uint64_t& startBits,
                                std::uint64_t& endBits, std::uint64_t& seekBits) {
    while (renderCursor < segmentList.size()) {
        const Segment& segment = segmentList[renderCursor++];
        const std::uint32_t first = segment.firstSourceIndex;
        source = segment.source;
        fileName = segment.source->GetFileName().string();
        startBits = segment.source->GetPosition(first);
        endBits = segment.source->GetPosition(segment.lastSourceIndex);
        seekBits = PreRollPosition(segment.source, first);
        return true;
    }
    return false;
}

std::uint16_t CZorvelMP3Doc::FrameLevels(std::uint32_t index, std::uint16_t* sourceLevel) {
    const FrameEntry* entry = Entry(index);
    if (entry == nullptr) {
        return kLeaveLevel;
    }
    if (sourceLevel != nullptr) {
        *sourceLevel = entry->source->GetLevel(entry->sourceIndex);
    }
    if (renderingSave) {
        zplatform::CurrentUiServices().SetProgressPos(static_cast<int>(index));
    }
    return entry->Level();
}

}  // namespace zdocument
