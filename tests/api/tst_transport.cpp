/*
 * Exercises the HTTP transport behind ApiClient against a local fake server and a scripted
 * resolver. The tests check which failures are retried and how long the client waits, how
 * Retry-After and per-call limits bound a wait, and when redirects to another origin are refused.
 * They also check how resolved addresses are ordered and taken in turn, and that TLS checks the
 * host name at the chosen address. The later tests drive HttpAttempt directly on a CurlMulti to
 * show that reused easy handles carry nothing between requests and that only handles of cleanly
 * ended transfers stay idle. Each test first builds a ClientEnvironment, whose argument scales the
 * client's waits, then captures log lines, debug output or socket events to check what the
 * transport did.
 */
#include "api/api_client.h"
#include "api/http_attempt.h"
#include "api/http_stack.h"
#include "support/client_environment.h"
#include "support/debug_capture.h"
#include "support/fake_tenant_server.h"
#include "support/log_capture.h"
#include "support/refused_port.h"
#include "support/test_certificate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>

using namespace torvane;
using namespace torvane::testing;

// Each private slot is a Qt Test case; a slot ending in _data fills the rows, and the slot of the
// same name without it runs once per row, reading the columns with QFETCH.
class TransportTest : public QObject {
    Q_OBJECT
private slots:
    void refusedConnectionIsRetriedThreeTimes_data();
    void refusedConnectionIsRetriedThreeTimes();
    void failuresNoRetryMendsFailAtOnce_data();
    void failuresNoRetryMendsFailAtOnce();
    void statusIsNeverRetried();
    void tooManyRequestsWaitsAsAsked_data();
    void tooManyRequestsWaitsAsAsked();
    void dropAfterSendRetriesOnlyIdempotent_data();
    void dropAfterSendRetriesOnlyIdempotent();
    void cutMidBodyFailsWithoutRetry();
    void addressesOfOneHostAreUsedInTurn();
    void addressesAreOrderedIpv4First();
    void failedLookupConnectsByName();
    void tlsVerifiesHostNameAtChosenAddress();
    void callLimitStopsTheTransfer();
    void redirectsToAnotherOrigin_data();
    void redirectsToAnotherOrigin();
    void addressWithoutSchemeGoesOverTls();
    void oversizedRepliesFail_data();
    void oversizedRepliesFail();
    void connectionsAreReused();
    void connectionsAreKeptAfterABurst();
    void reusedHandlesCarryNothingOver_data();
    void reusedHandlesCarryNothingOver();
    void onlyCleanlyEndedHandlesAreKept_data();
    void onlyCleanlyEndedHandlesAreKept();
    void droppedIdleConnectionLeavesTheLoopQuiet();
};

void TransportTest::refusedConnectionIsRetriedThreeTimes_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("GET") << QByteArray("GET");
    // Nothing was sent, so even a POST may be tried again.
    QTest::newRow("POST") << QByteArray("POST");
}

// Expects one first try and three retries, each logged with its number from 0, then a Connect
// error. The waits between tries are 1, 2 and 4 s; at scale 0.02 that is 20 + 40 + 80 = 140 ms,
// the lower bound checked on the clock.
void TransportTest::refusedConnectionIsRetriedThreeTimes() {
    QFETCH(QByteArray, method);
    ClientEnvironment env(0.02);
    LogCapture log;
    auto client =
        ApiClient::create(QStringLiteral("http://127.0.0.1:%1/torvane").arg(refusedPort()));
    QElapsedTimer clock;
    clock.start();
    // A placeholder that failsWith overwrites when the failure is a NetworkError.
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    const auto failure =
        method == "GET"
            ? failureOf(client->apiGet(QStringLiteral("/items?token=secret")))
            : failureOf(client->apiPost(QStringLiteral("/items?token=secret"), Json::object()));
    QVERIFY(failsWith<NetworkError>(failure, &error));
    QCOMPARE(error.kind(), NetworkError::Kind::Connect);
    QCOMPARE(error.message(),
             QStringLiteral("无法连接服务器（127.0.0.1）：连接被拒绝或网络不可达"));
    // 1 + 2 + 4 s, scaled by 0.02.
    QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));

    // The URL is built without its query: the expected retry lines show that the query, which here
    // carries a token, stays out of the log.
    const QString url = client->base() + QStringLiteral("/items");
    QCOMPARE(log.lines, (QStringList{
                            QStringLiteral("[api] 网络瞬断，第 0 次重试：%1 %2").arg(method, url),
                            QStringLiteral("[api] 网络瞬断，第 1 次重试：%1 %2").arg(method, url),
                            QStringLiteral("[api] 网络瞬断，第 2 次重试：%1 %2").arg(method, url),
                        }));
}

