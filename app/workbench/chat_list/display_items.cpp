/*
 * Splits the chat rows into display items in one pass: a non-report row becomes its own item, and
 * a report row joins the run item just before it when that run ends at its index, else starts a
 * new run.
 */
#include "workbench/chat_list/display_items.h"

namespace torvane {

namespace {

bool isReportRow(const ChatEntryPtr& entry) {
    return entry->message && entry->message->isReport();
}

} // namespace

FoldKey DisplayItem::foldKey() const {
    const ChatEntryPtr& last = reports.last();
    // Calls last() on reports, so it may only be asked of a run item, whose list is never empty.
    return FoldKey{start, static_cast<int>(reports.size()), last->message->id.value_or(0)};
}

QList<DisplayItem> displayItems(const QList<ChatEntryPtr>& entries) {
    QList<DisplayItem> items;
    items.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const ChatEntryPtr& entry = entries[i];
        if (!isReportRow(entry)) {
            items.append(DisplayItem{entry, {}, i});
            continue;
        }
        if (!items.isEmpty() && items.last().isReportRun() &&
            items.last().start + items.last().reports.size() == i) {
            items.last().reports.append(entry);
            continue;
        }
        items.append(DisplayItem{nullptr, {entry}, i});
    }
    return items;
}

} // namespace torvane
