/*
 * Checks the time helpers against an application zone set through Clock and, where "now" matters,
 * a pinned clock source. The helpers covered are parseTs reading server timestamps, fmtListTime's
 * short labels, listTimeAge's label together with the instant it next changes, and fmtFullTime's
 * minute-precision text. Each row sets the zone itself, and cleanup restores Clock's defaults so
 * no row's zone or clock reaches the next test function.
 */
#include "platform/clock.h"
#include "util/time_helpers.h"

#include <QTest>
#include <QTimeZone>

using namespace torvane;

namespace {

QTimeZone zone(const char* name) {
    return QTimeZone(QByteArray(name));
}

// `now` as an ISO time with offset or "Z".
void setNow(const QString& now) {
    // Every now string carries an offset or Z, so the parsed instant does not depend on the
    // process zone.
    const QDateTime at = QDateTime::fromString(now, Qt::ISODateWithMs);
    QVERIFY2(at.isValid(), qPrintable(now));
    // The source lambda returns microseconds since the epoch, hence the milliseconds times 1000.
    // It captures the value, so every read returns the same instant.
    const qint64 us = at.toMSecsSinceEpoch() * 1000;
    Clock::setSource([us] { return us; });
}

} // namespace

class TimeHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void parseTsReadsServerTimes_data();
    void parseTsReadsServerTimes();
    void fmtListTimeLabels_data();
    void fmtListTimeLabels();
    void listTimeLabelsChangeAtTheirStep_data();
    void listTimeLabelsChangeAtTheirStep();
    void fmtFullTimeShowsLocalMinutes_data();
    void fmtFullTimeShowsLocalMinutes();
};

void TimeHelpersTest::initTestCase() {
    for (const char* name : {"Asia/Shanghai", "Europe/Berlin", "UTC"})
        QVERIFY2(zone(name).isValid(), name);
}

void TimeHelpersTest::cleanup() {
    // An empty source and a default QTimeZone undo what the rows set, after every test function.
    Clock::setSource({});
    Clock::setTimeZone(QTimeZone());
}

void TimeHelpersTest::parseTsReadsServerTimes_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<std::optional<QString>>("input");
    QTest::addColumn<QString>("utc");   // the instant; empty: nothing
    QTest::addColumn<QString>("local"); // the same time in the zone

    const QByteArray sh = "Asia/Shanghai";
    const QByteArray berlin = "Europe/Berlin";
    using T = std::optional<QString>;

    // A timestamp with no zone is read as UTC and then shown in the application zone, so 08:00Z is
    // 16:00 in Shanghai at +8.
    QTest::newRow("blank-separated, no zone: UTC")
        << sh << T("2024-05-01 08:00:00") << "2024-05-01T08:00:00.000Z"
        << "2024-05-01 16:00:00";
    QTest::newRow("T-separated, no zone: UTC")
        << sh << T("2024-05-01T08:00:00") << "2024-05-01T08:00:00.000Z"
        << "2024-05-01 16:00:00";
    QTest::newRow("no seconds, no zone")
        << sh << T("2024-05-01 08:00") << "2024-05-01T08:00:00.000Z"
        << "2024-05-01 16:00:00";
    // Surrounding blanks are ignored, and .123456 keeps only its milliseconds, .123.
    QTest::newRow("fraction kept to the millisecond")
        << sh << T(" 2024-05-01T08:00:00.123456 ") << "2024-05-01T08:00:00.123Z"
        << "2024-05-01 16:00:00";
    QTest::newRow("with Z") << sh << T("2024-05-01T08:00:00Z") << "2024-05-01T08:00:00.000Z"
                            << "2024-05-01 16:00:00";
    QTest::newRow("offset +08:00")
        << sh << T("2024-05-01T08:00:00+08:00") << "2024-05-01T00:00:00.000Z"
        << "2024-05-01 08:00:00";
    QTest::newRow("offset without colon")
        << sh << T("2024-05-01T08:00:00+0800") << "2024-05-01T00:00:00.000Z"
        << "2024-05-01 08:00:00";
    QTest::newRow("negative offset")
        << sh << T("2024-05-01T08:00:00-05:30") << "2024-05-01T13:30:00.000Z"
        << "2024-05-01 21:30:00";
    QTest::newRow("UTC time on the previous local day")
        << sh << T("2024-04-30 16:30:00") << "2024-04-30T16:30:00.000Z"
        << "2024-05-01 00:30:00";
    // A bare date is midnight in the application zone, not in UTC: 2024-05-01 00:00 at +8 is
    // 2024-04-30 16:00Z.
    QTest::newRow("date alone: local midnight, not UTC")
        << sh << T("2024-05-01") << "2024-04-30T16:00:00.000Z"
        << "2024-05-01 00:00:00";
    QTest::newRow("summer time in Berlin")
        << berlin << T("2024-07-01 08:00:00") << "2024-07-01T08:00:00.000Z"
        << "2024-07-01 10:00:00";
    QTest::newRow("winter time in Berlin")
        << berlin << T("2024-01-01 08:00:00") << "2024-01-01T08:00:00.000Z"
        << "2024-01-01 09:00:00";
    // Berlin's clocks change at 02:00, so midnight that day is still +01:00 and falls at 23:00Z
    // the day before.
    QTest::newRow("date alone on the day clocks go forward")
        << berlin << T("2024-03-31") << "2024-03-30T23:00:00.000Z"
        << "2024-03-31 00:00:00";
    // Missing, empty, blank, malformed or out-of-range input all give no value, and so does a
    // blank before Z.
    QTest::newRow("none") << sh << T() << QString() << QString();
    QTest::newRow("empty") << sh << T("") << QString() << QString();
    QTest::newRow("blank") << sh << T("   ") << QString() << QString();
    QTest::newRow("not a time") << sh << T("garbage") << QString() << QString();
    QTest::newRow("month 13") << sh << T("2024-13-01 08:00:00") << QString() << QString();
    QTest::newRow("blank before Z") << sh << T("2024-05-01 08:00:00 Z") << QString() << QString();
}

