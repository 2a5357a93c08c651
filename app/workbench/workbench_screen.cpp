/*
 * Builds and runs the signed-in workbench screen. The constructor wraps the top bar, conversation
 * list, chat view and composer each in a GuardedPanel, stacks the main pane, a feedback-opening
 * spinner and any full-screen panel in body_, wires the state's signals, installs the panel makers
 * and only then starts the state. Every state change reaches onChanged, which switches the body
 * and update banner when panels changed and refreshes each view still alive. Modal panels open
 * through openPanelDialog; full-screen panels are made on demand and dropped when another body
 * shows.
 */
#include "workbench/workbench_screen.h"

#include "account/account_actions.h"
#include "device/local_tool_prompter.h"
#include "education/workbench_education.h"
#include "feedback/workbench_feedback_chat.h"
#include "intel/workbench_intelligence.h"
#include "reception/workbench_reception.h"
#include "ui/message_dialog.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "update/new_version_dialog.h"
#include "update/update_action_button.h"
#include "update/update_banner.h"
#include "update/update_checker.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/chat_view.h"
#include "workbench/composer_view.h"
#include "workbench/conversation_list_view.h"
#include "workbench/guarded_panel.h"
#include "workbench/message_bar_view.h"
#include "workbench/question_sheet_host.h"
#include "workbench/sidebar/sidebar_row_list.h"
#include "workbench/top_bar_view.h"

#include <QDialog>
#include <QHBoxLayout>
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
    // The makers capture state_, a member already constructed when the body runs; a view that
    // cannot be built leaves its pointer null and the error view in its place.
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
    // The banner starts hidden; onChanged shows it when the update watch says so.
    banner_ = new UpdateBanner(UpdateBanner::Mode::workbench);
    banner_->hide();
    connect(banner_, &UpdateBanner::dismissed, &state_.updateWatch(), &UpdateWatch::dismiss);
    column->addWidget(banner_);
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

    // The message bar is a child of the screen outside body_, so the destructor deletes it
    // separately.
    messageBar_ = new MessageBarView(this);

    connect(&state_, &WorkbenchScreenState::changed, this, &WorkbenchScreen::onChanged);
    connect(&state_, &WorkbenchScreenState::messageShown, messageBar_,
            &MessageBarView::showMessage);
    connect(&state_.updateWatch(), &UpdateWatch::newVersionFound, this,
            &WorkbenchScreen::askToDownload);
    localTools_ = new LocalToolPrompter(this);
    connect(&state_, &WorkbenchScreenState::localToolRequested, localTools_,
            &LocalToolPrompter::ask);
    questionSheets_ = new QuestionSheetHost(state_, this);
    // The top bar wiring and every maker are installed before start(), so the panels' openable
    // flags are set before the state begins its work.
    connectTopBar();
    installEducationHooks(state_, this);
    installLearningDashboard(*this);
    installCollaborationPanels();
    installIntelligencePanel(*this);
    installFeedbackChat(*this);
    installReceptionPanel(*this);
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
    // Only the first show moves the focus.
    if (focused_)
        return;
    focused_ = true;
    // After the first frame the keyboard starts in the conversation list.
    QTimer::singleShot(0, this, [this] {
        if (state_.mounted() && isVisible() && list_)
            list_->list()->setFocus();
    });
}

void WorkbenchScreen::connectTopBar() {
    // Without a top bar, because its panel failed to build, there are no requests to wire.
    if (!topBar_)
        return;
    TopBarView* bar = topBar_;
    connect(bar, &TopBarView::profileRequested, this,
            [this] { account_actions::openProfile(this, state_); });
    connect(bar, &TopBarView::passwordRequested, this,
            [this] { account_actions::openChangePassword(this, state_); });
    connect(bar, &TopBarView::aboutRequested, this,
            [this] { account_actions::openAbout(this, state_); });
    connect(bar, &TopBarView::switchAccountRequested, this,
            [this] { account_actions::showSwitchAccount(this, state_); });
    connect(bar, &TopBarView::logoutRequested, this, [this] { account_actions::logout(state_); });
    connect(bar, &TopBarView::feedbackRequested, this, [this] {
        startDetached(lcWorkbench, "opening help and feedback", state_.feedback().open());
    });
    connect(bar, &TopBarView::checkUpdateRequested, this, [this] {
        startDetached(lcWorkbench, "checking for an update", state_.updateWatch().checkManual());
    });
    connect(bar, &TopBarView::approvalsRequested, this,
            [this] { openPanel(WorkbenchPanel::approvals); });
    connect(bar, &TopBarView::taskBoardRequested, this,
            [this] { openPanel(WorkbenchPanel::taskBoard); });
    connect(bar, &TopBarView::inboxRequested, this, [this] { openPanel(WorkbenchPanel::inbox); });
    connect(bar, &TopBarView::dashboardRequested, this,
            [this](const QString& subject) { openPanel(WorkbenchPanel::dashboard, subject); });
}

void WorkbenchScreen::setDialogMaker(WorkbenchPanel panel, DialogMaker make) {
    const bool openable = bool(make);
    // A later call for the same panel replaces its maker, since QHash::emplace replaces the value
    // of an existing key.
    dialogMakers_.emplace(panel, std::move(make)); // (insert would copy it)
    // An empty maker marks the panel not openable, so its control stays hidden.
    state_.setPanelOpenable(panel, openable);
}

