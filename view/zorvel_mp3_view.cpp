/*
 * Shows the frame levels of a document as columns and turns mouse, wheel, key and scroll bar input
 * into changes of the window, zoom, cursor, selection and play state. OnInitialUpdate builds the
 * scale and scroll bar and must run before painting and resizing do real work. Document changes
 * come in through OnUpdate; paintEvent leads through OnDraw to Render, which printing shares.
 * Playback reports are queued to the view's own thread before they touch the cursor. visibleCount
 * and the two zoom flags depend on width, zoom and lastFrame and must be renewed with them.
 */
#include "view/zorvel_mp3_view.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "document/marker_record.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/ui_services.h"
#include "view/frame_bars.h"
#include "view/frame_scroll_bar.h"
#include "view/info_bar.h"
#include "view/level_scale.h"
#include "view/position_bar.h"
#include "view/time_text.h"

namespace zview {

namespace {

// A display level carries the level in its low 15 bits and the splice mark in the top bit.
constexpr std::uint16_t kLevelMask = 0x7FFF;
constexpr std::uint16_t kSpliceFlag = 0x8000;
// Zoom in stops before fewer frames than this would be visible.
constexpr std::uint32_t kMinVisible = 20;
// The scale's track runs from this value at the bottom to 255 at the top.
constexpr int kTrackMin = -1;
constexpr int kTrackMax = 255;
constexpr float kHandleFactor = 0.00390625f;  // 1/256

const QColor kPlainMarkerColour(255, 255, 0);
const QColor kBeginMarkColour(0, 255, 0);
const QColor kEndMarkColour(255, 128, 0);
constexpr int kMarkerLabelPixels = 9;
// The time ruler along the top of the level area: ticks from row 1 down, labels beside them, at
// least this far apart.
constexpr int kRulerTickPixels = 4;
constexpr int kRulerLabelPixels = 9;
// Marker labels start below these rows, and a level area of less than twice this height gets no
// ruler.
constexpr int kRulerRows = kRulerLabelPixels + 3;
constexpr int kRulerMinSpacing = 80;
const QColor kRulerColour(160, 160, 160);
// One notch of a mouse wheel (120 units) scrolls a tenth of the window.
constexpr int kWheelNotch = 120;
// With 800 frames visible a full notch moves 80 frames, and a 30-unit turn of a finer wheel moves
// 20.
constexpr std::uint32_t kWheelParts = 10;

void ShowFrame(int mode, int bitRate, int sampleRate, int version, int layer) {
    if (CInfoBar* bar = CurrentFrameBars().infoBar) {
        bar->SetMode(mode);
        bar->SetBitRate(static_cast<std::int16_t>(bitRate));
        bar->SetSampleRate(sampleRate);
        bar->SetVersion(static_cast<std::int16_t>(version));
        bar->SetLayer(static_cast<std::int16_t>(layer));
    }
}

void ShowTimes(int total, int position, int start, int length) {
    if (CPositionBar* bar = CurrentFrameBars().positionBar) {
        // The total goes first, because the bar subtracts the position from it while counting
        // down.
        bar->SetTotal(total);
        bar->SetPosition(position);
        bar->SetSelectionStart(start);
        bar->SetSelectionLength(length);
    }
}

}  // namespace

// Shared by the views: one view at a time writes to the frame's bars as the active one, and a
// marker tool once chosen works in whichever view is clicked.
CZorvelMP3View* CZorvelMP3View::activeView = nullptr;
CZorvelMP3View::MarkerTool CZorvelMP3View::markerTool = CZorvelMP3View::MarkerTool::None;
zdocument::MarkerType CZorvelMP3View::markerType = zdocument::MarkerType::Plain;

CZorvelMP3View::CZorvelMP3View(zdocument::CZorvelMP3Doc& document, QWidget* parent)
    : QWidget(parent), document(document) {
    // Qt then does not erase the background, so painting has to fill the whole dirty area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    document.AddView(this);
}

CZorvelMP3View::~CZorvelMP3View() {
    document.RemoveView(this);
    // Other code compares and uses this pointer, so it must not outlast the view.
    if (activeView == this) {
        activeView = nullptr;
    }
}

void CZorvelMP3View::OnInitialUpdate() {
    // The member owns the scale and is destroyed before the QWidget base deletes its children, so
    // the parent set in Create leads to no second delete.
    levelScale = std::make_unique<CLevelScale>(this);
    backBrush = QBrush(QColor(0, 0, 0));
    barBrush = QBrush(QColor(0, 192, 192));
    selBarBrush = QBrush(QColor(0, 255, 255));
    peakBrush = QBrush(QColor(0, 112, 112));
    selPeakBrush = QBrush(QColor(0, 160, 160));
    selBackBrush = QBrush(QColor(192, 192, 192));
    cursorBrush = QBrush(QColor(255, 0, 0));
    spliceBrush = QBrush(QColor(255, 255, 255));
    silenceBrush = QBrush(QColor(40, 40, 80));

    firstVisible = selStart = selEnd = cursor = rangeStart = rangeEnd = lastFrame = 0;
    // ComputeGeometry divides by the zoom, so it has to be set first.
    zoom = 1.0;
    ComputeGeometry();

    scrollBar = new CFrameScrollBar(this);
    scrollBar->setGeometry(kLevelLeft, levelHeight, std::max(0, width() - kLevelLeft), kScrollHeight);
    SetScroll(0, 0, false);
    scrollBar->show();
    // User actions arrive here as scroll codes; OnHScroll works out the new window and sets the
    // bar's position.
    connect(scrollBar, &QAbstractSlider::actionTriggered, this, [this](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                OnHScroll(ScrollCode::LineLeft, 0);
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                OnHScroll(ScrollCode::LineRight, 0);
                break;
            case QAbstractSlider::SliderPageStepSub:
                OnHScroll(ScrollCode::PageLeft, 0);
                break;
            case QAbstractSlider::SliderPageStepAdd:
                OnHScroll(ScrollCode::PageRight, 0);
                break;
            case QAbstractSlider::SliderToMinimum:
                OnHScroll(ScrollCode::Left, 0);
                break;
            case QAbstractSlider::SliderToMaximum:
                OnHScroll(ScrollCode::Right, 0);
                break;
            case QAbstractSlider::SliderMove:
                // At this signal the slider position is already the new one, while value() still
                // holds the old.
                OnHScroll(ScrollCode::ThumbTrack, scrollBar->sliderPosition());
                break;
            default:
                break;
        }
    });

    dragMode = DragMode::Anchored;
    zoomInBlocked = zoomOutBlocked = false;
    transportState = PlayMode::Stopped;
    loopMode = false;
    lowerLevel = kInitialLowerLevel;
    upperLevel = kInitialUpperLevel;

    // Needs levelHeight from ComputeGeometry, and makes the handles that PlaceHandles moves.
    levelScale->Create(kLevelLeft, levelHeight, kTrackMin, kTrackMax);
    PlaceHandles();