void TransportTest::failuresNoRetryMendsFailAtOnce_data() {
    QTest::addColumn<QString>("host"); // the server's name, which the resolver may know
    QTest::addColumn<bool>("listens"); // a TLS server with a certificate nobody trusts
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("curlSays"); // part of curl's own text, for the debug log only

    QTest::newRow("unknown host")
        << QStringLiteral("nowhere.invalid") << false << int(NetworkError::Kind::HostLookup)
        << QStringLiteral("无法解析服务器地址（nowhere.invalid），请检查网络连接与服务器地址")
        << QStringLiteral("resolve");
    QTest::newRow("certificate refused")
        << QStringLiteral("torvane.test") << true << int(NetworkError::Kind::Certificate)
        << QStringLiteral("服务器证书无法验证（不受信任、已过期或与地址不符），已拒绝连接")
        << QStringLiteral("certificate");
}

// Both rows must end after a single attempt. In the first row the name never resolves. In the
// second row the server is reached, but its certificate comes from a CA the client was not given.
void TransportTest::failuresNoRetryMendsFailAtOnce() {
    QFETCH(QString, host);
    QFETCH(bool, listens);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QString, curlSays);
    // Scaled less for the handshake: the stall limit (30 s) must not end it on a busy machine
    // before the certificate is refused.
    ClientEnvironment env(listens ? 0.2 : 0.02);
    LogCapture log;
    DebugCapture debug;
    const TestCertificate cert = TestCertificate::create(host);
    QVERIFY2(cert.isValid(), qPrintable(cert.errorString()));
    FakeTenantServer server;
    int port = refusedPort();
    if (listens) {
        // The certificate names the host of the row, so only the missing trust in its CA can make
        // the handshake fail.
        QVERIFY(server.listenTls(cert)); // its CA is not given to the client
        server.reply("GET", "/api/ping", 200, Json{{"ok", true}});
        env.resolver->answers[host] = {QHostAddress("127.0.0.1")};
        port = server.port();
    }
    auto client = ApiClient::create(QStringLiteral("https://%1:%2").arg(host).arg(port));
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    QVERIFY(failsWith<NetworkError>(failureOf(client->apiGet(QStringLiteral("/ping"))), &error));
    QCOMPARE(int(error.kind()), kind);
    QCOMPARE(error.message(), message);
    // Every retry writes a log line, as the first test shows, so an empty log means no retry.
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n'))); // tried once
    // The failure came before any request reached the server, for both the refused certificate and
    // the unknown host.
    QVERIFY(server.requests().isEmpty());
    // curl's own words are kept for whoever reads the debug log.
    const QStringList lines = debug.textsIn("torvane.api");
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [&](const QString& line) {
                             return line.contains(curlSays, Qt::CaseInsensitive) &&
                                    line.contains(QStringLiteral("GET https://") + host);
                         }),
             qPrintable(lines.join('\n')));
    // No socket curl used for the attempt (its name lookup's included) is left watched once
    // curl has closed it: the event loop would complain of an invalid socket.
    QTest::qWait(50);
    QVERIFY2(debug.warnings().isEmpty(), qPrintable(debug.warnings().join('\n')));
}

// Rows give the method, the Retry-After value, whether the list calls' limit applies, and how many
// requests the server should see. A count of 2 means one wait, then success; a count of 1 means
// the 429 came back without a retry.
void TransportTest::tooManyRequestsWaitsAsAsked_data() {
    QTest::addColumn<QByteArray>("method");
    // A "date+N" value is rewritten further down into an HTTP date N seconds ahead.
    QTest::addColumn<QByteArray>("retryAfter"); // "" sends none; "date+N": an HTTP date N s on
    QTest::addColumn<bool>("withCallLimit");    // the list calls' 20 s
    QTest::addColumn<int>("tries");

    QTest::newRow("seconds") << QByteArray("GET") << QByteArray("2") << false << 2;
    QTest::newRow("a POST too") << QByteArray("POST") << QByteArray("1") << false << 2;
    QTest::newRow("an HTTP date") << QByteArray("GET") << QByteArray("date+3") << false << 2;
    QTest::newRow("no Retry-After") << QByteArray("GET") << QByteArray() << false << 1;
    QTest::newRow("unreadable") << QByteArray("GET") << QByteArray("soon") << false << 1;
    // Even with no call limit, a 31 s wait is not taken: the call fails on the first 429.
    QTest::newRow("longer than waited for") << QByteArray("GET") << QByteArray("31") << false << 1;
    // With the 20 s list limit, a 5 s wait fits and is taken, while 25 s does not fit and is
    // refused.
    QTest::newRow("within the call's limit") << QByteArray("GET") << QByteArray("5") << true << 2;
    QTest::newRow("past the call's limit") << QByteArray("GET") << QByteArray("25") << true << 1;
    // A 0 s wait is asked on every try, so the server sees the first request plus kMaxRetries
    // retries before the call gives up.
    QTest::newRow("asked again and again")
        << QByteArray("GET") << QByteArray("0") << false << 1 + HttpStack::kMaxRetries;
}

