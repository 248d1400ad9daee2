#pragma once
// A horizontal scroll bar that carries a 32-bit frame range. The control's own range stays fixed at
// 0..32767 and frame positions are scaled into it, so its units do not depend on the file's length;
// a range of 70,000 frames moves about two frames per unit.

#include <QScrollBar>
#include <cstdint>

namespace zview {

class CFrameScrollBar : public QScrollBar {
  public:
    static constexpr int kControlMax = 32767;

    // The control is made with its range 0..32767 once; SetRange never changes it.
    explicit CFrameScrollBar(QWidget* parent);

    void SetRange(std::uint32_t min, std::uint32_t max);
    // Clamps `value` to the range and moves the thumb; gives the previous position in frames. With
    // an empty range (scale 0) it does nothing and gives 0.
    std::uint32_t SetPos(std::uint32_t value, bool redraw = true);
    void GetRange(std::uint32_t& min, std::uint32_t& max) const;
    std::uint32_t ValueFromThumb(int thumb) const;
    // Both arrows together: the control has no separate arrow state.
    void EnableArrows(bool enable);

    double GetScale() const { return scale; }

  private:
    double scale = 1.0;  // frames per control unit
    std::uint32_t span = 0;
    std::uint32_t minValue = 0;
    std::uint32_t maxValue = 0;
};

}  // namespace zview
