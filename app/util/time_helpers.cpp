#include "util/time_helpers.h"

#include "platform/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace torvane {

namespace {

QDateTime toLocalZone(const QDateTime& time) {
    const QTimeZone zone = Clock::timeZone();
    return zone.isValid() ? time.toTimeZone(zone) : time.toLocalTime();
}

QString hoursAndMinutes(const QTime& time) {
    return QString::asprintf("%02d:%02d", time.hour(), time.minute());
}

} // namespace

std::optional<QDateTime> parseTs(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    QString s = text->trimmed();
    const qsizetype t = s.indexOf(QLatin1Char('T'));
    if (t >= 0)
        s[t] = QLatin1Char(' ');

    // [0-9], not \d: a time is written in ASCII digits only.
    static const QRegularExpression offsetAtEnd(QStringLiteral("[+-][0-9]{2}:?[0-9]{2}$"));
    static const QRegularExpression dateAndTime(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"));
    if (!s.endsWith(QLatin1Char('Z')) && !offsetAtEnd.match(s).hasMatch() &&
        dateAndTime.match(s).hasMatch())
        s.append(QLatin1Char('Z')); // the server writes UTC without saying so

    QDateTime parsed = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    if (parsed.timeSpec() == Qt::LocalTime) {
        // A date without time: midnight in the application's zone, which tests may replace.
        const QTimeZone zone = Clock::timeZone();
        if (zone.isValid()) {
            parsed = QDateTime(parsed.date(), parsed.time(), zone);
            if (!parsed.isValid())
                return std::nullopt;
        }
    }
    return toLocalZone(parsed);
}

AgeText listTimeAge(const std::optional<QString>& text) {
    const std::optional<QDateTime> time = parseTs(text);
    if (!time)
        return {};
    const qint64 at = time->toMSecsSinceEpoch();
    const qint64 nowMs = Clock::nowMs();
    if (nowMs - at < 60 * 1000)
        return {QStringLiteral("刚刚"), at + 60 * 1000};

    const QDateTime now = toLocalZone(QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC));
    // The other texts name the calendar day: they hold until the day turns.
    const QTimeZone zone = Clock::timeZone();
    const QDate tomorrow = now.date().addDays(1);
    const qint64 dayTurns =
        (zone.isValid() ? tomorrow.startOfDay(zone) : tomorrow.startOfDay()).toMSecsSinceEpoch();
    // Calendar days, not 24-hour spans: a day with a daylight-saving change has 23 or 25 hours.
    const qint64 days = time->date().daysTo(now.date());
    if (days <= 0) // 0, or a clock set back across midnight
        return {hoursAndMinutes(time->time()), dayTurns};
    if (days == 1)
        return {QStringLiteral("昨天"), dayTurns};
    if (days < 7) {
        static const QString weekdays = QStringLiteral("日一二三四五六");
        return {QStringLiteral("周") + weekdays[time->date().dayOfWeek() % 7], dayTurns};
    }
    if (time->date().year() != now.date().year())
        return {QString::number(time->date().year()), dayTurns};
    return {QStringLiteral("%1月%2日").arg(time->date().month()).arg(time->date().day()), dayTurns};
}

QString fmtListTime(const std::optional<QString>& text) {
    return listTimeAge(text).text;
}

QString fmtFullTime(const std::optional<QString>& text, const QString& unreadable) {
    const std::optional<QDateTime> time = parseTs(text);
    if (!time)
        return unreadable;
    const QDate date = time->date();
    return QString::asprintf("%d-%02d-%02d ", date.year(), date.month(), date.day()) +
           hoursAndMinutes(time->time());
}

namespace {

// Forms servers write that Qt's ISO reader refuses: a space for "T", more than three
// fraction digits, an offset without colon.
QString isoForQt(QString text) {
    text = text.trimmed();
    static const QRegularExpression spaceSeparator(
        QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2}) ([0-9]{2}:)"));
    text.replace(spaceSeparator, QStringLiteral("\\1T\\2"));
    static const QRegularExpression longFraction(QStringLiteral("(\\.[0-9]{3})[0-9]+"));
    text.replace(longFraction, QStringLiteral("\\1"));
    static const QRegularExpression bareOffset(QStringLiteral("([+-][0-9]{2})([0-9]{2})$"));
    if (text.contains(QLatin1Char('T')))
        text.replace(bareOffset, QStringLiteral("\\1:\\2"));
    return text;
}

} // namespace

std::optional<QDateTime> parseTimeAsItStands(const QString& text) {
    QDateTime parsed = QDateTime::fromString(isoForQt(text), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    const QTimeZone zone = Clock::timeZone();
    if (parsed.timeSpec() == Qt::LocalTime && zone.isValid())
        parsed = QDateTime(parsed.date(), parsed.time(), zone); // local means the app's zone
    if (!parsed.isValid())
        return std::nullopt;
    return zone.isValid() ? parsed.toTimeZone(zone) : parsed.toLocalTime();
}

} // namespace torvane
