/*
 * Shows four times as text and rewrites a field only when its value changes. The setters keep the
 * raw milliseconds and format them with TimeText; the count-down button flips the mode and sends
 * the kept position through SetPosition again. The remaining time is worked out only when a
 * position is set, so the total has to be set before the position.
 */
#include "view/position_bar.h"

#include <QCoreApplication>

#include "view/bar_layout.h"
#include "view/time_text.h"

namespace zview {

CPositionBar::CPositionBar(QWidget* parent) : QWidget(parent) {
    const DialogUnits units(*this, {{QStringLiteral("Selected"), 29},
                                    {QStringLiteral("length"), 20},
                                    {QStringLiteral("00:00:00.000"), 47}});
    countDownButton = new QPushButton(this);
    countDownButton->setCheckable(true);
    countDownButton->setGeometry(units.Rect(2, 3, 8, 8));
    countDownButton->setToolTip(QCoreApplication::translate("PositionBar", "Show the remaining time"));
    connect(countDownButton, &QPushButton::clicked, this, [this] { OnCountDownClicked(); });
    controls[kPositionId] = AddStatic(this, units, {}, {11, 2, 47, 11});
    controls[kTotalId] = AddStatic(this, units, {}, {60, 2, 47, 11});
    AddStatic(this, units, QCoreApplication::translate("PositionBar", "Selected"), {111, 3, 29, 8});
    controls[kStartId] = AddStatic(this, units, {}, {141, 2, 47, 11});
    AddStatic(this, units, QCoreApplication::translate("PositionBar", "length"), {191, 3, 20, 8});
    controls[kLengthId] = AddStatic(this, units, {}, {213, 2, 47, 11});
    fixedSize = units.Size(263, 15);
    setFixedSize(fixedSize);
}

// The map holds the four time fields; other ids, kCountDownId among them, give null.
QLabel* CPositionBar::Control(int id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

void CPositionBar::SetSelectionStart(int ms) {
    if (ms == shownStart) {
        return;
    }
    shownStart = ms;
    controls[kStartId]->setText(TimeText(ms));
}

void CPositionBar::SetSelectionLength(int ms) {
    if (ms == shownLength) {
        return;
    }
    shownLength = ms;
    controls[kLengthId]->setText(TimeText(ms));
}

void CPositionBar::SetPosition(int ms) {
    if (ms == shownPosition) {
        return;
    }
    shownPosition = ms;
    int shown = ms;
    // No position, or no total to count down from, is an empty field rather than a made-up time.
    if (countDown != 0 && ms != -1) {
        // With a total of 10000 and a position of 2500 the field shows 7500 as 00:07.500. A
        // position past the total gives the empty text.
        shown = (shownTotal == -1 || shownTotal < ms) ? -1 : shownTotal - ms;
    }
    controls[kPositionId]->setText(TimeText(shown));
}

void CPositionBar::SetTotal(int ms) {
    if (ms == shownTotal) {
        return;
    }
    shownTotal = ms;
    controls[kTotalId]->setText(TimeText(ms));
}

void CPositionBar::OnCountDownClicked() {
    const int position = shownPosition;
    // Without this reset SetPosition would take the same value for unchanged and keep the old
    // text. A kept position of -1 still returns early, with the field already empty.
    shownPosition = -1;
    countDown = countDown != 0 ? 0 : 1;
    SetPosition(position);
}

}  // namespace zview
