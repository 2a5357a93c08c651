#include "api/device_channel.h"
#include "platform/clock.h"
#include "session/account_store.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_device_api.h"
#include "support/fake_tenant_server.h"
#include "support/held_replies.h"
#include "support/session_test_fixture.h"
#include "support/temp_preferences.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

class AppStateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startUpRunsOnce();
    void startWithoutNetworkKeepsSnapshot();
    void restoredSessionReachesTheServerOnceItIsBack();
    void profileIsReadAgainWhileItFails_data();
    void profileIsReadAgainWhileItFails();
    void loginRemembersTheAccount();
    void logoutAdoptsTheOtherAccount();
    void logoutOfTheLastAccountClearsTheSession();
    void lateUnauthorizedFromReplacedClientLogsNobodyOut();
    void unauthorizedOnTheActiveSessionLogsOut();
    void unauthorizedFromAnotherOriginKeepsTheSession();
    void newServerNeverSeesTheOldToken();
    void signInReplacedWhileRunningChangesNothing_data();
    void signInReplacedWhileRunningChangesNothing();
    void switchToUnknownIdChangesNothing();
    void givenUpSignInEndsAtOnce_data();
    void givenUpSignInEndsAtOnce();

private:
    // Signs in through the session as the login screen does.
    void signIn(AppState& state, const QString& tenant, const QString& user);
    // Stores one account as an earlier run would have.
    void rememberAccount(const QString& server, const QString& tenant, const QString& user);

    SessionTestFixture s_;
};

void AppStateTest::init() {
    QVERIFY(s_.setUp());
}

void AppStateTest::cleanup() {
    QVERIFY2(s_.tearDown(), "a client outlived the test");
}

void AppStateTest::signIn(AppState& state, const QString& tenant, const QString& user) {
    state.setServer(s_.server->serverUrl());
    QCoro::waitFor(state.login(tenant, user, QStringLiteral("demo1234")));
}

void AppStateTest::rememberAccount(const QString& server, const QString& tenant,
                                   const QString& user) {
    Account account;
    account.server = server;
    account.token = s_.server->issueToken(tenant, user);
    account.userJson = Json{{"id", 9}, {"username", utf8(user)}, {"display_name", "存档"}};
    account.lastActiveAt = Clock::nowMs();
    QCoro::waitFor(AccountStore::upsert(account));
    AccountStore::resetForTests(); // the next "process" starts from what was stored
}

