/*
 * Builds the approvals dialog: a bar of four tabs over a card list, with a pill counting the
 * cards. The first show, a tab selection, a quick decision and the closing of an opened thread
 * each run load(), which fetches the selected tab's approvals and passes them to redraw().
 * redraw() updates the count, then leaves the body to the shared load state, to the tab's empty
 * notice or to one card per approval built by card(). Cards of pending approvals carry approve and
 * reject buttons that go through resolve(), and any card opens an ApprovalThreadDialog over the
 * list.
 */
#include "panels/approvals_dialog.h"

#include "api/api_client.h"
#include "api/outcome.h"
#include "panels/approval_thread_dialog.h"
#include "panels/card_list.h"
#include "panels/panel_widgets.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"
#include "workbench/approval_action_name.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

// Built once, on the first call, and read by both the constructor and redraw(); each key is also
// the suffix of its button's object name, which selectTab() matches on.
const QList<ApprovalsDialog::Tab>& ApprovalsDialog::tabs() {
    static const QList<Tab> all = {
        {QStringLiteral("pending"), QStringLiteral("待我审批"),
         QStringLiteral("当前没有需要你审批的任务 🎉")},
        {QStringLiteral("approved"), QStringLiteral("已通过"),
         QStringLiteral("你还没有通过过任何审批")},
        {QStringLiteral("rejected"), QStringLiteral("已拒绝"),
         QStringLiteral("你还没有拒绝过任何审批")},
        {QStringLiteral("mine"), QStringLiteral("我发起的"),
         QStringLiteral("你还没有发起过任何审批 🎉")},
    };
    return all;
}

