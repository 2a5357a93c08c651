/*
 * Builds timestamps relative to the current clock and writes each one as an ISO 8601 string in
 * UTC.
 */
#include "support/fake_times.h"

#include <QDateTime>

namespace torvane::testing {

namespace {

std::string isoUtc(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

} // namespace

std::string timeAgo(int minutes) {
    return isoUtc(QDateTime::currentDateTimeUtc().addSecs(-60LL * minutes));
}

std::string daysAgoAt(int days, int hour, int minute) {
    const QDate day = QDate::currentDate().addDays(-days);
    // The hour and minute are read as local time and then converted, so the UTC text is shifted by
    // the local offset.
    return isoUtc(QDateTime(day, QTime(hour, minute), Qt::LocalTime));
}

} // namespace torvane::testing
