/*
 * Measures loudness, asks for a target and a ceiling, and shifts the levels of one document or of
 * all open ones. RunNormalizeCommand drives it: it measures the range first, opens the dialog with
 * the result, and applies the dialog's step count after OK. Each measurement goes through
 * MeasureMeter, which decodes on a worker thread while the calling thread keeps a progress dialog
 * alive. The dialog measures the album only when that scope is first chosen, through a callback,
 * and from then on Figures decides which measurement the labels and the shift are based on.
 */
#include "app/normalize_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "analysis/loudness_cache.h"
#include "analysis/normalize.h"
#include "app/document_template.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/setting_keys.h"

namespace zapp {

namespace {

// One decimal and the unit, so -16.04 gives "-16.0 LUFS". A value that is not finite has no digits
// to show and prints as "-inf".
QString Figure(double value, const char* unit) {
    return std::isfinite(value) ? QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(unit))
                                : QStringLiteral("-inf %1").arg(QLatin1String(unit));
}

}  // namespace

CNormalizeDialog::CNormalizeDialog(const zanalysis::Loudness& measured, QWidget* parent,
                                   std::function<std::optional<zanalysis::Loudness>()> measureAlbum)
    : QDialog(parent), measured_(measured), measureAlbum_(std::move(measureAlbum)) {
    setWindowTitle(tr("Normalize"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Without a callback there is no scope row and scope_ stays null, which AlbumChosen and the
    // connections below test for.
    if (measureAlbum_) {
        scope_ = new QComboBox(this);
        scope_->setObjectName(QStringLiteral("scope"));
        scope_->addItem(tr("This document"));
        scope_->addItem(tr("All open documents (album)"));
        form->addRow(tr("&Apply to:"), scope_);
    }
    integrated_ = new QLabel(Figure(measured.integratedLufs, "LUFS"), this);
    range_ = new QLabel(Figure(measured.rangeLu, "LU"), this);
    peak_ = new QLabel(Figure(measured.truePeakDbtp, "dBTP"), this);
    form->addRow(tr("Integrated loudness:"), integrated_);
    form->addRow(tr("Loudness range:"), range_);
    form->addRow(tr("True peak:"), peak_);
    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("target"));
    // A combo box selects the first item it gets, so -16 is the default. The number travels as
    // item data, and Steps reads that rather than the label.
    for (const double target : {-16.0, -23.0, -14.0}) {
        target_->addItem(Figure(target, "LUFS"), target);
    }
    form->addRow(tr("&Target:"), target_);
    ceiling_ = new QDoubleSpinBox(this);
    ceiling_->setObjectName(QStringLiteral("ceiling"));
    ceiling_->setRange(-20.0, 0.0);
    ceiling_->setDecimals(1);
    ceiling_->setSingleStep(0.5);
    ceiling_->setSuffix(QStringLiteral(" dBTP"));
    ceiling_->setValue(zanalysis::kDefaultCeilingDbtp);
    form->addRow(tr("True-peak &ceiling:"), ceiling_);
    shift_ = new QLabel(this);
    form->addRow(tr("Shift:"), shift_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected only after the widgets have their starting values, so no slot runs on a half-built
    // dialog; the ShowShift call at the end fills the label the first time.
    connect(target_, &QComboBox::currentIndexChanged, this, &CNormalizeDialog::ShowShift);
    connect(ceiling_, &QDoubleSpinBox::valueChanged, this, &CNormalizeDialog::ShowShift);
    if (scope_ != nullptr) {
        connect(scope_, &QComboBox::currentIndexChanged, this, &CNormalizeDialog::ScopeChanged);
    }
    ShowShift();
}

bool CNormalizeDialog::AlbumChosen() const {
    // Index 1 alone is not enough: while the album is still being measured the combo box already
    // stands there with album_ empty, and Figures must keep to the document's own figures.
    return scope_ != nullptr && scope_->currentIndex() == 1 && album_.has_value();
}

const zanalysis::Loudness& CNormalizeDialog::Figures() const {
    return AlbumChosen() ? *album_ : measured_;
}

void CNormalizeDialog::ScopeChanged() {
    // A successful album measurement is kept, so switching back and forth measures once. A
    // cancelled, failed or silent one is dropped, and the next choice tries again.
    if (scope_->currentIndex() == 1 && !album_) {
        album_ = measureAlbum_();
        if (!album_ || !album_->valid) {
            album_.reset();
            // This emits currentIndexChanged and enters ScopeChanged again with index 0. That
            // inner call puts the labels back, so the outer one just returns.
            scope_->setCurrentIndex(0);
            return;
        }
    }
    const zanalysis::Loudness& shown = Figures();
    integrated_->setText(Figure(shown.integratedLufs, "LUFS"));
    range_->setText(Figure(shown.rangeLu, "LU"));
    peak_->setText(Figure(shown.truePeakDbtp, "dBTP"));
    ShowShift();
}

int CNormalizeDialog::Steps() const {
    return zanalysis::NormalizeSteps(Figures(), target_->currentData().toDouble(), ceiling_->value());
}

void CNormalizeDialog::ShowShift() {
    const int steps = Steps();
    // Only a positive count needs its sign added: 3 shows as "+3", -2 as "-2" and 0 as "0".
    shift_->setText(tr("%1 level steps (%2 dB)")
                        .arg(steps > 0 ? QStringLiteral("+%1").arg(steps) : QString::number(steps))
                        .arg(steps * zanalysis::kGainStepDb, 0, 'f', 1));
}

namespace {

// Fills `meter` and returns true only when decoding ran to its end. The worker's lambda refers to
// this function's locals, so every way out must come after the join.
bool MeasureMeter(QWidget* parent, const zdocument::CZorvelMP3Doc& doc, std::uint32_t first,
                  std::uint32_t last, std::shared_ptr<const zanalysis::LoudnessMeter>& meter) {
    // Both ends belong to the range: frames 10 to 19 are 10 frames.
    const std::uint32_t total = last - first + 1;
    QProgressDialog progress(QObject::tr("Measuring the loudness..."), QObject::tr("Cancel"), 0,
                             static_cast<int>(total), parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    std::atomic<std::uint32_t> done{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    zanalysis::DecodeResult result = zanalysis::DecodeResult::Done;
    // The document stays as it is meanwhile: the progress dialog is modal, and the playback thread
    // only reads it. An unchanged range measured before comes from the cache at once.
    std::thread worker([&] {
        result = zanalysis::ProcessLoudnessCache().Measure(doc, first, last, meter,
                                                           [&](std::uint32_t count, std::uint32_t) {
                                                               done.store(count);
                                                               // The worker asks here after each progress report;
                                                               // false makes the measurement stop and end as
                                                               // Cancelled.
                                                               return !cancel.load();
                                                           });
        finished.store(true);
    });
    while (!finished.load()) {
        progress.setValue(static_cast<int>(done.load()));
        // Keeps the progress dialog painted and lets the click on Cancel arrive, since this loop
        // holds up the normal event loop. After a cancel the loop goes on until the worker has
        // noticed and finished.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (progress.wasCanceled()) {
            cancel.store(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // `result` is a plain variable written by the worker; it may be read only after this join.
    worker.join();
    // Closes the progress dialog before a warning can appear.
    progress.reset();
    if (result == zanalysis::DecodeResult::Cancelled) {
        return false;
    }
    if (result != zanalysis::DecodeResult::Done) {
        QMessageBox::warning(parent, QString::fromLatin1(zplatform::kProgramName),
                             QObject::tr("The audio cannot be decoded to measure it."));
        return false;
    }
    return true;
}

}  // namespace

bool MeasureWithProgress(QWidget* parent, const zdocument::CZorvelMP3Doc& doc, std::uint32_t first,
                         std::uint32_t last, zanalysis::Loudness* out) {
    std::shared_ptr<const zanalysis::LoudnessMeter> meter;
    if (!MeasureMeter(parent, doc, first, last, meter)) {
        return false;
    }
    *out = meter->Result();
    return true;
}

bool MeasureAlbumWithProgress(QWidget* parent, const std::vector<zdocument::CZorvelMP3Doc*>& docs,
                              zanalysis::Loudness* out) {
    std::vector<std::shared_ptr<const zanalysis::LoudnessMeter>> meters;
    // `parts` holds bare pointers for Combined, while `meters` shares ownership and keeps them
    // valid until then. Moving a shared_ptr into `meters` does not change the address taken from
    // it.
    std::vector<const zanalysis::LoudnessMeter*> parts;
    for (const zdocument::CZorvelMP3Doc* doc : docs) {
        // An empty document has no last frame: its count of 0 less 1 would wrap to 4294967295.
        if (!doc->HasFrames()) {
            continue;
        }
        std::shared_ptr<const zanalysis::LoudnessMeter> meter;
        if (!MeasureMeter(parent, *doc, 0, doc->GetFrameCount() - 1, meter)) {
            // One cancelled or undecodable document ends the whole album, and `out` is left
            // untouched.
            return false;
        }
        parts.push_back(meter.get());
        meters.push_back(std::move(meter));
    }
    *out = zanalysis::LoudnessMeter::Combined(parts);
    return true;
}

void RunNormalizeCommand(QWidget* parent, zdocument::CZorvelMP3Doc& doc, std::uint32_t selStart,
                         std::uint32_t selEnd) {
    if (!doc.HasFrames()) {
        return;
    }
    // Equal ends mean the whole file: 10 and 10 become 0 to count - 1, while 10 and 19 stay 10 to
    // 19, both included.
    const bool whole = selStart == selEnd;
    const std::uint32_t first = whole ? 0 : selStart;
    const std::uint32_t last = whole ? doc.GetFrameCount() - 1 : selEnd;
    zanalysis::Loudness measured;
    if (!MeasureWithProgress(parent, doc, first, last, &measured)) {
        return;
    }
    if (!measured.valid) {
        QMessageBox::information(
            parent, QString::fromLatin1(zplatform::kProgramName),
            QObject::tr("The audio is silent: there is no loudness to bring to a target."));
        return;
    }
    const std::vector<zdocument::CZorvelMP3Doc*> open = OpenAudioDocuments();
    std::function<std::optional<zanalysis::Loudness>()> measureAlbum;
    // The album is offered only when there is another open document and this one is in the list;
    // otherwise the callback stays empty and the dialog hides the choice.
    if (open.size() > 1 && std::find(open.begin(), open.end(), &doc) != open.end()) {
        measureAlbum = [parent, open]() -> std::optional<zanalysis::Loudness> {
            zanalysis::Loudness album;
            if (!MeasureAlbumWithProgress(parent, open, &album)) {
                return std::nullopt;
            }
            return album;
        };
    }
    CNormalizeDialog dialog(measured, parent, measureAlbum);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (!dialog.AlbumChosen()) {
        doc.ShiftLevels(first, last, dialog.Steps());
        return;
    }
    // One shift for every file of the album, each its own step of undo.
    for (zdocument::CZorvelMP3Doc* each : open) {
        if (each->HasFrames()) {
            // Steps works from the stored album figures, not from the documents, so it returns the
            // same number on each pass although the levels are already changing.
            each->ShiftLevels(0, each->GetFrameCount() - 1, dialog.Steps());
        }
    }
}

}  // namespace zapp
