#pragma once

#include "session/account_store.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_tenant_server.h"
#include "support/temp_preferences.h"

#include <memory>

namespace torvane::testing {

// What a test of the session stands on: the client's environment, preferences of its own, an
// empty account store and the fake tenant server with its demo data. Torn down in the reverse
// order, after the calls left running have ended (they fail once their session object is gone).
struct SessionTestFixture {
    std::unique_ptr<ClientEnvironment> env;
    std::unique_ptr<TempPreferences> prefs;
    std::unique_ptr<FakeTenantServer> server;

    // False when the server could not listen.
    bool setUp() {
        env = std::make_unique<ClientEnvironment>();
        prefs = std::make_unique<TempPreferences>();
        AccountStore::resetForTests();
        server = std::make_unique<FakeTenantServer>();
        if (!server->listen())
            return false;
        server->loadDemoData();
        return true;
    }

    // False when a client outlived the test.
    bool tearDown() {
        const bool settled = settleClients();
        server.reset();
        AccountStore::resetForTests();
        prefs.reset();
        env.reset();
        return settled;
    }
};

} // namespace torvane::testing
