#pragma once

#include "api/panel_records.h"
#include "panels/list_panel_dialog.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class QLabel;

namespace torvane {

class CardList;

// The user's notifications ("事件"): how many are unread, marking one or all read, and the
// links that lead to an approval or a colleague chat, handed back through the two callbacks
// (the workbench closes the inbox, then opens the target). "ai_nudge" notifications are never
// listed. Only the newest load's reply is shown; a failed load says so.
class InboxDialog : public ListPanelDialog {
    Q_OBJECT
public:
    using OpenTarget = std::function<void(qint64 id)>;

    InboxDialog(AppState* session, OpenTarget onOpenApproval, OpenTarget onOpenDm,
                QWidget* parent = nullptr);

    const QList<AppNotification>& notifications() const { return notifications_; }
    qsizetype unreadCount() const;
    CardList* cardList() const { return cards_; }

    QCoro::Task<void> load();
    QCoro::Task<void> markRead(qint64 notificationId);
    QCoro::Task<void> markAllRead();
    // Marks the notification read, then follows its link (or loads again when it leads nowhere).
    QCoro::Task<void> openNotification(AppNotification notification);

protected:
    void firstShown() override;

private:
    void redraw() override;
    QWidget* card(const AppNotification& notification);

    OpenTarget onOpenApproval_;
    OpenTarget onOpenDm_;
    QList<AppNotification> notifications_;
    QLabel* unread_;
    CardList* cards_ = nullptr;
};

} // namespace torvane
