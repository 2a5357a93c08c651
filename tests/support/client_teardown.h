#pragma once

#include "api/api_client.h"

#include <QTest>

namespace torvane::testing {

// Runs the event loop until no client is left alive, so that the calls a test left running end
// before the next test and before the program exits. Their clients were given up (a session
// object that goes ends its client's session, ApiClient::endSession), so each such call fails as
// cancelled once the loop runs and its coroutine unwinds; a call still waiting at exit would
// leave its frame, its reply and its client behind. False when a client is still alive after
// `timeoutMs`: something still holds it.
inline bool settleClients(int timeoutMs = 5000) {
    return QTest::qWaitFor([] { return ApiClient::liveCount() == 0; }, timeoutMs);
}

} // namespace torvane::testing
