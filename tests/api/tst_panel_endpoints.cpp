/*
 * Drives every panel endpoint of ApiClient against a local FakeTenantServer with a FakePanelApi on
 * top, both loaded with demo data and rebuilt for each test. The calls() table names each endpoint
 * call and renders its result as text, so a row can name a call and compare one string; the rows
 * write a failure as its text after '!'. requestForms checks the exact method, encoded target,
 * body bytes and headers of each call. replies, quietReadsGiveTheirEmptyValue and streams replace
 * a route's answer to see how statuses and odd bodies become results. The last two tests walk the
 * demo data through a guest chat and through decisions that change it.
 */
#include "api/api_client.h"
#include "api/url_path.h"
#include "support/client_environment.h"
#include "support/demo_ids.h"
#include "support/fake_panel_api.h"
#include "support/fake_tenant_server.h"
#include "support/reply_table.h"

#include <QCoroSignal>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

using ClientPtr = std::shared_ptr<ApiClient>;
using Call = EndpointCall;

// A copy of the demo guest token, used both by the call table and by the expected request forms,
// so the two sides name the same value.
const QString kGuestToken = demo::kEarlierGuestToken;
// The call-table lambdas capture nothing, so the path of the file feedbackUpload sends reaches
// them through this global; init writes a new file for each test.
QString gUploadPath; // set by the fixture

// A port on which nothing listens.
quint16 refusedPort() {
    // Binds whatever port the probe server picks and then closes it, so a client aimed at that
    // port finds nothing listening and has its connection refused.
    FakeTenantServer probe;
    probe.listen();
    const quint16 port = probe.port();
    probe.close();
    return port;
}

// Collects a stream's events until it ends, fails, or has given `stopAfter` events (then it
// cancels the stream). `finished` is queued so that whoever awaits it resumes outside the
// stream's own signal.
class StreamWatch : public QObject {
    Q_OBJECT
public:
    // The connections are made before watch starts the stream, so the first event cannot be
    // missed.
    StreamWatch(SseStream* stream, int stopAfter) {
        connect(stream, &SseStream::event, this, [this, stream, stopAfter](const SSEEvent& e) {
            events << e.event + QLatin1Char(' ') + jsonText(e.data);
            // Once stopAfter events are in, the stream is cancelled; finish then keeps any later
            // failed or ended signal from emitting finished again.
            if (events.size() >= stopAfter) {
                stream->cancel();
                finish();
            }
        });
        // The message is kept, and watch turns a non-empty one into an ApiError, so the call's
        // failure text is the stream's own message.
        connect(stream, &SseStream::failed, this, [this](const QString& message) {
            error = message;
            finish();
        });
        connect(stream, &SseStream::ended, this, [this] { finish(); });
    }
    QStringList events;
    QString error;

signals:
    void finished();

private:
    // done_ makes finished fire once, whichever of the event limit, failed and ended comes first.
    void finish() {
        if (done_)
            return;
        done_ = true;
        QMetaObject::invokeMethod(this, &StreamWatch::finished, Qt::QueuedConnection);
    }
    bool done_ = false;
};

// The watcher lives in the coroutine frame and stays connected until finished arrives. Events are
// joined with " | ", so a token frame and a done frame read as token {"text":"你好"} | done {}. The
// default limit of 1000 lets a stream run until it ends.
QCoro::Task<QString> watch(std::unique_ptr<SseStream> stream, int stopAfter = 1000) {
    StreamWatch watcher(stream.get(), stopAfter);
    stream->start();
    co_await qCoro(&watcher, &StreamWatch::finished);
    if (!watcher.error.isEmpty())
        throw ApiError(watcher.error);
    co_return watcher.events.join(QStringLiteral(" | "));
}

// Joins the ids of any record list with commas; the reply [{"id":1},{"id":"2"},null] renders as
// 1,2,0 in the replies table.
QString ids(const auto& records) {
    QStringList out;
    for (const auto& record : records)
        out << QString::number(record.id);
    return out.join(QLatin1Char(','));
}

// Renders a queue as [id/sessionId,...] followed by the receptionist flag and pendingCount(), for
// example [s1/s1,r2/r2] receptionist=yes pending=1. That example shows an entry carrying only
// session_id or only id gets the other from it.
QString queueText(const ReceptionQueue& queue) {
    QStringList sessions;
    for (const auto& s : queue.items)
        sessions << s.id + QLatin1Char('/') + s.sessionId;
    return QStringLiteral("[%1] receptionist=%2 pending=%3")
        .arg(sessions.join(QLatin1Char(',')))
        .arg(queue.isReceptionist ? "yes" : "no")
        .arg(queue.pendingCount());
}

