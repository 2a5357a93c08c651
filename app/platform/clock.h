#pragma once

#include <QTimeZone>
#include <QtGlobal>

#include <functional>

namespace torvane {

// Wall clock and local time zone of the application; tests replace both.
class Clock {
public:
    static qint64 nowUs();
    static qint64 nowMs() { return nowUs() / 1000; }
    static QTimeZone timeZone();

    // An empty source restores the system clock; an invalid zone restores the system zone.
    static void setSource(std::function<qint64()> microsecondsSinceEpoch);
    static void setTimeZone(const QTimeZone& zone);
};

} // namespace torvane
