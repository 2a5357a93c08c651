/*
 * Maps intelligence card fields to the texts and colours the panel shows, and holds the list's
 * text filter, the source address check and the failure line. Category, sentiment and impact go
 * through fixed tables with a fallback for unknown values. intelTimeAge turns a server time into a
 * relative text plus the moment that text next changes, which the card and detail views use to
 * update their time labels.
 */
#include "intel/intel_labels.h"

#include "api/url_path.h"
#include "platform/clock.h"
#include "ui/theme.h"
#include "util/time_helpers.h"

#include <QDateTime>
#include <QUrl>

namespace torvane {

const QList<QString>& intelCategoryKeys() {
    static const QList<QString> keys{QStringLiteral("all"), QStringLiteral("public"),
                                     QStringLiteral("competitor"), QStringLiteral("industry")};
    return keys;
}

QString intelCategoryLabel(const QString& key) {
    if (key == QLatin1String("all"))
        return QStringLiteral("全部");
    if (key == QLatin1String("public"))
        return QStringLiteral("舆情");
    if (key == QLatin1String("competitor"))
        return QStringLiteral("竞品");
    if (key == QLatin1String("industry"))
        return QStringLiteral("行业");
    // An unknown key shows as itself, so a category outside this table still gets a readable pill.
    return key;
}

IntelPill intelCategoryPill(const QString& key) {
    QColor fill = theme::intel::accent;
    if (key == QLatin1String("public"))
        fill = theme::intel::categoryPublic;
    else if (key == QLatin1String("competitor"))
        fill = theme::intel::categoryCompetitor;
    else if (key == QLatin1String("industry"))
        fill = theme::intel::categoryIndustry;
    return {intelCategoryLabel(key), theme::intel::pillText, fill};
}

IntelPill intelSentimentPill(const QString& sentiment) {
    if (sentiment == QLatin1String("positive"))
        return {QStringLiteral("正面"), theme::intel::positiveText, theme::intel::positiveFill};
    if (sentiment == QLatin1String("negative"))
        return {QStringLiteral("负面"), theme::intel::negativeText, theme::intel::negativeFill};
    return {QStringLiteral("中性"), theme::intel::neutralText, theme::intel::neutralFill};
}

IntelPill intelImpactPill(const QString& impactLevel) {
    if (impactLevel == QLatin1String("high"))
        return {QStringLiteral("影响 高"), theme::intel::negativeText, theme::intel::negativeFill};
    if (impactLevel == QLatin1String("medium"))
        return {QStringLiteral("影响 中"), theme::intel::mediumText, theme::intel::mediumFill};
    return {QStringLiteral("影响 低"), theme::intel::neutralText, theme::intel::neutralFill};
}

AgeText intelTimeAge(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return {};
    const std::optional<QDateTime> time = parseTimeAsItStands(*text);
    // Unreadable text has no age, so it is shown as received and never rescheduled.
    if (!time)
        return {*text, std::nullopt};
    constexpr qint64 minute = 60000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    const qint64 at = time->toMSecsSinceEpoch();
    const qint64 age = Clock::nowMs() - at;
    // Integer division truncates, so each unit counts only whole ones. A time in the future gives
    // a zero or negative count and falls into the first case.
    const qint64 minutes = age / minute;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    // Each text holds until the age reaches the next whole unit (a future time reads "刚刚"
    // until it is a minute old).
    if (minutes < 1)
        return {QStringLiteral("刚刚"), at + minute};
    // Aged 42.5 minutes: minutes is 42, the text is 42分钟前, and it changes at at + 43 minutes. Aged
    // 3 h 10 min: minutes is 190 and hours is 3, so the text changes at at + 4 hours.
    if (minutes < 60)
        return {QString::number(minutes) + QStringLiteral("分钟前"), at + (minutes + 1) * minute};
    if (hours < 24)
        return {QString::number(hours) + QStringLiteral("小时前"), at + (hours + 1) * hour};
    if (days < 30)
        return {QString::number(days) + QStringLiteral("天前"), at + (days + 1) * day};
    // From 30 days on, the text is the parsed time's month and day, which no later tick changes.
    return {QStringLiteral("%1月%2日").arg(time->date().month()).arg(time->date().day()),
            std::nullopt};
}

QString fmtIntelTime(const std::optional<QString>& text) {
    return intelTimeAge(text).text;
}

QList<IntelCard> filterIntelCards(const QList<IntelCard>& cards, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return cards;
    QList<IntelCard> kept;
    for (const IntelCard& card : cards) {
        QStringList parts;
        // Absent fields are left out, so no placeholder text joins the searched string. Because
        // the fields are joined with spaces, a query can also match across a field boundary.
        for (const std::optional<QString>* field : {&card.title, &card.summary, &card.source}) {
            if (*field)
                parts.append(**field);
        }
        if (parts.join(QLatin1Char(' ')).toLower().contains(q))
            kept.append(card);
    }
    return kept;
}

std::optional<QUrl> intelSourceUrl(const IntelCard& card) {
    if (!card.sourceUrl || card.sourceUrl->isEmpty())
        return std::nullopt;
    // A parsed address still has to pass isWebUrl before it is offered.
    const QUrl url(*card.sourceUrl, QUrl::StrictMode);
    if (!isWebUrl(url))
        return std::nullopt;
    return url;
}

QString intelLoadFailure(const QString& failure) {
    constexpr qsizetype kMaxFailureChars = 300;
    // A 350-character failure keeps its first 300 characters plus one closing mark; one of 300
    // characters or fewer stays whole.
    return QStringLiteral("加载失败：") + (failure.size() <= kMaxFailureChars
                                               ? failure
                                               : failure.left(kMaxFailureChars) + QChar(0x2026));
}

} // namespace torvane
