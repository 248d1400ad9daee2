#pragma once
// The position bar: play-cursor time (elapsed, or remaining while the count-down button is down),
// total duration, and start and length of the selection, all in milliseconds; −1 empties a field.
// A value equal to the one last shown leaves its control alone.

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <map>

namespace zview {

class CPositionBar : public QWidget {
  public:
    enum ControlId {
        kTotalId = 1008,
        kStartId = 1010,
        kLengthId = 1011,
        kPositionId = 1012,
        kCountDownId = 1017,
    };

    explicit CPositionBar(QWidget* parent = nullptr);

    void SetSelectionStart(int ms);
    void SetSelectionLength(int ms);
    void SetPosition(int ms);
    void SetTotal(int ms);

    QLabel* Control(int id) const;
    QPushButton* CountDownButton() const { return countDownButton; }
    bool IsCountDown() const { return countDown != 0; }
    QSize sizeHint() const override { return fixedSize; }

  private:
    void OnCountDownClicked();

    int countDown = 0;
    int shownStart = -1;
    int shownLength = -1;
    // Kept as pushed, before any count-down conversion, so the button can switch the text at once.
    int shownPosition = -1;
    int shownTotal = -1;

    std::map<int, QLabel*> controls;
    QPushButton* countDownButton = nullptr;
    QSize fixedSize;
};

}  // namespace zview
