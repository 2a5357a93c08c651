#include "workbench/workbench_screen.h"

#include "education/workbench_education.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "workbench/chat_view.h"
#include "workbench/composer_view.h"
#include "workbench/conversation_list_view.h"
#include "workbench/guarded_panel.h"
#include "workbench/message_bar_view.h"
#include "workbench/top_bar_view.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace torvane {

WorkbenchScreen::WorkbenchScreen(QWidget* parent)
    : QWidget(parent)
    , body_(new QStackedWidget)
    , main_(new QWidget)
    , feedbackOpening_(new QWidget) {
    setObjectName(QStringLiteral("workbenchScreen"));
    theme::apply(this);

    // A panel that cannot be built shows the error view in its place.
    topBarPanel_ = new GuardedPanel("top bar");
    topBar_ = topBarPanel_->build<TopBarView>([&] { return new TopBarView(state_); });
    listPanel_ = new GuardedPanel("conversation list");
    list_ =
        listPanel_->build<ConversationListView>([&] { return new ConversationListView(state_); });
    chatPanel_ = new GuardedPanel("chat view");
    chat_ = chatPanel_->build<ChatView>([&] { return new ChatView(state_); });
    composerPanel_ = new GuardedPanel("composer");
    composer_ = composerPanel_->build<ComposerView>([&] { return new ComposerView(state_); });

    auto* panel = new QWidget;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(chatPanel_, 1);
    panelLayout->addWidget(composerPanel_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(listPanel_);
    row->addWidget(panel, 1);

    auto* column = new QVBoxLayout(main_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBarPanel_);
    // The update banner goes here, under the bar, while a newer version is offered.
    column->addLayout(row, 1);

    auto* openingLayout = new QVBoxLayout(feedbackOpening_);
    openingLayout->addStretch();
    openingLayout->addWidget(new Spinner(28), 0, Qt::AlignHCenter);
    openingLayout->addStretch();

    body_->addWidget(main_);
    body_->addWidget(feedbackOpening_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body_);

    messageBar_ = new MessageBarView(this);

    connect(&state_, &WorkbenchScreenState::changed, this, &WorkbenchScreen::onChanged);
    connect(&state_, &WorkbenchScreenState::messageShown, messageBar_,
            &MessageBarView::showMessage);
    installEducationHooks(state_, this);
    state_.start();
}

WorkbenchScreen::~WorkbenchScreen() {
    // The views read the state until they go: end the state's work, then the views, then it.
    state_.dispose();
    delete body_;
    delete messageBar_;
}

void WorkbenchScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focused_)
        return;
    focused_ = true;
    // After the first frame the keyboard starts in the conversation list.
    QTimer::singleShot(0, this, [this] {
        if (state_.mounted() && isVisible() && list_)
            list_->list()->setFocus();
    });
}

void WorkbenchScreen::onChanged(const WorkbenchChanges& changes) {
    if (changes.aspects & WorkbenchAspect::Panels)
        showBody();
    refreshPanel(topBarPanel_, topBar_, changes);
    refreshPanel(listPanel_, list_, changes);
    refreshPanel(chatPanel_, chat_, changes);
    refreshPanel(composerPanel_, composer_, changes);
}

template <typename View>
void WorkbenchScreen::refreshPanel(GuardedPanel* panel, View*& view,
                                   const WorkbenchChanges& changes) {
    if (view && !panel->run([&] { view->refresh(changes); }))
        view = nullptr; // its error view shows from now on
}

void WorkbenchScreen::showBody() {
    switch (state_.body()) {
    case WorkbenchBody::feedbackOpening:
        body_->setCurrentWidget(feedbackOpening_);
        return;
    case WorkbenchBody::reception:    // the reception panel arrives with the sidebar's desks
    case WorkbenchBody::intelligence: // the intelligence panel arrives with the sidebar's desks
    case WorkbenchBody::feedback:     // the feedback chat arrives with the top bar's menu
    case WorkbenchBody::main:
        body_->setCurrentWidget(main_);
        return;
    }
}

} // namespace torvane
