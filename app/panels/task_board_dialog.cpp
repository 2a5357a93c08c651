/*
 * Shows the user's task cards as a row of status columns and keeps them in step with the server.
 * Opening the dialog and each debounced search start load(), which fetches the cards for the
 * trimmed query, stores them in cards_ and calls redraw(). redraw builds the columns through
 * buildColumns when the board is not the shown body, and refills them through fillColumns on every
 * reload. Tiles open a TaskDetailDialog, and approve or reject buttons on tiles call resolve(),
 * which reloads after a successful decision. columnViews_ is indexed like columns(), and
 * columnLists_ lists only the columns that currently hold cards.
 */
#include "panels/task_board_dialog.h"

#include "api/api_client.h"
#include "api/outcome.h"
#include "panels/card_list.h"
#include "panels/panel_widgets.h"
#include "panels/task_detail_dialog.h"
#include "platform/timing.h"
#include "ui/icons.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Builds the thin bar shown on a tile. The 0–1000 range gives finer steps than whole percents: a
// progressShare of 0.425 sets the value 425.
QProgressBar* progressBar(qint64 percent) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("taskProgress"));
    bar->setRange(0, 1000);
    bar->setValue(int(progressShare(percent) * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setStyleSheet(theme::styleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }"),
        {theme::neutralFill, theme::primary}));
    return bar;
}

} // namespace

// Each column key is also the status whose tag heads the column. A card lands in the column whose
// statuses contain its status, so "failed" cards sit under "cancelled". A status in no list is
// counted by the title pill but shown in no column.
const QList<TaskBoardDialog::Column>& TaskBoardDialog::columns() {
    static const QList<Column> all = {
        {QStringLiteral("running"), {QStringLiteral("running")}},
        {QStringLiteral("waiting_approval"), {QStringLiteral("waiting_approval")}},
        {QStringLiteral("done"), {QStringLiteral("done")}},
        {QStringLiteral("cancelled"), {QStringLiteral("cancelled"), QStringLiteral("failed")}},
    };
    return all;
}

TaskBoardDialog::TaskBoardDialog(AppState* session, OpenSession onOpenSession, QWidget* parent)
    : ListPanelDialog(session, QStringLiteral("🗂 任务看板"), QSize(920, 540), parent)
    , onOpenSession_(std::move(onOpenSession))
    , search_(new QLineEdit)
    , count_(pill(QStringLiteral("0 条"))) {
    setObjectName(QStringLiteral("taskBoardDialog"));
    titleTrailing()->addWidget(count_);
    search_->setObjectName(QStringLiteral("taskSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索任务…"));
    search_->setFixedSize(220, 36);
    search_->setFont(theme::font(13));
    search_->addAction(icons::get(QStringLiteral("search")), QLineEdit::LeadingPosition);
    search_->setStyleSheet(
        theme::styleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid %1; "
                                         "border-radius: 8px; padding: 0 8px; }"),
                          {theme::panel::cardBorder}));
    titleEnd()->addWidget(search_);

    // Each keystroke restarts this single-shot timer, so only the text present when it finally
    // fires becomes query_ and is searched. Until then load() still reads the previous query_.
    debounce_.setSingleShot(true);
    connect(&debounce_, &QTimer::timeout, this, [this] {
        query_ = search_->text();
        startDetached(lcWorkbench, "searching the tasks", load());
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { onSearch(); });

    addAction(QStringLiteral("关闭"), QStringLiteral("close"));
    connect(actions(), &QDialogButtonBox::clicked, this, &QDialog::reject);
}

void TaskBoardDialog::firstShown() {
    startDetached(lcWorkbench, "loading the tasks", load());
}

void TaskBoardDialog::onSearch() {
    // Restarting drops the pending timeout, so typing "abc" quickly gives one search for "abc"
    // rather than three.
    debounce_.start(Timing::scaledMs(std::chrono::milliseconds(kSearchDebounceMs)));
}

// Linear search over the columns that hold cards. A key of an empty column returns null. Any key
// returns null while loading or showing a failure, because redraw clears the list then.
CardList* TaskBoardDialog::columnList(const QString& key) const {
    for (const auto& [columnKey, list] : columnLists_) {
        if (columnKey == key)
            return list;
    }
    return nullptr;
}

