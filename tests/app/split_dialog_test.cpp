/*
 * Copies a fixture into a temporary folder, opens and scans it, and drives the split dialog
 * through its mode list, value box and preview table. The plan and paths the dialog then holds go
 * to WriteSplit, and the written parts are opened again to count their frames.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "app/split_dialog.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/settings.h"
#include "tests/qtsupport/qt_test_main.h"

namespace {

// File > Split...: the preview follows the choices, a renamed track is written under its new name,
// and the tracks hold every frame once.
class SplitDialog : public QObject {
    Q_OBJECT

  private slots:
    void previewFollowsTheChoicesAndRenamedTracksAreWritten() {
        zplatform::MemorySettings settings;
        zplatform::InstallSettings(&settings);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("song.mp3"));
        QVERIFY(QFile::copy(QStringLiteral(Z_FIXTURE_DIR "/mpeg1-44k-128-joint.mp3"), source));
        zdocument::CZorvelMP3Doc doc;
        QVERIFY(doc.OnOpenDocument(source.toStdString()));
        doc.Scan();
        doc.AddMarker(40, zdocument::MarkerType::Plain);
        doc.RenameMarker(0, "Chorus");

        zapp::CSplitDialog dialog(doc);
        // A document with markers starts at them: the frames before the first, then "Chorus".
        QCOMPARE(dialog.ModeList()->currentIndex(), 0);
        QCOMPARE(dialog.Preview()->rowCount(), 2);
        // Column 2 holds the full output path in the source's folder, made of the two-digit track
        // number and the marker's name; column 0 holds the start time.
        QCOMPARE(dialog.Preview()->item(1, 2)->text(), dir.filePath(QStringLiteral("02 Chorus.mp3")));
        QCOMPARE(dialog.Preview()->item(0, 0)->text(), QStringLiteral("0:00.000"));

        dialog.ModeList()->setCurrentIndex(3);  // equal parts
        dialog.ValueEdit()->setText(QStringLiteral("3"));
        QCOMPARE(dialog.Preview()->rowCount(), 3);
        // Text that is no number empties the table and leaves Plan() without a value; entering 3
        // again must bring back the rows, since the rename below needs row 2.
        dialog.ValueEdit()->setText(QStringLiteral("x"));
        QCOMPARE(dialog.Preview()->rowCount(), 0);
        QVERIFY(!dialog.Plan());
        dialog.ValueEdit()->setText(QStringLiteral("3"));
        dialog.Preview()->item(2, 2)->setText(dir.filePath(QStringLiteral("finale.mp3")));

        QVERIFY(dialog.Plan());
        QVERIFY(zapp::WriteSplit(nullptr, doc, *dialog.Plan(), dialog.Paths()));
        std::uint32_t frames = 0;
        // Equal parts have no marker to be named after, so the two rows left alone keep their
        // default names.
        for (const QString& name : {QStringLiteral("01 Track 01.mp3"), QStringLiteral("02 Track 02.mp3"),
                                    QStringLiteral("finale.mp3")}) {
            zdocument::CZorvelMP3Doc part;
            QVERIFY2(part.OnOpenDocument(dir.filePath(name).toStdString()), qPrintable(name));
            part.Scan();
            frames += part.GetFrameCount();
        }
        QCOMPARE(frames, doc.GetFrameCount());
        // The settings object is a local of this function, so it is uninstalled before it goes out
        // of scope.
        zplatform::InstallSettings(nullptr);
    }
};

}  // namespace

Z_REGISTER_QTEST(SplitDialog);

#include "split_dialog_test.moc"
