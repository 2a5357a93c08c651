/*
 * These tests check ApiClient against a fake tenant server. They cover how a GET reply's status
 * and body turn into a JSON value or an ApiError message, when the session-expired hook runs and
 * with which token, and the headers and key order of JSON posts. They also cover how login sends
 * its body, replaces any earlier token and turns refusals into ClientFailure messages. init gives
 * each test a fresh environment and a listening server with demo data, and installs the hook to
 * record every token it is called with. cleanup removes the hook before anything else goes, so no
 * call can reach a destroyed test object.
 */
#include "api/api_client.h"
#include "support/client_environment.h"
#include "support/fake_tenant_server.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

class ApiClientTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commonCheck_data();
    void commonCheck();
    void malformedUtf8_data();
    void malformedUtf8();
    void apiErrorTextIsItsMessage();
    void commonHeaders();
    void loginSendsBodyInOrderWithoutToken();
    void loginFailures_data();
    void loginFailures();
    void meRawReturnsObjectsOnly();

private:
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<FakeTenantServer> server_;
    // One entry per call of the session-expired hook, holding the token passed to it.
    QList<std::optional<QString>> expired_;
};

void ApiClientTest::init() {
    env_ = std::make_unique<ClientEnvironment>();
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->loadDemoData();
    expired_.clear();
    // The lambda captures this; cleanup clears the hook first so that it never outlives the test
    // object.
    ApiClient::setOnSessionExpired(
        [this](const std::optional<QString>& token) { expired_.append(token); });
}

void ApiClientTest::cleanup() {
    ApiClient::setOnSessionExpired({});
    server_.reset();
    env_.reset();
}

void ApiClientTest::commonCheck_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: succeeds
    QTest::addColumn<QString>("value"); // the result as compact JSON
    // How many times the session-expired hook must run for the row.
    QTest::addColumn<int>("hookCalls");

    // The compact dump keeps 7 and 7.0 apart, so an integer and a float in the reply stay as they
    // were sent.
    QTest::newRow("json object") << 200 << QByteArray(R"({"a":7,"b":7.0})") << QString()
                                 << QString(R"({"a":7,"b":7.0})") << 0;
    // A bare JSON scalar is a valid result, not only objects.
    QTest::newRow("json scalar") << 200 << QByteArray("42") << QString() << QString("42") << 0;
    // A body that is not JSON comes back as a JSON string of its text, as the quoted expected
    // value shows.
    QTest::newRow("plain text comes back as text")
        << 200 << QByteArray("hello 世界") << QString() << QString(R"("hello 世界")") << 0;
    // A 401 gives a fixed message whatever the body holds, and runs the hook once with the token
    // in use.
    QTest::newRow("401 ends the session") << 401 << QByteArray(R"({"error":"x"})")
                                          << QString("登录已失效，请重新登录") << QString() << 1;
    // Other failures read "HTTP <status>: <body>".
    QTest::newRow("404 with text") << 404 << QByteArray("no such thing")
                                   << QString("HTTP 404: no such thing") << QString() << 0;
    // For apiGet an error body's "error" field is not picked out; the whole JSON text follows the
    // status.
    QTest::newRow("400 keeps the json body as text")
        << 400 << QByteArray(R"({"error":"bad"})") << QString(R"(HTTP 400: {"error":"bad"})")
        << QString() << 0;
    QTest::newRow("html error shown as text")
        << 502 << QByteArray("<b>bad gateway</b>") << QString("HTTP 502: <b>bad gateway</b>")
        << QString() << 0;
    // An error page is no message: its first 300 characters are shown.
    QTest::newRow("a long error body is cut")
        << 500 << QByteArray(5000, 'x') << QString("HTTP 500: ") + QString(300, 'x') + "…"
        << QString() << 0;
    // The emoji starts at position 300, so a cut there would split it. It is dropped whole, and
    // only the 299 'a' remain before the ellipsis, while the 'b' bytes after it are cut as well.
    QTest::newRow("the cut never splits a character")
        << 500 << QByteArray(299, 'a') + "😀" + QByteArray(10, 'b')
        << QString("HTTP 500: ") + QString(299, 'a') + "…" << QString() << 0;
}

