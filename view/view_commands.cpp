// The view's commands: the play state machine over the document's play calls, the editing
// commands on the selection with the system clipboard, and the marker click tool.

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QStatusBar>
#include <algorithm>

#include "analysis/silence.h"
#include "document/clip_block.h"
#include "document/zorvel_mp3_doc.h"
#include "view/time_text.h"
#include "view/zorvel_mp3_view.h"

namespace zview {

namespace {

// Decoding a long file for its silence takes a moment.
class BusyCursor {
  public:
    // Qt keeps override cursors on a stack, so this push needs exactly one restore; the destructor
    // makes it on early returns too.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and pop a cursor that it had not pushed.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

namespace {

// Built once, on first use, with the length passed along so that no terminating zero is needed.
const QString& ClipMimeType() {
    static const QString type =
        QString::fromLatin1(zdocument::ClipStore::kMimeType.data(),
                            static_cast<qsizetype>(zdocument::ClipStore::kMimeType.size()));
    return type;
}

constexpr int kStatusNoticeMs = 5000;

QString Tr(const char* text) {
    return QCoreApplication::translate("CZorvelMP3View", text);
}

}  // namespace

// Restarts if something is playing or paused. The mode is passed by value, so a caller may hand in
// lastMode although StopPlayback overwrites that member.
bool CZorvelMP3View::StartPlay(PlayMode mode) {
    if (transportState != PlayMode::Stopped) {
        StopPlayback();
    }
    transportState = lastMode = mode;
    // Reads transportState, so the new mode must be stored before this call.
    ComputePlayRange();
    // Too short a range drops the loop for good, not just for this play; Complete is exempt.
    if (mode != PlayMode::Complete && rangeEnd - rangeStart < kMinLoopRange) {
        loopMode = false;
    }
    const int started = mode == PlayMode::Unselected ? document.PlayAroundRange(selStart, selEnd)
                                                     : document.PlayRange(rangeStart, rangeEnd);
    // Nothing was started: the state goes back to Stopped, while lastMode keeps the mode that was
    // tried.
    if (started == 0) {
        transportState = PlayMode::Stopped;
        return false;
    }
    DrawPlayCursor(rangeStart);
    return true;
}

void CZorvelMP3View::StopPlayback() {
    document.StopPlay();
    transportState = lastMode = PlayMode::Stopped;
}

// Pausing puts the running mode into pausedMode, and resuming takes it back from there, since
// transportState itself can only say Paused. Without a play there is nothing to toggle.
void CZorvelMP3View::TogglePause() {
    if (transportState == PlayMode::Stopped) {
        return;
    }
    if (transportState == PlayMode::Paused) {
        document.Restart();
        transportState = lastMode = pausedMode;
        return;
    }
    document.Pause();
    pausedMode = lastMode = transportState;
    transportState = PlayMode::Paused;
}

// Tests the range computed last, which survives a stop, so looping can be chosen before the next
// play.
void CZorvelMP3View::ToggleLoop() {
    if (rangeEnd - rangeStart < kMinLoopRange) {
        loopMode = false;
    } else {
        loopMode = !loopMode;
    }
}

// A paused play is stopped here too, not resumed. A selection of a single frame counts as none,
// and the play then runs from the cursor.
void CZorvelMP3View::TogglePlay() {
    if (transportState != PlayMode::Stopped) {
        StopPlayback();
        DrawPlayCursor(cursor);
        return;
    }
    StartPlay(selStart != selEnd ? PlayMode::Selected : PlayMode::FromCursor);
}

// Guard for commands that need a stopped transport; a pause counts as playing. On refusal the user
// sees the command's name in the status line.
bool CZorvelMP3View::StoppedFor(const QString& action) {
    if (transportState == PlayMode::Stopped) {
        return true;
    }
    ShowStatusText(Tr("%1 is not possible while playing: stop first.").arg(action));
    return false;
}

void CZorvelMP3View::KeepPlace(std::uint32_t editPoint) {
    const std::uint32_t count = document.GetFrameCount();
    // Collapses cursor, selection and anchor onto one frame that still exists: with 100 frames
    // left, an edit point of 120 becomes 99, and an emptied document gives 0.
    cursor = selStart = selEnd = anchor = std::min(editPoint, count > 0 ? count - 1 : 0);
    ComputePlayRange();
    document.UpdateAllViews();
    ScrollToShow(cursor);
}

void CZorvelMP3View::OnEditCut() {
    if (!StoppedFor(Tr("Cut"))) {
        return;
    }
    // Copied first, because the erase takes the frames out of the document.
    CopyToClipboard(selStart, selEnd);
    document.EraseRange(selStart, selEnd);
    KeepPlace(selStart);
}

void CZorvelMP3View::OnEditClear() {
    if (!StoppedFor(Tr("Erase"))) {
        return;
    }
    document.EraseRange(selStart, selEnd);
    KeepPlace(selStart);
}

void CZorvelMP3View::OnEditClearAll() {
    if (!StoppedFor(Tr("Clear unselected"))) {
        return;
    }
    const std::uint32_t shift = selStart;
    document.CropToRange(selStart, selEnd);
    // The kept frames move left by what was before them; the window moves with them.
    firstVisible = firstVisible > shift ? firstVisible - shift : 0;
    KeepPlace(0);
}

void CZorvelMP3View::OnEditUndo() {
    // A fade or level step may be taken back while playing; the view then stays as it is.
    if (transportState != PlayMode::Stopped && document.UndoAllowedNow()) {
        document.Undo();
        return;
    }
    if (!StoppedFor(Tr("Undo"))) {
        return;
    }
    // The count before and after tells whether a step was really taken back; if not, cursor and
    // selection stay where they are.
    const size_t before = document.GetUndoCount();
    document.Undo();
    if (document.GetUndoCount() != before) {
        KeepPlace(document.GetLastStepPosition());
    }
}

// Has the same two paths as undo, but asks CanRedo beforehand instead of comparing counts
// afterwards.
void CZorvelMP3View::OnEditRedo() {
    if (transportState != PlayMode::Stopped && document.RedoAllowedNow()) {
        document.Redo();
        return;
    }
    if (!StoppedFor(Tr("Redo")) || !document.CanRedo()) {
        return;
    }
    document.Redo();
    KeepPlace(document.GetLastStepPosition());
}

void CZorvelMP3View::OnEditSelectAll() {
    if (!document.HasFrames()) {
        return;
    }
    // With the anchor at the first frame, a later shifted move changes the right end of the
    // selection.
    anchor = 0;
    SetSelection(0, lastFrame);
    ComputePlayRange();
    ShowSelectionStart();
    ShowSelectionLength();
}

void CZorvelMP3View::OnEditSelectSilence() {
    if (!document.HasFrames()) {
        return;
    }
    // This local hides the view's member of the same name, which serves the drawing of levels.
    zanalysis::FramePeaks peaks;
    {
        // The block ends the wait cursor before anything is selected, and the early return ends it
        // as well.
        BusyCursor busy;
        if (zanalysis::MeasureFramePeaks(document, 0, lastFrame, peaks) != zanalysis::DecodeResult::Done) {
            ShowStatusText(Tr("The audio cannot be decoded to look for silence."));
            return;
        }
    }
    // From the end of a selection, so that the command steps from stretch to stretch.
    const std::uint32_t from = selStart != selEnd ? selEnd : cursor;
    // The test is on the end of a stretch, so one that surrounds the cursor counts. With stretches
    // 10-20 and 50-60 and the cursor at 15, the first call selects 10-20; the next starts from 20
    // and selects 50-60.
    for (const zanalysis::SilentStretch& stretch : zanalysis::FindSilence(document, peaks)) {
        if (stretch.last > from) {
            anchor = stretch.first;
            SetSelection(stretch.first, stretch.last);
            ComputePlayRange();
            ScrollToShow(stretch.first);
            ShowSelectionStart();
            ShowSelectionLength();
            return;
        }
    }
    ShowStatusText(Tr("No silence after the cursor."));
}

void CZorvelMP3View::OnViewSilence() {
    showSilence = !showSilence;
    silentStretches.clear();
    if (showSilence) {
        FindSilentStretches();
    }
    update();
}

// Runs directly when the display is switched on and from a queued timer after document changes. If
// the display was switched off before the timer fired, it leaves an empty list.
void CZorvelMP3View::FindSilentStretches() {
    // Cleared first, on every path, so that the next OnUpdate can queue another search.
    silencePending = false;
    silentStretches.clear();
    if (!showSilence || !document.HasFrames()) {
        return;
    }
    zanalysis::FramePeaks found;
    {
        BusyCursor busy;
        if (zanalysis::MeasureFramePeaks(document, 0, lastFrame, found) != zanalysis::DecodeResult::Done) {
            ShowStatusText(Tr("The audio cannot be decoded to look for silence."));
            return;
        }
    }
    for (const zanalysis::SilentStretch& stretch : zanalysis::FindSilence(document, found)) {
        // DrawLevels walks this list in one pass along with the columns, so the stretches must
        // stay in ascending order.
        silentStretches.emplace_back(stretch.first, stretch.last);
    }
    update();
}

void CZorvelMP3View::OnEditTrimSilence() {
    if (!document.HasFrames() || !StoppedFor(Tr("Trim silence"))) {
        return;
    }
    const std::uint32_t before = document.GetFrameCount();
    bool decoded = false;
    {
        BusyCursor busy;
        decoded = zanalysis::TrimSilence(document);
    }
    if (!decoded) {
        ShowStatusText(Tr("The audio cannot be decoded to look for silence."));
        return;
    }
    // Success with an unchanged frame count means there was nothing to trim, which gets its own
    // message.
    if (document.GetFrameCount() == before) {
        ShowStatusText(Tr("No silence at either end."));
        return;
    }
    KeepPlace(0);
}

void CZorvelMP3View::OnEditPaste() {
    if (!StoppedFor(Tr("Paste"))) {
        return;
    }
    PasteFromClipboard();
}

void CZorvelMP3View::CopyToClipboard(std::uint32_t first, std::uint32_t last) {
    // Placing the new block frees the one this instance placed before, whoever holds the clipboard now.
    const std::string token = document.CopyCommand(zdocument::ProcessClipStore(), first, last);
    // The clipboard carries only the token; the frames stay in the clip store. setMimeData takes
    // ownership of the object, so it is not deleted here.
    auto* data = new QMimeData;
    data->setData(ClipMimeType(), QByteArray::fromStdString(token));
    QApplication::clipboard()->setMimeData(data);
}

void CZorvelMP3View::PasteFromClipboard() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasFormat(ClipMimeType())) {
        return;
    }
    const QByteArray token = data->data(ClipMimeType());
    // The view passed in points into the token's bytes, so the byte array has to live through the
    // call. A token the store does not know ends the paste without a message.
    const zdocument::ClipBlock* block = zdocument::ProcessClipStore().Lookup(
        std::string_view(token.constData(), static_cast<size_t>(token.size())));
    if (block == nullptr) {
        return;
    }
    if (!document.PasteRefusal(block).empty()) {
        // Refused with its message; the block stays for a document it fits.
        document.PasteCommand(block, cursor);
        return;
    }
    // With a count of 0 the end at + count - 1 below would lie before the start, and would wrap
    // for a paste at frame 0.
    if (block->count == 0) {
        return;
    }
    const std::uint32_t at = cursor;
    document.PasteClip(block, at);
    // The new frames are selected whether or not the document took them (it refuses while playing),
    // but never past the end of the list.
    const std::uint32_t count = document.GetFrameCount();
    const std::uint32_t end = count == 0 ? 0 : count - 1;
    // Five frames pasted at 10 select 10 to 14.
    selStart = std::min(at, end);
    selEnd = std::min(at + block->count - 1, end);
    ComputePlayRange();
    document.UpdateAllViews();
}

void CZorvelMP3View::SetMarkerTool(MarkerTool tool, zdocument::MarkerType type) {
    // Choosing the active tool again switches it off. For Create the type must match as well, so
    // picking another type changes the type and keeps the tool.
    if (tool == markerTool && (tool != MarkerTool::Create || type == markerType)) {
        markerTool = MarkerTool::None;
        return;
    }
    markerTool = tool;
    markerType = type;
}

void CZorvelMP3View::MarkerClick(int x) {
    // Clicks on the scale or right of the level area are ignored; right of the last frame,
    // PositionAt yields that frame.
    if (x < kLevelLeft || x > kLevelLeft + levelWidth || !document.HasFrames()) {
        return;
    }
    const std::uint32_t f = PositionAt(x);
    switch (markerTool) {
        case MarkerTool::Create:
            AddMarkerAt(f, markerType);
            break;
        case MarkerTool::Identify:
            IdentifyMarkerAt(f);
            break;
        case MarkerTool::Delete:
            DeleteMarkerAt(f);
            break;
        case MarkerTool::None:
            break;
    }
}

void CZorvelMP3View::AddMarkerAt(std::uint32_t position, zdocument::MarkerType type) {
    document.AddMarker(static_cast<std::int32_t>(position), type);
}

void CZorvelMP3View::DeleteMarkerAt(std::uint32_t position) {
    document.DeleteMarkerNear(position, zoom);
}

// Returns the marker's index, or a negative number when none was found, in which case the status
// line is left alone.
int CZorvelMP3View::IdentifyMarkerAt(std::uint32_t position) {
    const int index = document.IdentifyMarkerNear(position, zoom);
    if (index >= 0) {
        const auto& marker = document.GetMarkers()[static_cast<size_t>(index)];
        // A negative marker position is raised to 0 before the cast, which would otherwise turn it
        // into a huge frame number.
        const std::uint32_t at = static_cast<std::uint32_t>(std::max<std::int32_t>(marker.position, 0));
        ShowStatusText(QCoreApplication::translate("View", "%1 at %2")
                           .arg(QString::fromStdString(document.GetMarkerName(index)),
                                TimeText(static_cast<int>(document.GetTimeAt(at)))));
    }
    return index;
}

void CZorvelMP3View::GotoMarker(int index) {
    document.GotoMarker(index);
}

void CZorvelMP3View::RenameMarker(int index, const std::string& text) {
    document.RenameMarker(index, text);
}

// Climbs to the nearest main window above the view; a view without one drops the text.
void CZorvelMP3View::ShowStatusText(const QString& text) {
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<QMainWindow*>(w)) {
            frame->statusBar()->showMessage(text, kStatusNoticeMs);
            return;
        }
    }
}

}  // namespace zview
