#pragma once

// The signed-in workbench that the workbench benchmarks measure.

#include "support/signed_in_session.h"

namespace torvane::bench {

using testing::showWorkbench;
// Signs `session` in as the fake server's admin with an issued token.
inline void signIn(AppState& session, const QString& url, const QString& token) {
    testing::signInAsAdmin(session, url, token);
}

} // namespace torvane::bench
