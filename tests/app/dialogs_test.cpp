/*
 * Drives the configuration, about, web page, fade and normalize dialogs and the send command, and
 * checks what they show, store and return. The configuration tests take devices and settings from
 * in-memory objects installed by address, which must be in place before the dialog is built and
 * uninstalled before they die. The send tests put a shell script on a private search path in place
 * of the mail composer. Tests that open a modal dialog by a command first queue a timer, which
 * inspects and closes the dialog from inside its own event loop.
 */
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include <QSpinBox>
#include "analysis/normalize.h"
#include "app/about_dialog.h"
#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/configuration_dialog.h"
#include "app/dialog_texts.h"
#include "app/fade_options_dialog.h"
#include "app/main_frame.h"
#include "app/normalize_dialog.h"
#include "app/send_command.h"
#include "app/web_page_dialog.h"
#include "app/zorvel_mp3_app.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/settings.h"
#include "platform/virtual_wave.h"
#include "tests/app/app_support.h"
#include "tests/qtsupport/qt_test_main.h"
#include "view/zorvel_mp3_view.h"

namespace {

// Serves as the GetInt default too, so a missing setting can't be mistaken for a device number,
// which is 0 or more in these tests.
constexpr int kAbsent = -100;

int StoredDevice(const zplatform::Settings& settings) {
    return settings.GetInt("Settings", "audio device", kAbsent);
}

QStringList Entries(const QComboBox& box) {
    QStringList entries;
    for (int i = 0; i < box.count(); ++i) {
        entries << box.itemText(i);
    }
    return entries;
}

// `capsFailing` is the index of the one device whose capabilities can't be read; the default -1
// matches no index, so all are readable.
std::vector<zplatform::VirtualWaveBackend::Device> Devices(const QStringList& names, int capsFailing = -1) {
    std::vector<zplatform::VirtualWaveBackend::Device> devices;
    for (int i = 0; i < names.size(); ++i) {
        zplatform::VirtualWaveBackend::Device device;
        device.productName = names[i].toStdString();
        device.capsFail = i == capsFailing;
        devices.push_back(device);
    }
    return devices;
}

// Puts a virtual device list and an in-memory settings store in place for one test.
class AudioSetup {
  public:
    // The installed pointers refer to the members below, so the object must outlive each dialog
    // built on it. A test may still change `settings` or `backend` between this constructor and
    // the dialog's.
    explicit AudioSetup(const QStringList& names, int capsFailing = -1) {
        backend.SetDevices(Devices(names, capsFailing));
        zplatform::InstallWaveBackend(&backend);
        zplatform::InstallSettings(&settings);
    }
    // The body runs before the members are destroyed, so neither installed pointer is left
    // dangling.
    ~AudioSetup() {
        zplatform::InstallSettings(nullptr);
        zplatform::InstallWaveBackend(nullptr);
    }
    zplatform::VirtualWaveBackend backend;
    zplatform::MemorySettings settings;
};

// Puts `folder` alone on the search path while it lives.
class SearchPath {
  public:
    // The old value is saved in the initializer, before the body overwrites it. The folder
    // replaces the path instead of being put in front, so a composer installed on the machine
    // can't be found.
    explicit SearchPath(const QString& folder) : saved_(qgetenv("PATH")) {
        qputenv("PATH", folder.toLocal8Bit());
    }
    ~SearchPath() { qputenv("PATH", saved_); }

