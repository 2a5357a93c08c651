// The ticks of relative times: at the turn of the clock's minute, and when the clock is set;
// and for a label of an age, at the instant its own text changes.

#include "platform/clock.h"
#include "platform/clock_tick.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace torvane;

class ClockTickTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Clock::setSource({}); }
    void ticksAtTheTurnOfTheMinute();
    void ticksWhenTheClockIsSet();
    void ageRunsAtItsOwnStep();
    void ageFollowsWhileTheReceiverLives();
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

void ClockTickTest::ageRunsAtItsOwnStep() {
    // 10:00:10 on a running clock: two labels whose steps come 0.3 s and 0.6 s on, while the
    // turn of the minute is 50 s away.
    QElapsedTimer real;
    real.start();
    const qint64 start =
        QDateTime(QDate(2026, 3, 2), QTime(10, 0, 10), QTimeZone::utc()).toMSecsSinceEpoch();
    Clock::setSource([start, real] { return (start + real.elapsed()) * 1000; });
    QObject early;
    QObject late;
    QList<qint64> earlyRuns; // at the clock's ms
    QList<qint64> lateRuns;
    const auto follow = [](QObject* receiver, QList<qint64>& runs, qint64 step) {
        ClockTick::followAge(receiver, [&runs, step]() -> std::optional<qint64> {
            runs.append(Clock::nowMs());
            return runs.size() == 1 ? std::optional(runs.first() + step) : std::nullopt;
        });
    };
    follow(&late, lateRuns, 600);
    follow(&early, earlyRuns, 300);
    QCOMPARE(earlyRuns.size(), 1); // at once
    QCOMPARE(lateRuns.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(lateRuns.size(), 2, 5000);
    QCOMPARE(earlyRuns.size(), 2);
    QVERIFY(earlyRuns[1] >= earlyRuns[0] + 300);
    QVERIFY(lateRuns[1] >= lateRuns[0] + 600);
    QVERIFY(lateRuns[1] < start + 30000); // not at the turn of the minute
    // Neither gave another step.
    QTest::qWait(300);
    QCOMPARE(earlyRuns.size(), 2);
    QCOMPARE(lateRuns.size(), 2);
}

void ClockTickTest::ageFollowsWhileTheReceiverLives() {
    const qint64 start = 1'700'000'000'000;
    qint64 now = start;
    Clock::setSource([&now] { return now * 1000; });
    int first = 0;
    int second = 0;
    auto receiver = std::make_unique<QObject>();
    ClockTick::followAge(receiver.get(), [&]() -> std::optional<qint64> {
        ++first;
        return now + 60000;
    });
    // Following again replaces the update.
    ClockTick::followAge(receiver.get(), [&]() -> std::optional<qint64> {
        ++second;
        return now + 60000;
    });
    QCOMPARE(first, 1);
    QCOMPARE(second, 1);
    // A clock set anew runs it at once.
    now += 5000;
    Clock::setSource([&now] { return now * 1000; });
    QCOMPARE(first, 1);
    QCOMPARE(second, 2);
    // Gone with its receiver.
    receiver.reset();
    Clock::setSource([&now] { return now * 1000; });
    QCOMPARE(second, 2);
}

QTEST_MAIN(ClockTickTest)
#include "tst_clock_tick.moc"
