#pragma once
// Helpers for the shell's tests: small real MP3 files, clean settings, answering message boxes.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <utility>
#include <vector>

namespace apptest {

// Writes `frames` silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, joint stereo: 417 bytes each,
// all side information zero, so every frame decodes to silence on its own).
inline QString WriteSilentMp3(const QString& path, int frames = 20) {
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x44);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        for (int i = 0; i < frames; ++i) {
            file.write(frame);
        }
    }
    return path;
}

inline void ClearSettings() {
    QSettings(QStringLiteral("Quellix Zidevavidevezo"), QStringLiteral("Zorvel MP3")).clear();
}

// Answers every message box that appears while it lives with its default button, and keeps the texts.
class MessageBoxAnswerer {
  public:
    MessageBoxAnswerer() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                if (box->parentWidget() == nullptr || !box->parentWidget()->isVisible()) {
                    withoutItsWindow << box->text();
                }
                box->done(box->defaultButton() != nullptr ? box->standardButton(box->defaultButton())
                                                          : QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    QStringList texts;
    // The texts of the boxes that came up while the window they belong to was not on screen.
    QStringList withoutItsWindow;

  private:
    QTimer timer_;
};

// Every (command number, text) of a menu and its submenus, in order; separators left out.
inline void CollectItems(const QMenu* menu, std::vector<std::pair<int, QString>>& items) {
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr) {
            CollectItems(action->menu(), items);
        } else if (action->property("commandId").isValid()) {
            items.emplace_back(action->property("commandId").toInt(), action->text());
        }
    }
}

}  // namespace apptest
