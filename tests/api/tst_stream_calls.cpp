/*
 * Exercises the server-sent-event streams that ApiClient creates: the exact request each kind
 * sends, how bytes become events as they arrive, how bad statuses, oversize frames, cut
 * connections and bad UTF-8 end a stream, and how stopping or dropping a stream releases its
 * connection and client. Before each test, init builds a fresh scaled environment, a fake server
 * with demo data, an admin token and a client, and installs the static session-expired hook, which
 * records into expired_. After each test, cleanup removes the hook and tears everything down in
 * reverse order. Collector records what a stream emits, and holdOpen lets a test push server bytes
 * by hand through the FakeStream it captures.
 */
#include "api/api_client.h"
#include "support/client_environment.h"
#include "support/demo_ids.h"
#include "support/fake_chat_api.h"
#include "support/fake_tenant_server.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace torvane;
using namespace torvane::testing;

namespace {

// What a stream told its listener.
struct Collector {
    // Each entry is the event name and its compact JSON, separated by one space, so whole
    // sequences can be compared as string lists.
    QStringList events; // "name json"
    QList<SSEEvent> raw;
    QStringList failures;
    // Counts `ended` signals; tests expect exactly 1 on success and 0 on failure.
    int ended = 0;

    // The lambdas capture `this` with no context object, so the Collector must outlive any signal
    // the stream still emits.
    void listen(SseStream* stream) {
        QObject::connect(stream, &SseStream::event, [this](const SSEEvent& e) {
            events.append(e.event + ' ' + jsonText(e.data));
            raw.append(e);
        });
        QObject::connect(stream, &SseStream::failed,
                         [this](const QString& message) { failures.append(message); });
        QObject::connect(stream, &SseStream::ended, [this] { ++ended; });
    }
    // True on either outcome, which lets tests wait once and then check which outcome happened.
    bool done() const { return ended > 0 || !failures.isEmpty(); }
};

// Each value picks one branch of make(). The data rows of requestForms and statusFailures name the
// call they send.
enum class Call { DENew, DEFull, DEEmptyList, Group, Resume, Events };

} // namespace

// Required so QTest::addColumn<Call> can store the enum.
Q_DECLARE_METATYPE(Call)

class StreamCallsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestForms_data();
    void requestForms();
    void nothingIsSentBeforeStart();
    void eventsArriveAsTheBytesArrive();
    void aBurstIsReadInFewReads();
    void statusFailures_data();
    void statusFailures();
    void queryValuesAreEncoded();
    void endlessFrameFailsTheStream();
    void connectionCutMidStreamFailsWithTransportError();
    void malformedUtf8FailsAndReleasesTheConnection();
    void stopFromInsideTheEventSlot_data();
    void stopFromInsideTheEventSlot();
    void streamHoldsItsClientOnlyWhileRunning();
    void refusedConnectionFailsAfterRetries();
    void demoReplyStreamsTheStoredAnswer();
    void eventStreamCarriesPushedEvents();

private:
    std::unique_ptr<SseStream> make(Call call);
    // Answers `method` `path` with a stream that stays open; `held` is set to it.
    void holdOpen(const QByteArray& method, const QString& path, std::shared_ptr<FakeStream>& held);

    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<FakeTenantServer> server_;
    std::shared_ptr<ApiClient> client_;
    QString token_;
    QList<std::optional<QString>> expired_;
};

void StreamCallsTest::init() {
    env_ = std::make_unique<ClientEnvironment>();
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->loadDemoData();
    token_ = server_->issueToken("star-mfg", "admin");
    client_ = ApiClient::create(server_->serverUrl());
    client_->setToken(token_);
    expired_.clear();
    // The hook is set on the class, not on the client, and it captures this test object, so it is
    // installed per test and removed in cleanup.
    ApiClient::setOnSessionExpired(
        [this](const std::optional<QString>& token) { expired_.append(token); });
}

void StreamCallsTest::cleanup() {
    // The hook is cleared first so no late call reaches expired_ of a finished test. The client
    // then goes before the server it talks to, and the environment goes last.
    ApiClient::setOnSessionExpired({});
    client_.reset();
    server_.reset();
    env_.reset();
}