void TransportTest::tooManyRequestsWaitsAsAsked() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, retryAfter);
    QFETCH(bool, withCallLimit);
    QFETCH(int, tries);
    ClientEnvironment env(0.01);
    LogCapture log;
    FakeTenantServer server;
    QVERIFY(server.listen());
    if (retryAfter.startsWith("date+")) {
        // Formatting drops the milliseconds, and the added 900 ms keeps the written date from
        // falling almost a second short. For example, now at 10.2 s with N = 3: 10.2 + 3.9 = 14.1
        // is written as 14, which is 3.8 s ahead.
        const QDateTime at =
            QDateTime::currentDateTimeUtc().addSecs(retryAfter.mid(5).toInt()).addMSecs(900);
        retryAfter =
            QLocale::c().toString(at, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
            " GMT";
    }
    // Busy for every try but the one past the last that asks for a wait.
    const bool busyForGood = tries == 1 + HttpStack::kMaxRetries;
    int seen = 0;
    server.on(method, "/api/busy", [&](const RecordedRequest&) {
        ++seen;
        // The first request always gets the 429; later ones succeed unless the row keeps the
        // server busy for good.
        if (seen == 1 || busyForGood) {
            FakeHeaders headers;
            if (!retryAfter.isEmpty())
                headers.append({"Retry-After", retryAfter});
            // The Retry-After header is added only when the row has a value, so the "no
            // Retry-After" row sends a bare 429.
            return FakeResponse::raw(429, R"({"error":"busy"})", headers);
        }
        return FakeResponse::json(200, Json{{"ok", true}});
    });
    auto client = ApiClient::create(server.serverUrl());
    std::optional<std::chrono::milliseconds> limit;
    // Left empty, the call runs without a limit of its own.
    if (withCallLimit)
        limit = ApiClient::kListCallLimit;
    const auto failure =
        method == "GET" ? failureOf(client->apiGet(QStringLiteral("/busy?k=v"), limit))
                        : failureOf(client->apiPost(QStringLiteral("/busy?k=v"), Json::object()));
    QCOMPARE(server.requestsTo(method, "/api/busy").size(), tries);
    // One wait means exactly one log line, and it ends with the method and the URL without its
    // query.
    if (tries == 2) {
        QVERIFY2(!failure, qPrintable(failureText(failure)));
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines[0].startsWith(QStringLiteral("[api] 服务器繁忙（HTTP 429），等待 ")),
                 qPrintable(log.lines[0]));
        QVERIFY2(log.lines[0].endsWith(method + ' ' + client->base() + "/busy"),
                 qPrintable(log.lines[0]));
    } else {
        // A 429 that is not waited for surfaces as an ApiError that carries the status and the
        // body.
        ApiError error{QString()};
        QVERIFY(failsWith<ApiError>(failure, &error));
        QCOMPARE(error.message(), QStringLiteral(R"(HTTP 429: {"error":"busy"})"));
    }
}

// A 500 reply is a final answer: one request, no retry line, and the body reaches the error
// message.
void TransportTest::statusIsNeverRetried() {
    ClientEnvironment env;
    LogCapture log;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.replyText("GET", "/api/broken", 500, "boom");
    auto client = ApiClient::create(server.serverUrl());
    ApiError error{QString()};
    QVERIFY(failsWith<ApiError>(failureOf(client->apiGet(QStringLiteral("/broken"))), &error));
    QCOMPARE(error.message(), QStringLiteral("HTTP 500: boom"));
    QCOMPARE(server.requestsTo("GET", "/api/broken").size(), 1);
    QVERIFY(log.lines.isEmpty());
}

// The server takes the request and never answers. A GET is tried four times (one try and three
// retries); a POST, which may already have taken effect, goes out once.
void TransportTest::dropAfterSendRetriesOnlyIdempotent_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("tries");
    QTest::newRow("GET is retried") << QByteArray("GET") << 4;
    QTest::newRow("POST is delivered at most once") << QByteArray("POST") << 1;
}