QCoro::Task<void> TaskBoardDialog::load() {
    // beginLoad is passed sequence, and endLoad is later checked against the same value. Without a
    // client nothing is fetched and the view is left as it is.
    int sequence = 0;
    // The QPointer notices if the dialog was destroyed while the request was pending, so nothing
    // is touched on a deleted object after co_await.
    QPointer<TaskBoardDialog> self(this);
    const std::shared_ptr<ApiClient> api = beginLoad(sequence);
    if (!api)
        co_return;
    const Outcome<TaskListResult> listed = co_await outcomeOf(api->tasks(query_.trimmed()));
    // An older search answered late must not replace the newer one's cards.
    if (!self || !endLoad(sequence, listed.ok() ? std::nullopt : std::optional(listed.failure())))
        co_return;
    // On failure the old cards are dropped, so the count pill reads 0 next to the failure view.
    cards_ = listed.ok() ? listed.value().cards : QList<TaskCard>();
    redraw();
}

// card and decision are taken by value because the coroutine keeps using them across co_await,
// after the tile that called it may have been rebuilt.
QCoro::Task<void> TaskBoardDialog::resolve(TaskCard card, QString decision) {
    // Re-checked here because resolve is public. Cards that offer no quick decision are ignored
    // without a message.
    if (!offersQuickDecision(card))
        co_return;
    const std::optional<qint64> approvalId = linkedApprovalId(card);
    if (!approvalId) {
        showMessage(QStringLiteral("无法解析审批 ID"));
        co_return;
    }
    // With no current client nothing is sent and no message is shown.
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    QPointer<TaskBoardDialog> self(this);
    const Outcome<void> decided =
        co_await outcomeOf(api->resolveApproval(*approvalId, decision, std::nullopt));
    // Both checks are needed: the dialog may be deleted, or still alive but closed, and in neither
    // case should a message appear.
    if (!self || isClosed())
        co_return;
    if (!decided.ok()) {
        showMessage(QStringLiteral("操作失败：") + decided.failure());
        co_return;
    }
    showMessage(decision == QLatin1String("approved") ? QStringLiteral("已通过")
                                                      : QStringLiteral("已拒绝"));
    // Reloading moves the decided card into its new column. The load is awaited, so it runs within
    // this same task.
    co_await load();
}

TaskDetailDialog* TaskBoardDialog::openDetail(const TaskCard& card) {
    auto* detail = new TaskDetailDialog(session(), card, onOpenSession_, this);
    // The detail is parented to the board and deletes itself once closed.
    detail->setAttribute(Qt::WA_DeleteOnClose);
    connect(detail, &TaskDetailDialog::taskCancelled, this,
            [this] { showMessage(QStringLiteral("已取消任务")); });
    // Any other result, such as closing after a decision or a cancellation, reloads the board so
    // the changed card shows its new status. Nothing happens if the board itself was closed first.
    connect(detail, &QDialog::finished, this, [this](int result) {
        if (isClosed())
            return;
        // The task's chat is open in the workbench: the board goes too.
        if (result == TaskDetailDialog::kChatOpened) {
            reject();
            return;
        }
        startDetached(lcWorkbench, "loading the tasks", load());
    });
    detail->open();
    return detail;
}

void TaskBoardDialog::redraw() {
    // The count is set before the loading check, so while a load runs it still shows the previous
    // number of cards.
    count_->setText(QString::number(cards_.size()) + QStringLiteral(" 条"));
    if (isLoading()) {
        showLoading();
        return;
    }
    // Cleared before every branch so columnList returns null while loading or on failure.
    // fillColumns adds back the columns it fills.
    columnLists_.clear();
    if (failure()) {
        showLoadFailure(*failure());
        return;
    }
    // A reload keeps the columns: cards whose record did not change stay built.
    if (!board_ || body() != board_)
        buildColumns();
    fillColumns();
    showBody(board_);
}

