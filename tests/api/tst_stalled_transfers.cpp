// Servers that accept and then stall: every transfer ends with a failure within its limit and
// gives its connection back.

#include "api/api_client.h"
#include "support/client_environment.h"
#include "support/fake_chat_api.h"
#include "support/fake_tenant_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

using namespace torvane;
using namespace torvane::testing;
using namespace std::chrono_literals;

namespace {

// Listens to a stream (which the caller keeps) until it fails or ends.
std::shared_ptr<TaskEnding> follow(SseStream* stream) {
    // The result is shared because the lambda below keeps a copy and fills it in later; the caller
    // polls `done` until either signal has fired. The clock is shared for the same reason, so `ms`
    // counts from the call to follow to the first outcome.
    auto ending = std::make_shared<TaskEnding>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const auto end = [ending, clock, stream] {
        ending->error = stream->error();
        ending->ms = clock->elapsed();
        ending->done = true;
    };
    // Both signals are connected before start(), so an outcome reported during start() is still
    // recorded. Failure and ending share one handler, and `error` tells them apart.
    QObject::connect(stream, &SseStream::failed, end);
    QObject::connect(stream, &SseStream::ended, end);
    stream->start();
    return ending;
}

// Returns empty when failsWith reports that the ending's error is not a NetworkError. Otherwise it
// returns the error that failsWith filled in. Callers compare its kind, such as Timeout.
std::optional<NetworkError> networkErrorOf(const TaskEnding& ending) {
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    if (!failsWith<NetworkError>(ending.error, &error))
        return std::nullopt;
    return error;
}

// Converts a client wait into the milliseconds it takes under the environment's scale, so the
// bounds here follow the same scaling as the client's own limits.
qint64 scaledMs(std::chrono::milliseconds wait) {
    return Timing::scaled(wait).count();
}

// Each value picks one branch of the switch in stalledTransfersFailWithinTheirLimit and pairs with
// one data row.
enum class Transfer { Get, Post, GetBodyStops, Upload, Stream, StreamedPost };

#if defined(Q_OS_LINUX)
// Raw getsockopt results: keepAlive is nonzero when SO_KEEPALIVE is on, and the other three hold
// TCP_KEEPIDLE, TCP_KEEPINTVL and TCP_KEEPCNT in the units the kernel reports.
struct Probing {
    int keepAlive = 0;
    int idleSeconds = 0;
    int intervalSeconds = 0;
    int probes = 0;
};

// The keep-alive settings of this process's TCP socket connected to `port` on the loopback.
std::optional<Probing> probingOfSocketTo(quint16 port) {
    // Each entry name in /proc/self/fd is one of this process's descriptor numbers.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // getpeername fails on descriptors that are not connected sockets, so files, pipes and the
        // listening socket are skipped. The fake server's accepted sockets run in the same
        // process, but their peer is the client's ephemeral port, so only the client's own
        // connection has `port` as its peer.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        Probing probing;
        socklen_t size = sizeof(int);
        getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &probing.keepAlive, &size);
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &probing.idleSeconds, &size);
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &probing.intervalSeconds, &size);
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probing.probes, &size);
        // The first matching socket is returned. The test makes a single request, so only one
        // socket should match.
        return probing;
    }
    return std::nullopt;
}
#endif

} // namespace

// Required so QTest::addColumn<Transfer> can store the enum in a data row.
Q_DECLARE_METATYPE(Transfer)

class StalledTransfersTest : public QObject {
    Q_OBJECT
private slots:
    void stalledTransfersFailWithinTheirLimit_data();
    void stalledTransfersFailWithinTheirLimit();
    void streamKeepsTheStallLimitItsRequestNames();
    void callLimitFreesTheConnection();
    void slowButMovingTransfersGoOn();
    void idleConnectionsAreProbed();
};

void StalledTransfersTest::stalledTransfersFailWithinTheirLimit_data() {
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<int>("tries");
    QTest::addColumn<bool>("stream"); // judged by the streams' idle limit

    // A GET that met no reply is tried again, each time to the same end.
    QTest::newRow("GET, the server never answers") << Transfer::Get << 4 << false;
    // Unlike the GET row, a POST that met no reply is tried once, so the server sees exactly one
    // request.
    QTest::newRow("POST, the server never answers") << Transfer::Post << 1 << false;
    // The body stops partway through a JSON array and the connection stays open, so the stall
    // comes after the status and headers.
    QTest::newRow("GET, the body stops halfway") << Transfer::GetBodyStops << 1 << false;
    QTest::newRow("upload, the server stops reading") << Transfer::Upload << 1 << false;
    // Both stream rows set `stream`, so their bound comes from SseStream::kIdleLimit rather than
    // the low-speed limit.
    QTest::newRow("event stream, silent after its head") << Transfer::Stream << 1 << true;
    QTest::newRow("streamed POST, the server never answers") << Transfer::StreamedPost << 1 << true;
}