void TransportTest::dropAfterSendRetriesOnlyIdempotent() {
    QFETCH(QByteArray, method);
    QFETCH(int, tries);
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.on(method, "/api/send", [](const RecordedRequest&) { return FakeResponse::noReply(); });
    auto client = ApiClient::create(server.serverUrl());
    const auto failure =
        method == "GET"
            ? failureOf(client->apiGet(QStringLiteral("/send")))
            : failureOf(client->apiPost(QStringLiteral("/send"), Json{{"text", "hello"}}));
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    QVERIFY(failsWith<NetworkError>(failure, &error));
    // The error records that the request had left the client, the case in which the two methods
    // are treated differently.
    QVERIFY(error.requestSent());
    QCOMPARE(server.requestsTo(method, "/api/send").size(), tries);
}

// The reply is cut partway through its body, which gives a Transfer error rather than a connect
// failure.
void TransportTest::cutMidBodyFailsWithoutRetry() {
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.on("GET", "/api/list", [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"items", Json::array({1, 2, 3, 4, 5})}}).cutAfter(5);
    });
    auto client = ApiClient::create(server.serverUrl());
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    QVERIFY(failsWith<NetworkError>(failureOf(client->apiGet(QStringLiteral("/list"))), &error));
    QCOMPARE(error.kind(), NetworkError::Kind::Transfer);
    // The response had begun: that is not a failure before the reply.
    QCOMPARE(server.requestsTo("GET", "/api/list").size(), 1);
}

