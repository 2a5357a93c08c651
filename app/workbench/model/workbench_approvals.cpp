/*
 * Sends a decision on a row's pending approval and reports how it went through showError. While
 * the request runs, the approval id stays in resolvingApprovals_, so repeat clicks return early.
 * The row's version is bumped and it is touched both before and after the request, so it redraws
 * as in progress and again once settled.
 */
#include "workbench/model/workbench_screen_state.h"

#include "api/outcome.h"
#include "session/app_state.h"

namespace torvane {

QCoro::Task<void> WorkbenchScreenState::resolveApproval(ChatEntryPtr entry, QString decision,
                                                        std::optional<QString> reason) {
    if (!entry || !entry->approval || !mounted() || !app_)
        co_return;
    const qint64 approvalId = entry->approval->id;
    // A double click sends one decision: the second waits for nothing.
    if (resolvingApprovals_.contains(approvalId))
        co_return;
    QPointer<WorkbenchScreenState> self(this);
    const std::shared_ptr<ApiClient> api = app_->api;
    const auto shownAgain = [this, entry] {
        ++entry->version;
        touch(WorkbenchAspect::Rows, entry);
    };
    resolvingApprovals_.insert(approvalId);
    shownAgain();
    const Outcome<void> decided =
        co_await outcomeOf(api->resolveApproval(approvalId, decision, reason));
    if (!self)
        co_return;
    // The id leaves the set before the mounted test, so a later decision on the same approval is
    // not blocked after this one ends.
    resolvingApprovals_.remove(approvalId);
    if (!mounted())
        co_return;
    shownAgain();
    if (!decided.ok())
        showError(QStringLiteral("操作失败：") + decided.failure());
    else if (decision == QLatin1String("approved"))
        showError(QStringLiteral("已批准"));
    else
        showError(QStringLiteral("已拒绝"));
}

} // namespace torvane
