// Calls whose client is given up, or whose HTTP stack goes, while they wait for a server that
// does not answer: they end at once with a cancelled failure instead of waiting for good (their
// coroutine frames would hold the reply, the client and its connection pool).

#include "api/api_client.h"
#include "api/http_attempt.h"
#include "support/client_environment.h"
#include "support/fake_tenant_server.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Far below every stall and call limit at real time (30 s and 20 s).
constexpr int kPromptlyMs = 2000;

bool isCancellation(const std::exception_ptr& failure) {
    NetworkError error(NetworkError::Kind::Other, {}, {}, false);
    return failsWith<NetworkError>(failure, &error) &&
           error.kind() == NetworkError::Kind::Cancelled;
}

} // namespace

class CancelledCallsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void endedSessionEndsTheCallsInFlight_data();
    void endedSessionEndsTheCallsInFlight();
    void endedSessionEndsTheStreamsInFlight();
    void clientServesNewCallsAfterItsSessionEnded();
    void stackThatGoesEndsItsRequests();
    void cancelledReplyFinishesOnceFromTheEventLoop();
    void cancelledTransferGoesWithItsReply();

private:
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<FakeTenantServer> server_;
};

void CancelledCallsTest::init() {
    // Real time: a server that stalls would hold a request for half a minute before the stack
    // gave up on its own.
    env_ = std::make_unique<ClientEnvironment>(1.0);
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->on("*", "/api/stall", [](const RecordedRequest&) { return FakeResponse::stalled(); });
    server_->on("GET", "/api/half", [](const RecordedRequest&) {
        return FakeResponse::streamed({{0, R"({"items":[1,)"}}, FakeStream::End::HoldOpen, 200,
                                      "application/json");
    });
    server_->on("GET", "/api/chat/sessions",
                [](const RecordedRequest&) { return FakeResponse::stalled(); });
    server_->on("GET", "/api/events", [](const RecordedRequest&) {
        return FakeResponse::streamed({}, FakeStream::End::HoldOpen);
    });
    server_->reply("GET", "/api/ok", 200, Json{{"ok", true}});
}

void CancelledCallsTest::cleanup() {
    server_.reset();
    env_.reset();
}

void CancelledCallsTest::endedSessionEndsTheCallsInFlight_data() {
    QTest::addColumn<QString>("call");
    QTest::newRow("GET, no reply yet") << "get";
    QTest::newRow("GET, the body stops halfway") << "half";
    QTest::newRow("POST, no reply yet") << "post";
    QTest::newRow("list call within its call limit") << "list";
}

void CancelledCallsTest::endedSessionEndsTheCallsInFlight() {
    QFETCH(QString, call);
    auto client = ApiClient::create(server_->serverUrl());
    client->setToken(QStringLiteral("tok"));
    std::shared_ptr<TaskEnding> ending;
    if (call == QLatin1String("get"))
        ending = startTracked(client->apiGet(QStringLiteral("/stall")));
    else if (call == QLatin1String("half"))
        ending = startTracked(client->apiGet(QStringLiteral("/half")));
    else if (call == QLatin1String("post"))
        ending = startTracked(client->apiPost(QStringLiteral("/stall"), Json{{"text", "hi"}}));
    else
        ending = startTracked(client->sessions());
    QVERIFY(server_->waitForRequests(1));

    const std::weak_ptr<ApiClient> watch = client;
    client->endSession();
    QVERIFY(!ending->done); // ended from the event loop, not inside endSession()
    client.reset();
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, kPromptlyMs);
    QVERIFY2(isCancellation(ending->error), qPrintable(failureText(ending->error)));
    // The call held the last reference: the client goes with it, and so do its connections.
    QTRY_VERIFY(watch.expired());
    QTRY_COMPARE(server_->openConnections(), 0);
    QCOMPARE(server_->requests().size(), 1); // a cancelled call is not tried again
}

void CancelledCallsTest::endedSessionEndsTheStreamsInFlight() {
    auto client = ApiClient::create(server_->serverUrl());
    client->setToken(QStringLiteral("tok"));
    std::unique_ptr<SseStream> stream = client->events();
    QSignalSpy failed(stream.get(), &SseStream::failed);
    QSignalSpy ended(stream.get(), &SseStream::ended);
    stream->start();
    QVERIFY(server_->waitForRequests(1));
    QTRY_VERIFY(server_->lastStream() && server_->lastStream()->isOpen());

    client->endSession();
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 1, kPromptlyMs);
    QVERIFY(isCancellation(stream->error()));
    QCOMPARE(ended.count(), 0);
    QCOMPARE(stream->state(), SseStream::State::Failed);
    QTRY_VERIFY(!server_->lastStream()->isOpen());
}

