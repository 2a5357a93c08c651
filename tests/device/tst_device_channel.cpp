/*
 * Drives ApiClient's device event channel against FakeTenantServer and FakeDeviceApi. The cases
 * check the subscription request, which pushed events reach a handler, how the channel reconnects,
 * and that it stops on disconnect, without a token or on logout. init() builds a fresh
 * environment, a listening server with demo data and a device fake over that server. cleanup()
 * ends any session, drops the client and waits on settleClients() before tearing the fakes down in
 * reverse order. signedInClient() keeps its client in client_ so cleanup can end that session.
 * Waits that depend on the retry pace are counted in Timing::scaledMs(DeviceChannel::kReconnect)
 * rather than in fixed milliseconds.
 */
#include "api/api_client.h"
#include "api/device_channel.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/debug_capture.h"
#include "support/fake_device_api.h"
#include "support/fake_tenant_server.h"
#include "support/log_capture.h"
#include "support/session_test_fixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

// The device event channel against the fake server: what the request carries, which events
// reach the handler, and that the channel comes back every 5 s (scaled) until it is closed.
class DeviceChannelTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void invokeReadsTextFormsAndDefaults_data();
    void invokeReadsTextFormsAndDefaults();
    void requestNamesTheDeviceInItsQuery();
    void onlyInvokeObjectsReachTheHandler();
    void refusedChannelRetriesEveryIntervalUntilDisconnected();
    void endedChannelComesBack();
    void withoutTokenNothingIsSent();
    void tokenNeverShowsInLogLines();
    void disconnectAbandonsTheAttemptInFlight();
    void handlerIsClearedOnlyByItsOwner();
    void logoutClosesTheChannel();

private:
    std::shared_ptr<ApiClient> signedInClient();

    // Created first in init and reset last in cleanup; logoutClosesTheChannel drops it while its
    // fixture's environment is in use and makes a new one at its end.
    std::unique_ptr<ClientEnvironment> env_;
    // Listening fake with demo data; device_ is built over it, so device_ is reset first.
    std::unique_ptr<FakeTenantServer> server_;
    // Records every channel opened (connections) and reports how many are open now (openChannels).
    std::unique_ptr<FakeDeviceApi> device_;
    // Set by signedInClient() or directly by a case; null in cases that never make a client, which
    // cleanup checks before ending a session.
    std::shared_ptr<ApiClient> client_;
};

void DeviceChannelTest::init() {
    env_ = std::make_unique<ClientEnvironment>(0.01);
    server_ = std::make_unique<FakeTenantServer>();
    // A failed listen fails init, and the case itself does not run.
    QVERIFY(server_->listen());
    server_->loadDemoData();
    // Takes *server_ by reference, which is why cleanup resets it before server_.
    device_ = std::make_unique<FakeDeviceApi>(*server_);
}

void DeviceChannelTest::cleanup() {
    // Ending the session first closes the client's channel while the server can still see it
    // close.
    if (client_)
        client_->endSession();
    client_.reset();
    // The fakes the client talked to are destroyed only after settleClients() reports success.
    QVERIFY(settleClients());
    device_.reset();
    server_.reset();
    env_.reset();
}

std::shared_ptr<ApiClient> DeviceChannelTest::signedInClient() {
    client_ = ApiClient::create(server_->serverUrl());
    // The token is one the fake server itself issued for the "star-mfg" / "admin" pair, so the
    // server accepts it.
    client_->setToken(server_->issueToken(QStringLiteral("star-mfg"), QStringLiteral("admin")));
    return client_;
}

