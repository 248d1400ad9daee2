/*
 * Maps a command id to the picture and the tooltip of its button. FadeIconOf sends the fades and
 * the four curves to CurveIcon, which fills the area under a level function, and the two level
 * steps to SignIcon, which draws a minus or a plus above a bar. FadeToolTipOf switches over the
 * same ids, so a new command needs an entry in both. Nothing is cached: each call with a known id
 * paints a new pixmap.
 */
#include "app/fade_icons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

#include "app/command_ids.h"
#include "document/zorvel_mp3_doc.h"

namespace zapp {

namespace {

constexpr int kSize = 16;
const QColor kShape(0, 128, 128);

// A level over the icon's width: f(0..1) gives 0 (bottom) .. 1 (top).
QIcon CurveIcon(const std::function<double(double)>& f) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path(QPointF(1, kSize - 1));
    for (int x = 1; x < kSize; ++x) {
        // With 16 pixels x runs from 1 to 15, so t is 0 / 14 = 0 at the left edge and 14 / 14 = 1
        // at the right.
        const double t = (x - 1) / double(kSize - 2);
        // Level 1 lies at y = 14 - 12 = 2 and level 0 at y = 14, one pixel above the base at 15,
        // so even silence leaves a thin strip.
        path.lineTo(x, (kSize - 2) - f(t) * (kSize - 4));
    }
    path.lineTo(kSize - 1, kSize - 1);
    path.closeSubpath();
    painter.fillPath(path, kShape);
    return QIcon(pixmap);
}

QIcon SignIcon(bool plus) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(2, kSize - 6, kSize - 4, 5), kShape);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(4, 5, 12, 5);
    if (plus) {
        painter.drawLine(8, 1, 8, 9);
    }
    return QIcon(pixmap);
}

QString Tr(const char* text) {
    return QCoreApplication::translate("FadeBar", text);
}

}  // namespace

QIcon FadeIconOf(int id) {
    using Doc = zdocument::CZorvelMP3Doc;
    switch (id) {
        case cmd::kFadeIn:
            return CurveIcon([](double t) { return t; });
        case cmd::kFadeOut:
            return CurveIcon([](double t) { return 1.0 - t; });
        case cmd::kAutoFade:
            // A trapezium: t = 0.15 gives 0.5, t = 0.5 gives 1 and t = 0.85 gives 0.5 again.
            return CurveIcon([](double t) { return t < 0.3 ? t / 0.3 : t > 0.7 ? (1.0 - t) / 0.3 : 1.0; });
        case cmd::kDeleteFade:
            return CurveIcon([](double) { return 1.0; });
        case cmd::kFadeLevelDown:
            return SignIcon(false);
        case cmd::kFadeLevelUp:
            return SignIcon(true);
        default:
            break;
    }
    if (id >= cmd::kFadeCurve1 && id <= cmd::kFadeCurve4) {
        // The offset from kFadeCurve1 is the curve's value, so the four ids must be consecutive
        // and in the order of FadeCurve. The picture then comes from the document's own function
        // and follows any change to it.
        const auto curve = static_cast<zdocument::FadeCurve>(id - cmd::kFadeCurve1);
        return CurveIcon([curve](double t) { return Doc::FadeCurveValue(curve, static_cast<float>(t)); });
    }
    return {};
}

QString FadeToolTipOf(int id) {
    switch (id) {
        case cmd::kFadeIn:
            return Tr("Fade in: the selection rises from the fade depth below its level to its level");
        case cmd::kFadeOut:
            return Tr("Fade out: the selection falls from its level to the fade depth below it");
        case cmd::kAutoFade:
            return Tr(
                "Automatic fade: fade in over the first frames of the selection and out over its last "
                "(Edit > Fade > Options sets how many)");
        case cmd::kDeleteFade:
            return Tr("Delete fade: the selection goes back to the levels of its source frames");
        case cmd::kFadeLevelDown:
            return Tr(
                "Level down: lower the selection by the fade depth, a share of each frame's level "
                "(at the default 2 %: 4 to 5 steps of 1.5 dB)");
        case cmd::kFadeLevelUp:
            return Tr("Level up: raise the selection by the fade depth, never above its source level");
        case cmd::kFadeCurve1:
            return Tr("Curve 1 for the next fades: a straight line");
        case cmd::kFadeCurve1 + 1:
            return Tr("Curve 2 for the next fades: fast at first, then slowly (fifth power)");
        case cmd::kFadeCurve1 + 2:
            return Tr("Curve 3 for the next fades: fast at first, then slowly (third power)");
        case cmd::kFadeCurve4:
            return Tr("Curve 4 for the next fades: slowly at first, then fast");
        default:
            return {};
    }
}

}  // namespace zapp
