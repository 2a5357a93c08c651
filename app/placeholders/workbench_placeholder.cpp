/*
 * Builds the signed-in screen: a centred column with the user's display name, the server address
 * and a sign-out button. A click on the button hands the state's logout to startDetached, logged
 * under the session category.
 */
#include "placeholders/workbench_placeholder.h"

#include "app_state.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

WorkbenchPlaceholder::WorkbenchPlaceholder(AppState& state, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("workbenchPlaceholder"));
    const QString name = state.user ? state.user->displayName : QString();
    auto* who = new QLabel(QStringLiteral("已登录：%1").arg(name));
    who->setObjectName(QStringLiteral("signedInAs"));
    // Plain text, so a display name that contains markup is shown as typed.
    who->setTextFormat(Qt::PlainText);
    who->setFont(theme::font(18, QFont::DemiBold));
    auto* where = new QLabel(state.server);
    where->setTextFormat(Qt::PlainText);
    auto* logout = new QPushButton(QStringLiteral("退出登录"));
    logout->setObjectName(QStringLiteral("logout"));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(who, 0, Qt::AlignHCenter);
    layout->addWidget(where, 0, Qt::AlignHCenter);
    layout->addWidget(logout, 0, Qt::AlignHCenter);
    layout->addStretch();

    // The lambda holds a reference to the state, so the state must outlive this widget.
    connect(logout, &QPushButton::clicked, this,
            [&state] { startDetached(lcSession, "signing out", state.logout()); });
}

} // namespace torvane
