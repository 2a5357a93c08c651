#pragma once

#include "api/panel_records.h"
#include "panels/panel_dialog.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPushButton;

namespace torvane {

class Spinner;

// One task card in full: its facts and payload, the approval it waits for (when its source is
// an approval) with the decision on it, cancelling after a confirmation, and the chat with its
// digital employee. The card is the one the board handed over and is not refreshed.
class TaskDetailDialog : public PanelDialog {
    Q_OBJECT
public:
    using OpenSession = std::function<void(qint64 digitalEmployeeId)>;

    TaskDetailDialog(AppState* session, TaskCard card, OpenSession onOpenSession,
                     QWidget* parent = nullptr);

    // The result the dialog closes with once the task's chat was opened (the board closes too).
    static constexpr int kChatOpened = 2;

    const TaskCard& card() const { return card_; }
    const std::optional<Approval>& approval() const { return approval_; }
    bool isLoadingApproval() const { return loadingApproval_; }
    bool isDeciding() const { return deciding_; }
    bool isCancelling() const { return cancelling_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* approveButton() const { return approve_; }
    QPushButton* rejectButton() const { return reject_; }

    QCoro::Task<void> loadApproval();
    QCoro::Task<void> resolve(QString decision);
    // Asks "确认取消任务？"; a yes cancels the task.
    void confirmCancel();
    QCoro::Task<void> cancel();
    // Opens the chat with the task's digital employee and closes the detail (then the board).
    void openSession();

signals:
    // The task was cancelled; the dialog closes right after.
    void taskCancelled();

protected:
    void firstShown() override;

private:
    void redraw();
    QWidget* buildBody();

    TaskCard card_;
    OpenSession onOpenSession_;
    std::optional<Approval> approval_;
    bool loadingApproval_ = false;
    std::optional<QString> approvalError_;
    bool deciding_ = false;
    bool cancelling_ = false;
    int loadSequence_ = 0;
    QHBoxLayout* tagSlot_;
    QPushButton* cancel_;
    Spinner* cancelSpinner_;
    QPushButton* reject_;
    QPushButton* approve_;
};

} // namespace torvane
