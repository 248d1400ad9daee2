#pragma once
// "Send...": hands the document's file to the desktop's mail composer as an attachment. Nothing is
// saved first; what is sent is the file as it is on disk.

#include <QString>

namespace zapp {

// The mail composer found on the search path, empty when there is none.
QString MailComposer();
// True when the document has a path and a mail composer is installed.
bool CanSendDocument(const QString& path);
// Starts the composer with the file attached; false when it could not be started.
bool SendDocument(const QString& path);

}  // namespace zapp
