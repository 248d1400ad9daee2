#pragma once
// Edit > Normalize: measures the selection's loudness (the whole file when no more than one frame is
// selected) on a worker thread behind a progress dialog that can cancel, then shows the integrated
// loudness, range and true peak and offers a target (-16 LUFS, or -23 or -14) and a true-peak ceiling.
// OK moves every frame of the range by the whole number of level steps that comes nearest the target
// without lifting the true peak above the ceiling, as one step of undo. With other documents open it
// also offers them all as an album: one shift, from their loudness as one programme, for every one.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/loudness.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QWidget;
namespace zdocument {
class CZorvelMP3Doc;
}

namespace zapp {

class CNormalizeDialog : public QDialog {
    Q_OBJECT

  public:
    // With `measureAlbum`, the dialog also offers all open documents as an album, measured as one
    // programme when first chosen (nothing when the measurement was cancelled or failed).
    CNormalizeDialog(const zanalysis::Loudness& measured, QWidget* parent = nullptr,
                     std::function<std::optional<zanalysis::Loudness>()> measureAlbum = {});

    // True when the album is chosen: its shift is for every open document.
    bool AlbumChosen() const;
    QComboBox* ScopeList() const { return scope_; }

    // The shift for the chosen target and ceiling, in level steps.
    int Steps() const;
    QComboBox* TargetList() const { return target_; }
    QDoubleSpinBox* CeilingBox() const { return ceiling_; }
    QLabel* ShiftLabel() const { return shift_; }

  private:
    void ShowShift();
    void ScopeChanged();
    const zanalysis::Loudness& Figures() const;

    zanalysis::Loudness measured_;
    std::function<std::optional<zanalysis::Loudness>()> measureAlbum_;
    std::optional<zanalysis::Loudness> album_;
    QComboBox* scope_ = nullptr;
    QLabel* integrated_ = nullptr;
    QLabel* range_ = nullptr;
    QLabel* peak_ = nullptr;
    QComboBox* target_ = nullptr;
    QDoubleSpinBox* ceiling_ = nullptr;
    QLabel* shift_ = nullptr;
};

// Measures frames first..last of `doc` on a worker thread while a progress dialog over `parent`
// shows how far it got; false when the user cancelled or the audio could not be decoded (then a
// message has said so).
bool MeasureWithProgress(QWidget* parent, const zdocument::CZorvelMP3Doc& doc, std::uint32_t first,
                         std::uint32_t last, zanalysis::Loudness* out);

// Measures every document of `docs` whole, as one programme.
bool MeasureAlbumWithProgress(QWidget* parent, const std::vector<zdocument::CZorvelMP3Doc*>& docs,
                              zanalysis::Loudness* out);

// The whole command: measure, ask, apply.
void RunNormalizeCommand(QWidget* parent, zdocument::CZorvelMP3Doc& doc, std::uint32_t selStart,
                         std::uint32_t selEnd);

}  // namespace zapp
