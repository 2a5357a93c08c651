#pragma once

// A session signed in to the fake tenant server, and the workbench shown on it.

#include "session/app_state.h"
#include "workbench/workbench_screen.h"

#include <QString>
#include <QTest>

namespace torvane::testing {

// Signs `session` in to the server at `url` as "admin" (user 1) of "star-mfg" with `token`.
inline void signInAsAdmin(AppState& session, const QString& url, const QString& token) {
    session.server = url;
    session.api = ApiClient::create(url);
    session.api->setToken(token);
    session.token = token;
    session.user = User::fromJson(
        Json{{"id", 1}, {"username", "admin"}, {"display_name", "王管理"}, {"role", "admin"}});
}

// Shows the workbench at a desktop size and waits for its lists; false when they never came.
inline bool showWorkbench(WorkbenchScreen& screen) {
    screen.resize(1100, 760);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    return QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 20000);
}

} // namespace torvane::testing