  private:
    QByteArray saved_;
};

// A stand-in mail composer that writes each argument it gets on a line of `record`.
void WriteFakeComposer(const QString& folder, const QString& record) {
    // The program looks the composer up by this name. A QVERIFY that fails here returns only from
    // this helper: the test is marked failed, but its caller runs on.
    QFile script(QDir(folder).filePath(QStringLiteral("xdg-email")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The quoted "$@" keeps each argument whole, and printf repeats its format for each one,
    // giving a line per argument. `record` sits in single quotes, so its path must not contain
    // one.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toLocal8Bit() + "'\n");
    script.close();
    // Without the execute permission a search of the path would pass over the script.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

class ConfigurationDialog : public QObject {
    Q_OBJECT

  private slots:
    void listsReadableDevicesAndStoresTheChosenDevice() {
        const QString first = zapp::Texts().firstAvailableDevice;
        // `setting` and `stored` are device numbers, before and after the choice; `selected` and
        // `choose` are positions in the list. The two differ once an unreadable device is left
        // out. A `choose` of -1 makes no choice.
        struct Row {
            const char* name;
            QStringList devices;
            int capsFailing;
            int setting;  // kAbsent: not stored
            QStringList entries;
            int selected;
            int choose;
            int stored;
        };
        // The last entry stores the count of all devices, unreadable ones included. With Card A,
        // Broken and Card C, the setting 2 selects Card C at position 1, and choosing position 2
        // stores 3, although the list names only two devices.
        const Row rows[] = {
            {"two devices, last entry",
             {"Card A", "Card B"},
             -1,
             kAbsent,
             {"Card A", "Card B", first},
             0,
             2,
             2},
            {"two devices, back to the first",
             {"Card A", "Card B"},
             -1,
             1,
             {"Card A", "Card B", first},
             1,
             0,
             0},
            {"setting past the list", {"Card A", "Card B"}, -1, 2, {"Card A", "Card B", first}, 2, 1, 1},
            // The entry after a left-out device stores that device's number, as the player reads it.
            {"unreadable device left out",
             {"Card A", "Broken", "Card C"},
             1,
             2,
             {"Card A", "Card C", first},
             1,
             2,
             3},
            {"unreadable device, entry after it",
             {"Card A", "Broken", "Card C"},
             1,
             kAbsent,
             {"Card A", "Card C", first},
             0,
             1,
             2},
            {"unreadable first device", {"Broken", "Card B"}, 0, kAbsent, {"Card B", first}, 0, 0, 1},
            {"no devices", {}, -1, kAbsent, {first}, 0, -1, kAbsent},
        };
        for (const Row& row : rows) {
            AudioSetup audio(row.devices, row.capsFailing);
            if (row.setting != kAbsent) {
                audio.settings.SetInt("Settings", "audio device", row.setting);
            }
            zapp::CConfigurationDialog dialog;
            QComboBox& list = *dialog.DeviceList();
            QVERIFY2(Entries(list) == row.entries, row.name);
            QVERIFY2(list.currentIndex() == row.selected, row.name);
            // Building the dialog and selecting the entry must write nothing: a missing setting
            // stays missing until the user chooses.
            QVERIFY2(StoredDevice(audio.settings) == row.setting, row.name);
            if (row.choose >= 0) {
                // Re-choosing the shown entry is no change; go through another entry first.
                list.setCurrentIndex(row.choose == row.selected ? (row.choose + 1) % list.count()
                                                                : row.choose);
                // In the row with the unreadable first device both positions are 0: the list of
                // two goes to 1 and back to 0, and must then store 1, the number of Card B.
                list.setCurrentIndex(row.choose);
                QVERIFY2(StoredDevice(audio.settings) == row.stored, row.name);
            }
        }
    }

    // The choice is kept with the device's name beside its number, so that it stays with that device
    // when another is plugged in before it.
    void choiceFollowsItsDeviceByName() {
        AudioSetup audio({"HDMI", "USB headset", "Speakers"});
        // AudioSetup fills in only the product names, so the list is set again with device names,
        // the ones the setting is matched by.
        std::vector<zplatform::VirtualWaveBackend::Device> devices =
            Devices({"HDMI", "USB headset", "Speakers"});
        devices[0].deviceName = "hdmi";
        devices[1].deviceName = "usb";
        devices[2].deviceName = "speakers";
        audio.backend.SetDevices(devices);
        // Stored when the headset was the first device.
        audio.settings.SetInt("Settings", "audio device", 0);
        // Number and name now disagree: 0 is HDMI, but "usb" belongs to device 1. The name has to
        // win, so position 1 is expected below.
        audio.settings.SetString("Settings", "audio device name", "usb");
        zapp::CConfigurationDialog dialog;
        QComboBox& list = *dialog.DeviceList();
        QCOMPARE(list.currentIndex(), 1);
        list.setCurrentIndex(2);
        QCOMPARE(StoredDevice(audio.settings), 2);
        QCOMPARE(audio.settings.GetString("Settings", "audio device name", "?"), std::string("speakers"));
        list.setCurrentIndex(3);  // "first available device"
        QCOMPARE(StoredDevice(audio.settings), 3);
        // No device belongs to this entry, so the old name must be cleared, or it would pull the
        // choice back to the speakers. The "?" default tells a name stored empty from one not
        // stored.
        QCOMPARE(audio.settings.GetString("Settings", "audio device name", "?"), std::string());
    }

    // The template was laid out for a narrower font than the desktop's.
    void controlsFitTheFont() {
        AudioSetup audio({"Card A"});
        zapp::CConfigurationDialog dialog;
        // Only direct children have a geometry in the dialog's own coordinates; the inner widgets
        // of the combo box are placed relative to the box.
        for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY(dialog.rect().contains(control->geometry()));
            if (auto* label = qobject_cast<QLabel*>(control)) {
                QVERIFY(label->width() >= label->sizeHint().width());
                QVERIFY(!label->geometry().intersects(dialog.DeviceList()->geometry()));
            }
        }
    }

    void keyboardChoiceIsStoredAtOnceAndOkOnlyCloses() {
        AudioSetup audio({"Card A", "Card B"});
        zapp::CConfigurationDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Configuration"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Nothing is stored yet, so the list starts at position 0 and each Down moves one entry
        // and stores it. The second Down reaches "first available device", number 2 with two
        // cards.
        QTest::keyClick(dialog.DeviceList(), Qt::Key_Down);
        QCOMPARE(StoredDevice(audio.settings), 1);
        QTest::keyClick(dialog.DeviceList(), Qt::Key_Down);
        QCOMPARE(StoredDevice(audio.settings), 2);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Return must leave the stored value as the last key press set it; OK is no second point
        // of saving.
        QCOMPARE(StoredDevice(audio.settings), 2);
    }
};

class AboutDialog : public QObject {
    Q_OBJECT

  private slots:
    void showsTitleAndVersionLine() {
        zapp::CAboutDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
        const QString line = QStringLiteral("Zorvel MP3\tVersion 03.00\tJun 29 1999");
        // The tabs between title, version and date are part of the text, and the control must show
        // the same string as the function returns.
        QCOMPARE(dialog.TitleAndVersion(), line);
        QCOMPARE(dialog.TitleAndVersionControl()->text(), line);
    }
};

class WebPageDialog : public QObject {
    Q_OBJECT

  private slots:
    void pageFollowsResizeAndCaptionIsTheAddress() {
        // The first address has &, < and >, which would show up altered if the caption were
        // escaped or read as markup.
        const QString addresses[] = {QStringLiteral("https://quellix.invalid/zorvel?a=1&b=<2>"),
                                     QStringLiteral("qrc:/help/index.html")};
        for (const QString& address : addresses) {
            zapp::CWebPageDialog dialog(address);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(dialog.windowTitle(), address);
            QCOMPARE(dialog.Page()->geometry(), dialog.rect());
            const QSize larger = dialog.size() + QSize(150, 90);
            dialog.resize(larger);
            // The window system may carry out the resize later, so the size is polled; the page
            // must fill the dialog as soon as the new size is there.
            QTRY_COMPARE(dialog.size(), larger);
            QCOMPARE(dialog.Page()->geometry(), QRect(QPoint(0, 0), larger));
        }
    }

    void ownPageShownInPlaceOtherPagesOfferedToTheBrowser() {
        zapp::CWebPageDialog own(QStringLiteral("qrc:/help/index.html"));
        QVERIFY(own.ShowsPageInPlace());
        auto* browser = qobject_cast<QTextBrowser*>(own.Page());
        QVERIFY(browser != nullptr);
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Zorvel MP3")));

        // The address has tags in it on purpose. QLabel's text() gives back the raw string in any
        // format, so only the textFormat check below shows that the tags are displayed and not
        // rendered.
        const QString remote = QStringLiteral("https://quellix.invalid/<b>bold</b>");
        zapp::CWebPageDialog other(remote);
        QVERIFY(!other.ShowsPageInPlace());
        auto* shown = other.Page()->findChild<QLabel*>(QStringLiteral("address"));
        QVERIFY(shown != nullptr);
        QCOMPARE(shown->text(), remote);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        // The label and the button are found by object name, so renaming either in the dialog
        // breaks this test.
        QVERIFY(other.Page()->findChild<QWidget*>(QStringLiteral("openInBrowser")) != nullptr);
    }
};

class SendCommand : public QObject {
    Q_OBJECT

  private slots:
    void enabledOnlyWithPathAndComposer() {
        QTemporaryDir withComposer;
        // Stays empty: as the whole search path it stands for a machine with no composer.
        QTemporaryDir without;
        WriteFakeComposer(withComposer.path(), withComposer.filePath(QStringLiteral("args")));
        struct Row {
            const char* name;
            QString path;
            bool composer;
            bool enabled;
        };
        const Row rows[] = {
            {"path and composer", QStringLiteral("/music/a.mp3"), true, true},
            {"no path", QString(), true, false},
            {"no composer", QStringLiteral("/music/a.mp3"), false, false},
        };
        for (const Row& row : rows) {
            // Lives for one row; the old search path is back before the next row sets its own.
            SearchPath path(row.composer ? withComposer.path() : without.path());
            QVERIFY2(zapp::CanSendDocument(row.path) == row.enabled, row.name);
            if (!row.enabled) {
                // Sending must refuse by itself as well, not rely on callers having asked
                // CanSendDocument first.
                QVERIFY2(!zapp::SendDocument(row.path), row.name);
            }
        }
    }

    void pathReachesComposerAsOneArgument() {
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("args"));
        WriteFakeComposer(dir.path(), record);
        SearchPath path(dir.path());
        // A shell would split this name at the spaces, end the command at the semicolon and run
        // the touch. No such file is created: only the path's way to the composer is tested.
        const QString document = dir.filePath(QStringLiteral("my song; $(touch pwned) 'x'.mp3"));
        QVERIFY(zapp::SendDocument(document));
        // The composer is a process of its own, and its shell creates the record empty before
        // printf writes to it. Waiting for existence alone could read it too early.
        QTRY_VERIFY(QFile::exists(record) && QFile(record).size() > 0);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One line for the option and one for the path; a path split at its space would give more
        // lines.
        QCOMPARE(QString::fromLocal8Bit(file.readAll()), QStringLiteral("--attach\n") + document + "\n");
        QVERIFY(!QFile::exists(QStringLiteral("pwned")) &&
                !QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    }
};

class DialogCommands : public QObject {
    Q_OBJECT

  private slots:
    // QtTest calls this before each test function, so no test sees settings left by an earlier
    // one.
    void init() { apptest::ClearSettings(); }

    void commandsOpenTheirDialogs() {
        zplatform::VirtualWaveBackend backend;
        zplatform::InstallWaveBackend(&backend);
        struct Row {
            int id;
            QString caption;
        };
        const Row rows[] = {
            {zapp::cmd::kConfiguration, QStringLiteral("Configuration")},
            {zapp::cmd::kAppAbout, QStringLiteral("About")},
            {zapp::cmd::kWebSite, zapp::WebSiteAddress()},
            {zapp::cmd::kEditorPage, zapp::WebSiteAddress()},
        };
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        for (const Row& row : rows) {
            // Empty until the timer has met a dialog, which tells a command that opened nothing
            // from a dialog with an empty caption.
            std::optional<QString> shown;
            // Has to be queued before the command: RouteCommand returns only when the modal dialog
            // has closed, so the timer fires inside that dialog's event loop and ends it with
            // reject().
            QTimer::singleShot(0, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                    shown = dialog->windowTitle();
                    dialog->reject();
                }
            });
            app.MainFrame()->RouteCommand(row.id);
            QVERIFY2(shown.has_value(), qPrintable(QString::number(row.id)));
            QCOMPARE(*shown, row.caption);
        }
        zplatform::InstallWaveBackend(nullptr);
    }

    void sendFollowsTheActiveDocumentsPath() {
        QTemporaryDir dir;
        WriteFakeComposer(dir.path(), dir.filePath(QStringLiteral("args")));
        SearchPath path(dir.path());
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({}));
        zapp::CMainFrame& frame = *app.MainFrame();
        // Three states in turn: no document, a new document that has no path yet, and a document
        // opened from a file. Only the last may enable the command, although a composer is found
        // throughout.
        QVERIFY(!frame.QueryCommand(zapp::cmd::kFileSendMail).enabled);
        QVERIFY(app.NewDocument());
        QVERIFY(!frame.QueryCommand(zapp::cmd::kFileSendMail).enabled);
        QVERIFY(app.OpenDocumentFile(apptest::WriteSilentMp3(dir.filePath(QStringLiteral("a.mp3")))));
        QVERIFY(frame.QueryCommand(zapp::cmd::kFileSendMail).enabled);
    }
};