void TaskBoardDialog::buildColumns() {
    // The old views are dropped first, so columnViews_ keeps exactly one entry per column, in
    // columns() order, which fillColumns relies on.
    columnViews_.clear();
    board_ = new QWidget;
    board_->setObjectName(QStringLiteral("taskColumns"));
    auto* row = new QHBoxLayout(board_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const Column& column : columns()) {
        auto* frame = new CardFrame(
            CardFrame::Look{theme::panel::columnFill, theme::panel::cardBorder, 10, {}, false});
        frame->setObjectName(QStringLiteral("column-") + column.key);
        auto* columnLayout = new QVBoxLayout(frame);
        columnLayout->setContentsMargins(8, 10, 8, 8);
        columnLayout->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->addWidget(statusTag(taskStatusTag(column.key)));
        ColumnView view;
        view.key = column.key;
        view.count = plainLabel(QString(), 12, QFont::DemiBold, theme::textSecondary);
        view.count->setObjectName(QStringLiteral("columnCount"));
        head->addWidget(view.count);
        head->addStretch();
        columnLayout->addLayout(head);
        view.none = plainLabel(QStringLiteral("暂无"), 12, QFont::Normal, theme::textMuted);
        view.none->setObjectName(QStringLiteral("columnEmpty"));
        // This label and the card list below are never visible together; fillColumns switches
        // between them on each fill.
        columnLayout->addWidget(view.none, 0, Qt::AlignHCenter);
        // Takes the column's height while the list is hidden; the list takes it otherwise.
        columnLayout->addStretch();
        view.list = new CardList;
        view.list->setObjectName(QStringLiteral("columnCards"));
        view.list->setBackground(theme::panel::columnFill);
        columnLayout->addWidget(view.list, 1);
        columnViews_.append(view);
        row->addWidget(frame, 1);
    }
}

void TaskBoardDialog::fillColumns() {
    // i indexes columnViews_ and columns() alike. That holds only because buildColumns appended
    // one view per column in that order.
    for (qsizetype i = 0; i < columnViews_.size(); ++i) {
        const ColumnView& view = columnViews_[i];
        QList<TaskCard> held;
        for (const TaskCard& card : cards_) {
            if (columns()[i].statuses.contains(card.status))
                held.append(card);
        }
        view.count->setText(QString::number(held.size()));
        view.none->setVisible(held.isEmpty());
        view.list->setVisible(!held.isEmpty());
        // Cards are keyed by their id. The tile factory captures held by value, so it still has
        // this column's cards when called after the loop moves on.
        view.list->setCards(
            held, [](const TaskCard& card) { return card.id; },
            [this, held](int index) { return tile(held[index]); });
        if (!held.isEmpty())
            columnLists_.append({view.key, view.list});
    }
}

QWidget* TaskBoardDialog::tile(const TaskCard& card) {
    auto* tile = new ClickableCard(true);
    tile->setObjectName(QStringLiteral("taskTile"));
    // The task id stays on the tile widget as the "taskId" property, next to the "#id" shown in
    // the title.
    tile->setProperty("taskId", card.id);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* title = new ElidedLabel(QStringLiteral("#%1  ").arg(card.id) + card.title, 2,
                                  theme::font(13, QFont::Bold), theme::textPrimary);
    title->setObjectName(QStringLiteral("taskTitle"));
    column->addWidget(title);
    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    tags->addWidget(statusTag(taskStatusTag(card.status)));
    QLabel* priority = plainLabel(QStringLiteral("优先级 ") + priorityLabel(card.priority), 11,
                                  QFont::DemiBold, priorityColor(card.priority));
    priority->setObjectName(QStringLiteral("priorityChip"));
    tags->addWidget(priority);
    tags->addStretch();
    column->addLayout(tags);
    auto* source = new ElidedLabel(sourceLabel(card.sourceType) +
                                       QStringLiteral(" · DE#%1").arg(card.digitalEmployeeId),
                                   1, theme::font(11), theme::textHint);
    source->setObjectName(QStringLiteral("taskSource"));
    column->addWidget(source);
    // The bar appears only when the card carries a progress value; other tiles are shorter.
    if (card.progress)
        column->addWidget(progressBar(*card.progress));
    if (offersQuickDecision(card)) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        QPushButton* approve = textButton(QStringLiteral("通过"), theme::panel::green.text);
        approve->setObjectName(QStringLiteral("quickApprove"));
        QPushButton* reject = textButton(QStringLiteral("拒绝"), theme::panel::red.text);
        reject->setObjectName(QStringLiteral("quickReject"));
        buttons->addWidget(approve, 1);
        buttons->addWidget(reject, 1);
        column->addLayout(buttons);
        // The handlers copy the card, so the decision uses the card as it was when the tile was
        // built, even after cards_ is replaced.
        connect(approve, &QPushButton::clicked, this, [this, card] {
            startDetached(lcWorkbench, "approving a task",
                          resolve(card, QStringLiteral("approved")));
        });
        connect(reject, &QPushButton::clicked, this, [this, card] {
            startDetached(lcWorkbench, "rejecting a task",
                          resolve(card, QStringLiteral("rejected")));
        });
    }
    connect(tile, &ClickableCard::clicked, this, [this, card] { openDetail(card); });
    return tile;
}

} // namespace torvane
