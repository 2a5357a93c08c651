/*
 * Builds a read-only profile dialog as a grid of caption and value rows, filled from an optional
 * user. Without a user, each of the three fixed rows shows a dash. The department row appears only
 * when its value is set and not empty.
 */
#include "account/profile_dialog.h"

#include "account/account_texts.h"
#include "account/dialog_parts.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {
const QString kMissing = QStringLiteral("—");
}

ProfileDialog::ProfileDialog(const std::optional<User>& user, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("profileDialog"));
    QVBoxLayout* layout = dialogFrame(this, QStringLiteral("个人资料"), 380);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    grid->setColumnMinimumWidth(0, 84);
    const auto row = [&](const QString& label, const char* name, const QString& value) {
        // Each call appends below the rows already in the grid, so rows appear in call order.
        const int at = grid->rowCount();
        QLabel* key = dialogLabel(label, "profileKey", 13, false);
        // A fixed width of 84, matching the column's minimum, keeps all the values lined up.
        key->setFixedWidth(84);
        key->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
        QLabel* shown = dialogLabel(value, name, 14, true);
        shown->setWordWrap(true);
        // Values wrap and can be selected with the mouse, so long or wanted values can be read and
        // copied.
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(key, at, 0);
        grid->addWidget(shown, at, 1);
    };
    row(QStringLiteral("姓名"), "profileName", user ? user->displayName : kMissing);
    row(QStringLiteral("账号"), "profileUsername", user ? user->username : kMissing);
    row(QStringLiteral("角色"), "profileRole", user ? profileRoleName(user->role) : kMissing);
    // A department that is missing or empty adds no row at all, rather than a dash.
    if (user && user->department && !user->department->isEmpty())
        row(QStringLiteral("部门"), "profileDepartment", *user->department);
    layout->addLayout(grid);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    QPushButton* close = dialogAction(QStringLiteral("关闭"), "close", ActionLook::plain);
    actions->addWidget(close);
    layout->addLayout(actions);
    // Closing accepts the dialog; there is nothing to save.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace torvane
