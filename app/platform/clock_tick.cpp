#include "platform/clock_tick.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace torvane {

namespace {

QPointer<ClockTick>& current() {
    static QPointer<ClockTick> tick;
    return tick;
}

// A little after the turn, so that the labels read the new minute.
constexpr qint64 kAfterTurnMs = 50;
constexpr qint64 kShortestWaitMs = 500;
// A clock held still just before a step (in a test) runs the update now and then, not in a
// loop; a step is shown at most this late.
constexpr qint64 kShortestAgeWaitMs = 100;
// The wall clock can jump (set by hand, a machine woken from sleep) while a timer waits on the
// monotonic clock: no wait is longer than this, so a jump shows within it.
constexpr qint64 kLongestAgeWaitMs = 60000;

} // namespace

ClockTick::ClockTick(QObject* parent)
    : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClockTick::tickNow);
    waitForNextMinute();
    ageTimer_.setSingleShot(true);
    ageTimer_.setTimerType(Qt::PreciseTimer);
    connect(&ageTimer_, &QTimer::timeout, this, &ClockTick::runDueAges);
}

ClockTick& ClockTick::instance() {
    if (!current())
        current() = new ClockTick(QCoreApplication::instance());
    return *current();
}

QMetaObject::Connection ClockTick::follow(QObject* receiver, std::function<void()> onTick) {
    return connect(&instance(), &ClockTick::ticked, receiver, std::move(onTick));
}

void ClockTick::followAge(QObject* receiver, std::function<std::optional<qint64>()> update) {
    ClockTick& tick = instance();
    if (!tick.ages_.contains(receiver)) {
        connect(receiver, &QObject::destroyed, &tick,
                [&tick, receiver] { tick.forgetAge(receiver); });
    }
    tick.forgetAge(receiver);
    tick.ages_.insert(receiver, AgeFollower{std::move(update), std::nullopt, ++tick.follows_});
    tick.runAge(receiver);
    tick.waitForNextAge();
}

void ClockTick::clockChanged() {
    if (!current())
        return;
    ClockTick& tick = *current();
    tick.tickNow();
    const QList<QObject*> receivers = tick.ages_.keys();
    for (QObject* receiver : receivers)
        tick.runAge(receiver);
    tick.waitForNextAge();
}

void ClockTick::tickNow() {
    waitForNextMinute();
    emit ticked();
}

void ClockTick::waitForNextMinute() {
    // At least kShortestWaitMs: a clock held still just before a turn (in a test) ticks now
    // and then, not in a loop.
    const qint64 intoMinute = ((Clock::nowMs() % 60000) + 60000) % 60000;
    timer_.start(static_cast<int>(std::max(60000 - intoMinute + kAfterTurnMs, kShortestWaitMs)));
}

void ClockTick::runAge(QObject* receiver) {
    const auto found = ages_.find(receiver);
    if (found == ages_.end())
        return;
    if (found->due)
        agesDue_.erase({*found->due, receiver});
    found->due.reset();
    const quint64 serial = found->serial;
    const std::function<std::optional<qint64>()> update = found->update;
    const std::optional<qint64> due = update();
    // The update may have followed again, or let the receiver go: that one stands.
    const auto still = ages_.find(receiver);
    if (still == ages_.end() || still->serial != serial)
        return;
    still->due = due;
    if (due)
        agesDue_.insert({*due, receiver});
}

void ClockTick::forgetAge(QObject* receiver) {
    const auto found = ages_.find(receiver);
    if (found == ages_.end())
        return;
    if (found->due)
        agesDue_.erase({*found->due, receiver});
    ages_.erase(found);
}

void ClockTick::runDueAges() {
    const qint64 now = Clock::nowMs();
    QList<QObject*> due;
    for (auto it = agesDue_.begin(); it != agesDue_.end() && it->first <= now; ++it)
        due.append(it->second);
    for (QObject* receiver : due)
        runAge(receiver);
    waitForNextAge();
}

void ClockTick::waitForNextAge() {
    if (agesDue_.empty()) {
        ageTimer_.stop();
        return;
    }
    // A millisecond past the instant, so that the label reads the new step.
    const qint64 wait = agesDue_.begin()->first - Clock::nowMs() + 1;
    ageTimer_.start(static_cast<int>(std::clamp(wait, kShortestAgeWaitMs, kLongestAgeWaitMs)));
}

} // namespace torvane