    activeView = this;
    // From here on paintEvent draws levels and resizeEvent lays out the children, all of which now
    // exist.
    initialised = true;
    OnUpdate();

    zplatform::UiServices& ui = zplatform::CurrentUiServices();
    const zplatform::WaitCursor wait;
    // A scanner that has been set runs in place of the document's own scan.
    if (scanner) {
        scanner();
    } else if (document.GetSource() != nullptr) {
        // The document hides the bar when its scan is done; an empty (new) document has nothing to scan.
        document.SetProgressScale(document.GetFileSizeBits());
        ui.ShowProgress();
        document.Scan();
    }
    const std::uint32_t count = document.GetFrameCount();
    if (count > 0) {
        lastFrame = count - 1;
    }
    // With rangeStart at 0 this makes the whole document the range, so ToggleLoop has something to
    // test before the first play.
    rangeEnd = lastFrame;
}

void CZorvelMP3View::ComputeGeometry() {
    levelHeight = height() - kScrollHeight;
    levelWidth = width() - kLevelLeft;
    // For a width of 800 pixels, zoom 2 shows 400 frames and zoom 0.25 shows 3200. A window
    // narrower than the scale shows none.
    visibleCount = levelWidth > 0 ? static_cast<std::uint32_t>(levelWidth / zoom) : 0;
    levelRect = QRect(QPoint(kLevelLeft, 0), QPoint(width() - 1, levelHeight - 1));
}

// The inverse of SetUpperLevelFromY and SetLowerLevelFromY. With a height of 512 a level step is 2
// rows, so level 127 lies 256 rows above the bottom, on row 256. The scale must already have its
// new height, since it reads the values back from these rows.
void CZorvelMP3View::PlaceHandles() {
    const float s = levelHeight * kHandleFactor;
    levelScale->SetUpperHandle(levelHeight - static_cast<int>((upperLevel + 1) * s));
    levelScale->SetLowerHandle(levelHeight - static_cast<int>((lowerLevel + 1) * s));
}

// With arrows, the bar also takes over firstVisible, so callers set that before calling. Without
// them there is nothing to scroll and the position is left alone.
void CZorvelMP3View::SetScroll(std::uint32_t min, std::uint32_t max, bool arrows) {
    scrollBar->SetRange(min, max);
    if (arrows) {
        scrollBar->SetPos(firstVisible, true);
    }
    scrollBar->EnableArrows(arrows);
}

void CZorvelMP3View::OnActivateView(bool activate, CZorvelMP3View* activated, CZorvelMP3View*) {
    if (activate && activated == this) {
        activeView = this;
        ShowSelectionStart();
        ShowSelectionLength();
    }
    // Also runs for a view that loses the activation, so the bars empty once no document window is
    // left.
    RefreshBars();
}

// Brings the view in line with the document after a change: peak cache, last frame, zoom limits,
// scroll range, bars and silence display.
void CZorvelMP3View::OnUpdate() {
    // The cached peaks were built from the old levels.
    peaks.Invalidate();
    const std::uint32_t count = document.GetFrameCount();
    if (count > 0) {
        lastFrame = count - 1;
    } else {
        lastFrame = 0;
        firstVisible = 0;
    }
    zoomInBlocked = visibleCount < kMinVisible;
    zoomOutBlocked = visibleCount >= lastFrame;
    // The constructor already registers the view with the document, so an update may arrive before
    // the scroll bar exists.
    if (scrollBar != nullptr) {
        UpdateScrollRange();
    }
    ShowSelectionStart();
    ShowSelectionLength();
    RefreshBars();
    if (showSilence && !silencePending) {
        // Once for a burst of changes, after them.
        silencePending = true;
        silentStretches.clear();
        // Tied to this view as context, so the call is dropped if the view is destroyed before it
        // runs.
        QTimer::singleShot(0, this, [this] { FindSilentStretches(); });
    }
    update();
}

// With firstVisible 100 and zoom 4, frame 103 starts 12 pixels right of the level area's left edge
// and frame 98 starts 8 pixels left of it.
int CZorvelMP3View::ColumnX(std::uint32_t f) const {
    // Signed: a snapped cursor may lie a few positions left of the first visible one.
    return kLevelLeft + static_cast<int>((static_cast<std::int64_t>(f) - firstVisible) * zoom);
}

// The frame under a pixel, held within the window's left edge and the last frame. With
// firstVisible 1000 and zoom 0.25, a pixel 10 right of the edge gives 1040; an empty document
// gives 0.
std::uint32_t CZorvelMP3View::PositionAt(int x) const {
    x = std::max(x, kLevelLeft);
    const std::uint64_t f = firstVisible + static_cast<std::uint64_t>((x - kLevelLeft) / zoom);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(f, lastFrame));
}

// Works as a pair with Step: at zoom 4 a frame is 4 pixels wide and the step is 1, at zoom 0.25 a
// column is 1 pixel wide and stands for 4 frames. With powers of two for the zoom, both are exact.
int CZorvelMP3View::ColumnWidth() const {
    return zoom >= 1.0 ? static_cast<int>(zoom) : 1;
}

std::uint32_t CZorvelMP3View::Step() const {
    return zoom >= 1.0 ? 1 : static_cast<std::uint32_t>(1.0 / zoom);
}

// Both end columns are included, so passing the same frame twice covers one whole column.
QRect CZorvelMP3View::ColumnsRect(std::uint32_t first, std::uint32_t last) const {
    const int left = ColumnX(first);
    const int right = ColumnX(last) + ColumnWidth();
    return QRect(left, 0, right - left, std::max(0, levelHeight));
}

