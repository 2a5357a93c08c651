/*
 * Builds the notification inbox: one card per notification except those of type "ai_nudge", with a
 * pill counting the unread ones. load() fetches the notifications and redraw() shows them; marking
 * one notification or all of them read reloads the list, but only when the server call succeeds. A
 * card with a usable link opens it through openNotification(), which first marks it read, then
 * either hands an approval or direct-message id to the callbacks given to the constructor or
 * reloads. Unread cards get a dot, a bold title and a 标记已读 button of their own.
 */
#include "panels/inbox_dialog.h"

#include "api/api_client.h"
#include "api/outcome.h"
#include "panels/card_list.h"
#include "panels/panel_widgets.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/time_helpers.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// The small blue dot of an unread notification.
class UnreadDot : public QWidget {
public:
    UnreadDot() {
        setObjectName(QStringLiteral("unreadDot"));
        setFixedSize(8, 8);
    }

protected:
    // Antialiased and without a pen, the circle fills the whole 8×8 rect in the theme's unread
    // colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::panel::unreadDot);
        painter.drawEllipse(rect());
    }
};

// A 36×36 tile with the mark and colours that notificationTile() picks for the type; plain text
// format keeps the mark from being read as rich text.
QLabel* tileOf(const std::optional<QString>& type) {
    const NotificationTile look = notificationTile(type);
    auto* tile = new QLabel(look.mark);
    tile->setObjectName(QStringLiteral("typeTile"));
    tile->setTextFormat(Qt::PlainText);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(36, 36);
    tile->setFont(theme::font(17));
    tile->setStyleSheet(theme::styleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; }"),
        {look.colors.text, look.colors.fill}));
    return tile;
}

} // namespace

