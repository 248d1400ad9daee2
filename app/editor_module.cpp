#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/early_scan.h"
#include "app/editor_module.h"
#include "app/registration.h"
#include "app/zorvel_mp3_app.h"
#include "platform/setting_keys.h"

namespace {

constexpr char kProgram[] = "zorvel-mp3";

// The editor's options. Parsed before there is an application object, so that --help and
// --version need no display; the usage line names the program itself for the same reason.
struct Options {
    Options() {
        parser.setApplicationDescription(QStringLiteral(
            "Lossless editor for MPEG audio Layer III files: cuts, pastes, fades and plays them frame by\n"
            "frame and saves them without re-encoding."));
        // Qt's own help option would add --help-all, which only the application object can answer.
        parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                            QStringLiteral("Show this help and end.")));
        parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                            QStringLiteral("Show the version and end.")));
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("A file to open (.mp3, .l3, .rif, .wav); at most three."),
                                     QStringLiteral("[FILE...]"));
    }

    QString HelpText() const {
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QLatin1String(kProgram));
        text += QStringLiteral(
            "\nRegistration (each alone on the command line, written /Switch or -Switch in any case):\n"
            "  /RegServer    enter the editor's desktop entry, icon and file types for this user, then end\n"
            "  /UnregServer  remove them again, then end\n"
            "\nExit status: 0 when the editor ends normally or a switch was carried out; 1 when a file\n"
            "named cannot be opened or a switch failed; 2 for an unknown option.\n");
        return text;
    }

    QCommandLineParser parser;
};

// A catalogue for the system's language, where the installed program keeps them, and Qt's own.
void LoadTranslations(QApplication& qt) {
    auto* own = new QTranslator(&qt);
    const QString folder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zorvel-mp3/translations");
    if (own->load(QLocale(), QLatin1String(kProgram), QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(own);
    }
    auto* base = new QTranslator(&qt);
    if (base->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(base);
    }
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int zorvel_mp3_run_editor(int& argc, char** argv,
                                                                    zapp::EarlyScan* scan) {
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

    QCoreApplication::setApplicationName(QString::fromLatin1(zplatform::kProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(Z_VERSION));
    // The scan the program started, if it is of the file this command line opens first.
    zapp::EarlyScan* earlyScan = nullptr;
    {
        Options early;
        // Qt's own options (-platform, -style ...) are unknown here; only the application object
        // knows them, so an error waits for the second parse.
        const bool parsed = early.parser.parse(QStringList{QLatin1String(kProgram)} + arguments);
        if (early.parser.isSet(QStringLiteral("help"))) {
            std::fputs(early.HelpText().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (early.parser.isSet(QStringLiteral("version"))) {
            std::printf("%s %s\n", kProgram, Z_VERSION);
            return 0;
        }
        // A command line with options of Qt's own opens its files the usual way.
        if (scan != nullptr && parsed && !early.parser.positionalArguments().isEmpty() &&
            QFileInfo(early.parser.positionalArguments().front()).absoluteFilePath() ==
                QFileInfo(QString::fromLocal8Bit(scan->Path().c_str())).absoluteFilePath()) {
            earlyScan = scan;
        }
    }

    QApplication qt(argc, argv);
    // Qt's image reader loads every image-format plugin installed and asks each of them before it
    // reads an image; the first one it reads is the image of a tool bar's extension button, when
    // the window builds its tool bars. More than a millisecond, spent here on a thread of its own
    // while the window is built.
    std::thread imagePlugins([] { QImageReader::supportedImageFormats(); });
    const auto joinImagePlugins = qScopeGuard([&imagePlugins] { imagePlugins.join(); });
    // Wayland shells match the windows to the desktop entry of this name.
    QGuiApplication::setDesktopFileName(QLatin1String(kProgram));
    Options options;
    if (!options.parser.parse(QApplication::arguments())) {
        QString error = options.parser.errorText();
        if (error.endsWith(QLatin1Char('.'))) {
            error.chop(1);
        }
        std::fprintf(stderr, "%s: %s (see '%s --help')\n", kProgram, error.toLocal8Bit().constData(),
                     kProgram);
        return 2;
    }
    LoadTranslations(qt);
    zapp::CZorvelMP3App app;
    if (earlyScan != nullptr) {
        // The document opens the file by its absolute path, as Qt spells it.
        app.Template().takeScanned = [earlyScan,
                                      path = QFileInfo(QString::fromLocal8Bit(earlyScan->Path().c_str()))
                                                 .absoluteFilePath()
                                                 .toStdString()](const std::string& opened) {
            return opened == path ? earlyScan->Take(earlyScan->Path()) : nullptr;
        };
    }
    if (!app.InitInstance(options.parser.positionalArguments())) {
        return 1;
    }
    const int result = QApplication::exec();
    if (qEnvironmentVariableIsSet("ZORVEL_MP3_QUIT_AFTER_BARS")) {
        // A benchmark timing the start to the first bars ends here: taking the window and the
        // documents apart (and saving the layout the benchmark did not change) is not part of it.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    app.ExitInstance();
    return result;
}