// Paints the columns from first to last, each as a bar from the bottom with background above it. A
// lastFrame of 0 draws no column; clearRight then blanks the whole level area, and otherwise what
// lies right of the last column.
void CZorvelMP3View::DrawLevels(QPainter& dc, std::uint32_t first, std::uint32_t last, bool clearRight) {
    if (lastFrame != 0) {
        first = std::max(first, firstVisible);
        last = std::min(last, lastFrame);
        // Rows per level. The two setters refuse to bring the levels closer than 3 apart, which
        // keeps this divisor above 0.
        const float k = static_cast<float>(levelHeight) / (upperLevel - lowerLevel);
        const std::uint32_t step = Step();
        const int width = ColumnWidth();
        int x = ColumnX(first);
        const std::uint32_t count = document.GetFrameCount();
        const CLevelPyramid::LevelOf levelOf = [this](std::uint32_t i) {
            return document.GetDisplayLevel(i);
        };
        // The stretches are in order, as the columns are: one pass over both.
        auto stretch = std::lower_bound(silentStretches.begin(), silentStretches.end(), first,
                                        [](const auto& s, std::uint32_t f) { return s.second < f; });
        // The counter has 64 bits, so adding the step near the top of the 32-bit range cannot wrap
        // and restart the loop.
        for (std::uint64_t t = first; t <= last; t += step, x += width) {
            // A column of many frames shows the loudest of them, and a splice among them; the part
            // above the quietest of them is drawn dimmer, so that a short gap shows as well.
            std::uint16_t display = 0;
            int lowTop = levelHeight;
            const auto rowOf = [&](int level) {
                // With a height of 300 and levels 0 to 100 shown, level 50 gives row 150. Levels
                // below the range give levelHeight, which means no bar; levels above it give a
                // negative row, which clipping cuts off.
                const float h = std::max(0.0f, (level - lowerLevel) * k);
                return static_cast<int>(levelHeight - h);
            };
            if (step == 1) {
                display = document.GetDisplayLevel(static_cast<std::uint32_t>(t));
            } else {
                // The span ends at the last frame of the column, or of the document where the last
                // column is not full.
                const CLevelPyramid::Span span =
                    peaks.Peak(static_cast<std::uint32_t>(t),
                               static_cast<std::uint32_t>(std::min<std::uint64_t>(t + step - 1, count - 1)),
                               count, levelOf);
                display = span.high;
                lowTop = rowOf(span.low);
            }
            const int top = rowOf(display & kLevelMask);
            const bool selected = selStart <= t && t <= selEnd;
            const bool splice = (display & kSpliceFlag) != 0;
            // A splice outranks the selection, so it stays visible inside a selected stretch.
            const QBrush& bar = splice ? spliceBrush : selected ? selBarBrush : barBrush;
            if (top < levelHeight) {
                dc.fillRect(QRect(QPoint(x, top), QPoint(x + width - 1, levelHeight - 1)), bar);
            }
            if (!splice && step > 1 && lowTop > top && top < levelHeight) {
                // Painted over the upper part of the bar just drawn, so it has to come second.
                // With the loudest frame at row 100 and the quietest at 180, rows 100 to 179 turn
                // dim.
                dc.fillRect(QRect(QPoint(x, top), QPoint(x + width - 1, std::min(lowTop, levelHeight) - 1)),
                            selected ? selPeakBrush : peakBrush);
            }
            // Both sequences ascend, so stretches that end before this column can be passed for
            // good.
            while (stretch != silentStretches.end() && stretch->second < t) {
                ++stretch;
            }
            // A column counts as silent when all of its frames are.
            const bool silent = stretch != silentStretches.end() && stretch->first <= t &&
                                std::min<std::uint64_t>(t + step - 1, count - 1) <= stretch->second;
            // Fills the rest of the column, since nothing else clears old pixels here. Selection
            // outranks silence.
            if (top > 0) {
                dc.fillRect(QRect(QPoint(x, 0), QPoint(x + width - 1, std::min(top, levelHeight) - 1)),
                            selected ? selBackBrush
                            : silent ? silenceBrush
                                     : backBrush);
            }
        }
    }
    // Reached with last before the window's end when the document stops short of it.
    if (clearRight && last < first + visibleCount) {
        const int x = lastFrame == 0 ? kLevelLeft : kLevelLeft + static_cast<int>((last - first + 1) * zoom);
        if (x < kLevelLeft + levelWidth && levelHeight > 0) {
            dc.fillRect(QRect(QPoint(x, 0), QPoint(kLevelLeft + levelWidth - 1, levelHeight - 1)), backBrush);
        }
    }
}

// Draws for the screen and for the printer alike, so the painter is saved and restored, and
// clipped to the widget's area, as on a page nothing else would cut off what sticks out.
void CZorvelMP3View::Render(QPainter& dc, const QRect& dirty) {
    dc.save();
    dc.setClipRect(rect(), Qt::IntersectClip);
    if (levelHeight < height()) {
        // The corner under the scale and left of the scroll bar belongs to neither child.
        dc.fillRect(QRect(0, levelHeight, kLevelLeft, height() - levelHeight), backBrush);
    }
    const QRect area = dirty.intersected(levelRect);
    if (!area.isEmpty()) {
        // One past the whole frames that fit, so that a column cut by the right edge is drawn too.
        const std::uint32_t last = std::min(firstVisible + visibleCount, lastFrame);
        if (lastFrame == 0) {
            DrawLevels(dc, firstVisible, last, true);
        } else {
            // Only the columns that meet the dirty area; a cursor move repaints two of them.
            const std::uint32_t from = PositionAt(area.left());
            // One step more than the frame under the right edge, so the last column that meets the
            // area is included.
            const std::uint32_t to = std::min(PositionAt(area.right()) + Step(), last);
            DrawLevels(dc, from, to, false);
            // The document ends inside the window, so the space right of it must be blanked here;
            // DrawLevels was told not to.
            if (last < firstVisible + visibleCount) {
                const int x = kLevelLeft + static_cast<int>((last - firstVisible + 1) * zoom);
                if (x < kLevelLeft + levelWidth) {
                    dc.fillRect(QRect(QPoint(x, 0), QPoint(kLevelLeft + levelWidth - 1, levelHeight - 1)),
                                backBrush);
                }
            }
        }
        // Ruler, markers and cursor lie over the columns in this order, so the cursor stays
        // visible on top of a marker at the same frame.
        DrawRuler(dc);
        DrawMarkers(dc);
        if (firstVisible <= cursor && cursor <= firstVisible + visibleCount) {
            const int w = zoom > 1.0 ? static_cast<int>(zoom) : 1;
            dc.fillRect(QRect(ColumnX(cursor), 0, w, std::max(0, levelHeight)), cursorBrush);
        }
    }
    dc.restore();
}