void TransportTest::addressesOfOneHostAreUsedInTurn() {
    ClientEnvironment env;
    FakeTenantServer server;
    // The server listens on every IPv4 address, so both loopback addresses handed out below reach
    // it.
    QVERIFY(server.listen(QHostAddress::AnyIPv4));
    server.reply("GET", "/api/ping", 200, Json{{"ok", true}});
    // Two answers for one name. Four calls then alternate between them: .1, .2, .1, .2.
    env.resolver->answers["tenant.test"] = {QHostAddress("127.0.0.1"), QHostAddress("127.0.0.2")};
    auto client = ApiClient::create(QStringLiteral("http://tenant.test:%1").arg(server.port()));
    for (int i = 0; i < 4; ++i)
        QCoro::waitFor(client->apiGet(QStringLiteral("/ping")));

    QStringList used;
    for (const RecordedRequest& r : server.requests())
        used.append(QHostAddress(r.localAddress.toIPv4Address()).toString());
    QCOMPARE(used, (QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.1", "127.0.0.2"}));
    // The host name still travels in the request.
    QCOMPARE(server.requests().first().header("Host"),
             QByteArray("tenant.test:") + QByteArray::number(server.port()));
    // Two connections, each reused once.
    QCOMPARE(server.connectionsAccepted(), 2);
}

void TransportTest::addressesAreOrderedIpv4First() {
    ClientEnvironment env;
    env.resolver->answers["mixed.test"] = {QHostAddress("::1"), QHostAddress("127.0.0.3"),
                                           QHostAddress("fe80::1"), QHostAddress("127.0.0.4")};
    std::optional<QHostAddress> first;
    QObject context;
    DnsCache::instance().addressForConnection(
        "mixed.test", &context, [&](std::optional<QHostAddress> a) { first = std::move(a); });
    // The address arrives through the callback later, so the check polls until it is set.
    QTRY_VERIFY(first.has_value());
    QCOMPARE(first->toString(), QStringLiteral("127.0.0.3"));
    QCOMPARE(DnsCache::instance().entry("mixed.test"),
             (QList<QHostAddress>{QHostAddress("127.0.0.3"), QHostAddress("127.0.0.4"),
                                  QHostAddress("::1"), QHostAddress("fe80::1")}));
}

// An unresolved name is passed to the connection as it is, and the cache stays empty.
void TransportTest::failedLookupConnectsByName() {
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.reply("GET", "/api/ping", 200, Json{{"ok", true}});
    // Our resolver knows nothing of "localhost": the transport falls back to the name.
    auto client = ApiClient::create(QStringLiteral("http://localhost:%1").arg(server.port()));
    const Json reply = QCoro::waitFor(client->apiGet(QStringLiteral("/ping")));
    QCOMPARE(jsonText(reply), QStringLiteral(R"({"ok":true})"));
    QVERIFY(DnsCache::instance().entry("localhost").isEmpty());

    // A later successful refresh fills the cache, and connections then use it.
    env.resolver->answers["localhost"] = {QHostAddress("127.0.0.1")};
    QCoro::waitFor(client->apiGet(QStringLiteral("/ping")));
    QTRY_COMPARE(DnsCache::instance().entry("localhost"),
                 (QList<QHostAddress>{QHostAddress("127.0.0.1")}));
}

void TransportTest::tlsVerifiesHostNameAtChosenAddress() {
    ClientEnvironment env;
    const TestCertificate cert = TestCertificate::create(QStringLiteral("torvane.test"));
    QVERIFY2(cert.isValid(), qPrintable(cert.errorString()));
    FakeTenantServer server;
    QVERIFY(server.listenTls(cert));
    server.reply("GET", "/api/ping", 200, Json{{"ok", true}});
    // Trusts the test CA for every attempt, until it is reset at the end of this test.
    HttpAttempt::setExtraCaFile(cert.caFile());
    env.resolver->answers["torvane.test"] = {QHostAddress("127.0.0.1")};
    // Both names resolve to the same address, so only the name checked against the certificate
    // tells them apart.
    env.resolver->answers["impostor.test"] = {QHostAddress("127.0.0.1")};

    auto good = ApiClient::create(QStringLiteral("https://torvane.test:%1").arg(server.port()));
    QCOMPARE(jsonText(QCoro::waitFor(good->apiGet(QStringLiteral("/ping")))),
             QStringLiteral(R"({"ok":true})"));

    // Same address, but the certificate does not name this host.
    auto bad = ApiClient::create(QStringLiteral("https://impostor.test:%1").arg(server.port()));
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    QVERIFY(failsWith<NetworkError>(failureOf(bad->apiGet(QStringLiteral("/ping"))), &error));
    QCOMPARE(error.kind(), NetworkError::Kind::Certificate);
    HttpAttempt::setExtraCaFile({});
}

// sessions runs under a call limit. The 1000 ms delay outlasts that limit as scaled here, so the
// call ends with CallTimeout.
void TransportTest::callLimitStopsTheTransfer() {
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.on("GET", "/api/chat/sessions", [](const RecordedRequest&) {
        return FakeResponse::json(200, Json::array()).withDelay(1000); // past 20 s, scaled
    });
    auto client = ApiClient::create(server.serverUrl());
    QVERIFY(failsWith<CallTimeout>(failureOf(client->sessions())));
    // The request was given up with its connection, not left to run on.
    QTRY_COMPARE(server.openConnections(), 0);

    // Within the limit, the value comes through.
    server.reply("GET", "/api/chat/sessions", 200, Json::array());
    QCOMPARE(QCoro::waitFor(client->sessions()).size(), 0);
}

// Rows set the method, the redirect status, whether the target is on the same origin, whether a
// token is set, and whether the redirect should be followed. A POST is followed only on the same
// origin, and a signed-in GET only there too.
void TransportTest::redirectsToAnotherOrigin_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sameOrigin");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("followed");
    // The body of a POST (a sign-in's password) would go to whatever host the server names.
    QTest::newRow("POST, 307 to another origin")
        << QByteArray("POST") << 307 << false << false << false;
    QTest::newRow("POST, 302 to another origin")
        << QByteArray("POST") << 302 << false << false << false;
    QTest::newRow("POST, 308 on the same origin")
        << QByteArray("POST") << 308 << true << false << true;
    QTest::newRow("GET, 302 to another origin")
        << QByteArray("GET") << 302 << false << false << true;
    // The token stays behind: the other origin's answer is not one for this user.
    QTest::newRow("signed-in GET, 302 to another origin")
        << QByteArray("GET") << 302 << false << true << false;
    QTest::newRow("signed-in GET, 301 on the same origin")
        << QByteArray("GET") << 301 << true << true << true;
}

void TransportTest::redirectsToAnotherOrigin() {
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(bool, sameOrigin);
    QFETCH(bool, signedIn);
    QFETCH(bool, followed);
    ClientEnvironment env;
    FakeTenantServer origin;
    FakeTenantServer other;
    QVERIFY(origin.listen());
    QVERIFY(other.listen());
    // The target sits either on the first server or on the second one, which has another port and
    // so another origin.
    const QString target = (sameOrigin ? origin : other).serverUrl() + "/api/landed";
    origin.on(method, "/api/move", [status, target](const RecordedRequest&) {
        return FakeResponse::raw(status, {}, {{"Location", target.toUtf8()}});
    });
    for (FakeTenantServer* server : {&origin, &other})
        server->onPrefix("*", "/api/landed", [](const RecordedRequest&) {
            return FakeResponse::json(200, Json{{"landed", true}});
        });
    auto client = ApiClient::create(origin.serverUrl());
    if (signedIn)
        client->setToken(QStringLiteral("tok-1"));
    const auto failure =
        method == "GET"
            ? failureOf(client->apiGet(QStringLiteral("/move")))
            : failureOf(client->apiPost(QStringLiteral("/move"), Json{{"password", "secret"}}));
    if (followed) {
        QVERIFY2(!failure, qPrintable(failureText(failure)));
        QCOMPARE((sameOrigin ? origin : other).requestsTo(method, "/api/landed").size(), 1);
        return;
    }
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    QVERIFY(failsWith<NetworkError>(failure, &error));
    // A refused redirect names the other origin in its message, the other server gets nothing, and
    // the first server sees one request, since a refusal is not retried.
    QVERIFY2(error.message().contains(other.baseUrl()), qPrintable(error.message()));
    QVERIFY(other.requests().isEmpty());
    QCOMPARE(origin.requests().size(), 1); // refused, not retried
}

// A URL that reaches curl without a scheme goes out over TLS, never in plain text.
void TransportTest::addressWithoutSchemeGoesOverTls() {
    ClientEnvironment env;
    const TestCertificate cert = TestCertificate::create(QStringLiteral("localhost"));
    QVERIFY2(cert.isValid(), qPrintable(cert.errorString()));
    FakeTenantServer server;
    QVERIFY(server.listenTls(cert));
    server.reply("GET", "/api/ping", 200, Json{{"ok", true}});
    HttpAttempt::setExtraCaFile(cert.caFile());
    HttpStack stack;
    HttpRequest request;
    // fromEncoded with no scheme: the URL starts with the host and port, which is what this case
    // needs.
    request.url = QUrl::fromEncoded("localhost:" + QByteArray::number(server.port()) + "/api/ping");
    HttpResponse response;
    // A coroutine that stores the response through the pointer, so the test can read it once the
    // task has ended.
    const auto send = [](HttpStack* via, HttpRequest r, HttpResponse* out) -> QCoro::Task<void> {
        *out = co_await via->send(std::move(r));
    };
    // startTracked returns a shared ending whose done and error the test polls while the event
    // loop runs.
    const auto ending = startTracked(send(&stack, request, &response));
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, 5000); // a TLS server given plain text never answers
    // Reset before the checks below, so that a failing check, which returns early, does not leave
    // the test CA trusted for later tests.
    HttpAttempt::setExtraCaFile({});
    QVERIFY2(!ending->error, qPrintable(failureText(ending->error)));
    QCOMPARE(response.status, 200);
    QCOMPARE(response.body, QByteArray(R"({"ok":true})"));
}

