/*
 * Checks the command line in two ways: the switch finder is called directly on argument lists, and
 * the built program is started as a separate process to see its exit code, its output and the
 * files it leaves. The process runs get a changed environment with no display, so a run that needs
 * a window system cannot pass by accident. Registration writes into a temporary data directory,
 * and the results are compared with the project's own data files.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/registration.h"
#include "tests/qtsupport/qt_test_main.h"

class Registration : public QObject {
    Q_OBJECT

  private slots:
    // Rows for the switch finder. A switch counts when it begins with a slash or hyphens, matches
    // in any letter case and is the last argument; the none rows each break one of these
    // conditions or use a different word.
    void switchTakesTheWholeRestOfTheLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("expected");
        const int none = int(zapp::ServerSwitch::None);
        const int reg = int(zapp::ServerSwitch::Register);
        const int unreg = int(zapp::ServerSwitch::Unregister);
        QTest::newRow("slash") << QStringList{"/RegServer"} << reg;
        QTest::newRow("hyphen, lower case") << QStringList{"-unregserver"} << unreg;
        QTest::newRow("upper case") << QStringList{"/UNREGSERVER"} << unreg;
        QTest::newRow("double hyphen") << QStringList{"--regserver"} << reg;
        // Arguments before the switch do not matter: with a file name first and the switch last,
        // it is still found.
        QTest::newRow("last of several") << QStringList{"song.mp3", "-RegServer"} << reg;
        // The same two arguments in the other order give none, because text follows the switch.
        QTest::newRow("followed by a file") << QStringList{"/RegServer", "song.mp3"} << none;
        QTest::newRow("longer word") << QStringList{"/RegServers"} << none;
        // The last part of this path would match, but the slash before it is not the start of the
        // argument.
        QTest::newRow("inside a path") << QStringList{"/music/RegServer"} << none;
        QTest::newRow("inside a name") << QStringList{"live-regserver"} << none;
        QTest::newRow("no switch character") << QStringList{"RegServer"} << none;
        QTest::newRow("nothing") << QStringList{} << none;
    }
    void switchTakesTheWholeRestOfTheLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, expected);
        QCOMPARE(int(zapp::FindServerSwitch(arguments)), expected);
    }

    // The program is run without any display: had it tried to open a window, it would have failed.
    void switchesWriteAndRemoveTheDesktopEntryWithoutAWindow() {
        // Takes the place of the user's data directory, so the desktop entries of whoever runs the
        // test stay untouched; it is deleted when the test ends.
        QTemporaryDir data;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", data.path());
        // The xcb platform needs an X display, and the display variables are removed below. A run
        // that built the GUI application would abort and miss the normal exit checked in the
        // helper.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        const QString desktopEntry = data.filePath("applications/zorvel-mp3.desktop");
        const QString mimePackage = data.filePath("mime/packages/zorvel-mp3.xml");

        // Runs the program once with a single argument and expects a normal end, exit code 0 and
        // nothing on standard output.
        const auto run = [&](const QString& argument) {
            QProcess program;
            program.setProcessEnvironment(environment);
            program.start(QStringLiteral(Z_APP_EXECUTABLE), {argument});
            QVERIFY(program.waitForFinished(60000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            QCOMPARE(program.readAllStandardOutput(), QByteArray());
        };

        run(QStringLiteral("/RegServer"));
        // The data files of an installed system, the entry starting this executable by its path.
        const auto read = [](const QString& path) {
            QFile file(path);
            // A file that cannot be opened reads as an empty array.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray text = read(desktopEntry);
        QByteArray installed = read(QStringLiteral(Z_DATA_DIR "/zorvel-mp3.desktop"));
        // The newlines on both sides tie the match to the whole Exec line. The path is put in
        // quotes, as the Exec key allows, so that a path with spaces stays one argument.
        installed.replace("\nExec=zorvel-mp3 %F\n", "\nExec=\"" Z_APP_EXECUTABLE "\" %F\n");
        // TryExec holds a bare path and no command line, so this one gets no quotes.
        installed.replace("\nTryExec=zorvel-mp3\n", "\nTryExec=" Z_APP_EXECUTABLE "\n");
        QCOMPARE(text, installed);
        QCOMPARE(read(mimePackage), read(QStringLiteral(Z_DATA_DIR "/zorvel-mp3-mime.xml")));
        QCOMPARE(read(data.filePath("metainfo/org.quellix.ZorvelMP3.metainfo.xml")),
                 read(QStringLiteral(Z_DATA_DIR "/zorvel-mp3.metainfo.xml")));
        QCOMPARE(read(data.filePath("icons/hicolor/48x48/apps/zorvel-mp3.png")),
                 read(QStringLiteral(Z_DATA_DIR "/icons/zorvel-mp3-48.png")));
        QVERIFY(QFile::exists(data.filePath("icons/hicolor/scalable/apps/zorvel-mp3.svg")));
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The validator is an optional tool; where it is not installed this step is left out and
        // the test goes on.
        if (!validator.isEmpty()) {
            QCOMPARE(QProcess::execute(validator, {desktopEntry}), 0);
        }

        // The other switch is given with a hyphen and in lower case, so the running program is
        // tried with both spellings. The files compared above must then be gone.
        run(QStringLiteral("-unregserver"));
        QVERIFY(!QFile::exists(desktopEntry));
        QVERIFY(!QFile::exists(mimePackage));
        QVERIFY(!QFile::exists(data.filePath("metainfo/org.quellix.ZorvelMP3.metainfo.xml")));
        QVERIFY(!QFile::exists(data.filePath("icons/hicolor/48x48/apps/zorvel-mp3.png")));
    }

    // --help and --version answer without a display; an unknown option is named and refused
    // once the application object knows Qt's own options.
    void helpVersionAndUnknownOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: zorvel-mp3 [options] [FILE...]\n"
                              << "";
        QTest::newRow("h") << QStringList{"-h", "song.mp3"} << 0 << "Usage: zorvel-mp3 [options] [FILE...]\n"
                           << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "zorvel-mp3 " Z_VERSION "\n"
                                 << "";
        QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << ""
                                 << "zorvel-mp3: Unknown option 'bogus' (see 'zorvel-mp3 --help')\n";
    }
    // Starts the program with the arguments of the row and compares exit code, standard output and
    // standard error. The rows that end with code 0 run on xcb without a display, which shows that
    // they finish before a platform is needed.
    void helpVersionAndUnknownOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The unknown option is only refused by the application object, which needs a platform.
        environment.insert("QT_QPA_PLATFORM", exitCode == 0 ? "xcb" : "offscreen");
        // An empty runtime directory of its own, so the program finds no sockets or other files of
        // the session that runs the test.
        QTemporaryDir runtime;
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(Z_APP_EXECUTABLE), arguments);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput());
        // The expected text is only the start of the output, since the help goes on after its
        // usage line. An empty expectation means that nothing at all may be printed.
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
        // Every row has at least one argument, so first() is valid here.
        if (arguments.first() == "--help") {
            QVERIFY(printed.contains("/RegServer") && printed.contains("/UnregServer"));
        }
        // Unlike standard output, the error text must match in full, so a stray warning on
        // standard error fails the row too.
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
    }
};

Z_REGISTER_QTEST(Registration);

#include "registration_test.moc"
