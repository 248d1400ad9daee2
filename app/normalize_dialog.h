#pragma once
// Edit > Normalize: measures the selection's loudness (the whole file when no more than one frame is
// selected) on a worker thread behind a progress dialog that can cancel, then shows the integrated
// loudness, range and true peak and offers a target (-16 LUFS, or -23 or -14) and a true-peak ceiling.
// OK moves every frame of the range by the whole number of level steps that comes nearest the target
// without lifting the true peak above the ceiling, as one step of undo.

#include <QDialog>
#include <cstdint>

#include "analysis/loudness.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QWidget;

namespace zdocument {
class CZorvelMP3Doc;
}

class CNormalizeDialog : public QDialog {
    Q_OBJECT

  public:
    CNormalizeDialog(const zanalysis::Loudness& measured, QWidget* parent = nullptr);

    // The shift for the chosen target and ceiling, in level steps.
    int Steps() const;
    QComboBox* TargetList() const { return m_target; }
    QDoubleSpinBox* CeilingBox() const { return m_ceiling; }
    QLabel* ShiftLabel() const { return m_shift; }

  private:
    void ShowShift();

    zanalysis::Loudness measured_;
    QComboBox* m_target = nullptr;
    QDoubleSpinBox* m_ceiling = nullptr;
    QLabel* m_shift = nullptr;
};

// Measures frames first..last of `doc` on a worker thread while a progress dialog over `parent`
// shows how far it got; false when the user cancelled or the audio could not be decoded (then a
// message has said so).
bool MeasureWithProgress(QWidget* parent, const zdocument::CZorvelMP3Doc& doc, std::uint32_t first,
                         std::uint32_t last, zanalysis::Loudness* out);

// The whole command: measure, ask, apply.
void RunNormalizeCommand(QWidget* parent, zdocument::CZorvelMP3Doc& doc, std::uint32_t selStart,
                         std::uint32_t selEnd);
