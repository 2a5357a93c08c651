#include "support/demo_client_state.h"

#include "api/api_client.h"
#include "platform/clock.h"
#include "platform/native_services.h"
#include "session/account_store.h"
#include "support/fake_education_api.h"
#include "support/fake_tenant_directory.h"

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

bool rememberDemoGrade(const QString& grade) {
    // The workbench's own key; a grade chosen before (any text) is the user's.
    const QString key = QStringLiteral("wbGrade");
    PreferenceStore& preferences = NativeServices::preferences();
    if (!preferences.getString(key).value_or(QString()).isEmpty())
        return false;
    return preferences.setString(key, grade);
}

QCoro::Task<void> prepareDemoClient(QString server) {
    // The sign-in the demo server prints first.
    FakeTenantDirectory directory;
    directory.loadDemoData();
    const FakeAccount first = directory.accounts().first();
    const std::optional<Json> user = directory.user(first.tenantSlug, first.username);
    co_await rememberDemoServer(std::move(server), user.value_or(Json::object()));
    rememberDemoGrade(QString::fromUtf8(FakeEducationApi::kTeacherGrade));
}

} // namespace torvane::testing
