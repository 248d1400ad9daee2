/*
 * Checks how times and stream properties turn into text on the info bar and the position bar. The
 * time formatting is tested alone first; the bars are then fed through their setters and read back
 * through the text of the child control with a given id. In both, −1 stands for "no value" and
 * shows as empty text. What the position field shows depends on the order of calls: a pushed
 * position or a click on the count-down button refreshes it, a new total does not. Each test makes
 * its own bars, so no value carries over from one to another.
 */
#include <QTest>

#include "tests/qtsupport/qt_test_main.h"
#include "view/info_bar.h"
#include "view/position_bar.h"
#include "view/time_text.h"

// Qt Test runs each private slot as a test and takes the rows for a slot from the one of the same
// name ending in _data. Because a class with Q_OBJECT is defined in a .cpp here, its .moc has to
// be included at the end.
class BarTexts : public QObject {
    Q_OBJECT

  private slots:
    // The hour part appears from 3600000 ms on, and one millisecond less still shows two parts.
    // 45296789 is 12 * 3600000 + 34 * 60000 + 56789, hence 12:34:56.789.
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
        QCOMPARE(zview::TimeText(ms), text);
    }

    void infoBarFieldTexts() {
        struct Row {
            const char* name;
            // A plain function pointer is enough because the lambdas in the table capture nothing.
            void (*push)(zview::CInfoBar&);
            int control;
            const char* text;
        };
        // The setters take the codes of the MPEG frame header, not the numbers shown. Layer codes
        // run backwards, 1 for Layer III and 3 for Layer I, and version 0 means MPEG-2. A code
        // with no meaning must give an empty field rather than a wrong name.
        const Row rows[] = {
            {"mode 0", [](zview::CInfoBar& b) { b.SetMode(0); }, zview::CInfoBar::kModeId, "stereo"},
            {"mode 1", [](zview::CInfoBar& b) { b.SetMode(1); }, zview::CInfoBar::kModeId, "joint stereo"},
            {"mode 2", [](zview::CInfoBar& b) { b.SetMode(2); }, zview::CInfoBar::kModeId, "dual channel"},
            {"mode 3", [](zview::CInfoBar& b) { b.SetMode(3); }, zview::CInfoBar::kModeId, "mono"},
            {"mode 4", [](zview::CInfoBar& b) { b.SetMode(4); }, zview::CInfoBar::kModeId, ""},
            {"version 0", [](zview::CInfoBar& b) { b.SetVersion(0); }, zview::CInfoBar::kVersionId, "2"},
            {"version 1", [](zview::CInfoBar& b) { b.SetVersion(1); }, zview::CInfoBar::kVersionId, "1"},
            {"version 2", [](zview::CInfoBar& b) { b.SetVersion(2); }, zview::CInfoBar::kVersionId, "2.5"},
            {"version 3", [](zview::CInfoBar& b) { b.SetVersion(3); }, zview::CInfoBar::kVersionId, ""},
            {"layer 1", [](zview::CInfoBar& b) { b.SetLayer(1); }, zview::CInfoBar::kLayerId, "3"},
            {"layer 2", [](zview::CInfoBar& b) { b.SetLayer(2); }, zview::CInfoBar::kLayerId, "2"},
            {"layer 3", [](zview::CInfoBar& b) { b.SetLayer(3); }, zview::CInfoBar::kLayerId, "1"},
            {"layer 0", [](zview::CInfoBar& b) { b.SetLayer(0); }, zview::CInfoBar::kLayerId, ""},
            {"sample rate", [](zview::CInfoBar& b) { b.SetSampleRate(44100); },
             zview::CInfoBar::kSampleRateId, "44100"},
            {"bit rate", [](zview::CInfoBar& b) { b.SetBitRate(128); }, zview::CInfoBar::kBitRateId, "128"},
        };
        for (const Row& row : rows) {
            // A fresh bar for each row, so an empty text cannot be hidden by what the previous row
            // left behind.
            zview::CInfoBar bar;
            row.push(bar);
            QVERIFY2(bar.Control(row.control)->text() == QLatin1String(row.text), row.name);
        }
    }

    // A repeated value must not touch its control; −1 after a value empties the field.
    void unchangedValueLeavesControlAlone() {
        zview::CInfoBar info;
        info.SetSampleRate(48000);
        // Changes the text behind the bar's back. Had the second call written to the control,
        // "48000" would stand there again instead of the mark.
        info.Control(zview::CInfoBar::kSampleRateId)->setText(QStringLiteral("mark"));
        info.SetSampleRate(48000);
        QCOMPARE(info.Control(zview::CInfoBar::kSampleRateId)->text(), QStringLiteral("mark"));
        info.SetSampleRate(-1);
        QCOMPARE(info.Control(zview::CInfoBar::kSampleRateId)->text(), QString());
        info.SetBitRate(320);
        info.SetBitRate(-1);
        QCOMPARE(info.Control(zview::CInfoBar::kBitRateId)->text(), QString());

        zview::CPositionBar position;
        position.SetSelectionStart(1500);
        QCOMPARE(position.Control(zview::CPositionBar::kStartId)->text(), QStringLiteral("00:01.500"));
        position.Control(zview::CPositionBar::kStartId)->setText(QStringLiteral("mark"));
        position.SetSelectionStart(1500);
        QCOMPARE(position.Control(zview::CPositionBar::kStartId)->text(), QStringLiteral("mark"));
        position.SetSelectionLength(250);
        position.SetSelectionLength(-1);
        QCOMPARE(position.Control(zview::CPositionBar::kLengthId)->text(), QString());
    }

    void countDownSwitchesPositionAtOnce() {
        zview::CPositionBar bar;
        bar.SetTotal(65000);
        // With the total at 65000 ms and the position at 10000, counting down has to show the
        // remaining 55000 ms.
        bar.SetPosition(10000);
        QCOMPARE(bar.Control(zview::CPositionBar::kTotalId)->text(), QStringLiteral("01:05.000"));
        // The click alone changes the field, with no new position pushed, so the bar has to
        // remember the last one.
        QTest::mouseClick(bar.CountDownButton(), Qt::LeftButton);
        QVERIFY(bar.IsCountDown());
        QCOMPARE(bar.Control(zview::CPositionBar::kPositionId)->text(), QStringLiteral("00:55.000"));

        // A new total shows in its own field only; the position follows with the next push.
        bar.SetTotal(70000);
        // Applying the new total at once would give 70000 - 10000, or 01:00.000.
        QCOMPARE(bar.Control(zview::CPositionBar::kPositionId)->text(), QStringLiteral("00:55.000"));
        bar.SetPosition(20000);
        QCOMPARE(bar.Control(zview::CPositionBar::kPositionId)->text(), QStringLiteral("00:50.000"));

        QTest::mouseClick(bar.CountDownButton(), Qt::LeftButton);
        QVERIFY(!bar.IsCountDown());
        // Switching back shows the last pushed position, 20000 ms, again without a new push.
        QCOMPARE(bar.Control(zview::CPositionBar::kPositionId)->text(), QStringLiteral("00:20.000"));
    }

    // Counting down from no position or from no total would show a made-up time.
    void countDownWithoutValuesStaysEmpty() {
        zview::CPositionBar bar;
        QTest::mouseClick(bar.CountDownButton(), Qt::LeftButton);
        bar.SetPosition(5000);
        QCOMPARE(bar.Control(zview::CPositionBar::kPositionId)->text(), QString());
        bar.SetTotal(9000);
        bar.SetPosition(4000);
        // Both values are known now: 9000 - 4000 = 5000 ms.
        QCOMPARE(bar.Control(zview::CPositionBar::kPositionId)->text(), QStringLiteral("00:05.000"));
        // No position has to win over a known total. Taken as a number, −1 would count down to
        // 9001 ms.
        bar.SetPosition(-1);
        QCOMPARE(bar.Control(zview::CPositionBar::kPositionId)->text(), QString());
    }
};

Z_REGISTER_QTEST(BarTexts);

#include "bars_test.moc"
