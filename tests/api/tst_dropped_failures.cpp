/*
 * Tests that ApiClient calls which swallow a failure and return an empty value write exactly one
 * debug line under the torvane.api category. Each row pairs a Call, a coroutine that awaits one
 * client method and discards its result, with the route the fake server is made to fail with HTTP
 * 500 and the text expected before the failure. init builds the environment, a demo-data server
 * and a client holding an issued token before each test, and cleanup releases them in reverse
 * order. kSecret is passed into the calls and must not show up in the logged line.
 */
#include "api/api_client.h"
#include "support/client_environment.h"
#include "support/debug_capture.h"
#include "support/fake_tenant_server.h"
#include "util/log_categories.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

using ClientPtr = std::shared_ptr<ApiClient>;
// A call that gives a quiet empty value when it fails; awaited for its end only.
using Call = QCoro::Task<void> (*)(ClientPtr);

// Passed as the argument of every call that takes one, so the test can check that the logged line
// leaves out the value sent in the query.
const QString kSecret = QStringLiteral("secret-7f3a");

// Each wrapper awaits one call and drops its result; what matters is only that the call ends
// without raising and what it logs.
QCoro::Task<void> attachmentUrl(ClientPtr client) {
    const std::optional<QString> link = co_await client->attachmentUrl(kSecret);
    Q_UNUSED(link);
}
QCoro::Task<void> checkGenerationActive(ClientPtr client) {
    const std::optional<bool> active = co_await client->checkGenerationActive(kSecret);
    Q_UNUSED(active);
}
QCoro::Task<void> generationActive(ClientPtr client) {
    const Json active = co_await client->generationActive(kSecret);
    Q_UNUSED(active);
}
QCoro::Task<void> intelUnread(ClientPtr client) {
    const ApiClient::IntelUnread unread = co_await client->intelUnread();
    Q_UNUSED(unread);
}
QCoro::Task<void> intelCards(ClientPtr client) {
    const IntelCardList cards = co_await client->intelCards(kSecret);
    Q_UNUSED(cards);
}
QCoro::Task<void> receptionQueue(ClientPtr client) {
    const ReceptionQueue queue = co_await client->receptionQueue(QStringLiteral("all"));
    Q_UNUSED(queue);
}

} // namespace

// Registers the function pointer type so that QTest::addColumn<Call> can store it in the data
// table.
Q_DECLARE_METATYPE(Call)

// Calls that turn a failure into an empty value say so in the debug log: which call, what it
// gives instead, and the failure; never the query's values.
class DroppedFailuresTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void debugLinesAreOffByDefault();
    void aQuietFailureLeavesADebugLine_data();
    void aQuietFailureLeavesADebugLine();

private:
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<FakeTenantServer> server_;
    ClientPtr client_;
};

void DroppedFailuresTest::init() {
    env_ = std::make_unique<ClientEnvironment>();
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->loadDemoData();
    client_ = ApiClient::create(server_->serverUrl());
    client_->setToken(server_->issueToken(QStringLiteral("star-mfg"), QStringLiteral("admin")));
}

// The client is released first, then the server and the environment, the reverse of init.
void DroppedFailuresTest::cleanup() {
    client_.reset();
    server_.reset();
    env_.reset();
}

void DroppedFailuresTest::debugLinesAreOffByDefault() {
    // A normal run prints what it printed before: no debug lines unless a rule asks for them.
    for (QMessageLogger::CategoryFunction category : {lcApi, lcSession, lcWorkbench, lcStream}) {
        // By default each category must have debug off and info on, and each name must start with
        // the torvane. prefix that logging rules select on.
        QVERIFY2(!category().isDebugEnabled(), category().categoryName());
        QVERIFY2(category().isInfoEnabled(), category().categoryName());
        QVERIFY(QByteArray(category().categoryName()).startsWith("torvane."));
    }
}

void DroppedFailuresTest::aQuietFailureLeavesADebugLine_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("what"); // the line before the failure's text

    QTest::newRow("attachment address")
        << Call(attachmentUrl) << QStringLiteral("/api/chat/attachment-url")
        << QStringLiteral("asking for an attachment's address failed; no link");
    QTest::newRow("generation check, unknown")
        << Call(checkGenerationActive) << QStringLiteral("/api/chat/generation-active")
        << QStringLiteral("the generation check failed; answered unknown");
    QTest::newRow("generation check, not generating")
        << Call(generationActive) << QStringLiteral("/api/chat/generation-active")
        << QStringLiteral("the generation check failed; counted as not generating");
    QTest::newRow("intelligence count")
        << Call(intelUnread) << QStringLiteral("/api/intel/unread")
        << QStringLiteral("the intelligence count failed; counted as none");
    QTest::newRow("intelligence cards")
        << Call(intelCards) << QStringLiteral("/api/intel/cards")
        << QStringLiteral("loading the intelligence cards failed; shown as none");
    QTest::newRow("reception queue")
        << Call(receptionQueue) << QStringLiteral("/api/reception/queue")
        << QStringLiteral("loading the reception queue failed; read as unknown");
}

void DroppedFailuresTest::aQuietFailureLeavesADebugLine() {
    QFETCH(Call, call);
    QFETCH(QString, route);
    QFETCH(QString, what);

    // Replaces the demo handler for this route so the one request fails with status 500 and a
    // plain-text body.
    server_->on("GET", route, [](const RecordedRequest&) {
        return FakeResponse::raw(500, QByteArrayLiteral("存储不可用"));
    });
    // The capture starts before the call so that the line written during it is recorded.
    DebugCapture capture;
    // failureOf must report no failure: the call turns the 500 into its empty value instead of
    // raising.
    QVERIFY(!failureOf(call(client_)));

    const QStringList lines = capture.textsIn("torvane.api");
    // Exactly one line is allowed, the row's text followed by the status and the body; a second
    // line or another format fails the row.
    QCOMPARE(lines, QStringList{what + QStringLiteral(": HTTP 500: 存储不可用")});
    QVERIFY(!lines.first().contains(kSecret));
}

QTEST_MAIN(DroppedFailuresTest)
#include "tst_dropped_failures.moc"