namespace {

// 754000 gives 12:34 and 3725000 gives 1:02:05; milliseconds are cut off.
QString RulerText(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    if (s >= 3600) {
        return QString::asprintf("%d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    }
    return QString::asprintf("%02d:%02d", int(s / 60), int(s % 60));
}

}  // namespace

void CZorvelMP3View::DrawRuler(QPainter& dc) {
    const std::uint32_t count = document.GetFrameCount();
    const std::uint32_t totalMs = document.GetTimeAt(count);
    // Besides skipping a low level area, this keeps the divisions below from running with a zero.
    if (count == 0 || totalMs == 0 || levelHeight < 2 * kRulerRows) {
        return;
    }
    // Times of the whole document spread evenly over its frames: exact for one stream, and close
    // enough for a ruler where pasted pieces differ in rate.
    const double framesPerMs = static_cast<double>(count) / totalMs;
    const double pixelsPerMs = framesPerMs * zoom;
    static constexpr std::int64_t kSteps[] = {1000,   2000,   5000,   10000,  15000,   30000,   60000,
                                              120000, 300000, 600000, 900000, 1800000, 3600000, 7200000};
    // Takes the shortest step whose ticks lie far enough apart, or the longest one if none does.
    // At 0.02 pixels per millisecond 2000 gives 40 pixels, too few, and 5000 gives 100, so ticks
    // come every 5 seconds.
    std::int64_t step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t candidate : kSteps) {
        if (candidate * pixelsPerMs >= kRulerMinSpacing) {
            step = candidate;
            break;
        }
    }
    QFont font = dc.font();
    font.setPixelSize(kRulerLabelPixels);
    dc.setFont(font);
    const QFontMetrics metrics(font);
    const double firstMs = firstVisible / framesPerMs;
    const double lastMs = (static_cast<double>(firstVisible) + visibleCount) / framesPerMs;
    // Starts at a multiple of the step at or before the left edge, so the labels show round times
    // and do not shift while scrolling. A first tick left of the edge is skipped below.
    for (std::int64_t t = static_cast<std::int64_t>(firstMs / step) * step; t <= lastMs && t <= totalMs;
         t += step) {
        const auto frame = static_cast<std::int64_t>(t * framesPerMs);
        const int x = kLevelLeft + static_cast<int>((frame - static_cast<std::int64_t>(firstVisible)) * zoom);
        if (x < kLevelLeft || x >= kLevelLeft + levelWidth) {
            continue;
        }
        dc.fillRect(QRect(x, 1, 1, kRulerTickPixels), kRulerColour);
        const QString label = RulerText(t);
        const QRect box = metrics.boundingRect(label).translated(x + 3, 1 + kRulerLabelPixels);
        // A label that would be cut at the right edge is left out, while its tick stays.
        if (box.right() >= kLevelLeft + levelWidth) {
            continue;
        }
        dc.fillRect(box.adjusted(-1, 0, 1, 0), Qt::black);
        dc.setPen(kRulerColour);
        dc.drawText(QPoint(x + 3, 1 + kRulerLabelPixels), label);
    }
}

void CZorvelMP3View::DrawMarkers(QPainter& dc) {
    const zdocument::MarkerList& markers = document.GetMarkers();
    if (markers.empty() || levelHeight <= 0) {
        return;
    }
    QFont font = dc.font();
    font.setPixelSize(kMarkerLabelPixels);
    dc.setFont(font);
    // Summed in 64 bits so that the window's end cannot wrap.
    const std::uint64_t lastVisible = static_cast<std::uint64_t>(firstVisible) + visibleCount;
    for (const zdocument::MarkerRecord& marker : markers) {
        // The sign is tested before the cast, as a negative position would turn into a very large
        // unsigned one.
        if (marker.position < 0 || static_cast<std::uint32_t>(marker.position) < firstVisible ||
            static_cast<std::uint64_t>(marker.position) > lastVisible) {
            continue;
        }
        const QColor colour = marker.type == zdocument::MarkerType::Begin ? kBeginMarkColour
                              : marker.type == zdocument::MarkerType::End ? kEndMarkColour
                                                                          : kPlainMarkerColour;
        const int x = ColumnX(static_cast<std::uint32_t>(marker.position));
        dc.setPen(colour);
        dc.drawLine(x, 0, x, levelHeight - 1);
        QString label = QString::fromUtf8(marker.name);
        // A marker without a name shows its number.
        if (label.isEmpty()) {
            label = QString::number(marker.number);
        }
        // On a black box, so that the label reads on the selection's silver as on the black.
        // Below the time ruler.
        const int baseline = kRulerRows + kMarkerLabelPixels;
        const QRect box = dc.fontMetrics().boundingRect(label).translated(x + 2, baseline);
        dc.fillRect(box.adjusted(-1, 0, 1, 0), Qt::black);
        dc.drawText(QPoint(x + 2, baseline), label);
    }
}

void CZorvelMP3View::OnDraw(QPainter& dc, const QRect& dirty) {
    const std::uint32_t count = document.GetFrameCount();
    // Read again at each paint, because Render limits its positions to it.
    lastFrame = count > 0 ? count - 1 : 0;
    if (activeView == this) {
        ShowSelectionStart();
        ShowSelectionLength();
    }
    Render(dc, dirty);
    ShowCursorFrame();
}

void CZorvelMP3View::paintEvent(QPaintEvent* event) {
    QPainter dc(this);
    // Before OnInitialUpdate there is no geometry to draw with, so the area is only filled.
    if (!initialised) {
        dc.fillRect(event->rect(), Qt::black);
        return;
    }
    OnDraw(dc, event->rect());
    // Lets a benchmark time the editor from its start to the first bars of a file on the screen.
    static const bool quitAfterBars = qEnvironmentVariableIsSet("ZORVEL_MP3_QUIT_AFTER_BARS");
    if (quitAfterBars && document.HasFrames()) {
        QCoreApplication::exit(0);
    }
}

// The bars belong to the frame and are shared, so a view that is not active must not write to
// them.
void CZorvelMP3View::ShowCursorFrame() {
    // The last frame too: End puts the cursor there.
    if (!document.HasFrames() || cursor > lastFrame || activeView != this) {
        return;
    }
    ShowFrame(document.GetChannelMode(cursor), document.GetBitRate(cursor),
              static_cast<int>(document.GetSampleRate(cursor)), document.GetVersionCode(),
              document.GetLayerCode());
    if (CPositionBar* bar = CurrentFrameBars().positionBar) {
        bar->SetPosition(static_cast<int>(document.GetTimeAt(cursor)));
    }
}

// Moves the cursor by repainting just its old and its new column. Callers also pass the current
// position, which repaints that column and refreshes the bars.
void CZorvelMP3View::DrawPlayCursor(std::uint32_t newPos) {
    const auto visible = [this](std::uint32_t f) {
        return firstVisible <= f &&
               static_cast<std::uint64_t>(f) <= static_cast<std::uint64_t>(firstVisible) + visibleCount;
    };
    if (visible(cursor) && newPos != cursor) {
        if (zoom < 1.0) {
            // Snaps the old cursor to the first frame of its column, so that the repainted area
            // covers the whole column: at zoom 0.25, frame 1003 becomes 1000.
            cursor = static_cast<std::uint32_t>(static_cast<std::uint32_t>(cursor * zoom) / zoom);
        }
        update(ColumnsRect(cursor, cursor + Step()));
    }
    // Set before the second update and before ShowCursorFrame, which both read it.
    cursor = std::min(newPos, lastFrame);
    if (visible(newPos)) {
        update(ColumnsRect(cursor, cursor));
    }
    ShowCursorFrame();
}

// With lastFrame 999 and 400 visible, a window at 500 stays there with a range of 0 to 600, and
// one at 700 is pulled back to 599. If the frames fit the window, it starts at 0 and the bar is
// switched off.
void CZorvelMP3View::UpdateScrollRange() {
    if (lastFrame >= firstVisible + visibleCount) {
        SetScroll(0, lastFrame - visibleCount + 1, true);
    } else if (lastFrame > visibleCount) {
        firstVisible = lastFrame - visibleCount;
        SetScroll(0, lastFrame - visibleCount + 1, true);
    } else {
        firstVisible = 0;
        SetScroll(0, 0, false);
    }
}

void CZorvelMP3View::OnHScroll(ScrollCode code, int thumb) {
    // With every frame visible there is nothing to scroll, and the limits below would wrap.
    if (lastFrame < visibleCount) {
        return;
    }
    // A line scrolls by one column: one frame when zoomed in, a whole step when zoomed out.
    const std::uint32_t step = Step();
    const std::uint32_t rightEnd = lastFrame - visibleCount;
    std::uint32_t p = firstVisible;
    switch (code) {
        case ScrollCode::LineLeft:
            if (p == 0) {
                return;
            }
            p = zoom >= 1.0 ? p - 1 : (p < step ? 0 : p - step);
            break;
        case ScrollCode::LineRight:
            if (p >= rightEnd + 1) {
                return;
            }
            p += zoom >= 1.0 ? 1 : step;
            break;
        case ScrollCode::PageLeft:
            if (p == 0) {
                return;
            }
            // Compared before subtracting, since the unsigned result would wrap at the left end.
            p = p <= visibleCount ? 0 : p - visibleCount;
            break;
        case ScrollCode::PageRight:
            if (p == rightEnd) {
                return;
            }
            // Also brings back a window that stands past rightEnd.
            p = p > rightEnd ? rightEnd : std::min(p + visibleCount, rightEnd);
            break;
        case ScrollCode::ThumbPosition:
        case ScrollCode::ThumbTrack:
            // The bar maps the thumb's int position back to a frame number, which is then limited
            // to the window that ends with the last frame.
            p = std::min(scrollBar->ValueFromThumb(thumb), rightEnd + 1);
            break;
        case ScrollCode::Left:
            if (p == 0) {
                return;
            }
            p = 0;
            break;
        case ScrollCode::Right:
            if (p == rightEnd) {
                return;
            }
            p = rightEnd;
            break;
        case ScrollCode::EndScroll:
            return;
    }
    ScrollTo(p);
}

void CZorvelMP3View::ScrollTo(std::uint32_t p) {
    if (zoom < 1.0) {
        // Rounds down to a multiple of the step: at zoom 0.125, frame 1003 becomes 1000. Columns
        // then group the same frames wherever the window stands, and the snapped cursor in
        // DrawPlayCursor falls on a column's start.
        p = static_cast<std::uint32_t>(static_cast<std::uint32_t>(p * zoom) / zoom);
    }
    scrollBar->SetPos(p, true);
    firstVisible = p;
    update(levelRect);
}

// Does nothing if the frame is already in the window, so small cursor moves do not shift the
// picture.
void CZorvelMP3View::ScrollToShow(std::uint32_t f) {
    if (scrollBar == nullptr || lastFrame < visibleCount ||
        (firstVisible <= f &&
         static_cast<std::uint64_t>(f) < static_cast<std::uint64_t>(firstVisible) + visibleCount)) {
        return;
    }
    // The last frame is shown when the window ends with it.
    const std::uint32_t rightEnd = lastFrame + 1 - visibleCount;
    // Puts the frame in the middle: with 400 visible, frame 1000 starts the window at 800. Near
    // the ends the window stops at 0 or at rightEnd.
    ScrollTo(std::min(f > visibleCount / 2 ? f - visibleCount / 2 : 0, rightEnd));
}

// Changes the zoom while holding the given frame under pixel x as far as the ends of the document
// allow.
void CZorvelMP3View::SetZoom(double newZoom, std::uint32_t frame, int x) {
    zoom = newZoom;
    visibleCount = levelWidth > 0 ? static_cast<std::uint32_t>(levelWidth / zoom) : 0;
    zoomInBlocked = visibleCount < kMinVisible;
    zoomOutBlocked = visibleCount >= lastFrame;
    // Everything fits, so the window starts at 0; the subtraction further down relies on this case
    // having left.
    if (visibleCount >= lastFrame) {
        firstVisible = 0;
        SetScroll(0, 0, false);
        update(levelRect);
        return;
    }
    // Frames between the left edge and x at the new zoom. For x 200 pixels from the edge, zoom 2
    // and frame 1000 this is 100, so the window starts at 900.
    const auto before = static_cast<std::uint32_t>(std::max(0, x - kLevelLeft) / zoom);
    std::uint32_t first = frame > before ? frame - before : 0;
    first = std::min(first, lastFrame + 1 - visibleCount);
    if (zoom < 1.0) {
        first = static_cast<std::uint32_t>(static_cast<std::uint32_t>(first * zoom) / zoom);
    }
    // Stored before SetScroll, which copies it into the bar.
    firstVisible = first;
    SetScroll(0, lastFrame - visibleCount + 1, true);
    update(levelRect);
}

void CZorvelMP3View::ZoomAround(double factor, int x) {
    if ((factor > 1.0 && zoomInBlocked) || (factor < 1.0 && zoomOutBlocked) || levelWidth <= 0) {
        return;
    }
    // PositionAt is evaluated as an argument, still with the old zoom, so it names the frame now
    // under the mouse.
    SetZoom(zoom * factor, PositionAt(x), x);
}

namespace {

// The largest power-of-two zoom at which `frames` columns fit `width` pixels.
double FittingZoom(std::uint64_t frames, int width) {
    double z = 1.0;
    if (width <= 0 || frames == 0) {
        return z;
    }
    // Halves until the frames fit: 1000 frames in 800 pixels end at 0.5.
    while (frames * z > width) {
        z *= 0.5;
    }
    // Doubles while they still fit and at least kMinVisible frames would stay in view. In 800
    // pixels 100 frames reach 8, while 5 frames stop at 32, because 64 would show only 12.
    while (frames * z * 2 <= width && width / (z * 2) >= kMinVisible) {
        z *= 2;
    }
    return z;
}

}  // namespace

void CZorvelMP3View::ZoomToFit() {
    // The count is lastFrame + 1, taken in 64 bits so that the addition cannot wrap.
    SetZoom(FittingZoom(std::uint64_t{lastFrame} + 1, levelWidth), 0, kLevelLeft);
}

void CZorvelMP3View::ZoomToSelection() {
    // Both ends belong to the selection, hence the 1; its first frame goes to the left edge.
    SetZoom(FittingZoom(std::uint64_t{selEnd} - selStart + 1, levelWidth), selStart, kLevelLeft);
}

void CZorvelMP3View::ZoomIn() {
    if (zoomInBlocked) {
        return;
    }
    zoom *= 2;
    visibleCount = levelWidth > 0 ? static_cast<std::uint32_t>(levelWidth / zoom) : 0;
    zoomInBlocked = visibleCount < kMinVisible;
    zoomOutBlocked = visibleCount >= lastFrame;
    if (visibleCount >= lastFrame) {
        scrollBar->EnableArrows(false);
    } else {
        // While stopped, the window moves to 10 frames before the selection, so a start at 500
        // gives 490; while playing or paused it moves to the cursor. Where too few frames would
        // follow, it stays where it is.
        if (transportState == PlayMode::Stopped) {
            if (selStart <= 10) {
                firstVisible = selStart;
            } else if (visibleCount + selStart - 10 < lastFrame) {
                firstVisible = selStart - 10;
            }
        } else if (visibleCount + cursor < lastFrame) {
            firstVisible = cursor;
        }
        SetScroll(0, lastFrame - visibleCount + 1, true);
    }
    update(levelRect);
}

// Keeps the left edge if the wider window still ends before the last frame; otherwise the window
// moves left to end there, or to 0.
void CZorvelMP3View::ZoomOut() {
    if (zoomOutBlocked) {
        return;
    }
    zoom *= 0.5;
    visibleCount = levelWidth > 0 ? static_cast<std::uint32_t>(levelWidth / zoom) : 0;
    zoomInBlocked = false;
    if (static_cast<std::uint64_t>(firstVisible) + visibleCount < lastFrame) {
        SetScroll(0, lastFrame - visibleCount + 1, true);
    } else {
        firstVisible = firstVisible > visibleCount ? lastFrame - visibleCount : 0;
        // Even from this start the window reaches past the last frame, so there is nothing more to
        // zoom out to or to scroll.
        if (static_cast<std::uint64_t>(firstVisible) + visibleCount > lastFrame) {
            zoomOutBlocked = true;
            SetScroll(0, 0, false);
        } else {
            SetScroll(0, lastFrame - visibleCount + 1, true);
        }
    }
    update(levelRect);
}

void CZorvelMP3View::ZoomNormal() {
    zoom = 1.0;
    const std::uint32_t width = static_cast<std::uint32_t>(std::max(levelWidth, 0));
    // At one pixel per frame the width is the number of visible frames.
    visibleCount = width;
    zoomInBlocked = width < kMinVisible;
    zoomOutBlocked = width >= lastFrame;
    if (width < lastFrame) {
        SetScroll(0, lastFrame - width + 1, true);
    } else {
        firstVisible = 0;
        SetScroll(0, 0, false);
    }
    update(levelRect);
}

// A view that is not inside an MDI area counts as having an active window, so its bars are still
// filled.
bool CZorvelMP3View::HasActiveDocumentWindow() const {
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QMdiArea*>(w)) {
            // The current window, not the active one: that one is null whenever the program is in
            // the background.
            return area->currentSubWindow() != nullptr;
        }
    }
    return true;
}