void DeviceChannelTest::invokeReadsTextFormsAndDefaults_data() {
    // The expected column is the three parsed values joined with '|'.
    QTest::addColumn<Json>("data");
    QTest::addColumn<QString>("expected"); // id|action|title
    // A non-empty display wins as the title even when a command is present; a command alone sets
    // the action to "shell".
    QTest::newRow("display wins") << Json{{"toolCallId", "t1"},
                                          {"display", "查看磁盘"},
                                          {"command", "df -h"}}
                                  << "t1|shell|查看磁盘";
    // An empty display counts as none, so the title becomes the fixed prefix plus the command; the
    // numeric toolCallId 7 is read as the text "7".
    QTest::newRow("empty display: the command")
        << Json{{"toolCallId", 7}, {"display", ""}, {"command", "ls"}} << "7|shell|执行命令：ls";
    // With neither display nor command, the given action stays, the title is the fixed default
    // text, and a missing toolCallId reads as empty.
    QTest::newRow("neither") << Json{{"action", "clean_disk"}} << "|clean_disk|本机操作";
    // A null display is treated as absent, and the number 42 in command is turned into the text
    // "42".
    QTest::newRow("null display") << Json{{"display", nullptr}, {"command", 42}}
                                  << "|shell|执行命令：42";
    // A payload that is not an object yields only defaults: an empty id, action "shell" and the
    // default title.
    QTest::newRow("not an object") << Json::array({1}) << "|shell|本机操作";
}

void DeviceChannelTest::invokeReadsTextFormsAndDefaults() {
    QFETCH(Json, data);
    QFETCH(QString, expected);
    const LocalToolInvoke invoke = LocalToolInvoke::fromJson(data);
    // Joining the three values lets one comparison cover id, action and title.
    QCOMPARE(invoke.toolCallId + '|' + invoke.action + '|' + invoke.title(), expected);
}

void DeviceChannelTest::requestNamesTheDeviceInItsQuery() {
    const auto client = signedInClient();
    client->connectDevice();
    QTRY_COMPARE(device_->openChannels(), 1);
    const QList<RecordedRequest> sent = server_->requestsTo("GET", "/api/device-events");
    // Exactly one GET has reached the events route by the time the channel counts as open.
    QCOMPARE(sent.size(), 1);
    // The token travels in the query string, not in an Authorization header, and the request asks
    // for an event stream.
    QVERIFY(!sent[0].hasHeader("Authorization"));
    QCOMPARE(sent[0].header("Accept"), QByteArray("text/event-stream"));
    QCOMPARE(sent[0].queryValue("token"), *client->token());
    QCOMPARE(device_->connections[0].platform, QStringLiteral("mac"));
    const QString id = device_->connections[0].deviceId;
    // The device id must be "mac-", at least 16 digits, "-", and exactly six digits; the id is
    // printed when it does not match.
    QVERIFY2(QRegularExpression(QStringLiteral("^mac-\\d{16,}-\\d{6}$")).match(id).hasMatch(),
             qPrintable(id));
    // The client keeps the same id it sent.
    QCOMPARE(client->device().deviceId(), id);

    // Opening again (a profile refresh) replaces the subscription and keeps the device id.
    client->connectDevice();
    // The second connect is recorded as a new connection, yet the open count settles back to 1, so
    // the first subscription is closed.
    QTRY_COMPARE(device_->connections.size(), 2);
    QTRY_COMPARE(device_->openChannels(), 1);
    QCOMPARE(device_->connections[1].deviceId, id);
}

void DeviceChannelTest::onlyInvokeObjectsReachTheHandler() {
    const auto client = signedInClient();
    QList<LocalToolInvoke> seen;
    QObject owner;
    client->device().setHandler(&owner, [&](const LocalToolInvoke& invoke) { seen << invoke; });
    client->connectDevice();
    QTRY_COMPARE(device_->openChannels(), 1);
    // The next four pushes must not reach the handler: another event name, an array body, a body
    // that is not JSON, and the default event name with a valid body.
    device_->pushEvent("something_else", R"({"toolCallId":"x","command":"id"})");
    device_->pushEvent("local_tool_invoke", R"(["not", "an", "object"])");
    device_->pushEvent("local_tool_invoke", "plain text");
    device_->pushEvent({}, R"({"toolCallId":"y","command":"id"})"); // a "message" event
    // The only valid push; the extra sessionId and deviceId fields, even a deviceId of another
    // device, do not stop it.
    device_->pushInvoke(Json{{"toolCallId", "t9"},
                             {"command", "uname -a"},
                             {"rationale", "看系统版本"},
                             {"sessionId", 5},
                             {"deviceId", "other"}});
    QTRY_COMPARE(seen.size(), 1);
    QCOMPARE(seen[0].toolCallId, QStringLiteral("t9"));
    QCOMPARE(seen[0].command, std::optional<QString>("uname -a"));
    QCOMPARE(seen[0].rationale, std::optional<QString>("看系统版本"));
    // No display was sent, so display stays empty, while command and rationale come through as
    // given.
    QVERIFY(!seen[0].display);
    // The channel goes on: the same subscription, no reconnect.
    QCOMPARE(device_->connections.size(), 1);
    QCOMPARE(device_->openChannels(), 1);
    QCOMPARE(client->device().state(), DeviceChannel::State::Connected);
}