class FadeOptionsDialog : public QObject {
    Q_OBJECT

  private slots:
    void init() { apptest::ClearSettings(); }

    // The steps are percent times level over 100: 10 at 180 gives 18.0. A step is about 1.505 dB,
    // a quarter of a doubling in amplitude, so 18 steps make 27.1 dB; with a plain 1.5 it would be
    // 27.0, which the last row would catch.
    void depthInDecibelsForALevel_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("decibels");
        QTest::newRow("the default at 200") << 2 << 200 << "4.0 steps"
                                            << "6.0 dB";
        QTest::newRow("the default at 150") << 2 << 150 << "3.0 steps"
                                            << "4.5 dB";
        QTest::newRow("ten percent at 180") << 10 << 180 << "18.0 steps"
                                            << "27.1 dB";
    }
    void depthInDecibelsForALevel() {
        QFETCH(int, percent);
        QFETCH(int, level);
        QFETCH(QString, steps);
        QFETCH(QString, decibels);
        const QString meaning = zapp::CFadeOptionsDialog::Meaning(percent, level);
        // Only the figures are looked for, so the sentence around them may be reworded.
        QVERIFY2(meaning.contains(steps) && meaning.contains(decibels), qPrintable(meaning));
    }

    // The command opens it on the selection's loudest frame; OK keeps the values for the fades.
    void optionsCommandSetsWhatTheFadesUse() {
        zapp::CZorvelMP3App app;
        QVERIFY(app.InitInstance({QStringLiteral(Z_FIXTURE_DIR "/sample.mp3")}));
        zapp::CMainFrame& frame = *app.MainFrame();
        auto* view = dynamic_cast<zview::CZorvelMP3View*>(frame.ActiveChild()->View());
        zdocument::CZorvelMP3Doc& doc = view->GetDocument();
        view->SetSelection(100, 199);
        // Works out the loudest level of frames 100 to 199, both ends included, apart from the
        // dialog, to compare with the figure the dialog shows. Only the low 15 bits of a display
        // level count.
        int peak = 0;
        for (std::uint32_t i = 100; i <= 199; ++i) {
            peak = std::max(peak, doc.GetDisplayLevel(i) & 0x7FFF);
        }
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<zapp::CFadeOptionsDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            // These are the defaults, since init() has cleared the settings.
            QCOMPARE(dialog->DepthBox()->value(), 2);
            QCOMPARE(dialog->LeadInBox()->value(), 20);
            dialog->DepthBox()->setValue(10);
            dialog->LeadOutBox()->setValue(5);
            // Read after the depth has changed and before accept(), while the dialog surely still
            // exists.
            shown = dialog->MeaningLabel()->text();
            dialog->accept();
        });
        frame.RouteCommand(zapp::cmd::kFadeOptions);
        QVERIFY2(shown.contains(QStringLiteral("level of %1").arg(peak)), qPrintable(shown));
        QCOMPARE(zplatform::CurrentSettings().GetInt("FadeOpts", "FadeDepth", 0), 10);
        QCOMPARE(zplatform::CurrentSettings().GetInt("FadeOpts", "LeadOut", 0), 5);
        // Taken before the fade, which changes the level in place. The stored depth of 10 percent
        // leaves nine tenths, cut to a whole number: 155 would become 139.
        const int before = doc.GetDisplayLevel(150) & 0x7FFF;
        doc.FadeLevelDown(150, 151);
        QCOMPARE(doc.GetDisplayLevel(150) & 0x7FFF, int(before * 0.9f));
    }
};

