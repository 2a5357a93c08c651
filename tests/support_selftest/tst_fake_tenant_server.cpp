// Drives the fake tenant server with bare sockets, so every byte it sends can be checked.

#include "support/demo_ids.h"
#include "support/fake_tenant_server.h"
#include "support/test_certificate.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Upper bound for every wait in this file. A wait that runs out makes the check fail instead of
// hanging the run.
constexpr int kWaitMs = 10000;

// One reply as RawClient took it apart. Headers keep the order and spelling the server sent.
struct RawReply {
    int status = 0;
    FakeHeaders headers;
    QByteArray body;

    // The first header whose name matches, ignoring case, wins. A missing header yields an empty
    // array, so comparing it against a value simply fails.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    // A body that is not JSON gives a default Json rather than an empty optional, so callers can
    // index into it without checking.
    Json json() const { return parseJson(body).value_or(Json()); }
};

// Builds a raw HTTP/1.1 request with Host first and then the extra headers in order.
// Content-Length is added for any body and for every POST, so an empty POST says 0 and the server
// does not wait for a body. A bodyless GET gets no length header.
QByteArray httpRequest(const QByteArray& method, const QByteArray& target,
                       const QByteArray& body = {}, const FakeHeaders& extra = {}) {
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : extra)
        request += name + ": " + value + "\r\n";
    if (!body.isEmpty() || method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

// Splits "head\r\n\r\nrest" into the status, the headers and what follows the head.
bool parseHead(const QByteArray& bytes, RawReply* reply, qsizetype* headSize) {
    // Until the blank line arrives the head is incomplete. Returning false lets the caller keep
    // waiting for more bytes.
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Lines still end in '\r' and are trimmed below. The status is the second word of the first
    // line, so "HTTP/1.1 404 Not Found" gives 404, and a line without a second word gives 0.
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    reply->status = lines.first().split(' ').value(1).toInt();
    reply->headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        reply->headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    *headSize = end + 4;
    return true;
}

// Decodes a chunked body; false while the terminating chunk has not arrived.
bool decodeChunked(const QByteArray& bytes, QByteArray* body, qsizetype* used) {
    // The body is rebuilt from the start on every call, because callers pass all of the bytes
    // buffered after the head each time.
    body->clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = bytes.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return false;
        // The size line is hexadecimal: "1a" is 26 bytes of data.
        const qsizetype size = bytes.mid(pos, lineEnd - pos).toLongLong(nullptr, 16);
        pos = lineEnd + 2;
        // A zero-size chunk ends the body. Its trailing CRLF must have arrived too, and `used`
        // covers it, so the bytes of a following pipelined reply stay in the buffer.
        if (size == 0) {
            if (bytes.size() < pos + 2)
                return false;
            *used = pos + 2;
            return true;
        }
        // Wait until the whole chunk and the CRLF after it are present.
        if (bytes.size() < pos + size + 2)
            return false;
        body->append(bytes.mid(pos, size));
        pos += size + 2;
    }
}

// A bare HTTP client on one socket: sends bytes as given and takes replies apart by hand.
class RawClient {
public:
    // Every readyRead appends to m_received and records the running total with the milliseconds
    // since construction, which arrivalOf reads. Passing a socket in lets the TLS test reuse this
    // client with a QSslSocket.
    explicit RawClient(std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>())
        : m_socket(std::move(socket)) {
        QObject::connect(m_socket.get(), &QIODevice::readyRead, [this] {
            m_received += m_socket->readAll();
            m_arrivals.append({m_received.size(), m_clock.elapsed()});
        });
        QObject::connect(m_socket.get(), &QAbstractSocket::disconnected,
                         [this] { m_closed = true; });
        m_clock.start();
    }

    // Waits until the socket is either connected or back in the unconnected state. A refused
    // connection therefore returns false as soon as it fails, not after kWaitMs.
    bool connectTo(quint16 port, const QString& host = QStringLiteral("127.0.0.1")) {
        m_socket->connectToHost(host, port);
        return QTest::qWaitFor(
                   [this] {
                       return m_socket->state() == QAbstractSocket::ConnectedState ||
                              m_socket->state() == QAbstractSocket::UnconnectedState;
                   },
                   kWaitMs) &&
               m_socket->state() == QAbstractSocket::ConnectedState;
    }

    QTcpSocket* socket() const { return m_socket.get(); }
    // Writes are buffered and leave only while the event loop runs, which happens inside the waits
    // below.
    void send(const QByteArray& bytes) { m_socket->write(bytes); }

    // The next complete reply (Content-Length, chunked, or up to the close).
    std::optional<RawReply> nextReply() {
        // qWaitFor spins the event loop, so readyRead keeps filling the buffer. The predicate
        // stores the first reply that can be parsed.
        std::optional<RawReply> reply;
        if (!QTest::qWaitFor([&] { return (reply = takeReply()).has_value(); }, kWaitMs))
            return std::nullopt;
        return reply;
    }

