#pragma once
// The document: one open file as an edit decision list of frame entries pointing into shared
// sources, the segments derived from it, the clipboard and undo operations that move entries,
// the markers that follow them, and fades that change entries' gains in place.
//
// Threads: everything runs on the user-interface thread except FrameLevels and the play-feeding
// callbacks, which the playback thread calls. Operations that move or free entries are refused
// while the document plays; fades are not, and write each level as one 16-bit value.
//
// Positions are frame-list positions; ranges are inclusive. A range outside the list or with
// first > last changes nothing, as does a paste position past the end.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/chapters.h"
#include "document/clip_block.h"
#include "document/doc_results.h"
#include "document/document_base.h"
#include "document/frame_entry.h"
#include "document/marker_record.h"
#include "platform/file.h"
#include "playback/stream_player.h"
#include "streamfile/block_ptr_array.h"
#include "streamfile/stream_file.h"
#include "streamfile/stream_renderer.h"

namespace zplatform {
struct ReplaceTarget;
}

namespace zdocument {

struct SaveJob;

// Removed and Inserted undo structural edits; Gains undoes a fade or level step, and its entries are
// copies of the range's entries as they were.
enum class UndoKind : std::uint32_t { Removed = 1, Inserted = 2, Gains = 3 };

struct UndoRecord {
    UndoKind kind = UndoKind::Removed;
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    // Every marker as it was before the change.
    MarkerList markers;
    // Removed: the removed entries, Gains: copies of the entries as they were. Inserted: none.
    FrameList entries;
};

inline constexpr size_t kMaxUndoRecords = 15;
// Whether the play feeding runs.
enum class PlayState { Stopped = 0, Playing = 2 };
// The shape of the next fades, numbered as the four curve commands from 0: t, 1 - (1 - t)^5,
// 1 - (1 - t)^3 and t^5.
enum class FadeCurve { Linear = 0, EaseOutQuintic = 1, EaseOutCubic = 2, EaseInQuintic = 3 };
inline constexpr std::uint16_t kLeaveLevel = 0xFFFF;
inline constexpr std::uint16_t kSpliceBit = 0x8000;
inline constexpr std::uint32_t kPreRollFrames = 9;

class CZorvelMP3Doc : public CDocumentBase,
                      public zplayback::CStreamPlayer,
                      public zstreamfile::CStreamFile,
                      public zstreamfile::CStreamRenderer {
  public:
    CZorvelMP3Doc();
    ~CZorvelMP3Doc() override;

    // Queries; 0 on an empty document or a position outside the list.
    std::uint32_t GetFrameCount() const { return frameList.GetCount(); }
    bool HasFrames() const { return frameList.GetCount() > 0; }
    // The entry's level, bit 15 set for a splice.
    std::uint16_t GetDisplayLevel(std::uint32_t i) const;
    std::uint32_t GetSampleRate(std::uint32_t i) const;
    std::uint16_t GetChannelMode(std::uint32_t i) const;
    std::uint16_t GetBitRate(std::uint32_t i) const;
    // Of the first entry's source; 0xFFFF for an empty document.
    std::uint16_t GetLayerCode() const;
    std::uint16_t GetVersionCode() const;
    // Start time of position i in ms, i from 0 to the frame count (the length).
    std::uint32_t GetTimeAt(std::uint32_t i) const;
    const FrameEntry* GetEntry(std::uint32_t i) const { return Entry(i); }
    const std::vector<Segment>& GetSegments() const { return segmentList; }
    void RebuildSegments();
    // Where reading starts for a run beginning at source index `s`: 9 frames before, the source's
    // first frame when there are fewer, the start itself in a Layer II document.
    std::uint64_t PreRollPosition(const CAudioSource* source, std::uint32_t s) const;

    // Scan callbacks (public so that a document can also be filled from records made elsewhere).
    // OnFrameScanned takes over the reference AddLevel took for the new record and appends an
    // entry; OnScanDone flags the ends, names the document and rebuilds the segments.
    void OnFrameScanned(CAudioSource* source, std::uint32_t frameNumber, std::uint16_t level,
                        std::uint64_t position, std::uint32_t sampleRate, std::uint16_t mode,
                        std::uint16_t bitRate, std::uint16_t duration, std::uint32_t time) override;
    void OnScanDone() override;
    // Drops what the scan found and says "<path>\ncan't open!\n<reason>": a document of part of a
    // file would, saved in place, cut the file short.
    void OnScanFailed(int error) override;
    // Whether the last scan stopped at a read error; the shell then closes the document's window.
    bool ScanFailed() const { return scanFailed; }
    // Why it stopped, in one line.
    const std::string& ScanFailureReason() const { return scanFailureReason; }
    // The reason for a read error of the stream file or a frame source.
    static std::string ReadErrorText(int error);
    // Sets the progress range for a scan of a file of `totalBits`, scaled to fit the bar.
    void SetProgressScale(std::uint64_t totalBits);
    // The path the document was opened from or is to be saved to; OnScanDone makes it the
    // document's path name.
    void SetDocPath(const std::string& path) { pathName = path; }
    const std::string& GetDocPath() const { return pathName; }

    // File commands (user-interface thread).
    // Opens `path` as a container or a raw bitstream and loads a container's markers (at most
    // 100); the view's first update then scans it. Not opened, after the message
    // "<path>\ncan't open!" and a line with the system's reason (unless `options` turn messages
    // off, which also holds for a failure of the scan that follows), when the file cannot be opened.
    OpenResult OnOpenDocument(const std::string& path, const OpenOptions& options = {});
    // Writes the edited stream to `path` as a plain bitstream through a new file of a fresh name
    // beside it, which then replaces `path` in one rename (a symbolic link at `path` stays and the
    // file it leads to is replaced, with its permission bits), and makes the written file the
    // document's only source (modified flag cleared; the undo list and the clipboard block keep the
    // sources they refer to). A playing document stops first. The first source's front and end tags
    // are carried over; an info frame at the start is rewritten to describe the written stream.
    // Markers that no tag can hold are dropped, and a write-protected or hard-linked target is
    // replaced, only when `options` or the user (the marker question, ConfirmReplace) agree. Nothing
    // is written and nothing shown when the document has no frames or a question is answered No;
    // a failed save (a source written since it was opened, a read or write error) leaves `path` and
    // the document as they were, removes the new file and, unless `options` turn it off, shows
    // "<path>\ncan't save!\n<reason>".
    SaveResult OnSaveDocument(const std::string& path, const SaveOptions& options = {});
    // Save As without the dialog: `choose` shows it with an initial file name and folder and gives
    // the chosen path, or nothing when the user cancels. An existing file is overwritten only after
    // the question "<path>\nalready exists.\nOk to overwrite?"; Cancel opens the dialog again.
    // Cancelled when the dialog gives no path; otherwise what the save gave.
    using SaveDialog = std::function<std::optional<std::string>(const std::string& initialName,
                                                                const std::string& initialFolder)>;
    SaveResult OnFileSaveAs(const SaveDialog& choose, const SaveOptions& options = {});
    // What the last successful save wrote.
    struct SaveReport {
        std::uint32_t frames = 0;
        std::uint32_t durationMs = 0;
        std::uint32_t mutedFrames = 0;
        std::uint32_t grownFrames = 0;  // written at a higher bit rate to hold their main data
        bool infoFrameRewritten = false;
    };
    const SaveReport& GetSaveReport() const { return saveReport; }

    // Clipboard and undo.
    // Fills an empty `block` with copies of first..last; the caller writes GetLayerCode() into
    // its layer field. An empty document or a bad range leaves it empty.
    void CopyRange(ClipBlock* block, std::uint32_t first, std::uint32_t last) const;
    static void FreeClip(ClipBlock* block);
    void EraseRange(std::uint32_t first, std::uint32_t last);
    // Two undo records: the tail's, then the head's.
    void CropToRange(std::uint32_t first, std::uint32_t last);
    void PasteClip(const ClipBlock* block, std::uint32_t pos);
    // Undo takes back the newest step and makes it the newest redo step; Redo does it again. Each
    // list keeps 15 steps; a new edit, fade or level step empties the redo list. While the document
    // plays only a gain step on the frames it was made on can be undone or redone (the others do
    // nothing; UndoAllowedNow and RedoAllowedNow tell them apart). Undo of an empty list says
    // "Undo-Buffer is empty." unless the document plays or `options` turn it off.
    UndoStatus Undo(const UndoOptions& options = {});
    UndoStatus Redo();
    bool CanUndo() const { return !undoList.empty(); }
    bool CanRedo() const { return !redoList.empty(); }
    bool UndoAllowedNow() const { return CanUndo() && (!IsPlaying() || ChangesGainsOnly(*undoList.front())); }
    bool RedoAllowedNow() const { return CanRedo() && (!IsPlaying() || ChangesGainsOnly(*redoList.front())); }
    void FreeUndoList();
    size_t GetUndoCount() const { return undoList.size(); }
    size_t GetRedoCount() const { return redoList.size(); }
    // Where the last Undo or Redo changed the list: the first position of its range.
    std::uint32_t GetLastStepPosition() const { return lastStepPosition; }
    // The commands as the view and the command line run them: the copy frees the block placed
    // before and places the new one in `store`, giving its token; the paste refuses, with a
    // message (PasteRefusal) unless `options` turn it off, a block that may not go into this
    // document.
    std::string CopyCommand(ClipStore& store, std::uint32_t first, std::uint32_t last) const;
    PasteResult PasteCommand(const ClipBlock* block, std::uint32_t pos, const PasteOptions& options = {});
    // Why `block` may not be pasted here, or empty when it may: frames of another layer, or of
    // another sample rate, MPEG version or channel count than the document's, which decoders take
    // for a broken stream ("<file> has 22050 Hz MPEG-2 frames; this document is 44100 Hz MPEG-1.",
    // "<file> has mono frames; this document is stereo.").
    std::string PasteRefusal(const ClipBlock* block) const;
    // The tags a save writes around the stream, and the header frame it starts from (null when
    // the document's file had none).
    const zstreamfile::HeldTags& GetTags() const { return docTags; }
    const zstreamfile::HeaderFrame* GetHeaderFrame() const { return docHeader.get(); }
    // Removal without undo; markers follow. False for a bad range.
    bool RemoveRange(std::uint32_t first, std::uint32_t last) { return RemoveRange(first, last, nullptr); }
    // Records the state before a change of start..start+count-1; false, recording nothing, when
    // memory runs out.
    bool PushUndo(UndoKind kind, std::uint32_t start, std::uint32_t count);
    // Heap bytes of the frame list: its entries and directory.
    std::uint64_t ListHeapBytes() const { return frameList.HeapBytes(); }

    // Markers.
    void AddMarker(std::int32_t position, MarkerType type);
    int FindMarkerNear(std::int64_t position, double zoom) const;
    void DeleteMarkerNear(std::int64_t position, double zoom);
    int IdentifyMarkerNear(std::int64_t position, double zoom) const {
        return FindMarkerNear(position, zoom);
    }
    void GotoMarker(int index);
    void RenameMarker(int index, const std::string& text);
    int GetMarkerCount() const { return static_cast<int>(markerList.size()); }
    // Empty for an index outside the list.
    std::string GetMarkerName(int index) const;
    const MarkerList& GetMarkers() const { return markerList; }
    // Replaces the markers, e.g. with those an opened container holds.
    void SetMarkers(MarkerList markers) { markerList = std::move(markers); }
    // Text frames (e.g. {"TRCK", "2/9"}, {"TIT2", "Intro"}) every later save sets in the file's
    // ID3v2 tag, making one when there is none; an empty value removes the frame.
    void SetSaveTagTexts(std::vector<std::pair<std::string, std::string>> texts) {
        saveTagTexts = std::move(texts);
    }

    // The position whose frame plays `ms` milliseconds into the stream; nothing at or past its end.
    std::optional<std::uint32_t> FrameAtTime(std::uint32_t ms) const;
    // The text of frame `id` (e.g. "TPE1", "TALB") in the document's ID3v2 tag; empty when none.
    std::string GetTagText(const char* id) const;
    // Writes positions first..last as a file of their own at `path` through the save path (this
    // document's tags, with `texts` set in its ID3v2 tag, and a fresh header frame where a save
    // writes one, `options` as for OnSaveDocument); this document stays as it is. NothingToSave for
    // a bad range.
    // Without `flushToDisk` the file is renamed into place unflushed, as durable as the file system
    // makes a renamed file (for outputs that replace none of the user's originals, such as a split's).
    SaveResult SaveRangeAs(std::uint32_t first, std::uint32_t last, const std::string& path,
                           std::vector<std::pair<std::string, std::string>> texts = {},
                           bool flushToDisk = true, const SaveOptions& options = {}) const;

    // Fades.
    void FadeIn(std::uint32_t first, std::uint32_t last);
    void FadeOut(std::uint32_t first, std::uint32_t last);
    void AutoFade(std::uint32_t first, std::uint32_t last);
    void DeleteFade(std::uint32_t first, std::uint32_t last);
    void FadeLevelDown(std::uint32_t first, std::uint32_t last);
    void FadeLevelUp(std::uint32_t first, std::uint32_t last);
    // Every frame of the range `steps` levels up (down when negative), clamped to 0..255, as one
    // undoable gain step: its gain fields all move by the same steps when it is played or saved.
    void ShiftLevels(std::uint32_t first, std::uint32_t last, int steps);
    // A value outside the four curves (from a command number or a typed number) changes nothing.
    void SetFadeCurve(FadeCurve k);
    bool IsFadeCurve(FadeCurve k) const { return fadeCurve == k; }
    // t itself for a value outside the four curves.
    static float FadeCurveValue(FadeCurve curve, float t);

    // Playback (user-interface thread). Both ends included; each returns what Play returned,
    // 0 for an empty document or a bad range. PlayAroundRange plays [0, first], then
    // [last, last frame].
    int PlayRange(std::uint32_t first, std::uint32_t last);
    int PlayAroundRange(std::uint32_t first, std::uint32_t last);
    void StopPlay();
    // Play feeding, on the playback thread (and on the calling thread during Play's first refill):
    // the pieces of the play range, one per segment it touches, with loop restarts while the first
    // view is in loop mode. OnFramePlayed moves the view's play cursor onto the frame that sounds
    // next, and runs the played-frame countdown of the part being heard out once nothing is queued.
    bool NextPiece(CAudioSource*& source, std::uint64_t& startBits, std::uint64_t& endBits,
                   std::uint32_t& nextIndex, std::uint64_t& seekBits) override;
    void OnFramePlayed(const zplayback::NowPlaying& now) override;
    void OnPlayEnded() override;

    // Playing while the document plays; the play feeding sets it. A play that ran out of pieces still
    // plays until its playback thread let go of its reader, which reads the frame list.
    PlayState GetPlayState() const { return IsPlaying() ? PlayState::Playing : PlayState::Stopped; }
    void SetPlayState(PlayState state) { playState.store(state); }

    // Render callbacks: the segment after the one handed out last, from the start after
    // ResetRenderCursor. FrameLevels gives entry i's level (0xFFFF outside the list) and moves the
    // progress bar while a save renders.
    void ResetRenderCursor() { renderCursor = 0; }
    bool NextSegment(CAudioSource*& source, std::string& fileName, std::uint64_t& startBits,
                     std::uint64_t& endBits, std::uint64_t& seekBits) override;
    std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t* sourceLevel) override;
    void SetRendering(bool on) { renderingSave = on; }

