#pragma once

#include "api/panel_records.h"
#include "panels/list_panel_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace torvane {

class CardList;
class TaskDetailDialog;

// The task board: four status columns over the user's task cards, a search on the server
// (300 ms after the last keystroke), quick decisions on the cards that wait for an approval,
// and the task detail for any card. Only the newest load's reply is shown; a failed load says
// so instead of showing empty columns.
class TaskBoardDialog : public ListPanelDialog {
    Q_OBJECT
public:
    // Opens the chat with a digital employee (the workbench's own; not awaited).
    using OpenSession = std::function<void(qint64 digitalEmployeeId)>;

    TaskBoardDialog(AppState* session, OpenSession onOpenSession, QWidget* parent = nullptr);

    struct Column {
        QString key;
        QStringList statuses;
    };
    static const QList<Column>& columns();

    const QList<TaskCard>& cards() const { return cards_; }
    const QString& query() const { return query_; }
    QLineEdit* searchField() const { return search_; }
    // The column of that key (null while the columns are not shown).
    CardList* columnList(const QString& key) const;

    QCoro::Task<void> load();
    QCoro::Task<void> resolve(TaskCard card, QString decision);
    TaskDetailDialog* openDetail(const TaskCard& card);

    static constexpr int kSearchDebounceMs = 300;

protected:
    void firstShown() override;

private:
    void redraw() override;
    // Builds the board's empty columns (board_); fillColumns puts the cards in.
    void buildColumns();
    void fillColumns();
    QWidget* tile(const TaskCard& card);
    void onSearch();

    OpenSession onOpenSession_;
    QList<TaskCard> cards_;
    QString query_;
    QLineEdit* search_;
    QTimer debounce_;
    QLabel* count_;
    struct ColumnView {
        QString key;
        QLabel* count = nullptr;
        QLabel* none = nullptr;
        CardList* list = nullptr;
    };
    QWidget* board_ = nullptr;
    QList<ColumnView> columnViews_;                // in the order of columns()
    QList<QPair<QString, CardList*>> columnLists_; // the columns that hold cards, while shown
};

} // namespace torvane
