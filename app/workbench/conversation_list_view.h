#pragma once

#include "workbench/model/workbench_types.h"
#include "workbench/sidebar/sidebar_rows.h"

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QStackedLayout;

namespace torvane {

class SidebarRowList;
class SidebarRowView;
class WorkbenchScreenState;

// The workbench's left column: the search field over the pane that the pane mode names (the
// main pane, the colleague chats or the groups), a spinner while a shown list load runs, or
// the pane's empty text. A click opens a row; the arrow keys move the highlight and open
// conversation rows; Enter opens the highlighted conversation.
class ConversationListView : public QWidget {
    Q_OBJECT
public:
    explicit ConversationListView(WorkbenchScreenState& state, QWidget* parent = nullptr);

    void refresh(const WorkbenchChanges& changes);
    SidebarRowList* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* emptyLabel() const { return empty_; }
    // The index of a row of the shown pane, or -1.
    int rowOf(SidebarTarget target, qint64 id) const;
    int rowOf(ConvKind kind, qint64 id) const;
    // The row's widget (built while near the viewport), or null.
    SidebarRowView* rowWidget(int index) const;
    // Chooses a row as a click does.
    void activateRow(int index);

    static constexpr int kWidth = 300;

private:
    void rebuild();
    void onKey(int key, bool* handled);

    WorkbenchScreenState& state_;
    QLineEdit* search_;
    QAction* clear_;
    QStackedLayout* stack_;
    SidebarRowList* list_;
    QLabel* empty_;
};

} // namespace torvane
