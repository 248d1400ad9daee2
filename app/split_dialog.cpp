/*
 * Turns the user's choices into a split plan, shows it as a table and writes one file per row.
 * Each change of mode, value or name pattern runs Recompute, which rebuilds both the plan and the
 * preview rows from the document. Paths then reads the names back from the table, and WriteSplit
 * pairs them with the plan's parts by index, so rows and parts must stay in the same order.
 * RunSplitCommand shows the same dialog again until a split is written in full or the user
 * cancels. Saving a selection skips the plan but shares the clash check and SaveRangeAs.
 */
#include "app/split_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "document/cue_sheet.h"
#include "document/split_names.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/setting_keys.h"

namespace zapp {

namespace {

// Stored as the combo box's item data and read back from there. The constructor also selects by
// index, 0 for markers and 3 for equal parts, so the order in which the items are added matters
// too.
enum Mode { kAtMarkers, kCueSheet, kEvery, kParts };

// Minutes are not folded into hours: 83456 ms gives 1:23.456 and 3600000 ms gives 60:00.000.
QString Clock(std::uint32_t ms) {
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000)
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// Seconds (90, 90.5) or m:ss[.fff].
std::optional<std::uint64_t> ParseDuration(const QString& text) {
    // A plain number is tried first, and adding 0.5 before the cast rounds to the nearest
    // millisecond: 90.5 gives 90500. Zero or a negative number falls through to the colon form,
    // has only one part there and ends as nullopt.
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (ok && seconds > 0) {
        return static_cast<std::uint64_t>(seconds * 1000.0 + 0.5);
    }
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool okMinutes = false;
        bool okSeconds = false;
        const int minutes = parts[0].toInt(&okMinutes);
        const double rest = parts[1].toDouble(&okSeconds);
        // Seconds must stay below 60 once minutes are given: 1:30.5 gives 90500 ms, while 1:75 and
        // 0:00 are refused.
        if (okMinutes && okSeconds && minutes >= 0 && rest >= 0 && rest < 60 && minutes * 60 + rest > 0) {
            return static_cast<std::uint64_t>((minutes * 60 + rest) * 1000.0 + 0.5);
        }
    }
    return std::nullopt;
}

// Empty for a document without a path; the name pattern then starts without a folder and the file
// dialogs get no starting one.
QString Folder(const zdocument::CZorvelMP3Doc& doc) {
    const QString path = QString::fromStdString(doc.GetDocPath());
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

}  // namespace

// Keeps a reference to the document, which must outlive the dialog. The items are added before the
// signals are connected, so Recompute does not run while the later widgets are still null.
CSplitDialog::CSplitDialog(const zdocument::CZorvelMP3Doc& doc, QWidget* parent)
    : QDialog(parent), doc_(doc) {
    setWindowTitle(tr("Split"));
    auto* form = new QFormLayout;
    mode_ = new QComboBox(this);
    mode_->addItem(tr("At the markers"), kAtMarkers);
    mode_->addItem(tr("By a cue sheet"), kCueSheet);
    mode_->addItem(tr("Every (seconds or m:ss)"), kEvery);
    mode_->addItem(tr("Into equal parts"), kParts);
    form->addRow(tr("&Split"), mode_);
    value_ = new QLineEdit(this);
    auto* browse = new QPushButton(tr("&Browse..."), this);
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(value_);
    valueRow->addWidget(browse);
    form->addRow(tr("&Value"), valueRow);
    const QString folder = Folder(doc);
    pattern_ = new QLineEdit(
        (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("%n %t.mp3"), this);
    pattern_->setToolTip(tr("%n track number, %t title, %a artist, %b album"));
    form->addRow(tr("&Names"), pattern_);
    preview_ = new QTableWidget(0, 3, this);
    preview_->setHorizontalHeaderLabels({tr("Start"), tr("Length"), tr("Name")});
    preview_->horizontalHeader()->setStretchLastSection(true);
    preview_->verticalHeader()->hide();
    problem_ = new QLabel(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Split"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(preview_);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    resize(560, 420);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mode_, &QComboBox::currentIndexChanged, this, [this, browse] {
        const int mode = mode_->currentData().toInt();
        browse->setEnabled(mode == kCueSheet);
        value_->setEnabled(mode != kAtMarkers);
        // Each mode starts from its own default value. Changing the text already runs Recompute
        // through textChanged, but a move from markers to cue sheet leaves it empty and sends no
        // signal, so the direct call below is needed.
        value_->setText(mode == kEvery   ? QStringLiteral("60")
                        : mode == kParts ? QStringLiteral("2")
                                         : QString());
        Recompute();
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getOpenFileName(this, tr("Cue sheet"), Folder(doc_), tr("Cue sheets (*.cue)"));
        if (!chosen.isEmpty()) {
            value_->setText(chosen);
        }
    });
    connect(value_, &QLineEdit::textChanged, this, &CSplitDialog::Recompute);
    connect(pattern_, &QLineEdit::textChanged, this, &CSplitDialog::Recompute);
    // Index 0 is already current after the items were added, so with markers present this sends no
    // signal and the mode handler does not run. That is why Browse is disabled by hand and
    // Recompute is called at the end. Without markers the change to 3 does run the handler.
    mode_->setCurrentIndex(doc.GetMarkerCount() > 0 ? 0 : 3);
    browse->setEnabled(false);
    if (doc.GetMarkerCount() == 0) {
        value_->setText(QStringLiteral("2"));
    }
    Recompute();
}

// Rebuilds everything from the widgets, so names the user typed into the preview are lost when the
// mode, value or pattern changes.
void CSplitDialog::Recompute() {
    std::string error;
    // Cleared first, so that a case which leaves early with an error does not keep the previous
    // plan.
    plan_.reset();
    switch (mode_->currentData().toInt()) {
        case kAtMarkers:
            plan_ = zdocument::SplitAtMarkers(doc_, error);
            break;
        case kCueSheet: {
            QFile file(value_->text());
            if (value_->text().isEmpty() || !file.open(QIODevice::ReadOnly)) {
                error = value_->text().isEmpty() ? "choose a cue sheet" : file.errorString().toStdString();
                break;
            }
            const QByteArray text = file.readAll();
            // The view takes its length from the byte array, so a zero byte in the file does not
            // cut the text short. A parse error goes into the same string as a planning error and
            // is shown below the table.
            const auto sheet =
                zdocument::ParseCueSheet(std::string_view(text.constData(), text.size()), error);
            if (sheet) {
                plan_ = zdocument::SplitByCueSheet(doc_, *sheet, error);
            }
            break;
        }
        case kEvery: {
            const auto ms = ParseDuration(value_->text());
            if (!ms) {
                error = "a duration: seconds or m:ss";
                break;
            }
            plan_ = zdocument::SplitEvery(doc_, *ms, error);
            break;
        }
        // Handles kParts. toUInt refuses empty text, signs such as -1 and fractions; 0 does parse
        // and is left to SplitIntoParts to judge.
        default: {
            bool ok = false;
            const uint n = value_->text().toUInt(&ok);
            plan_ = ok ? zdocument::SplitIntoParts(doc_, n, error) : std::nullopt;
            if (!ok) {
                error = "a number of parts";
            }
        }
    }
    // Dropping all rows also deletes their items, so without a plan the table is empty and Paths
    // returns nothing.
    preview_->setRowCount(0);
    if (!plan_) {
        problem_->setText(QString::fromStdString(error));
        return;
    }
    const auto n = static_cast<std::uint32_t>(plan_->parts.size());
    preview_->setRowCount(static_cast<int>(n));
    for (std::uint32_t k = 0; k < n; ++k) {
        const zdocument::SplitPart& part = plan_->parts[k];
        // Track numbers start at 1, and a part without a performer of its own takes the plan's
        // artist.
        const zdocument::PartName name{k + 1, n, part.title,
                                       part.performer.empty() ? plan_->artist : part.performer, plan_->album};
        const std::uint32_t start = doc_.GetTimeAt(part.first);
        auto* startItem = new QTableWidgetItem(Clock(start));
        startItem->setFlags(startItem->flags() & ~Qt::ItemIsEditable);
        // The last frame belongs to the part, so its end is the time at the frame after it: for
        // frames 0 to 99 the length is the time at 100 minus the time at 0. Start and length are
        // made read-only; the name in column 2 stays editable.
        auto* lengthItem = new QTableWidgetItem(Clock(doc_.GetTimeAt(part.last + 1) - start));
        lengthItem->setFlags(lengthItem->flags() & ~Qt::ItemIsEditable);
        preview_->setItem(static_cast<int>(k), 0, startItem);
        preview_->setItem(static_cast<int>(k), 1, lengthItem);
        preview_->setItem(static_cast<int>(k), 2,
                          new QTableWidgetItem(QString::fromStdString(
                              zdocument::PartPath(pattern_->text().toStdString(), name))));
    }
    problem_->setText(tr("%n track(s)", nullptr, static_cast<int>(n)));
}

// Reads the text in the table, not the pattern, so the user's own renames count.
std::vector<std::string> CSplitDialog::Paths() const {
    std::vector<std::string> out;
    for (int row = 0; row < preview_->rowCount(); ++row) {
        out.push_back(preview_->item(row, 2)->text().toStdString());
    }
    return out;
}

bool WriteSplit(QWidget* parent, const zdocument::CZorvelMP3Doc& doc, const zdocument::SplitPlan& plan,
                const std::vector<std::string>& paths) {
    const QString caption = QString::fromLatin1(zplatform::kProgramName);
    // All names are checked before the first write, so a clash leaves no partial set of files
    // behind.
    if (const std::string clash = zdocument::PartPathClash(paths, doc.GetDocPath()); !clash.empty()) {
        QMessageBox::warning(parent, caption, QString::fromStdString(clash + "; nothing written."));
        return false;
    }
    QProgressDialog progress(QCoreApplication::translate("Split", "Writing the tracks..."),
                             QCoreApplication::translate("Split", "Stop"), 0, static_cast<int>(paths.size()),
                             parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // The loop runs over the paths and indexes the plan with the same k, so there must be at least
    // as many parts as paths. Stop is looked at only between parts; after a stop or a failed save,
    // the parts already written stay on disk.
    for (size_t k = 0; k < paths.size(); ++k) {
        progress.setValue(static_cast<int>(k));
        // Lets a click on Stop arrive before the next part begins.
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) {
            return false;
        }
        // The save's own message says why a part could not be written.
        if (!doc.SaveRangeAs(plan.parts[k].first, plan.parts[k].last, paths[k],
                             zdocument::SplitTagTexts(plan, k))) {
            return false;
        }
    }
    // Reaching the maximum makes the progress dialog reset and hide itself.
    progress.setValue(static_cast<int>(paths.size()));
    return true;
}

void RunSplitCommand(QWidget* parent, zdocument::CZorvelMP3Doc& doc) {
    if (!doc.HasFrames()) {
        return;
    }
    CSplitDialog dialog(doc, parent);
    // The dialog object lives across rounds, so after a clash, a stop or a failed save it comes
    // back with the same choices and typed names. Accepting it without a plan also just shows it
    // again.
    while (dialog.exec() == QDialog::Accepted) {
        if (dialog.Plan() && WriteSplit(parent, doc, *dialog.Plan(), dialog.Paths())) {
            return;
        }
    }
}

void RunSaveSelectionCommand(QWidget* parent, zdocument::CZorvelMP3Doc& doc, std::uint32_t selStart,
                             std::uint32_t selEnd) {
    if (!doc.HasFrames() || selStart == selEnd) {
        return;
    }
    const std::uint32_t first = std::min(selStart, selEnd);
    // The ends may come in either order, and the last frame is inclusive: with 100 frames, a
    // selection from 120 to 20 becomes 20 to 99. The check above must come first, since with no
    // frames the unsigned 0 - 1 would wrap.
    const std::uint32_t last = std::min(std::max(selStart, selEnd), doc.GetFrameCount() - 1);
    QString chosen = QFileDialog::getSaveFileName(
        parent, QCoreApplication::translate("FileDialog", "Save Selection As"), Folder(doc),
        QCoreApplication::translate("FileDialog", "raw bitstream (*)"));
    if (chosen.isEmpty()) {
        return;
    }
    // A name such as take becomes take.mp3, while take.mp2 is kept. This has to happen before the
    // clash check, which must see the final path.
    if (QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QStringLiteral(".mp3");
    }
    if (const std::string clash = zdocument::PartPathClash({chosen.toStdString()}, doc.GetDocPath());
        !clash.empty()) {
        QMessageBox::warning(
            parent, QString::fromLatin1(zplatform::kProgramName),
            QCoreApplication::translate("Split", "The selection cannot replace the file it is part of."));
        return;
    }
    doc.SaveRangeAs(first, last, chosen.toStdString());
}

}  // namespace zapp
