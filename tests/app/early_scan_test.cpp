// The file named on the command line, opened and scanned while the window is built: the window
// shows the document a plain open gives, and a file that cannot be taken cleanly is opened the
// plain way, which tells the user why, once.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "app/child_frame.h"
#include "app/early_scan.h"
#include "app/main_frame.h"
#include "app/zorvel_mp3_app.h"
#include "document/zorvel_mp3_doc.h"
#include "tests/app/app_support.h"
#include "tests/qtsupport/qt_test_main.h"
#include "view/zorvel_mp3_view.h"

namespace {

// Makes the path absolute against the current directory without needing the file to exist, so it
// also serves for a missing file. The early scan is started with this form of the path.
std::string Absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath().toStdString();
}

// Goes from the active child window to its view and on to the view's document. The result is null
// when no child is active or its view is of another type; otherwise the pointer is borrowed and
// must not be used after the application is gone.
const zdocument::CZorvelMP3Doc* ShownDocument(const zapp::CZorvelMP3App& app) {
    zapp::CChildFrame* child = app.MainFrame()->ActiveChild();
    auto* view = child != nullptr ? dynamic_cast<zview::CZorvelMP3View*>(child->View()) : nullptr;
    return view != nullptr ? &view->GetDocument() : nullptr;
}

}  // namespace

// Both tests hook the template's takeScanned callback to see whether the early document was handed
// over. One expects the handover for good files, the other expects none and the messages of a
// plain open.
class EarlyScanOpen : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls this once before the first test function, so the variable is set before any
    // application object here is built.
    void initTestCase() { qputenv("ZORVEL_AUDIO", "virtual"); }
    void init() { apptest::ClearSettings(); }

    void showsTheDocumentAPlainOpenGives() {
        // Plain frames, a container with markers, a file with an info frame and tags.
        for (const char* name : {"sample.mp3", "riff-mark-120-records.wav", "lame-info-44k-128.mp3",
                                 "id3v2-cover-apev2-id3v1.mp3"}) {
            const QString file = QStringLiteral(Z_FIXTURE_DIR "/") + QLatin1String(name);
            const std::string path = Absolute(file);
            // The reference: the same file opened and scanned directly, without a window, to
            // compare the shown document against.
            zdocument::CZorvelMP3Doc plain;
            QVERIFY2(plain.OnOpenDocument(path), name);
            plain.Scan();

            // Declared before the application, so it is destroyed after it. The callback below
            // holds references to this object and to the handed pointer, and both must outlive the
            // application that may call it.
            zapp::EarlyScan early(path);
            const zdocument::CZorvelMP3Doc* handed = nullptr;
            zapp::CZorvelMP3App app;
            app.Template().takeScanned = [&](const std::string& asked) {
                std::shared_ptr<zdocument::CZorvelMP3Doc> taken = early.Take(asked);
                // A null answer leaves the earlier pointer in place, so a further call that gets
                // nothing cannot wipe out the record of the handover.
                handed = taken != nullptr ? taken.get() : handed;
                return taken;
            };
            QVERIFY2(app.InitInstance({file}), name);
            const zdocument::CZorvelMP3Doc* shown = ShownDocument(app);
            // Comparing addresses shows that the window holds the very object the early scan gave
            // up, not a second document with equal contents.
            QVERIFY2(shown != nullptr && shown == handed, name);
            QVERIFY2(shown->GetFrameCount() == plain.GetFrameCount(), name);
            // The frame counts were found equal just above, so an index below the reference count
            // is valid for both documents.
            for (std::uint32_t i = 0; i < plain.GetFrameCount(); ++i) {
                QVERIFY2(shown->GetDisplayLevel(i) == plain.GetDisplayLevel(i), name);
                QVERIFY2(shown->GetTimeAt(i) == plain.GetTimeAt(i), name);
            }
            QVERIFY2(shown->GetMarkers().size() == plain.GetMarkers().size(), name);
            for (size_t i = 0; i < plain.GetMarkers().size(); ++i) {
                QVERIFY2(shown->GetMarkers()[i].position == plain.GetMarkers()[i].position, name);
                // Wrapping both names in std::string makes this a comparison of their text.
                QVERIFY2(std::string(shown->GetMarkers()[i].name) == std::string(plain.GetMarkers()[i].name),
                         name);
            }
            QVERIFY2((shown->GetHeaderFrame() != nullptr) == (plain.GetHeaderFrame() != nullptr), name);
            QVERIFY2(shown->GetTitle() == plain.GetTitle(), name);
            // value(0) gives an empty string on an empty list, so a missing entry fails the
            // comparison instead of reading out of range.
            QCOMPARE(app.RecentFiles().value(0), QString::fromStdString(path));
            // Once taken it is the window's: the same file opened again is a document of its own.
            QVERIFY(early.Take(path) == nullptr);
        }
    }

    // Opens each bad file twice, first with no early scan and then with one, and expects the same
    // message texts both times.
    void opensWhatItCannotTakeThePlainWayAndSaysWhyOnce() {
        QTemporaryDir dir;
        QFile text(dir.filePath(QStringLiteral("notes.mp3")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no audio here\n");
        text.close();
        // A directory with an .mp3 name exists, yet cannot be read as a file, which makes it a
        // different failure from the missing path.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.mp3")));
        for (const QString& file : {dir.filePath(QStringLiteral("missing.mp3")), text.fileName(),
                                    dir.filePath(QStringLiteral("folder.mp3"))}) {
            QStringList plainTexts;
            {
                // The inner scope ends this application and its answerer before the second pair is
                // built, so the texts of the two runs cannot mix.
                apptest::MessageBoxAnswerer answerer;
                zapp::CZorvelMP3App app;
                QVERIFY(app.InitInstance({file}));
                plainTexts = answerer.texts;
            }
            QVERIFY2(plainTexts.size() == 1, qPrintable(file));

            zapp::EarlyScan early(Absolute(file));
            bool handed = false;
            apptest::MessageBoxAnswerer answerer;
            zapp::CZorvelMP3App app;
            app.Template().takeScanned = [&](const std::string& asked) {
                std::shared_ptr<zdocument::CZorvelMP3Doc> taken = early.Take(asked);
                // Stays true once any call has handed out a document, whatever later calls return.
                handed = handed || taken != nullptr;
                return taken;
            };
            QVERIFY(app.InitInstance({file}));
            QVERIFY2(!handed, qPrintable(file));
            // The list of the plain run held exactly one text, so this rules out a second message
            // as well as a different one.
            QCOMPARE(answerer.texts, plainTexts);
            QCOMPARE(app.DocumentCount(), 0);
        }
    }
};

Z_REGISTER_QTEST(EarlyScanOpen);

#include "early_scan_test.moc"