void CZorvelMP3View::RefreshBars() {
    if (HasActiveDocumentWindow() && lastFrame > 0) {
        ShowFrame(document.GetChannelMode(cursor), document.GetBitRate(cursor),
                  static_cast<int>(document.GetSampleRate(cursor)), document.GetVersionCode(),
                  document.GetLayerCode());
        // GetTimeAt gives the time at which a frame starts, so an end is the start of the frame
        // after it: lastFrame + 1 for the total, selEnd + 1 for the selection.
        const std::uint32_t start = document.GetTimeAt(selStart);
        ShowTimes(static_cast<int>(document.GetTimeAt(lastFrame + 1)),
                  static_cast<int>(document.GetTimeAt(cursor)), static_cast<int>(start),
                  static_cast<int>(document.GetTimeAt(selEnd + 1) - start));
    } else {
        // -1 empties the fields when no document window is left or the document has too few
        // frames.
        ShowFrame(-1, -1, -1, -1, -1);
        ShowTimes(-1, -1, -1, -1);
    }
}

void CZorvelMP3View::ShowSelectionStart() {
    CPositionBar* bar = CurrentFrameBars().positionBar;
    if (bar == nullptr) {
        return;
    }
    bar->SetSelectionStart(lastFrame == 0 ? -1 : static_cast<int>(document.GetTimeAt(selStart)));
}

