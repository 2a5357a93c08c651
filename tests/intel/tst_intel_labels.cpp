/*
 * Checks the label helpers for intelligence cards against a clock pinned to noon in Shanghai. It
 * covers relative time text and the moment it next changes, local search across a card's title,
 * summary and source, the category, sentiment and impact pills with their fallbacks, and which
 * source addresses may open. Each slot runs between init, which points Clock at kNow and the
 * Shanghai zone, and cleanup, which clears both, so no case depends on the real time or zone.
 */
#include "api/panel_records.h"
#include "intel/intel_labels.h"
#include "platform/clock.h"
#include "ui/theme.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace torvane;

namespace {

// 2026-03-15 12:00:00 in Shanghai (UTC+8).
const QDateTime kNow(QDate(2026, 3, 15), QTime(12, 0), QTimeZone("Asia/Shanghai"));

// Gives the UTC ISO text of the moment secondsBeforeNow before kNow; a negative argument gives a
// time ahead, as the "5 min ahead" row does with -300.
QString isoUtc(qint64 secondsBeforeNow) {
    return kNow.addSecs(-secondsBeforeNow).toUTC().toString(Qt::ISODate);
}

// Sets only the id and the three fields that search reads; every other field keeps its default.
IntelCard cardWith(qint64 id, std::optional<QString> title, std::optional<QString> summary,
                   std::optional<QString> source) {
    IntelCard card;
    card.id = id;
    card.title = std::move(title);
    card.summary = std::move(summary);
    card.source = std::move(source);
    return card;
}

} // namespace

class IntelLabelsTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The source yields microseconds, kNow's milliseconds times 1000, so every call sees the
        // same instant.
        Clock::setSource([] { return kNow.toMSecsSinceEpoch() * 1000; });
        Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    }
    void cleanup() {
        // An empty source and a default zone give Clock back its own defaults after each slot.
        Clock::setSource({});
        Clock::setTimeZone(QTimeZone());
    }
    void relativeTimes_data();
    void relativeTimes();
    void searchMatchesPresentFieldsIgnoringCase();
    void pillsFallBack();
    void onlyWebSourcesOpen_data();
    void onlyWebSourcesOpen();
};

// Each row gives the time text, the text both fmtIntelTime and intelTimeAge must show, and how
// many milliseconds after kNow that text next changes.
void IntelLabelsTest::relativeTimes_data() {
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("changesInMs"); // from now; -1: never
    constexpr qint64 never = -1;
    constexpr qint64 s = 1000;
    // An absent text and an empty one both show nothing and never change.
    QTest::newRow("absent") << std::optional<QString>() << QString() << never;
    QTest::newRow("empty") << std::optional<QString>(QString()) << QString() << never;
    // Under a minute old; the text changes when the age reaches 60 s, 30 s from now.
    QTest::newRow("30 s ago") << std::optional(isoUtc(30)) << QStringLiteral("刚刚") << 30 * s;
    // A time ahead reads "刚刚" until it is a minute old.
    QTest::newRow("5 min ahead") << std::optional(isoUtc(-300)) << QStringLiteral("刚刚")
                                 << 360 * s;
    // Each text holds until the age reaches the next step, not the wall clock's next minute.
    QTest::newRow("2 min 6 s") << std::optional(isoUtc(126)) << QStringLiteral("2分钟前") << 54 * s;
    // At 59 minutes the next step is the hour, one minute away.
    QTest::newRow("59 min") << std::optional(isoUtc(59 * 60)) << QStringLiteral("59分钟前")
                            << 60 * s;
    // Hours start at 60 minutes; the next text is due at 120 minutes, an hour on.
    QTest::newRow("60 min") << std::optional(isoUtc(60 * 60)) << QStringLiteral("1小时前")
                            << 3600 * s;
    // 119 minutes gives 1 hour with the rest dropped, so the text changes one minute later, at
    // 120.
    QTest::newRow("119 min truncates")
        << std::optional(isoUtc(119 * 60)) << QStringLiteral("1小时前") << 60 * s;
    QTest::newRow("23 h") << std::optional(isoUtc(23 * 3600)) << QStringLiteral("23小时前")
                          << 3600 * s;
    // 29 days is the last relative step; one day later, at 30, it turns into a date.
    QTest::newRow("29 d") << std::optional(isoUtc(29 * 86400)) << QStringLiteral("29天前")
                          << 86400 * s;
    // 30 days before noon of 15 March is 13 February; no zero padding, no year.
    QTest::newRow("30 d") << std::optional(isoUtc(30 * 86400)) << QStringLiteral("2月13日")
                          << never;
    // A date in an earlier year still shows month and day only.
    QTest::newRow("a year back") << std::optional(QStringLiteral("2025-03-05T10:00:00Z"))
                                 << QStringLiteral("3月5日") << never;
    // Without a zone the text is local time: 10:00 in Shanghai is two hours before now, where
    // read as UTC it would be in the future.
    QTest::newRow("zoneless is local") << std::optional(QStringLiteral("2026-03-15T10:00:00"))
                                       << QStringLiteral("2小时前") << 3600 * s;
    // 02:00 UTC is 10:00 in Shanghai, the same two hours back as the zoneless row.
    QTest::newRow("Z is UTC") << std::optional(QStringLiteral("2026-03-15T02:00:00Z"))
                              << QStringLiteral("2小时前") << 3600 * s;
    // Read to the millisecond, 11:29:59.999 is 30 minutes and 1 ms old, so an age of 31 minutes
    // comes 60 s less 1 ms from now.
    QTest::newRow("space and six fraction digits")
        << std::optional(QStringLiteral("2026-03-15 11:29:59.999999")) << QStringLiteral("30分钟前")
        << 60 * s - 1;
    // +0000 is read as UTC: 03:00 UTC is 11:00 local, one hour back.
    QTest::newRow("offset without colon")
        << std::optional(QStringLiteral("2026-03-15T03:00:00+0000")) << QStringLiteral("1小时前")
        << 3600 * s;
    // Text that reads as no time is shown just as it came and never changes.
    QTest::newRow("unreadable as sent") << std::optional(QStringLiteral("yesterday-ish"))
                                        << QStringLiteral("yesterday-ish") << never;
}

