/*
 * Login form that collects the server, team id, account and password and checks the three required
 * fields. It then stores the server on the app state and runs state->login in a coroutine. On
 * success the top screen is replaced with the workbench. A failure is shown under the form, and
 * the button is re-enabled either way.
 */
#include "placeholders/login_placeholder.h"

#include "app_state.h"
#include "navigation/navigator.h"
#include "screens.h"
#include "ui/theme.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

LoginPlaceholder::LoginPlaceholder(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , server_(new QLineEdit)
    , tenant_(new QLineEdit)
    , username_(new QLineEdit)
    , password_(new QLineEdit)
    , error_(new QLabel)
    , button_(new QPushButton(QStringLiteral("登 录"))) {
    setObjectName(QStringLiteral("loginPlaceholder"));
    server_->setObjectName(QStringLiteral("server"));
    tenant_->setObjectName(QStringLiteral("tenant"));
    username_->setObjectName(QStringLiteral("username"));
    password_->setObjectName(QStringLiteral("password"));
    error_->setObjectName(QStringLiteral("error"));
    password_->setEchoMode(QLineEdit::Password);
    // A blank saved server falls back to ApiClient's default.
    server_->setText(state.server.trimmed().isEmpty() ? ApiClient::defaultServer() : state.server);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #D9534F"));
    error_->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器地址"), server_);
    form->addRow(QStringLiteral("团队标识"), tenant_);
    form->addRow(QStringLiteral("账号"), username_);
    form->addRow(QStringLiteral("密码"), password_);

    auto* title = new QLabel(QStringLiteral("企业数字员工"));
    title->setFont(theme::font(20, QFont::DemiBold));
    auto* card = new QWidget;
    card->setFixedWidth(400);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->addWidget(title);
    cardLayout->addLayout(form);
    cardLayout->addWidget(error_);
    cardLayout->addWidget(button_);

    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();

    connect(button_, &QPushButton::clicked, this, &LoginPlaceholder::submit);
    connect(password_, &QLineEdit::returnPressed, this, &LoginPlaceholder::submit);
}

void LoginPlaceholder::submit() {
    const QString tenant = tenant_->text().trimmed();
    const QString username = username_->text().trimmed();
    // The password is taken as typed, not trimmed, so leading or trailing spaces count.
    const QString password = password_->text();
    if (tenant.isEmpty() || username.isEmpty() || password.isEmpty()) {
        error_->setText(QStringLiteral("请填写团队标识、账号与密码"));
        error_->show();
        return;
    }
    error_->hide();
    // The button stays disabled until the login coroutine ends, on success or failure.
    button_->setEnabled(false);
    const QString server = server_->text().trimmed();
    // An empty server field also falls back to the default, and is stored on the state before
    // login is called.
    state_.setServer(server.isEmpty() ? ApiClient::defaultServer() : server);

    // The values are passed as parameters rather than captured: a coroutine's parameters are
    // copied into its frame, while this lambda object is gone after the statement that calls it.
    auto run = [](QPointer<LoginPlaceholder> self, AppState* state, QString tenant,
                  QString username, QString password) -> QCoro::Task<void> {
        QString failure;
        try {
            co_await state->login(tenant, username, password);
        } catch (const std::exception& e) {
            // Any std::exception from login becomes the message shown after "登录失败：".
            failure = QString::fromUtf8(e.what());
        }
        // If the form was destroyed while login was pending, nothing more is touched, not even the
        // navigator.
        if (!self)
            co_return;
        self->button_->setEnabled(true);
        if (!failure.isEmpty()) {
            self->error_->setText(QStringLiteral("登录失败：") + failure);
            self->error_->show();
            co_return;
        }
        if (Navigator* navigator = Navigator::application())
            navigator->replaceTop(screens::workbench(*state));
    };
    run(this, &state_, tenant, username, password);
}

} // namespace torvane