// A sign-out keeps its client (without a token) for the login screen.
void CancelledCallsTest::clientServesNewCallsAfterItsSessionEnded() {
    auto client = ApiClient::create(server_->serverUrl());
    const auto stalled = startTracked(client->apiGet(QStringLiteral("/stall")));
    QVERIFY(server_->waitForRequests(1));
    client->endSession();
    // Started before the event loop delivered the cancellation, and after it.
    const auto right = startTracked(client->apiGet(QStringLiteral("/ok")));
    QTRY_VERIFY_WITH_TIMEOUT(stalled->done, kPromptlyMs);
    const auto later = startTracked(client->apiGet(QStringLiteral("/ok")));
    QTRY_VERIFY(right->done && later->done);
    QVERIFY2(!right->error, qPrintable(failureText(right->error)));
    QVERIFY2(!later->error, qPrintable(failureText(later->error)));
    QVERIFY(isCancellation(stalled->error));
}

void CancelledCallsTest::stackThatGoesEndsItsRequests() {
    auto stack = std::make_unique<HttpStack>();
    HttpRequest request;
    request.url = QUrl(server_->baseUrl() + QStringLiteral("/torvane/api/stall"));
    const auto send = [](HttpStack* via, HttpRequest r) -> QCoro::Task<HttpResponse> {
        HttpResponse response = co_await via->send(std::move(r));
        co_return response;
    };
    const auto ending = startTracked(send(stack.get(), request));
    QVERIFY(server_->waitForRequests(1));
    stack.reset();
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, kPromptlyMs);
    QVERIFY2(isCancellation(ending->error), qPrintable(failureText(ending->error)));
    QTRY_COMPARE(server_->openConnections(), 0);
}

// Whoever cancels is not re-entered by the replies' listeners; an abort still silences a reply,
// and a reply that has finished keeps its result.
void CancelledCallsTest::cancelledReplyFinishesOnceFromTheEventLoop() {
    HttpStack stack;
    HttpRequest answered;
    answered.url = QUrl(server_->baseUrl() + QStringLiteral("/torvane/api/ok"));
    std::unique_ptr<HttpReply> done(stack.start(answered));
    QSignalSpy doneFinished(done.get(), &HttpReply::finished);
    QTRY_COMPARE(doneFinished.count(), 1);

    HttpRequest stalled;
    stalled.url = QUrl(server_->baseUrl() + QStringLiteral("/torvane/api/stall"));
    std::unique_ptr<HttpReply> aborted(stack.start(stalled));
    std::unique_ptr<HttpReply> waiting(stack.start(stalled));
    QSignalSpy abortedFinished(aborted.get(), &HttpReply::finished);
    QSignalSpy waitingFinished(waiting.get(), &HttpReply::finished);
    QVERIFY(server_->waitForRequests(3));

    stack.cancelAll();
    QCOMPARE(waitingFinished.count(), 0);
    QVERIFY(waiting->isFinished());
    QVERIFY(waiting->error() && waiting->error()->kind() == NetworkError::Kind::Cancelled);
    aborted->abort();
    QTRY_COMPARE(waitingFinished.count(), 1);
    // Its cancellation was queued before the other's: it would have come by now.
    QCOMPARE(abortedFinished.count(), 0);
    QCOMPARE(doneFinished.count(), 1);
    QVERIFY(!done->error());
    QCOMPARE(done->status(), 200);
}

// When the application ends, the event loop does not turn again: what a cancelled request held
// must go with its reply, not wait for a deferred delete that never comes.
void CancelledCallsTest::cancelledTransferGoesWithItsReply() {
    auto stack = std::make_unique<HttpStack>();
    HttpRequest stalled;
    stalled.url = QUrl(server_->baseUrl() + QStringLiteral("/torvane/api/stall"));
    auto* reply = stack->start(stalled);
    QVERIFY(server_->waitForRequests(1));
    const QPointer<HttpAttempt> transfer = reply->findChild<HttpAttempt*>();
    QVERIFY(transfer);
    stack.reset();
    delete reply;
    QVERIFY(!transfer);
}

QTEST_GUILESS_MAIN(CancelledCallsTest)
#include "tst_cancelled_calls.moc"
