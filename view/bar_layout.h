#pragma once
// Places the controls of a small bar the way a dialog template does: positions and sizes in dialog
// units, a quarter of the font's average character width across and an eighth of its height down.

#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <initializer_list>
#include <utility>

namespace zview {

struct DialogUnits {
    // The horizontal unit is the font's mean letter width, as dialog templates measure it; it grows so
    // that each (text, width in units) given fits, since the template was drawn for a narrower font.
    DialogUnits(const QWidget& widget, std::initializer_list<std::pair<QString, int>> mustFit) {
        const QFontMetrics metrics(widget.font());
        const int letters =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        baseX = (letters + 26) / 52;
        for (const auto& [text, width] : mustFit) {
            // Two pixels of the label's own margin on either side.
            const int needed = ((metrics.horizontalAdvance(text) + 4) * 4 + width - 1) / width;
            baseX = std::max(baseX, needed);
        }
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

}  // namespace zview