// Every panel call the tests make, by name.
const QMap<QString, Call>& calls() {
    // Built once on first use. Each entry takes the client by shared pointer and returns a task
    // whose text the tests compare. Entries with argument text in their names, such as tasks(q),
    // exist to see how that argument is encoded.
    static const QMap<QString, Call> table{
        {"approvals(mine)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await c->approvals(QStringLiteral("mine"));
             co_return ids(r);
         }},
        {"approvals(pending)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await c->approvals(QStringLiteral("pending"));
             co_return ids(r);
         }},
        {"approvalDetail",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const Approval a = co_await c->approvalDetail(demo::kLaptopPurchaseApproval);
             co_return QStringLiteral("%1 %2 comments=%3")
                 .arg(a.id)
                 .arg(a.status)
                 .arg(a.comments.size());
         }},
        {"postComment",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->postComment(demo::kLaptopPurchaseApproval, QStringLiteral("同意 @李娜"));
             co_return QStringLiteral("ok");
         }},
        {"resolveApproval",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->resolveApproval(demo::kLaptopPurchaseApproval, QStringLiteral("approved"));
             co_return QStringLiteral("ok");
         }},
        {"resolveApproval(reason)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->resolveApproval(demo::kContractSealApproval, QStringLiteral("rejected"),
                                         QStringLiteral("预算不足"));
             co_return QStringLiteral("ok");
         }},
        {"tasks()",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const TaskListResult r = co_await c->tasks(QString());
             co_return ids(r.cards);
         }},
        {"tasks(q)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Space, ampersand, equals and plus in the query, which requestForms expects to
             // arrive as a%20b%26c%3Dd%2Be.
             const TaskListResult r = co_await c->tasks(QStringLiteral("a b&c=d+e"));
             co_return ids(r.cards);
         }},
        {"cancelTask",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->cancelTask(demo::kSalesLeadsTask);
             co_return QStringLiteral("ok");
         }},
        {"notifications",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await c->notifications();
             co_return ids(r);
         }},
        {"markRead",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->markRead(demo::kNewApprovalNotice);
             co_return QStringLiteral("ok");
         }},
        {"markAllRead",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->markAllRead();
             co_return QStringLiteral("ok");
         }},
        {"intelCards(all)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const IntelCardList r = co_await c->intelCards(QStringLiteral("all"));
             co_return ids(r.items);
         }},
        {"intelCards(competitor)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const IntelCardList r = co_await c->intelCards(QStringLiteral("competitor"));
             co_return ids(r.items);
         }},
        {"intelCards(a&b)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const IntelCardList r = co_await c->intelCards(QStringLiteral("a&b"));
             co_return ids(r.items);
         }},
        {"markIntelRead",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // The card id is a number in the demo data but this call takes it as text.
             co_await c->markIntelRead(QString::number(demo::kMesPriceCutCard));
             co_return QStringLiteral("ok");
         }},
        {"toggleIntelBookmark",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const bool on =
                 co_await c->toggleIntelBookmark(QString::number(demo::kMesPriceCutCard));
             co_return on ? QStringLiteral("true") : QStringLiteral("false");
         }},
        {"intelConsultations",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await c->intelConsultations();
             co_return ids(r);
         }},
        {"intelConsultationMessages",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await c->intelConsultationMessages(demo::kCompetitorsConsultation);
             QStringList out;
             for (const auto& m : r)
                 out << m.role;
             co_return out.join(QLatin1Char(','));
         }},
        {"intelCreateConsultation",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const qint64 id = co_await c->intelCreateConsultation(QStringLiteral("竞品动态"));
             co_return QString::number(id);
         }},
        {"intelAsk",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // The history goes into the request body in this order, as the intelAsk row of
             // requestForms spells out byte for byte.
             const Json history = Json::array({Json{{"role", "user"}, {"content", "你好"}},
                                               Json{{"role", "assistant"}, {"content", "您好！"}}});
             // The answer comes as an event stream, read to its end by watch.
             const QString text =
                 co_await watch(c->intelAsk(QStringLiteral("行业趋势？"), history));
             co_return text;
         }},
        {"intelConsultationAsk",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const QString text = co_await watch(c->intelConsultationAsk(
                 demo::kCompetitorsConsultation, QStringLiteral("再详细些")));
             co_return text;
         }},
        {"receptionQueue()",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const ReceptionQueue q = co_await c->receptionQueue();
             co_return queueText(q);
         }},
        {"receptionQueue(pending)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const ReceptionQueue q = co_await c->receptionQueue(QStringLiteral("pending"));
             co_return queueText(q);
         }},
        {"receptionQueue(all)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const ReceptionQueue q = co_await c->receptionQueue(QStringLiteral("all"));
             co_return queueText(q);
         }},
        {"receptionLeads",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const ReceptionQueue q = co_await c->receptionLeads();
             co_return queueText(q);
         }},
        {"checkedReceptionQueue",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const ReceptionQueue q = co_await c->checkedReceptionQueue(QStringLiteral("pending"));
             co_return queueText(q);
         }},
        {"checkedReceptionLeads",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const ReceptionQueue q = co_await c->checkedReceptionLeads();
             co_return queueText(q);
         }},
        {"receptionSessionMessages",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await c->receptionSessionMessages(demo::kChenVisitor);
             QStringList out;
             for (const auto& m : r)
                 out << m.role;
             co_return out.join(QLatin1Char(','));
         }},
        {"receptionSessionMessages(a/../b?x#y)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Slashes, dots, ? and # in a session id must stay inside one path segment;
             // requestForms expects a%2F..%2Fb%3Fx%23y.
             const auto r = co_await c->receptionSessionMessages(QStringLiteral("a/../b?x#y"));
             co_return QString::number(r.size());
         }},
        {"receptionSessionMessages(..)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // A session id of .. must fail with nothing sent, as the matching requestForms row
             // expects.
             const auto r = co_await c->receptionSessionMessages(QStringLiteral(".."));
             co_return QString::number(r.size());
         }},
        {"receptionReply",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->receptionReply(demo::kChenReception, QStringLiteral("您好，我是销售"));
             co_return QStringLiteral("ok");
         }},
        {"receptionResolve",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->receptionResolve(demo::kChenReception);
             co_return QStringLiteral("ok");
         }},
        {"feedbackSession",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const FeedbackSession s = co_await c->feedbackSession();
             co_return QStringLiteral("%1 %2").arg(s.sessionId).arg(s.token);
         }},
        {"feedbackMessages",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const QList<Json> r = co_await c->feedbackMessages(demo::kEarlierGuestSession);
             Json list = Json::array();
             for (const Json& m : r)
                 list.push_back(m);
             co_return jsonText(list);
         }},
        {"feedbackStream",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const QString text =
                 co_await watch(c->feedbackStream(demo::kEarlierGuestSession, kGuestToken), 1);
             co_return text;
         }},
        {"feedbackStream(odd token)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Plus, slash, equals and ampersand in the token must reach the query encoded as
             // a%2Bb%2Fc%3D%26d.
             const QString text = co_await watch(
                 c->feedbackStream(demo::kEarlierGuestSession, QStringLiteral("a+b/c=&d")), 1);
             co_return text;
         }},
        {"feedbackSend",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const QList<Attachment> none;
             co_await c->feedbackSend(demo::kEarlierGuestSession, kGuestToken,
                                      QStringLiteral("导出失败"), none);
             co_return QStringLiteral("ok");
         }},
        {"feedbackSend(attachments)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // These fields appear in the request body as name, key and size, in that order.
             Attachment shot;
             shot.name = QStringLiteral("截图.png");
             shot.key = QStringLiteral("fb-1-截图.png");
             shot.size = 2048;
             const QList<Attachment> attachments{shot};
             co_await c->feedbackSend(demo::kEarlierGuestSession, kGuestToken,
                                      QStringLiteral("见截图"), attachments);
             co_return QStringLiteral("ok");
         }},
        {"feedbackHandoff",
         [](ClientPtr c) -> QCoro::Task<QString> {
             co_await c->feedbackHandoff(demo::kEarlierGuestSession, kGuestToken);
             co_return QStringLiteral("ok");
         }},
        {"feedbackUpload",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Uploads the file init wrote; the result is the returned attachment rendered as
             // JSON.
             const Attachment a = co_await c->feedbackUpload(gUploadPath);
             co_return jsonText(a.toJson());
         }},
        {"feedbackAttachmentUrl",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto url =
                 co_await c->feedbackAttachmentUrl(QStringLiteral("fb-1-a b&c.png"), kGuestToken);
             // An absent link renders as none, which the replies table expects for every link the
             // client does not hand out.
             co_return url.value_or(QStringLiteral("none"));
         }},
    };
    return table;
}

} // namespace

class PanelEndpointsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestForms_data();
    void requestForms();
    void replies_data();
    void replies();
    void quietReadsGiveTheirEmptyValue_data();
    void quietReadsGiveTheirEmptyValue();
    void streams_data();
    void streams();
    void guestChatRoundTrip();
    void decisionsMoveThroughTheDemo();

private:
    ClientPtr client() const { return client_; }

    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<FakeTenantServer> server_;
    std::unique_ptr<FakePanelApi> panel_;
    std::unique_ptr<QTemporaryDir> dir_;
    ClientPtr client_;
    QString userToken_;
    // Each token the session-expired hook received, in order. Tests compare its size with the
    // number of hook calls a row expects.
    QList<std::optional<QString>> expired_;
};

