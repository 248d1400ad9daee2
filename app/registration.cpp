#include "app/registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace zapp {

namespace {

constexpr char kDesktopFileName[] = "zorvel-mp3.desktop";
constexpr char kMimeFileName[] = "zorvel-mp3.xml";

QString DataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Quoting of an Exec key argument: inside double quotes, the characters ", `, $ and \ are escaped.
QString QuotedForExec(const QString& path) {
    QString quoted;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    // A backslash in a desktop-entry string value is itself escaped once more.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool WriteFile(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(content);
    return file.commit();
}

bool RemoveFile(const QString& path) {
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// The caches the desktop reads are rebuilt by their own tools where the system has them; argument
// lists only, never a shell.
void RefreshCaches() {
    const QString updateMime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!updateMime.isEmpty() && QFileInfo::exists(DataHome() + QStringLiteral("/mime/packages"))) {
        QProcess::execute(updateMime, {DataHome() + QStringLiteral("/mime")});
    }
    const QString updateDesktop = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!updateDesktop.isEmpty() && QFileInfo::exists(DataHome() + QStringLiteral("/applications"))) {
        QProcess::execute(updateDesktop,
                          {QStringLiteral("-q"), DataHome() + QStringLiteral("/applications")});
    }
}

}  // namespace

ServerSwitch FindServerSwitch(const QStringList& arguments) {
    const QString line = arguments.join(QLatin1Char(' '));
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c != QLatin1Char('-') && c != QLatin1Char('/')) {
            continue;
        }
        // Paths on this system are full of slashes: only a switch character that starts an argument
        // counts, so that "/music/RegServer" stays a file name.
        const bool startsArgument = i == 0 || line[i - 1] == QLatin1Char(' ');
        const bool afterDoubleDash = c == QLatin1Char('-') && i >= 1 && line[i - 1] == QLatin1Char('-') &&
                                     (i == 1 || line[i - 2] == QLatin1Char(' '));
        if (!startsArgument && !afterDoubleDash) {
            continue;
        }
        const QString rest = line.mid(i + 1);
        if (rest.compare(QLatin1String("UnregServer"), Qt::CaseInsensitive) == 0) {
            return ServerSwitch::Unregister;
        }
        if (rest.compare(QLatin1String("RegServer"), Qt::CaseInsensitive) == 0) {
            return ServerSwitch::Register;
        }
    }
    return ServerSwitch::None;
}

QString DesktopEntryPath() {
    return DataHome() + QStringLiteral("/applications/") + QLatin1String(kDesktopFileName);
}

QString MimePackagePath() {
    return DataHome() + QStringLiteral("/mime/packages/") + QLatin1String(kMimeFileName);
}

bool RegisterDesktopIntegration(const QString& executable) {
    const QByteArray entry =
        QStringLiteral(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zorvel MP3\n"
            "GenericName=MP3 Editor\n"
            "Comment=Cut, paste and fade MPEG audio Layer III files without re-encoding\n"
            "Exec=%1 %f\n"
            "Icon=audio-x-generic\n"
            "Terminal=false\n"
            "Categories=AudioVideo;Audio;AudioVideoEditing;\n"
            "MimeType=audio/mpeg;audio/x-zorvel-l3;audio/x-zorvel-rif;\n")
            .arg(QuotedForExec(executable))
            .toUtf8();
    const QByteArray mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"audio/mpeg\">\n"
        "    <glob pattern=\"*.mp3\"/>\n"
        "  </mime-type>\n"
        "  <mime-type type=\"audio/x-zorvel-l3\">\n"
        "    <comment>MPEG audio Layer III bitstream</comment>\n"
        "    <sub-class-of type=\"audio/mpeg\"/>\n"
        "    <glob pattern=\"*.l3\"/>\n"
        "  </mime-type>\n"
        "  <mime-type type=\"audio/x-zorvel-rif\">\n"
        "    <comment>RIFF container with MPEG audio</comment>\n"
        "    <glob pattern=\"*.rif\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    const bool written = WriteFile(DesktopEntryPath(), entry) && WriteFile(MimePackagePath(), mime);
    RefreshCaches();
    return written;
}

bool UnregisterDesktopIntegration() {
    const bool removed = RemoveFile(DesktopEntryPath()) & RemoveFile(MimePackagePath());
    RefreshCaches();
    return removed;
}

}  // namespace zapp
