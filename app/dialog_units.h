#pragma once
// Dialog templates give places and sizes in dialog units: a quarter of the font's average character
// width across, an eighth of its height down. This turns them into pixels for a widget's font.

#include <QFont>
#include <QRect>
#include <QSize>

namespace zapp {

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }

  private:
    int baseX_;
    int baseY_;
};

}  // namespace zapp