void PanelEndpointsTest::init() {
    // Each test gets a new server on its own port, demo data in both the tenant server and the
    // panel API, an admin token of the tenant star-mfg, and a client holding that token.
    env_ = std::make_unique<ClientEnvironment>();
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->loadDemoData();
    panel_ = std::make_unique<FakePanelApi>(*server_);
    panel_->loadDemoData();
    panel_->tokenDelayMs = 0;
    userToken_ = server_->issueToken(QStringLiteral("star-mfg"), QStringLiteral("admin"));
    client_ = ApiClient::create(server_->serverUrl());
    client_->setToken(userToken_);
    expired_.clear();
    // The hook only records the token it was given. A test can then check that a 401 on a user
    // endpoint ended the session with the user's token, and that guest endpoints never did.
    ApiClient::setOnSessionExpired(
        [this](const std::optional<QString>& token) { expired_.append(token); });

    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // A name with a non-ASCII word and a space, to see it carried unchanged into the multipart
    // part.
    gUploadPath = dir_->filePath(QStringLiteral("报价 单.txt"));
    QFile file(gUploadPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The content has CRLF line ends and a line that begins with --, the shape of a multipart
    // boundary line; requestForms expects these bytes back unchanged.
    file.write("quote\r\n--not-a-boundary\r\n");
}

void PanelEndpointsTest::cleanup() {
    // The hook captures this, so it is cleared first. Then go the client, the panel API built on
    // *server_, the server itself, the upload directory and the environment.
    ApiClient::setOnSessionExpired({});
    client_.reset();
    panel_.reset();
    server_.reset();
    dir_.reset();
    env_.reset();
}

void PanelEndpointsTest::requestForms_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target"); // as sent, still encoded; empty: nothing is sent
    QTest::addColumn<QByteArray>("body");   // exact bytes
    // "user", "stream" (user and Accept), "guest", "none", "multipart" (user token only)
    QTest::addColumn<QString>("headers");

    // Every target is prefixed with /torvane/api. Targets are compared as raw bytes, so
    // percent-encoding must match exactly.
    auto row = [](const char* call, const char* method, const QString& target, const QString& body,
                  const char* headers) {
        QTest::newRow(call) << QString::fromUtf8(call) << QByteArray(method)
                            << QByteArray("/torvane/api") + target.toUtf8() << body.toUtf8()
                            << QString::fromLatin1(headers);
    };
    row("approvals(mine)", "GET", "/approvals/mine", "", "user");
    // Only pending goes in a status query; mine is a path segment of its own.
    row("approvals(pending)", "GET", "/approvals?status=pending", "", "user");
    row("approvalDetail", "GET", withIds("/approvals/%1", demo::kLaptopPurchaseApproval), "",
        "user");
    row("postComment", "POST", withIds("/approvals/%1/comments", demo::kLaptopPurchaseApproval),
        R"({"content":"同意 @李娜"})", "user");
    row("resolveApproval", "POST", withIds("/approvals/%1/resolve", demo::kLaptopPurchaseApproval),
        R"({"decision":"approved"})", "user");
    row("resolveApproval(reason)", "POST",
        withIds("/approvals/%1/resolve", demo::kContractSealApproval),
        R"({"decision":"rejected","reason":"预算不足"})", "user");
    row("tasks()", "GET", "/tasks", "", "user");
    row("tasks(q)", "GET", "/tasks?q=a%20b%26c%3Dd%2Be", "", "user");
    // Cancelling a task sends the body {}, while markRead below sends no body at all.
    row("cancelTask", "POST", withIds("/tasks/%1/cancel", demo::kSalesLeadsTask), "{}", "user");
    row("notifications", "GET", "/notifications", "", "user");
    row("markRead", "POST", withIds("/notifications/%1/read", demo::kNewApprovalNotice), "",
        "user");
    row("markAllRead", "POST", "/notifications/read-all", "", "user");
    row("intelCards(all)", "GET", "/intel/cards", "", "user");
    row("intelCards(competitor)", "GET", "/intel/cards?category=competitor", "", "user");
    row("intelCards(a&b)", "GET", "/intel/cards?category=a%26b", "", "user");
    row("markIntelRead", "POST", withIds("/intel/%1/read", demo::kMesPriceCutCard), "", "user");
    row("toggleIntelBookmark", "POST", withIds("/intel/%1/bookmark", demo::kMesPriceCutCard), "",
        "user");
    row("intelConsultations", "GET", "/intel/consultations", "", "user");
    row("intelConsultationMessages", "GET",
        withIds("/intel/consultations/%1", demo::kCompetitorsConsultation), "", "user");
    row("intelCreateConsultation", "POST", "/intel/consultations", R"({"question":"竞品动态"})",
        "user");
    row("intelAsk", "POST", "/intel/ask",
        R"({"question":"行业趋势？","history":[{"role":"user","content":"你好"},)"
        R"({"role":"assistant","content":"您好！"}]})",
        "stream");
    row("intelConsultationAsk", "POST",
        withIds("/intel/consultations/%1/ask", demo::kCompetitorsConsultation),
        R"({"question":"再详细些"})", "stream");
    row("receptionQueue()", "GET", "/reception/queue", "", "user");
    // Asking for pending sends the same target as the default queue; only all adds scope=all.
    row("receptionQueue(pending)", "GET", "/reception/queue", "", "user");
    row("receptionQueue(all)", "GET", "/reception/queue?scope=all", "", "user");
    row("receptionLeads", "GET", "/reception/leads", "", "user");
    row("receptionSessionMessages", "GET",
        withIds("/reception/session/%1/messages", demo::kChenVisitor), "", "user");
    row("receptionSessionMessages(a/../b?x#y)", "GET",
        "/reception/session/a%2F..%2Fb%3Fx%23y/messages", "", "user");
    // No request may be sent for this call. The empty target sends requestForms down its failure
    // branch.
    QTest::newRow("receptionSessionMessages(..)")
        << QStringLiteral("receptionSessionMessages(..)") << QByteArray() << QByteArray()
        << QByteArray() << QString();
    row("receptionReply", "POST", withIds("/reception/session/%1/reply", demo::kChenReception),
        R"({"message":"您好，我是销售"})", "user");
    row("receptionResolve", "POST", withIds("/reception/session/%1/resolve", demo::kChenReception),
        "", "user");
    row("feedbackSession", "POST", "/feedback/session", "", "user");
    row("feedbackMessages", "GET",
        withIds("/feedback/messages?sessionId=%1", demo::kEarlierGuestSession), "", "user");
    // The guest stream carries its token in the query and no Authorization header, hence the
    // headers kind none.
    row("feedbackStream", "GET",
        withIds("/guest/session/%1/stream?token=%2", demo::kEarlierGuestSession,
                demo::kEarlierGuestToken),
        "", "none");
    row("feedbackStream(odd token)", "GET",
        withIds("/guest/session/%1", demo::kEarlierGuestSession) + "/stream?token=a%2Bb%2Fc%3D%26d",
        "", "none");
    row("feedbackSend", "POST", withIds("/guest/session/%1/message", demo::kEarlierGuestSession),
        R"({"message":"导出失败"})", "guest");
    row("feedbackSend(attachments)", "POST",
        withIds("/guest/session/%1/message", demo::kEarlierGuestSession),
        R"({"message":"见截图","attachments":[{"name":"截图.png","key":"fb-1-截图.png","size":2048}]})",
        "guest");
    // The body gives sessionId as a bare number and token as a string.
    row("feedbackHandoff", "POST", "/guest/handoff",
        withIds(R"({"sessionId":%1,"token":"%2"})", demo::kEarlierGuestSession,
                demo::kEarlierGuestToken),
        "guest");
    // A multipart body is checked part by part, so the body column stays empty here.
    row("feedbackUpload", "POST", "/feedback/attachment", "", "multipart");
    // The key's space and ampersand are encoded, and the demo token is appended as it stands.
    row("feedbackAttachmentUrl", "GET",
        "/guest/attachment?key=fb-1-a%20b%26c.png&token=" + kGuestToken, "", "none");
}