void StreamCallsTest::holdOpen(const QByteArray& method, const QString& path,
                               std::shared_ptr<FakeStream>& held) {
    // `held` is captured by reference and only set when the request arrives, so it stays null
    // until then. Callers wait on `held && held->isOpen()` before pushing, and their `held` must
    // outlive the handler.
    server_->on(method, path, [&held](const RecordedRequest&) {
        FakeResponse response = FakeResponse::streamed({}, FakeStream::End::HoldOpen);
        held = response.stream;
        return response;
    });
}

std::unique_ptr<SseStream> StreamCallsTest::make(Call call) {
    // The nullopt members are left out of the request JSON: in the DEFull row the attachment shows
    // only name, key, size and mimeType.
    const Attachment picture{
        QStringLiteral("a.png"),     std::nullopt, QStringLiteral("k1"), 12, std::nullopt,
        QStringLiteral("image/png"), std::nullopt};
    switch (call) {
    case Call::DENew:
        return client_->streamDEMessage(2, std::nullopt, QStringLiteral("你好"));
    case Call::DEFull:
        return client_->streamDEMessage(
            2, 101, QStringLiteral("继续"),
            {QList<Attachment>{picture}, QStringLiteral("初二"), QStringLiteral("物理"), 7});
    case Call::DEEmptyList:
        // An empty list is sent as "attachments":[], while DENew leaves the list unset and gets
        // "attachments":null.
        return client_->streamDEMessage(2, 5, QStringLiteral("x"),
                                        {QList<Attachment>{}, {}, {}, {}});
    case Call::Group:
        return client_->streamGroupMessage(21, QStringLiteral("大家好"));
    case Call::Resume:
        return client_->resume(QStringLiteral("101"));
    case Call::Events:
        return client_->events();
    }
    // Only reached for a value outside the enum, since every case returns.
    return nullptr;
}

void StreamCallsTest::requestForms_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query"); // raw, as sent
    QTest::addColumn<QString>("body");  // compact JSON; empty: no body
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<bool>("bearer");

    // Even with nothing optional, sessionId and attachments appear as null and archive as false,
    // in a fixed key order.
    QTest::newRow("digital employee, new conversation, nothing optional")
        << Call::DENew << QByteArray("POST") << "/api/chat" << QString()
        << R"({"digitalEmployeeId":2,"sessionId":null,"message":"你好","attachments":null,"archive":false})"
        << QByteArray("application/json") << QByteArray("text/event-stream") << true;
    // The three options follow archive in the order grade, track, appendToPaperId.
    QTest::newRow("digital employee, every option, in order")
        << Call::DEFull << QByteArray("POST") << "/api/chat" << QString()
        << R"({"digitalEmployeeId":2,"sessionId":101,"message":"继续","attachments":[{"name":"a.png","key":"k1","size":12,"mimeType":"image/png"}],"archive":false,"grade":"初二","track":"物理","appendToPaperId":7})"
        << QByteArray("application/json") << QByteArray("text/event-stream") << true;
    QTest::newRow("digital employee, an empty list given")
        << Call::DEEmptyList << QByteArray("POST") << "/api/chat" << QString()
        << R"({"digitalEmployeeId":2,"sessionId":5,"message":"x","attachments":[],"archive":false})"
        << QByteArray("application/json") << QByteArray("text/event-stream") << true;
    QTest::newRow("group message")
        << Call::Group << QByteArray("POST") << "/api/chat/group/21/message" << QString()
        << R"({"message":"大家好","attachments":null,"archive":false})"
        << QByteArray("application/json") << QByteArray("text/event-stream") << true;
    QTest::newRow("resume") << Call::Resume << QByteArray("GET") << "/api/chat/resume"
                            << "kind=de&sid=101" << QString() << QByteArray()
                            << QByteArray("text/event-stream") << true;
    QTest::newRow("event stream: token in the query, no headers of its own")
        << Call::Events << QByteArray("GET") << "/api/events"
        << "token=%1" << QString() << QByteArray() << QByteArray("*/*")
        << false; // the transport's own default
}

