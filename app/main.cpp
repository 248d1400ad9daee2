#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "app/registration.h"
#include "app/zorvel_mp3_app.h"

namespace {

constexpr char kUsage[] =
    "usage: zorvel-mp3 [FILE]\n"
    "       zorvel-mp3 /RegServer | /UnregServer\n"
    "Lossless editor for MPEG audio Layer III files. Opens FILE (.mp3, .l3, .rif, .wav) when named.\n"
    "\n"
    "  /RegServer    enter the editor's desktop entry and file associations for this user, then end\n"
    "  /UnregServer  remove them again, then end (both may also be written -RegServer, in any case)\n"
    "  --help        show this text\n"
    "  --version     show the version\n";

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // The registration switches end the program without a window, so they need no display.
    const zapp::ServerSwitch serverSwitch = zapp::FindServerSwitch(arguments);
    if (serverSwitch != zapp::ServerSwitch::None) {
        QCoreApplication core(argc, argv);
        const bool done = serverSwitch == zapp::ServerSwitch::Register
                              ? zapp::RegisterDesktopIntegration(QCoreApplication::applicationFilePath())
                              : zapp::UnregisterDesktopIntegration();
        return done ? 0 : 1;
    }
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == QLatin1String("--version")) {
            std::printf("zorvel-mp3 %s\n", Z_VERSION);
            return 0;
        }
    }

    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorvel MP3"));
    QApplication::setApplicationVersion(QStringLiteral(Z_VERSION));
    // Qt has taken its own options out of the list by now.
    const QStringList remaining = QApplication::arguments().mid(1);
    for (const QString& argument : remaining) {
        if (argument.startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "zorvel-mp3: unknown option %s\n%s", argument.toLocal8Bit().constData(),
                         kUsage);
            return 2;
        }
    }
    CZorvelMP3App app;
    if (!app.InitInstance(remaining)) {
        return 1;
    }
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