void PanelEndpointsTest::requestForms() {
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, headers);

    // sent holds every request the server recorded during this one call.
    const QString outcome = resultOfCall(calls(), call, client());
    const auto sent = server_->requests();
    // Rows with no target expect a failure before anything reaches the server.
    if (target.isEmpty()) {
        QVERIFY2(outcome.startsWith(QLatin1Char('!')), qPrintable(outcome));
        QVERIFY(sent.isEmpty());
        return;
    }
    QCOMPARE(sent.size(), 1);
    const RecordedRequest& r = sent.first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.rawTarget, target);

    const QByteArray auth = r.header("Authorization");
    const QByteArray userAuth = "Bearer " + userToken_.toUtf8();
    // Upload sends the user token and one part named file, carrying the file name and the exact
    // bytes init wrote, boundary-like line included.
    if (headers == "multipart") {
        QCOMPARE(auth, userAuth);
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const auto parts = formParts(r);
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts[0].name, QStringLiteral("file"));
        QCOMPARE(parts[0].fileName, QStringLiteral("报价 单.txt"));
        QCOMPARE(parts[0].bytes, QByteArray("quote\r\n--not-a-boundary\r\n"));
        return;
    }
    QCOMPARE(r.body, body);
    // The guest stream and the attachment link send no token header, no Content-Type and no
    // event-stream Accept.
    if (headers == "none") {
        QVERIFY(!r.hasHeader("Authorization"));
        QVERIFY(!r.hasHeader("Content-Type"));
        QVERIFY(r.header("Accept") != "text/event-stream");
        return;
    }
    // All other calls send JSON. Guest rows carry the guest token and user and stream rows the
    // user's, and only stream rows ask for text/event-stream.
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(auth, headers == "guest" ? "Bearer " + kGuestToken.toUtf8() : userAuth);
    QCOMPARE(r.header("Accept") == "text/event-stream", headers == "stream");
}

