/*
 * Keeps per-conversation row state that outlives row widgets: the setters store only unfolded runs
 * and non-empty reasons, and keepOnly prunes both against the items now shown.
 */
#include "workbench/chat_list/chat_view_state.h"

namespace torvane {

void ChatViewState::setExpanded(const FoldKey& key, bool expanded) {
    if (expanded)
        expanded_.insert(key);
    else
        expanded_.remove(key);
}

void ChatViewState::setReason(quint64 entryKey, const QString& reason) {
    if (reason.isEmpty())
        reasons_.remove(entryKey);
    else
        reasons_.insert(entryKey, reason);
}

void ChatViewState::keepOnly(const QList<DisplayItem>& items) {
    // With nothing stored there is nothing to prune, so the scan of every item is skipped.
    if (expanded_.isEmpty() && reasons_.isEmpty())
        return;
    QSet<FoldKey> runs;
    QSet<quint64> approvals;
    for (const DisplayItem& item : items) {
        if (item.isReportRun())
            runs.insert(item.foldKey());
        else if (item.entry->approval)
            approvals.insert(item.entry->key);
    }
    expanded_.intersect(runs);
    // A reason survives only while its row is still an approval row among the items.
    for (auto it = reasons_.begin(); it != reasons_.end();) {
        if (approvals.contains(it.key()))
            ++it;
        else
            it = reasons_.erase(it);
    }
}

void ChatViewState::clear() {
    expanded_.clear();
    reasons_.clear();
    // Unlike keepOnly, this also drops the exercise models.
    exercises_.clear();
}

} // namespace torvane
