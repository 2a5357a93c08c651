#pragma once

#include "util/json.h"

#include <QCoroTask>
#include <QString>

namespace torvane::testing {

// Prepares the preferences of a client that is to try a demo server (NativeServices' stores).
// The address a client's login screen starts from is that of its active remembered account, so
// when the preferences remember no account, they get one for `user` on `server`, without a
// token: the client then opens its login screen on that server, and signing in as that user
// takes the record over (same server, same user name). Preferences that remember an account are
// left alone. True when it wrote.
QCoro::Task<bool> rememberDemoServer(QString server, Json user);

// Stores `grade` as the workbench's selected grade unless the preferences hold one: the demo's
// teacher is listed under its own grade only. True when it wrote.
bool rememberDemoGrade(const QString& grade);

// What a client that is to try the demo server gets: the demo server for the first demo
// sign-in (rememberDemoServer) and the education demo teacher's grade (rememberDemoGrade).
QCoro::Task<void> prepareDemoClient(QString server);

} // namespace torvane::testing
