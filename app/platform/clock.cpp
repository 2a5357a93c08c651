/*
 * Keeps the process-wide clock source and time zone as function-local statics that tests may
 * replace. Setting either tells ClockTick, so that time labels read the new time at once.
 */
#include "platform/clock.h"

#include "platform/clock_tick.h"

#include <chrono>

namespace torvane {

namespace {
std::function<qint64()>& source() {
    // Empty until a source is set; empty means the system clock.
    static std::function<qint64()> fn;
    return fn;
}
QTimeZone& zoneOverride() {
    static QTimeZone zone;
    return zone;
}
} // namespace

qint64 Clock::nowUs() {
    if (source())
        return source()();
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QTimeZone Clock::timeZone() {
    // A default-constructed zone is invalid, so the system zone is used until a valid one is set.
    return zoneOverride().isValid() ? zoneOverride() : QTimeZone::systemTimeZone();
}

void Clock::setSource(std::function<qint64()> microsecondsSinceEpoch) {
    source() = std::move(microsecondsSinceEpoch);
    ClockTick::clockChanged();
}

void Clock::setTimeZone(const QTimeZone& zone) {
    zoneOverride() = zone;
    ClockTick::clockChanged();
}

} // namespace torvane