// The Normalize dialog shows the measured figures and the shift the chosen target and ceiling give;
// the measure behind its progress dialog is the analysis's own.
class NormalizeDialog : public QObject {
    Q_OBJECT

  private slots:
    void shiftFollowsTargetAndCeiling() {
        zanalysis::Loudness measured;
        measured.valid = true;
        measured.integratedLufs = -11.8;
        measured.rangeLu = 6.4;
        measured.truePeakDbtp = -3.6;
        zapp::CNormalizeDialog dialog(measured);
        QCOMPARE(dialog.TargetList()->count(), 3);
        QCOMPARE(dialog.TargetList()->currentData().toDouble(), -16.0);
        // The shift is rounded to the nearest step of about 1.505 dB: -4.2 dB is -2.8 steps, so
        // -3. In the same way -11.2 dB gives -7 for the second target and -2.2 dB gives -1 for the
        // third.
        QCOMPARE(dialog.Steps(), -3);  // 4.2 dB down
        QVERIFY(dialog.ShiftLabel()->text().startsWith(QStringLiteral("-3 ")));
        dialog.TargetList()->setCurrentIndex(1);  // -23 LUFS
        QCOMPARE(dialog.Steps(), -7);
        dialog.TargetList()->setCurrentIndex(2);  // -14 LUFS
        QCOMPARE(dialog.Steps(), -1);
        measured.integratedLufs = -20.4;
        measured.truePeakDbtp = -8.0;
        zapp::CNormalizeDialog quiet(measured);
        QCOMPARE(quiet.Steps(), 3);  // 4.4 dB up, under the -1 dBTP ceiling
        quiet.CeilingBox()->setValue(-5.0);
        // The ceiling rounds down where the target rounds to nearest: two steps are 3.01 dB and
        // would lift the peak from -8 just past -5, so one is left.
        QCOMPARE(quiet.Steps(), 1);  // 3 dB of headroom: one whole step
        QVERIFY(quiet.ShiftLabel()->text().startsWith(QStringLiteral("+1 ")));
    }

