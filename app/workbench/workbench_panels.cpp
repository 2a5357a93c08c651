/*
 * Registers the three collaboration panels with the screen and opens their dialogs. Each dialog
 * maker opens its own dialog through openPanelDialog and returns null, so openPanel has nothing
 * more to open. The inbox's links close that inbox before opening an approval thread or a direct
 * conversation, and the task board opens a task's chat through the state.
 */
#include "workbench/workbench_screen.h"

#include "panels/approval_thread_dialog.h"
#include "panels/approvals_dialog.h"
#include "panels/inbox_dialog.h"
#include "panels/task_board_dialog.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QPointer>

namespace torvane {

void WorkbenchScreen::installCollaborationPanels() {
    // Each opens its dialog itself (openPanelDialog), so the maker hands back nothing more.
    setDialogMaker(WorkbenchPanel::approvals, [](WorkbenchScreen& screen, const QString&) {
        screen.openApprovals();
        return static_cast<QDialog*>(nullptr);
    });
    setDialogMaker(WorkbenchPanel::taskBoard, [](WorkbenchScreen& screen, const QString&) {
        screen.openTaskBoard();
        return static_cast<QDialog*>(nullptr);
    });
    setDialogMaker(WorkbenchPanel::inbox, [](WorkbenchScreen& screen, const QString&) {
        screen.openInbox();
        return static_cast<QDialog*>(nullptr);
    });
}

ApprovalsDialog* WorkbenchScreen::openApprovals() {
    auto* dialog = new ApprovalsDialog(state_.app(), this);
    openPanelDialog(dialog);
    return dialog;
}

TaskBoardDialog* WorkbenchScreen::openTaskBoard() {
    // The callback checks mounted() when it is called, not when the board is built; the chat
    // opening then runs detached.
    auto openSession = [this](qint64 digitalEmployeeId) {
        if (state_.mounted()) {
            startDetached(lcWorkbench, "opening a task's chat",
                          state_.openTaskSession(digitalEmployeeId));
        }
    };
    auto* dialog = new TaskBoardDialog(state_.app(), openSession, this);
    openPanelDialog(dialog);
    return dialog;
}

InboxDialog* WorkbenchScreen::openInbox() {
    // Each link closes this inbox (by its own pointer, not whatever is on top), then opens
    // its target.
    auto inbox = std::make_shared<QPointer<InboxDialog>>();
    auto onOpenApproval = [this, inbox](qint64 approvalId) {
        if (*inbox)
            (*inbox)->accept();
        // The approval thread opens as its own panel dialog, whether or not the state is still
        // mounted.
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
    openPanelDialog(dialog);
    return dialog;
}

ApprovalThreadDialog* WorkbenchScreen::openApprovalThread(qint64 approvalId) {
    auto* dialog = new ApprovalThreadDialog(state_.app(), approvalId, this);
    openPanelDialog(dialog);
    return dialog;
}

} // namespace torvane
