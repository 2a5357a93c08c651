#pragma once

#include "api/panel_records.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace torvane {

// One of the three views of the queue pane: its server key and its texts.
struct ReceptionScope {
    QString key; // "pending", "all" or "leads"
    QString label;
    QString subHeader;
    QString emptyText;
};

// The scopes in the order of the toggle ("pending" first).
const QList<ReceptionScope>& receptionScopes();
// The scope with this key; "pending" for any other key.
const ReceptionScope& receptionScope(const QString& key);

// A lead's status as a badge: its label and the colour of its text and outline. An unknown or
// absent status has an empty label in grey.
struct LeadBadge {
    QString label;
    QColor color;
};
LeadBadge leadStatusBadge(const std::optional<QString>& status);

// How a transcript line is drawn: the visitor on the left, a colleague or the AI on the right.
struct ReceptionBubbleLook {
    enum class Side { left, right };
    QString label; // "官网访客", "人工同事" or "AI 接待"
    Side side = Side::left;
    QColor fill;
    QColor text;
};
ReceptionBubbleLook receptionBubbleLook(const ReceptionMessage& message);

// "MM-DD HH:mm" in local time, the text read as it stands (no zone: local time). Absent or
// empty text gives ""; unreadable text comes back as it is.
QString fmtReceptionTime(const std::optional<QString>& text);

// The texts of one queue row. Lead rows have a status badge and a second line only when there
// is something for it; session rows have three lines.
struct ReceptionRowTexts {
    QString avatar;
    QString title;
    std::optional<LeadBadge> badge; // leads only
    QString time;
    QString second; // empty: no second line (leads)
    QString third;  // sessions only
};
ReceptionRowTexts receptionRowTexts(const ReceptionSession& session, const QString& scope);

// A lead's name: the visitor name, else the company, else "访客 #" and its session id.
QString receptionLeadName(const ReceptionSession& session);

// The chat pane's header for the selected session, addressed by its `id`.
QString receptionChatHeader(const std::optional<ReceptionSession>& selected);

} // namespace torvane
