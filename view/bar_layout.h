#pragma once
// Places the controls of a small bar the way a dialog template does: positions and sizes in dialog
// units, a quarter of the font's average character width across and an eighth of its height down.

#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QWidget>

struct DialogUnits {
    explicit DialogUnits(const QWidget& widget) {
        const QFontMetrics metrics(widget.font());
        baseX = metrics.averageCharWidth();
        baseY = metrics.height();
    }
    QRect Rect(int x, int y, int width, int height) const {
        return {x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8};
    }
    QSize Size(int width, int height) const { return {width * baseX / 4, height * baseY / 8}; }

    int baseX;
    int baseY;
};

// A centred static control of the template.
inline QLabel* AddStatic(QWidget* bar, const DialogUnits& units, const QString& text, QRect at) {
    auto* label = new QLabel(text, bar);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(units.Rect(at.x(), at.y(), at.width(), at.height()));
    return label;
}
