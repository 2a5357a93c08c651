#pragma once

#include <QString>

namespace torvane::testing {

// The login screen: "login", "login-error" (an incomplete form), "login-long-error" (the
// server's two-line refusal), "server-dialog" (the server address being typed).
// Renders `screen`; 2 for an unknown one.
int loginShot(const QString& screen, const QString& out);

} // namespace torvane::testing