void StreamCallsTest::requestForms() {
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, accept);
    QFETCH(bool, bearer);
    // A single prefix route catches every call's path and answers one frame with data 1. Its event
    // name reads "message", the name expected when a frame gives none.
    server_->onPrefix("*", "/api/", [](const RecordedRequest&) {
        return FakeResponse::streamed({{0, sseFrame("1")}});
    });

    auto stream = make(call);
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    QTRY_VERIFY(seen.done());
    QCOMPARE(seen.ended, 1);
    QCOMPARE(seen.events, QStringList{"message 1"});

    const auto sent = server_->requests();
    QCOMPARE(sent.size(), 1);
    const RecordedRequest& r = sent.first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.routePath, path);
    const QByteArray target = r.rawTarget;
    const qsizetype q = target.indexOf('?');
    // The query is compared raw, as everything after the first '?'. A target without '?' gives an
    // empty string, which matches the rows with no query.
    QCOMPARE(q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1)),
             query.contains(QLatin1String("%1")) ? query.arg(token_) : query);
    QCOMPARE(QString::fromUtf8(r.body), body);
    QCOMPARE(r.header("Content-Type"), contentType);
    QCOMPARE(r.header("Accept"), accept);
    // A missing header reads as an empty QByteArray, which is what rows without a bearer expect.
    QCOMPARE(r.header("Authorization"), bearer ? "Bearer " + token_.toUtf8() : QByteArray());
}

void StreamCallsTest::nothingIsSentBeforeStart() {
    server_->on("POST", "/api/chat", [](const RecordedRequest&) {
        return FakeResponse::streamed({{0, sseFrame("1")}});
    });
    server_->reply("GET", "/api/ping", 200, Json::object());
    // The stream exists but has not been started.
    auto stream = client_->streamDEMessage(1, std::nullopt, QStringLiteral("hi"));
    // A whole round trip of another call gives a request that was sent the time to arrive.
    QCoro::waitFor(client_->apiGet(QStringLiteral("/ping")));
    // The ping's full round trip has finished, so a POST sent at creation would already have been
    // recorded.
    QVERIFY(server_->requestsTo("POST", "/api/chat").isEmpty());
    stream->start();
    QVERIFY(server_->waitForRequestsTo("POST", "/api/chat", 1));
}

void StreamCallsTest::eventsArriveAsTheBytesArrive() {
    std::shared_ptr<FakeStream> held;
    holdOpen("POST", QStringLiteral("/api/chat"), held);
    auto stream = client_->streamDEMessage(2, 101, QStringLiteral("你好"));
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    QTRY_VERIFY(held && held->isOpen());

    const QByteArray token = chat_frames::token(QStringLiteral("好"));
    // indexOf gives the first byte of the three-byte UTF-8 character, so +1 splits after that
    // byte. The first push ends in the middle of the character.
    const qsizetype split = token.indexOf("好") + 1; // inside the character's three bytes
    held->push(token.left(split));
    // This completes the first frame and opens a second frame that is not yet ended.
    held->push(token.mid(split) + "event: token\ndata: {\"text\":\"的");
    // Exactly one event arrives while the second frame is still incomplete, so a partial frame is
    // held back, not delivered or dropped.
    QTRY_COMPARE(seen.events.size(), 1); // while the stream is still open
    QCOMPARE(seen.events.first(), QStringLiteral(R"(token {"text":"好"})"));
    QVERIFY(held->isOpen());
    // This completes the second frame and adds the done frame. finish() then closes the body
    // normally.
    held->push("\"}\n\n" + chat_frames::done(Json{{"reply", "好的"}}));
    held->finish();
    QTRY_COMPARE(seen.ended, 1);
    QCOMPARE(seen.events, (QStringList{R"(token {"text":"好"})", R"(token {"text":"的"})",
                                       R"(done {"reply":"好的"})"}));
    QVERIFY(seen.failures.isEmpty());
}

