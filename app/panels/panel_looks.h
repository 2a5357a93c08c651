#pragma once

#include "api/panel_records.h"
#include "ui/theme.h"
#include "util/json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace torvane {

// What the collaboration panels show for the values the server sends: tags, labels, tiles,
// payload rows, link targets and error texts. Pure functions, one table each.

struct TagLook {
    QString text;
    theme::panel::Pair colors;
};

// An approval's status: any value but the three known ones reads "退回补充".
TagLook approvalTag(const QString& status);
// A task card's status: any value but the five known ones is shown as it is, in grey.
TagLook taskStatusTag(const QString& status);

// "高", "普通", "低", or the value itself; and the colour of the board's priority chip.
QString priorityLabel(const QString& priority);
QColor priorityColor(const QString& priority);
// "审批任务", "数字员工目标", "主动汇报", "实体任务", or the source type itself.
QString sourceLabel(const QString& sourceType);

// The notification's tile: its mark and colours ("📌" in grey for an unknown type or none).
struct NotificationTile {
    QString mark;
    theme::panel::Pair colors;
};
NotificationTile notificationTile(const std::optional<QString>& type);

// Where a notification's link leads: "approval:<id>" or "dm:<id>", the id being the text up to
// a second ":" read as a decimal integer. `linkable` is true for both prefixes, with or without
// a readable id.
struct LinkTarget {
    enum class Kind { none, approval, dm };
    Kind kind = Kind::none;
    std::optional<qint64> id;
    bool linkable() const { return kind != Kind::none; }
};
LinkTarget linkTarget(const std::optional<QString>& link);

// The detail's payload rows, in the payload's own order: only the known keys, with their
// labels; empty, "null" and "undefined" values are left out; a priority shows its label.
QList<QPair<QString, QString>> payloadRows(const Json& payload);

// The message of a refused cancel, from the failure's text.
QString cancelErrorText(const QString& failure);

// The approval a task card waits for: its source id as a decimal integer, for a card whose
// source is an approval; nothing for any other card (its source id names something else).
std::optional<qint64> linkedApprovalId(const TaskCard& card);
// Whether the board offers "通过" and "拒绝" on the card.
bool offersQuickDecision(const TaskCard& card);
// Whether the detail offers "取消任务".
bool offersCancel(const TaskCard& card);

// "<size / 1024 with one decimal> KB"; nothing when the size is unknown.
std::optional<QString> attachmentSizeText(const std::optional<qint64>& bytes);

// The detail's progress: the bar's share (0..1) of a percentage that may lie outside 0..100.
double progressShare(qint64 percent);

} // namespace torvane
