#pragma once

#include "platform/clock.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <utility>

namespace torvane {

// The ticks of labels that show a time relative to now. One tick for the whole process at
// every turn of Clock's minute, and whenever the clock or its time zone is set: labels of the
// calendar ("HH:mm" of today, "昨天") read the clock again on it. Labels of an age ("42分钟前")
// follow their own time instead: each changes when its age crosses a step, not at the turn of
// the wall clock's minute. One timer for each, however many labels follow them.
class ClockTick : public QObject {
    Q_OBJECT
public:
    // The tick of the process; it lives with the application object.
    static ClockTick& instance();
    // Runs `onTick` on every tick for as long as `receiver` lives.
    static QMetaObject::Connection follow(QObject* receiver, std::function<void()> onTick);
    // Runs `update` now, then at the instant it gives (none: not again) and whenever the clock
    // or its zone is set, for as long as `receiver` lives. `update` shows the text and gives
    // when it next changes. Following again replaces what the receiver followed.
    static void followAge(QObject* receiver, std::function<std::optional<qint64>()> update);
    // The clock or its zone was set: ticks at once when there is a tick.
    static void clockChanged();

    // Ticks now and waits for the next turn of the minute again.
    void tickNow();

signals:
    void ticked();

private:
    explicit ClockTick(QObject* parent);
    void waitForNextMinute();
    // Runs the receiver's update and files it under the instant it gives.
    void runAge(QObject* receiver);
    void forgetAge(QObject* receiver);
    void runDueAges();
    void waitForNextAge();

    QTimer timer_;
    struct AgeFollower {
        std::function<std::optional<qint64>()> update;
        std::optional<qint64> due;
        quint64 serial = 0; // which follow this is
    };
    QHash<QObject*, AgeFollower> ages_;
    std::set<std::pair<qint64, QObject*>> agesDue_; // soonest first
    QTimer ageTimer_;
    quint64 follows_ = 0;
};

} // namespace torvane
