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

} // namespace torvane::testing