void DeviceChannelTest::refusedChannelRetriesEveryIntervalUntilDisconnected() {
    // Every request to the events route is refused with status 503.
    device_->refuseStatus = 503;
    const auto client = signedInClient();
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    // Records the elapsed time of each request to the events route, at the moment the server
    // receives it.
    connect(server_.get(), &FakeTenantServer::requestReceived, this,
            [&](const RecordedRequest& request) {
                if (request.routePath == QLatin1String("/api/device-events"))
                    at << clock.elapsed();
            });
    client->connectDevice();
    // Four requests give three gaps to check; this timeout is in real milliseconds.
    QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 4, 5000);
    // Each gap must be at least one scaled reconnect interval, less 5 ms of slack.
    const qint64 interval = Timing::scaledMs(DeviceChannel::kReconnect);
    for (qsizetype i = 1; i < at.size(); ++i)
        QVERIFY2(at[i] - at[i - 1] >= interval - 5, qPrintable(QString::number(at[i] - at[i - 1])));
    // (The last refusal may still be on its way to the client.)
    QTRY_COMPARE(client->device().state(), DeviceChannel::State::Waiting);
    // Waiting still counts as connected: the client goes on retrying.
    QVERIFY(client->isDeviceConnected());
    // The channel never ends the session and never shows an error: it just waits again.
    client->disconnectDevice();
    QVERIFY(!client->isDeviceConnected());
    // After the disconnect the count of attempts must stay put across four intervals.
    const qsizetype attempts = at.size();
    QTest::qWait(static_cast<int>(interval * 4));
    QCOMPARE(at.size(), attempts);
}

void DeviceChannelTest::endedChannelComesBack() {
    const auto client = signedInClient();
    client->connectDevice();
    QTRY_COMPARE(device_->openChannels(), 1);
    // A stream the server finishes cleanly brings a second connection and, again, exactly one open
    // channel.
    server_->lastStream()->finish();
    QTRY_COMPARE(device_->connections.size(), 2);
    QTRY_COMPARE(device_->openChannels(), 1);
    // A cut stream, dropped rather than finished, brings a third connection the same way.
    server_->lastStream()->cut();
    QTRY_COMPARE(device_->connections.size(), 3);
    QTRY_COMPARE(device_->openChannels(), 1);
}

void DeviceChannelTest::withoutTokenNothingIsSent() {
    // No setToken here, so connectDevice has nothing to authorise a request with.
    client_ = ApiClient::create(server_->serverUrl());
    client_->connectDevice();
    QVERIFY(!client_->isDeviceConnected());
    // Two reconnect intervals leave room for any retry to show up.
    QTest::qWait(Timing::scaledMs(DeviceChannel::kReconnect) * 2);
    QVERIFY(server_->requestsTo("GET", "/api/device-events").isEmpty());
}

void DeviceChannelTest::tokenNeverShowsInLogLines() {
    // Both captures start before the client exists, so every line the client writes while
    // connecting is caught.
    LogCapture log;
    DebugCapture debug;
    const auto client = signedInClient();
    // A dropped connection (retried by the stack, then failed) and a refused status.
    server_->on("GET", "/api/device-events",
                [](const RecordedRequest&) { return FakeResponse::noReply(); });
    client->connectDevice();
    // At least four requests mean several failures were logged.
    QTRY_VERIFY(server_->requestsTo("GET", "/api/device-events").size() >= 4);
    QTRY_COMPARE(client->device().state(), DeviceChannel::State::Waiting);
    client->disconnectDevice();
    QVERIFY(!log.lines.isEmpty()); // the retries were written
    // The torvane.api category must have written something, so the token checks below have lines
    // to examine.
    QVERIFY(!debug.textsIn("torvane.api").isEmpty());
    const QString token = *client->token();
    // Any log or debug line that holds the token is printed with the failure.
    for (const QString& line : log.lines)
        QVERIFY2(!line.contains(token), qPrintable(line));
    for (const DebugCapture::Line& line : debug.lines())
        QVERIFY2(!line.text.contains(token), qPrintable(line.text));
}

