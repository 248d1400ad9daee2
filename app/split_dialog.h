#pragma once
// File > Split...: cuts the document into tracks at its markers, by a cue sheet, every so many
// seconds or into N equal parts. A preview lists each track's start, length and file name, which
// the user can rename; Split writes them through the save path behind a progress dialog, after
// refusing names that would overwrite the document's file or each other.
// File > Save Selection As...: writes the selected frames as a file of their own.

#include <QDialog>
#include <cstdint>
#include <optional>

#include "document/split_plan.h"

class QComboBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QLabel;
class QWidget;
namespace zdocument {
class CZorvelMP3Doc;
}

namespace zapp {

class CSplitDialog : public QDialog {
    Q_OBJECT

  public:
    CSplitDialog(const zdocument::CZorvelMP3Doc& doc, QWidget* parent = nullptr);

    QComboBox* ModeList() const { return mode_; }
    QLineEdit* ValueEdit() const { return value_; }
    QLineEdit* PatternEdit() const { return pattern_; }
    QTableWidget* Preview() const { return preview_; }
    // The plan shown, with the names in the preview (full paths); nothing when the choices give none.
    const std::optional<zdocument::SplitPlan>& Plan() const { return plan_; }
    std::vector<std::string> Paths() const;
    // Rebuilds the preview from the choices.
    void Recompute();

  private:
    const zdocument::CZorvelMP3Doc& doc_;
    std::optional<zdocument::SplitPlan> plan_;
    QComboBox* mode_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QTableWidget* preview_ = nullptr;
    QLabel* problem_ = nullptr;
};

// The commands; `selStart`..`selEnd` is the view's selection.
void RunSplitCommand(QWidget* parent, zdocument::CZorvelMP3Doc& doc);
void RunSaveSelectionCommand(QWidget* parent, zdocument::CZorvelMP3Doc& doc, std::uint32_t selStart,
                             std::uint32_t selEnd);
// Writes the plan's parts to `paths` with a progress dialog over `parent`; false after a message
// when a name clashes or a part cannot be written.
bool WriteSplit(QWidget* parent, const zdocument::CZorvelMP3Doc& doc, const zdocument::SplitPlan& plan,
                const std::vector<std::string>& paths);

}  // namespace zapp