// Tokens that come while the socket rests after a read (50 ms) are read together, in order.
void StreamCallsTest::aBurstIsReadInFewReads() {
    std::shared_ptr<FakeStream> held;
    holdOpen("POST", QStringLiteral("/api/chat"), held);
    auto stream = client_->streamDEMessage(2, 101, QStringLiteral("你好"));
    Collector seen;
    seen.listen(stream.get());
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    // The number of tokens pushed after the first one is read.
    constexpr int kLater = 5;
    QTimer pusher; // once the first token is read: one more every 3 ms, each sent on its own
    int pushed = 0;
    // Each tick pushes the next numbered token as its own write, so the text values continue 1, 2,
    // … after the "0" pushed by hand.
    connect(&pusher, &QTimer::timeout, this, [&] {
        held->push(chat_frames::token(QString::number(++pushed)));
        if (pushed == kLater)
            pusher.stop();
    });
    connect(stream.get(), &SseStream::event, this, [&] {
        // Timestamps in nanoseconds. The first event starts the 3 ms pusher.
        arrivals.append(clock.nsecsElapsed());
        if (arrivals.size() == 1)
            pusher.start(3);
    });
    stream->start();
    QTRY_VERIFY(held && held->isOpen());
    held->push(chat_frames::token(QStringLiteral("0")));
    QTRY_COMPARE(seen.events.size(), 1 + kLater);
    for (int i = 0; i <= kLater; ++i)
        QCOMPARE(seen.events[i], QStringLiteral(R"(token {"text":"%1"})").arg(i));
    // The events of one read arrive together: the later tokens came in one read (two when
    // the rest ran out while they were still coming), not one by one.
    int reads = 0;
    // Starts at 2 so only the gaps between the five later events count, not the wait for the
    // pusher to start. A gap over 1 ms (1,000,000 ns) marks a new read. If the tokens were read
    // one by one, all 4 gaps would be about 3 ms and reads would be 4.
    for (qsizetype i = 2; i < arrivals.size(); ++i) {
        if (arrivals[i] - arrivals[i - 1] > 1'000'000)
            ++reads;
    }
    QVERIFY2(reads <= 1, qPrintable(QString::number(reads + 1)));
    held->finish();
    QTRY_COMPARE(seen.ended, 1);
}

void StreamCallsTest::statusFailures_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("holdOpen"); // the body never ends
    QTest::addColumn<double>("scale");  // of the client's own waits (the 5 s body limit)
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("hookCalls");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // The message a 401 on a streamed post shows; the same rows expect one hook call.
    const QString expired = QStringLiteral("登录已失效，请重新登录");
    // A body that ends is not waited for beyond its end (the 5 s limit runs unscaled here).
    QTest::newRow("streamed post 401, body ends")
        << Call::DENew << 401 << QByteArray("denied") << false << 1.0 << expired << 1 << 0 << 3000;
    // A body that never ends is given up at the (scaled) limit.
    QTest::newRow("streamed post 401, body held open")
        << Call::Group << 401 << QByteArray("denied") << true << 0.04 << expired << 1 << 150
        << 3000;
    QTest::newRow("streamed post 500 gives status and body")
        << Call::DENew << 500 << QByteArray("内部错误") << false << 1.0
        << QStringLiteral("HTTP 500: 内部错误") << 0 << 0 << 3000;
    // For resume, a 401 is reported as a plain status failure without calling the session-expired
    // hook.
    QTest::newRow("resume 401 only fails")
        << Call::Resume << 401 << QByteArray("no") << false << 1.0 << QStringLiteral("HTTP 401: no")
        << 0 << 0 << 3000;
    // The invalid trailing byte is shown as U+FFFD rather than failing the message.
    QTest::newRow("resume with malformed body bytes replaced")
        << Call::Resume << 404 << QByteArray("a\xff") << false << 1.0
        << QStringLiteral("HTTP 404: a\uFFFD") << 0 << 0 << 3000;
    // At scale 0.04 the 5 s body limit becomes 200 ms, so minMs 150 checks that the held-open body
    // was waited on for about that long. Nothing counts as read, so the message ends after "HTTP
    // 503: ".
    QTest::newRow("resume body held open counts as empty")
        << Call::Resume << 503 << QByteArray("partial") << true << 0.04
        << QStringLiteral("HTTP 503: ") << 0 << 150 << 3000;
    QTest::newRow("events 401 only fails, without the body")
        << Call::Events << 401 << QByteArray("no") << false << 1.0 << QStringLiteral("HTTP 401")
        << 0 << 0 << 3000;
    QTest::newRow("events body held open") << Call::Events << 500 << QByteArray("x") << true << 0.04
                                           << QStringLiteral("HTTP 500") << 0 << 150 << 3000;
    // Every status gives its body the same time: a body that never ends is not waited for.
    QTest::newRow("streamed post 500, body held open: what came stands for it")
        << Call::DENew << 500 << QByteArray("部分") << true << 0.04
        << QStringLiteral("HTTP 500: 部分") << 0 << 150 << 3000;
    // Reading stops at a few kilobytes, and the message shows the first 300 characters.
    const QByteArray page(1 << 20, 'x');
    const QString shown = QString(300, 'x') + QStringLiteral("…");
    QTest::newRow("streamed post 500, a long body is cut at once")
        << Call::Group << 500 << page << true << 1.0 << QStringLiteral("HTTP 500: ") + shown << 0
        << 0 << 3000;
    QTest::newRow("resume, a long body is cut at once")
        << Call::Resume << 404 << page << true << 1.0 << QStringLiteral("HTTP 404: ") + shown << 0
        << 0 << 3000;
}