void PanelEndpointsTest::replies_data() {
    addReplyColumns();
    // Columns as fetched in replies: name, call, method, route, status, body and outcome, and,
    // where given, the expected number of session-expired hook calls. Routes are the server's
    // paths without /torvane or query.
    const auto row = [](auto&&... columns) { addReplyRow(columns...); };
    // What a 401 on a user endpoint gives, after the failure mark.
    const QString expired = QStringLiteral("!登录已失效，请重新登录");

    // String ids become numbers, and a null element becomes a record with id 0.
    row("approvals from a list", "approvals(pending)", "GET", "/api/approvals", 200,
        R"([{"id":1},{"id":"2"},null])", "1,2,0");
    // A JSON reply of another shape is the empty list; a body that is not JSON is a failure.
    row("approvals from an object", "approvals(pending)", "GET", "/api/approvals", 200,
        R"({"items":[{"id":1}]})", "");
    row("approvals from a proxy's page", "approvals(pending)", "GET", "/api/approvals", 200,
        "<html>", "!服务器回复不是列表数据");
    // An element of the wrong kind deep inside one record fails the whole list, with the record
    // type named in the text.
    row("approvals with a bad comment fail", "approvals(pending)", "GET", "/api/approvals", 200,
        R"([{"id":1,"comments":[3]}])", "!服务器数据格式有误：ApprovalComment 应为对象");
    row("approval list ends the session", "approvals(pending)", "GET", "/api/approvals", 401,
        R"({"error":"expired"})", expired, 1);
    // A detail reply that is not an object, here a list and in the next row plain text, gives a
    // default approval instead of a failure.
    row("approval detail of a list", "approvalDetail", "GET",
        withIds("/api/approvals/%1", demo::kLaptopPurchaseApproval), 200, R"([{"id":101}])",
        "0 pending comments=0");
    row("approval detail of text", "approvalDetail", "GET",
        withIds("/api/approvals/%1", demo::kLaptopPurchaseApproval), 200, "not json",
        "0 pending comments=0");
    // Null and empty comments both count toward the comment total.
    row("approval detail", "approvalDetail", "GET",
        withIds("/api/approvals/%1", demo::kLaptopPurchaseApproval), 200,
        R"({"id":101,"status":"approved","comments":[null,{}]})", "101 approved comments=2");
    // A failing status gives the status number and the body text.
    row("approval detail 404", "approvalDetail", "GET",
        withIds("/api/approvals/%1", demo::kLaptopPurchaseApproval), 404, "no such approval",
        "!HTTP 404: no such approval");

    row("comment refused by error text", "postComment", "POST",
        withIds("/api/approvals/%1/comments", demo::kLaptopPurchaseApproval), 200,
        R"({"error":"评论过长"})", "!评论过长");
    // ok false with no error text fails with the generic unknown-error text.
    row("comment refused by ok false", "postComment", "POST",
        withIds("/api/approvals/%1/comments", demo::kLaptopPurchaseApproval), 200,
        R"({"ok":false})", "!未知错误");
    // Only a boolean false refuses: the text "false" does not, and neither does a body that is not
    // JSON in the next row.
    row("comment with ok as text", "postComment", "POST",
        withIds("/api/approvals/%1/comments", demo::kLaptopPurchaseApproval), 200,
        R"({"ok":"false"})", "ok");
    row("comment answered with text", "postComment", "POST",
        withIds("/api/approvals/%1/comments", demo::kLaptopPurchaseApproval), 200, "done", "ok");
    row("comment 400", "postComment", "POST",
        withIds("/api/approvals/%1/comments", demo::kLaptopPurchaseApproval), 400,
        R"({"error":"x"})", R"(!HTTP 400: {"error":"x"})");
    row("resolve with null error", "resolveApproval", "POST",
        withIds("/api/approvals/%1/resolve", demo::kLaptopPurchaseApproval), 200,
        R"({"error":null,"ok":true})", "ok");
    // An error value that is not text is shown as its JSON text, so 409 reads as 409.
    row("resolve with a numeric error", "resolveApproval", "POST",
        withIds("/api/approvals/%1/resolve", demo::kLaptopPurchaseApproval), 200,
        R"({"error":409})", "!409");
    row("cancel refused", "cancelTask", "POST",
        withIds("/api/tasks/%1/cancel", demo::kSalesLeadsTask), 200,
        R"({"error":"already_terminal"})", "!already_terminal");
    row("cancel ends the session", "cancelTask", "POST",
        withIds("/api/tasks/%1/cancel", demo::kSalesLeadsTask), 401, "{}", expired, 1);

    row("tasks from cards", "tasks()", "GET", "/api/tasks", 200,
        R"({"cards":[{"id":3},{"id":"4"}]})", "3,4");
    // Tasks are read from the cards member, so a bare list, a cards value that is not a list, or
    // null cards all give no cards.
    row("tasks from a list", "tasks()", "GET", "/api/tasks", 200, R"([{"id":3}])", "");
    row("tasks with cards not a list", "tasks()", "GET", "/api/tasks", 200, R"({"cards":{"id":3}})",
        "");
    row("tasks with null cards", "tasks()", "GET", "/api/tasks", 200, R"({"cards":null})", "");
    // A body that is not JSON is a failure, unlike JSON of another shape.
    row("tasks from a proxy's page", "tasks()", "GET", "/api/tasks", 200, "<html>",
        "!服务器回复不是列表数据");
    // A list reply that carries a refusal raises it: shown as an empty list, a refused load would
    // read as "nothing to do".
    row("approvals refused by error text", "approvals(pending)", "GET", "/api/approvals", 200,
        R"({"error":"无权查看审批"})", "!无权查看审批");
    // The refusal wins even though cards are present.
    row("tasks refused by ok false", "tasks()", "GET", "/api/tasks", 200,
        R"({"ok":false,"cards":[{"id":3}]})", "!未知错误");
    row("notifications refused by error text", "notifications", "GET", "/api/notifications", 200,
        R"({"error":"service_unavailable"})", "!service_unavailable");

    row("notifications from a list", "notifications", "GET", "/api/notifications", 200,
        R"([{"id":5},{"id":6}])", "5,6");
    row("notifications from an object", "notifications", "GET", "/api/notifications", 200,
        R"({"items":[{"id":5}]})", "");
    row("notifications from a proxy's page", "notifications", "GET", "/api/notifications", 200,
        "<html>", "!服务器回复不是列表数据");
    row("notifications 500", "notifications", "GET", "/api/notifications", 500, "oops",
        "!HTTP 500: oops");
    // Marking as read swallows every failure, including a 401, which here calls the hook zero
    // times.
    row("mark read refused is silent", "markRead", "POST",
        withIds("/api/notifications/%1/read", demo::kNewApprovalNotice), 500, R"({"error":"x"})",
        "ok");
    row("mark read 401 is silent", "markRead", "POST",
        withIds("/api/notifications/%1/read", demo::kNewApprovalNotice), 401, "", "ok", 0);
    row("mark all read refused is silent", "markAllRead", "POST", "/api/notifications/read-all",
        403, "forbidden", "ok");

    row("card read refused", "markIntelRead", "POST",
        withIds("/api/intel/%1/read", demo::kMesPriceCutCard), 200, R"({"error":"情报不存在"})",
        "!情报不存在");
    row("card read 500", "markIntelRead", "POST",
        withIds("/api/intel/%1/read", demo::kMesPriceCutCard), 500, "x", "!HTTP 500: x");
    row("bookmark on", "toggleIntelBookmark", "POST",
        withIds("/api/intel/%1/bookmark", demo::kMesPriceCutCard), 200, R"({"bookmarked":true})",
        "true");
    // Only a JSON true counts: the text "true", or a reply that is not an object, reads as false.
    row("bookmark as text", "toggleIntelBookmark", "POST",
        withIds("/api/intel/%1/bookmark", demo::kMesPriceCutCard), 200, R"({"bookmarked":"true"})",
        "false");
    row("bookmark reply not an object", "toggleIntelBookmark", "POST",
        withIds("/api/intel/%1/bookmark", demo::kMesPriceCutCard), 200, "[true]", "false");
    // A refusal wins over bookmarked true.
    row("bookmark refused", "toggleIntelBookmark", "POST",
        withIds("/api/intel/%1/bookmark", demo::kMesPriceCutCard), 200,
        R"({"error":"无权限","bookmarked":true})", "!无权限");

    row("consultation id", "intelCreateConsultation", "POST", "/api/intel/consultations", 200,
        R"({"id":7})", "7");
    // The id may be a number or a string of digits; a string with other characters and the number
    // 7.0 are refused, with the value quoted.
    row("consultation id as text", "intelCreateConsultation", "POST", "/api/intel/consultations",
        200, R"({"id":"7"})", "7");
    row("consultation id not a number", "intelCreateConsultation", "POST",
        "/api/intel/consultations", 200, R"({"id":"x7"})", "!咨询编号格式有误：x7");
    row("consultation id 7.0", "intelCreateConsultation", "POST", "/api/intel/consultations", 200,
        R"({"id":7.0})", "!咨询编号格式有误：7.0");
    // A missing or null id, or a list reply, fails with the create-failed text; the reply's own
    // error text is not shown.
    row("consultation without id", "intelCreateConsultation", "POST", "/api/intel/consultations",
        200, R"({"error":"额度不足"})", "!创建咨询失败");
    row("consultation null id", "intelCreateConsultation", "POST", "/api/intel/consultations", 200,
        R"({"id":null})", "!创建咨询失败");
    row("consultation reply a list", "intelCreateConsultation", "POST", "/api/intel/consultations",
        200, R"([{"id":7}])", "!创建咨询失败");

    // Snake_case keys are read.
    row("queue with snake_case receptionist", "receptionQueue()", "GET", "/api/reception/queue",
        200,
        R"({"items":[{"session_id":"s1","needs_human":1},{"id":"r2"}],"is_receptionist":true})",
        "[s1/s1,r2/r2] receptionist=yes pending=1");
    // With isReceptionist false and is_receptionist true, the queue still reads as a
    // receptionist's.
    row("queue with receptionist false", "receptionQueue()", "GET", "/api/reception/queue", 200,
        R"({"items":[],"isReceptionist":false,"is_receptionist":true})",
        "[] receptionist=yes pending=0");
    // A text flag and items that are not a list leave the defaults.
    row("queue receptionist as text", "receptionQueue()", "GET", "/api/reception/queue", 200,
        R"({"items":"x","isReceptionist":"true"})", "[] receptionist=no pending=0");
    // The raising reads tell an answer of another shape (the empty queue) from a body that is
    // not JSON at all, which is no answer about the user.
    row("checked queue with null items", "checkedReceptionQueue", "GET", "/api/reception/queue",
        200, R"({"items":null,"isReceptionist":true})", "[] receptionist=yes pending=0");
    // JSON of another shape, here a list, is the empty queue rather than a failure.
    row("checked queue of a list", "checkedReceptionQueue", "GET", "/api/reception/queue", 200,
        R"([{"id":"r2"}])", "[] receptionist=no pending=0");
    row("checked queue from a proxy's page", "checkedReceptionQueue", "GET", "/api/reception/queue",
        200, "<html><body>Bad Gateway</body></html>", "!服务器回复不是列表数据");
    row("checked leads from a proxy's page", "checkedReceptionLeads", "GET", "/api/reception/leads",
        200, "<html>", "!服务器回复不是列表数据");
    // The checked reads raise a refusal instead of giving the empty queue.
    row("checked queue refused", "checkedReceptionQueue", "GET", "/api/reception/queue", 200,
        R"({"error":"停机维护"})", "!停机维护");
    row("leads", "receptionLeads", "GET", "/api/reception/leads", 200,
        R"({"items":[{"id":"lead-1","status":"new"}],"isReceptionist":true})",
        "[lead-1/lead-1] receptionist=yes pending=1");
    // An empty message and a null one both come out with the role assistant.
    row("transcript from an object", "receptionSessionMessages", "GET",
        withIds("/api/reception/session/%1/messages", demo::kChenVisitor), 200,
        R"({"messages":[{"role":"user"},{},null]})", "user,assistant,assistant");
    // Transcript reads look in the messages member, so a bare list gives nothing.
    row("transcript from a list", "receptionSessionMessages", "GET",
        withIds("/api/reception/session/%1/messages", demo::kChenVisitor), 200,
        R"([{"role":"user"}])", "");
    row("transcript 403", "receptionSessionMessages", "GET",
        withIds("/api/reception/session/%1/messages", demo::kChenVisitor), 403, "no",
        "!HTTP 403: no");
    row("reply refused", "receptionReply", "POST",
        withIds("/api/reception/session/%1/reply", demo::kChenReception), 200,
        R"({"error":"会话已结束"})", "!会话已结束");
    row("reply ends the session", "receptionReply", "POST",
        withIds("/api/reception/session/%1/reply", demo::kChenReception), 401, "", expired, 1);
    row("resolve refused by ok false", "receptionResolve", "POST",
        withIds("/api/reception/session/%1/resolve", demo::kChenReception), 200, R"({"ok":false})",
        "!未知错误");

    row("feedback session", "feedbackSession", "POST", "/api/feedback/session", 200,
        R"({"sessionId":"17","token":"g-1","streamUrl":"/x"})", "17 g-1");
    row("feedback session without id", "feedbackSession", "POST", "/api/feedback/session", 200,
        R"({"token":"g-1"})", "!创建反馈会话失败");
    row("feedback session with null id", "feedbackSession", "POST", "/api/feedback/session", 200,
        R"({"sessionId":null})", "!创建反馈会话失败");
    row("feedback session ends the session", "feedbackSession", "POST", "/api/feedback/session",
        401, "", expired, 1);
    // Messages are handed out as raw JSON: non-objects are kept and members stay in the order
    // sent.
    row("feedback messages raw", "feedbackMessages", "GET", "/api/feedback/messages", 200,
        R"({"messages":[1,{"role":"user","b":2,"a":1}]})", R"([1,{"role":"user","b":2,"a":1}])");
    // A messages value that is not a list gives the empty list.
    row("feedback messages not a list", "feedbackMessages", "GET", "/api/feedback/messages", 200,
        R"({"messages":{"a":1}})", "[]");
    row("feedback messages 401", "feedbackMessages", "GET", "/api/feedback/messages", 401, "",
        expired, 1);

    // Guest commands fail with the status alone, without the body text.
    row("guest send 500", "feedbackSend", "POST",
        withIds("/api/guest/session/%1/message", demo::kEarlierGuestSession), 500,
        R"({"error":"忙"})", "!HTTP 500");
    // A 401 on a guest endpoint fails like any other status and does not end the user's session.
    row("guest send 401 keeps the user signed in", "feedbackSend", "POST",
        withIds("/api/guest/session/%1/message", demo::kEarlierGuestSession), 401, "", "!HTTP 401",
        0);
    // A guest send's reply body is not read, so even bytes that are not UTF-8 give success.
    row("guest send reply not read", "feedbackSend", "POST",
        withIds("/api/guest/session/%1/message", demo::kEarlierGuestSession), 200,
        "\xff not even utf-8", "ok");
    row("guest handoff 403", "feedbackHandoff", "POST", "/api/guest/handoff", 403, "no",
        "!HTTP 403");
    row("guest handoff 401", "feedbackHandoff", "POST", "/api/guest/handoff", 401, "", "!HTTP 401",
        0);

    // Snake_case fields are read and the size text "26" becomes the number 26; the attachment is
    // written back in camelCase with name first.
    row("upload", "feedbackUpload", "POST", "/api/feedback/attachment", 200,
        R"({"mime_type":"text/plain","key":"k1","file_name":"a.txt","size":"26"})",
        R"({"name":"a.txt","key":"k1","size":26,"mimeType":"text/plain"})");
    row("upload without key", "feedbackUpload", "POST", "/api/feedback/attachment", 200, "{}",
        "!附件上传失败");
    row("upload with null key", "feedbackUpload", "POST", "/api/feedback/attachment", 200,
        R"({"key":null,"name":"a"})", "!附件上传失败");
    row("upload refused by error text", "feedbackUpload", "POST", "/api/feedback/attachment", 200,
        R"({"error":"文件过大"})", "!文件过大");
    row("upload list reply", "feedbackUpload", "POST", "/api/feedback/attachment", 200,
        R"([{"key":"k1"}])", "!附件上传失败");
    // Upload refuses a body that is not JSON with its own text, unlike the list reads.
    row("upload reply not JSON", "feedbackUpload", "POST", "/api/feedback/attachment", 200,
        "uploaded", "!服务器回复不是有效的 JSON");
    // A failing status with an error text shows that text; without one, the failure falls back to
    // the status and the body.
    row("upload refused by status", "feedbackUpload", "POST", "/api/feedback/attachment", 413,
        R"({"key":"k1","error":"超过 20 MB"})", "!超过 20 MB");
    row("upload refused by status without error", "feedbackUpload", "POST",
        "/api/feedback/attachment", 500, R"({"key":"k1"})", R"(!HTTP 500: {"key":"k1"})");
    row("upload 401 keeps the user signed in", "feedbackUpload", "POST", "/api/feedback/attachment",
        401, "denied", "!HTTP 401: denied", 0);

    // A link is given back only from the url member. A text reply, another member name, a file
    // link and a javascript link all give none.
    row("attachment link", "feedbackAttachmentUrl", "GET", "/api/guest/attachment", 200,
        R"({"url":"https://files.example.cn/a.png?sig=1"})",
        "https://files.example.cn/a.png?sig=1");
    row("attachment link as text reply", "feedbackAttachmentUrl", "GET", "/api/guest/attachment",
        200, "https://files.example.cn/a.png", "none");
    row("attachment link without url", "feedbackAttachmentUrl", "GET", "/api/guest/attachment", 200,
        R"({"link":"https://x.cn/a"})", "none");
    row("attachment link to a local file", "feedbackAttachmentUrl", "GET", "/api/guest/attachment",
        200, R"({"url":"file:///etc/passwd"})", "none");
    row("attachment link of script", "feedbackAttachmentUrl", "GET", "/api/guest/attachment", 200,
        R"x({"url":"javascript:alert(1)"})x", "none");
    row("attachment link 401 keeps the user signed in", "feedbackAttachmentUrl", "GET",
        "/api/guest/attachment", 401, "nope", "!HTTP 401: nope", 0);
    // Bytes that are not UTF-8 fail this call with its own text instead of giving none.
    row("attachment link malformed UTF-8", "feedbackAttachmentUrl", "GET", "/api/guest/attachment",
        200, "{\"url\":\"https://a.cn/\xff\"}", "!服务器回复不是有效的 UTF-8 文本");
}

void PanelEndpointsTest::replies() {
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(int, hooks);
    // Every row's body goes out with a JSON content type whatever its shape, so only the bytes
    // decide how the client reads it.
    server_->on(method, route, [=](const RecordedRequest&) {
        return FakeResponse::raw(status, body, {{"Content-Type", "application/json"}});
    });
    QCOMPARE(resultOfCall(calls(), call, client()), outcome);
    // Exactly one request reaches the route, so a failing reply is not retried.
    QCOMPARE(server_->requestsTo(method, route).size(), 1);
    QCOMPARE(expired_.size(), hooks);
    // When the hook runs, it must receive the token the client was using.
    if (hooks)
        QCOMPARE(expired_.first(), std::optional<QString>(userToken_));
}

void PanelEndpointsTest::quietReadsGiveTheirEmptyValue_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("empty"); // the call's text of its empty value
    QTest::addColumn<int>("hooks");

    // Each read with the text its empty value renders as: an empty string for the list reads, and
    // an empty non-receptionist queue for the queue reads.
    const QList<std::tuple<const char*, QString, const char*>> reads{
        {"intelCards(all)", QStringLiteral("/api/intel/cards"), ""},
        {"intelConsultations", QStringLiteral("/api/intel/consultations"), ""},
        {"intelConsultationMessages",
         withIds("/api/intel/consultations/%1", demo::kCompetitorsConsultation), ""},
        {"receptionQueue()", QStringLiteral("/api/reception/queue"),
         "[] receptionist=no pending=0"},
        {"receptionLeads", QStringLiteral("/api/reception/leads"), "[] receptionist=no pending=0"},
    };
    for (const auto& [call, route, empty] : reads) {
        // Eight faults for each read; only 401 is expected to call the session-expired hook, once.
        for (const char* fault : {"500", "401", "cut mid-body", "no reply", "refused", "list reply",
                                  "element of another kind", "malformed UTF-8"}) {
            QTest::addRow("%s %s", call, fault)
                << QString::fromUtf8(call) << route << QString::fromLatin1(fault)
                << QString::fromUtf8(empty) << (QByteArray(fault) == "401" ? 1 : 0);
        }
    }
}

void PanelEndpointsTest::quietReadsGiveTheirEmptyValue() {
    QFETCH(QString, call);
    QFETCH(QString, route);
    QFETCH(QString, fault);
    QFETCH(QString, empty);
    QFETCH(int, hooks);

    auto answer = [fault, route](const RecordedRequest&) {
        // The good body holds items and isReceptionist, or messages for the consultation
        // transcript route, so each fault below changes one thing.
        const QByteArray good = route.contains(QLatin1String("consultations/"))
                                    ? R"({"messages":[{"role":"user"},{"role":"assistant"}]})"
                                    : R"({"items":[{"id":"7"},{"id":"8"}],"isReceptionist":true})";
        if (fault == "500")
            return FakeResponse::raw(500, good);
        if (fault == "401")
            return FakeResponse::raw(401, good);
        // The reply stops after half of the good body.
        if (fault == "cut mid-body")
            return FakeResponse::raw(200, good).cutAfter(good.size() / 2);
        if (fault == "no reply")
            return FakeResponse::noReply();
        // Wraps the good object in a list, the wrong top-level shape.
        if (fault == "list reply")
            return FakeResponse::raw(200, "[" + good + "]");
        if (fault == "element of another kind")
            return FakeResponse::raw(
                200, route.contains(QLatin1String("consultations/"))
                         ? QByteArray(R"({"messages":[{"role":"user"},3]})")
                         : QByteArray(R"({"items":[{"id":"7"},"8"],"isReceptionist":true})"));
        // Reached for malformed UTF-8, and also for refused, where the server is never asked
        // because the client targets a port nobody listens on.
        return FakeResponse::raw(200, "{\"items\":[\"\xff\"],\"messages\":[]}");
    };
    server_->on("GET", route, answer);
    ClientPtr target = client();
    // A separate client aimed at a closed port, with the same token, so the connection itself
    // fails.
    if (fault == "refused") {
        target =
            ApiClient::create(QStringLiteral("http://127.0.0.1:%1/torvane").arg(refusedPort()));
        target->setToken(userToken_);
    }
    QCOMPARE(resultOfCall(calls(), call, target), empty);
    QCOMPARE(expired_.size(), hooks);

    // The same route answering well gives more than the empty value.
    if (fault == "500") {
        server_->on("GET", route, [route](const RecordedRequest&) {
            return FakeResponse::raw(
                200, route.contains(QLatin1String("consultations/"))
                         ? QByteArray(R"({"messages":[{"role":"user"}]})")
                         : QByteArray(R"({"items":[{"id":"7"}],"isReceptionist":true})"));
        });
        QVERIFY(resultOfCall(calls(), call, client()) != empty);
    }
}

void PanelEndpointsTest::streams_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("hooks");

    // What watch renders for the token frame and the done frame that the fake server streams.
    const QString frames = QStringLiteral(R"(token {"text":"你好"} | done {})");
    for (const auto& [call, route] : QList<std::pair<const char*, QString>>{
             {"intelAsk", QStringLiteral("/api/intel/ask")},
             {"intelConsultationAsk",
              withIds("/api/intel/consultations/%1/ask", demo::kCompetitorsConsultation)}}) {
        // On user streams, a 401 ends the session once, and a 500 fails with the status and the
        // plain-text body.
        QTest::addRow("%s 200", call) << call << route << 200 << frames << 0;
        QTest::addRow("%s 401", call)
            << call << route << 401 << QStringLiteral("!登录已失效，请重新登录") << 1;
        QTest::addRow("%s 500", call)
            << call << route << 500 << QStringLiteral("!HTTP 500: 分析服务繁忙") << 0;
    }
    // feedbackStream keeps only its first event, so done never shows.
    QTest::newRow("guest stream 200")
        << "feedbackStream" << withIds("/api/guest/session/%1/stream", demo::kEarlierGuestSession)
        << 200 << QStringLiteral(R"(token {"text":"你好"})") << 0;
    // A 401 on the guest stream fails as an HTTP error and calls no hook.
    QTest::newRow("guest stream 401 keeps the user signed in")
        << "feedbackStream" << withIds("/api/guest/session/%1/stream", demo::kEarlierGuestSession)
        << 401 << QStringLiteral("!HTTP 401: 分析服务繁忙") << 0;
    QTest::newRow("guest stream 500")
        << "feedbackStream" << withIds("/api/guest/session/%1/stream", demo::kEarlierGuestSession)
        << 500 << QStringLiteral("!HTTP 500: 分析服务繁忙") << 0;
}

