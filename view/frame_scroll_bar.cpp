/*
 * Converts between frames and thumb units with one factor, which SetRange derives and SetPos and
 * ValueFromThumb use. SetRange leaves the thumb where it is, so SetPos has to follow to show a
 * frame of the new range.
 */
#include "view/frame_scroll_bar.h"

#include <algorithm>

namespace zview {

CFrameScrollBar::CFrameScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    QScrollBar::setRange(0, kControlMax);
}

void CFrameScrollBar::SetRange(std::uint32_t min, std::uint32_t max) {
    minValue = min;
    maxValue = max;
    span = max - min;
    scale = span * (1.0 / kControlMax);
}

std::uint32_t CFrameScrollBar::SetPos(std::uint32_t value, bool redraw) {
    if (scale == 0.0) {
        return 0;
    }
    value = std::clamp(value, minValue, maxValue);
    const int previous = QScrollBar::value();
    // `redraw` has no meaning here: Qt repaints the control when it next paints.
    (void)redraw;
    setValue(static_cast<int>((value - minValue) / scale));
    // Truncation loses frames on the way back: with a range of 0 to 70,000, frame 1001 becomes
    // unit 468, which reads as 999.
    return static_cast<std::uint32_t>(previous * scale) + minValue;
}

void CFrameScrollBar::GetRange(std::uint32_t& min, std::uint32_t& max) const {
    min = minValue;
    max = maxValue;
}

std::uint32_t CFrameScrollBar::ValueFromThumb(int thumb) const {
    return static_cast<std::uint32_t>(thumb * scale) + minValue;
}

void CFrameScrollBar::EnableArrows(bool enable) {
    setEnabled(enable);
}

}  // namespace zview
