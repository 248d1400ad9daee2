#include <QTest>

#include "tests/qtsupport/qt_test_main.h"
#include "view/info_bar.h"
#include "view/position_bar.h"
#include "view/time_text.h"

class BarTexts : public QObject {
    Q_OBJECT

  private slots:
    void timeText_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("no value") << -1 << "";
        QTest::newRow("zero") << 0 << "00:00.000";
        QTest::newRow("a minute") << 61234 << "01:01.234";
        QTest::newRow("just under an hour") << 3599999 << "59:59.999";
        QTest::newRow("an hour") << 3600000 << "01:00:00.000";
        QTest::newRow("half a day") << 45296789 << "12:34:56.789";
    }
    void timeText() {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(TimeText(ms), text);
    }

    void infoBarFieldTexts() {
        struct Row {
            const char* name;
            void (*push)(CInfoBar&);
            int control;
            const char* text;
        };
        const Row rows[] = {
            {"mode 0", [](CInfoBar& b) { b.SetMode(0); }, CInfoBar::kModeId, "stereo"},
            {"mode 1", [](CInfoBar& b) { b.SetMode(1); }, CInfoBar::kModeId, "joint stereo"},
            {"mode 2", [](CInfoBar& b) { b.SetMode(2); }, CInfoBar::kModeId, "dual channel"},
            {"mode 3", [](CInfoBar& b) { b.SetMode(3); }, CInfoBar::kModeId, "mono"},
            {"mode 4", [](CInfoBar& b) { b.SetMode(4); }, CInfoBar::kModeId, ""},
            {"version 0", [](CInfoBar& b) { b.SetVersion(0); }, CInfoBar::kVersionId, "2"},
            {"version 1", [](CInfoBar& b) { b.SetVersion(1); }, CInfoBar::kVersionId, "1"},
            {"version 2", [](CInfoBar& b) { b.SetVersion(2); }, CInfoBar::kVersionId, "2.5"},
            {"version 3", [](CInfoBar& b) { b.SetVersion(3); }, CInfoBar::kVersionId, ""},
            {"layer 1", [](CInfoBar& b) { b.SetLayer(1); }, CInfoBar::kLayerId, "3"},
            {"layer 2", [](CInfoBar& b) { b.SetLayer(2); }, CInfoBar::kLayerId, "2"},
            {"layer 3", [](CInfoBar& b) { b.SetLayer(3); }, CInfoBar::kLayerId, "1"},
            {"layer 0", [](CInfoBar& b) { b.SetLayer(0); }, CInfoBar::kLayerId, ""},
            {"sample rate", [](CInfoBar& b) { b.SetSampleRate(44100); }, CInfoBar::kSampleRateId, "44100"},
            {"bit rate", [](CInfoBar& b) { b.SetBitRate(128); }, CInfoBar::kBitRateId, "128"},
        };
        for (const Row& row : rows) {
            CInfoBar bar;
            row.push(bar);
            QVERIFY2(bar.Control(row.control)->text() == QLatin1String(row.text), row.name);
        }
    }

    // A repeated value must not touch its control; −1 after a value empties the field.
    void unchangedValueLeavesControlAlone() {
        CInfoBar info;
        info.SetSampleRate(48000);
        info.Control(CInfoBar::kSampleRateId)->setText(QStringLiteral("mark"));
        info.SetSampleRate(48000);
        QCOMPARE(info.Control(CInfoBar::kSampleRateId)->text(), QStringLiteral("mark"));
        info.SetSampleRate(-1);
        QCOMPARE(info.Control(CInfoBar::kSampleRateId)->text(), QString());
        info.SetBitRate(320);
        info.SetBitRate(-1);
        QCOMPARE(info.Control(CInfoBar::kBitRateId)->text(), QString());

        CPositionBar position;
        position.SetSelectionStart(1500);
        QCOMPARE(position.Control(CPositionBar::kStartId)->text(), QStringLiteral("00:01.500"));
        position.Control(CPositionBar::kStartId)->setText(QStringLiteral("mark"));
        position.SetSelectionStart(1500);
        QCOMPARE(position.Control(CPositionBar::kStartId)->text(), QStringLiteral("mark"));
        position.SetSelectionLength(250);
        position.SetSelectionLength(-1);
        QCOMPARE(position.Control(CPositionBar::kLengthId)->text(), QString());
    }

    void countDownSwitchesPositionAtOnce() {
        CPositionBar bar;
        bar.SetTotal(65000);
        bar.SetPosition(10000);
        QCOMPARE(bar.Control(CPositionBar::kTotalId)->text(), QStringLiteral("01:05.000"));
        QTest::mouseClick(bar.CountDownButton(), Qt::LeftButton);
        QVERIFY(bar.IsCountDown());
        QCOMPARE(bar.Control(CPositionBar::kPositionId)->text(), QStringLiteral("00:55.000"));

        // A new total shows in its own field only; the position follows with the next push.
        bar.SetTotal(70000);
        QCOMPARE(bar.Control(CPositionBar::kPositionId)->text(), QStringLiteral("00:55.000"));
        bar.SetPosition(20000);
        QCOMPARE(bar.Control(CPositionBar::kPositionId)->text(), QStringLiteral("00:50.000"));

        QTest::mouseClick(bar.CountDownButton(), Qt::LeftButton);
        QVERIFY(!bar.IsCountDown());
        QCOMPARE(bar.Control(CPositionBar::kPositionId)->text(), QStringLiteral("00:20.000"));
    }

    // Counting down from no position or from no total would show a made-up time.
    void countDownWithoutValuesStaysEmpty() {
        CPositionBar bar;
        QTest::mouseClick(bar.CountDownButton(), Qt::LeftButton);
        bar.SetPosition(5000);
        QCOMPARE(bar.Control(CPositionBar::kPositionId)->text(), QString());
        bar.SetTotal(9000);
        bar.SetPosition(4000);
        QCOMPARE(bar.Control(CPositionBar::kPositionId)->text(), QStringLiteral("00:05.000"));
        bar.SetPosition(-1);
        QCOMPARE(bar.Control(CPositionBar::kPositionId)->text(), QString());
    }
};

Z_REGISTER_QTEST(BarTexts);

#include "bars_test.moc"
