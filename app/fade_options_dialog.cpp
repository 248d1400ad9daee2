/*
 * Lets the user edit three stored numbers and explains the first of them as it changes. The
 * constructor fills the spin boxes from the settings, each change of the depth runs ShowMeaning,
 * which rewrites the label, and accept() stores all three values. Until then the settings are only
 * read, so cancelling leaves them as they were.
 */
#include "app/fade_options_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/setting_keys.h"
#include "platform/settings.h"

namespace zapp {

namespace {

// 20 log10(2^(1/4)): one step of global_gain.
constexpr double kDbPerStep = 1.50515;
// Past this a fade in or out is silence at its deep end for any level.
constexpr int kMaxDepth = 100;
constexpr int kMaxLead = 100000;

// The result can be any integer the settings hold, so each caller clamps it to the range of its
// box.
int Setting(const char* key, int fallback) {
    return zplatform::CurrentSettings().GetInt(zplatform::kFadeSection, key, fallback);
}

}  // namespace

CFadeOptionsDialog::CFadeOptionsDialog(int level, QWidget* parent) : QDialog(parent), level_(level) {
    setWindowTitle(tr("Fade Options"));
    depth_ = new QSpinBox(this);
    depth_->setRange(0, kMaxDepth);
    depth_->setSuffix(tr(" %"));
    // A stored depth of 250 is shown as 100, and OK then writes 100 back.
    depth_->setValue(std::clamp(Setting("FadeDepth", 2), 0, kMaxDepth));
    depth_->setToolTip(
        tr("How far a fade in or out goes, and how much one level step changes, in percent "
           "of each frame's level"));
    leadIn_ = new QSpinBox(this);
    leadIn_->setRange(0, kMaxLead);
    leadIn_->setSuffix(tr(" frames"));
    leadIn_->setValue(std::clamp(Setting("LeadIn", 20), 0, kMaxLead));
    leadIn_->setToolTip(tr("Length of the fade in at the start of an automatic fade"));
    leadOut_ = new QSpinBox(this);
    leadOut_->setRange(0, kMaxLead);
    leadOut_->setSuffix(tr(" frames"));
    leadOut_->setValue(std::clamp(Setting("LeadOut", 20), 0, kMaxLead));
    leadOut_->setToolTip(tr("Length of the fade out at the end of an automatic fade"));
    meaning_ = new QLabel(this);
    meaning_->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(tr("Fade &depth:"), depth_);
    form->addRow(tr("Automatic fade &in:"), leadIn_);
    form->addRow(tr("Automatic fade &out:"), leadOut_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept() is virtual, so OK reaches the override below, which writes the settings. reject()
    // is not overridden, so Cancel just closes the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(meaning_);
    layout->addWidget(buttons);
    connect(depth_, &QSpinBox::valueChanged, this, [this] { ShowMeaning(); });
    // The first text needs this call: the depth was set before the signal was connected. Both
    // depth_ and meaning_ must exist by now.
    ShowMeaning();
}

QString CFadeOptionsDialog::Meaning(int percent, int level) {
    // Level 210 at 2 percent gives 210 * 2 / 100.0 = 4.2 steps, shown as 4.2 steps and 6.3 dB.
    // Dividing by 100.0 keeps the fraction that integer division would drop.
    const double steps = level * percent / 100.0;
    return tr("At the selection's level of %1, a fade in or out reaches %2 steps (%3 dB) below it, and "
              "each level step lowers or raises it by as much.")
        .arg(level)
        .arg(steps, 0, 'f', 1)
        .arg(steps * kDbPerStep, 0, 'f', 1);
}

void CFadeOptionsDialog::ShowMeaning() {
    // Without a selected level the product would be 0 for every depth, so the general formula is
    // shown instead.
    if (level_ <= 0) {
        meaning_->setText(tr("A frame of level L is lowered by L \u00D7 %1 / 100 steps of 1.5 dB; select "
                             "frames to see what that is for them.")
                              .arg(depth_->value()));
        return;
    }
    meaning_->setText(Meaning(depth_->value(), level_));
}

void CFadeOptionsDialog::accept() {
    zplatform::Settings& settings = zplatform::CurrentSettings();
    settings.SetInt(zplatform::kFadeSection, "FadeDepth", depth_->value());
    settings.SetInt(zplatform::kFadeSection, "LeadIn", leadIn_->value());
    settings.SetInt(zplatform::kFadeSection, "LeadOut", leadOut_->value());
    QDialog::accept();
}

}  // namespace zapp