  private:
    // Removes first..last, moving the entries to the end of `into` when it is given and deleting them
    // otherwise; false, the list unchanged, for a bad range or when memory runs out.
    bool RemoveRange(std::uint32_t first, std::uint32_t last, FrameList* into);
    // A record of kind, range and the markers as they are now, with no entries yet.
    std::unique_ptr<UndoRecord> NewUndoRecord(UndoKind kind, std::uint32_t start, std::uint32_t count) const;
    // Makes `record` the newest undo step and empties the redo list.
    void PushRecord(std::unique_ptr<UndoRecord> record);
    // An erase moves the removed entries into its undo record instead of copying and deleting
    // them: the same entries and references, without a copy of a possibly huge range.
    bool RemoveWithUndo(std::uint32_t first, std::uint32_t count);
    FrameEntry* Entry(std::uint32_t i) { return frameList.At(i); }
    const FrameEntry* Entry(std::uint32_t i) const { return frameList.At(i); }
    bool ValidRange(std::uint32_t first, std::uint32_t last) const {
        return first <= last && last < GetFrameCount();
    }
    bool IsPlaying() const { return playState.load() == PlayState::Playing || HasReader(); }
    // Applies `record` (an undo or a redo step) and gives the step that takes it back; null, the
    // document unchanged, when memory runs out or the record does not fit the list.
    std::unique_ptr<UndoRecord> ApplyRecord(UndoRecord& record);
    // Moves the newest step of `from` onto `to`, applied.
    UndoStatus StepBetween(std::deque<std::unique_ptr<UndoRecord>>& from,
                           std::deque<std::unique_ptr<UndoRecord>>& to);
    // A gain step whose entries are still the list's (no save has rebased them).
    bool ChangesGainsOnly(const UndoRecord& record) const;
    void SetEntryGain(FrameEntry& entry, float gain);
    void Changed();
    // The state saved or opened last is `cleanSteps` undo steps back (redo steps ahead when
    // negative); once a change without a history step or a trimmed list loses it, it stays lost.
    void MarkClean() {
        cleanSteps = 0;
        cleanReachable = true;
    }
    void LoseCleanState() { cleanReachable = false; }
    void MoveCleanStep(int delta);
    bool AtCleanState() const { return cleanReachable && cleanSteps == 0; }
    void DropOldPlay();
    float FadeDepth() const;
    // Save steps; each false on a failure the caller reports.
    bool WriteSavedFile(zplatform::File& out, SaveJob& job);
    // Whether the written stream will most likely need a header frame: the document has one, its
    // bit rate varies, or its first frame would be taken for a header frame without one in front
    // of it (`headerLike`).
    bool HeaderFrameLikely(bool headerLike) const;
    // Whether relinking may give frames a higher bit rate, so that the written one may vary.
    bool MayGrowFrames() const;
    // A document without its own file takes the tags and header frame of the first file pasted in.
    void TakeOriginFrom(const CAudioSource* source);
    // Makes the written file's records the frame list; `records` hands on their references.
    void AdoptSavedSource(zstreamfile::OwnedSource& records, const std::string& path);
    // Decides how the save writes the first ID3v2 tag: as read, or with the markers as chapters and
    // the save's text frames; false when the tags cannot be read.
    bool PlanTagEdit(SaveJob& job) const;
    StreamPlaces PlacesBeforeSave() const;
    // Writes the chapters' byte offsets into the tag once the frames are written.
    bool RewriteChapterOffsets(zplatform::File& out, SaveJob& job, std::uint64_t audioEnd);
    // Turns the chapters of the opened file into markers once the scan found the frames.
    void TakePendingChapters();
    // The name of a source that the save must not read, empty when none: written since it was
    // opened, or (for the file the save replaces) replaced by another file.
    std::string ChangedSourceName(const zplatform::ReplaceTarget& target) const;
    // The line after "can't save!" for a WriteSavedFile that failed with errno `writeError`.
    std::string SaveFailureReason(int writeError) const;
    void ApplyFade(std::uint32_t first, std::uint32_t last, bool fadeIn, bool recordUndo);
    // The undo step of a fade or level step over first..last.
    void PushGainUndo(std::uint32_t first, std::uint32_t last);
    // One undo step that gives every entry of first..last the gain `newGain(entry)` returns (after
    // it has changed what else of the entry it changes).
    template <class NewGain>
    void ChangeGains(std::uint32_t first, std::uint32_t last, NewGain newGain);
    struct PlayPiece {
        CAudioSource* source = nullptr;
        std::uint64_t startBits = 0;
        std::uint64_t endBits = 0;
        std::uint64_t seekBits = 0;
    };
    // The first piece of [a, b]; false when the list is empty or nothing lies there.
    bool StartPieceWalk(std::uint32_t a, std::uint32_t b, PlayPiece& piece);
    // partFirst and partCount of the part that began with the player's `restarts`-th new count.
    void TakeHeardPart(std::uint32_t restarts);
    bool ContinuePieceWalk(PlayPiece& piece);
    void TakePiece(const Segment& segment, std::uint32_t srcIndex, PlayPiece& piece);