    bool waitForClose() {
        return QTest::qWaitFor([this] { return m_closed; }, kWaitMs);
    }
    bool waitForBytes(const QByteArray& needle) {
        return QTest::qWaitFor([&] { return m_received.contains(needle); }, kWaitMs);
    }
    // Milliseconds since the client was made at which `needle` had fully arrived; -1 if never.
    qint64 arrivalOf(const QByteArray& needle) const {
        const qsizetype end = m_received.indexOf(needle);
        if (end < 0)
            return -1;
        for (const auto& [size, at] : m_arrivals) {
            if (size >= end + needle.size())
                return at;
        }
        return -1;
    }

    QByteArray received() const { return m_received; }
    bool isClosed() const { return m_closed; }

private:
    // Parses only the front of the buffer and removes what it used, so pipelined replies come out
    // one at a time and in order.
    std::optional<RawReply> takeReply() {
        RawReply reply;
        qsizetype headSize = 0;
        if (!parseHead(m_received, &reply, &headSize))
            return std::nullopt;
        const QByteArray rest = m_received.mid(headSize);
        qsizetype used = 0;
        // A 100 Continue interim reply has no body. Only its head is consumed, leaving the final
        // reply for the next call.
        if (reply.status == 100) {
            used = 0;
        } else if (reply.header("Transfer-Encoding") == "chunked") {
            if (!decodeChunked(rest, &reply.body, &used))
                return std::nullopt;
        } else if (!reply.header("Content-Length").isEmpty()) {
            const qsizetype length = reply.header("Content-Length").toLongLong();
            if (rest.size() < length)
                return std::nullopt;
            reply.body = rest.left(length);
            used = length;
        } else {
            if (!m_closed)
                return std::nullopt;
            reply.body = rest;
            used = rest.size();
        }
        m_received.remove(0, headSize + used);
        // The recorded totals referred to the buffer before removal and no longer line up with it.
        m_arrivals.clear();
        return reply;
    }

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_received;
    QList<QPair<qsizetype, qint64>> m_arrivals; // bytes received so far, at which time
    QElapsedTimer m_clock;
    bool m_closed = false;
};

// One request on a fresh connection.
std::optional<RawReply> exchange(FakeTenantServer& server, const QByteArray& request) {
    RawClient client;
    if (!client.connectTo(server.port()))
        return std::nullopt;
    client.send(request);
    return client.nextReply();
}

// Plain concatenation with no escaping, so arguments must not contain quotes or backslashes.
QByteArray loginBody(const QByteArray& tenant, const QByteArray& user, const QByteArray& password) {
    return R"({"tenantSlug":")" + tenant + R"(","username":")" + user + R"(","password":")" +
           password + R"("})";
}

} // namespace

