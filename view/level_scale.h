#pragma once
// The level range scale: the 50-pixel strip at the left of a level view with a labelled axis and two
// handles. Dragging the upper handle sets the level that fills a column, the lower one the level that
// leaves it empty; the owning view decides whether a move is accepted and moves the handle back here.

#include <QFont>
#include <QPixmap>
#include <QWidget>

namespace zview {

class CZorvelMP3View;

class CLevelScale : public QWidget {
  public:
    // The handle's reference line lies on this row of its picture.
    static constexpr int kHandleReferenceRow = 6;
    static constexpr int kHandleX = 10;
    static constexpr int kHandleWidth = 8;
    static constexpr int kHandleHeight = 11;
    // Labels start right of the handles, so that three digits fit beside them.
    static constexpr int kLabelLeft = kHandleX + kHandleWidth + 2;

    enum DragHandle { kNoDrag = 0, kUpperDrag = 1, kLowerDrag = 2 };

    explicit CLevelScale(CZorvelMP3View* owner);

    // Becomes a visible child of the owner at (0, 0) with the given size and the track min..max.
    bool Create(int width, int height, int min, int max);

    // Move a handle so that its reference line lies on `y` and read its value back from the track.
    void SetUpperHandle(int y);
    void SetLowerHandle(int y);

    int GetUpperValue() const { return upperValue; }
    int GetLowerValue() const { return lowerValue; }
    int GetDragHandle() const { return dragHandle; }
    QWidget* GetUpperHolder() const { return upperHolder; }
    QWidget* GetLowerHolder() const { return lowerHolder; }
    const QFont& GetLabelFont() const { return labelFont; }
    // Where the tick label of row `y` stands, and the label beside a handle.
    QRect LabelRect(int y) const;
    QRect HandleLabelRect(const QWidget* holder) const;

    // The handle pictures, 8 x 11 pixels.
    static QPixmap UpperHandlePicture();
    static QPixmap LowerHandlePicture();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QWidget* MakeHandle(const QPixmap& picture);
    int ValueAt(int y) const;

    int dragHandle = kNoDrag;
    CZorvelMP3View* owner;
    int scaleWidth = 0;
    int scaleHeight = 0;
    int rangeMax = 0;
    int rangeMin = 0;
    QWidget* upperButton = nullptr;
    QWidget* lowerButton = nullptr;
    int dragOffset = 0;
    QFont labelFont;
    int upperValue = 0;
    int lowerValue = 0;
    QWidget* upperHolder = nullptr;
    QWidget* lowerHolder = nullptr;
};

}  // namespace zview
