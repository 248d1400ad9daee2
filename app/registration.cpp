/*
 * Installs and removes the program's desktop entry, MIME package, metainfo and icons under the
 * user's own data directory, and finds the command-line switch that asks for either. Registering
 * copies the files from the program's bundled resources, rewriting only the desktop entry so that
 * it starts the given executable. Unregistering deletes the same set, since both take their
 * targets from DataFiles and DesktopEntryPath. Both end by refreshing the desktop's caches,
 * whether or not the files all went through.
 */
#include "app/registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <vector>

namespace zapp {

namespace {

constexpr char kDesktopFileName[] = "zorvel-mp3.desktop";
constexpr char kMimeFileName[] = "zorvel-mp3.xml";
constexpr char kMetainfoFileName[] = "org.quellix.ZorvelMP3.metainfo.xml";
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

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

// QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves an
// earlier file as it was. commit also returns false after a failed write, which is why write's own
// result is not looked at.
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
    // A file that is not there counts as removed, so unregistering twice still succeeds.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// The caches the desktop reads are rebuilt by their own tools where the system has them; argument
// lists only, never a shell.
void RefreshCaches() {
    // The tools are optional: a missing one is skipped, and a failing one does not change what the
    // callers return. execute waits for the tool to finish.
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
        // Accepts the second dash of "--RegServer". At the first dash the rest is "-RegServer" and
        // does not match; at the second it is "RegServer" and does.
        const bool afterDoubleDash = c == QLatin1Char('-') && i >= 1 && line[i - 1] == QLatin1Char('-') &&
                                     (i == 1 || line[i - 2] == QLatin1Char(' '));
        if (!startsArgument && !afterDoubleDash) {
            continue;
        }
        // The rest is everything up to the end of the line, not just one argument, so the switch
        // counts only when it comes last: "-RegServer song.mp3" gives None.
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

namespace {

// What a per-user install writes: the installed data files, the executable named by its path.
struct DataFile {
    QString resource;
    QString target;
};

// The files copied unchanged. The desktop entry is not among them because its text is edited
// first; both callers handle it separately.
std::vector<DataFile> DataFiles() {
    std::vector<DataFile> files = {
        {QStringLiteral(":/data/zorvel-mp3-mime.xml"), MimePackagePath()},
        {QStringLiteral(":/data/zorvel-mp3.metainfo.xml"),
         DataHome() + QStringLiteral("/metainfo/") + QLatin1String(kMetainfoFileName)},
        {QStringLiteral(":/data/icons/zorvel-mp3.svg"),
         DataHome() + QStringLiteral("/icons/hicolor/scalable/apps/zorvel-mp3.svg")},
    };
    for (const int size : kIconSizes) {
        files.push_back({QStringLiteral(":/data/icons/zorvel-mp3-%1.png").arg(size),
                         DataHome() + QStringLiteral("/icons/hicolor/%1x%1/apps/zorvel-mp3.png").arg(size)});
    }
    return files;
}

QByteArray ReadResource(const QString& name) {
    QFile file(name);
    // A resource that cannot be opened gives an empty array, which registration takes as a
    // failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

bool RegisterDesktopIntegration(const QString& executable) {
    // The installed entry, started by its path: a per-user program is rarely in PATH.
    QString entry = QString::fromUtf8(ReadResource(QStringLiteral(":/data/zorvel-mp3.desktop")));
    // The leading newline ties the match to the start of a line, so the TryExec line is not hit,
    // and the closing space keeps the arguments that follow the program name.
    entry.replace(QStringLiteral("\nExec=zorvel-mp3 "),
                  QStringLiteral("\nExec=") + QuotedForExec(executable) + QLatin1Char(' '));
    // TryExec holds a bare path rather than a command line, so it gets the string escaping for
    // backslashes but no quotes.
    entry.replace(QStringLiteral("\nTryExec=zorvel-mp3\n"),
                  QStringLiteral("\nTryExec=") +
                      QString(executable).replace(QLatin1String("\\"), QLatin1String("\\\\")) +
                      QLatin1Char('\n'));
    bool written = !entry.isEmpty() && WriteFile(DesktopEntryPath(), entry.toUtf8());
    for (const DataFile& file : DataFiles()) {
        const QByteArray content = ReadResource(file.resource);
        // `written` is tested first, so after one failure nothing more is written; files already
        // in place stay there.
        written = written && !content.isEmpty() && WriteFile(file.target, content);
    }
    RefreshCaches();
    return written;
}

bool UnregisterDesktopIntegration() {
    bool removed = RemoveFile(DesktopEntryPath());
    for (const DataFile& file : DataFiles()) {
        // The call stands before `removed`, the other way round from registering, so that one file
        // that cannot be deleted does not keep the rest from being tried.
        removed = RemoveFile(file.target) && removed;
    }
    RefreshCaches();
    return removed;
}

}  // namespace zapp
