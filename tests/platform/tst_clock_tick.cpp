// The one tick of relative times: at the turn of the clock's minute, and when the clock is set.

#include "platform/clock.h"
#include "platform/clock_tick.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace torvane;

class ClockTickTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Clock::setSource({}); }
    void ticksAtTheTurnOfTheMinute();
    void ticksWhenTheClockIsSet();
};

void ClockTickTest::ticksAtTheTurnOfTheMinute() {
    // The clock runs at its own pace from 09:59:59.3: the turn comes in 0.7 s, not a minute.
    QElapsedTimer real;
    real.start();
    const qint64 start =
        QDateTime(QDate(2026, 3, 2), QTime(9, 59, 59, 300), QTimeZone::utc()).toMSecsSinceEpoch();
    Clock::setSource([start, real] { return (start + real.elapsed()) * 1000; });
    ClockTick& tick = ClockTick::instance();
    tick.tickNow(); // waits for the turn from this clock
    QSignalSpy ticks(&tick, &ClockTick::ticked);
    QVERIFY(ticks.wait(20000));
    QVERIFY(Clock::nowMs() % 60000 < 30000); // in the new minute
}

void ClockTickTest::ticksWhenTheClockIsSet() {
    int seen = 0;
    QObject receiver;
    ClockTick::follow(&receiver, [&seen] { ++seen; });
    Clock::setSource([] { return qint64(1'700'000'000'000'000); });
    QCOMPARE(seen, 1);
    Clock::setTimeZone(QTimeZone::utc());
    QCOMPARE(seen, 2);
    Clock::setTimeZone(QTimeZone());
    QCOMPARE(seen, 3);
}

QTEST_MAIN(ClockTickTest)
#include "tst_clock_tick.moc"