void StalledTransfersTest::stalledTransfersFailWithinTheirLimit() {
    QFETCH(Transfer, transfer);
    QFETCH(int, tries);
    QFETCH(bool, stream);
    ClientEnvironment env(0.004);
    FakeTenantServer server;
    QVERIFY(server.listen());
    // The "*" method makes any verb on /api/stall stall, which covers both the GET row and the
    // POST row.
    server.on("*", "/api/stall", [](const RecordedRequest&) { return FakeResponse::stalled(); });
    server.on("GET", "/api/half", [](const RecordedRequest&) {
        return FakeResponse::streamed({{0, R"({"items":[1,2,)"}}, FakeStream::End::HoldOpen, 200,
                                      "application/json");
    });
    server.on("GET", "/api/events", [](const RecordedRequest&) {
        return FakeResponse::streamed({}, FakeStream::End::HoldOpen);
    });
    server.on("POST", "/api/chat", [](const RecordedRequest&) { return FakeResponse::stalled(); });
    auto client = ApiClient::create(server.serverUrl());
    client->setToken(QStringLiteral("tok"));

    // Declared outside the switch because follow does not keep the stream, and it must stay alive
    // until `ending->done` is seen.
    std::unique_ptr<SseStream> sse;
    std::shared_ptr<TaskEnding> ending;
    switch (transfer) {
    case Transfer::Get:
        ending = startTracked(client->apiGet(QStringLiteral("/stall")));
        break;
    case Transfer::Post:
        ending = startTracked(client->apiPost(QStringLiteral("/stall"), Json{{"text", "hi"}}));
        break;
    case Transfer::GetBodyStops:
        ending = startTracked(client->apiGet(QStringLiteral("/half")));
        break;
    case Transfer::Upload:
        // Reading is paused before the 64 KiB upload starts, so the client's write has nowhere to
        // go and the upload stalls on sending.
        server.pauseReading();
        ending =
            startTracked(client->uploadBytes(QStringLiteral("a.bin"), QByteArray(64 << 10, 'u')));
        break;
    case Transfer::Stream:
        sse = client->events();
        ending = follow(sse.get());
        break;
    case Transfer::StreamedPost:
        sse = client->streamDEMessage(2, 101, QStringLiteral("hi"));
        ending = follow(sse.get());
        break;
    }

    const StallLimit limit =
        stream ? StallLimit::idle(SseStream::kIdleLimit) : StallLimit::lowSpeed();
    // Two windows per try at most, and the pauses between the tries.
    const qint64 within = tries * 2 * scaledMs(limit.window) + (tries > 1 ? scaledMs(7s) : 0);
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, int(within) + 2000);
    const std::optional<NetworkError> error = networkErrorOf(*ending);
    QVERIFY2(error, qPrintable(failureText(ending->error)));
    QCOMPARE(error->kind(), NetworkError::Kind::Timeout);
    // The lower bound means each try waited at least a full window before giving up, so the
    // failure did not come early.
    QVERIFY2(ending->ms >= tries * scaledMs(limit.window) && ending->ms <= within + 500,
             qPrintable(QString::number(ending->ms)));
    if (transfer != Transfer::Upload) // that server never read a request
        QCOMPARE(server.requests().size(), tries);

    // The server sees the client leave: no connection is held.
    server.resumeReading();
    QTRY_COMPARE(server.openConnections(), 0);
}

// Other code (a forwarded stream) may give its stream a limit of its own.
void StalledTransfersTest::streamKeepsTheStallLimitItsRequestNames() {
    ClientEnvironment env(0.01);
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.on("GET", "/api/quiet", [](const RecordedRequest&) {
        return FakeResponse::streamed({}, FakeStream::End::HoldOpen);
    });
    auto client = ApiClient::create(server.serverUrl());
    HttpRequest request;
    request.url = QUrl(client->base() + QStringLiteral("/quiet"));
    request.stallLimit = StallLimit::idle(10s); // 100 ms here, far below the streams' own
    // The stream is built from a hand-made request rather than client->events(), so the stallLimit
    // set on that request is the one under test.
    SseStream stream(client, request, SseStream::Kind::Events);
    const auto ending = follow(&stream);
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, 3000);
    QCOMPARE(networkErrorOf(*ending)->kind(), NetworkError::Kind::Timeout);
    // Ending before the streams' own idle limit shows that the request's shorter limit was the one
    // used.
    QVERIFY2(ending->ms < scaledMs(SseStream::kIdleLimit), qPrintable(QString::number(ending->ms)));
}

