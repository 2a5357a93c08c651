#pragma once

#include "api/panel_records.h"
#include "panels/list_panel_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QButtonGroup;
class QLabel;

namespace torvane {

class ApprovalThreadDialog;
class CardList;

// The approvals the signed-in user works through, under four tabs: waiting for the user,
// approved, rejected and raised by the user. A pending approval can be approved or rejected
// with one click; a card opens the approval's thread, after which the list loads again.
// Only the newest load's reply is shown; a failed load says so ("加载失败：…") instead of
// claiming there is nothing to do.
class ApprovalsDialog : public ListPanelDialog {
    Q_OBJECT
public:
    struct Tab {
        QString key; // what ApiClient::approvals is given
        QString label;
        QString emptyText;
    };
    static const QList<Tab>& tabs();

    explicit ApprovalsDialog(AppState* session, QWidget* parent = nullptr);

    const QString& selectedTab() const { return tab_; }
    // Selects the tab (the selected one too) and loads it.
    void selectTab(const QString& key);
    const QList<Approval>& approvals() const { return approvals_; }
    CardList* cardList() const { return cards_; }

    QCoro::Task<void> load();
    // A quick decision, without a reason; the list loads again after it.
    QCoro::Task<void> resolve(qint64 approvalId, QString decision);
    // Opens the approval's thread over the list; the list loads again when it closes.
    ApprovalThreadDialog* openThread(qint64 approvalId);

protected:
    void firstShown() override;

private:
    void redraw() override;
    QWidget* card(const Approval& approval);

    QString tab_ = QStringLiteral("pending");
    QList<Approval> approvals_;
    QButtonGroup* tabButtons_;
    QLabel* count_;
    CardList* cards_ = nullptr;
};

} // namespace torvane