    // The album choice measures all documents as one programme when first chosen and gives its
    // shift; a cancelled album measurement leaves the dialog on this document.
    void albumChoiceUsesTheAlbumFigures() {
        zplatform::MemorySettings settings;
        zplatform::InstallSettings(&settings);
        zdocument::CZorvelMP3Doc loud;
        zdocument::CZorvelMP3Doc quiet;
        QVERIFY(loud.OnOpenDocument(std::string(Z_FIXTURE_DIR "/sample.mp3")));
        QVERIFY(quiet.OnOpenDocument(std::string(Z_FIXTURE_DIR "/tone-1k-20dbfs.mp3")));
        // Both documents are scanned before their frame counts are used to bound the measurements
        // below.
        loud.Scan();
        quiet.Scan();
        zanalysis::Loudness album;
        QVERIFY(zapp::MeasureAlbumWithProgress(nullptr, {&loud, &quiet}, &album));
        zanalysis::LoudnessMeter a;
        zanalysis::LoudnessMeter b;
        QCOMPARE(zanalysis::MeasureLoudness(loud, 0, loud.GetFrameCount() - 1, a),
                 zanalysis::DecodeResult::Done);
        QCOMPARE(zanalysis::MeasureLoudness(quiet, 0, quiet.GetFrameCount() - 1, b),
                 zanalysis::DecodeResult::Done);
        // The album figure must come from both meters combined, as one programme, and not from
        // averaging two finished results.
        QCOMPARE(album.integratedLufs, zanalysis::LoudnessMeter::Combined({&a, &b}).integratedLufs);

        const zanalysis::Loudness own = b.Result();
        int measured = 0;
        // The dialog starts on the quiet document's figures and gets the album's only through this
        // callback, which counts its calls.
        zapp::CNormalizeDialog dialog(own, nullptr, [&]() -> std::optional<zanalysis::Loudness> {
            ++measured;
            return album;
        });
        QVERIFY(dialog.ScopeList() != nullptr);
        const int ownSteps = dialog.Steps();
        dialog.ScopeList()->setCurrentIndex(1);
        QVERIFY(dialog.AlbumChosen());
        QCOMPARE(dialog.Steps(), zanalysis::NormalizeSteps(album, -16.0, zanalysis::kDefaultCeilingDbtp));
        // If both scopes gave the same shift, the checks around this one couldn't tell which
        // figures were used.
        QVERIFY(dialog.Steps() != ownSteps);
        dialog.ScopeList()->setCurrentIndex(0);
        QCOMPARE(dialog.Steps(), ownSteps);
        dialog.ScopeList()->setCurrentIndex(1);
        // The second switch to the album must reuse the first result; measuring again would make
        // the user wait twice.
        QCOMPARE(measured, 1);

        // An empty optional stands for a cancelled measurement: the list must go back to position
        // 0 by itself, so that it doesn't show a scope whose figures are missing.
        zapp::CNormalizeDialog cancelled(own, nullptr, [] { return std::optional<zanalysis::Loudness>(); });
        cancelled.ScopeList()->setCurrentIndex(1);
        QCOMPARE(cancelled.ScopeList()->currentIndex(), 0);
        QVERIFY(!cancelled.AlbumChosen());
        // Without a callback there is no album to offer, so the scope list isn't created and
        // callers have to expect null.
        QVERIFY(zapp::CNormalizeDialog(own).ScopeList() == nullptr);
        zplatform::InstallSettings(nullptr);
    }

