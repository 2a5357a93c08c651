/*
 * Maps the strings the server sends to what the panels show, mostly through chains of exact
 * comparisons, each with a fallback for values it does not know. Nothing here keeps state; the
 * tables in payloadRows and cancelErrorText are function statics built once. linkTarget and
 * linkedApprovalId both reject ids with surrounding spaces, so a malformed id gives no id rather
 * than a wrong one.
 */
#include "panels/panel_looks.h"

#include <algorithm>

namespace torvane {

namespace {

const QString kPending = QStringLiteral("pending");

} // namespace

TagLook approvalTag(const QString& status) {
    if (status == kPending)
        return {QStringLiteral("待审批"), theme::panel::amber};
    if (status == QLatin1String("approved"))
        return {QStringLiteral("已通过"), theme::panel::green};
    if (status == QLatin1String("rejected"))
        return {QStringLiteral("已拒绝"), theme::panel::red};
    // Anything else, an empty status included, falls through to this grey tag.
    return {QStringLiteral("退回补充"), theme::panel::grey};
}

TagLook taskStatusTag(const QString& status) {
    if (status == QLatin1String("running"))
        return {QStringLiteral("执行中"), theme::panel::blue};
    if (status == QLatin1String("waiting_approval"))
        return {QStringLiteral("待审批"), theme::panel::amber};
    if (status == QLatin1String("done"))
        return {QStringLiteral("已完成"), theme::panel::green};
    if (status == QLatin1String("failed"))
        return {QStringLiteral("失败"), theme::panel::red};
    if (status == QLatin1String("cancelled"))
        return {QStringLiteral("已取消"), theme::panel::grey};
    // The unknown status itself becomes the tag's text, which is why statusTag draws plain text.
    return {status, theme::panel::grey};
}

QString priorityLabel(const QString& priority) {
    if (priority == QLatin1String("high"))
        return QStringLiteral("高");
    if (priority == QLatin1String("normal"))
        return QStringLiteral("普通");
    if (priority == QLatin1String("low"))
        return QStringLiteral("低");
    return priority;
}

QColor priorityColor(const QString& priority) {
    if (priority == QLatin1String("high"))
        return theme::panel::red.text;
    if (priority == QLatin1String("low"))
        return theme::panel::priorityLow;
    // "normal" and any unknown value share the grey text colour.
    return theme::panel::grey.text;
}

QString sourceLabel(const QString& sourceType) {
    if (sourceType == QLatin1String("approval"))
        return QStringLiteral("审批任务");
    if (sourceType == QLatin1String("goal"))
        return QStringLiteral("数字员工目标");
    if (sourceType == QLatin1String("proactive"))
        return QStringLiteral("主动汇报");
    if (sourceType == QLatin1String("entity_task"))
        return QStringLiteral("实体任务");
    return sourceType;
}

NotificationTile notificationTile(const std::optional<QString>& type) {
    // A missing type becomes an empty string, which matches no case and gets the pin.
    const QString t = type.value_or(QString());
    if (t == QLatin1String("approval_pending"))
        return {QStringLiteral("🔐"), theme::panel::amber};
    if (t == QLatin1String("approval_resolved"))
        return {QStringLiteral("✅"), theme::panel::green};
    if (t == QLatin1String("approval_returned"))
        return {QStringLiteral("↩️"), theme::panel::grey};
    if (t == QLatin1String("comment"))
        return {QStringLiteral("💬"), theme::panel::blue};
    if (t == QLatin1String("mention"))
        return {QStringLiteral("📣"), theme::panel::gold};
    if (t == QLatin1String("ai_alert"))
        return {QStringLiteral("🔋"), theme::panel::violet};
    return {QStringLiteral("📌"), theme::panel::grey};
}

LinkTarget linkTarget(const std::optional<QString>& link) {
    LinkTarget target;
    if (!link)
        return target;
    if (link->startsWith(QLatin1String("approval:")))
        target.kind = LinkTarget::Kind::approval;
    else if (link->startsWith(QLatin1String("dm:")))
        target.kind = LinkTarget::Kind::dm;
    else
        return target;
    // section takes the field between the first and second colon: "dm:42:x" gives "42", and "dm:"
    // gives an empty field.
    const QString idText = link->section(QLatin1Char(':'), 1, 1);
    // Decimal digits only (an optional sign as toLongLong reads it): " 12" or "0x1" is no id.
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok, 10);
    // toLongLong ignores surrounding whitespace, hence the checks on the first and last character;
    // isEmpty comes first because front and back need a character. An unreadable id leaves kind
    // set, so the link stays linkable with no id.
    if (ok && !idText.isEmpty() && !idText.front().isSpace() && !idText.back().isSpace())
        target.id = id;
    return target;
}

