/*
 * Runs the change-password dialog: three masked fields, an error line, and Cancel and Save
 * buttons. Save starts `submit` as a detached coroutine. It checks the input locally, locks both
 * buttons through `setSubmitting`, and awaits the server's password change. It then either shows
 * the failure and unlocks, or unlocks, emits passwordChanged and accepts. `submitting_` and a
 * QPointer guard stop a repeated call and a dialog destroyed during the request from acting.
 */
#include "account/password_dialog.h"

#include "account/account_texts.h"
#include "account/dialog_parts.h"
#include "api/outcome.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

QLineEdit* secretField(const char* name, const QString& label) {
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(label);
    controls::styleField(field);
    // Each field takes at most 128 characters.
    field->setMaxLength(128);
    return field;
}

} // namespace

PasswordDialog::PasswordDialog(std::shared_ptr<ApiClient> api, QWidget* parent)
    : QDialog(parent)
    , api_(std::move(api))
    , current_(secretField("currentPassword", QStringLiteral("原密码")))
    , next_(secretField("newPassword", QStringLiteral("新密码（至少 6 位）")))
    , confirm_(secretField("confirmPassword", QStringLiteral("确认新密码")))
    , error_(dialogLabel({}, "passwordError", 13, false))
    , cancel_(dialogAction(QStringLiteral("取消"), "cancel", ActionLook::plain))
    , save_(dialogAction(QStringLiteral("保存"), "save", ActionLook::filled)) {
    setObjectName(QStringLiteral("passwordDialog"));
    QVBoxLayout* layout = dialogFrame(this, QStringLiteral("修改密码"), 400);
    // Each field gets a caption above it, added in call order after the title.
    const auto field = [&](const QString& label, QLineEdit* edit) {
        QLabel* caption = dialogLabel(label, "fieldLabel", 13, false);
        caption->setStyleSheet(
            theme::styleSheet(QStringLiteral("color: %1;"), {theme::textSecondary}));
        layout->addWidget(caption);
        layout->addWidget(edit);
    };
    field(QStringLiteral("原密码"), current_);
    field(QStringLiteral("新密码（至少 6 位）"), next_);
    field(QStringLiteral("确认新密码"), confirm_);
    error_->setWordWrap(true);
    error_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::login::errorText}));
    // The error line stays hidden until `showError` is given a non-empty text.
    error_->hide();
    layout->addWidget(error_);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    layout->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked handler cannot await, so the task is started detached and keeps running after
    // the handler returns.
    connect(save_, &QPushButton::clicked, this,
            [this] { startDetached(lcSession, "changing the password", submit()); });
}

void PasswordDialog::showError(const QString& text) {
    error_->setText(text);
    // An empty text hides the line, so `showError({})` clears any earlier error.
    error_->setVisible(!text.isEmpty());
}

void PasswordDialog::setSubmitting(bool submitting) {
    submitting_ = submitting;
    save_->setText(submitting ? QStringLiteral("提交中…") : QStringLiteral("保存"));
    save_->setEnabled(!submitting);
    // Cancel is locked too, so the buttons cannot reject the dialog while the request is
    // outstanding.
    cancel_->setEnabled(!submitting);
}

QCoro::Task<void> PasswordDialog::submit() {
    // `submit` is public, so this guard makes any call made during a request end at once, whatever
    // the button's state.
    if (submitting_)
        co_return;
    const QString current = current_->text().trimmed();
    // Blanks around the new password are part of it.
    const QString next = next_->text();
    if (const std::optional<QString> refused =
            passwordInputError(current, next, confirm_->text())) {
        showError(*refused);
        co_return;
    }
    showError({});
    setSubmitting(true);
    // The dialog may be closed and deleted while the request is awaited. The guard is checked on
    // resuming, and the local copy of `api_` keeps the client alive through the await.
    QPointer<PasswordDialog> self(this);
    const std::shared_ptr<ApiClient> api = api_;
    const Outcome<void> changed = co_await outcomeOf(api->changePassword(current, next));
    if (!self)
        co_return;
    if (!changed.ok()) {
        setSubmitting(false);
        // The fields keep what was typed, so the user can correct the input and save again.
        showError(QStringLiteral("修改失败：") + changed.failure());
        co_return;
    }
    setSubmitting(false);
    // Listeners see the dialog still open; accepting it follows.
    emit passwordChanged();
    accept();
}

} // namespace torvane
