/*
 * Turns an approval's action key into its display label. A fixed table gives the Chinese names of
 * known keys, and any other key is shown with its word separators turned into spaces.
 */
#include "workbench/approval_action_name.h"

#include <QHash>

namespace torvane {

QString approvalActionName(const std::optional<QString>& action) {
    // An absent key and an empty key both give the dash, and neither reaches the table.
    if (!action || action->isEmpty())
        return QStringLiteral("—");
    // Built once, on the first call. The lookup is exact and case-sensitive, so "Order_Create"
    // misses the table and is shown as "Order Create".
    static const QHash<QString, QString> names{
        {QStringLiteral("purchase_reimbursement_submit"), QStringLiteral("采购报销提交")},
        {QStringLiteral("purchase_reimbursement"), QStringLiteral("采购报销")},
        {QStringLiteral("travel_reimbursement"), QStringLiteral("差旅报销")},
        {QStringLiteral("travel_reimbursement_submit"), QStringLiteral("差旅报销提交")},
        {QStringLiteral("reimbursement_submit"), QStringLiteral("报销提交")},
        {QStringLiteral("invoice_submit"), QStringLiteral("发票提交")},
        {QStringLiteral("payment_release"), QStringLiteral("付款放行")},
        {QStringLiteral("order_create"), QStringLiteral("创建订单")},
        {QStringLiteral("contract_sign"), QStringLiteral("合同签署")},
        {QStringLiteral("salary_release"), QStringLiteral("工资发放")},
        {QStringLiteral("deliverable_review"), QStringLiteral("产出物审核")},
        {QStringLiteral("business_write"), QStringLiteral("写操作审批")},
        {QStringLiteral("agent_permission"), QStringLiteral("Agent 写权限")},
    };
    const auto known = names.constFind(*action);
    if (known != names.constEnd())
        return *known;
    QString shown = *action;
    // Both replacements run on the same string in turn, so "refund_request-v2" becomes "refund
    // request v2"; letters and case are kept.
    shown.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    return shown;
}

} // namespace torvane
