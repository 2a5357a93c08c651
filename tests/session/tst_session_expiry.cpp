// A session that the server ends (HTTP 401), against the system's real credential store: the
// tokens are read back from it.

#include "platform/native_services.h"
#include "session/account_store.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_tenant_server.h"
#include "support/gated_credential_store.h"
#include "support/held_replies.h"
#include "support/secret_service.h"
#include "support/temp_preferences.h"

#include <QCoreApplication>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

QString usernameOf(const AppState& state) {
    return state.user ? state.user->username : QStringLiteral("<signed out>");
}

} // namespace

class SessionExpiryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void burstOfUnauthorizedEndsOnlyTheExpiredAccount();
    void logoutWhileTheExpiredSessionEndsDoesNothingMore();
    void switchDuringALogoutIsKept();

private:
    void signIn(AppState& state, const QString& user,
                const QString& tenant = QStringLiteral("star-mfg"));
    // Puts a gate in front of the real store.
    GatedCredentialStore& installGate();
    // The token the credential store holds for an account id.
    std::optional<QString> storedToken(const QString& id);

    // One service per run, so that runs never see each other's items.
    const QString service_ =
        QStringLiteral("torvane_desktop.tests.expiry.%1").arg(QCoreApplication::applicationPid());
    KeychainCredentialStore keychain_{service_};
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<TempPreferences> prefs_;
    std::unique_ptr<FakeTenantServer> server_;
    QStringList ids_; // every account id made, for the clean-up
};

void SessionExpiryTest::initTestCase() {
    TORVANE_REQUIRE_SECRET_SERVICE();
}

void SessionExpiryTest::init() {
    env_ = std::make_unique<ClientEnvironment>();
    prefs_ = std::make_unique<TempPreferences>();
    NativeServices::setCredentials(std::make_unique<KeychainCredentialStore>(service_));
    AccountStore::resetForTests();
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->loadDemoData();
}

void SessionExpiryTest::cleanup() {
    // Calls left running fail once their session object is gone: they end here.
    const bool settled = settleClients();
    // Leave nothing behind in the keyring, whatever the test did.
    for (const QString& id : std::as_const(ids_))
        QCoro::waitFor(keychain_.deleteSecret(id));
    ids_.clear();
    server_.reset();
    AccountStore::resetForTests();
    prefs_.reset();
    env_.reset();
    QVERIFY2(settled, "a client outlived the test");
}

void SessionExpiryTest::signIn(AppState& state, const QString& user, const QString& tenant) {
    state.setServer(server_->serverUrl());
    QCoro::waitFor(state.login(tenant, user, QStringLiteral("demo1234")));
    ids_.append(AccountStore::activeId());
}

GatedCredentialStore& SessionExpiryTest::installGate() {
    auto gated = std::make_unique<GatedCredentialStore>(keychain_);
    GatedCredentialStore& gate = *gated;
    NativeServices::setCredentials(std::move(gated));
    return gate;
}

std::optional<QString> SessionExpiryTest::storedToken(const QString& id) {
    return QCoro::waitFor(NativeServices::credentials().readSecret(id));
}

