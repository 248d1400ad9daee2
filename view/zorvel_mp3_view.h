#pragma once
// The level view: one window onto a document, a row of level bars with one column per frame (or per
// group of frames when zoomed out), the selection, splice points, markers and the play cursor in
// colour, its own frame scroll bar below and the level range scale at its left edge.
//
// The view keeps no copy of the levels: every paint asks the document again, at most once per column.
// Only the active view (the one last initialised or activated) writes to the bars while it paints or
// moves its cursor. Playback notifications arrive on the playback thread and are carried over to the
// user-interface thread in the order they were raised.

#include <QBrush>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/document_view.h"
#include "document/marker_record.h"
#include "view/level_pyramid.h"

namespace zdocument {
class CZorvelMP3Doc;
}
class QPrinter;

namespace zview {

class CFrameScrollBar;
class CLevelScale;

class CZorvelMP3View : public QWidget, public zdocument::DocumentView {
  public:
    static constexpr int kLevelLeft = 50;     // width of the level scale
    static constexpr int kScrollHeight = 15;  // height of the scroll bar below the level area
    static constexpr int kInitialLowerLevel = 130;
    static constexpr int kInitialUpperLevel = 220;
    // Play modes, as StartPlay takes them and transportState holds them while playing; Stopped and
    // Paused are the transport's other states. The values are the play states' own numbers.
    enum class PlayMode {
        FromBeginning = 0,
        Unselected = 1,
        BehindSelection = 3,
        Selected = 4,
        FromCursor = 5,
        Complete = 6,
        Stopped = 7,
        Paused = 8
    };
    // Anchored: a selection drag from the anchor. InsideSelection: the button went down inside the
    // selection, whose side the mouse leaves by is the side that moves.
    enum class DragMode { Anchored = 1, InsideSelection = 2 };
    // A loop needs a play range at least this long.
    static constexpr std::uint32_t kMinLoopRange = 5;

    // What a left click in the level area does: select (None) or act on the marker nearest to it.
    enum class MarkerTool { None, Create, Identify, Delete };

    enum class ScrollCode {
        LineLeft,
        LineRight,
        PageLeft,
        PageRight,
        ThumbPosition,
        ThumbTrack,
        Left,
        Right,
        EndScroll
    };

    explicit CZorvelMP3View(zdocument::CZorvelMP3Doc& document, QWidget* parent = nullptr);
    ~CZorvelMP3View() override;

    zdocument::CZorvelMP3Doc& GetDocument() const { return document; }

    // Once, after the window has its size: makes the scale, the scroll bar and the brushes, then runs
    // the document's frame scan with the wait cursor shown.
    void OnInitialUpdate();
    void OnActivateView(bool activate, CZorvelMP3View* activated, CZorvelMP3View* deactivated);
    // Every change of the document.
    void OnUpdate();

    // Paints what the window shows into `dc` (the window, a printer page or an image), limited to the
    // columns that meet `dirty`. Shared by painting and printing; writes nothing to the bars.
    void Render(QPainter& dc, const QRect& dirty);
    // The paint: the selection fields and the cursor frame's parameters for the active view, then Render.
    void OnDraw(QPainter& dc, const QRect& dirty);
    void DrawLevels(QPainter& dc, std::uint32_t first, std::uint32_t last, bool clearRight);
    // Moves the play cursor: the old cursor's columns and the new cursor's column are repainted, and
    // the active view shows the new cursor frame's parameters.
    void DrawPlayCursor(std::uint32_t newPos);

    void UpdateScrollRange();
    void OnHScroll(ScrollCode code, int thumb);
    void ZoomIn();
    void ZoomOut();
    void ZoomNormal();
    // The whole document, or the selection, in the window at the largest zoom that shows all of it.
    void ZoomToFit();
    void ZoomToSelection();
    // Zooms by `factor` (a power of two) keeping the frame under pixel `x` where it is.
    void ZoomAround(double factor, int x);
    double GetZoom() const { return zoom; }

    void RefreshBars();
    // Whether the main frame has a document window: always, for a view outside the main frame.
    bool HasActiveDocumentWindow() const;
    void ShowSelectionStart();
    void ShowSelectionLength();

    // The level range scale's drags; a bound that would come within 2 of the other is refused.
    void SetUpperLevelFromY(int y);
    void SetLowerLevelFromY(int y);

