#pragma once
// The Configuration dialog: the audio output device the player uses. The list holds every device whose
// capabilities can be read, in ascending order of device number, then "first available device".
// Each change of selection is stored at once as "Settings"/"audio device"; OK and the close box only
// close the dialog.
//
// The setting holds a device number (the number of devices for "first available device"), as older
// versions read it, and "audio device name" the device's own name (empty for "first available
// device"), which the player and this dialog look up first, so that the choice stays with its device
// when another one is plugged in or removed before it. The list leaves out devices whose capabilities cannot
// be read, so a list index would name the wrong device for every entry after such a device.

#include <QComboBox>
#include <QDialog>
#include <string>
#include <vector>

namespace zapp {

class CConfigurationDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CConfigurationDialog(QWidget* parent = nullptr);

    QComboBox* DeviceList() const { return deviceList_; }

  private:
    void OnInitDialog();
    void OnSelChange(int index);
    // The setting's value for list entry `index`.
    int DeviceOfEntry(int index) const;
    int EntryOfDevice(int device) const;

    QComboBox* deviceList_ = nullptr;
    // The device number of each entry before "first available device".
    std::vector<unsigned> devices_;
    std::vector<std::string> deviceNames_;
    unsigned deviceCount_ = 0;
};

}  // namespace zapp