void StreamCallsTest::statusFailures() {
    QFETCH(Call, call);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, holdOpen);
    QFETCH(double, scale);
    QFETCH(QString, message);
    QFETCH(int, hookCalls);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    // Set per row and after init, so it replaces the scale of the environment created there.
    Timing::setScale(scale);
    // Captures the row's body, status and holdOpen by value, so the handler does not depend on the
    // QFETCH locals.
    server_->onPrefix("*", "/api/", [=](const RecordedRequest&) {
        return FakeResponse::streamed(
            {{0, body}}, holdOpen ? FakeStream::End::HoldOpen : FakeStream::End::Finish, status,
            "text/plain; charset=utf-8");
    });

    auto stream = make(call);
    Collector seen;
    seen.listen(stream.get());
    QElapsedTimer clock;
    clock.start();
    stream->start();
    // 8000 ms is above every row's maxMs, so a slow row fails the timing check below rather than
    // this wait.
    QTRY_VERIFY_WITH_TIMEOUT(seen.done(), 8000);
    const qint64 took = clock.elapsed();
    QCOMPARE(seen.failures, QStringList{message});
    QCOMPARE(seen.ended, 0);
    QVERIFY(seen.events.isEmpty());
    // Every status failure is an ApiError, whether or not the hook fired.
    QVERIFY(failsWith<ApiError>(stream->error()));
    QCOMPARE(expired_.size(), hookCalls);
    if (hookCalls)
        QCOMPARE(expired_.first(), std::optional<QString>(token_));
    QVERIFY2(took >= minMs && took <= maxMs, qPrintable(QString::number(took)));
    // The connection is given up either way.
    QTRY_COMPARE(server_->openConnections(), 0);
}

// Server text in the query (a token, a session id) is one value, whatever its characters.
void StreamCallsTest::queryValuesAreEncoded() {
    server_->onPrefix("GET", "/api/", [](const RecordedRequest&) {
        return FakeResponse::streamed({{0, sseFrame("1")}});
    });
    // Holds characters that would split or end a query if sent raw: '+', '&', '=', '#', a space
    // and a non-ASCII character.
    const QString token = QStringLiteral("t+1&x=2#frag 令");
    const QString sid = QStringLiteral("7&kind=group");
    client_->setToken(token);
    std::unique_ptr<SseStream> streams[] = {client_->events(), client_->resume(sid)};
    for (auto& stream : streams) {
        Collector seen;
        seen.listen(stream.get());
        stream->start();
        QTRY_COMPARE(seen.ended, 1);
    }
    const auto events = server_->requestsTo("GET", "/api/events");
    QCOMPARE(events.size(), 1);
    // A single decoded item shows that the '&' and '=' inside the token did not start new items.
    QCOMPARE(events.first().query.queryItems(QUrl::FullyDecoded).size(), 1);
    QCOMPARE(events.first().queryValue("token"), token);
    const auto resumed = server_->requestsTo("GET", "/api/chat/resume");
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(resumed.first().queryValue("sid"), sid);
    // The only "kind" is the client's own "de", so the "&kind=group" inside the sid stayed part of
    // the sid value.
    QCOMPARE(resumed.first().query.allQueryItemValues("kind"), QStringList{"de"});
}

