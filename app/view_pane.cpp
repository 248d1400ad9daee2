/*
 * Connects the shell's command ids to the MP3 view and its document. UpdateCommand reports whether
 * the pane knows an id and sets its enabled and checked state; OnCommand carries the command out.
 * Both try the play modes, the fade curves and the marker modes first, through the same helpers
 * and id range, and only then a switch over the rest. A new command therefore needs an entry on
 * both sides: without one in UpdateCommand the pane disowns it, and without one in OnCommand it
 * does nothing.
 */
#include "app/view_pane.h"

#include <algorithm>
#include <optional>

#include "app/command_ids.h"
#include "app/fade_options_dialog.h"
#include "app/normalize_dialog.h"
#include "app/split_dialog.h"
#include "document/marker_record.h"
#include "document/zorvel_mp3_doc.h"

namespace zapp {

namespace {

// Doubles as the test for a play command: nullopt tells both callers to try the next group of ids.
std::optional<zview::CZorvelMP3View::PlayMode> PlayModeOf(int id) {
    switch (id) {
        case cmd::kPlayFromBeginning:
            return zview::CZorvelMP3View::PlayMode::FromBeginning;
        case cmd::kPlayUnselected:
            return zview::CZorvelMP3View::PlayMode::Unselected;
        case cmd::kPlayBehindSelection:
            return zview::CZorvelMP3View::PlayMode::BehindSelection;
        case cmd::kPlaySelected:
            return zview::CZorvelMP3View::PlayMode::Selected;
        case cmd::kPlayFromPosition:
            return zview::CZorvelMP3View::PlayMode::FromCursor;
        case cmd::kPlayComplete:
            return zview::CZorvelMP3View::PlayMode::Complete;
        default:
            return std::nullopt;
    }
}

struct MarkerMode {
    zview::CZorvelMP3View::MarkerTool tool;
    // The marker type a create click gives; none keeps the current one.
    std::optional<zdocument::MarkerType> type;
};

// Fills `mode` only when it returns true; for other ids the caller's value stays as it was.
bool MarkerModeOf(int id, MarkerMode& mode) {
    using Tool = zview::CZorvelMP3View::MarkerTool;
    switch (id) {
        case cmd::kMarkerMode:
            mode = {Tool::Create, zdocument::MarkerType::Plain};
            return true;
        case cmd::kCueInMode:
            mode = {Tool::Create, zdocument::MarkerType::Begin};
            return true;
        case cmd::kCueOutMode:
            mode = {Tool::Create, zdocument::MarkerType::End};
            return true;
        case cmd::kCreateMarkerMode:
            mode = {Tool::Create, std::nullopt};
            return true;
        case cmd::kIdentifyMarkerMode:
            mode = {Tool::Identify, std::nullopt};
            return true;
        case cmd::kDeleteMarkerMode:
            mode = {Tool::Delete, std::nullopt};
            return true;
        default:
            return false;
    }
}

}  // namespace

// The view base is bound to *held, so the holder base has to be constructed before it. C++ takes
// that order from the base list in the class declaration, not from this initializer list.
CViewPane::CViewPane(std::shared_ptr<zdocument::CZorvelMP3Doc> document, QWidget* parent)
    : CDocumentHold{std::move(document)}, zview::CZorvelMP3View(*held, parent) {
    // Takes the keyboard focus by Tab as well as by click.
    setFocusPolicy(Qt::StrongFocus);
}

// Returns true when the id belongs to this pane, even if the command is disabled at the moment.
// Fields of `state` that a branch does not set keep the values the caller gave them.
bool CViewPane::UpdateCommand(int id, CommandState& state) {
    zdocument::CZorvelMP3Doc& doc = GetDocument();
    // Equal ends count as no selection for the commands that need a range.
    const bool span = GetSelStart() != GetSelEnd();
    if (PlayModeOf(id)) {
        state.enabled = IsStopped();
        return true;
    }
    // The curve is found by subtraction, so the four ids must be consecutive and in the order of
    // the FadeCurve values: kFadeCurve3 gives value 2. The current curve is shown checked and
    // disabled, as choosing it again would change nothing.
    if (id >= cmd::kFadeCurve1 && id <= cmd::kFadeCurve4) {
        const bool current = doc.IsFadeCurve(static_cast<zdocument::FadeCurve>(id - cmd::kFadeCurve1));
        state.enabled = !current;
        state.checkable = true;
        state.checked = current;
        return true;
    }
    MarkerMode mode{};
    if (MarkerModeOf(id, mode)) {
        state.checkable = true;
        // An entry without a type matches any type. With the Create tool and type Begin,
        // kCueInMode and kCreateMarkerMode are both checked, while kMarkerMode is not, because it
        // asks for Plain.
        state.checked = GetMarkerTool() == mode.tool && (!mode.type || GetMarkerType() == *mode.type);
        return true;
    }
    switch (id) {
        // These are claimed without a condition, and their state is left as the caller set it.
        case cmd::kEditCopy:
        case cmd::kEditCut:
        case cmd::kEditPaste:
        case cmd::kEditClear:
        case cmd::kEditClearAll:
        case cmd::kZoomNormal:
        case cmd::kFilePrint:
        case cmd::kFilePrintPreview:
            return true;
        case cmd::kEditUndo:
            state.enabled = doc.CanUndo();
            return true;
        case cmd::kEditRedo:
            state.enabled = doc.CanRedo();
            return true;
        case cmd::kEditSelectAll:
        case cmd::kEditSelectSilence:
        case cmd::kEditNormalize:
        case cmd::kPlayToggle:
        case cmd::kZoomToFit:
            state.enabled = doc.HasFrames();
            return true;
        // Stricter than the group above: trimming needs a stopped player as well as frames,
        // whereas selecting silence is also offered during playback.
        case cmd::kEditTrimSilence:
            state.enabled = doc.HasFrames() && IsStopped();
            return true;
        case cmd::kViewSilence:
            state.enabled = doc.HasFrames();
            state.checkable = true;
            state.checked = IsSilenceShown();
            return true;
        case cmd::kZoomToSelection:
            state.enabled = span;
            return true;
        // Needs a real range and a stopped player; the split below works on the whole document and
        // so asks for frames instead of a range.
        case cmd::kFileSaveSelectionAs:
            state.enabled = span && IsStopped();
            return true;
        case cmd::kFileSplit:
            state.enabled = doc.HasFrames() && IsStopped();
            return true;
        case cmd::kPlayStop:
        case cmd::kPlayPause:
            state.enabled = IsPlayingOrPaused();
            return true;
        case cmd::kPlayLoopMode:
            state.checkable = true;
            state.checked = IsLoopMode();
            return true;
        case cmd::kZoomIn:
            state.enabled = !IsZoomInBlocked();
            return true;
        case cmd::kZoomOut:
            state.enabled = !IsZoomOutBlocked();
            return true;
        case cmd::kFadeIn:
        case cmd::kFadeOut:
        case cmd::kFadeLevelDown:
        case cmd::kFadeLevelUp:
            state.enabled = span;
            return true;
        case cmd::kAutoFade:
        case cmd::kDeleteFade:
            state.enabled = doc.HasFrames() && span;
            return true;
        case cmd::kFadeOptions:
            return true;
        // False tells the caller that the id is not one of this pane's.
        default:
            return false;
    }
}

// Does not ask UpdateCommand whether the command is enabled, so a caller that skips that check
// reaches the view or document method directly.
void CViewPane::OnCommand(int id) {
    zdocument::CZorvelMP3Doc& doc = GetDocument();
    // Read once on entry and passed on as the view holds them; the fade commands below use these
    // values, while normalize and save selection read the selection again.
    const std::uint32_t first = GetSelStart();
    const std::uint32_t last = GetSelEnd();
    if (const auto mode = PlayModeOf(id)) {
        StartPlay(*mode);
        return;
    }
    if (id >= cmd::kFadeCurve1 && id <= cmd::kFadeCurve4) {
        doc.SetFadeCurve(static_cast<zdocument::FadeCurve>(id - cmd::kFadeCurve1));
        return;
    }
    MarkerMode mode{};
    if (MarkerModeOf(id, mode)) {
        // Modes without a type pass the current one back. After kCueOutMode, switching to delete
        // and then to kCreateMarkerMode still hands over End.
        SetMarkerTool(mode.tool, mode.type.value_or(GetMarkerType()));
        return;
    }
    switch (id) {
        case cmd::kEditCopy:
            OnEditCopy();
            break;
        case cmd::kEditCut:
            OnEditCut();
            break;
        case cmd::kEditPaste:
            OnEditPaste();
            break;
        case cmd::kEditClear:
            OnEditClear();
            break;
        case cmd::kEditClearAll:
            OnEditClearAll();
            break;
        case cmd::kEditUndo:
            OnEditUndo();
            break;
        case cmd::kEditRedo:
            OnEditRedo();
            break;
        case cmd::kEditSelectAll:
            OnEditSelectAll();
            break;
        case cmd::kEditSelectSilence:
            OnEditSelectSilence();
            break;
        case cmd::kViewSilence:
            OnViewSilence();
            break;
        case cmd::kEditTrimSilence:
            OnEditTrimSilence();
            break;
        case cmd::kEditNormalize:
            // The dialogs get this pane as their parent.
            RunNormalizeCommand(this, GetDocument(), GetSelStart(), GetSelEnd());
            break;
        case cmd::kFileSplit:
            RunSplitCommand(this, GetDocument());
            break;
        case cmd::kFileSaveSelectionAs:
            RunSaveSelectionCommand(this, GetDocument(), GetSelStart(), GetSelEnd());
            break;
        case cmd::kPlayToggle:
            TogglePlay();
            break;
        case cmd::kZoomToFit:
            ZoomToFit();
            break;
        case cmd::kZoomToSelection:
            ZoomToSelection();
            break;
        case cmd::kPlayStop:
            StopPlayback();
            break;
        case cmd::kPlayPause:
            TogglePause();
            break;
        case cmd::kPlayLoopMode:
            ToggleLoop();
            break;
        case cmd::kZoomIn:
            ZoomIn();
            break;
        case cmd::kZoomNormal:
            ZoomNormal();
            break;
        case cmd::kZoomOut:
            ZoomOut();
            break;
        case cmd::kFilePrint:
            OnFilePrint();
            break;
        case cmd::kFilePrintPreview:
            OnFilePrintPreview();
            break;
        case cmd::kFadeIn:
            doc.FadeIn(first, last);
            break;
        case cmd::kFadeOut:
            doc.FadeOut(first, last);
            break;
        case cmd::kAutoFade:
            doc.AutoFade(first, last);
            break;
        case cmd::kDeleteFade:
            doc.DeleteFade(first, last);
            break;
        case cmd::kFadeLevelDown:
            doc.FadeLevelDown(first, last);
            break;
        case cmd::kFadeLevelUp:
            doc.FadeLevelUp(first, last);
            break;
        case cmd::kFadeOptions: {
            // Finds the highest display level in the selection, both ends included, to open the
            // dialog with. UpdateCommand puts no condition on this command, so it must also work
            // without frames, where the level stays 0, and with equal ends, where one frame is
            // read. The frame count bounds the loop in case the selection reaches past the last
            // frame.
            int level = 0;
            for (std::uint32_t i = first; doc.HasFrames() && i <= last && i < doc.GetFrameCount(); ++i) {
                // The mask keeps the low 15 bits so that higher bits do not distort the maximum:
                // 0x812C counts as 0x012C, which is 300, and wins over a plain 200.
                level = std::max(level, doc.GetDisplayLevel(i) & 0x7FFF);
            }
            CFadeOptionsDialog(level, this).exec();
            break;
        }
        default:
            break;
    }
}

}  // namespace zapp
