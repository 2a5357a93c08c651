#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>

namespace torvane {

// One tick for the whole process at every turn of Clock's minute, and whenever the clock or
// its time zone is set: labels that show a time relative to now ("42分钟前", "刚刚", "昨天",
// "HH:mm" of today) read the clock again on it. One timer however many labels follow it.
class ClockTick : public QObject {
    Q_OBJECT
public:
    // The tick of the process; it lives with the application object.
    static ClockTick& instance();
    // Runs `onTick` on every tick for as long as `receiver` lives.
    static QMetaObject::Connection follow(QObject* receiver, std::function<void()> onTick);
    // The clock or its zone was set: ticks at once when there is a tick.
    static void clockChanged();

    // Ticks now and waits for the next turn of the minute again.
    void tickNow();

signals:
    void ticked();

private:
    explicit ClockTick(QObject* parent);
    void waitForNextMinute();

    QTimer timer_;
};

} // namespace torvane
