#pragma once

#include "education/message_exercises.h"
#include "workbench/chat_list/display_items.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace torvane {

// What the user did to the rows of one open conversation that must outlive the row widgets
// (which the list builds only near the viewport): which report runs are unfolded and the
// rejection reasons typed into approval cards. A conversation switch starts a new one.
class ChatViewState {
public:
    bool expanded(const FoldKey& key) const { return expanded_.contains(key); }
    void setExpanded(const FoldKey& key, bool expanded);

    // By the approval row's key.
    QString reason(quint64 entryKey) const { return reasons_.value(entryKey); }
    void setReason(quint64 entryKey, const QString& reason);

    // The exercises under the messages, by row key.
    MessageExercisesRegistry& exercises() { return exercises_; }

    // Forgets what belongs to runs and rows no longer shown.
    void keepOnly(const QList<DisplayItem>& items);
    void clear();

private:
    QSet<FoldKey> expanded_;
    QHash<quint64, QString> reasons_;
    MessageExercisesRegistry exercises_;
};

} // namespace torvane
