/*
 * Checks the progress texts and the event-pumping delay. PercentText rounds value over maximum to
 * a whole percent and gives "0" when the maximum is 0. TimeLeftText turns the time elapsed since
 * ProgressStartTime and a percent string into an "mm:ss" estimate of the remaining time. Delay
 * must keep the event loop running while it waits.
 */
#include "modules/TimeRemain.h"
#include "modules/getTime.h"
#include "platform/Clock.h"

#include <QTimer>
#include <QtTest>

class TestProgressTexts : public QObject {
    Q_OBJECT
private slots:
    void percentText_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("text");
        QTest::newRow("37 of 100") << 37 << 100 << "37";
        // 2 of 3 is 66.7%, which shows as 67; 1 of 3 is 33.3%, which shows as 33.
        QTest::newRow("rounds up") << 2 << 3 << "67";
        QTest::newRow("rounds down") << 1 << 3 << "33";
        QTest::newRow("full") << 5100 << 5100 << "100";
        QTest::newRow("no maximum") << 0 << 0 << "0";
    }
    void percentText() {
        QFETCH(int, value);
        QFETCH(int, maximum);
        QTEST(PercentText(value, maximum), "text");
    }

    void timeLeftText_data() {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("text");
        // 10 s for 37% means 10 × 63 / 37 ≈ 17 s are left, shown as 00:17.
        QTest::newRow("37% after 10 s") << 10 << "37"
                                        << "00:17";
        QTest::newRow("minutes") << 65 << "50"
                                 << "01:05";
        QTest::newRow("done") << 30 << "100"
                              << "00:00";
        // A percent of zero or below gives an empty text rather than an estimate.
        QTest::newRow("zero percent") << 10 << "0"
                                      << "";
        QTest::newRow("negative") << 10 << "-3"
                                  << "";
        // 3660 s at 50% leaves 3660 s, which is 61 minutes; only the minutes past the hour show,
        // giving 01:00.
        QTest::newRow("hour wraps minutes") << 3660 << "50"
                                            << "01:00";
    }
    void timeLeftText() {
        QFETCH(int, elapsed);
        QFETCH(QString, percent);
        const QDateTime now = QDateTime::currentDateTime();
        // The start time and the "now" passed in come from the same instant, so the elapsed
        // seconds are exact however slowly the test runs.
        ProgressStartTime = now.addSecs(-elapsed);
        QTEST(TimeLeftText(percent, now), "text");
    }

    void delayKeepsEventsRunning() {
        bool fired = false;
        // The 20 ms timer can fire only if Delay processes events while it waits; the tick check
        // then confirms it waited the full 100 ms.
        QTimer::singleShot(20, [&] { fired = true; });
        const uint32_t start = TickCount();
        Delay(100);
        QVERIFY(fired);
        QVERIFY(TickCount() - start >= 100);
    }
};

QTEST_GUILESS_MAIN(TestProgressTexts)
#include "tst_progress_texts.moc"
