#include "app/configuration_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/dialog_texts.h"
#include "app/dialog_units.h"
#include "platform/setting_keys.h"
#include "platform/settings.h"
#include "platform/wave_out.h"

namespace zapp {

namespace {

constexpr int kAbsent = -1;

}  // namespace

CConfigurationDialog::CConfigurationDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    const zapp::DialogTexts& texts = zapp::Texts();
    const zapp::DialogUnits units(font());
    setWindowTitle(texts.configurationCaption);

    auto* label = new QLabel(texts.audioDevicesLabel, this);
    label->setGeometry(units.Rect(9, 11, 68, 8));
    // The template was laid out for a narrower font: where the label needs more room, everything to
    // its right moves over by the difference instead of cutting the text short.
    const int widen = std::max(0, label->sizeHint().width() - label->width());
    label->resize(label->width() + widen, std::max(label->height(), label->sizeHint().height()));
    setFixedSize(units.X(186) + widen, units.Y(71));

    deviceList_ = new QComboBox(this);
    deviceList_->setObjectName(QStringLiteral("deviceList"));
    // The template's height is that of the dropped list; the closed box keeps the height it needs.
    deviceList_->setGeometry(units.X(79) + widen, units.Y(9), units.X(100), deviceList_->sizeHint().height());
    deviceList_->addItem(texts.firstAvailableDevice);
    label->setBuddy(deviceList_);

    auto* ok = new QPushButton(texts.ok, this);
    ok->setGeometry(units.Rect(129, 50, 50, 14).translated(widen, 0));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    OnInitDialog();
}

void CConfigurationDialog::OnInitDialog() {
    deviceCount_ = zplatform::WaveOutGetNumDevs();
    for (unsigned device = deviceCount_; device-- > 0;) {
        zplatform::WaveOutCaps caps;
        if (zplatform::WaveOutGetDevCaps(device, &caps) == zplatform::WaveResult::Ok) {
            deviceList_->insertItem(0, QString::fromStdString(caps.productName));
            devices_.insert(devices_.begin(), device);
            deviceNames_.insert(deviceNames_.begin(), caps.deviceName);
        }
    }
    const zplatform::Settings& settings = zplatform::CurrentSettings();
    const int stored = zplatform::WaveOutResolveDevice(
        settings.GetString(zplatform::kSettingsSection, zplatform::kAudioDeviceNameValue, ""),
        settings.GetInt(zplatform::kSettingsSection, zplatform::kAudioDeviceValue, kAbsent));
    deviceList_->setCurrentIndex(stored == kAbsent ? 0 : EntryOfDevice(stored));
    // Connected only now: opening the dialog stores nothing.
    connect(deviceList_, &QComboBox::currentIndexChanged, this, &CConfigurationDialog::OnSelChange);
}

void CConfigurationDialog::OnSelChange(int index) {
    if (index >= 0) {
        zplatform::Settings& settings = zplatform::CurrentSettings();
        const auto entry = static_cast<std::size_t>(index);
        settings.SetInt(zplatform::kSettingsSection, zplatform::kAudioDeviceValue, DeviceOfEntry(index));
        settings.SetString(zplatform::kSettingsSection, zplatform::kAudioDeviceNameValue,
                           entry < deviceNames_.size() ? deviceNames_[entry] : std::string());
    }
}

int CConfigurationDialog::DeviceOfEntry(int index) const {
    const auto entry = static_cast<std::size_t>(index);
    return entry < devices_.size() ? static_cast<int>(devices_[entry]) : static_cast<int>(deviceCount_);
}

int CConfigurationDialog::EntryOfDevice(int device) const {
    for (std::size_t entry = 0; entry < devices_.size(); ++entry) {
        if (static_cast<int>(devices_[entry]) == device) {
            return static_cast<int>(entry);
        }
    }
    // A number at or past the device count is "first available device" to the player as well.
    if (device >= static_cast<int>(deviceCount_)) {
        return static_cast<int>(devices_.size());
    }
    return 0;
}

}  // namespace zapp