// The two callbacks receive the id of a linked approval or conversation; if one is empty, links of
// that kind do nothing.
InboxDialog::InboxDialog(AppState* session, OpenTarget onOpenApproval, OpenTarget onOpenDm,
                         QWidget* parent)
    : ListPanelDialog(session, QStringLiteral("🔔 事件"), QSize(560, 460), parent)
    , onOpenApproval_(std::move(onOpenApproval))
    , onOpenDm_(std::move(onOpenDm))
    , unread_(pill(QString())) {
    setObjectName(QStringLiteral("inboxDialog"));
    unread_->setObjectName(QStringLiteral("unreadPill"));
    // Hidden until redraw() finds an unread notification.
    unread_->hide();
    titleTrailing()->addWidget(unread_);
    QPushButton* all = addAction(QStringLiteral("全部已读"), QStringLiteral("markAllRead"));
    QPushButton* close = addAction(QStringLiteral("关闭"), QStringLiteral("close"));
    connect(all, &QPushButton::clicked, this, [this] {
        startDetached(lcWorkbench, "marking all notifications read", markAllRead());
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void InboxDialog::firstShown() {
    startDetached(lcWorkbench, "loading the notifications", load());
}

qsizetype InboxDialog::unreadCount() const {
    // Counts from the filtered list, so ai_nudge notifications never add to the pill.
    return std::count_if(notifications_.begin(), notifications_.end(),
                         [](const AppNotification& n) { return !n.read; });
}

QCoro::Task<void> InboxDialog::load() {
    int sequence = 0;
    QPointer<InboxDialog> self(this);
    // beginLoad() numbers this load and endLoad() gets the number back after the await; a false
    // from endLoad() drops the reply.
    const std::shared_ptr<ApiClient> api = beginLoad(sequence);
    if (!api)
        co_return;
    const Outcome<QList<AppNotification>> listed = co_await outcomeOf(api->notifications());
    if (!self || !endLoad(sequence, listed.ok() ? std::nullopt : std::optional(listed.failure())))
        co_return;
    // Cleared first, so a failed load leaves no stale cards and an unread count of 0.
    notifications_.clear();
    if (listed.ok()) {
        for (const AppNotification& n : listed.value()) {
            // Everything but ai_nudge is kept; those never reach the cards or the count.
            if (n.type != QStringLiteral("ai_nudge"))
                notifications_.append(n);
        }
    }
    redraw();
}

// The reload, instead of flipping read here, brings the dot, the title weight and the pill in line
// with the server.
QCoro::Task<void> InboxDialog::markRead(qint64 notificationId) {
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    QPointer<InboxDialog> self(this);
    const Outcome<void> marked = co_await outcomeOf(api->markRead(notificationId));
    // A failed marking shows nothing; the list is not loaded again.
    if (!self || isClosed() || !marked.ok())
        co_return;
    co_await load();
}

// Follows the same path as markRead(), for every notification at once.
QCoro::Task<void> InboxDialog::markAllRead() {
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    QPointer<InboxDialog> self(this);
    const Outcome<void> marked = co_await outcomeOf(api->markAllRead());
    if (!self || isClosed() || !marked.ok())
        co_return;
    co_await load();
}

// Takes the notification by value: a coroutine keeps by-value parameters in its frame, so the copy
// outlives the caller across the await.
QCoro::Task<void> InboxDialog::openNotification(AppNotification notification) {
    const LinkTarget target = linkTarget(notification.link);
    // A link that leads to no known target does nothing, not even marking the notification read.
    if (!target.linkable())
        co_return;
    QPointer<InboxDialog> self(this);
    // Without a client the target is still opened, only without marking.
    if (const std::shared_ptr<ApiClient> api = currentApi()) {
        // A failure to mark it read does not keep the user from the link.
        const Outcome<void> marked = co_await outcomeOf(api->markRead(notification.id));
        Q_UNUSED(marked);
    }
    // Checked after the await, so a dialog closed while the mark was pending neither runs a
    // callback nor reloads.
    if (!self || isClosed())
        co_return;
    // Approval and DM links that carry an id go to the caller and return without reloading, so
    // this list shows the card unread until its next load.
    if (target.kind == LinkTarget::Kind::approval && target.id) {
        if (onOpenApproval_)
            onOpenApproval_(*target.id);
        co_return;
    }
    if (target.kind == LinkTarget::Kind::dm && target.id) {
        if (onOpenDm_)
            onOpenDm_(*target.id);
        co_return;
    }
    // Any other linkable target only reloads, which shows a successful mark.
    co_await load();
}

void InboxDialog::redraw() {
    const qsizetype unread = unreadCount();
    // Example: two unread give "2 条未读"; with none the pill hides, though its text still updates.
    unread_->setText(QString::number(unread) + QStringLiteral(" 条未读"));
    unread_->setVisible(unread > 0);
    if (showLoadState())
        return;
    if (notifications_.isEmpty()) {
        showNotice(QStringLiteral("暂无事件动态 🎉"), Notice::empty);
        return;
    }
    showCards<AppNotification>(
        cards_, QStringLiteral("notificationCards"), notifications_,
        [this](const AppNotification& notification) { return card(notification); });
}

QWidget* InboxDialog::card(const AppNotification& notification) {
    // One check decides whether the card is clickable, whether it shows 查看详情 and whether the click
    // handler is connected, so the three always agree.
    const bool linkable = linkTarget(notification.link).linkable();
    auto* card = new ClickableCard(linkable);
    card->setObjectName(QStringLiteral("notificationCard"));
    card->setProperty("notificationId", notification.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(tileOf(notification.type), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    // An unread card is marked twice: by this dot and by a bold title in place of a medium one.
    if (!notification.read)
        first->addWidget(new UnreadDot, 0, Qt::AlignVCenter);
    auto* title = new ElidedLabel(notification.title.value_or(QStringLiteral("通知")), 1,
                                  theme::font(14, notification.read ? QFont::Medium : QFont::Bold),
                                  theme::textPrimary);
    title->setObjectName(QStringLiteral("notificationTitle"));
    first->addWidget(title, 1);
    column->addLayout(first);
    // A missing body becomes an empty string, and the label is added either way.
    auto* body = new ElidedLabel(notification.body.value_or(QString()), 2, theme::font(12),
                                 theme::textSecondary);
    body->setObjectName(QStringLiteral("notificationBody"));
    column->addWidget(body);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    if (notification.createdAt) {
        QLabel* time =
            plainLabel(fmtFullTime(notification.createdAt), 11, QFont::Normal, theme::textMuted);
        time->setObjectName(QStringLiteral("notificationTime"));
        footer->addWidget(time);
    }
    // The stretch pushes the details label and the read button to the right edge.
    footer->addStretch();
    if (linkable) {
        QLabel* more =
            plainLabel(QStringLiteral("查看详情 ›"), 12, QFont::Normal, theme::panel::link);
        more->setObjectName(QStringLiteral("viewDetails"));
        footer->addWidget(more);
    }
    // Only unread cards get the button, and its lambda holds the id, not the record.
    if (!notification.read) {
        QPushButton* mark = textButton(QStringLiteral("标记已读"), theme::textSecondary);
        mark->setObjectName(QStringLiteral("markRead"));
        const qint64 id = notification.id;
        connect(mark, &QPushButton::clicked, this, [this, id] {
            startDetached(lcWorkbench, "marking a notification read", markRead(id));
        });
        footer->addWidget(mark);
    }
    column->addLayout(footer);
    row->addLayout(column, 1);
    if (linkable) {
        // The lambda holds a copy of the whole notification and hands it to openNotification() by
        // value.
        connect(card, &ClickableCard::clicked, this, [this, notification] {
            startDetached(lcWorkbench, "opening a notification", openNotification(notification));
        });
    }
    return card;
}

} // namespace torvane