    FadeCurve fadeCurve = FadeCurve::Linear;
    MarkerList markerList;
    std::vector<Chapter> pendingChapters;
    std::vector<std::pair<std::string, std::string>> saveTagTexts;
    bool flushSaves = true;
    // The document SaveRangeAs fills with each range in turn.
    mutable std::unique_ptr<CZorvelMP3Doc> partDoc;
    std::vector<Segment> segmentList;
    FrameList frameList;
    // Play feeding (filled by the player's side).
    size_t pieceCursor = 0;
    std::uint32_t framesLeft = 0;
    size_t renderCursor = 0;
    int playPart = 0;
    std::uint32_t rangeFirst = 0;
    std::uint32_t rangeLast = 0;
    // The part being heard, which NextPiece may be two parts ahead of: its first position and
    // frame count, the player's count of restarts it began with, and where the view's cursor is.
    std::uint32_t countdown = 0;
    std::uint32_t partFirst = 0;
    std::uint32_t partCount = 0;
    std::uint32_t partRestarts = 0;
    std::uint32_t playCursor = 0;
    // The list's length when the play began: the cursor's countdown runs on after the player let
    // go of the list, when an edit may already change it.
    std::uint32_t playFrames = 0;
    // Frames the player had taken when the last loop pass began.
    std::uint64_t passMark = 0;
    std::atomic<PlayState> playState{PlayState::Stopped};
    std::string pathName;
    // Newest first.
    std::deque<std::unique_ptr<UndoRecord>> undoList;
    std::deque<std::unique_ptr<UndoRecord>> redoList;
    std::uint32_t lastStepPosition = 0;
    int cleanSteps = 0;
    bool cleanReachable = true;
    bool renderingSave = false;
    // The tags and header frame of the file the document was opened from (or of the first file
    // pasted into a new one), whatever its frames are now; originSet once that file is known.
    zstreamfile::HeldTags docTags;
    std::shared_ptr<const zstreamfile::HeaderFrame> docHeader;
    bool originSet = false;
    // The files this document's saves wrote, as they were once written. A name that now leads to
    // one of them, unchanged, holds this document's own work: frames from before the save (the
    // history, the clip block) may be saved over it again.
    std::vector<zplatform::FileIdentity> writtenFiles;
    SaveReport saveReport;
    bool scanFailed = false;
    std::string scanFailureReason;
    // Whether the open and the scan after it show their failures (OpenOptions).
    bool showOpenFailures = true;
    unsigned progressShift = 0;
};

}  // namespace zdocument