// Both entry points must give the same text; the change moment is compared as an absolute
// millisecond time, kNow plus the offset, or nullopt when the row says never.
void IntelLabelsTest::relativeTimes() {
    QFETCH(std::optional<QString>, text);
    QFETCH(QString, shown);
    QFETCH(qint64, changesInMs);
    QCOMPARE(fmtIntelTime(text), shown);
    const AgeText age = intelTimeAge(text);
    QCOMPARE(age.text, shown);
    const std::optional<qint64> changesAt =
        changesInMs < 0 ? std::nullopt : std::optional(kNow.toMSecsSinceEpoch() + changesInMs);
    QCOMPARE(age.changesAt, changesAt);
}

// Card 0 has no summary and card 1 only a summary, so each match must come from the fields
// present.
void IntelLabelsTest::searchMatchesPresentFieldsIgnoringCase() {
    const QList<IntelCard> cards{
        cardWith(0, QStringLiteral("MES 报价"), std::nullopt, QStringLiteral("36氪")),
        cardWith(1, std::nullopt, QStringLiteral("price cut for mes"), std::nullopt),
        cardWith(2, QStringLiteral("政策"), QStringLiteral("补贴"), QStringLiteral("工信部")),
    };
    // Collects the ids of the kept cards, in their order.
    auto titlesOf = [](const QList<IntelCard>& kept) {
        QList<qint64> ids;
        for (const IntelCard& card : kept)
            ids.append(card.id);
        return ids;
    };
    // A query of spaces alone keeps every card.
    QCOMPARE(filterIntelCards(cards, QStringLiteral("   ")).size(), 3);
    // The query is trimmed and case is ignored: "MES" matches card 0's title and card 1's
    // lowercase summary.
    QCOMPARE(titlesOf(filterIntelCards(cards, QStringLiteral(" MES "))), (QList<qint64>{0, 1}));
    // The fields are joined with one space: a query may run across them.
    QCOMPARE(titlesOf(filterIntelCards(cards, QStringLiteral("补贴 工信"))), QList<qint64>{2});
    // "报价 36" runs from the end of card 0's title into its source.
    QCOMPARE(titlesOf(filterIntelCards(cards, QStringLiteral("报价 36"))), QList<qint64>{0});
}

// An unknown category shows its own key on the accent fill. Sentiment and impact keys outside
// those handled get a fixed label, here 中性 and 影响 低, while "medium" keeps its own.
void IntelLabelsTest::pillsFallBack() {
    const IntelPill unknown = intelCategoryPill(QStringLiteral("supply"));
    QCOMPARE(unknown.label, QStringLiteral("supply"));
    QCOMPARE(unknown.fill, theme::intel::accent);
    QCOMPARE(intelCategoryPill(QStringLiteral("competitor")).label, QStringLiteral("竞品"));
    QCOMPARE(intelCategoryPill(QStringLiteral("competitor")).fill,
             theme::intel::categoryCompetitor);
    QCOMPARE(intelSentimentPill(QStringLiteral("mixed")).label, QStringLiteral("中性"));
    QCOMPARE(intelSentimentPill(QStringLiteral("negative")).text, theme::intel::negativeText);
    QCOMPARE(intelImpactPill(QStringLiteral("critical")).label, QStringLiteral("影响 低"));
    QCOMPARE(intelImpactPill(QStringLiteral("medium")).label, QStringLiteral("影响 中"));
}

// Only http and https with a host open; other schemes, a hostless https address, an empty text and
// no address all give nullopt.
void IntelLabelsTest::onlyWebSourcesOpen_data() {
    QTest::addColumn<std::optional<QString>>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << std::optional(QStringLiteral("https://example.com/a?b=1")) << true;
    QTest::newRow("http") << std::optional(QStringLiteral("http://example.com/")) << true;
    QTest::newRow("file") << std::optional(QStringLiteral("file:///etc/passwd")) << false;
    QTest::newRow("javascript") << std::optional(QStringLiteral("javascript:alert(1)")) << false;
    QTest::newRow("custom scheme") << std::optional(QStringLiteral("smb://host/share")) << false;
    QTest::newRow("no host") << std::optional(QStringLiteral("https:///path")) << false;
    QTest::newRow("empty") << std::optional(QString()) << false;
    QTest::newRow("absent") << std::optional<QString>() << false;
}

// Only sourceUrl is set; the rest of the card stays default.
void IntelLabelsTest::onlyWebSourcesOpen() {
    QFETCH(std::optional<QString>, url);
    QFETCH(bool, opens);
    IntelCard card;
    card.sourceUrl = url;
    QCOMPARE(intelSourceUrl(card).has_value(), opens);
}

QTEST_MAIN(IntelLabelsTest)
#include "tst_intel_labels.moc"
