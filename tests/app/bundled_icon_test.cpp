/*
 * Holds the program's PNG reader against Qt's for the images bundled under :/icons, then gives it
 * an absent path, truncated data and data of another kind. The first test walks the resource tree,
 * so a newly bundled PNG is covered without a change here.
 */
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QTest>

#include "app/bundled_icon.h"
#include "tests/qtsupport/qt_test_main.h"

namespace {

// The program reads its own images with libpng, not with Qt's image reader: each must come out
// as Qt reads it, pixel for pixel, alpha included.
class BundledIcon : public QObject {
    Q_OBJECT

  private slots:
    void everyBundledImageReadsAsQtReadsIt() {
        int images = 0;
        for (QDirIterator it(QStringLiteral(":/icons"), QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            if (!path.endsWith(QLatin1String(".png"))) {
                continue;
            }
            ++images;
            // QImage equality needs matching formats, and Qt picks one per file, so both sides are
            // brought to ARGB32.
            const QImage expected = QImageReader(path).read().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!expected.isNull(), qPrintable(path));
            const QImage read = zapp::ReadBundledImage(path);
            QCOMPARE(read.format(), QImage::Format_ARGB32);
            QVERIFY2(read == expected, qPrintable(path));
            QCOMPARE(
                zapp::BundledIcon(path).pixmap(read.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                expected);
        }
        // An empty resource tree would skip the loop and pass without comparing anything.
        QVERIFY(images > 1);
    }

    void missingOrBrokenImagesReadAsNull() {
        QVERIFY(zapp::ReadBundledImage(QStringLiteral(":/icons/no-such-image.png")).isNull());
        QVERIFY(zapp::BundledIcon(QStringLiteral(":/icons/no-such-image.png")).isNull());
        QFile file(QStringLiteral(":/icons/app.png"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray png = file.readAll();
        // The undamaged bytes must read first, so that the nulls below come from the damage.
        QVERIFY(!zapp::ReadPngImage(png).isNull());
        QVERIFY(zapp::ReadPngImage(png.left(png.size() / 2)).isNull());
        QVERIFY(zapp::ReadPngImage(png.left(20)).isNull());
        QVERIFY(zapp::ReadPngImage(QByteArray("GIF89a not a PNG at all")).isNull());
    }
};

}  // namespace

Z_REGISTER_QTEST(BundledIcon);

#include "bundled_icon_test.moc"