// A selection of one frame shows that frame's duration, not 0, since the end frame is counted in.
void CZorvelMP3View::ShowSelectionLength() {
    CPositionBar* bar = CurrentFrameBars().positionBar;
    if (bar == nullptr) {
        return;
    }
    bar->SetSelectionLength(
        lastFrame == 0 ? -1
                       : static_cast<int>(document.GetTimeAt(selEnd + 1) - document.GetTimeAt(selStart)));
}

void CZorvelMP3View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt may resize the view before OnInitialUpdate has made the scroll bar and scale.
    if (!initialised) {
        return;
    }
    // Comes first, because the scroll range, the zoom flags and the children's sizes follow from
    // it.
    ComputeGeometry();
    UpdateScrollRange();
    scrollBar->setGeometry(kLevelLeft, levelHeight, std::max(0, levelWidth), kScrollHeight);
    zoomInBlocked = visibleCount < kMinVisible;
    zoomOutBlocked = visibleCount >= lastFrame;
    // Resized before PlaceHandles, because the scale computes the handle values from its own
    // height.
    levelScale->setGeometry(0, 0, kLevelLeft, std::max(0, levelHeight));
    PlaceHandles();
    update();
}

void CZorvelMP3View::SetUpperLevelFromY(int y) {
    if (levelHeight <= 0) {
        return;
    }
    // With a height of 512, row 128 gives 256 * 384 / 512 - 1 = 191. The product is taken in 64
    // bits.
    const int v = static_cast<int>(256 * static_cast<std::int64_t>(levelHeight - y) / levelHeight) - 1;
    // Refusing the move leaves the handle where it was, and keeps the upper level at least 3 above
    // the lower.
    if (v <= lowerLevel + 2) {
        return;
    }
    upperLevel = v;
    // The handle goes to the row asked for, not to that of the rounded level, so it follows the
    // mouse evenly.
    levelScale->SetUpperHandle(y);
    update(levelRect);
}

// Mirrors the upper setter: a level closer than 3 to the upper one is refused.
void CZorvelMP3View::SetLowerLevelFromY(int y) {
    if (levelHeight <= 0) {
        return;
    }
    const int v = static_cast<int>(256 * static_cast<std::int64_t>(levelHeight - y) / levelHeight) - 1;
    if (v >= upperLevel - 2) {
        return;
    }
    lowerLevel = v;
    levelScale->SetLowerHandle(y);
    update(levelRect);
}

// Takes the ends in either order, and leaves the anchor to the caller.
void CZorvelMP3View::SetSelection(std::uint32_t start, std::uint32_t end) {
    selStart = std::min(start, end);
    selEnd = std::max(start, end);
    update(levelRect);
}

// The range follows from transportState, so a caller changing the mode stores it first. While
// stopped or paused the last range is kept, and ToggleLoop goes on using it.
void CZorvelMP3View::ComputePlayRange() {
    switch (transportState) {
        case PlayMode::FromBeginning:
        case PlayMode::Unselected:
            // Unselected plays around the selection; the document is given the selection itself.
            rangeStart = 0;
            rangeEnd = selStart;
            break;
        case PlayMode::BehindSelection:
            rangeStart = selEnd;
            rangeEnd = lastFrame;
            break;
        case PlayMode::Selected:
            rangeStart = selStart;
            rangeEnd = selEnd;
            break;
        case PlayMode::FromCursor:
            rangeStart = cursor;
            rangeEnd = lastFrame;
            break;
        case PlayMode::Complete:
            rangeStart = 0;
            rangeEnd = lastFrame;
            break;
        case PlayMode::Stopped:
        case PlayMode::Paused:
            break;
    }
}