void ApiClientTest::commonCheck() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, value);
    QFETCH(int, hookCalls);
    // The route sends status and body with a JSON content type even for text and HTML bodies, so
    // the reading depends on the body, not the header.
    server_->on("GET", "/api/thing", [=](const RecordedRequest&) {
        return FakeResponse::raw(status, body, {{"Content-Type", "application/json"}});
    });
    auto client = ApiClient::create(server_->serverUrl());
    client->setToken(QStringLiteral("tok-1"));
    if (error.isEmpty()) {
        const Json result = QCoro::waitFor(client->apiGet(QStringLiteral("/thing")));
        QCOMPARE(qs(result.dump()), value);
    } else {
        // Holds the caught ApiError once failsWith matches, so its message can be compared.
        ApiError failure{QString()};
        QVERIFY(failsWith<ApiError>(failureOf(client->apiGet(QStringLiteral("/thing"))), &failure));
        QCOMPARE(failure.message(), error);
    }
    QCOMPARE(expired_.size(), hookCalls);
    if (hookCalls)
        QCOMPARE(expired_.first(), std::optional<QString>(QStringLiteral("tok-1")));
}

void ApiClientTest::malformedUtf8_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("endsSession");
    QTest::newRow("200 fails to decode") << 200 << false;
    QTest::newRow("500 fails to decode") << 500 << false;
    QTest::newRow("401 still ends the session") << 401 << true;
}

void ApiClientTest::malformedUtf8() {
    QFETCH(int, status);
    QFETCH(bool, endsSession);
    server_->on("GET", "/api/bytes", [status](const RecordedRequest&) {
        // Bytes that are not valid UTF-8, sent without a content type.
        return FakeResponse::raw(status, QByteArray("\xff\xfe broken"));
    });
    auto client = ApiClient::create(server_->serverUrl());
    client->setToken(QStringLiteral("tok"));
    const std::exception_ptr failure = failureOf(client->apiGet(QStringLiteral("/bytes")));
    // The 401 check wins over decoding: the session ends even though the body cannot be read,
    // while 200 and 500 both give DecodeError and leave the hook alone.
    if (endsSession) {
        ApiError error{QString()};
        QVERIFY(failsWith<ApiError>(failure, &error));
        QCOMPARE(error.message(), QStringLiteral("登录已失效，请重新登录"));
        QCOMPARE(expired_, QList<std::optional<QString>>{QStringLiteral("tok")});
    } else {
        QVERIFY(failsWith<DecodeError>(failure));
        QVERIFY(expired_.isEmpty());
    }
}

void ApiClientTest::apiErrorTextIsItsMessage() {
    const ApiError error(QStringLiteral("HTTP 404: 未找到"));
    // what() gives the message as UTF-8, so a message in Chinese survives the round trip.
    QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("HTTP 404: 未找到"));
    QCOMPARE(QStringLiteral("失败：%1").arg(error.message()),
             QStringLiteral("失败：HTTP 404: 未找到"));
}

void ApiClientTest::commonHeaders() {
    server_->reply("POST", "/api/echo", 200, Json::object());
    auto client = ApiClient::create(server_->serverUrl());
    // The first post has no token yet, so no Authorization header may be sent.
    QCoro::waitFor(client->apiPost(QStringLiteral("/echo"), Json{{"z", 1}, {"a", 2}}));
    client->setToken(QStringLiteral("secret-token"));
    QCoro::waitFor(client->apiPost(QStringLiteral("/echo"), Json{{"z", 1}, {"a", 2}}));

    const auto sent = server_->requestsTo("POST", "/api/echo");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
    QVERIFY(!sent[0].hasHeader("Authorization"));
    QCOMPARE(sent[1].header("Authorization"), QByteArray("Bearer secret-token"));
    // The body keeps the insertion order z, a; it is not sorted.
    QCOMPARE(sent[1].bodyKeys(), (std::vector<std::string>{"z", "a"}));
    QCOMPARE(sent[1].header("Content-Length"), QByteArray::number(sent[1].body.size()));
    // The client puts "/torvane" before the API path.
    QCOMPARE(sent[1].path, QStringLiteral("/torvane/api/echo"));
}