// A frame that never ends may not fill the memory: past 4 MB the stream fails and lets go.
void StreamCallsTest::endlessFrameFailsTheStream() {
    std::shared_ptr<FakeStream> held;
    holdOpen("POST", QStringLiteral("/api/chat"), held);
    auto stream = client_->streamDEMessage(2, 101, QStringLiteral("x"));
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    QTRY_VERIFY(held && held->isOpen());
    // One complete frame, then a data line that never ends.
    held->push(sseFrame("1") + "data: ");
    // Five 1 MiB pushes exceed the 4 MB frame limit while that single frame is still open.
    for (int i = 0; i < 5; ++i)
        held->push(QByteArray(1 << 20, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(seen.done(), 10000);
    QCOMPARE(seen.events, QStringList{"message 1"});
    QVERIFY(failsWith<FrameTooLarge>(stream->error()));
    QCOMPARE(seen.failures, QStringList{FrameTooLarge().message()});
    // Failing also closes the connection, which the server side sees.
    QTRY_VERIFY(!held->isOpen());
}

void StreamCallsTest::connectionCutMidStreamFailsWithTransportError() {
    server_->on("POST", "/api/chat", [](const RecordedRequest&) {
        // The second token comes 20 ms later, and then the connection is cut instead of finished.
        return FakeResponse::streamed({{0, chat_frames::token("a")}, {20, chat_frames::token("b")}},
                                      FakeStream::End::Cut);
    });
    auto stream = client_->streamDEMessage(2, 101, QStringLiteral("x"));
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    QTRY_VERIFY(seen.done());
    // Both tokens were complete before the cut, so both are emitted before the failure.
    QCOMPARE(seen.events.size(), 2); // what arrived before the cut is delivered first
    QCOMPARE(seen.ended, 0);
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    QVERIFY(failsWith<NetworkError>(stream->error(), &error));
    QCOMPARE(seen.failures, QStringList{error.message()});
    QVERIFY(!error.message().isEmpty());
}

void StreamCallsTest::malformedUtf8FailsAndReleasesTheConnection() {
    std::shared_ptr<FakeStream> held;
    server_->on("GET", "/api/events", [&held](const RecordedRequest&) {
        // The second frame, 10 ms later, carries a byte that is not valid UTF-8.
        FakeResponse response = FakeResponse::streamed({{0, sseFrame("1")}, {10, "data: \xff\n\n"}},
                                                       FakeStream::End::HoldOpen);
        held = response.stream;
        return response;
    });
    auto stream = client_->events();
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    QTRY_VERIFY(seen.done());
    // The valid frame before the bad one is still delivered.
    QCOMPARE(seen.events, QStringList{"message 1"});
    QVERIFY(failsWith<DecodeError>(stream->error()));
    QTRY_VERIFY(!held->isOpen()); // the server sees the client leave
}

void StreamCallsTest::stopFromInsideTheEventSlot_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("delete") << "delete";
    QTest::newRow("cancel, then deleteLater") << "cancelLater";
}

void StreamCallsTest::stopFromInsideTheEventSlot() {
    QFETCH(QString, how);
    std::shared_ptr<FakeStream> held;
    server_->on("POST", "/api/chat", [&held](const RecordedRequest&) {
        // Three frames in one chunk: the later two are already parsed when the first is seen.
        FakeResponse response = FakeResponse::streamed(
            {{0, sseFrame("1") + sseFrame("2") + sseFrame("3")}}, FakeStream::End::HoldOpen);
        held = response.stream;
        return response;
    });
    auto owned = client_->streamDEMessage(2, 101, QStringLiteral("x"));
    // The QPointer turns null when the stream is deleted, which the delete rows rely on.
    QPointer<SseStream> stream(owned.get());
    Collector seen;
    seen.listen(stream);
    // Connected after the Collector, and Qt calls slots in connection order, so event 1 is
    // recorded before this handler stops the stream. Frames 2 and 3 are already parsed, and
    // seen.events must still hold only event 1.
    QObject::connect(stream, &SseStream::event, [&](const SSEEvent& event) {
        QCOMPARE(jsonText(event.data), QStringLiteral("1"));
        if (how == QLatin1String("delete")) {
            owned.reset();
        } else {
            owned->cancel();
            if (how == QLatin1String("cancelLater"))
                owned.release()->deleteLater();
        }
        // The event stays readable after the stream is gone.
        QCOMPARE(event.event, QStringLiteral("message"));
    });
    stream->start();
    QTRY_VERIFY(!seen.events.isEmpty());
    QTRY_VERIFY(!held->isOpen()); // the connection was released
    // In both delete rows the object must be gone. After a plain cancel it lives on, and its state
    // reads Cancelled.
    if (how != QLatin1String("cancel"))
        QTRY_VERIFY(stream.isNull());
    else
        QCOMPARE(owned->state(), SseStream::State::Cancelled);
    QCOMPARE(seen.events, QStringList{"message 1"});
    QCOMPARE(seen.ended, 0);
    QVERIFY(seen.failures.isEmpty());
}

void StreamCallsTest::streamHoldsItsClientOnlyWhileRunning() {
    std::shared_ptr<FakeStream> held;
    holdOpen("GET", QStringLiteral("/api/events"), held);
    auto stream = client_->events();
    // The weak pointer observes the client's lifetime without extending it.
    const std::weak_ptr<ApiClient> weak = client_;
    // After this, the stream holds the only strong reference to the client, if it keeps one.
    client_.reset(); // the session gave the client up
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    QTRY_VERIFY(held && held->isOpen());
    held->push(sseFrame(R"({"type":"notification"})"));
    QTRY_COMPARE(seen.events.size(), 1);
    // The client still exists mid-stream, so the running stream keeps it alive.
    QVERIFY(!weak.expired());
    held->finish();
    QTRY_COMPARE(seen.ended, 1);
    QVERIFY(weak.expired()); // released at the end, while the stream object still exists
}

void StreamCallsTest::refusedConnectionFailsAfterRetries() {
    // With the server closed, connections are refused, so the stream can only end in failure.
    server_->close();
    auto stream = client_->streamDEMessage(2, 101, QStringLiteral("x"));
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    QTRY_VERIFY(seen.done());
    QVERIFY(failsWith<NetworkError>(stream->error()));
    QCOMPARE(seen.ended, 0);
}

void StreamCallsTest::demoReplyStreamsTheStoredAnswer() {
    FakeChatApi chat(*server_);
    chat.loadDemoData();
    FakeReplyScript& reply = chat.replies[demo::kSalesAssistantXiaolin];
    // The stored answer is re-split into token chunks with no delays, so the test does not wait on
    // timing.
    reply.chunks = tokenReply(reply.storedReply, 0, 4).chunks; // no delays
    auto stream = client_->streamDEMessage(demo::kSalesAssistantXiaolin, demo::kSalesSession,
                                           QStringLiteral("发一下本周销售周报"));
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    QTRY_COMPARE(seen.ended, 1);
    QString streamed;
    // Joins the text of every token event, so the result can be compared with the done event's
    // full reply.
    for (const SSEEvent& event : seen.raw) {
        if (event.event == QLatin1String("token"))
            streamed += textAt(event.data, "text");
    }
    QCOMPARE(seen.raw.last().event, QStringLiteral("done"));
    QCOMPARE(streamed, textAt(seen.raw.last().data, "reply"));
    QVERIFY(streamed.contains(QStringLiteral("| 华东 |")));
    QVERIFY(streamed.contains(QStringLiteral("```sql")));
    // The stored answer holds a table, a code block and an inline image, and all three must pass
    // through the stream intact.
    QVERIFY(streamed.contains(QStringLiteral("](data:image/png;base64,iVBOR")));
    // The conversation now ends with the question and the answer.
    const QList<Json>& history = chat.historyOf("de", 101);
    QCOMPARE(textAt(history.last(), "content"), streamed);
    QCOMPARE(textAt(history[history.size() - 2], "content"), QStringLiteral("发一下本周销售周报"));
}

void StreamCallsTest::eventStreamCarriesPushedEvents() {
    FakeChatApi chat(*server_);
    auto stream = client_->events();
    Collector seen;
    seen.listen(stream.get());
    stream->start();
    // Waits until the fake chat API counts one open event stream, so the pushed event has a stream
    // to reach.
    QTRY_COMPARE(chat.openEventStreams(), 1);
    chat.pushEvent(Json{{"type", "chat_sync"}, {"messageId", "77"}, {"content", "你好"}});
    QTRY_COMPARE(seen.events.size(), 1);
    QCOMPARE(seen.events.first(),
             QStringLiteral(R"(message {"type":"chat_sync","messageId":"77","content":"你好"})"));

    // Another user's token is refused.
    client_->setToken(QStringLiteral("not-a-token"));
    auto refused = client_->events();
    Collector other;
    other.listen(refused.get());
    refused->start();
    QTRY_VERIFY(other.done());
    // The event stream's 401 carries no body text and, as the next line checks, does not call the
    // session-expired hook.
    QCOMPARE(other.failures, QStringList{"HTTP 401"});
    QVERIFY(expired_.isEmpty());
}

QTEST_GUILESS_MAIN(StreamCallsTest)
#include "tst_stream_calls.moc"