void PanelEndpointsTest::streams() {
    QFETCH(QString, call);
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(QString, outcome);
    QFETCH(int, hooks);
    // The guest stream is a GET and the asks are POSTs, as in requestForms.
    const QByteArray method = call == "feedbackStream" ? "GET" : "POST";
    server_->on(method, route, [status](const RecordedRequest&) {
        // Failing statuses answer with plain text, which appears after the status in the failure.
        if (status >= 400)
            return FakeResponse::text(status, "分析服务繁忙");
        // Sends a token frame and then a done frame.
        return FakeResponse::streamed(
            {{0, sseFrame(R"({"text":"你好"})", "token")}, {5, sseFrame("{}", "done")}});
    });
    QCOMPARE(resultOfCall(calls(), call, client()), outcome);
    QCOMPARE(expired_.size(), hooks);
}

void PanelEndpointsTest::guestChatRoundTrip() {
    const QString opened = resultOfCall(calls(), QStringLiteral("feedbackSession"), client());
    // feedbackSession renders as "id token", so the first space-separated field is the session id
    // and the rest is the guest token.
    const qint64 id = opened.section(QLatin1Char(' '), 0, 0).toLongLong();
    const QString guest = opened.section(QLatin1Char(' '), 1);
    // The assertion expects the guest token to begin with guest-, which keeps it apart from the
    // user token.
    QVERIFY2(id > 0 && guest.startsWith(QLatin1String("guest-")), qPrintable(opened));

    std::unique_ptr<SseStream> stream = client()->feedbackStream(id, guest);
    QStringList events;
    // Only event names are recorded. The lambda refers to a local list, so the stream is cancelled
    // before the test returns.
    connect(stream.get(), &SseStream::event, this, [&](const SSEEvent& e) { events << e.event; });
    stream->start();
    // Opening the stream alone yields one greeting event.
    QTRY_COMPARE(events, QStringList{QStringLiteral("greeting")});

    // Sending a message should produce token events, then message, and done last.
    QVERIFY(!failureOf(client()->feedbackSend(id, guest, QStringLiteral("导出 PDF 乱码"), {})));
    QTRY_VERIFY(events.contains(QStringLiteral("done")));
    QCOMPARE(events.first(), QStringLiteral("greeting"));
    QVERIFY(events.contains(QStringLiteral("token")));
    QCOMPARE(events.at(events.size() - 2), QStringLiteral("message"));

    // The history then holds the guest's message followed by an assistant reply.
    const QList<Json> history = QCoro::waitFor(client()->feedbackMessages(id));
    QCOMPARE(history.size(), 2);
    QCOMPARE(textAt(history[0], "content"), QStringLiteral("导出 PDF 乱码"));
    QCOMPARE(textAt(history[1], "role"), QStringLiteral("assistant"));

    QVERIFY(!failureOf(client()->feedbackHandoff(id, guest)));
    // Handing off puts a handoff event at the end of the stream.
    QTRY_COMPARE(events.last(), QStringLiteral("handoff"));

    // The upload uses the user token; the returned key then fetches a link with the guest token,
    // which must be a web URL.
    const QString uploaded = resultOfCall(calls(), QStringLiteral("feedbackUpload"), client());
    const Json attachment = *parseJson(uploaded.toUtf8());
    const QString key = textAt(attachment, "key");
    QVERIFY2(!key.isEmpty(), qPrintable(uploaded));
    const auto link = QCoro::waitFor(client()->feedbackAttachmentUrl(key, guest));
    QVERIFY(link && isWebUrl(*link));

    // Every guest request carried the guest token and never the user's.
    for (const RecordedRequest& r : server_->requests()) {
        if (!r.routePath.startsWith(QLatin1String("/api/guest/")))
            continue;
        // Both the target, where a token may ride in the query, and the Authorization header are
        // searched for the user token.
        QVERIFY2(!r.rawTarget.contains(userToken_.toUtf8()) &&
                     !r.header("Authorization").contains(userToken_.toUtf8()),
                 r.rawTarget.constData());
    }
    // The server refuses the user's token on the guest endpoints.
    QVERIFY(failsWith<ApiError>(failureOf(client()->feedbackSend(id, userToken_, "x", {}))));
    // Cancelled here because the event lambda captures the local events list.
    stream->cancel();
    // No step of the guest flow ended the user's session.
    QVERIFY(expired_.isEmpty());
}

