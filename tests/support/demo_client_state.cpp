#include "support/demo_client_state.h"

#include "api/api_client.h"
#include "platform/clock.h"
#include "session/account_store.h"

namespace torvane::testing {

QCoro::Task<bool> rememberDemoServer(QString server, Json user) {
    co_await AccountStore::init();
    if (!AccountStore::getAccounts().isEmpty())
        co_return false;
    Account account;
    // As a sign-in will store it, so that the sign-in replaces this record.
    account.server = ApiClient::normalizeServer(server);
    account.userJson = std::move(user);
    account.lastActiveAt = Clock::nowMs();
    co_await AccountStore::upsert(account);
    co_return true;
}

} // namespace torvane::testing
