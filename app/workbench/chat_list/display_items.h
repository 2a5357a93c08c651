#pragma once

#include "workbench/model/workbench_types.h"

#include <QHashFunctions>
#include <QList>

namespace torvane {

// Names one run of report messages: where it starts in the row list, how long it is and the id
// of its last message (0 without one). A run that grows or moves gets another key.
struct FoldKey {
    int start = 0;
    int length = 0;
    qint64 lastId = 0;
    bool operator==(const FoldKey&) const = default;
};
inline size_t qHash(const FoldKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.start, key.length, key.lastId);
}

// One item of the message list: a row that is not a report, or a maximal run of consecutive
// report messages (a run of one included).
struct DisplayItem {
    ChatEntryPtr entry;          // the row; null for a run
    QList<ChatEntryPtr> reports; // the run, oldest first
    int start = 0;               // index of the (first) row in the row list

    bool isReportRun() const { return !entry; }
    FoldKey foldKey() const;
};

// The display items of the rows, in order. An approval row is not a report.
QList<DisplayItem> displayItems(const QList<ChatEntryPtr>& entries);

} // namespace torvane