// Moves and releases act only during a drag that began with grabMouse in this view.
bool CZorvelMP3View::HoldsMouse() const {
    return mouseGrabber() == this;
}

void CZorvelMP3View::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        LeftButtonDown(point, event->modifiers());
    } else if (event->button() == Qt::RightButton) {
        RightButtonDown(point.x());
    }
}

void CZorvelMP3View::LeftButtonDown(QPoint point, Qt::KeyboardModifiers modifiers) {
    if (point.y() > levelHeight) {
        return;
    }
    // A marker tool takes the click before the mouse is grabbed, so no selection drag follows it.
    if (markerTool != MarkerTool::None) {
        MarkerClick(point.x());
        return;
    }
    grabMouse();
    const std::uint32_t f = PositionAt(std::max(point.x(), kLevelLeft));
    if (modifiers & Qt::ShiftModifier) {
        // From the anchor of the selection, as in every list and text editor.
        if (anchor != selStart && anchor != selEnd) {
            anchor = selStart;
        }
        dragMode = DragMode::Anchored;
        MouseMoved(point, Qt::LeftButton);
        return;
    }
    // The selection is kept until the mouse moves out of it, and MouseMoved then decides which end
    // is dragged.
    if (selStart <= f && f <= selEnd) {
        dragMode = DragMode::InsideSelection;
        return;
    }
    dragMode = DragMode::Anchored;
    selStart = selEnd = f;
    ComputePlayRange();
    anchor = f;
    update(levelRect);
}

void CZorvelMP3View::RightButtonDown(int x) {
    // A pause, an inactive view and a press on the scale strip leave the cursor alone.
    if (activeView != this || x < kLevelLeft || transportState == PlayMode::Paused) {
        return;
    }
    if (transportState != PlayMode::Stopped) {
        // A seek: the play goes on from the frame clicked.
        DrawPlayCursor(PositionAt(x));
        StartPlay(PlayMode::FromCursor);
        return;
    }
    // MouseMoved calls this again throughout a right drag, so the grab is taken only once.
    if (!HoldsMouse()) {
        grabMouse();
    }
    DrawPlayCursor(PositionAt(x));
}

void CZorvelMP3View::mouseMoveEvent(QMouseEvent* event) {
    if (HoldsMouse()) {
        MouseMoved(event->position().toPoint(), event->buttons());
    }
}

// Carries on the drag a press began: the right button alone drags the cursor, while other button
// states change the selection.
void CZorvelMP3View::MouseMoved(QPoint point, Qt::MouseButtons buttons) {
    // Right of the level area the selection stays as it was; left of it, the position is held at
    // the first visible frame.
    if (point.x() > kLevelLeft + levelWidth) {
        return;
    }
    const int x = std::max(point.x(), kLevelLeft);
    if (buttons == Qt::RightButton) {
        if (transportState == PlayMode::Stopped) {
            RightButtonDown(x);
        }
        return;
    }
    const std::uint32_t f = PositionAt(x);
    if (dragMode == DragMode::InsideSelection) {
        // The press was inside the selection: the side the mouse leaves it by is the side that moves.
        if (f <= selStart) {
            selStart = f;
            anchor = selEnd;
        } else if (f < selEnd) {
            return;
        } else {
            selEnd = f;
            anchor = selStart;
        }
        dragMode = DragMode::Anchored;
        ComputePlayRange();
        return;
    }
    // The anchor stays put while the other end follows: with anchor 50, a move to 80 selects 50 to
    // 80 and a move to 30 selects 30 to 50.
    if (anchor < f) {
        selStart = anchor;
        selEnd = f;
    } else {
        selStart = f;
        selEnd = anchor;
    }
    ComputePlayRange();
    if (activeView == this) {
        ShowSelectionStart();
        ShowSelectionLength();
    }
    update(levelRect);
}

void CZorvelMP3View::mouseReleaseEvent(QMouseEvent* event) {
    if (!HoldsMouse()) {
        return;
    }
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // The button is named outright, because a release event no longer lists it among the
        // buttons held.
        MouseMoved(point, Qt::RightButton);
        releaseMouse();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Takes the final position before the grab is given up, so that the loop below starts with the
    // finished selection.
    MouseMoved(point, event->buttons());
    releaseMouse();
    // A loop of a range that depends on the selection follows the new selection at once.
    if (loopMode && (transportState == PlayMode::FromBeginning || transportState == PlayMode::Unselected ||
                     transportState == PlayMode::BehindSelection || transportState == PlayMode::Selected)) {
        StartPlay(lastMode);
    }
    DrawPlayCursor(cursor);
}

void CZorvelMP3View::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && markerTool != MarkerTool::None) {
        SetMarkerTool(MarkerTool::None, markerType);
        return;
    }
    // The Edit menu shows "Del" for Erase selection. The key reaches the view only while it has the
    // focus, so it never erases frames while another control edits text.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        OnEditClear();
        return;
    }
    // Arrow, Home and End keys on the numeric pad carry an extra modifier; without it they act
    // like the others.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool extend = (mods & Qt::ShiftModifier) != 0;
    const bool bySecond = (mods & Qt::ControlModifier) != 0;
    // Alt and other modifiers skip this block, so menu shortcuts and the like reach the base
    // class.
    if ((mods & ~(Qt::ShiftModifier | Qt::ControlModifier)) == 0) {
        // With Ctrl an arrow key moves by about a second instead of a frame.
        const std::int64_t step = bySecond ? FramesPerSecond() : 1;
        // A shifted move goes on from the end of the selection away from its anchor.
        const std::int64_t from = extend ? (anchor == selStart ? selEnd : selStart) : cursor;
        switch (event->key()) {
            case Qt::Key_Space:
                // Space together with Shift or Ctrl is passed on to the base class.
                if (mods == Qt::NoModifier) {
                    TogglePlay();
                    return;
                }
                break;
            case Qt::Key_Left:
                MoveCursorTo(from - step, extend);
                return;
            case Qt::Key_Right:
                MoveCursorTo(from + step, extend);
                return;
            case Qt::Key_Home:
                MoveCursorTo(0, extend);
                return;
            case Qt::Key_End:
                MoveCursorTo(lastFrame, extend);
                return;
            default:
                break;
        }
    }
    QWidget::keyPressEvent(event);
}

std::uint32_t CZorvelMP3View::FramesPerSecond() const {
    const std::uint32_t count = document.GetFrameCount();
    const std::uint32_t ms = document.GetTimeAt(count);
    if (ms == 0) {
        return 1;
    }
    // Rounded to the nearest whole number and at least 1, so a Ctrl move always gets somewhere.
    // 10000 frames in 261224 ms give 38. The product needs 64 bits for long documents.
    return std::max<std::uint32_t>(1,
                                   static_cast<std::uint32_t>((std::uint64_t{count} * 1000 + ms / 2) / ms));
}