void TimeHelpersTest::parseTsReadsServerTimes() {
    QFETCH(QByteArray, zone);
    QFETCH(std::optional<QString>, input);
    QFETCH(QString, utc);
    QFETCH(QString, local);
    Clock::setTimeZone(QTimeZone(zone));

    const std::optional<QDateTime> time = parseTs(input);
    if (utc.isEmpty()) {
        QVERIFY(!time);
        return;
    }
    QVERIFY(time);
    QCOMPARE(time->toUTC().toString(Qt::ISODateWithMs), utc);
    QCOMPARE(time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), local);
    // The result must carry the application zone's offset at that instant, not merely name the
    // right instant.
    QCOMPARE(time->offsetFromUtc(), QTimeZone(zone).offsetFromUtc(*time));
}

void TimeHelpersTest::fmtListTimeLabels_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<std::optional<QString>>("input");
    QTest::addColumn<QString>("expected");

    const QByteArray sh = "Asia/Shanghai";
    const QString friday = "2024-05-10T12:00:00+08:00";
    using T = std::optional<QString>;

    // Under one minute old shows 刚刚, while exactly 60 s back switches to the HH:mm form.
    QTest::newRow("30 s ago") << sh << friday << T("2024-05-10T11:59:30+08:00") << "刚刚";
    QTest::newRow("just under a minute")
        << sh << friday << T("2024-05-10T11:59:00.001+08:00") << "刚刚";
    QTest::newRow("one whole minute") << sh << friday << T("2024-05-10T11:59:00+08:00") << "11:59";
    QTest::newRow("an hour ahead") << sh << friday << T("2024-05-10T13:00:00+08:00") << "刚刚";
    QTest::newRow("next year") << sh << friday << T("2025-01-01") << "刚刚";
    QTest::newRow("earlier today") << sh << friday << T("2024-05-10T09:05:00+08:00") << "09:05";
    QTest::newRow("earlier today, sent as UTC")
        << sh << friday << T("2024-05-10 01:05:00") << "09:05";
    // Days are counted locally: 16:30Z on 05-09 is 00:30 on 05-10 in Shanghai, so it is today's
    // time.
    QTest::newRow("yesterday in UTC, today here")
        << sh << friday << T("2024-05-09 16:30:00") << "00:30";
    QTest::newRow("local midnight today") << sh << friday << T("2024-05-10") << "00:00";
    QTest::newRow("yesterday evening") << sh << friday << T("2024-05-09T23:00:00+08:00") << "昨天";
    // Labels count calendar days, not 24-hour spans, so 36 hours back is still the previous local
    // day.
    QTest::newRow("yesterday, 36 hours ago")
        << sh << friday << T("2024-05-09T00:00:00+08:00") << "昨天";
    QTest::newRow("two days") << sh << friday << T("2024-05-08T12:00:00+08:00") << "周三";
    QTest::newRow("three days ago on a Sunday")
        << sh << "2024-05-08T09:00:00+08:00" << T("2024-05-05T20:00:00+08:00") << "周日";
    QTest::newRow("six days") << sh << friday << T("2024-05-04T08:00:00+08:00") << "周六";
    QTest::newRow("Monday, six days before Sunday")
        << sh << "2024-05-12T09:00:00+08:00" << T("2024-05-06T09:00:00+08:00") << "周一";
    // Worked: 05-03 23:59 is only 6 days 12 hours 1 minute before now, but seven calendar days
    // back, so it shows month and day.
    QTest::newRow("seven days") << sh << friday << T("2024-05-03T23:59:00+08:00") << "5月3日";
    QTest::newRow("ten days, same year")
        << sh << "2024-03-15T10:00:00+08:00" << T("2024-03-05T10:00:00+08:00") << "3月5日";
    QTest::newRow("months ago, no leading zeros")
        << sh << friday << T("2024-01-01T00:00:00+08:00") << "1月1日";
    // From seven days back, a time in an earlier local year shows the year alone: 2023-12-25 seen
    // on 2024-01-03 is nine days back and shows 2023. Within six days the weekday is shown even
    // across the new year.
    QTest::newRow("previous year")
        << sh << "2024-01-03T10:00:00+08:00" << T("2023-12-25T10:00:00+08:00") << "2023";
    QTest::newRow("previous year but days ago: a weekday")
        << sh << "2024-01-03T10:00:00+08:00" << T("2023-12-31T10:00:00+08:00") << "周日";
    // The year is also taken locally: 2023-12-31 16:30Z is 2024-01-01 00:30 in Shanghai, so it is
    // this year's 1月1日.
    QTest::newRow("new year here, still last year in UTC")
        << sh << "2024-01-20T10:00:00+08:00" << T("2023-12-31 16:30:00") << "1月1日";
    // Calendar-day counting must stay right across the 23-hour and 25-hour days around Berlin's
    // clock changes.
    QTest::newRow("yesterday across the spring change (23-hour day)")
        << QByteArray("Europe/Berlin") << "2024-04-01T10:00:00+02:00"
        << T("2024-03-31T20:00:00+02:00") << "昨天";
    QTest::newRow("yesterday across the autumn change (25-hour day)")
        << QByteArray("Europe/Berlin") << "2024-10-28T00:30:00+01:00"
        << T("2024-10-27T00:10:00+02:00") << "昨天";
    QTest::newRow("unreadable") << sh << friday << T("yesterday") << "";
    QTest::newRow("none") << sh << friday << T() << "";
}