    // Printing: one page, the view scaled to it under a heading with the file name and the visible
    // time range.
    void PrintTo(QPrinter& printer);
    void OnFilePrint();
    void OnFilePrintPreview();
    // The page set-up of the printer every view prints to.
    static void OnFilePrintSetup(QWidget* parent);
    static QPrinter& SharedPrinter();

    // Replaces the document's own frame scan in the initial update, for a document filled from
    // records made elsewhere.
    void SetScanner(std::function<void()> scan) { scanner = std::move(scan); }

    static CZorvelMP3View* ActiveView() { return activeView; }

    // Frames and pixels.
    int ColumnX(std::uint32_t f) const;
    std::uint32_t PositionAt(int x) const;
    int ColumnWidth() const;
    std::uint32_t Step() const;

    std::uint32_t GetFirstVisible() const { return firstVisible; }
    std::uint32_t GetVisibleCount() const { return visibleCount; }
    std::uint32_t GetLastFrame() const { return lastFrame; }
    std::uint32_t GetSelStart() const { return selStart; }
    std::uint32_t GetSelEnd() const { return selEnd; }
    std::uint32_t GetCursor() const { return cursor; }
    int GetLevelWidth() const { return levelWidth; }
    int GetLevelHeight() const { return levelHeight; }
    int GetLowerLevel() const { return lowerLevel; }
    int GetUpperLevel() const { return upperLevel; }
    bool IsZoomInBlocked() const { return zoomInBlocked; }
    bool IsZoomOutBlocked() const { return zoomOutBlocked; }
    PlayMode GetTransportState() const { return transportState; }
    CFrameScrollBar* GetScrollBar() const { return scrollBar; }
    CLevelScale* GetLevelScale() const { return levelScale.get(); }
    // Sets the selection as the mouse would and repaints the level area.
    void SetSelection(std::uint32_t start, std::uint32_t end);

    // Sets rangeStart and rangeEnd from the play state: what the current play mode plays.
    void ComputePlayRange();
    std::uint32_t GetRangeStart() const { return rangeStart; }
    std::uint32_t GetRangeEnd() const { return rangeEnd; }
    std::uint32_t GetAnchor() const { return anchor; }
    DragMode GetDragMode() const { return dragMode; }

    // The play state machine. StartPlay stops a running play first and is false, leaving the view
    // stopped, when the document refuses the range.
    bool StartPlay(PlayMode mode);
    void StopPlayback();
    void TogglePause();
    void ToggleLoop();
    bool IsStopped() const { return transportState == PlayMode::Stopped; }
    bool IsPlayingOrPaused() const { return transportState != PlayMode::Stopped; }
    PlayMode GetPausedMode() const { return pausedMode; }
    PlayMode GetLastMode() const { return lastMode; }

    // The editing commands. Cut, Erase, Clear unselected, Paste, Undo and Redo of a structural step
    // act only while stopped (refused with a word in the status bar while playing); after them the
    // cursor stands at the edit point with nothing more selected, and the window keeps its place.
    void OnEditCopy() { CopyToClipboard(selStart, selEnd); }
    void OnEditCut();
    void OnEditPaste();
    void OnEditClear();
    void OnEditClearAll();
    void OnEditUndo();
    void OnEditRedo();
    void OnEditSelectAll();
    // Selects the next silent stretch (below -50 dBFS for 0.5 s or more, from the decoded audio)
    // that ends after the selection (after the cursor when no more than one frame is selected);
    // says so when there is none.
    void OnEditSelectSilence();
    // Draws the silent stretches faintly behind the bars, or stops drawing them.
    void OnViewSilence();
    bool IsSilenceShown() const { return showSilence; }
    // Erases the silence that begins and ends the document, as undoable erases; only while stopped.
    void OnEditTrimSilence();
    // Space: stops a running play; otherwise plays the selection, or from the cursor when no more
    // than one frame is selected.
    void TogglePlay();
    // Moves the play cursor to `position` (clamped to the document), extending the selection from
    // its anchor when `extend`, otherwise selecting the cursor's frame alone; the window follows.
    void MoveCursorTo(std::int64_t position, bool extend);
    // Frames in one second of the document, at least 1.
    std::uint32_t FramesPerSecond() const;
    // The system clipboard carries only this instance's token for the document's clip block; what
    // another program or instance put there is never pasted.
    void CopyToClipboard(std::uint32_t first, std::uint32_t last);
    void PasteFromClipboard();

