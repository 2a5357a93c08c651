/*
 * Shows one task card in full and lets the user act on it. The constructor builds the footer
 * buttons and calls redraw. redraw sets those buttons from loadingApproval_, deciding_,
 * cancelling_ and the loaded approval_, then rebuilds the whole body through buildBody. For
 * approval-sourced cards firstShown starts loadApproval, and resolve sends a decision and then
 * reloads the approval. cancel runs after confirmCancel's yes and closes with accept; openSession
 * closes with kChatOpened so the board can close too. Each coroutine re-checks after each await
 * that the dialog still exists and is open.
 */
#include "panels/task_detail_dialog.h"

#include "api/api_client.h"
#include "api/outcome.h"
#include "panels/panel_widgets.h"
#include "ui/controls.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/message_dialog.h"
#include "ui/spinner.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"
#include "util/time_helpers.h"
#include "workbench/approval_action_name.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Shown for missing times and for an approval without a digital employee name.
const QString kNone = QStringLiteral("—");

} // namespace

TaskDetailDialog::TaskDetailDialog(AppState* session, TaskCard card, OpenSession onOpenSession,
                                   QWidget* parent)
    : PanelDialog(session, QStringLiteral("🗂 任务 #%1").arg(card.id), QSize(600, 520), parent)
    , card_(std::move(card))
    , onOpenSession_(std::move(onOpenSession))
    , tagSlot_(new QHBoxLayout) {
    setObjectName(QStringLiteral("taskDetailDialog"));
    titleTrailing()->addLayout(tagSlot_);
    tagSlot_->addWidget(statusTag(taskStatusTag(card_.status)));

    // The cancel button gets a spinner child that takes the place of its text while a cancel is in
    // flight.
    cancel_ = addAction(QStringLiteral("取消任务"), QStringLiteral("cancelTask"));
    controls::setLook(cancel_, controls::ButtonLook::danger);
    cancelSpinner_ = new Spinner(14, 2, theme::panel::red.text, cancel_);
    cancelSpinner_->hide();
    reject_ = addAction(QStringLiteral("拒绝"), QStringLiteral("reject"));
    approve_ = addAction(QStringLiteral("通过"), QStringLiteral("approve"));
    QPushButton* close = addAction(QStringLiteral("关闭"), QStringLiteral("close"));
    connect(cancel_, &QPushButton::clicked, this, &TaskDetailDialog::confirmCancel);
    connect(reject_, &QPushButton::clicked, this, [this] {
        startDetached(lcWorkbench, "rejecting a task", resolve(QStringLiteral("rejected")));
    });
    connect(approve_, &QPushButton::clicked, this, [this] {
        startDetached(lcWorkbench, "approving a task", resolve(QStringLiteral("approved")));
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The first redraw hides the decision buttons, since no approval is loaded yet.
    redraw();
}

void TaskDetailDialog::firstShown() {
    // Only cards sourced from an approval and carrying a source id load one. Other cards never
    // show the approval section or the decision buttons.
    if (card_.sourceType == QLatin1String("approval") && !card_.sourceId.isEmpty())
        startDetached(lcWorkbench, "loading a task's approval", loadApproval());
}

QCoro::Task<void> TaskDetailDialog::loadApproval() {
    // A card whose approval id cannot be derived loads nothing, and the section stays empty.
    const std::optional<qint64> approvalId = linkedApprovalId(card_);
    if (!approvalId)
        co_return;
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    // Each load takes a new number, and a reply applies only while it is still the newest. If load
    // 1 answers after load 2, load 2's result stays. A stale reply also leaves loadingApproval_
    // set for the newer load to clear.
    const int sequence = ++loadSequence_;
    loadingApproval_ = true;
    // Clearing the old error first means the spinner, not the stale error, shows during the
    // reload.
    approvalError_.reset();
    redraw();
    QPointer<TaskDetailDialog> self(this);
    const Outcome<Approval> loaded = co_await outcomeOf(api->approvalDetail(*approvalId));
    if (!self || isClosed() || sequence != loadSequence_)
        co_return;
    loadingApproval_ = false;
    // On failure approval_ keeps any earlier value. buildBody still shows the error, since it
    // checks approvalError_ before approval_.
    if (loaded.ok())
        approval_ = loaded.value();
    else
        approvalError_ = loaded.failure();
    redraw();
}

QCoro::Task<void> TaskDetailDialog::resolve(QString decision) {
    const std::optional<qint64> approvalId = linkedApprovalId(card_);
    // deciding_ blocks a second decision while one is in flight, so a double click on 通过 sends one
    // request.
    if (!approvalId || deciding_)
        co_return;
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    // Setting the flag before the await disables both decision buttons through redraw.
    deciding_ = true;
    redraw();
    QPointer<TaskDetailDialog> self(this);
    const Outcome<void> decided =
        co_await outcomeOf(api->resolveApproval(*approvalId, decision, std::nullopt));
    if (!self || isClosed())
        co_return;
    if (decided.ok()) {
        // The approval is reloaded before the message so the buttons follow the new status.
        // deciding_ stays set until after the reload, keeping the buttons disabled meanwhile.
        co_await loadApproval();
        if (!self || isClosed())
            co_return;
        showMessage(decision == QLatin1String("approved") ? QStringLiteral("已通过")
                                                          : QStringLiteral("已拒绝"));
    } else {
        showMessage(QStringLiteral("操作失败：") + decided.failure());
    }
    // Reached only while the dialog is alive and open; the early returns above leave deciding_
    // set.
    deciding_ = false;
    redraw();
}

void TaskDetailDialog::confirmCancel() {
    // No second confirmation is offered while a cancel is in flight.
    if (cancelling_)
        return;
    MessageDialog* box = confirm(
        {QStringLiteral("确认取消任务？"),
         QStringLiteral("取消后该任务将标记为已取消，并通知对应的数字员工停止相关动作。"
                        "此操作不可撤销。"),
         QStringLiteral("再想想"), QStringLiteral("确认取消"), controls::ButtonLook::danger},
        this);
    box->setObjectName(QStringLiteral("cancelConfirmation"));
    // Only "确认取消" is a yes: Escape or closing the window is a no.
    connect(box, &QDialog::accepted, this, [this] {
        if (!isClosed())
            startDetached(lcWorkbench, "cancelling a task", cancel());
    });
}

QCoro::Task<void> TaskDetailDialog::cancel() {
    // Checked again here because cancel is public and can be called without the confirmation.
    if (cancelling_)
        co_return;
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    // cancelling_ disables the button and swaps its text for the spinner until the reply comes.
    cancelling_ = true;
    redraw();
    QPointer<TaskDetailDialog> self(this);
    const Outcome<void> cancelled = co_await outcomeOf(api->cancelTask(card_.id));
    if (!self || isClosed())
        co_return;
    // Cleared before either branch, so on failure the redraw below re-enables the button.
    cancelling_ = false;
    if (cancelled.ok()) {
        // The board shows the message: it outlives this dialog.
        emit taskCancelled();
        // accept closes with QDialog::Accepted, which the board treats like any non-chat result:
        // it reloads.
        accept();
        co_return;
    }
    // cancelErrorText turns the failure into the message shown, and the dialog stays open for
    // another try.
    showMessage(cancelErrorText(cancelled.failure()));
    redraw();
}

void TaskDetailDialog::openSession() {
    // The callback is optional; without one the dialog still closes with kChatOpened.
    if (onOpenSession_)
        onOpenSession_(card_.digitalEmployeeId);
    // kChatOpened (2) differs from QDialog's Rejected (0) and Accepted (1), so the board can tell
    // this close apart and close itself.
    done(kChatOpened);
}

void TaskDetailDialog::redraw() {
    // The cancel button appears only for cards that offersCancel allows.
    cancel_->setVisible(offersCancel(card_));
    cancel_->setEnabled(!cancelling_);
    cancel_->setText(cancelling_ ? QString() : QStringLiteral("取消任务"));
    cancelSpinner_->setVisible(cancelling_);
    if (cancelling_)
        cancelSpinner_->move((cancel_->width() - 14) / 2, (cancel_->height() - 14) / 2);
    // Decision buttons show only for an approval-sourced card whose loaded approval is pending and
    // lets this user approve. While loading, or after a failed load with no earlier approval, they
    // stay hidden.
    const bool decidable = card_.sourceType == QLatin1String("approval") && approval_ &&
                           approval_->canApprove && approval_->status == QLatin1String("pending");
    reject_->setVisible(decidable);
    approve_->setVisible(decidable);
    reject_->setEnabled(!deciding_);
    approve_->setEnabled(!deciding_);
    // The body is rebuilt from scratch on each redraw, so it always matches the current flags and
    // approval.
    showBody(buildBody());
}

QWidget* TaskDetailDialog::buildBody() {
    const auto [scroll, column] = scrollColumn(QStringLiteral("taskBody"));

    const auto [summary, summaryColumn] = summaryCard(QStringLiteral("taskSummary"));
    QLabel* title = plainLabel(card_.title, 15, QFont::Bold, theme::textPrimary);
    title->setObjectName(QStringLiteral("taskTitle"));
    title->setWordWrap(true);
    summaryColumn->addWidget(title);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(metaChip(QStringLiteral("来源"), sourceLabel(card_.sourceType)));
    flow->addWidget(metaChip(QStringLiteral("优先级"), priorityLabel(card_.priority)));
    flow->addWidget(
        metaChip(QStringLiteral("数字员工"), QStringLiteral("DE#%1").arg(card_.digitalEmployeeId)));
    flow->addWidget(
        metaChip(QStringLiteral("负责人"), QStringLiteral("U#%1").arg(card_.ownerUserId)));
    // The due time is listed only when present and non-empty. The creation time is always listed,
    // falling back to kNone.
    if (card_.dueAt && !card_.dueAt->isEmpty())
        flow->addWidget(metaChip(QStringLiteral("截止"), fmtFullTime(card_.dueAt, kNone)));
    flow->addWidget(metaChip(QStringLiteral("创建"), fmtFullTime(card_.createdAt, kNone)));
    summaryColumn->addWidget(chips);
    // Same bar as on the board's tile, with the raw percent beside it: progress 42 reads "42%".
    if (card_.progress) {
        auto* progressRow = new QHBoxLayout;
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("taskProgress"));
        bar->setRange(0, 1000);
        bar->setValue(int(progressShare(*card_.progress) * 1000));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setStyleSheet(theme::styleSheet(
            QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                           "QProgressBar::chunk { background: %2; border-radius: 3px; }"),
            {theme::neutralFill, theme::primary}));
        progressRow->addWidget(bar, 1);
        QLabel* percent = plainLabel(QString::number(*card_.progress) + QLatin1Char('%'), 12,
                                     QFont::DemiBold, theme::textSecondary);
        percent->setObjectName(QStringLiteral("taskPercent"));
        progressRow->addWidget(percent);
        summaryColumn->addLayout(progressRow);
    }
    column->addWidget(summary);

    // One row per payloadRows entry. The accessible name joins label and value so both are read
    // together.
    for (const auto& [label, value] : payloadRows(card_.payload)) {
        auto* row = new QHBoxLayout;
        row->addWidget(
            plainLabel(label + QStringLiteral("  "), 11, QFont::Normal, theme::panel::chipLabel));
        QLabel* shown = plainLabel(value, 13, QFont::Normal, theme::textPrimary);
        shown->setObjectName(QStringLiteral("payloadValue"));
        shown->setAccessibleName(label + QStringLiteral("  ") + value);
        shown->setWordWrap(true);
        row->addWidget(shown, 1);
        column->addLayout(row);
    }

    if (card_.sourceType == QLatin1String("approval")) {
        // At most one of spinner, error or approval section shows. With none of them set, for
        // example before the first load starts, nothing shows here.
        if (loadingApproval_) {
            column->addWidget(new Spinner(20), 0, Qt::AlignHCenter);
        } else if (approvalError_) {
            QLabel* error = plainLabel(QStringLiteral("审批信息加载失败：") + *approvalError_, 13,
                                       QFont::Normal, theme::panel::failureText);
            error->setObjectName(QStringLiteral("approvalError"));
            error->setWordWrap(true);
            column->addWidget(error);
        } else if (approval_) {
            auto* section = new QWidget;
            section->setObjectName(QStringLiteral("approvalSection"));
            auto* sectionColumn = new QVBoxLayout(section);
            sectionColumn->setContentsMargins(0, 0, 0, 0);
            sectionColumn->setSpacing(8);
            sectionColumn->addWidget(
                plainLabel(QStringLiteral("审批信息"), 14, QFont::Bold, theme::textPrimary));
            auto* approvalChips = new QWidget;
            auto* approvalFlow = new FlowLayout(approvalChips, 6, 6);
            approvalFlow->setContentsMargins(0, 0, 0, 0);
            approvalFlow->addWidget(
                metaChip(QStringLiteral("动作"), approvalActionName(approval_->action)));
            approvalFlow->addWidget(metaChip(QStringLiteral("状态"), approval_->status));
            approvalFlow->addWidget(
                metaChip(QStringLiteral("发起"), isolatedName(approval_->deName.value_or(kNone))));
            sectionColumn->addWidget(approvalChips);
            std::optional<QString> note;
            // Explains the missing buttons: while pending it says the user has no direct right,
            // and in any other status it says nothing awaits the user. When canApprove is true no
            // note shows.
            if (!approval_->canApprove) {
                note = approval_->status == QLatin1String("pending")
                           ? QStringLiteral("你没有直接审批权限")
                           : QStringLiteral("当前状态无需你审批");
            }
            if (note) {
                QLabel* noteLabel = plainLabel(*note, 12, QFont::Normal, theme::textHint);
                noteLabel->setObjectName(QStringLiteral("approvalNote"));
                sectionColumn->addWidget(noteLabel);
            }
            column->addWidget(section);
        }
    }

    // Added for every card, approval-sourced or not.
    QPushButton* open =
        controls::button(QStringLiteral("查看关联会话"), controls::ButtonLook::secondary);
    open->setIcon(icons::get(QStringLiteral("open_in_new")));
    open->setObjectName(QStringLiteral("openSession"));
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(open, &QPushButton::clicked, this, &TaskDetailDialog::openSession);
    column->addWidget(open);
    column->addStretch();
    return scroll;
}

} // namespace torvane
