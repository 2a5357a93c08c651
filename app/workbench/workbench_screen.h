#pragma once

#include "workbench/workbench_state.h"

#include <QWidget>

class QStackedWidget;

namespace torvane {

class ApprovalThreadDialog;
class ApprovalsDialog;
class ChatView;
class ComposerView;
class ConversationListView;
class GuardedPanel;
class InboxDialog;
class MessageBarView;
class PanelDialog;
class TaskBoardDialog;
class TopBarView;

// The main screen once a user is signed in. It owns the workbench state and its views: the top
// bar, the conversation list on the left, and the chat panel (the open conversation over the
// composer). Full-screen panels take the body's place while their switch is on. A view that
// cannot be built or refreshed gives way to the error view (GuardedPanel); its accessor is then
// null.
class WorkbenchScreen : public QWidget {
    Q_OBJECT
public:
    explicit WorkbenchScreen(QWidget* parent = nullptr);
    ~WorkbenchScreen() override;

    WorkbenchScreenState& state() { return state_; }
    TopBarView* topBar() const { return topBar_; }
    ConversationListView* conversationList() const { return list_; }
    ChatView* chatView() const { return chat_; }
    ComposerView* composer() const { return composer_; }
    MessageBarView* messageBar() const { return messageBar_; }

    // The collaboration panels (workbench_panels.cpp), opened over the screen by the top bar's
    // buttons and the inbox's links; each goes when closed, and the lists then reload quietly.
    ApprovalsDialog* openApprovals();
    TaskBoardDialog* openTaskBoard();
    InboxDialog* openInbox();
    ApprovalThreadDialog* openApprovalThread(qint64 approvalId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onChanged(const WorkbenchChanges& changes);
    template <typename View>
    void refreshPanel(GuardedPanel* panel, View*& view, const WorkbenchChanges& changes);
    void showBody();
    void showPanel(PanelDialog* dialog);

    WorkbenchScreenState state_;
    QStackedWidget* body_;
    QWidget* main_;
    QWidget* feedbackOpening_;
    GuardedPanel* topBarPanel_;
    GuardedPanel* listPanel_;
    GuardedPanel* chatPanel_;
    GuardedPanel* composerPanel_;
    TopBarView* topBar_;
    ConversationListView* list_;
    ChatView* chat_;
    ComposerView* composer_;
    MessageBarView* messageBar_;
    bool focused_ = false;
};

} // namespace torvane