void DeviceChannelTest::disconnectAbandonsTheAttemptInFlight() {
    server_->pauseReading(); // the attempt waits for its reply
    const auto client = signedInClient();
    client->connectDevice();
    // 20 ms lets the attempt leave before it is abandoned.
    QTest::qWait(20);
    client->disconnectDevice();
    // Once reading resumes the server could answer the old request; three intervals later no
    // channel may be open and the client must still be disconnected.
    server_->resumeReading();
    QTest::qWait(Timing::scaledMs(DeviceChannel::kReconnect) * 3);
    QCOMPARE(device_->openChannels(), 0);
    QVERIFY(!client->isDeviceConnected());
}

void DeviceChannelTest::handlerIsClearedOnlyByItsOwner() {
    const auto client = signedInClient();
    QObject first;
    QObject second;
    QStringList seen;
    client->device().setHandler(&first, [&](const LocalToolInvoke&) { seen << "first"; });
    // The second setHandler replaces the first.
    client->device().setHandler(&second, [&](const LocalToolInvoke&) { seen << "second"; });
    client->device().clearHandler(&first); // an older workbench going: not its handler any more
    client->connectDevice();
    QTRY_COMPARE(device_->openChannels(), 1);
    device_->pushInvoke(Json{{"toolCallId", "a"}});
    // Only the second handler ran for "a", so clearing with &first left it in place.
    QTRY_COMPARE(seen, QStringList{"second"});
    // Cleared by its own owner, so later invokes reach no handler.
    client->device().clearHandler(&second);
    device_->pushInvoke(Json{{"toolCallId", "b"}});
    device_->pushEvent("ping", "{}");
    // Three chunks are "a", "b" and the ping; once all are sent, 50 ms more gives "b" time to
    // arrive if a handler still took it.
    QTRY_COMPARE(server_->lastStream()->chunksSent(), 3);
    QTest::qWait(50);
    QCOMPARE(seen, QStringList{"second"});
}

void DeviceChannelTest::logoutClosesTheChannel() {
    // The session opens the channel after its sign-in and closes it when the session ends.
    SessionTestFixture fixture;
    env_.reset(); // the fixture brings its own environment
    QVERIFY(fixture.setUp());
    // A device fake on the fixture's server, separate from device_, which watches server_.
    FakeDeviceApi device(*fixture.server);
    {
        // AppState lives in this block so it is destroyed before fixture.tearDown().
        AppState app;
        app.setServer(fixture.server->serverUrl());
        // waitFor runs the login coroutine to its end before the channel is checked.
        QCoro::waitFor(app.login(QStringLiteral("star-mfg"), QStringLiteral("admin"),
                                 QStringLiteral("demo1234")));
        QTRY_COMPARE(device.openChannels(), 1);
        const std::shared_ptr<ApiClient> client = app.api;
        QVERIFY(client->isDeviceConnected());
        QCoro::waitFor(app.logout());
        // isDeviceConnected is false as soon as logout completes; the server's open count may
        // follow later, hence QTRY below.
        QVERIFY(!client->isDeviceConnected());
        QTRY_COMPARE(device.openChannels(), 0);
        // Three intervals later there is still only the one connection: nothing reconnects after
        // logout.
        QTest::qWait(Timing::scaledMs(DeviceChannel::kReconnect) * 3);
        QCOMPARE(device.connections.size(), 1);
    }
    QVERIFY(fixture.tearDown());
    // Gives cleanup an env_ to reset, as in every other case.
    env_ = std::make_unique<ClientEnvironment>(0.01);
}

QTEST_MAIN(DeviceChannelTest)
#include "tst_device_channel.moc"
