#pragma once
// Edit > Fade > Options: the fade depth in percent of a frame's level and the lengths of the
// automatic fade in and out, kept in the "FadeOpts" settings the fades read at every use. The dialog
// shows what the depth means for the selection: one level step is a factor of 2^(1/4) in amplitude,
// about 1.5 dB, and a depth of d percent lowers a frame of level L by L x d / 100 steps.

#include <QDialog>

class QLabel;
class QSpinBox;

namespace zapp {

class CFadeOptionsDialog : public QDialog {
    Q_OBJECT

  public:
    // `level`: the highest level among the selected frames, 0 without a selection.
    explicit CFadeOptionsDialog(int level, QWidget* parent = nullptr);

    QSpinBox* DepthBox() const { return depth_; }
    QSpinBox* LeadInBox() const { return leadIn_; }
    QSpinBox* LeadOutBox() const { return leadOut_; }
    QLabel* MeaningLabel() const { return meaning_; }

    // Writes the three settings.
    void accept() override;
    // What a depth of `percent` does to a frame of `level`: "… steps, … dB".
    static QString Meaning(int percent, int level);

  private:
    void ShowMeaning();

    int level_;
    QSpinBox* depth_ = nullptr;
    QSpinBox* leadIn_ = nullptr;
    QSpinBox* leadOut_ = nullptr;
    QLabel* meaning_ = nullptr;
};

}  // namespace zapp