ApprovalsDialog::ApprovalsDialog(AppState* session, QWidget* parent)
    : ListPanelDialog(session, QStringLiteral("🔐 审批"), QSize(600, 480), parent)
    , tabButtons_(new QButtonGroup(this))
    , count_(pill(QStringLiteral("0 条"))) {
    setObjectName(QStringLiteral("approvalsDialog"));
    titleTrailing()->addWidget(count_);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("approvalTabs"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The track colour and the idle and checked text colours fill %1, %2 and %3 in that order; a
    // checked tab turns white and bold, which is how the selection shows.
    bar->setStyleSheet(theme::styleSheet(
        QStringLiteral("#approvalTabs { background: %1; border-radius: 10px; }"
                       "#approvalTabs QPushButton { color: %2; background: transparent; "
                       "border: none; border-radius: 8px; padding: 6px 0; }"
                       "#approvalTabs QPushButton:checked { color: %3; background: white; "
                       "font-weight: bold; }"),
        {theme::panel::segmentTrack, theme::panel::segmentIdle, theme::panel::segmentSelected}));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    for (const Tab& tab : tabs()) {
        auto* button = new QPushButton(tab.label);
        // selectTab() finds the button again by this name, so key and name must stay in step: the
        // key "approved" gives "tab-approved".
        button->setObjectName(QStringLiteral("tab-") + tab.key);
        button->setCheckable(true);
        // tab_ already holds "pending" from its member initializer, so that tab starts checked.
        button->setChecked(tab.key == tab_);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(theme::font(13));
        tabButtons_->addButton(button);
        row->addWidget(button, 1);
        // A tap on the selected tab loads it again too.
        connect(button, &QPushButton::clicked, this, [this, key = tab.key] { selectTab(key); });
    }
    tabButtons_->setExclusive(true);
    header()->addWidget(bar);

    addAction(QStringLiteral("关闭"), QStringLiteral("close"));
    // Any button in the box closes the dialog, not only 关闭.
    connect(actions(), &QDialogButtonBox::clicked, this, &QDialog::reject);
}

void ApprovalsDialog::firstShown() {
    startDetached(lcWorkbench, "loading the approvals", load());
}

void ApprovalsDialog::selectTab(const QString& key) {
    tab_ = key;
    // The checked state is set from the key, not from the click, so a call from code moves the
    // selection too.
    for (QAbstractButton* button : tabButtons_->buttons())
        button->setChecked(button->objectName() == QStringLiteral("tab-") + key);
    startDetached(lcWorkbench, "loading the approvals", load());
}

QCoro::Task<void> ApprovalsDialog::load() {
    // beginLoad() fills in sequence, which goes back to endLoad() after the await; a null client
    // ends the load before any request.
    int sequence = 0;
    // The dialog can be deleted while the request is out; self is null then, and the coroutine
    // stops before it touches a member.
    QPointer<ApprovalsDialog> self(this);
    const std::shared_ptr<ApiClient> api = beginLoad(sequence);
    if (!api)
        co_return;
    // tab_ is read when the request is made, so a tab switched during the wait runs a load of its
    // own.
    const Outcome<QList<Approval>> listed = co_await outcomeOf(api->approvals(tab_));
    // Only the newest load is shown: a slow reply of another tab never replaces it.
    if (!self || !endLoad(sequence, listed.ok() ? std::nullopt : std::optional(listed.failure())))
        co_return;
    // A failed load empties the list, so the count drops to 0 instead of keeping the previous
    // tab's cards.
    approvals_ = listed.ok() ? listed.value() : QList<Approval>();
    redraw();
}

QCoro::Task<void> ApprovalsDialog::resolve(qint64 approvalId, QString decision) {
    QPointer<ApprovalsDialog> self(this);
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    // No reason is sent; a decision with a reason goes through ApprovalThreadDialog::resolve.
    const Outcome<void> decided =
        co_await outcomeOf(api->resolveApproval(approvalId, decision, std::nullopt));
    // A dialog closed during the request neither reports the result nor reloads.
    if (!self || isClosed())
        co_return;
    if (!decided.ok()) {
        // The list stays as it was, and the server's failure text follows the prefix.
        showMessage(QStringLiteral("操作失败：") + decided.failure());
        co_return;
    }
    // The reload shows the approval's new status from the server instead of patching the card
    // here.
    co_await load();
}

ApprovalThreadDialog* ApprovalsDialog::openThread(qint64 approvalId) {
    auto* thread = new ApprovalThreadDialog(session(), approvalId, this);
    // The thread deletes itself when it closes, so the pointer returned below is good only until
    // then.
    thread->setAttribute(Qt::WA_DeleteOnClose);
    // finished fires however the thread closes, so a comment or decision made there shows in the
    // list afterwards; a list already closed skips the reload.
    connect(thread, &QDialog::finished, this, [this] {
        if (!isClosed())
            startDetached(lcWorkbench, "loading the approvals", load());
    });
    // open() shows the thread window-modal and returns at once, unlike exec().
    thread->open();
    return thread;
}

void ApprovalsDialog::redraw() {
    // Set before the load-state check, so the count follows the list even while a load state fills
    // the body, for example 0 after a failed load.
    count_->setText(QString::number(approvals_.size()) + QStringLiteral(" 条"));
    if (showLoadState())
        return;
    if (approvals_.isEmpty()) {
        // The notice comes from the entry of the selected tab; a key that matches no entry shows
        // none.
        for (const Tab& tab : tabs()) {
            if (tab.key == tab_)
                showNotice(tab.emptyText, Notice::empty);
        }
        return;
    }
    showCards<Approval>(cards_, QStringLiteral("approvalCards"), approvals_,
                        [this](const Approval& approval) { return card(approval); });
}

QWidget* ApprovalsDialog::card(const Approval& approval) {
    auto* card = new ClickableCard(true);
    card->setObjectName(QStringLiteral("approvalCard"));
    card->setProperty("approvalId", approval.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(statusTag(approvalTag(approval.status)));
    // Example: an approval with id 42 and no title gets the heading "#42  审批任务".
    const QString title = approval.title.value_or(QStringLiteral("审批任务"));
    auto* heading = new ElidedLabel(QStringLiteral("#%1  ").arg(approval.id) + title, 1,
                                    theme::font(14, QFont::Bold), theme::textPrimary);
    heading->setObjectName(QStringLiteral("approvalHeading"));
    first->addWidget(heading, 1);
    column->addLayout(first);
    // A missing initiator shows "—", and the name goes through isolatedName() before it joins the
    // action name.
    auto* meta = new ElidedLabel(approvalActionName(approval.action) + QStringLiteral(" · 发起：") +
                                     isolatedName(approval.deName.value_or(QStringLiteral("—"))),
                                 1, theme::font(12), theme::textSecondary);
    meta->setObjectName(QStringLiteral("approvalMeta"));
    column->addWidget(meta);
    if (approval.description && !approval.description->isEmpty()) {
        auto* description =
            new ElidedLabel(*approval.description, 2, theme::font(12), theme::textHint);
        description->setObjectName(QStringLiteral("approvalDescription"));
        column->addWidget(description);
    }
    row->addLayout(column, 1);

    // The id is copied out, so the lambdas capture a number and not the record that card()
    // receives by reference.
    const qint64 id = approval.id;
    // Only the exact status "pending" gets the quick buttons; every other status gets a chevron.
    if (approval.status == QLatin1String("pending")) {
        // Offered whatever canApprove says: the server decides who may decide.
        auto* buttons = new QVBoxLayout;
        buttons->setSpacing(2);
        QPushButton* approve = textButton(QStringLiteral("通过"), theme::panel::green.text);
        approve->setObjectName(QStringLiteral("quickApprove"));
        QPushButton* reject = textButton(QStringLiteral("拒绝"), theme::panel::red.text);
        reject->setObjectName(QStringLiteral("quickReject"));
        buttons->addWidget(approve);
        buttons->addWidget(reject);
        row->addLayout(buttons);
        // Each button runs resolve() detached, with "approved" or "rejected" as the decision.
        connect(approve, &QPushButton::clicked, this, [this, id] {
            startDetached(lcWorkbench, "approving", resolve(id, QStringLiteral("approved")));
        });
        connect(reject, &QPushButton::clicked, this, [this, id] {
            startDetached(lcWorkbench, "rejecting", resolve(id, QStringLiteral("rejected")));
        });
    } else {
        row->addWidget(plainLabel(QStringLiteral("›"), 20, QFont::Normal, theme::textMuted));
    }
    // The returned thread dialog is not kept; its finished signal brings the reload.
    connect(card, &ClickableCard::clicked, this, [this, id] { openThread(id); });
    return card;
}

} // namespace torvane