    void measureWithProgressGivesTheLoudness() {
        zplatform::MemorySettings settings;
        zplatform::InstallSettings(&settings);
        zdocument::CZorvelMP3Doc doc;
        QVERIFY(doc.OnOpenDocument(std::string(Z_FIXTURE_DIR "/tone-1k-20dbfs.mp3")));
        doc.Scan();
        zanalysis::Loudness shown;
        // The last frame is part of the range, hence the count less one. The direct measurement
        // below covers the same frames, so the two results must agree.
        QVERIFY(zapp::MeasureWithProgress(nullptr, doc, 0, doc.GetFrameCount() - 1, &shown));
        zanalysis::LoudnessMeter meter;
        QCOMPARE(zanalysis::MeasureLoudness(doc, 0, doc.GetFrameCount() - 1, meter),
                 zanalysis::DecodeResult::Done);
        QCOMPARE(shown.integratedLufs, meter.Result().integratedLufs);
        zplatform::InstallSettings(nullptr);
    }
};

// Each test class of this file has its line here. The classes carry Q_OBJECT in a source file, so
// the generated .moc has to be included at the end, after their definitions.
Z_REGISTER_QTEST(NormalizeDialog);
Z_REGISTER_QTEST(FadeOptionsDialog);
Z_REGISTER_QTEST(ConfigurationDialog);
Z_REGISTER_QTEST(AboutDialog);
Z_REGISTER_QTEST(WebPageDialog);
Z_REGISTER_QTEST(SendCommand);
Z_REGISTER_QTEST(DialogCommands);

#include "dialogs_test.moc"