void TransportTest::oversizedRepliesFail_data() {
    QTest::addColumn<bool>("announced");
    QTest::newRow("a length past the bound, refused at the head") << true;
    QTest::newRow("a body without a length that grows past the bound") << false;
}

// The announced row sends a Content-Length of 10^9 with one byte behind it, refused from the
// header alone. The other row streams 33 chunks of 1 MiB between two quote bytes, 33 MiB + 2
// bytes, which grows past the 32 MB bound while it arrives. Either way one request is made and
// none is retried.
void TransportTest::oversizedRepliesFail() {
    QFETCH(bool, announced);
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.on("GET", "/api/huge", [announced](const RecordedRequest&) {
        if (announced) // only one byte ever comes
            return FakeResponse::raw(200, "[", {{"Content-Length", "1000000000"}});
        QList<FakeChunk> chunks{{0, "\""}};
        for (int i = 0; i < 33; ++i)
            chunks.append({0, QByteArray(1 << 20, 'x')});
        chunks.append({0, "\""});
        return FakeResponse::streamed(chunks, FakeStream::End::Finish, 200, "application/json");
    });
    auto client = ApiClient::create(server.serverUrl());
    const auto ending = startTracked(client->apiGet(QStringLiteral("/huge")));
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, 10000);
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    QVERIFY(failsWith<NetworkError>(ending->error, &error));
    QCOMPARE(error.message(), QStringLiteral("服务器回复过大（超过 32 MB）"));
    QCOMPARE(server.requests().size(), 1);
}

// Twenty calls made one after another share one connection, so the server accepts only one.
void TransportTest::connectionsAreReused() {
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.reply("GET", "/api/ping", 200, Json{{"ok", true}});
    auto client = ApiClient::create(server.serverUrl());
    for (int i = 0; i < 20; ++i)
        QCoro::waitFor(client->apiGet(QStringLiteral("/ping")));
    QCOMPARE(server.connectionsAccepted(), 1);
}

