/*
 * Renders the login screenshots against a fake tenant server that knows one tenant and refuses
 * every login with a long 403 message. An app view controller is shown, and the login screen on
 * top of its navigator is driven into the requested state. Depending on the screen, that is a
 * plain form, an incomplete submit, a real refused login, or the open server settings dialog.
 * Unknown screens return 2 and failed setup returns 1.
 */
#include "login_shots.h"

#include "embedding/app_view_controller.h"
#include "login/login_screen.h"
#include "login/server_settings_dialog.h"
#include "navigation/navigator.h"
#include "shot_output.h"
#include "support/fake_tenant_server.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace torvane::testing {

namespace {

void setText(LoginScreen* login, const char* field, const QString& text) {
    // Looks up the form's line edit by its object name ("tenant", "username", "password").
    login->findChild<QLineEdit*>(field)->setText(text);
}

} // namespace

int loginShot(const QString& screen, const QString& out) {
    FakeTenantServer server;
    if (!server.listen())
        return 1;
    server.addTenant(QStringLiteral("star-mfg"), QStringLiteral("星河制造"));
    // Refusals of a tenant's own server can be long: this one takes two lines of the card.
    server.reply(
        "POST", QStringLiteral("/api/auth/login"), 403,
        Json{{"error", "该账号已被管理员停用，请联系团队管理员（IT 服务台 8008）恢复后再登录"}});
    AppViewController view;
    view.resize(windowSize());
    view.show();
    // Uses qWaitFor's default timeout, and the navigator's application exists only once the
    // controller has set it up.
    if (!QTest::qWaitFor([] { return Navigator::application() != nullptr; }))
        return 1;
    auto* login = qobject_cast<LoginScreen*>(Navigator::application()->top());
    if (!login)
        return 1;
    // The shot starts with the view alone; the server-dialog case adds the dialog to over so it is
    // captured above the view.
    Shot shot{&view, {}};
    if (screen == QLatin1String("login-error")) {
        setText(login, "tenant", QStringLiteral("star-mfg"));
        login->findChild<QPushButton*>("submit")->click(); // incomplete: shows the error box
    } else if (screen == QLatin1String("login-long-error")) {
        login->findChild<QToolButton*>("serverSettings")->click();
        // Pointing the client at the fake server's URL is what makes the submit reach the 403
        // reply.
        login->serverDialog()->input()->setText(server.serverUrl());
        login->serverDialog()->findChild<QPushButton*>("save")->click();
        setText(login, "tenant", QStringLiteral("star-mfg"));
        setText(login, "username", QStringLiteral("chenxiao"));
        setText(login, "password", QStringLiteral("secret-1"));
        login->findChild<QPushButton*>("submit")->click();
        // The error text is set only after loading ends, so both conditions together mean the
        // refusal is shown.
        if (!QTest::qWaitFor([&] { return !login->isLoading() && !login->errorText().isEmpty(); },
                             10000))
            return 1;
    } else if (screen == QLatin1String("server-dialog")) {
        login->findChild<QToolButton*>("serverSettings")->click();
        login->serverDialog()->input()->setText(QStringLiteral("tenant.example.com/api/"));
        shot.over << login->serverDialog();
    } else if (screen != QLatin1String("login")) {
        return 2;
    }
    // A short wait lets the last clicks and text changes repaint before the capture.
    QTest::qWait(100);
    return deliver(shot, out);
}

} // namespace torvane::testing
