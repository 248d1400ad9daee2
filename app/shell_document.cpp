#include "app/shell_document.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

void CShellDocument::SetPathName(const QString& path) {
    pathName_ = path;
    title_ = QFileInfo(path).fileName();
}

bool CShellDocument::SaveModified() {
    if (!IsModified()) {
        return true;
    }
    const QString name = pathName_.isEmpty() ? title_ : pathName_;
    const auto answer =
        QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Zorvel MP3"),
                              QCoreApplication::translate("Document", "Save changes to %1?").arg(name),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) {
        return false;
    }
    if (answer == QMessageBox::No) {
        return true;
    }
    return DoFileSave();
}