// 17 list calls stall on one server, one more than it has connections for: at their limit the
// transfers stop, so a later call to that server is not queued behind them.
void StalledTransfersTest::callLimitFreesTheConnection() {
    ClientEnvironment env(0.01);
    FakeTenantServer server;
    QVERIFY(server.listen());
    // Demo data on both fakes lets the later peers() call get a normal answer once the stalled
    // calls are gone.
    server.loadDemoData();
    FakeChatApi chat(server);
    chat.loadDemoData();
    server.on("GET", "/api/chat/sessions",
              [](const RecordedRequest&) { return FakeResponse::stalled(); });
    auto client = ApiClient::create(server.serverUrl());
    client->setToken(server.issueToken("star-mfg", "admin"));

    QList<std::shared_ptr<TaskEnding>> stalled;
    for (int i = 0; i < 17; ++i)
        stalled.append(startTracked(client->sessions()));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(stalled.begin(), stalled.end(),
                                         [](const auto& ending) { return ending->done; }),
                             5000);
    for (const auto& ending : stalled)
        QVERIFY(failsWith<CallTimeout>(ending->error));
    QTRY_COMPARE(server.openConnections(), 0);

    // A different route that is answered right away: if the stalled transfers still held their
    // connections, this call would wait behind them and time out.
    const auto next = startTracked(client->peers());
    QTRY_VERIFY_WITH_TIMEOUT(next->done, 5000);
    QVERIFY2(!next->error, qPrintable(failureText(next->error)));
}

// The limit is on silence, not on length: a reply that keeps coming, however slowly, is read.
void StalledTransfersTest::slowButMovingTransfersGoOn() {
    ClientEnvironment env(0.01);
    FakeTenantServer server;
    QVERIFY(server.listen());
    // Each chunk comes one third of a window after the previous one, so the silence never reaches
    // a full window. With the opening chunk, 8 parts and the closing "8]}", there are 10 steps,
    // about 3.3 windows in all, which passes the check at the end.
    const int step = int(scaledMs(StallLimit::lowSpeed().window) / 3);
    QList<FakeChunk> chunks;
    QByteArray whole = R"({"items":[)";
    chunks.append({step, whole});
    for (int i = 0; i < 8; ++i) {
        // Each part is 40 spaces, a number and a comma, giving items 0 to 7. The closing chunk
        // adds 8, so the array has 9 items.
        const QByteArray part = QByteArray(40, ' ') + QByteArray::number(i) + ",";
        chunks.append({step, part});
        whole += part;
    }
    chunks.append({step, "8]}"});
    server.on("GET", "/api/slow", [chunks](const RecordedRequest&) {
        return FakeResponse::streamed(chunks, FakeStream::End::Finish, 200, "application/json");
    });
    auto client = ApiClient::create(server.serverUrl());
    Json reply;
    // The client is taken by shared_ptr value, so the coroutine frame keeps it alive. `reply` is
    // written through a pointer and must outlive the task, which is waited on below.
    const auto read = [](std::shared_ptr<ApiClient> c, Json* out) -> QCoro::Task<void> {
        *out = co_await c->apiGet(QStringLiteral("/slow"));
    };
    const auto ending = startTracked(read(client, &reply));
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, 5000);
    QVERIFY2(!ending->error, qPrintable(failureText(ending->error)));
    QCOMPARE(reply["items"].size(), 9u);
    // It took longer than two windows of the limit.
    QVERIFY(ending->ms > 2 * scaledMs(StallLimit::lowSpeed().window));
}

// A connection whose peer vanished (sleep, a dropped route) is found by keep-alive probes.
void StalledTransfersTest::idleConnectionsAreProbed() {
#if defined(Q_OS_LINUX)
    ClientEnvironment env(0.05);
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.on("GET", "/api/chat/sessions",
              [](const RecordedRequest&) { return FakeResponse::stalled(); });
    auto client = ApiClient::create(server.serverUrl());
    const auto ending = startTracked(client->sessions()); // given up at its 20 s limit (1 s here)
    // Waiting for the request ensures the client's socket is connected before /proc is scanned.
    QVERIFY(server.waitForRequests(1));
    const std::optional<Probing> probing = probingOfSocketTo(server.port());
    QVERIFY(probing);
    QVERIFY(probing->keepAlive);
    QCOMPARE(probing->idleSeconds, 30);
    QCOMPARE(probing->intervalSeconds, 10);
    QCOMPARE(probing->probes, 3);
    // Waiting for the stalled call to end lets the test finish without a transfer still running.
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, 5000);
#else
    QSKIP("reads the socket options the Linux way");
#endif
}

QTEST_GUILESS_MAIN(StalledTransfersTest)
#include "tst_stalled_transfers.moc"
