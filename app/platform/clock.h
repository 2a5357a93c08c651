#pragma once

#include <QString>
#include <QTimeZone>
#include <QtGlobal>

#include <functional>
#include <optional>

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

// A text that tells a time relative to now ("42分钟前", "刚刚", "昨天"), and the instant (Clock's
// ms since the epoch) at which the same time would read otherwise; none when it stays as it is.
struct AgeText {
    QString text;
    std::optional<qint64> changesAt;
};

} // namespace torvane
