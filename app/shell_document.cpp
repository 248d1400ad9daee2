/*
 * Answers the shell's questions about a document through Base(), turning std::string into QString
 * on the way. The default save question ends in the virtual DoFileSave, which hands the current
 * path to OnSaveDocument.
 */
#include "app/shell_document.h"
#include "platform/setting_keys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

namespace zapp {

QString CShellDocument::Title() const {
    const std::string& title = Base().GetTitle();
    return title.empty() ? QStringLiteral("Untitled") : QString::fromStdString(title);
}

void CShellDocument::SetPathChangedHandler(std::function<void(const QString& path)> handler) {
    // An empty handler clears the listener; wrapped in the lambda below, it would throw
    // std::bad_function_call when called.
    if (!handler) {
        Base().SetPathNameListener(nullptr);
        return;
    }
    Base().SetPathNameListener(
        [handler = std::move(handler)](const std::string& path) { handler(QString::fromStdString(path)); });
}

zdocument::SaveResult CShellDocument::DoFileSave() {
    // With no path this default writes nothing and reports Cancelled, so OnSaveDocument is not
    // given an empty path.
    if (PathName().isEmpty()) {
        return zdocument::SaveResult{zdocument::SaveStatus::Cancelled, {}};
    }
    return OnSaveDocument(PathName());
}

bool CShellDocument::SaveModified() {
    if (!IsModified()) {
        return true;
    }
    const QString name = PathName().isEmpty() ? Title() : PathName();
    const auto answer =
        QMessageBox::question(QApplication::activeWindow(), QString::fromLatin1(zplatform::kProgramName),
                              QCoreApplication::translate("Document", "Save changes to %1?").arg(name),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) {
        return false;
    }
    if (answer == QMessageBox::No) {
        return true;
    }
    // Yes lets the caller go on only if the save succeeded.
    return DoFileSave().Saved();
}

}  // namespace zapp
