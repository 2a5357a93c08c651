#include "workbench/workbench_screen.h"

#include "panels/approval_thread_dialog.h"
#include "panels/approvals_dialog.h"
#include "panels/inbox_dialog.h"
#include "panels/task_board_dialog.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QPointer>

namespace torvane {

void WorkbenchScreen::showPanel(PanelDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Unread counts and previews catch up with what was done in the panel.
    connect(dialog, &QDialog::finished, this, [this] {
        if (state_.mounted()) {
            startDetached(lcWorkbench, "reloading the lists",
                          state_.loadLists(WorkbenchScreenState::ListLoad::quiet));
        }
    });
    dialog->open();
}

ApprovalsDialog* WorkbenchScreen::openApprovals() {
    auto* dialog = new ApprovalsDialog(state_.app(), this);
    showPanel(dialog);
    return dialog;
}

TaskBoardDialog* WorkbenchScreen::openTaskBoard() {
    auto openSession = [this](qint64 digitalEmployeeId) {
        if (state_.mounted()) {
            startDetached(lcWorkbench, "opening a task's chat",
                          state_.openTaskSession(digitalEmployeeId));
        }
    };
    auto* dialog = new TaskBoardDialog(state_.app(), openSession, this);
    showPanel(dialog);
    return dialog;
}

InboxDialog* WorkbenchScreen::openInbox() {
    // Each link closes this inbox (by its own pointer, not whatever is on top), then opens
    // its target.
    auto inbox = std::make_shared<QPointer<InboxDialog>>();
    auto onOpenApproval = [this, inbox](qint64 approvalId) {
        if (*inbox)
            (*inbox)->accept();
        openApprovalThread(approvalId);
    };
    auto onOpenDm = [this, inbox](qint64 conversationId) {
        if (*inbox)
            (*inbox)->accept();
        if (state_.mounted())
            state_.openDMByConv(conversationId);
    };
    auto* dialog = new InboxDialog(state_.app(), onOpenApproval, onOpenDm, this);
    *inbox = dialog;
    showPanel(dialog);
    return dialog;
}

ApprovalThreadDialog* WorkbenchScreen::openApprovalThread(qint64 approvalId) {
    auto* dialog = new ApprovalThreadDialog(state_.app(), approvalId, this);
    showPanel(dialog);
    return dialog;
}

} // namespace torvane
