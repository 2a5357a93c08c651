#pragma once

#include "workbench/workbench_state.h"

#include <QWidget>

class QStackedWidget;

namespace torvane {

class ChatView;
class ComposerView;
class ConversationListView;
class GuardedPanel;
class LocalToolPrompter;
class QuestionSheetHost;
class MessageBarView;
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
    LocalToolPrompter* localTools() const { return localTools_; }
    QuestionSheetHost* questionSheets() const { return questionSheets_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onChanged(const WorkbenchChanges& changes);
    template <typename View>
    void refreshPanel(GuardedPanel* panel, View*& view, const WorkbenchChanges& changes);
    void showBody();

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
    bool focused_ = false;
};

} // namespace torvane