void PanelEndpointsTest::decisionsMoveThroughTheDemo() {
    auto c = client();
    // The demo is expected to hold three pending approvals, listed in this order.
    QCOMPARE(resultOfCall(calls(), QStringLiteral("approvals(pending)"), c),
             withIds("%1,%2,%3", demo::kLaptopPurchaseApproval, demo::kContractSealApproval,
                     demo::kCustomerEmailApproval));
    QCOMPARE(resultOfCall(calls(), QStringLiteral("resolveApproval"), c), QStringLiteral("ok"));
    // A second decision on the same approval is a conflict, shown with its JSON body.
    QCOMPARE(resultOfCall(calls(), QStringLiteral("resolveApproval"), c),
             QStringLiteral(R"(!HTTP 409: {"error":"该审批已处理"})"));
    QCOMPARE(resultOfCall(calls(), QStringLiteral("approvals(pending)"), c),
             withIds("%1,%2", demo::kContractSealApproval, demo::kCustomerEmailApproval));
    // After the approval is resolved, the task whose sourceId is that approval's id must show as
    // done.
    const TaskListResult board = QCoro::waitFor(c->tasks(QString()));
    const auto task = std::find_if(board.cards.begin(), board.cards.end(), [](const TaskCard& t) {
        return t.sourceId == QString::number(demo::kLaptopPurchaseApproval);
    });
    QVERIFY(task != board.cards.end());
    QCOMPARE(task->status, QStringLiteral("done"));
    // The task can be cancelled once; the second attempt is a conflict.
    QCOMPARE(resultOfCall(calls(), QStringLiteral("cancelTask"), c), QStringLiteral("ok"));
    QCOMPARE(resultOfCall(calls(), QStringLiteral("cancelTask"), c),
             QStringLiteral(R"(!HTTP 409: {"error":"already_terminal"})"));

    // Two reception sessions are pending at first, each shown as its id and session id.
    QCOMPARE(resultOfCall(calls(), QStringLiteral("receptionQueue()"), c),
             withIds("[%1/%2,%3/%4] receptionist=yes pending=2", demo::kChenReception,
                     demo::kChenVisitor, demo::kVisitor7781Reception, demo::kVisitor7781));
    QCOMPARE(resultOfCall(calls(), QStringLiteral("receptionReply"), c), QStringLiteral("ok"));
    // The reply joins the transcript, and the queue then keeps only the other visitor.
    QCOMPARE(resultOfCall(calls(), QStringLiteral("receptionSessionMessages"), c),
             QStringLiteral("user,assistant,user,user,assistant"));
    QCOMPARE(resultOfCall(calls(), QStringLiteral("receptionQueue()"), c),
             withIds("[%1/%2] receptionist=yes pending=1", demo::kVisitor7781Reception,
                     demo::kVisitor7781));
    // Toggling twice turns the bookmark on and then off.
    QCOMPARE(resultOfCall(calls(), QStringLiteral("toggleIntelBookmark"), c),
             QStringLiteral("true"));
    QCOMPARE(resultOfCall(calls(), QStringLiteral("toggleIntelBookmark"), c),
             QStringLiteral("false"));

    // Another member is no receptionist and sees an empty desk.
    c->setToken(server_->issueToken(QStringLiteral("star-mfg"), QStringLiteral("lina")));
    QCOMPARE(resultOfCall(calls(), QStringLiteral("receptionQueue()"), c),
             QStringLiteral("[] receptionist=no pending=0"));
    // This member's own approvals include the laptop purchase approval resolved above.
    QCOMPARE(resultOfCall(calls(), QStringLiteral("approvals(mine)"), c),
             withIds("%1,%2,%3", demo::kLaptopPurchaseApproval, demo::kTravelExpenseApproval,
                     demo::kEventBudgetApproval));
}

QTEST_GUILESS_MAIN(PanelEndpointsTest)
#include "tst_panel_endpoints.moc"