void TimeHelpersTest::fmtListTimeLabels() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, now);
    QFETCH(std::optional<QString>, input);
    QFETCH(QString, expected);
    Clock::setTimeZone(QTimeZone(zone));
    setNow(now);
    QCOMPARE(fmtListTime(input), expected);
}

void TimeHelpersTest::listTimeLabelsChangeAtTheirStep_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<std::optional<QString>>("input");
    QTest::addColumn<QString>("changesAt"); // "" for never

    const QByteArray sh = "Asia/Shanghai";
    const QString friday = "2024-05-10T12:00:00+08:00";
    const QString midnight = "2024-05-11T00:00:00+08:00";
    using T = std::optional<QString>;
    // "刚刚" holds until the time is a minute old, whatever the wall clock's minute.
    QTest::newRow("30 s ago") << sh << friday << T("2024-05-10T11:59:30+08:00")
                              << "2024-05-10T12:00:30+08:00";
    // The change comes one minute after the time itself, not after now: 13:00 plus a minute gives
    // 13:01, just as 11:59:30 gives 12:00:30 above.
    QTest::newRow("an hour ahead")
        << sh << friday << T("2024-05-10T13:00:00+08:00") << "2024-05-10T13:01:00+08:00";
    // The other labels name the calendar day of the time.
    QTest::newRow("earlier today") << sh << friday << T("2024-05-10T09:05:00+08:00") << midnight;
    QTest::newRow("yesterday") << sh << friday << T("2024-05-09T23:00:00+08:00") << midnight;
    QTest::newRow("last year") << sh << friday << T("2023-12-25T10:00:00+08:00") << midnight;
    // The next Berlin midnight after the spring change is at +02:00, so the change falls at
    // 2024-04-01T00:00+02:00 although that day had only 23 hours.
    QTest::newRow("the day the clocks go forward")
        << QByteArray("Europe/Berlin") << "2024-03-31T10:00:00+02:00"
        << T("2024-03-31T08:00:00+02:00") << "2024-04-01T00:00:00+02:00";
    QTest::newRow("unreadable") << sh << friday << T("yesterday") << "";
}