QList<QPair<QString, QString>> payloadRows(const Json& payload) {
    static const QList<QPair<const char*, QString>> labels = {
        {"note", QStringLiteral("备注")},       {"assignee", QStringLiteral("负责人")},
        {"reason", QStringLiteral("原因")},     {"due_at", QStringLiteral("截止时间")},
        {"priority", QStringLiteral("优先级")},
    };
    QList<QPair<QString, QString>> rows;
    if (!payload.is_object())
        return rows;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const QString key = qs(it.key());
        // Each payload key is matched against each name in turn; a key not in the table gives no
        // row.
        for (const auto& [name, label] : labels) {
            if (key != QLatin1String(name))
                continue;
            // A JSON null gives an empty value, so it is skipped like an empty string.
            QString value = it->is_null() ? QString() : textOf(*it);
            if (value.isEmpty() || value == QLatin1String("null") ||
                value == QLatin1String("undefined"))
                break;
            if (key == QLatin1String("priority"))
                value = priorityLabel(value);
            rows.append({label, value});
            // break stops at the first matching name, so each payload key yields at most one row.
            break;
        }
    }
    return rows;
}

QString cancelErrorText(const QString& failure) {
    static const QList<QPair<QString, QString>> known = {
        {QStringLiteral("no_permission"), QStringLiteral("无权限取消该任务")},
        {QStringLiteral("already_terminal"), QStringLiteral("任务已处于终态，无法取消")},
        {QStringLiteral("task_card_not_found"), QStringLiteral("任务不存在或已删除")},
        {QStringLiteral("unsupported_source_type"), QStringLiteral("该来源类型暂不支持取消")},
    };
    for (const auto& [key, text] : known) {
        // Substring match in table order: a failure text holding two keys gets the first key's
        // message.
        if (failure.contains(key))
            return text;
    }
    // An unrecognised failure keeps its raw text after the prefix.
    return QStringLiteral("取消失败：") + failure;
}

std::optional<qint64> linkedApprovalId(const TaskCard& card) {
    if (card.sourceType != QLatin1String("approval"))
        return std::nullopt;
    bool ok = false;
    const qint64 id = card.sourceId.toLongLong(&ok, 10);
    // Comparing with the trimmed text rejects " 7" and "7 ", which toLongLong would otherwise
    // accept.
    if (!ok || card.sourceId.trimmed() != card.sourceId)
        return std::nullopt;
    return id;
}

bool offersQuickDecision(const TaskCard& card) {
    // Another kind of card waiting for something has a source id of its own: read as an
    // approval's id it would decide an unrelated approval.
    return card.status == QLatin1String("waiting_approval") &&
           card.sourceType == QLatin1String("approval");
}

bool offersCancel(const TaskCard& card) {
    // A card marked cancellable still offers no cancel once it is done, cancelled or failed.
    return card.canCancel && card.status != QLatin1String("done") &&
           card.status != QLatin1String("cancelled") && card.status != QLatin1String("failed");
}

std::optional<QString> attachmentSizeText(const std::optional<qint64>& bytes) {
    if (!bytes)
        return std::nullopt;
    // Divided as a double: 1536 bytes gives "1.5 KB", 0 gives "0.0 KB".
    return QString::number(double(*bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

double progressShare(qint64 percent) {
    // 150 gives 1.0, -20 gives 0.0, 45 gives 0.45.
    return std::clamp(double(percent) / 100.0, 0.0, 1.0);
}

} // namespace torvane