// The four list calls of a starting workbench fail together when the token has expired. One
// logout follows: it removes the account that held the token and adopts the other one, whose
// token stays in the credential store.
void SessionExpiryTest::burstOfUnauthorizedEndsOnlyTheExpiredAccount() {
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, QStringLiteral("admin"));
    const QString adminId = AccountStore::activeId();
    const QString adminToken = *state.token;
    signIn(state, QStringLiteral("lina"));
    const QString linaId = AccountStore::activeId();
    const QString linaToken = *state.token;
    QCOMPARE(storedToken(adminId), std::optional<QString>(adminToken));
    QCOMPARE(storedToken(linaId), std::optional<QString>(linaToken));

    HeldReplies held(*server_);
    for (const QString& path :
         {QStringLiteral("/api/chat/sessions"), QStringLiteral("/api/chat/digital-employees"),
          QStringLiteral("/api/chat/peers"), QStringLiteral("/api/chat/groups")}) {
        held.hold("GET", path, [](const RecordedRequest&) {
            return FakeResponse::json(401, Json{{"error", "令牌已过期"}});
        });
    }
    std::shared_ptr<ApiClient> expired = state.api;
    auto sessions = expired->sessions();
    auto employees = expired->digitalEmployees();
    auto peers = expired->peers();
    auto groups = expired->groups();
    QTRY_COMPARE(held.pending(), 4);
    held.releaseAll(); // the four replies arrive together
    QVERIFY(failsWith<ApiError>(failureOf(std::move(sessions))));
    QVERIFY(failsWith<ApiError>(failureOf(std::move(employees))));
    QVERIFY(failsWith<ApiError>(failureOf(std::move(peers))));
    QVERIFY(failsWith<ApiError>(failureOf(std::move(groups))));

    // Settled once the adopted account's profile has been read and its channel opened.
    QTRY_COMPARE(usernameOf(state), QStringLiteral("admin"));
    QTRY_VERIFY(state.api != expired && state.api->isDeviceConnected());
    QCOMPARE(state.token, std::optional<QString>(adminToken));
    QCOMPARE(state.api->token(), std::optional<QString>(adminToken));
    QVERIFY(!expired->isDeviceConnected());
    const QList<Account> accounts = AccountStore::getAccounts();
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts[0].id, adminId);
    QCOMPARE(AccountStore::activeId(), adminId);

    // What the next start finds: the credential store still holds the other account's token.
    QTRY_VERIFY(!storedToken(linaId));
    QCOMPARE(storedToken(adminId), std::optional<QString>(adminToken));
    AccountStore::resetForTests();
    QCoro::waitFor(AccountStore::init());
    const std::optional<Account> active = AccountStore::getActiveAccount();
    QVERIFY(active);
    QCOMPARE(active->id, adminId);
    QCOMPARE(active->token, std::optional<QString>(adminToken));
    QCOMPARE(AccountStore::getAccounts().size(), 1);
}

// The user logs out while the logout that a 401 started is still writing the removal: the
// store already names the other account active, and it must stay.
void SessionExpiryTest::logoutWhileTheExpiredSessionEndsDoesNothingMore() {
    GatedCredentialStore& gate = installGate();
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, QStringLiteral("admin"));
    const QString adminId = AccountStore::activeId();
    const QString adminToken = *state.token;
    signIn(state, QStringLiteral("lina"));
    const QString linaId = AccountStore::activeId();
    server_->reply("GET", "/api/stale", 401, Json{{"error", "令牌已过期"}});

    gate.open = false;
    QVERIFY(failsWith<ApiError>(failureOf(state.api->apiGet(QStringLiteral("/stale")))));
    QTRY_VERIFY(gate.waiting > 0);
    QCOMPARE(AccountStore::activeId(), adminId); // the removal of lina's account is in flight
    QCoro::Task<void> userLogout = state.logout();
    gate.open = true;
    QCoro::waitFor(std::move(userLogout));

    // Settled once the adopted account's profile has been read and its channel opened.
    QTRY_COMPARE(usernameOf(state), QStringLiteral("admin"));
    QTRY_VERIFY(state.api->isDeviceConnected());
    QCOMPARE(state.token, std::optional<QString>(adminToken));
    QCOMPARE(AccountStore::getAccounts().size(), 1);
    QCOMPARE(AccountStore::activeId(), adminId);
    QTRY_VERIFY(!storedToken(linaId));
    QCOMPARE(storedToken(adminId), std::optional<QString>(adminToken));
}

// A switch to another account while a logout still writes its removal: the logout leaves the
// session where the switch put it.
void SessionExpiryTest::switchDuringALogoutIsKept() {
    GatedCredentialStore& gate = installGate();
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, QStringLiteral("admin"));
    signIn(state, QStringLiteral("lina"));
    const QString linaId = AccountStore::activeId();
    const QString linaToken = *state.token;
    signIn(state, QStringLiteral("teacher"), QStringLiteral("bright-school"));
    const QString teacherId = AccountStore::activeId();

    gate.open = false;
    QCoro::Task<void> logout = state.logout();
    QTRY_VERIFY(gate.waiting > 0);
    QCoro::Task<void> switching = state.switchTo(linaId);
    gate.open = true;
    QCoro::waitFor(std::move(logout));
    QCoro::waitFor(std::move(switching));

    QVERIFY(state.api->isDeviceConnected());
    QCOMPARE(usernameOf(state), QStringLiteral("lina"));
    QCOMPARE(state.token, std::optional<QString>(linaToken));
    QCOMPARE(AccountStore::activeId(), linaId);
    QCOMPARE(AccountStore::getAccounts().size(), 2);
    QTRY_VERIFY(!storedToken(teacherId));
    QCOMPARE(storedToken(linaId), std::optional<QString>(linaToken));
}

QTEST_MAIN(SessionExpiryTest)
#include "tst_session_expiry.moc"