void TimeHelpersTest::listTimeLabelsChangeAtTheirStep() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, now);
    QFETCH(std::optional<QString>, input);
    QFETCH(QString, changesAt);
    Clock::setTimeZone(QTimeZone(zone));
    setNow(now);
    const AgeText label = listTimeAge(input);
    // The label must be the same text fmtListTime gives for this input and clock.
    QCOMPARE(label.text, fmtListTime(input));
    // An empty changesAt means no next change is expected; otherwise it is compared as
    // milliseconds since the epoch.
    const std::optional<qint64> expected =
        changesAt.isEmpty()
            ? std::nullopt
            : std::optional(QDateTime::fromString(changesAt, Qt::ISODate).toMSecsSinceEpoch());
    QCOMPARE(label.changesAt, expected);
}

void TimeHelpersTest::fmtFullTimeShowsLocalMinutes_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<std::optional<QString>>("input");
    QTest::addColumn<QString>("unreadable");
    QTest::addColumn<QString>("expected");
    using T = std::optional<QString>;

    // Seconds are dropped, not rounded, so 08:00:59Z shows as 16:00 in Shanghai.
    QTest::newRow("server time as UTC")
        << QByteArray("Asia/Shanghai") << T("2024-05-01 08:00:59") << "—"
        << "2024-05-01 16:00";
    QTest::newRow("with offset") << QByteArray("Asia/Shanghai") << T("2024-12-31T23:05:00+08:00")
                                 << "—"
                                 << "2024-12-31 23:05";
    QTest::newRow("year unpadded") << QByteArray("UTC") << T("0999-05-01T08:00:00Z") << ""
                                   << "999-05-01 08:00";
    // The second argument is what unreadable input shows; these rows pass a dash or an empty
    // string.
    QTest::newRow("unreadable: dash") << QByteArray("UTC") << T("soon") << "—"
                                      << "—";
    QTest::newRow("none: empty") << QByteArray("UTC") << T() << ""
                                 << "";
}

void TimeHelpersTest::fmtFullTimeShowsLocalMinutes() {
    QFETCH(QByteArray, zone);
    QFETCH(std::optional<QString>, input);
    QFETCH(QString, unreadable);
    QFETCH(QString, expected);
    Clock::setTimeZone(QTimeZone(zone));
    QCOMPARE(fmtFullTime(input, unreadable), expected);
}

// The process zone differs from every zone the tests set, so that a helper reading the system
// zone instead of the application's gives itself away.
int main(int argc, char** argv) {
    // The variable is set before the application object is created and before any test runs.
    qputenv("TZ", "America/New_York");
    QCoreApplication app(argc, argv);
    TimeHelpersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_time_helpers.moc"