void CZorvelMP3View::MoveCursorTo(std::int64_t position, bool extend) {
    // The playing stream moves the cursor itself.
    if (transportState != PlayMode::Stopped || !document.HasFrames()) {
        return;
    }
    // The position is signed and wide, so a step left of frame 0 arrives as a negative number and
    // is held at 0 instead of wrapping.
    const auto f = static_cast<std::uint32_t>(std::clamp<std::int64_t>(position, 0, lastFrame));
    if (extend) {
        if (anchor != selStart && anchor != selEnd) {
            anchor = selStart;
        }
        SetSelection(anchor, f);
    } else {
        // A plain move gives up the selection and sets the anchor for a shifted one to come.
        anchor = f;
        SetSelection(f, f);
    }
    ComputePlayRange();
    if (activeView == this) {
        ShowSelectionStart();
        ShowSelectionLength();
    }
    DrawPlayCursor(f);
    // Scrolls after the cursor has been set; a scroll repaints the whole level area with it.
    ScrollToShow(f);
}

void CZorvelMP3View::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // A purely horizontal turn counts as well, but the vertical amount has precedence.
    const int amount = delta.y() != 0 ? delta.y() : delta.x();
    if (amount == 0) {
        event->ignore();
        return;
    }
    // With Ctrl the wheel zooms by one power of two around the frame under the mouse.
    if (event->modifiers() & Qt::ControlModifier) {
        ZoomAround(amount > 0 ? 2.0 : 0.5, static_cast<int>(event->position().x()));
        event->accept();
        return;
    }
    event->accept();
    if (lastFrame < visibleCount) {
        return;
    }
    // Wheel up or left shows earlier frames.
    const std::int64_t move = -static_cast<std::int64_t>(amount) *
                              std::max<std::uint32_t>(1, visibleCount / kWheelParts) / kWheelNotch;
    // The window that ends with the last frame is the furthest the wheel goes.
    const std::int64_t rightEnd = std::int64_t{lastFrame} + 1 - visibleCount;
    const auto p =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{firstVisible} + move, 0, rightEnd));
    if (p != firstVisible) {
        ScrollTo(p);
    }
}

// Queued, so the caller may be on another thread: the cursor changes in the view's event loop, and
// the call is dropped if the view is gone by then.
void CZorvelMP3View::AdvancePlayCursor() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            DrawPlayCursor(cursor + 1);
            // The page turn is tried only on multiples of 5, so the cursor may run a few frames
            // past the edge before the window follows.
            if (cursor % 5 == 0 && cursor > firstVisible + visibleCount) {
                OnHScroll(ScrollCode::PageRight, 0);
            }
        },
        Qt::QueuedConnection);
}

void CZorvelMP3View::MovePlayCursor(std::uint32_t position) {
    QMetaObject::invokeMethod(
        this, [this, position] { DrawPlayCursor(position); }, Qt::QueuedConnection);
}

void CZorvelMP3View::OnPlaybackEnded() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Set inside the queued call, after cursor moves queued earlier from the same thread,
            // so the state does not turn to Stopped ahead of them.
            transportState = lastMode = PlayMode::Stopped;
            DrawPlayCursor(cursor);
        },
        Qt::QueuedConnection);
}

void CZorvelMP3View::ScrollToPlayCursor() {
    // Queued like MovePlayCursor, which always comes first: the cursor has moved when this runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Leaves up to 10 frames before the cursor in view, held at 0 near the start.
            const auto lead = [this] { firstVisible = firstVisible > 10 ? firstVisible - 10 : 0; };
            if (cursor < firstVisible) {
                firstVisible = cursor;
                lead();
            } else if (cursor > firstVisible + visibleCount) {
                // Near the end of the document the window is aligned with the last frames instead
                // of with the cursor.
                firstVisible = visibleCount + cursor > lastFrame ? lastFrame - visibleCount : cursor;
                lead();
            }
            if (scrollBar != nullptr) {
                scrollBar->SetPos(firstVisible, true);
            }
            // Depends on the order of PlayMode's values: modes that come before Stopped are
            // restarted from the moved cursor.
            if (transportState < PlayMode::Stopped) {
                StartPlay(PlayMode::FromCursor);
            }
            update(levelRect);
        },
        Qt::QueuedConnection);
}

// One printer for print, preview and page setup, so settings made in one dialog hold for the
// others.
QPrinter& CZorvelMP3View::SharedPrinter() {
    // Never destroyed: the printer must not outlive the application object's teardown order.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

void CZorvelMP3View::PrintTo(QPrinter& printer) {
    QPainter dc;
    if (!dc.begin(&printer)) {
        return;
    }
    const QRect page = dc.viewport();
    // The last frame in view; the heading's end time is the start of the frame after it.
    const std::uint32_t lastShown = std::min(firstVisible + visibleCount, lastFrame);
    const QString name = QFileInfo(QString::fromStdString(document.GetPathName())).fileName();
    const QString heading = QStringLiteral("%1    %2 - %3")
                                .arg(name.isEmpty() ? QString::fromStdString(document.GetTitle()) : name,
                                     TimeText(static_cast<int>(document.GetTimeAt(firstVisible))),
                                     TimeText(static_cast<int>(document.GetTimeAt(lastShown + 1))));
    QFont font = dc.font();
    font.setPointSize(11);
    dc.setFont(font);
    dc.setPen(Qt::black);
    // Two text lines are reserved, one of them as a gap above the picture.
    const int headingHeight = dc.fontMetrics().height() * 2;
    dc.drawText(QRect(0, 0, page.width(), headingHeight), Qt::AlignLeft | Qt::AlignTop, heading);
    if (width() > 0 && height() > 0) {
        // One factor for both directions keeps the proportions. A 1000 x 500 view on 4000 x 5800
        // free units is scaled by 4, the smaller of 4 and 11.6.
        const double s = std::min(static_cast<double>(page.width()) / width(),
                                  static_cast<double>(page.height() - headingHeight) / height());
        // Translated before scaling, so the heading's height is not multiplied by the factor.
        dc.translate(0, headingHeight);
        dc.scale(s, s);
        // Render is called rather than OnDraw, which would also write to the frame's bars.
        Render(dc, rect());
    }
    dc.end();
}

void CZorvelMP3View::OnFilePrint() {
    QPrintDialog dialog(&SharedPrinter(), this);
    if (dialog.exec() == QDialog::Accepted) {
        PrintTo(SharedPrinter());
    }
}

void CZorvelMP3View::OnFilePrintPreview() {
    QPrintPreviewDialog preview(&SharedPrinter(), this);
    // The preview asks again whenever it has to lay out its pages anew, and each time hands in the
    // printer to paint on.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { PrintTo(*printer); });
    preview.exec();
}

void CZorvelMP3View::OnFilePrintSetup(QWidget* parent) {
    QPageSetupDialog dialog(&SharedPrinter(), parent);
    // Accepted settings go into the shared printer, where the next print or preview finds them.
    dialog.exec();
}

}  // namespace zview
