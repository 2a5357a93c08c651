#pragma once

#include "workbench/conversation_row.h"
#include "workbench/workbench_types.h"

#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QStackedLayout;

namespace torvane {

class WorkbenchScreenState;

// The left column: the digital employees, the colleague chats and the groups, each row with
// its avatar, name, last message and time. A click (or Enter) opens the conversation. While
// the first list load runs, a spinner stands in for the rows.
class ConversationListView : public QWidget {
    Q_OBJECT
public:
    explicit ConversationListView(WorkbenchScreenState& state, QWidget* parent = nullptr);

    void refresh(const WorkbenchChanges& changes);
    QListWidget* list() const { return list_; }
    // The row of a conversation, or -1 (kind and the employee, chat or group id).
    int rowOf(ConvKind kind, qint64 id) const;
    // Opens the conversation of a row, as a click does.
    void activateRow(int row);

private:
    enum Role { KindRole = Qt::UserRole + 1, IdRole };
    using Line = ConversationLine;
    QList<Line> lines() const;
    void rebuild();
    void markSelection();
    void addHeader(const QString& text);
    void addRow(const Line& line);

    WorkbenchScreenState& state_;
    QStackedLayout* stack_;
    QListWidget* list_;
    QList<Line> shown_; // what the list widget holds
};

} // namespace torvane