void ApiClientTest::loginSendsBodyInOrderWithoutToken() {
    auto client = ApiClient::create(server_->serverUrl());
    // A token left from another account must not go with the login request and must be replaced by
    // the new one.
    client->setToken(QStringLiteral("token-of-another-account"));
    const LoginResult result = QCoro::waitFor(client->login(
        QStringLiteral("star-mfg"), QStringLiteral("admin"), QStringLiteral("demo1234")));
    QVERIFY(!result.token.isEmpty());
    QCOMPARE(client->token(), std::optional<QString>(result.token));
    QCOMPARE(server_->sessionOf(result.token)->username, QStringLiteral("admin"));

    const auto sent = server_->requestsTo("POST", "/api/auth/login");
    QCOMPARE(sent.size(), 1);
    // The login body keys go out in the fixed order tenant slug, username, password.
    QCOMPARE(sent[0].bodyKeys(), (std::vector<std::string>{"tenantSlug", "username", "password"}));
    QVERIFY(!sent[0].hasHeader("Authorization"));
    QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
}

void ApiClientTest::loginFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // The hint for an HTML reply names the default server address from ApiClient.
    const QString nonApi =
        QStringLiteral(
            "服务器返回了非接口数据（HTTP 200）。通常是「服务器地址」填写有误，请点右上角 ⚙ "
            "检查：SaaS 应为 %1（不要带 /api、/auth 等后缀）")
            .arg(ApiClient::defaultServer());
    // A JSON "error" text is the message whatever the status, even 401, and a refused sign-in does
    // not call the expiry hook.
    QTest::newRow("error text wins over status")
        << 401 << QByteArray(R"({"error":"账号或密码错误"})") << QString("账号或密码错误");
    // An "error" field fails the login even with status 200.
    QTest::newRow("error even with 200")
        << 200 << QByteArray(R"({"error":"停用"})") << QString("停用");
    // No "error" field and a failing status: the message only names the status.
    QTest::newRow("500 without error")
        << 500 << QByteArray(R"({"detail":"x"})") << QString("登录失败（HTTP 500）");
    // An HTML page with 200 means the server address points somewhere other than the API, hence
    // the hint.
    QTest::newRow("html page") << 200 << QByteArray("<html>portal</html>") << nonApi;
    // A JSON reply without a token also fails.
    QTest::newRow("no token") << 200 << QByteArray(R"({"ok":true})")
                              << QString("服务器回复中没有登录令牌");
}

void ApiClientTest::loginFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    server_->on("POST", "/api/auth/login",
                [=](const RecordedRequest&) { return FakeResponse::raw(status, body); });
    auto client = ApiClient::create(server_->serverUrl());
    ClientFailure failure{QString()};
    // Any credentials do, since the route answers with the row's reply whatever is sent.
    QVERIFY(failsWith<ClientFailure>(failureOf(client->login("t", "u", "p")), &failure));
    QCOMPARE(failure.message(), message);
    QVERIFY(expired_.isEmpty()); // a refused sign-in never ends a session
    // After a failed login the client holds no token.
    QVERIFY(!client->token());
}

void ApiClientTest::meRawReturnsObjectsOnly() {
    auto client = ApiClient::create(server_->serverUrl());
    // A token issued directly by the server for bright-school's teacher, with no login request.
    client->setToken(server_->issueToken("bright-school", "teacher"));
    const Json me = QCoro::waitFor(client->meRaw());
    QCOMPARE(jsonText(me["user"]["username"]), QStringLiteral("\"teacher\""));
    QCOMPARE(jsonText(me["tenant"]["edition"]), QStringLiteral("\"education\""));

    // A reply that is a JSON array is not an object, so meRaw gives an empty object.
    server_->reply("GET", "/api/auth/me", 200, Json::array({1, 2}));
    QCOMPARE(jsonText(QCoro::waitFor(client->meRaw())), QStringLiteral("{}"));
}

QTEST_GUILESS_MAIN(ApiClientTest)
#include "tst_api_client.moc"
