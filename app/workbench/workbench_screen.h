#pragma once

#include "workbench/model/workbench_screen_state.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QDialog;
class QStackedWidget;

namespace torvane {

class ApprovalThreadDialog;
class ApprovalsDialog;
class ChatView;
class ComposerView;
class ConversationListView;
class GuardedPanel;
class LocalToolPrompter;
class QuestionSheetHost;
class InboxDialog;
class MessageBarView;
class TaskBoardDialog;
class TopBarView;
class UpdateBanner;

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
    LocalToolPrompter* localTools() const { return localTools_; }
    QuestionSheetHost* questionSheets() const { return questionSheets_; }
    UpdateBanner* updateBanner() const { return banner_; }

    // The modal panels (approvals, task board, inbox, learning dashboard): a maker of the
    // panel's dialog (given the dashboard's subject, "" otherwise). Its control shows once the
    // maker is set.
    using DialogMaker = std::function<QDialog*(WorkbenchScreen& screen, const QString& subject)>;
    void setDialogMaker(WorkbenchPanel panel, DialogMaker make);
    // The full-screen panels (intelligence, reception, feedback): a maker of the widget that
    // takes the body's place while the panel's switch is on. Its entry shows once it is set.
    using PanelMaker = std::function<QWidget*(WorkbenchScreen& screen)>;
    void setPanelMaker(WorkbenchPanel panel, PanelMaker make);
    // Opens a dialog over the screen (open(), never a nested loop); once it closes the lists
    // reload quietly, so that unread counts and previews catch up, and the dialog goes.
    QDialog* openPanelDialog(QDialog* dialog);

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
    void connectTopBar();
    void installCollaborationPanels();
    void openPanel(WorkbenchPanel panel, const QString& subject = {});
    // "立即下载" opens the download outside the application, while the workbench lives.
    void askToDownload(const AppVersionInfo& info);
    void showUpdateOffer(const AppVersionInfo& info);
    QWidget* fullScreenPanel(WorkbenchPanel panel);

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
    LocalToolPrompter* localTools_;
    QuestionSheetHost* questionSheets_;
    UpdateBanner* banner_;
    std::optional<AppVersionInfo> bannerInfo_; // the version the banner's button installs
    QHash<WorkbenchPanel, DialogMaker> dialogMakers_;
    QHash<WorkbenchPanel, PanelMaker> panelMakers_;
    QWidget* shownPanel_ = nullptr; // the full-screen panel in the body, if any
    WorkbenchPanel shownPanelKind_ = WorkbenchPanel::feedback;
    bool focused_ = false;
};

} // namespace torvane
