#pragma once

// The signed-in workbench that the workbench benchmarks measure.

#include "app_state.h"
#include "workbench/workbench_screen.h"

#include <QString>
#include <QTest>

namespace torvane::bench {

// Signs `session` in as the fake server's admin with an issued token.
inline void signIn(AppState& session, const QString& url, const QString& token) {
    session.server = url;
    session.api = ApiClient::create(url);
    session.api->setToken(token);
    session.token = token;
    session.user =
        User::fromJson(Json{{"id", 1}, {"username", "admin"}, {"display_name", "王管理"}});
}

// Shows the workbench at a desktop size and waits for its lists; false when they never came.
inline bool showWorkbench(WorkbenchScreen& screen) {
    screen.resize(1100, 760);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    return QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 20000);
}

} // namespace torvane::bench
