/*
 * Draws a labelled level axis and lets the user drag two handles along it. A press finds the
 * holder under the mouse, later moves pass a row to the owner's SetUpperLevelFromY or
 * SetLowerLevelFromY, and a handle moves when the owner calls SetUpperHandle or SetLowerHandle,
 * which also read its value from the track. Painting takes the handle label places from the
 * holders' geometry and interpolates the tick labels between the two values. Create must come
 * first, because it makes the holders that the other steps dereference.
 */
#include "view/level_scale.h"

#include <QFontInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "view/zorvel_mp3_view.h"

namespace zview {

namespace {

constexpr int kTickSpacing = 20;
constexpr int kTickLength = 5;
constexpr int kLabelPixelHeight = 12;

// Rows from the top: S silver, G green, R red, '.' black.
constexpr const char* kUpperRows[CLevelScale::kHandleHeight] = {
    ".SSSSSSS", ".SSSSSSS", "........", "........", ".G.....G", "..G...G.",
    "..GG.GG.", "...GGG..", "...GGG..", "....G...", "....G...",
};
constexpr const char* kLowerRows[CLevelScale::kHandleHeight] = {
    "....R...", "....R...", "...RRR..", "...RRR..", "..RR.RR.", "..R...R.",
    ".R.....R", "........", "........", ".SSSSSSS", ".SSSSSSS",
};

// The image format has no alpha, so a '.' pixel covers what lies below it with opaque black. The
// loops index a row without a check, so a row string needs at least kHandleWidth characters.
QPixmap PictureFromRows(const char* const (&rows)[CLevelScale::kHandleHeight]) {
    QImage image(CLevelScale::kHandleWidth, CLevelScale::kHandleHeight, QImage::Format_RGB32);
    for (int y = 0; y < CLevelScale::kHandleHeight; ++y) {
        for (int x = 0; x < CLevelScale::kHandleWidth; ++x) {
            QRgb colour = qRgb(0, 0, 0);
            switch (rows[y][x]) {
                case 'S':
                    colour = qRgb(192, 192, 192);
                    break;
                case 'G':
                    colour = qRgb(0, 255, 0);
                    break;
                case 'R':
                    colour = qRgb(255, 0, 0);
                    break;
                default:
                    break;
            }
            image.setPixel(x, y, colour);
        }
    }
    return QPixmap::fromImage(image);
}

// Draws its picture whatever its enabled state: the holder is disabled so that presses over a handle
// reach the scale, and a disabled widget would otherwise be drawn greyed.
class HandleButton final : public QWidget {
  public:
    HandleButton(const QPixmap& picture, QWidget* parent) : QWidget(parent), picture_(picture) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, picture_);
    }

  private:
    QPixmap picture_;
};

}  // namespace

CLevelScale::CLevelScale(CZorvelMP3View* owner) : QWidget(nullptr), owner(owner) {}

QPixmap CLevelScale::UpperHandlePicture() {
    return PictureFromRows(kUpperRows);
}

QPixmap CLevelScale::LowerHandlePicture() {
    return PictureFromRows(kLowerRows);
}

bool CLevelScale::Create(int width, int height, int min, int max) {
    rangeMin = min;
    rangeMax = max;
    scaleWidth = width;
    scaleHeight = height;
    // setParent leaves a widget hidden, which is why Create ends with show().
    setParent(owner);
    setGeometry(0, 0, width, height);

    labelFont = QFont(QStringLiteral("Symbol"));
    labelFont.setPixelSize(kLabelPixelHeight);
    // Where the system resolves the family to some other font, the default font is used at the
    // same pixel size, so the label boxes still fit.
    if (!QFontInfo(labelFont).exactMatch()) {
        labelFont = QFont();
        labelFont.setPixelSize(kLabelPixelHeight);
    }

    upperHolder = MakeHandle(UpperHandlePicture());
    upperButton = upperHolder->findChild<QWidget*>();
    lowerHolder = MakeHandle(LowerHandlePicture());
    lowerButton = lowerHolder->findChild<QWidget*>();
    show();
    return upperButton != nullptr && lowerButton != nullptr;
}

// The scale owns the holder and the holder owns the button, so both go with the scale. The button
// becomes visible with the holder, which is shown after the button was added.
QWidget* CLevelScale::MakeHandle(const QPixmap& picture) {
    auto* holder = new QWidget(this);
    holder->setGeometry(0, 0, kHandleWidth, kHandleHeight);
    auto* button = new HandleButton(picture, holder);
    button->setGeometry(0, 0, kHandleWidth, kHandleHeight);
    holder->setEnabled(false);
    holder->show();
    return holder;
}

