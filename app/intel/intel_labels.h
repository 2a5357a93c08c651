#pragma once

#include "api/panel_records.h"
#include "platform/clock.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace torvane {

// A small rounded label of a card: its text and colours.
struct IntelPill {
    QString label;
    QColor text;
    QColor fill;
};

// The category keys of the chips, in their order ("all" first).
const QList<QString>& intelCategoryKeys();
// "全部", "舆情", "竞品", "行业", or the key itself for any other category.
QString intelCategoryLabel(const QString& key);
// White text on the category's colour; blue for a category the panel does not know.
IntelPill intelCategoryPill(const QString& key);
// A value outside the tables reads as "neutral" and "low".
IntelPill intelSentimentPill(const QString& sentiment);
IntelPill intelImpactPill(const QString& impactLevel);

// A server time relative to `Clock`: "刚刚", "N分钟前", "N小时前", "N天前" or "M月D日". A time
// without zone is local time. Absent or empty text gives ""; unreadable text comes back as it is.
QString fmtIntelTime(const std::optional<QString>& text);
// The same text, and when it next changes: as the age reaches the next whole minute, hour or
// day; never once it reads as a date, nor for absent or unreadable text.
AgeText intelTimeAge(const std::optional<QString>& text);

// "加载失败：" and a failed load's text, cut to a line: the text is the server's, never a page.
QString intelLoadFailure(const QString& failure);

// The cards whose title, summary and source (those present, joined by spaces) hold the
// trimmed query, ignoring case; every card for an empty query.
QList<IntelCard> filterIntelCards(const QList<IntelCard>& cards, const QString& query);

// The card's source address when it may be opened in the browser (http or https with a host).
std::optional<QUrl> intelSourceUrl(const IntelCard& card);

} // namespace torvane