void AppStateTest::startUpRunsOnce() {
    rememberAccount(s_.server->serverUrl(), "star-mfg", "admin");
    AppState state;
    QSignalSpy changed(&state, &AppState::changed);
    auto first = state.init();
    auto second = state.init();
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(state.init()); // after it has run, it is done at once
    QCOMPARE(s_.server->requestsTo("GET", "/api/auth/me").size(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(state.initialized);
    QCOMPARE(state.user->displayName, QStringLiteral("王管理")); // refreshed from the profile
    QCOMPARE(state.edition, std::optional<QString>(QStringLiteral("standard")));
    QVERIFY(state.api->isDeviceConnected());
}

void AppStateTest::startWithoutNetworkKeepsSnapshot() {
    const QString offline = s_.server->serverUrl();
    rememberAccount(offline, "star-mfg", "admin");
    s_.server->close();
    AppState state;
    QCoro::waitFor(state.init());
    QVERIFY(state.token);
    QCOMPARE(state.user->displayName, QStringLiteral("存档"));
    QVERIFY(!state.edition); // not the education edition until a refresh succeeds
    QCOMPARE(state.api->server(), offline);
}

void AppStateTest::restoredSessionReachesTheServerOnceItIsBack() {
    // Waits at a tenth: the reconnect period is then half a second, the retries 0.1 + 0.2 + 0.4 s.
    s_.env.reset();
    s_.env = std::make_unique<ClientEnvironment>(0.1);
    FakeDeviceApi device(*s_.server);
    rememberAccount(s_.server->serverUrl(), "bright-school", "teacher");
    s_.server->close();
    AppState state;
    QSignalSpy changed(&state, &AppState::changed);
    QCoro::waitFor(state.init());
    QVERIFY(!state.edition); // the profile could not be read

    QVERIFY(s_.server->reopen());
    QElapsedTimer clock;
    clock.start();
    // The channel of the restored token: open within a reconnect period (and a second for a
    // busy machine), and asking for commands.
    QTRY_COMPARE_WITH_TIMEOUT(device.openChannels(), 1, 10000);
    QVERIFY2(clock.elapsed() < Timing::scaledMs(DeviceChannel::kReconnect) + 1000,
             qPrintable(QString::number(clock.elapsed())));
    // The server answers again: the profile is read, and the screens look again at it (an
    // education tenant's workspace).
    QTRY_COMPARE(state.edition, std::optional<QString>(QStringLiteral("education")));
    QCOMPARE(state.user->displayName, QStringLiteral("陈老师"));
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(s_.server->requestsTo("GET", "/api/auth/me").size(), 1);
    QCOMPARE(s_.server->requestsTo("GET", "/api/device-events").size(), 1); // left open
    state.api->disconnectDevice();
}

void AppStateTest::profileIsReadAgainWhileItFails_data() {
    QTest::addColumn<bool>("downAtStart"); // the server does not answer at all at first
    QTest::addColumn<int>("channelStatus");
    QTest::addColumn<int>("profileStatus"); // while it fails (0: answered)
    QTest::newRow("down, then back with a channel answering 503") << true << 503 << 0;
    QTest::newRow("the profile answers 500 for a while") << false << 200 << 500;
}

void AppStateTest::profileIsReadAgainWhileItFails() {
    QFETCH(bool, downAtStart);
    QFETCH(int, channelStatus);
    QFETCH(int, profileStatus);
    // Waits at a tenth: a retry pause is then half a second.
    s_.env.reset();
    s_.env = std::make_unique<ClientEnvironment>(0.1);
    std::optional<FakeDeviceApi> device;
    if (channelStatus == 200)
        device.emplace(*s_.server);
    else
        s_.server->reply("GET", "/api/device-events", channelStatus, Json{{"error", "busy"}});
    bool profileFails = profileStatus != 0;
    FakeTenantServer& server = *s_.server;
    server.on("GET", "/api/auth/me", [&](const RecordedRequest& request) {
        return profileFails ? FakeResponse::json(profileStatus, Json{{"error", "broken"}})
                            : server.directory().me(request);
    });
    rememberAccount(s_.server->serverUrl(), "bright-school", "teacher");
    if (downAtStart)
        s_.server->close();
    AppState state;
    QCoro::waitFor(state.init());
    QVERIFY(!state.edition);

    // Failing for three seconds: asked again after each pause (each read tried again by the
    // HTTP stack), not in a storm.
    QTest::qWait(3000);
    const qsizetype failedReads = s_.server->requestsTo("GET", "/api/auth/me").size();
    QVERIFY2(failedReads <= (3000 / Timing::scaledMs(AppState::kProfileRetry) + 1) *
                                (HttpStack::kMaxRetries + 1),
             qPrintable(QString::number(failedReads)));
    if (downAtStart)
        QVERIFY(s_.server->reopen());
    else
        profileFails = false;
    QElapsedTimer clock;
    clock.start();
    // Read within a pause (and a second for a busy machine) of the server answering it.
    QTRY_COMPARE_WITH_TIMEOUT(state.edition, std::optional<QString>(QStringLiteral("education")),
                              10000);
    QVERIFY2(clock.elapsed() < Timing::scaledMs(AppState::kProfileRetry) + 1000,
             qPrintable(QString::number(clock.elapsed())));
    // Read, it is not asked again.
    const qsizetype reads = s_.server->requestsTo("GET", "/api/auth/me").size();
    QTest::qWait(2 * Timing::scaledMs(AppState::kProfileRetry));
    QCOMPARE(s_.server->requestsTo("GET", "/api/auth/me").size(), reads);
    state.api->disconnectDevice();
}

void AppStateTest::loginRemembersTheAccount() {
    AppState state;
    QCoro::waitFor(state.init());
    QSignalSpy changed(&state, &AppState::changed);
    signIn(state, "bright-school", "teacher");
    QCOMPARE(changed.count(), 2); // setServer, then the stored sign-in
    QVERIFY(state.isEducation());
    QCOMPARE(state.api->token(), state.token);
    QVERIFY(state.api->isDeviceConnected());

    const QList<Account> accounts = AccountStore::getAccounts();
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts[0].token, state.token);
    QCOMPARE(accounts[0].server, s_.server->serverUrl());
    QCOMPARE(AccountStore::activeId(), accounts[0].id);
    auto& prefs = s_.prefs->preferences();
    QCOMPARE(prefs.getString("server"), std::optional<QString>(s_.server->serverUrl()));
    QCOMPARE(prefs.getString("edition"), std::optional<QString>("education"));
    QVERIFY(prefs.getString("user")->contains("teacher"));
    QVERIFY(!s_.prefs->fileText().contains(*state.token));
}

void AppStateTest::logoutAdoptsTheOtherAccount() {
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, "star-mfg", "admin");
    const QString adminToken = *state.token;
    signIn(state, "star-mfg", "lina");
    auto linaClient = state.api;
    QSignalSpy changed(&state, &AppState::changed);

    QCoro::waitFor(state.logout());
    QCOMPARE(changed.count(), 0); // the screen is replaced instead
    QCOMPARE(state.token, std::optional<QString>(adminToken));
    QCOMPARE(state.user->username, QStringLiteral("admin"));
    QCOMPARE(state.api->token(), std::optional<QString>(adminToken));
    QVERIFY(state.api != linaClient);
    QVERIFY(!linaClient->isDeviceConnected());
    QVERIFY(state.api->isDeviceConnected());
    QCOMPARE(AccountStore::getAccounts().size(), 1);
}

