#include "app/send_command.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace zapp {

QString MailComposer() {
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

bool CanSendDocument(const QString& path) {
    return !path.isEmpty() && !MailComposer().isEmpty();
}

bool SendDocument(const QString& path) {
    const QString composer = MailComposer();
    if (path.isEmpty() || composer.isEmpty()) {
        return false;
    }
    // The path goes to the composer as one argument of its own, never through a shell.
    return QProcess::startDetached(composer, {QStringLiteral("--attach"), path});
}

}  // namespace zapp