// Each call is answered after 100 ms, so the 16 calls of a burst are all in flight at once and
// each holds a connection. The count stays at 16 after all three bursts, so the second and third
// bursts reuse the first burst's connections.
void TransportTest::connectionsAreKeptAfterABurst() {
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    // Slow enough that every call of a burst holds a connection of its own.
    server.on("GET", "/api/ping", [](const RecordedRequest&) {
        FakeResponse response = FakeResponse::json(200, Json{{"ok", true}});
        response.delayMs = 100;
        return response;
    });
    auto client = ApiClient::create(server.serverUrl());
    constexpr int kConnections = 16;
    for (int burst = 0; burst < 3; ++burst) {
        std::vector<std::shared_ptr<TaskEnding>> calls;
        calls.reserve(kConnections);
        for (int i = 0; i < kConnections; ++i)
            calls.push_back(startTracked(client->apiGet(QStringLiteral("/ping"))));
        for (const auto& call : calls) {
            QTRY_VERIFY_WITH_TIMEOUT(call->done, 10000);
            QVERIFY(!call->error);
        }
        // The next burst finds the connections of this one kept.
        QCOMPARE(server.connectionsAccepted(), kConnections);
    }
}

namespace {

// One attempt on `multi`, run to its end and deleted, as the stack deletes its attempts: its
// handle is back with `multi` when this returns. `stopAfterMs` gives the attempt up that long
// after it started. `idleWhileRunning` gets the handles left idle once it has started.
std::optional<NetworkError> runAttempt(const std::shared_ptr<CurlMulti>& multi,
                                       const HttpRequest& request, int stopAfterMs = -1,
                                       int* idleWhileRunning = nullptr) {
    bool done = false;
    std::optional<NetworkError> error;
    HttpAttempt* running = nullptr;
    HttpAttempt::Callbacks callbacks;
    callbacks.started = [] {};
    // Each data notice takes what has arrived; the contents of the reply are not checked here.
    callbacks.data = [&running] { running->takeData(); };
    callbacks.done = [&](std::optional<NetworkError> e) {
        error = std::move(e);
        done = true;
    };
    auto attempt = std::make_unique<HttpAttempt>(multi, request, std::nullopt, callbacks);
    // Set before start so that the data callback never reads a null pointer.
    running = attempt.get();
    attempt->start();
    // Read just after start: 0 means the new attempt took the idle handle that was kept.
    if (idleWhileRunning)
        *idleWhileRunning = multi->idleEasyCount();
    if (stopAfterMs >= 0) {
        QTest::qWait(stopAfterMs);
        // done is set here so the wait below ends at once. The error stays empty unless the done
        // callback supplied one.
        attempt->stop();
        done = true;
    }
    // If the attempt never ends within 10 s, the helper reports a made-up error, so a hang makes
    // the caller's check fail instead of stalling.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        error = NetworkError(NetworkError::Kind::Other, QStringLiteral("never ended"), {}, false);
    return error;
}

} // namespace

void TransportTest::reusedHandlesCarryNothingOver_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("PUT with a body and headers") << QByteArray("PUT") << false;
    QTest::newRow("POST of a file part") << QByteArray("POST") << true;
    QTest::newRow("DELETE") << QByteArray("DELETE") << false;
}

// A handle serves the next request after its options went back to curl's defaults: the method,
// body, headers and upload source of one request never reach the next.
void TransportTest::reusedHandlesCarryNothingOver() {
    QFETCH(QByteArray, method);
    QFETCH(bool, fromFile);
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    auto multi = std::make_shared<CurlMulti>();

    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("file bytes");
    // Flushed so the bytes are in the file before curl reads it by name.
    file.flush();
    HttpRequest first;
    first.method = method;
    first.url = QUrl(server.serverUrl() + QStringLiteral("/api/first"));
    first.headers = {{"Authorization", "Bearer secret-token"}, {"X-Extra", "1"}};
    first.body = "body bytes";
    if (fromFile)
        first.file = BodyFile{file.fileName(), 10, "trailer"};
    QVERIFY(!runAttempt(multi, first));
    // After a clean end the one handle is idle in the multi, ready for the next request.
    QCOMPARE(multi->idleEasyCount(), 1);

    HttpRequest second;
    second.url = QUrl(server.serverUrl() + QStringLiteral("/api/second"));
    int idle = -1;
    // Passes idle so the count is read while the second attempt is running.
    QVERIFY(!runAttempt(multi, second, -1, &idle));
    // 0 idle while running means the second attempt took the handle the first one left.
    QCOMPARE(idle, 0); // it ran on the handle of the first

    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].method, method);
    QCOMPARE(requests[0].body,
             fromFile ? QByteArray("body bytesfile bytestrailer") : QByteArray("body bytes"));
    const RecordedRequest& plain = requests[1];
    // With no method set, the second request goes out as a GET even on a handle that last sent
    // PUT, POST or DELETE.
    QCOMPARE(plain.method, QByteArray("GET"));
    QCOMPARE(plain.routePath, QStringLiteral("/api/second"));
    QVERIFY(plain.body.isEmpty());
    // None of the first request's headers, nor a body's length or type, may reach the second
    // request.
    for (const QByteArray name : {"Authorization", "X-Extra", "Content-Length", "Content-Type"})
        QVERIFY2(!plain.hasHeader(name), name.constData());
}