void AppStateTest::logoutOfTheLastAccountClearsTheSession() {
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, "star-mfg", "admin");
    s_.prefs->preferences().setString("token", "left-by-an-old-version");
    QSignalSpy changed(&state, &AppState::changed);

    QCoro::waitFor(state.logout());
    QCOMPARE(changed.count(), 1);
    QVERIFY(!state.token && !state.user);
    QVERIFY(!state.api->token());
    QVERIFY(!state.api->isDeviceConnected());
    QVERIFY(!s_.prefs->preferences().contains("token"));
    QVERIFY(!s_.prefs->preferences().contains("user"));
    QCOMPARE(s_.prefs->preferences().getString("torvane_accounts"), std::optional<QString>("[]"));
}

void AppStateTest::lateUnauthorizedFromReplacedClientLogsNobodyOut() {
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, "star-mfg", "admin");
    auto adminClient = state.api;
    signIn(state, "star-mfg", "lina"); // "add account": a new client, another token
    s_.server->reply("GET", "/api/stale", 401, Json{{"error", "expired"}});

    QVERIFY(failsWith<ApiError>(failureOf(adminClient->apiGet(QStringLiteral("/stale")))));
    QCoreApplication::processEvents();
    QCOMPARE(AccountStore::getAccounts().size(), 2);
    QCOMPARE(state.user->username, QStringLiteral("lina"));
}

void AppStateTest::unauthorizedOnTheActiveSessionLogsOut() {
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, "star-mfg", "admin");
    signIn(state, "star-mfg", "lina");
    s_.server->reply("GET", "/api/stale", 401, Json{{"error", "expired"}});

    QVERIFY(failsWith<ApiError>(failureOf(state.api->apiGet(QStringLiteral("/stale")))));
    QTRY_COMPARE(AccountStore::getAccounts().size(), 1);
    QTRY_COMPARE(state.user->username, QStringLiteral("admin"));
}

// A call that the server sends on to another origin arrives there without the token; that
// origin's 401 says nothing about this session.
void AppStateTest::unauthorizedFromAnotherOriginKeepsTheSession() {
    FakeTenantServer other;
    QVERIFY(other.listen());
    other.reply("GET", "/api/landed", 401, Json{{"error", "who are you"}});
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, "star-mfg", "admin");
    const QString target = other.serverUrl() + QStringLiteral("/api/landed");
    s_.server->on("GET", "/api/moved", [target](const RecordedRequest&) {
        return FakeResponse::raw(302, {}, {{"Location", target.toUtf8()}});
    });

    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    QVERIFY(
        failsWith<NetworkError>(failureOf(state.api->apiGet(QStringLiteral("/moved"))), &error));
    QVERIFY2(error.message().contains(other.baseUrl()), qPrintable(error.message()));
    QVERIFY(other.requests().isEmpty());
    QCoreApplication::processEvents();
    QVERIFY(state.user && state.token);
    QCOMPARE(state.user->username, QStringLiteral("admin"));
    QCOMPARE(AccountStore::getAccounts().size(), 1);
}

void AppStateTest::newServerNeverSeesTheOldToken() {
    FakeTenantServer other;
    QVERIFY(other.listen());
    other.loadDemoData();
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, "star-mfg", "admin");
    const QString firstToken = *state.token;

    state.setServer(other.serverUrl());
    QVERIFY(!state.api->token());
    QCoro::waitFor(state.login("star-mfg", "lina", "demo1234"));
    QVERIFY(other.requests().size() >= 2);
    for (const RecordedRequest& r : other.requests())
        QVERIFY(!r.header("Authorization").contains(firstToken.toUtf8()));
    // Both accounts are remembered, each with the server that issued its token.
    QCOMPARE(AccountStore::getAccounts().size(), 2);

    // Applying the same address again keeps the session's token.
    state.setServer(other.serverUrl() + "/");
    QCOMPARE(state.api->token(), state.token);
}