void WorkbenchScreen::setPanelMaker(WorkbenchPanel panel, PanelMaker make) {
    const bool openable = bool(make);
    panelMakers_.emplace(panel, std::move(make));
    state_.setPanelOpenable(panel, openable);
}

void WorkbenchScreen::openPanel(WorkbenchPanel panel, const QString& subject) {
    // value() yields an empty function for a panel with no maker, and the call then returns at
    // once.
    const DialogMaker make = dialogMakers_.value(panel);
    if (!make || !state_.mounted())
        return;
    // Makers that open their own dialog return null, so nothing is opened twice.
    if (QDialog* dialog = make(*this, subject))
        openPanelDialog(dialog);
}

QDialog* WorkbenchScreen::openPanelDialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A parentless dialog is reparented to the screen with the Dialog flag added, so it stays a
    // separate window but is owned and deleted with the screen.
    if (!dialog->parent())
        dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
    // This dialog's own close, not whatever is on top by then.
    connect(dialog, &QDialog::finished, this, [this] {
        if (state_.mounted())
            startDetached(lcWorkbench, "reloading the lists after a panel",
                          state_.loadLists(WorkbenchScreenState::ListLoad::quiet));
    });
    dialog->open();
    return dialog;
}

void WorkbenchScreen::showUpdateOffer(const AppVersionInfo& info) {
    // A button of the same version keeps its progress; a newer version gets a new one.
    if (bannerInfo_ == info)
        return;
    bannerInfo_ = info;
    banner_->setInfo(info);
    banner_->setActionButton(new UpdateActionButton(info, UpdateActionButton::Look::regular));
}

void WorkbenchScreen::askToDownload(const AppVersionInfo& info) {
    QDialog* dialog = newVersionDialog(info, this);
    // info is captured by value, so accepting opens the version this dialog offered; mounted is
    // checked at the moment of acceptance.
    connect(dialog, &QDialog::accepted, this, [this, info] {
        if (state_.mounted())
            UpdateChecker::openDownload(info);
    });
    openOverWindow(dialog);
}

void WorkbenchScreen::onChanged(const WorkbenchChanges& changes) {
    // Body and banner are updated only when the Panels aspect changed; the four views refresh on
    // every change.
    if (changes.aspects & WorkbenchAspect::Panels) {
        showBody();
        if (state_.update().info)
            showUpdateOffer(*state_.update().info);
        banner_->setVisible(state_.updateWatch().showsBanner());
    }
    refreshPanel(topBarPanel_, topBar_, changes);
    refreshPanel(listPanel_, list_, changes);
    refreshPanel(chatPanel_, chat_, changes);
    refreshPanel(composerPanel_, composer_, changes);
}

template <typename View>
void WorkbenchScreen::refreshPanel(GuardedPanel* panel, View*& view,
                                   const WorkbenchChanges& changes) {
    // A view already null is skipped; when run reports failure the pointer is cleared, so that
    // view is never refreshed again and its accessor returns null.
    if (view && !panel->run([&] { view->refresh(changes); }))
        view = nullptr; // its error view shows from now on
}

void WorkbenchScreen::showBody() {
    QWidget* shown = main_;
    switch (state_.body()) {
    case WorkbenchBody::feedbackOpening:
        shown = feedbackOpening_;
        break;
    case WorkbenchBody::reception:
        shown = fullScreenPanel(WorkbenchPanel::reception);
        break;
    case WorkbenchBody::intelligence:
        shown = fullScreenPanel(WorkbenchPanel::intelligence);
        break;
    case WorkbenchBody::feedback:
        shown = fullScreenPanel(WorkbenchPanel::feedback);
        break;
    case WorkbenchBody::main:
        break;
    }
    // Any body with no widget, such as a full-screen panel whose maker is missing or returns null,
    // falls back to main_.
    if (!shown)
        shown = main_;
    // A panel that no longer shows goes; it is made afresh at its next opening.
    if (shownPanel_ && shownPanel_ != shown) {
        body_->removeWidget(shownPanel_);
        shownPanel_->deleteLater();
        shownPanel_ = nullptr;
    }
    body_->setCurrentWidget(shown);
}

QWidget* WorkbenchScreen::fullScreenPanel(WorkbenchPanel panel) {
    // Asking again for the panel already shown reuses it instead of calling the maker.
    if (shownPanel_ && shownPanelKind_ == panel)
        return shownPanel_;
    const PanelMaker make = panelMakers_.value(panel);
    QWidget* made = make ? make(*this) : nullptr;
    // A null result leaves the old panel in place here; showBody then falls back to main_ and
    // removes that old panel.
    if (!made)
        return nullptr;
    if (shownPanel_) {
        body_->removeWidget(shownPanel_);
        // deleteLater lets the old panel finish any event it is handling before it goes.
        shownPanel_->deleteLater();
    }
    shownPanel_ = made;
    shownPanelKind_ = panel;
    body_->addWidget(made);
    return made;
}

} // namespace torvane