// A 404 reply still ends the transfer cleanly, so it is not a failure here and its handle is kept.
// A cut reply fails and a stopped attempt ends without an error, but neither handle is kept.
void TransportTest::onlyCleanlyEndedHandlesAreKept_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("stopAfterMs");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("kept");
    QTest::newRow("a reply") << "/api/ok" << -1 << false << 1;
    QTest::newRow("an error status") << "/api/missing" << -1 << false << 1;
    QTest::newRow("cut mid-body") << "/api/cut" << -1 << true << 0;
    QTest::newRow("stopped while it waits") << "/api/slow" << 50 << false << 0;
}

// A transfer that failed or was given up leaves its handle in a state nobody has to reason
// about: it is freed, and the next request works on a new one.
void TransportTest::onlyCleanlyEndedHandlesAreKept() {
    QFETCH(QString, route);
    QFETCH(int, stopAfterMs);
    QFETCH(bool, fails);
    QFETCH(int, kept);
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.reply("GET", "/api/ok", 200, Json{{"ok", true}});
    server.replyText("GET", "/api/missing", 404, "no such thing");
    server.on("GET", "/api/cut", [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"items", Json::array({1, 2, 3})}}).cutAfter(5);
    });
    server.on("GET", "/api/slow", [](const RecordedRequest&) {
        return FakeResponse::json(200, Json::object()).withDelay(2000);
    });
    auto multi = std::make_shared<CurlMulti>();
    HttpRequest request;
    request.url = QUrl(server.serverUrl() + route);
    // A reply with an error status is not a transport failure, so only the cut row returns an
    // error.
    QCOMPARE(runAttempt(multi, request, stopAfterMs).has_value(), fails);
    QCOMPARE(multi->idleEasyCount(), kept);

    // Whichever handle was or was not kept, the next request must succeed and leave exactly one
    // idle handle.
    request.url = QUrl(server.serverUrl() + QStringLiteral("/api/ok"));
    QVERIFY(!runAttempt(multi, request));
    QCOMPARE(multi->idleEasyCount(), 1);
}

// Counts the socket activations delivered to the children of one object.
class SocketActivations : public QObject {
public:
    // Installed on the application, the filter sees socket events before the notifiers that
    // receive them.
    explicit SocketActivations(QObject* parentOfNotifiers)
        : parent_(parentOfNotifiers) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Removed in the destructor so the application never calls a filter that has been destroyed.
    ~SocketActivations() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    // Counts only SockAct events sent to direct children of the watched object. Returning false
    // lets every event go on to its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::SockAct && watched->parent() == parent_)
            ++count;
        return false;
    }

private:
    // Not owned; the object passed in must outlive this counter.
    QObject* parent_;
};

// A kept connection keeps its read notifier for the next request; when the server drops it
// while it is idle, the notifier must go quiet instead of waking the loop for good, and the
// next request connects again.
void TransportTest::droppedIdleConnectionLeavesTheLoopQuiet() {
    ClientEnvironment env;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.reply("GET", "/api/ok", 200, Json{{"ok", true}});
    auto multi = std::make_shared<CurlMulti>();
    HttpRequest request;
    request.url = QUrl(server.serverUrl() + QStringLiteral("/api/ok"));
    QVERIFY(!runAttempt(multi, request));

    // Counting starts after the first request, so only the activations caused by dropping the idle
    // connection are counted.
    SocketActivations activations(multi.get());
    // Closing and reopening drops the kept connection on the server side while the client holds it
    // idle.
    server.close();
    QVERIFY(server.reopen());
    QTest::qWait(200);
    // Over 200 ms a read notifier that stops after the close wakes the loop at most twice; a
    // notifier still firing would far exceed that.
    QVERIFY2(activations.count <= 2, qPrintable(QString::number(activations.count)));

    QVERIFY(!runAttempt(multi, request));
    // Two accepted connections in all: the dropped connection was not used again, and the second
    // request opened a new one.
    QCOMPARE(server.connectionsAccepted(), 2);
}

// Runs the test class under a QCoreApplication, with no GUI, so the event loop the transport needs
// is available.
QTEST_GUILESS_MAIN(TransportTest)
#include "tst_transport.moc"