void AppStateTest::signInReplacedWhileRunningChangesNothing_data() {
    QTest::addColumn<bool>("otherServer");
    QTest::newRow("same server") << false;
    QTest::newRow("server changed meanwhile") << true;
}

// Enter pressed again while a sign-in runs: the first one's reply comes after the second has
// signed in. It must not become the session's token, be remembered (under whatever server is
// set by then), or open the device channel of the client it started on.
void AppStateTest::signInReplacedWhileRunningChangesNothing() {
    QFETCH(bool, otherServer);
    FakeTenantServer other;
    QVERIFY(other.listen());
    other.loadDemoData();
    FakeTenantServer& secondServer = otherServer ? other : *s_.server;
    AppState state;
    QCoro::waitFor(state.init());

    HeldReplies held(*s_.server);
    held.hold(
        "POST", "/api/auth/login",
        [this](const RecordedRequest& r) { return s_.server->directory().login(r); },
        [](const RecordedRequest& r) { return textAt(*r.json(), "username") == "admin"; });
    state.setServer(s_.server->serverUrl());
    std::shared_ptr<ApiClient> firstClient = state.api;
    QCoro::Task<void> first = state.login("star-mfg", "admin", "demo1234");
    QTRY_COMPARE(held.pending(), 1);

    state.setServer(secondServer.serverUrl());
    QCoro::waitFor(state.login("star-mfg", "lina", "demo1234"));
    const QString linaToken = secondServer.tokenFor("star-mfg", "lina");
    QCOMPARE(state.token, std::optional<QString>(linaToken));

    held.releaseAll();
    const std::exception_ptr firstOutcome = failureOf(std::move(first));
    const QString adminToken = s_.server->tokenFor("star-mfg", "admin");
    QVERIFY(!adminToken.isEmpty()); // the server did issue it
    QCOMPARE(state.token, std::optional<QString>(linaToken));
    QCOMPARE(state.api->token(), std::optional<QString>(linaToken));
    QCOMPARE(state.user->username, QStringLiteral("lina"));
    QCOMPARE(state.server, secondServer.serverUrl());
    QVERIFY(!firstClient->isDeviceConnected());
    QVERIFY(state.api->isDeviceConnected());
    const QList<Account> accounts = AccountStore::getAccounts();
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts[0].token, std::optional<QString>(linaToken));
    QCOMPARE(accounts[0].server, secondServer.serverUrl());
    QCOMPARE(s_.server->requestsTo("GET", "/api/auth/me").size(), otherServer ? 0 : 1);
    QVERIFY(failsWith<SignInSuperseded>(firstOutcome)); // the screen shows nothing for it
}

void AppStateTest::switchToUnknownIdChangesNothing() {
    AppState state;
    QCoro::waitFor(state.init());
    signIn(state, "star-mfg", "admin");
    auto client = state.api;
    QSignalSpy changed(&state, &AppState::changed);
    QCoro::waitFor(state.switchTo(QStringLiteral("a_nobody")));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(state.api, client);
}

void AppStateTest::givenUpSignInEndsAtOnce_data() {
    QTest::addColumn<bool>("stateGoes");
    QTest::newRow("another server set meanwhile") << false;
    QTest::newRow("the session object goes") << true;
}

// A sign-in waits for a server that accepted and says nothing, and the session gives its client
// up: the sign-in ends at once (its outcome belongs to nobody) and its client goes with it.
void AppStateTest::givenUpSignInEndsAtOnce() {
    QFETCH(bool, stateGoes);
    s_.env.reset();
    s_.env = std::make_unique<ClientEnvironment>(1.0); // the stall alone would end it after 30 s
    s_.server->on("POST", "/api/auth/login",
                  [](const RecordedRequest&) { return FakeResponse::stalled(); });
    auto state = std::make_unique<AppState>();
    QCoro::waitFor(state->init());
    state->setServer(s_.server->serverUrl());
    const std::weak_ptr<ApiClient> client = state->api;
    const auto signingIn = startTracked(state->login("star-mfg", "admin", "demo1234"));
    QVERIFY(s_.server->waitForRequestsTo("POST", "/api/auth/login", 1));

    if (stateGoes)
        state.reset();
    else
        state->setServer(QStringLiteral("https://elsewhere.example"));
    QTRY_VERIFY_WITH_TIMEOUT(signingIn->done, 2000);
    QVERIFY2(failsWith<SignInSuperseded>(signingIn->error),
             qPrintable(failureText(signingIn->error)));
    QTRY_VERIFY(client.expired());
    QVERIFY(AccountStore::getAccounts().isEmpty());
}

QTEST_MAIN(AppStateTest)
#include "tst_app_state.moc"