    // Markers. The click tool is shared by every view: the tool bar that chooses it belongs to the
    // main window. Choosing the current tool again goes back to selecting.
    static void SetMarkerTool(MarkerTool tool, zdocument::MarkerType type);
    static MarkerTool GetMarkerTool() { return markerTool; }
    static zdocument::MarkerType GetMarkerType() { return markerType; }
    void AddMarkerAt(std::uint32_t position, zdocument::MarkerType type);
    void DeleteMarkerAt(std::uint32_t position);
    // The index of the marker identified, -1 when none lies near; a found one is shown in the main
    // window's status bar with its name and time.
    int IdentifyMarkerAt(std::uint32_t position);
    void GotoMarker(int index);
    void RenameMarker(int index, const std::string& text);

    // zdocument::DocumentView. The playback calls may come from the playback thread.
    void UpdateView() override { OnUpdate(); }
    bool IsLoopMode() override { return loopMode.load(); }
    void AdvancePlayCursor() override;
    void MovePlayCursor(std::uint32_t position) override;
    void ScrollToPlayCursor() override;
    void OnPlaybackEnded() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    // The steps of the mouse: a drag of the selection, and the right button placing the cursor.
    void LeftButtonDown(QPoint point, Qt::KeyboardModifiers modifiers = {});
    void MouseMoved(QPoint point, Qt::MouseButtons buttons);
    void RightButtonDown(int x);
    bool HoldsMouse() const;
    // After an edit that moved frames: the cursor at `editPoint`, the selection that frame alone.
    void KeepPlace(std::uint32_t editPoint);
    // False, with a word in the status bar, while playing or paused.
    bool StoppedFor(const QString& action);
    void ScrollTo(std::uint32_t first);
    void ScrollToShow(std::uint32_t f);
    void SetZoom(double newZoom, std::uint32_t frame, int x);
    void MarkerClick(int x);
    void ShowStatusText(const QString& text);
    void ComputeGeometry();
    void PlaceHandles();
    void SetScroll(std::uint32_t min, std::uint32_t max, bool arrows);
    void ShowCursorFrame();
    void DrawMarkers(QPainter& dc);
    // mm:ss ticks at an interval that keeps their labels apart at the current zoom.
    void DrawRuler(QPainter& dc);
    QRect ColumnsRect(std::uint32_t first, std::uint32_t last) const;

    zdocument::CZorvelMP3Doc& document;
    std::function<void()> scanner;

    QBrush backBrush;
    QBrush barBrush;
    QBrush selBarBrush;
    // Zoomed out: a column between the quietest and the loudest of its frames.
    QBrush peakBrush;
    QBrush selPeakBrush;
    QBrush selBackBrush;
    QBrush cursorBrush;
    QBrush spliceBrush;
    CFrameScrollBar* scrollBar = nullptr;
    int levelWidth = 0;
    int levelHeight = 0;
    std::uint32_t firstVisible = 0;
    double zoom = 1.0;
    DragMode dragMode = DragMode::Anchored;
    std::uint32_t lastFrame = 0;
    std::uint32_t visibleCount = 0;
    std::uint32_t selStart = 0;
    std::uint32_t selEnd = 0;
    std::uint32_t anchor = 0;
    std::uint32_t cursor = 0;
    std::uint32_t rangeStart = 0;
    std::uint32_t rangeEnd = 0;
    bool initialised = false;
    bool zoomOutBlocked = false;
    bool zoomInBlocked = false;
    PlayMode transportState = PlayMode::Stopped;
    PlayMode pausedMode = PlayMode::Stopped;
    PlayMode lastMode = PlayMode::Stopped;
    int lowerLevel = kInitialLowerLevel;
    int upperLevel = kInitialUpperLevel;
    std::unique_ptr<CLevelScale> levelScale;
    CLevelPyramid peaks;
    // Found by decoding when asked and after each change of the document, never while painting;
    // first and last frame of each stretch, in order.
    bool showSilence = false;
    bool silencePending = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> silentStretches;
    QBrush silenceBrush;
    void FindSilentStretches();
    QRect levelRect;
    std::atomic<bool> loopMode{false};

    // Compared with `this`, never followed.
    static CZorvelMP3View* activeView;
    static MarkerTool markerTool;
    static zdocument::MarkerType markerType;
};

}  // namespace zview
