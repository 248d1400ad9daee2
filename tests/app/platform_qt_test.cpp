/*
 * Checks the Qt side of the platform services against real Qt objects: settings are written and
 * read through a second QSettings, the progress bar is looked up in the main frame's MDI area, and
 * a message box is asked for from a worker thread. The two tests that use the UI services first
 * run InitInstance on an application, then reach the services through CurrentUiServices.
 */
#include <QMdiArea>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/main_frame.h"
#include "app/zorvel_mp3_app.h"
#include "platform/qt-core/qt_settings.h"
#include "platform/ui_services.h"
#include "tests/app/app_support.h"
#include "tests/qtsupport/qt_test_main.h"

class QtPlatform : public QObject {
    Q_OBJECT

  private slots:
    void init() { apptest::ClearSettings(); }

    // Checks both directions: values stored through a plain QSettings must be seen by the wrapper,
    // and values set by the wrapper must be seen by a fresh QSettings.
    void settingsLiveUnderTheProgramsKey() {
        zqt::QtSettings settings;
        QCOMPARE(settings.GetInt("FadeOpts", "FadeDepth", 2), 2);
        QCOMPARE(settings.GetString("Settings", "DefaultDir", ""), std::string());
        QSettings outside(QStringLiteral("Quellix Zidevavidevezo"), QStringLiteral("Zorvel MP3"));
        outside.setValue("FadeOpts/LeadIn", 35);
        // Text that is no number must yield the caller's default, here 4, while the valid 35 above
        // must win over its default of 20.
        outside.setValue("Settings/audio device", "not a number");
        outside.sync();
        QCOMPARE(settings.GetInt("FadeOpts", "LeadIn", 20), 35);
        QCOMPARE(settings.GetInt("Settings", "audio device", 4), 4);

        settings.SetInt("Settings", "audio device", 1);
        settings.SetString("Settings", "DefaultDir", "/music/");
        QSettings reread(QStringLiteral("Quellix Zidevavidevezo"), QStringLiteral("Zorvel MP3"));
        QCOMPARE(reread.value("Settings/audio device").toInt(), 1);
        QCOMPARE(reread.value("Settings/DefaultDir").toString(), QStringLiteral("/music/"));
    }

    void progressBarSitsCentredInTheClientArea() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        QMdiArea* client = app.MainFrame()->MdiArea();
        auto* bar = client->findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        QVERIFY(!bar->isVisible());
        zplatform::UiServices& ui = zplatform::CurrentUiServices();
        ui.SetProgressRange(0, 1000);
        ui.SetProgressPos(250);
        ui.ShowProgress();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->size(), QSize(100, 20));
        // QRect::center gives whole pixels, so a total offset of up to two pixels, across and down
        // together, is accepted.
        QVERIFY((bar->geometry().center() - client->rect().center()).manhattanLength() <= 2);
        QCOMPARE(bar->value(), 250);
        app.MainFrame()->resize(app.MainFrame()->size() + QSize(200, 100));
        // The bar may follow the new frame size only once events have been handled, so the check
        // is repeated while the event loop runs.
        QTRY_VERIFY((bar->geometry().center() - client->rect().center()).manhattanLength() <= 2);
        ui.HideProgress();
        QVERIFY(!bar->isVisible());
    }

    void messageAskedFromAnotherThreadWaitsForTheAnswer() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        apptest::MessageBoxAnswerer answerer;
        // Starts at -1 to mean no answer yet; it is atomic because the worker writes it while the
        // main thread polls it.
        std::atomic<int> answer{-1};
        std::thread worker([&] {
            answer = int(zplatform::CurrentUiServices().ShowMessage("No audio device", "Zorvel MP3",
                                                                    zplatform::MessageButtons::OkCancel));
        });
        // Polling keeps the main event loop running, so the box can be shown and answered there.
        // Joining the worker first would block this thread while the worker still waits for the
        // answer.
        QTRY_VERIFY(answer != -1);
        worker.join();
        QCOMPARE(answer.load(), int(zplatform::MessageAnswer::Ok));
        QCOMPARE(answerer.texts, QStringList{"No audio device"});
    }
};

Z_REGISTER_QTEST(QtPlatform);

#include "platform_qt_test.moc"
