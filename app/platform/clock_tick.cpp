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

} // namespace

ClockTick::ClockTick(QObject* parent)
    : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClockTick::tickNow);
    waitForNextMinute();
}

ClockTick& ClockTick::instance() {
    if (!current())
        current() = new ClockTick(QCoreApplication::instance());
    return *current();
}

QMetaObject::Connection ClockTick::follow(QObject* receiver, std::function<void()> onTick) {
    return connect(&instance(), &ClockTick::ticked, receiver, std::move(onTick));
}

void ClockTick::clockChanged() {
    if (current())
        current()->tickNow();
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

} // namespace torvane
