#include "workbench/top_bar_view.h"

#include "session/app_state.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/workbench_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace torvane {

TopBarView::TopBarView(WorkbenchScreenState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , user_(new QLabel)
    , title_(new QLabel)
    , logout_(new QPushButton(QStringLiteral("退出登录"))) {
    setObjectName(QStringLiteral("topBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(
        QStringLiteral("#topBar { background: white; border-bottom: 1px solid %1; }"),
        {theme::divider}));
    setFixedHeight(52);
    for (QLabel* label : {user_, title_})
        label->setTextFormat(Qt::PlainText);
    user_->setObjectName(QStringLiteral("signedInAs"));
    user_->setFont(theme::font(14, QFont::DemiBold));
    user_->setFixedWidth(300 - 16);
    title_->setObjectName(QStringLiteral("chatTitle"));
    title_->setFont(theme::font(15, QFont::Bold));
    title_->setMaximumWidth(320);
    logout_->setObjectName(QStringLiteral("logout"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(user_);
    layout->addWidget(title_);
    layout->addStretch();
    layout->addWidget(logout_);

    connect(logout_, &QPushButton::clicked, this, &TopBarView::logout);
    refresh({WorkbenchAspect::Conversation, {}});
}

void TopBarView::refresh(const WorkbenchChanges& changes) {
    if (!(changes.aspects & (WorkbenchAspect::Conversation | WorkbenchAspect::Lists)))
        return;
    const AppState* app = state_.app() ? state_.app() : AppState::shared();
    QString name;
    if (app && app->user)
        name = !app->user->displayName.isEmpty() ? app->user->displayName : app->user->username;
    user_->setText(name.isEmpty() ? QStringLiteral("未登录") : name);
    const OpenConversation& conv = state_.conversation();
    const bool open = conv.de || conv.peer || conv.group;
    title_->setText(open ? state_.chatTitle() : QString());
}

QString TopBarView::titleText() const {
    return title_->text();
}

void TopBarView::logout() {
    // A reply of the open conversation stops, on the server too, before the session ends.
    state_.cancelStream();
    // The root view follows the session; a sign-out that fails leaves it signed in.
    if (AppState* app = state_.app() ? state_.app() : AppState::shared())
        startDetached(lcSession, "signing out", app->logout());
}

} // namespace torvane