int CLevelScale::ValueAt(int y) const {
    const int h = height();
    if (h <= 0) {
        return 0;
    }
    // The row is measured from the bottom. With height 200 and the track -1..255, row 50 gives 150
    // / 200 * 256 - 1 = 191, row 0 gives 255 and row 200 gives -1.
    return rangeMin + static_cast<int>(static_cast<double>(h - y) / h * (rangeMax - rangeMin));
}

void CLevelScale::SetUpperHandle(int y) {
    // Shifted up so that the reference row of the picture, not its top edge, lies on y.
    upperHolder->setGeometry(kHandleX, y - kHandleReferenceRow, kHandleWidth, kHandleHeight);
    upperValue = ValueAt(y);
    update();
}

void CLevelScale::SetLowerHandle(int y) {
    lowerHolder->setGeometry(kHandleX, y - kHandleReferenceRow, kHandleWidth, kHandleHeight);
    lowerValue = ValueAt(y);
    update();
}

QRect CLevelScale::LabelRect(int y) const {
    // Rows y - 4 to y + 15 make a box of 20 rows, the tick spacing, so the boxes of neighbouring
    // ticks meet without overlapping. The six columns left free at the right hold the tick.
    return QRect(QPoint(kLabelLeft, y - 4), QPoint(width() - 6 - 1, y + 16 - 1));
}

QRect CLevelScale::HandleLabelRect(const QWidget* holder) const {
    // Undoes the shift made when the handle was placed, so the label follows the holder without a
    // stored row.
    const int y = holder->geometry().top() + kHandleReferenceRow;
    return QRect(QPoint(kLabelLeft, y - kLabelPixelHeight / 2 - 1),
                 QPoint(width() - 1, y + kLabelPixelHeight / 2));
}

void CLevelScale::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int right = width();
    const int h = height();
    painter.fillRect(rect(), Qt::black);
    painter.setFont(labelFont);
    const QRect upperLabel = HandleLabelRect(upperHolder);
    const QRect lowerLabel = HandleLabelRect(lowerHolder);
    for (int y = 0; y < h; y += kTickSpacing) {
        painter.setPen(QPen(Qt::white, 1));
        // Pixels right - 1 down to right - 4, as a line from the edge that leaves its end point out.
        painter.drawLine(right - 1, y, right - kTickLength + 1, y);
        const QRect box = LabelRect(y);
        // A handle's own label has the place beside it.
        if (box.intersects(upperLabel) || box.intersects(lowerLabel)) {
            continue;
        }
        // Ticks are labelled with the visible level range, not the handle track: with values 200
        // and 100 and height 400, row 100 reads 175. The division is reached only for h above 0,
        // as the loop does not run otherwise.
        const int value =
            static_cast<int>(upperValue - static_cast<double>(y) / h * (upperValue - lowerValue));
        painter.drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, QString::number(value));
    }
    // Each handle carries the level it sets, in its colour, right beside it.
    painter.setPen(QColor(0, 255, 0));
    painter.drawText(upperLabel, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::number(upperValue));
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(lowerLabel, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::number(lowerValue));
}

void CLevelScale::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void CLevelScale::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragHandle != kNoDrag) {
        return;
    }
    const QPoint point = event->position().toPoint();
    // childAt returns the innermost widget, the button, so the loop climbs to the direct child of
    // the scale. A press beside the handles gives null or no holder and starts no drag.
    QWidget* hit = childAt(point);
    while (hit != nullptr && hit->parentWidget() != this) {
        hit = hit->parentWidget();
    }
    if (hit != upperHolder && hit != lowerHolder) {
        return;
    }
    // The distance from the reference line to the press, kept so that the handle does not jump:
    // with the top at 94 and a press at 103 it is 3, and a move to 110 asks for row 107.
    dragOffset = point.y() - hit->geometry().top() - kHandleReferenceRow;
    dragHandle = hit == upperHolder ? kUpperDrag : kLowerDrag;
    // mouseMoveEvent drops moves unless this widget holds the grab taken here.
    grabMouse();
}

void CLevelScale::mouseMoveEvent(QMouseEvent* event) {
    if (dragHandle == kNoDrag || mouseGrabber() != this) {
        return;
    }
    const QPoint point = event->position().toPoint();
    // Outside the scale the handle keeps its last accepted row; the drag goes on once the mouse is
    // back.
    if (!rect().contains(point)) {
        return;
    }
    if (dragHandle == kUpperDrag) {
        owner->SetUpperLevelFromY(point.y() - dragOffset);
    } else {
        owner->SetLowerLevelFromY(point.y() - dragOffset);
    }
}

void CLevelScale::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragHandle = kNoDrag;
    if (mouseGrabber() == this) {
        releaseMouse();
    }
}

}  // namespace zview