class TestFakeTenantServer : public QObject {
    Q_OBJECT

private slots:
    // Every test gets a new server with the demo data on a fresh port. A failure to listen stops
    // the test with the server's own message.
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        m_server->loadDemoData();
        QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    }
    void cleanup() { m_server.reset(); }

    // `error` is the exact text expected under the "error" key. The space-only password row shows
    // that spaces count as a given value and fail the check instead of counting as missing.
    void login_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        QTest::newRow("ok under base path")
            << QByteArray("/torvane/api/auth/login") << loginBody("star-mfg", "lina", "demo1234")
            << 200 << QString();
        QTest::newRow("ok without base path")
            << QByteArray("/api/auth/login") << loginBody("star-mfg", "lina", "demo1234") << 200
            << QString();
        QTest::newRow("wrong password")
            << QByteArray("/torvane/api/auth/login") << loginBody("star-mfg", "lina", "demo12345")
            << 401 << QStringLiteral("账号或密码错误");
        QTest::newRow("password of spaces is checked, not missing")
            << QByteArray("/torvane/api/auth/login") << loginBody("star-mfg", "lina", "   ") << 401
            << QStringLiteral("账号或密码错误");
        QTest::newRow("user of another tenant") << QByteArray("/torvane/api/auth/login")
                                                << loginBody("bright-school", "lina", "demo1234")
                                                << 401 << QStringLiteral("账号或密码错误");
        QTest::newRow("unknown tenant")
            << QByteArray("/torvane/api/auth/login") << loginBody("no-such", "lina", "demo1234")
            << 404 << QStringLiteral("团队不存在");
        QTest::newRow("empty user name")
            << QByteArray("/torvane/api/auth/login") << loginBody("star-mfg", "", "demo1234") << 400
            << QStringLiteral("缺少参数");
        QTest::newRow("missing password")
            << QByteArray("/torvane/api/auth/login")
            << QByteArray(R"({"tenantSlug":"star-mfg","username":"lina"})") << 400
            << QStringLiteral("缺少参数");
        QTest::newRow("not JSON") << QByteArray("/torvane/api/auth/login")
                                  << QByteArray("tenantSlug=star-mfg") << 400
                                  << QStringLiteral("缺少参数");
    }

    // Failures must carry the error text and no token. On success the token returned must be the
    // one the server reports for that user, alongside the user's demo profile.
    void login() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);

        const auto reply = exchange(
            *m_server, httpRequest("POST", path, body, {{"Content-Type", "application/json"}}));
        QVERIFY(reply);
        QCOMPARE(reply->status, status);
        QCOMPARE(reply->header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        const Json json = reply->json();
        if (status != 200) {
            QCOMPARE(textAt(json, "error"), error);
            QVERIFY(!json.contains("token"));
            return;
        }
        const QString token = textAt(json, "token");
        QVERIFY(!token.isEmpty());
        QCOMPARE(m_server->tokenFor("star-mfg", "lina"), token);
        QCOMPARE(json["user"]["id"], Json(demo::kLina));
        QCOMPARE(textAt(json["user"], "display_name"), QStringLiteral("李娜"));
        QCOMPARE(textAt(json["user"], "department"), QStringLiteral("销售部"));
    }

    // The same login sent twice yields two different tokens. The earlier one still maps to a
    // session, and tokenFor reports the later one.
    void loginIssuesFreshTokens() {
        const QByteArray request = httpRequest("POST", "/torvane/api/auth/login",
                                               loginBody("star-mfg", "admin", "demo1234"));
        const auto first = exchange(*m_server, request);
        const auto second = exchange(*m_server, request);
        QVERIFY(first && second);
        const QString a = textAt(first->json(), "token");
        const QString b = textAt(second->json(), "token");
        QVERIFY(!a.isEmpty() && a != b);
        QCOMPARE(m_server->sessionOf(a)->username, QStringLiteral("admin"));
        QCOMPARE(m_server->tokenFor("star-mfg", "admin"), b);
    }

    // `who` selects a branch in me(). "none" matches no branch, so no Authorization header is sent
    // at all.
    void me_data() {
        QTest::addColumn<QString>("who"); // whose token is sent, or a special case
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("edition");

        QTest::newRow("member") << "lina" << 200 << "standard";
        QTest::newRow("education tenant") << "teacher" << 200 << "education";
        QTest::newRow("no Authorization") << "none" << 401 << QString();
        QTest::newRow("unknown token") << "bogus" << 401 << QString();
        QTest::newRow("revoked token") << "revoked" << 401 << QString();
        QTest::newRow("not a bearer token") << "basic" << 401 << QString();
    }

    void me() {
        QFETCH(QString, who);
        QFETCH(int, status);
        QFETCH(QString, edition);

        // "revoked" issues a real token and revokes it before use. "basic" sends a valid token
        // under the wrong scheme, and it must be refused all the same.
        QByteArray authorization;
        if (who == "lina" || who == "revoked") {
            const QString token = m_server->issueToken("star-mfg", "lina");
            if (who == "revoked")
                m_server->revokeToken(token);
            authorization = "Bearer " + token.toUtf8();
        } else if (who == "teacher") {
            authorization = "Bearer " + m_server->issueToken("bright-school", "teacher").toUtf8();
        } else if (who == "bogus") {
            authorization = "Bearer fake-0000";
        } else if (who == "basic") {
            authorization = "Basic " + m_server->issueToken("star-mfg", "lina").toUtf8();
        }
        FakeHeaders headers;
        if (!authorization.isEmpty())
            headers = {{"Authorization", authorization}};

        const auto reply =
            exchange(*m_server, httpRequest("GET", "/torvane/api/auth/me", {}, headers));
        QVERIFY(reply);
        QCOMPARE(reply->status, status);
        const Json json = reply->json();
        if (status != 200) {
            QCOMPARE(textAt(json, "error"), QStringLiteral("未登录"));
            return;
        }
        QCOMPARE(textAt(json["tenant"], "edition"), edition);
        // The username equals `who` because only the "lina" and "teacher" rows expect success.
        QCOMPARE(textAt(json["user"], "username"), who);
        QCOMPARE(textAt(json["tenant"], "slug"),
                 who == "teacher" ? QStringLiteral("bright-school") : QStringLiteral("star-mfg"));
    }

    // The demo program keeps its tokens in a file: a sign-in outlives the server, a revoked
    // token does not, and a new server goes on writing the same file.
    void keptTokensOutliveTheServer() {
        // The folder is declared first, so it outlives every server in this test, including
        // `last`, which is destroyed before it.
        const QTemporaryDir folder;
        const QString file = folder.filePath("tokens.json");
        QVERIFY(m_server->keepTokensIn(file));
        const auto login =
            exchange(*m_server, httpRequest("POST", "/torvane/api/auth/login",
                                            loginBody("star-mfg", "lina", "demo1234")));
        QVERIFY(login && login->status == 200);
        const QString kept = textAt(login->json(), "token");
        const QString revoked = m_server->issueToken("bright-school", "teacher");
        m_server->revokeToken(revoked);
        // The token file must be neither readable nor writable by the group or by others.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
        // The first server is gone before the next ones start, so they can only know the token
        // through the file.
        m_server.reset();

        // Each restart reads the file, checks the kept token, and then issues an admin token that
        // must be written back. The second pass shows that such a write keeps lina's token.
        for (int restart = 0; restart < 2; ++restart) {
            auto server = std::make_unique<FakeTenantServer>();
            server->loadDemoData();
            QVERIFY(server->keepTokensIn(file));
            QVERIFY(server->listen());
            const auto me =
                exchange(*server, httpRequest("GET", "/torvane/api/auth/me", {},
                                              {{"Authorization", "Bearer " + kept.toUtf8()}}));
            QVERIFY(me);
            QCOMPARE(me->status, 200);
            QCOMPARE(textAt(me->json()["user"], "username"), QStringLiteral("lina"));
            QVERIFY(!server->sessionOf(revoked));
            QCOMPARE(server->tokenFor("star-mfg", "lina"), kept);
            server->issueToken("star-mfg", "admin");
        }
        // The last server only reads the file. It must find both lina's token and an admin token
        // written by a restart.
        FakeTenantServer last;
        last.loadDemoData();
        QVERIFY(last.keepTokensIn(file));
        QVERIFY(last.sessionOf(kept));
        QCOMPARE(last.directory().accounts().size(), 3);
        QVERIFY(!last.tokenFor("star-mfg", "admin").isEmpty());
    }

    // Each row is a file the server must treat as holding no tokens. The last row is a well-formed
    // list padded with 1 MiB of spaces.
    void unreadableTokenFileStartsEmpty_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("not JSON") << QByteArray("fake-0123");
        QTest::newRow("an object") << QByteArray(R"({"token":"fake-1","tenant":"star-mfg"})");
        QTest::newRow("entries without a user")
            << QByteArray(R"([{"token":"fake-1","tenant":"star-mfg"},7,null])");
        QTest::newRow("too large")
            << QByteArray(R"([{"token":"fake-1","tenant":"star-mfg","username":"lina"})") +
                   QByteArray(1024 * 1024, ' ') + ']';
    }

    void unreadableTokenFileStartsEmpty() {
        QFETCH(QByteArray, contents);
        const QTemporaryDir folder;
        const QString file = folder.filePath("tokens.json");
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly) && written.write(contents) == contents.size());
        written.close();

        // keepTokensIn still succeeds on such a file, but it takes no token from it.
        QVERIFY(m_server->keepTokensIn(file));
        QVERIFY(!m_server->sessionOf(QStringLiteral("fake-1")));
        QVERIFY(m_server->tokenFor("star-mfg", "lina").isEmpty());
        // Written again as a list the next server reads.
        const QString token = m_server->issueToken("star-mfg", "lina");
        FakeTenantServer next;
        next.loadDemoData();
        QVERIFY(next.keepTokensIn(file));
        QCOMPARE(next.tokenFor("star-mfg", "lina"), token);
    }

    // Three requests on one socket: /auth/me without a token gives 401, an unknown route gives a
    // JSON 404, and the third asks the server to close.
    void keepAliveServesManyRequestsOnOneConnection() {
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(httpRequest("GET", "/torvane/api/auth/me"));
        const auto first = client.nextReply();
        client.send(httpRequest("GET", "/torvane/api/nothing"));
        const auto second = client.nextReply();
        QVERIFY(first && second);
        QCOMPARE(first->status, 401);
        QCOMPARE(second->status, 404);
        QCOMPARE(second->json(), Json({{"error", "not found"}}));
        QCOMPARE(first->header("Connection"), QByteArray("keep-alive"));
        QVERIFY(!client.isClosed());

        // The client asks to close: the server answers and closes.
        client.send(httpRequest("GET", "/api/auth/me", {}, {{"Connection", "close"}}));
        const auto last = client.nextReply();
        QVERIFY(last);
        QCOMPARE(last->header("Connection"), QByteArray("close"));
        QVERIFY(client.waitForClose());

        // A single accepted connection, and a matching id on the first and last log entries, prove
        // that all three requests shared one socket.
        QCOMPARE(m_server->connectionsAccepted(), 1);
        const QList<RecordedRequest> log = m_server->requests();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0].connectionId, log[2].connectionId);
    }

    // The slow reply is ready 200 ms after the fast one, yet it must still come first: replies go
    // out in request order.
    void pipelinedRequestsAnswerInOrder() {
        m_server->on("GET", "/api/slow", [](const RecordedRequest&) {
            return FakeResponse::text(200, "slow").withDelay(200);
        });
        m_server->replyText("GET", "/api/fast", 200, "fast");
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(httpRequest("GET", "/api/slow") + httpRequest("GET", "/api/fast"));
        const auto first = client.nextReply();
        const auto second = client.nextReply();
        QVERIFY(first && second);
        QCOMPARE(first->body, QByteArray("slow"));
        QCOMPARE(second->body, QByteArray("fast"));
        QCOMPARE(m_server->connectionsAccepted(), 1);
    }

    // The default delay is set after the routes, yet it still applies to the route without a delay
    // of its own. Only lower bounds are checked, since a loaded machine can only add time.
    void delays() {
        m_server->replyText("GET", "/api/default", 200, "d");
        m_server->on("GET", "/api/own", [](const RecordedRequest&) {
            return FakeResponse::text(200, "o").withDelay(400);
        });
        m_server->setDefaultDelay(250);

        for (const auto& [path, atLeast] : {std::pair{"/api/default", 250}, {"/api/own", 400}}) {
            QElapsedTimer timer;
            timer.start();
            const auto reply = exchange(*m_server, httpRequest("GET", path));
            QVERIFY(reply);
            QVERIFY2(timer.elapsed() >= atLeast, path);
        }
    }

    // The 100000-byte body is read in full before the handler decides not to reply, so the whole
    // request is recorded.
    void closeWithoutReplyReadsRequestThenCloses() {
        m_server->on("POST", "/api/send",
                     [](const RecordedRequest&) { return FakeResponse::noReply(); });
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        const QByteArray body(100000, 'x');
        client.send(httpRequest("POST", "/torvane/api/send", body));
        QVERIFY(client.waitForClose());
        QCOMPARE(client.received(), QByteArray());
        // The whole request arrived before the close: a non-idempotent call would have landed.
        QCOMPARE(m_server->requestsTo("POST", "/api/send").size(), 1);
        QCOMPARE(m_server->requestsTo("POST", "/api/send").first().body, body);
    }

    // The stalled connection's pipelined ping is never read or answered. Only the ping from the
    // second connection is recorded, and a client disconnect brings the open count back to 0.
    void stalledReplySendsNothingAndWaitsForTheClient() {
        m_server->on("GET", "/api/stall",
                     [](const RecordedRequest&) { return FakeResponse::stalled(); });
        m_server->reply("GET", "/api/ping", 200, Json{{"ok", true}});
        RawClient stalled;
        QVERIFY(stalled.connectTo(m_server->port()));
        stalled.send(httpRequest("GET", "/api/stall") + httpRequest("GET", "/api/ping"));
        QVERIFY(m_server->waitForRequestsTo("GET", "/api/stall", 1));
        // A whole exchange on another connection: the stalled one had time to say something.
        QCOMPARE(exchange(*m_server, httpRequest("GET", "/api/ping"))->status, 200);
        QCOMPARE(stalled.received(), QByteArray());
        QVERIFY(!stalled.isClosed());
        QCOMPARE(m_server->requestsTo("GET", "/api/ping").size(), 1); // the pipelined one waits
        stalled.socket()->disconnectFromHost();
        QTRY_COMPARE(m_server->openConnections(), 0);
    }

    // With reading paused the server accepts the connection but consumes nothing. Waiting for the
    // client's write buffer to drain, plus one more turn of the event loop, gives the server a
    // chance to read before the log is checked.
    void pausedReadingAcceptsButReadsNothing() {
        m_server->reply("POST", "/api/upload", 200, Json{{"ok", true}});
        m_server->pauseReading();
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        const QByteArray body(256 << 10, 'b');
        client.send(httpRequest("POST", "/api/upload", body));
        QTRY_COMPARE(m_server->connectionsAccepted(), 1);
        QVERIFY(QTest::qWaitFor([&] { return client.socket()->bytesToWrite() == 0; }, kWaitMs));
        QCoreApplication::processEvents();
        QVERIFY(m_server->requests().isEmpty());
        // After resuming, the whole 256 KiB body must arrive unchanged.
        m_server->resumeReading();
        const auto reply = client.nextReply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(m_server->requestsTo("POST", "/api/upload").first().body, body);
    }

    // The head announces the full JSON length, but only 5 body bytes follow before the close.
    // nextReply would wait for the missing bytes, so the head is parsed by hand instead.
    void cutAfterBytesAnnouncesFullLength() {
        const Json payload = {{"messages", Json::array({"one", "two", "three"})}};
        m_server->on("GET", "/api/messages", [payload](const RecordedRequest&) {
            return FakeResponse::json(200, payload).cutAfter(5);
        });
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(httpRequest("GET", "/api/messages"));
        QVERIFY(client.waitForClose());

        RawReply head;
        qsizetype headSize = 0;
        QVERIFY(parseHead(client.received(), &head, &headSize));
        QCOMPARE(head.header("Content-Length"), QByteArray::number(dumpJson(payload).size()));
        QCOMPARE(client.received().mid(headSize), dumpJson(payload).left(5));
    }

    // A streamed reply is chunked, typed as an event stream and marked to close. Decoding the
    // chunks gives back the frames joined together.
    void streamSendsChunksWithDelays() {
        m_server->on("GET", "/api/stream", [](const RecordedRequest&) {
            return FakeResponse::streamed(
                {{0, sseFrame("one")}, {300, sseFrame(R"({"t":2})", "delta")}});
        });
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(httpRequest("GET", "/api/stream"));
        const auto reply = client.nextReply();
        QVERIFY(reply);
        QCOMPARE(reply->header("Transfer-Encoding"), QByteArray("chunked"));
        QCOMPARE(reply->header("Content-Type"), QByteArray("text/event-stream"));
        QCOMPARE(reply->header("Connection"), QByteArray("close"));
        QCOMPARE(reply->body, QByteArray("data: one\n\nevent: delta\ndata: {\"t\":2}\n\n"));
        QVERIFY(client.waitForClose());
        QVERIFY(!m_server->lastStream()->isOpen());
    }

    // The second chunk is sent 300 ms after the first. Allowing 250 ms leaves room for timer
    // slack.
    void chunkDelayIsRealTime() {
        m_server->on("GET", "/api/stream", [](const RecordedRequest&) {
            return FakeResponse::streamed({{0, "first"}, {300, "second"}});
        });
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(httpRequest("GET", "/api/stream"));
        QVERIFY(client.waitForBytes("second"));
        QVERIFY(client.arrivalOf("second") - client.arrivalOf("first") >= 250);
    }

    // A held-open stream accepts pushes after its script ends, including one with a 50 ms delay.
    // finish() sends the terminator and closes, after which the chunked reply can be decoded,
    // `closed` fires once, and later pushes are ignored.
    void heldStreamTakesPushesUntilFinished() {
        m_server->on("GET", "/api/events", [](const RecordedRequest&) {
            return FakeResponse::streamed({{0, "hello"}}, FakeStream::End::HoldOpen);
        });
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(httpRequest("GET", "/api/events"));
        QVERIFY(client.waitForBytes("hello"));
        const std::shared_ptr<FakeStream> stream = m_server->lastStream();
        QVERIFY(stream);
        QVERIFY(stream->isOpen());
        QSignalSpy closed(stream.get(), &FakeStream::closed);

        stream->push("pushed-1");
        stream->push("pushed-2", 50);
        QVERIFY(client.waitForBytes("pushed-2"));
        QVERIFY(stream->isOpen());
        QVERIFY(!client.isClosed());

        stream->finish();
        QVERIFY(!stream->isOpen());
        const auto reply = client.nextReply();
        QVERIFY(reply);
        QCOMPARE(reply->body, QByteArray("hellopushed-1pushed-2"));
        QVERIFY(client.waitForClose());
        QCOMPARE(closed.count(), 1);
        stream->push("too late"); // ignored, must not crash
    }

    void cutStreamEndsWithoutTerminator_data() {
        QTest::addColumn<bool>("scripted");
        QTest::newRow("cut by the test") << false;
        QTest::newRow("cut by the script") << true;
    }

    // Whether the test cuts the stream or the script does, the connection closes right after the
    // last chunk's CRLF, with no terminating chunk.
    void cutStreamEndsWithoutTerminator() {
        QFETCH(bool, scripted);
        m_server->on("GET", "/api/events", [scripted](const RecordedRequest&) {
            return FakeResponse::streamed({{0, "partial"}}, scripted ? FakeStream::End::Cut
                                                                     : FakeStream::End::HoldOpen);
        });
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(httpRequest("GET", "/api/events"));
        QVERIFY(client.waitForBytes("partial"));
        if (!scripted)
            m_server->lastStream()->cut();
        QVERIFY(client.waitForClose());
        QVERIFY(client.received().endsWith("partial\r\n"));
        QVERIFY(!m_server->lastStream()->isOpen());
    }

    // The handler returns the same prepared response each time, but every request still gets its
    // own stream, so both replies carry "same" and lastStream is not the prepared one.
    void preparedStreamResponseServesEachRequest() {
        const FakeResponse prepared = FakeResponse::streamed({{0, "same"}});
        m_server->on("GET", "/api/s", [prepared](const RecordedRequest&) { return prepared; });
        for (int i = 0; i < 2; ++i) {
            const auto reply = exchange(*m_server, httpRequest("GET", "/api/s"));
            QVERIFY(reply);
            QCOMPARE(reply->body, QByteArray("same"));
        }
        QVERIFY(m_server->lastStream() != prepared.stream);
    }

    // Destroying the client closes its socket. The server must notice this and close both the
    // stream and the connection.
    void clientLeavingClosesStream() {
        m_server->on("GET", "/api/events", [](const RecordedRequest&) {
            return FakeResponse::streamed({{0, "x"}}, FakeStream::End::HoldOpen);
        });
        auto client = std::make_unique<RawClient>();
        QVERIFY(client->connectTo(m_server->port()));
        client->send(httpRequest("GET", "/api/events"));
        QVERIFY(client->waitForBytes("x"));
        const std::shared_ptr<FakeStream> stream = m_server->lastStream();
        client.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!stream->isOpen(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, kWaitMs);
    }

    // close() drops idle connections and stops listening, so a new connection is refused. reopen()
    // binds the same port again.
    void closeRefusesAndReopenAccepts() {
        const quint16 port = m_server->port();
        RawClient idle;
        QVERIFY(idle.connectTo(port));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 1, kWaitMs);

        m_server->close();
        QVERIFY(idle.waitForClose());
        RawClient refused;
        QVERIFY(!refused.connectTo(port));
        QCOMPARE(refused.socket()->error(), QAbstractSocket::ConnectionRefusedError);

        QVERIFY(m_server->reopen());
        QCOMPARE(m_server->port(), port);
        const auto reply = exchange(*m_server, httpRequest("GET", "/api/auth/me"));
        QVERIFY(reply);
        QCOMPARE(reply->status, 401);
    }

    // `path` is decoded and has no query, `routePath` lacks the /torvane base, and `rawTarget` is
    // exactly what was sent. Query values are percent-decoded, so "a%20b" becomes "a b".
    void recordsRequestDetails() {
        m_server->reply("POST", "/api/chat", 200, {{"ok", true}});
        QSignalSpy received(m_server.get(), &FakeTenantServer::requestReceived);
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(httpRequest("POST", "/torvane/api/chat?token=a%20b&n=1",
                                R"({"zeta":1,"alpha":{"y":1,"x":2},"mid":[3]})",
                                {{"X-Trace", "t1"}, {"content-type", "application/json"}}));
        QVERIFY(m_server->waitForRequests(1, kWaitMs));
        QVERIFY(client.nextReply());

        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/torvane/api/chat"));
        QCOMPARE(request.routePath, QStringLiteral("/api/chat"));
        QCOMPARE(request.rawTarget, QByteArray("/torvane/api/chat?token=a%20b&n=1"));
        QCOMPARE(request.queryValue("token"), QStringLiteral("a b"));
        QCOMPARE(request.queryValue("n"), QStringLiteral("1"));
        // Index 0 is Host, which httpRequest always sends first, so the extra headers sit at 1 and
        // 2 with their original spelling. Looking a header up by name ignores case.
        QCOMPARE(request.headers.value(1), (QPair<QByteArray, QByteArray>("X-Trace", "t1")));
        QCOMPARE(request.headers.value(2).first, QByteArray("content-type"));
        QCOMPARE(request.header("CONTENT-TYPE"), QByteArray("application/json"));
        // Body keys, nested ones included, keep the order of the request text and are not sorted.
        QCOMPARE(request.bodyKeys(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
        QCOMPARE(request.json()->at("alpha").begin().key(), std::string("y"));
        QCOMPARE(request.localAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(received.count(), 1);
        QCOMPARE(m_server->requestsTo("POST", "/api/chat").size(), 1);
        QCOMPARE(m_server->requestsTo("POST", "/torvane/api/chat").size(), 1);
        QCOMPARE(m_server->requestsTo("GET", "/api/chat").size(), 0);

        // After clearing, waitForRequests(1, 50) must time out because no new request arrives.
        m_server->clearRequests();
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(!m_server->waitForRequests(1, 50));
    }

    // Percent-decoding turns %2F into a slash in `path`. The chunked request body, with a chunk
    // extension and a trailer, is put back together as "Wiki" plus "pedia ".
    void encodedPathAndChunkedBody() {
        m_server->onPrefix("POST", "/api/items/", [](const RecordedRequest& r) {
            return FakeResponse::text(200, r.body);
        });
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send("POST /torvane/api/items/a%2Fb%E4%BD%A0 HTTP/1.1\r\nHost: x\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n"
                    "4\r\nWiki\r\n6;ext=1\r\npedia \r\n0\r\nTrailer: t\r\n\r\n");
        const auto reply = client.nextReply();
        QVERIFY(reply);
        QCOMPARE(reply->body, QByteArray("Wikipedia "));
        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.path, QStringLiteral("/torvane/api/items/a/b你"));
        QCOMPARE(request.rawTarget, QByteArray("/torvane/api/items/a%2Fb%E4%BD%A0"));
    }

    // With Expect: 100-continue the server sends a 100 before the body is sent. RawClient returns
    // that as a reply of its own, and the final reply follows.
    void expectContinueGetsInterimReply() {
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        const QByteArray body = loginBody("star-mfg", "admin", "demo1234");
        client.send("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                    "Content-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n");
        const auto interim = client.nextReply();
        QVERIFY(interim);
        QCOMPARE(interim->status, 100);
        client.send(body);
        const auto reply = client.nextReply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
    }

    // A request line that cannot be parsed gets a 400 and a closed connection, and nothing is
    // recorded.
    void malformedRequestIsRefused() {
        RawClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send("NONSENSE\r\n\r\n");
        const auto reply = client.nextReply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 400);
        QVERIFY(client.waitForClose());
        QVERIFY(m_server->requests().isEmpty());
    }

    // An exact route beats any prefix, a longer prefix beats a shorter one, and "*" matches every
    // method. A matching path under another method gives 404, as does a path outside /api or
    // /torvane/api.
    void routing() {
        m_server->onPrefix("GET", "/api/sessions/", [](const RecordedRequest&) {
            return FakeResponse::text(200, "prefix");
        });
        m_server->onPrefix("GET", "/api/sessions/7/", [](const RecordedRequest&) {
            return FakeResponse::text(200, "longer");
        });
        m_server->replyText("GET", "/api/sessions/7/messages", 200, "exact");
        m_server->onPrefix("*", "/api/any/", [](const RecordedRequest& r) {
            return FakeResponse::text(200, r.method);
        });
        // Raw bytes go out untouched, malformed UTF-8 included.
        m_server->replyText("GET", "/api/html", 502, "<html>\xff\xfe</html>", "text/html");
        // A test can replace a built-in endpoint.
        m_server->reply("POST", "/api/auth/login", 500, {{"message", "boom"}});

        const struct {
            QByteArray request;
            int status;
            QByteArray body;
        } cases[] = {
            {httpRequest("GET", "/api/sessions/3"), 200, "prefix"},
            {httpRequest("GET", "/api/sessions/7/x"), 200, "longer"},
            {httpRequest("GET", "/torvane/api/sessions/7/messages"), 200, "exact"},
            {httpRequest("DELETE", "/api/any/1"), 200, "DELETE"},
            {httpRequest("POST", "/api/sessions/3"), 404, R"({"error":"not found"})"},
            {httpRequest("GET", "/other/api/sessions/3"), 404, R"({"error":"not found"})"},
            {httpRequest("GET", "/api/html"), 502, "<html>\xff\xfe</html>"},
            {httpRequest("POST", "/api/auth/login", "{}"), 500, R"({"message":"boom"})"},
        };
        for (const auto& c : cases) {
            const auto reply = exchange(*m_server, c.request);
            QVERIFY2(reply, c.request.constData());
            QCOMPARE(reply->status, c.status);
            QCOMPARE(reply->body, c.body);
        }
    }

    void localAddressTellsLoopbackAddressesApart() {
        QVERIFY(m_server->listen(QHostAddress::AnyIPv4));
        for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
            RawClient client;
            QVERIFY2(client.connectTo(m_server->port(), address), address);
            client.send(httpRequest("GET", "/api/auth/me"));
            QVERIFY(client.nextReply());
        }
        const QList<RecordedRequest> log = m_server->requests();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].localAddress, QHostAddress("127.0.0.1"));
        QCOMPARE(log[1].localAddress, QHostAddress("127.0.0.2"));
        QVERIFY(log[0].connectionId != log[1].connectionId);
        QCOMPARE(m_server->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
    }

    void tls_data() {
        QTest::addColumn<QString>("peerName");
        QTest::addColumn<bool>("trustCa");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("trusted CA, right name") << "torvane.test" << true << true;
        QTest::newRow("trusted CA, wrong name") << "other.test" << true << false;
        QTest::newRow("untrusted CA") << "torvane.test" << false << false;
    }

    void tls() {
        QFETCH(QString, peerName);
        QFETCH(bool, trustCa);
        QFETCH(bool, accepted);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        // Made once and shared by every row, since each creation runs the openssl tool.
        static const TestCertificate certificate = TestCertificate::create("torvane.test");
        QVERIFY2(certificate.isValid(), qPrintable(certificate.errorString()));
        QVERIFY(m_server->listenTls(certificate));
        QCOMPARE(m_server->baseUrl(),
                 QStringLiteral("https://torvane.test:%1").arg(m_server->port()));
        QCOMPARE(m_server->serverUrl(), m_server->baseUrl() + "/torvane");

        auto socket = std::make_unique<QSslSocket>();
        QSslConfiguration configuration = socket->sslConfiguration();
        // Only the test CA is trusted, or nothing at all; this replaces the default CA list, so
        // the untrusted row must fail verification.
        configuration.setCaCertificates(trustCa ? QSslCertificate::fromPath(certificate.caFile())
                                                : QList<QSslCertificate>());
        socket->setSslConfiguration(configuration);
        QSslSocket* ssl = socket.get();
        RawClient client(std::move(socket));
        ssl->connectToHostEncrypted("127.0.0.1", m_server->port(), peerName);
        // A failed verification ends with the socket closed. Such a refused handshake must not
        // count as an accepted connection.
        QVERIFY(QTest::qWaitFor([&] { return ssl->isEncrypted() || client.isClosed(); }, kWaitMs));
        QCOMPARE(ssl->isEncrypted(), accepted);
        if (!accepted) {
            QCOMPARE(m_server->connectionsAccepted(), 0);
            return;
        }
        client.send(httpRequest("POST", "/torvane/api/auth/login",
                                loginBody("bright-school", "teacher", "demo1234")));
        const auto reply = client.nextReply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(m_server->connectionsAccepted(), 1);
    }

private:
    std::unique_ptr<FakeTenantServer> m_server;
};

// Runs the tests under QCoreApplication only; no widgets are needed.
QTEST_GUILESS_MAIN(TestFakeTenantServer)
#include "tst_fake_tenant_server.moc"
