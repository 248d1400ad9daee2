#pragma once
// The switches "RegServer" and "UnregServer": they enter and remove the data files an installed
// system carries (desktop entry, AppStream metainfo, icon, the MIME package of .l3 and .rif) for the
// user, in the XDG data folder, and end the program.

#include <QString>
#include <QStringList>

namespace zapp {

enum class ServerSwitch { None, Register, Unregister };

// A switch is "/" or "-" (or "--") at the start of an argument followed by the whole rest of the
// command line, compared without regard to case; so "/RegServer file.mp3" is no switch.
ServerSwitch FindServerSwitch(const QStringList& arguments);

QString DesktopEntryPath();
QString MimePackagePath();

// Both return false when a file could not be written or removed; they print nothing.
bool RegisterDesktopIntegration(const QString& executable);
bool UnregisterDesktopIntegration();

}  // namespace zapp
