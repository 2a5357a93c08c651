/*
 * These tests check ApiClient's chat, directory, notification, upload and account endpoints
 * against a fake tenant server with the chat fake attached. Two static tables drive data-driven
 * tests. endpoints() pairs each call with the method, path, raw query and body it must send, and
 * readings() pairs a fixed server reply with the text the call turns it into or the failure it
 * raises. Every call is a coroutine that renders its result as text and is run to the end by
 * outcome(), so results and failures compare as plain strings. Further tests cover defaults on
 * network failures, the time limit of list calls, multipart uploads streamed from disk, path
 * segment encoding and web URL checks.
 */
#include "api/api_client.h"
#include "api/url_path.h"
#include "support/client_environment.h"
#include "support/fake_chat_api.h"
#include "support/fake_tenant_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace torvane;
using namespace torvane::testing;

namespace {

using Client = std::shared_ptr<ApiClient>;

// One call of an endpoint method, its result as text.
using Call = std::function<QCoro::Task<QString>(Client)>;

// Renders attachments through attachmentsJson, the same JSON form the client sends them in.
QString render(const QList<Attachment>& list) {
    return qs(attachmentsJson(list).dump());
}
// Each element's JSON text, comma-joined inside brackets, e.g. [{"id":1},"x"].
QString render(const QList<Json>& list) {
    QStringList out;
    for (const Json& j : list)
        out.append(jsonText(j));
    return '[' + out.join(',') + ']';
}
// One "id:role" per message, "-" when a message has no id, then " more" or " end". An empty page
// gives just " more" or " end" with its leading space, and a message without a role gives "2:".
QString render(const MessagesPage& page) {
    QStringList out;
    for (const Message& m : page.messages)
        out.append((m.id ? QString::number(*m.id) : QStringLiteral("-")) + ':' + m.role);
    return out.join(',') + (page.hasMore ? " more" : " end");
}
QString idText(const std::optional<qint64>& id) {
    return id ? QString::number(*id) : QStringLiteral("-");
}
// Comma-joined ids; an empty list gives "", which is what the "none" rows expect.
template <typename T> QString idsOf(const QList<T>& list) {
    QStringList out;
    for (const T& t : list)
        out.append(QString::number(t.id));
    return out.join(',');
}

// Every endpoint method with fixed arguments; the request each sends is checked in one table.
struct Endpoint {
    // Row name in the data-driven test.
    const char* name;
    Call call;
    QByteArray method;
    // API path without the "/torvane" prefix, which requests() adds before comparing.
    QString path;
    QString query; // raw, as sent
    QString body;  // compact JSON, "" for none, "multipart" for an upload
};

// Name, key, size and MIME type are set; the nullopt fields are left out of the sent JSON, as the
// row for a direct message with attachments expects.
const Attachment kPicture{
    QStringLiteral("a.png"),     std::nullopt, QStringLiteral("k1"), 12, std::nullopt,
    QStringLiteral("image/png"), std::nullopt};

const std::vector<Endpoint>& endpoints() {
    // Built once, on the first call; the lambdas capture nothing, so the table can hold them for
    // the whole run.
    static const std::vector<Endpoint> table = {
        {"sessions",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->sessions();
             co_return idsOf(r);
         },
         "GET", "/api/chat/sessions", "", ""},
        {"messages of a session, older than an id",
         [](Client c) -> QCoro::Task<QString> {
             // A numeric id with beforeId goes to the session path and adds a beforeId query.
             const auto r = co_await c->messages(QStringLiteral("de"), 5, 120);
             co_return render(r);
         },
         "GET", "/api/chat/sessions/5/messages", "beforeId=120", ""},
        {"messages of a group",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->messages(QStringLiteral("group"), 21);
             co_return render(r);
         },
         "GET", "/api/chat/groups/21/messages", "", ""},
        {"messages of a colleague",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->messages(QStringLiteral("peer"), 3);
             co_return render(r);
         },
         "GET", "/api/chat/peers/3/messages", "", ""},
        {"messages of any other kind go to the colleague path",
         [](Client c) -> QCoro::Task<QString> {
             // A kind other than the three named ones uses the colleague path, and a beforeId of 0
             // is still sent rather than treated as absent.
             const auto r = co_await c->messages(QStringLiteral("dm"), 11, 0);
             co_return render(r);
         },
         "GET", "/api/chat/peers/11/messages", "beforeId=0", ""},
        {"digital employees",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->digitalEmployees();
             co_return idsOf(r);
         },
         "GET", "/api/chat/digital-employees", "", ""},
        {"peers",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->peers();
             co_return QString::number(r.size());
         },
         "GET", "/api/chat/peers", "", ""},
        {"groups",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->groups();
             co_return idsOf(r);
         },
         "GET", "/api/chat/groups", "", ""},
        {"directory search encoded as one component",
         [](Client c) -> QCoro::Task<QString> {
             // Space, ampersand, equals sign, plus, hash and slash are all percent-encoded (space
             // as %20, not +), so the text stays one search value and cannot add a parameter or a
             // fragment.
             const auto r = co_await c->directory(QStringLiteral("张 伟&x=1+2#/"));
             co_return render(r);
         },
         "GET", "/api/directory", "search=%E5%BC%A0%20%E4%BC%9F%26x%3D1%2B2%23%2F", ""},
        {"directory with an empty search still sends the key",
         [](Client c) -> QCoro::Task<QString> {
             // An empty search still sends "search=" with no value.
             const auto r = co_await c->directory(QString());
             co_return render(r);
         },
         "GET", "/api/directory", "search=", ""},
        {"direct message without attachments",
         [](Client c) -> QCoro::Task<QString> {
             // Without attachments the body has no "attachments" key.
             const auto r = co_await c->sendPeerMessage(2, QStringLiteral("你好"));
             co_return idText(r);
         },
         "POST", "/api/chat/peer", "", R"({"peerId":2,"message":"你好"})"},
        {"direct message with attachments",
         [](Client c) -> QCoro::Task<QString> {
             QList<Attachment> attachments{kPicture};
             const auto r = co_await c->sendPeerMessage(3, QStringLiteral("看图"), attachments);
             co_return idText(r);
         },
         "POST", "/api/chat/peer", "",
         R"({"peerId":3,"message":"看图","attachments":[{"name":"a.png","key":"k1","size":12,"mimeType":"image/png"}]})"},
        {"pending questions",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->pendingQuestions(11);
             co_return render(r);
         },
         "GET", "/api/chat/pending-questions", "conversationId=11", ""},
        {"answer a question",
         [](Client c) -> QCoro::Task<QString> {
             // The answers object keeps its order q1, q0 in the body.
             Json answers{{"q1", "A"}, {"q0", 2}};
             co_await c->answerQuestion(QStringLiteral("tc1"), answers, QStringLiteral("11"));
             co_return QString();
         },
         "POST", "/api/chat/answer-question", "",
         R"({"toolCallId":"tc1","answers":{"q1":"A","q0":2},"conversationId":"11"})"},
        {"cancel a question",
         [](Client c) -> QCoro::Task<QString> {
             co_await c->cancelQuestion(QStringLiteral("tc1"));
             co_return QString();
         },
         "POST", "/api/chat/cancel-question", "", R"({"toolCallId":"tc1"})"},
        {"resolve a blocking question",
         [](Client c) -> QCoro::Task<QString> {
             co_await c->resolveBlockQuestion(QStringLiteral("tc1"), QStringLiteral("好的"),
                                              QStringLiteral("11"));
             co_return QString();
         },
         "POST", "/api/chat/resolve-block-question", "",
         R"({"toolCallId":"tc1","answerText":"好的","conversationId":"11"})"},
        {"unread count",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->unreadCount();
             co_return QString::number(r);
         },
         "GET", "/api/notifications/unread-count", "", ""},
        {"generation active, session id encoded",
         [](Client c) -> QCoro::Task<QString> {
             // The session id is encoded as a query value, after the fixed kind=de.
             const auto r = co_await c->generationActive(QStringLiteral("10 1&x"));
             co_return jsonText(r);
         },
         "GET", "/api/chat/generation-active", "kind=de&sid=10%201%26x", ""},
        {"cancel a reply",
         [](Client c) -> QCoro::Task<QString> {
             co_await c->cancelStream(QStringLiteral("de"), QStringLiteral("101"));
             co_return QString();
         },
         "POST", "/api/chat/cancel", "", R"({"kind":"de","sid":"101"})"},
        {"upload bytes",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->uploadBytes(QStringLiteral("a.png"), "PNG");
             co_return render(r);
         },
         "POST", "/api/uploads", "", "multipart"},
        {"transcribe with the key only",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->transcribeVoice(QStringLiteral("demo/voice-1.m4a"));
             co_return r;
         },
         "POST", "/api/chat/voice-transcript", "", R"({"key":"demo/voice-1.m4a"})"},
        {"transcribe with type and name: name first",
         [](Client c) -> QCoro::Task<QString> {
             // The MIME type is passed before the name, but the body puts "name" before
             // "mimeType".
             const auto r = co_await c->transcribeVoice(
                 QStringLiteral("k"), QStringLiteral("audio/ogg"), QStringLiteral("v.ogg"));
             co_return r;
         },
         "POST", "/api/chat/voice-transcript", "",
         R"({"key":"k","name":"v.ogg","mimeType":"audio/ogg"})"},
        {"change password",
         [](Client c) -> QCoro::Task<QString> {
             co_await c->changePassword(QStringLiteral("demo1234"), QStringLiteral("newpass1"));
             co_return QString();
         },
         "POST", "/api/auth/change-password", "",
         R"({"currentPassword":"demo1234","newPassword":"newpass1"})"},
        {"attachment link, key encoded",
         [](Client c) -> QCoro::Task<QString> {
             // The whole key is one encoded value: slash, space and question mark all become
             // escapes.
             const auto r = co_await c->attachmentUrl(QStringLiteral("uploads/1/a b?.png"));
             co_return r.value_or(QStringLiteral("-"));
         },
         "GET", "/api/chat/attachment-url", "key=uploads%2F1%2Fa%20b%3F.png", ""},
        {"intelligence unread",
         [](Client c) -> QCoro::Task<QString> {
             const auto r = co_await c->intelUnread();
             co_return QString::number(r.count) + ' ' + r.latestAt;
         },
         "GET", "/api/intel/unread", "", ""},
    };
    return table;
}

// The result of a call as text, or "raises: <message>".
QString outcome(const Call& call, Client client) {
    QString result;
    // The lambda has no captures and takes the call and client by value, so both are copied into
    // the coroutine frame and stay alive until it ends. result stays valid because outcome waits
    // for the task to finish before returning.
    auto task = [](Call c, Client cl, QString* out) -> QCoro::Task<void> {
        *out = co_await c(cl);
    }(call, std::move(client), &result);
    // failureOf runs the task to its end and gives the exception it ended with, or null on
    // success.
    const std::exception_ptr failure = failureOf(std::move(task));
    if (!failure)
        return result;
    // Rethrowing sorts the failure: a ClientFailure (or anything caught as one) shows its message
    // after "raises: ", and every other exception gives one fixed text.
    try {
        std::rethrow_exception(failure);
    } catch (const ClientFailure& f) {
        return QStringLiteral("raises: ") + f.message();
    } catch (...) {
        return QStringLiteral("raises something else");
    }
}

// Reply readings: a route answered with a fixed reply, a call, its result.
struct Reading {
    const char* name;
    QByteArray method;
    // Route path the fixed reply is installed on.
    QString path;
    int status;
    QByteArray body;
    Call call;
    QString expected;
    // Expected calls of the session-expired hook; 0 unless a row says otherwise.
    int hookCalls = 0;
};

const std::vector<Reading>& readings() {
    // The lambdas are turned into Call values only when the static table below is first built;
    // later calls return that same table.
    const auto page = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->messages(QStringLiteral("de"), 5);
        co_return render(r);
    };
    const auto peer = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->sendPeerMessage(2, QStringLiteral("x"));
        co_return idText(r);
    };
    const auto upload = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->uploadBytes(QStringLiteral("a.png"), "x");
        co_return render(r);
    };
    const auto transcript = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->transcribeVoice(QStringLiteral("k"));
        co_return r;
    };
    const auto password = [](Client c) -> QCoro::Task<QString> {
        co_await c->changePassword(QStringLiteral("a"), QStringLiteral("b"));
        co_return QStringLiteral("done");
    };
    const auto active = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->generationActive(QStringLiteral("1"));
        co_return jsonText(r);
    };
    const auto link = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->attachmentUrl(QStringLiteral("k"));
        co_return r.value_or(QStringLiteral("-"));
    };
    const auto intel = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->intelUnread();
        co_return QString::number(r.count) + " '" + r.latestAt + "'";
    };
    const auto unread = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->unreadCount();
        co_return QString::number(r);
    };
    const auto sessions = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->sessions();
        co_return idsOf(r);
    };
    const auto questions = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->pendingQuestions(1);
        co_return render(r);
    };
    const auto directory = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->directory(QStringLiteral("x"));
        co_return render(r);
    };
    const auto cancel = [](Client c) -> QCoro::Task<QString> {
        co_await c->cancelQuestion(QStringLiteral("t"));
        co_return QStringLiteral("done");
    };
    const auto employees = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->digitalEmployees();
        co_return idsOf(r);
    };
    const auto groups = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->groups();
        co_return idsOf(r);
    };
    const QString notAList = QStringLiteral("raises: 服务器回复不是列表数据");
    const QString expired = QStringLiteral("raises: 登录已失效，请重新登录");
    // History turns a non-object element into an id-less assistant message and counts hasMore only
    // when it is JSON true. sessions fails on a wrong element, while directory keeps the list as
    // it came. List calls raise only when the body is not JSON; JSON of another shape gives none.
    // generationActive and intelUnread give their defaults on 401 but still run the hook. An
    // upload reads an "error" field at any status and never ends the session on 401.
    static const std::vector<Reading> table = {
        {"history: a non-object element is an empty assistant message", "GET",
         "/api/chat/sessions/5/messages", 200,
         R"({"messages":[{"id":1,"role":"user"},3,{"id":"2"}],"hasMore":"true"})", page,
         "1:user,-:assistant,2: end"},
        {"history: more only for true", "GET", "/api/chat/sessions/5/messages", 200,
         R"({"messages":[],"hasMore":true})", page, " more"},
        {"history: a list reply is an empty page", "GET", "/api/chat/sessions/5/messages", 200,
         R"([{"id":1}])", page, " end"},
        {"history: 401 ends the session", "GET", "/api/chat/sessions/5/messages", 401, "{}", page,
         expired, 1},
        {"sessions: not a list gives none", "GET", "/api/chat/sessions", 200,
         R"({"items":[{"id":1}]})", sessions, ""},
        {"sessions: a wrong element fails the call", "GET", "/api/chat/sessions", 200,
         R"([{"id":1},3])", sessions, "raises: 服务器数据格式有误：Session 应为对象"},
        {"sessions: 500 raises", "GET", "/api/chat/sessions", 500, "boom", sessions,
         "raises: HTTP 500: boom"},
        {"directory: the list unchanged", "GET", "/api/directory", 200, R"([{"id":1},"x"])",
         directory, R"([{"id":1},"x"])"},
        {"directory: not a list raises", "GET", "/api/directory", 200, "<html>", directory,
         notAList},
        {"employees: the list", "GET", "/api/chat/digital-employees", 200, R"([{"id":3},{"id":1}])",
         employees, "3,1"},
        {"employees: an empty list", "GET", "/api/chat/digital-employees", 200, "[]", employees,
         ""},
        {"employees: a proxy's page raises", "GET", "/api/chat/digital-employees", 200,
         "<html><body>Bad Gateway</body></html>", employees, notAList},
        {"employees: malformed UTF-8 raises", "GET", "/api/chat/digital-employees", 200,
         "[{\"id\":1,\"name\":\"\xff\"}]", employees, notAList},
        // A JSON reply of another shape is the empty list; only a body that is not JSON fails.
        {"employees: an object is none", "GET", "/api/chat/digital-employees", 200,
         R"({"items":[{"id":1}]})", employees, ""},
        {"employees: a list cut short raises", "GET", "/api/chat/digital-employees", 200,
         R"([{"id":1},{"id":)", employees, notAList},
        {"groups: null is none", "GET", "/api/chat/groups", 200, "null", groups, ""},
        {"direct message: conversation id as text", "POST", "/api/chat/peer", 200,
         R"({"convId":"17"})", peer, "17"},
        {"direct message: null conversationId falls back", "POST", "/api/chat/peer", 200,
         R"({"conversationId":null,"convId":5})", peer, "5"},
        {"direct message: error field raises", "POST", "/api/chat/peer", 200,
         R"({"error":"blocked","convId":5})", peer, "raises: blocked"},
        {"direct message: a list reply names no conversation", "POST", "/api/chat/peer", 200, "[5]",
         peer, "-"},
        {"pending questions: the list raw", "GET", "/api/chat/pending-questions", 200,
         R"({"questions":[{"toolCallId":"t"},2]})", questions, R"([{"toolCallId":"t"},2])"},
        {"pending questions: not an object", "GET", "/api/chat/pending-questions", 200,
         R"([{"toolCallId":"t"}])", questions, "[]"},
        {"question calls look at no status", "POST", "/api/chat/cancel-question", 500,
         R"({"error":"no"})", cancel, "done"},
        {"unread count: only an integer", "GET", "/api/notifications/unread-count", 200,
         R"({"count":"4"})", unread, "0"},
        {"unread count", "GET", "/api/notifications/unread-count", 200, R"({"count":4})", unread,
         "4"},
        {"intelligence unread: latest only as text", "GET", "/api/intel/unread", 200,
         R"({"count":2,"latestAt":123})", intel, "2 ''"},
        {"intelligence unread: 401 runs the hook, gives the default", "GET", "/api/intel/unread",
         401, "{}", intel, "0 ''", 1},
        {"transcript missing", "POST", "/api/chat/voice-transcript", 200, "{}", transcript, ""},
        {"transcript", "POST", "/api/chat/voice-transcript", 200, R"({"transcript":"明天开会"})",
         transcript, "明天开会"},
        {"transcript error field", "POST", "/api/chat/voice-transcript", 200,
         R"({"error":"听不清"})", transcript, "raises: 听不清"},
        {"password: a refusal raises its error text", "POST", "/api/auth/change-password", 400,
         R"({"error":"当前密码不正确"})", password, "raises: 当前密码不正确"},
        {"password: a refusal without an error text", "POST", "/api/auth/change-password", 400,
         R"({"error":""})", password, R"(raises: HTTP 400: {"error":""})"},
        {"password: a refusal in plain text", "POST", "/api/auth/change-password", 500, "维护中",
         password, "raises: HTTP 500: 维护中"},
        {"password: 401 ends the session", "POST", "/api/auth/change-password", 401,
         R"({"error":"expired"})", password, "raises: 登录已失效，请重新登录", 1},
        {"password: error field", "POST", "/api/auth/change-password", 200, R"({"error":"太简单"})",
         password, "raises: 太简单"},
        {"generation active: a copy of the object", "GET", "/api/chat/generation-active", 200,
         R"({"active":true,"sid":"1"})", active, R"({"active":true,"sid":"1"})"},
        {"generation active: not an object", "GET", "/api/chat/generation-active", 200, "[1]",
         active, R"({"active":false})"},
        {"generation active: 401 runs the hook, gives the default", "GET",
         "/api/chat/generation-active", 401, "{}", active, R"({"active":false})", 1},
        {"attachment link", "GET", "/api/chat/attachment-url", 200, R"({"url":"https://f/x"})",
         link, "https://f/x"},
        {"attachment link missing", "GET", "/api/chat/attachment-url", 200, R"({"url":null})", link,
         "-"},
        {"upload: an object", "POST", "/api/uploads", 200, R"({"name":"a.png","key":"k"})", upload,
         R"([{"name":"a.png","key":"k"}])"},
        {"upload: a list gives its first", "POST", "/api/uploads", 200,
         R"([{"key":"k"},{"key":"j"}])", upload, R"([{"key":"k"}])"},
        {"upload: an empty list gives none", "POST", "/api/uploads", 200, "[]", upload, "[]"},
        {"upload refused with an error field", "POST", "/api/uploads", 500,
         R"({"error":"too large"})", upload, "raises: too large"},
        {"upload refused with text", "POST", "/api/uploads", 413, "太大了", upload,
         "raises: HTTP 413: 太大了"},
        {"upload: error field with 200", "POST", "/api/uploads", 200, R"({"error":"病毒"})", upload,
         "raises: 病毒"},
        {"upload: 401 raises without ending the session", "POST", "/api/uploads", 401, "{}", upload,
         "raises: HTTP 401: {}"},
        {"upload: a body that is not JSON", "POST", "/api/uploads", 200, "<html>", upload,
         "raises: 服务器回复不是有效的 JSON"},
        {"upload: malformed UTF-8", "POST", "/api/uploads", 200, "\xff", upload,
         "raises: 服务器回复不是有效的 UTF-8 文本"},
    };
    return table;
}

} // namespace

class ChatEndpointsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void replies_data();
    void replies();
    void emptyDefaultsOnFailure_data();
    void emptyDefaultsOnFailure();
    void listCallsFailAtTheirLimit();
    void uploadSendsOneFilePartPerPath();
    void uploadReadsTheFileAsItIsSent();
    void uploadStopsAtTheFirstUnreadableFile();
    void pathSegments_data();
    void pathSegments();
    void webUrls_data();
    void webUrls();

private:
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<FakeTenantServer> server_;
    std::unique_ptr<FakeChatApi> chat_;
    Client client_;
    // Token issued straight by the server for star-mfg's admin and set on client_; every request
    // must carry it.
    QString token_;
    QList<std::optional<QString>> expired_;
};

void ChatEndpointsTest::init() {
    env_ = std::make_unique<ClientEnvironment>();
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->loadDemoData();
    chat_ = std::make_unique<FakeChatApi>(*server_);
    chat_->loadDemoData();
    // The token comes from the server without a login request, so the only recorded request is the
    // call under test.
    token_ = server_->issueToken("star-mfg", "admin");
    client_ = ApiClient::create(server_->serverUrl());
    client_->setToken(token_);
    expired_.clear();
    ApiClient::setOnSessionExpired(
        [this](const std::optional<QString>& token) { expired_.append(token); });
}

void ChatEndpointsTest::cleanup() {
    // The hook goes first, so no call finishing during teardown reaches this object.
    ApiClient::setOnSessionExpired({});
    client_.reset();
    chat_.reset();
    server_.reset();
    env_.reset();
}

void ChatEndpointsTest::requests_data() {
    QTest::addColumn<int>("index");
    // Each row holds an index into the static table; endpoints() returns the same table every
    // time.
    for (std::size_t i = 0; i < endpoints().size(); ++i)
        QTest::newRow(endpoints()[i].name) << static_cast<int>(i);
}

void ChatEndpointsTest::requests() {
    QFETCH(int, index);
    const Endpoint& e = endpoints()[static_cast<std::size_t>(index)];
    // Only the request is checked here; the result is ignored.
    outcome(e.call, client_); // what comes back is checked elsewhere

    const auto sent = server_->requests();
    QCOMPARE(sent.size(), 1);
    const RecordedRequest& r = sent.first();
    QCOMPARE(r.method, e.method);
    QCOMPARE(r.path, QStringLiteral("/torvane") + e.path);
    // The query is taken raw from the target after '?', so the encoding is compared exactly as
    // sent; with no '?' it is empty, matching the "" rows.
    const qsizetype q = r.rawTarget.indexOf('?');
    QCOMPARE(q < 0 ? QString() : QString::fromLatin1(r.rawTarget.mid(q + 1)), e.query);
    QCOMPARE(r.header("Authorization"), "Bearer " + token_.toUtf8());
    // For an upload only the content type's prefix is checked; the boundary and the body are left
    // open.
    if (e.body == QLatin1String("multipart")) {
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
    } else {
        // GET calls carry the JSON content type too, and their body must be empty, matching the ""
        // rows.
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(QString::fromUtf8(r.body), e.body);
    }
}

void ChatEndpointsTest::replies_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < readings().size(); ++i)
        QTest::newRow(readings()[i].name) << static_cast<int>(i);
}

void ChatEndpointsTest::replies() {
    QFETCH(int, index);
    const Reading& r = readings()[static_cast<std::size_t>(index)];
    // The row is captured by value, and its reply replaces whatever the demo data routes there.
    server_->on(r.method, r.path, [r](const RecordedRequest&) {
        return FakeResponse::raw(r.status, r.body, {{"Content-Type", "application/json"}});
    });
    QCOMPARE(outcome(r.call, client_), r.expected);
    QCOMPARE(expired_.size(), r.hookCalls);
}

void ChatEndpointsTest::emptyDefaultsOnFailure_data() {
    QTest::addColumn<int>("call"); // 0 generationActive, 1 attachmentUrl, 2 intelUnread
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expected");
    // Defaults in the order of the call indexes: inactive generation, no link, zero unread with
    // empty latest.
    const QStringList defaults = {R"({"active":false})", "-", "0 ''"};
    const QStringList names = {"generation active", "attachment link", "intelligence unread"};
    for (int call = 0; call < 3; ++call) {
        // Each of the three calls meets each of three failures, plus one time-out row for
        // generationActive: ten rows.
        for (const QString fault : {"500", "cut", "refused"}) {
            QTest::addRow("%s, %s", qPrintable(names[call]), qPrintable(fault))
                << call << fault << defaults[call];
        }
    }
    QTest::addRow("generation active, time-out") << 0 << "timeout" << defaults[0];
}

void ChatEndpointsTest::emptyDefaultsOnFailure() {
    QFETCH(int, call);
    QFETCH(QString, fault);
    QFETCH(QString, expected);
    const QString paths[] = {"/api/chat/generation-active", "/api/chat/attachment-url",
                             "/api/intel/unread"};
    // The answer an available server would give, so that a default shows the fault's effect.
    const QByteArray bodies[] = {R"({"active":true})", R"({"url":"https://f/x"})",
                                 R"({"count":3,"latestAt":"t"})"};
    const QByteArray body = bodies[call];
    // "500" answers with that status and "cut" stops after 3 bytes of the body. Anything else,
    // "timeout" included, is delayed past the limit; for "refused" the handler never runs.
    server_->on("GET", paths[call], [fault, body](const RecordedRequest&) {
        if (fault == QLatin1String("500"))
            return FakeResponse::raw(500, body);
        if (fault == QLatin1String("cut"))
            return FakeResponse::raw(200, body).cutAfter(3);
        return FakeResponse::raw(200, body).withDelay(3000); // past the scaled 20 s
    });
    // A closed server refuses the connection before any reply.
    if (fault == QLatin1String("refused"))
        server_->close();
    const Call calls[] = {
        [](Client c) -> QCoro::Task<QString> {
            const auto r = co_await c->generationActive(QStringLiteral("1"));
            co_return jsonText(r);
        },
        [](Client c) -> QCoro::Task<QString> {
            const auto r = co_await c->attachmentUrl(QStringLiteral("k"));
            co_return r.value_or(QStringLiteral("-"));
        },
        [](Client c) -> QCoro::Task<QString> {
            const auto r = co_await c->intelUnread();
            co_return QString::number(r.count) + " '" + r.latestAt + "'";
        },
    };
    // These calls give their default text, not "raises", whichever failure comes.
    QCOMPARE(outcome(calls[call], client_), expected);
    // No failure here ends the session.
    QVERIFY(expired_.isEmpty());
}

void ChatEndpointsTest::listCallsFailAtTheirLimit() {
    // The reply comes 3000 ms late, which is past the scaled list-call limit, so peers raises the
    // time-out message instead of returning an empty list.
    server_->on("GET", "/api/chat/peers", [](const RecordedRequest&) {
        return FakeResponse::json(200, Json::array()).withDelay(3000);
    });
    const Call peers = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->peers();
        co_return QString::number(r.size());
    };
    QCOMPARE(outcome(peers, client_), QStringLiteral("raises: 请求超时"));
    // Calls without a limit wait for the reply.
    server_->on("GET", "/api/chat/pending-questions", [](const RecordedRequest&) {
        // A 400 ms delay, still within the scaled limit a list call would have, shows that
        // pendingQuestions waits for its reply.
        return FakeResponse::json(200, Json{{"questions", Json::array({1})}}).withDelay(400);
    });
    const Call questions = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->pendingQuestions(1);
        co_return render(r);
    };
    QCOMPARE(outcome(questions, client_), QStringLiteral("[1]"));
}

void ChatEndpointsTest::uploadSendsOneFilePartPerPath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString nested = dir.filePath(QStringLiteral("x/y"));
    QVERIFY(QDir().mkpath(nested));
    QFile png(nested + QStringLiteral("/a.png"));
    QVERIFY(png.open(QIODevice::WriteOnly));
    // The explicit length keeps the NUL and the bytes after it. The content also holds CR LF pairs
    // and a line starting with "--", and it must reach the server byte for byte.
    const QByteArray pngBytes("\x89PNG\r\n\x1a\n--torvane-\r\n\0binary", 26);
    png.write(pngBytes);
    png.close();
    QFile plain(dir.filePath(QStringLiteral("noslash")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("纯文本");
    plain.close();
    const QString before = QDir::currentPath();
    // Relative paths resolve against the current directory, so "noslash" names the file written
    // above.
    QDir::setCurrent(dir.path()); // "noslash" is then a path without any "/"

    const Call call = [](Client c) -> QCoro::Task<QString> {
        QStringList paths;
        paths << QDir::current().filePath(QStringLiteral("x/y/a.png")) << QStringLiteral("noslash");
        // One request per path: two files, two posts.
        const auto r = co_await c->upload(paths);
        QStringList names;
        for (const Attachment& a : r)
            names.append(a.name.value_or("-") + '=' + a.key.value_or("-"));
        co_return names.join(',');
    };
    const QString result = outcome(call, client_);
    // Restored before any check, since a failed QCOMPARE returns at once and would leave the
    // working directory changed.
    QDir::setCurrent(before);
    QCOMPARE(result, QStringLiteral("a.png=uploads/%1/a.png,noslash=uploads/%2/noslash")
                         .arg(chat_->uploads[0].key.section('/', 1, 1),
                              chat_->uploads[1].key.section('/', 1, 1)));

    const auto sent = server_->requestsTo("POST", "/api/uploads");
    QCOMPARE(sent.size(), 2);
    for (const RecordedRequest& r : sent) {
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(r.header("Authorization"), "Bearer " + token_.toUtf8());
        // Content-Length matches the body actually sent, so the multipart size is computed ahead
        // of streaming.
        QCOMPARE(r.header("Content-Length"), QByteArray::number(r.body.size()));
    }
    QCOMPARE(chat_->uploads.size(), 2);
    // Field "file", the last path component as file name, and application/octet-stream even for a
    // .png.
    QCOMPARE(chat_->uploads[0].fieldName, QStringLiteral("file"));
    QCOMPARE(chat_->uploads[0].fileName, QStringLiteral("a.png"));
    QCOMPARE(chat_->uploads[0].contentType, QByteArray("application/octet-stream"));
    QCOMPARE(chat_->uploads[0].bytes, pngBytes);
    QCOMPARE(chat_->uploads[1].fileName, QStringLiteral("noslash"));
    QCOMPARE(chat_->uploads[1].bytes, QByteArray("纯文本"));

    // A quote, a backslash (the escape of a quoted string) or a line break cannot end or change
    // the file name.
    const Call odd = [](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->uploadBytes(QStringLiteral("a\"b\\c\r\n.txt"), "x");
        co_return r.isEmpty() ? QString() : r.first().name.value_or("-");
    };
    // The server sees the quote, backslash, CR and LF percent-encoded inside the name.
    QCOMPARE(outcome(odd, client_), QStringLiteral("a%22b%5Cc%0D%0A.txt"));
    QCOMPARE(chat_->uploads.size(), 3);
}

// The file is read from disk as it is sent, never held whole: bytes written to its end while
// the server has not yet read that far are the ones that arrive.
void ChatEndpointsTest::uploadReadsTheFileAsItIsSent() {
    Timing::setScale(1.0); // the server pauses; no stall limit may end the upload meanwhile
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    // A 24 MiB file of zero bytes, made by resizing; the last 4 MiB are rewritten once the upload
    // is under way.
    constexpr qsizetype kSize = 24 << 20;
    constexpr qsizetype kTail = 4 << 20; // far past what the socket buffers can take
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(kSize));
    }
    // With the server not reading, the client can have sent only what the socket buffers hold
    // before the tail is overwritten.
    server_->pauseReading();
    const auto ending = startTracked(client_->upload(QStringList{path}));
    // Once the connection is accepted, the upload has started, so rewriting the file after this
    // point tests reading while sending.
    QTRY_COMPARE(server_->connectionsAccepted(), 1);
    const QByteArray tail(kTail, 'z');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(kSize - kTail));
        QCOMPARE(file.write(tail), kTail);
    }
    server_->resumeReading();
    // Real time applies here, so the whole 24 MiB gets up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(ending->done, 20000);
    QVERIFY2(!ending->error, qPrintable(failureText(ending->error)));
    QCOMPARE(chat_->uploads.size(), 1);
    const QByteArray sent = chat_->uploads.first().bytes;
    QCOMPARE(sent.size(), kSize);
    QVERIFY(sent.endsWith(tail));
    // The start still holds zeros, and the end holds the 'z' bytes written after the upload began.
    QVERIFY(sent.startsWith(QByteArray(1 << 20, '\0')));
}

void ChatEndpointsTest::uploadStopsAtTheFirstUnreadableFile() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("ok.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ok");
    file.close();
    // A readable file, one that does not exist, then the readable one again.
    const QStringList paths{dir.filePath(QStringLiteral("ok.txt")),
                            dir.filePath(QStringLiteral("missing.txt")),
                            dir.filePath(QStringLiteral("ok.txt"))};
    const Call call = [paths](Client c) -> QCoro::Task<QString> {
        const auto r = co_await c->upload(paths);
        co_return render(r);
    };
    // Only the prefix is checked; the rest of the message is left open.
    QVERIFY(outcome(call, client_).startsWith(QStringLiteral("raises: 无法读取文件")));
    // The first file was posted and nothing after the unreadable one: the third path is never
    // sent.
    QCOMPARE(server_->requestsTo("POST", "/api/uploads").size(), 1);
}

void ChatEndpointsTest::pathSegments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("segment"); // empty: refused
    QTest::newRow("plain") << "abc-1_2.~"
                           << "abc-1_2.~";
    QTest::newRow("slash, query and fragment stay inside") << "a/b?c#d"
                                                           << "a%2Fb%3Fc%23d";
    QTest::newRow("percent and space") << "50% off"
                                       << "50%25%20off";
    QTest::newRow("chinese") << "访客"
                             << "%E8%AE%BF%E5%AE%A2";
    QTest::newRow("dot-dot inside is harmless") << "a..b"
                                                << "a..b";
    // A percent sign is itself encoded, so "%2e%2e" cannot be read as ".." once decoded.
    QTest::newRow("encoded dots stay encoded") << "%2e%2e"
                                               << "%252e%252e";
    QTest::newRow("dot refused") << "."
                                 << "";
    QTest::newRow("dot-dot refused") << ".."
                                     << "";
    QTest::newRow("empty refused") << ""
                                   << "";
}

void ChatEndpointsTest::pathSegments() {
    QFETCH(QString, text);
    QFETCH(QString, segment);
    if (segment.isEmpty()) {
        // ".", ".." and "" are refused with ApiError instead of being encoded.
        QVERIFY_THROWS_EXCEPTION(ApiError, pathSegment(text));
        return;
    }
    QCOMPARE(pathSegment(text), segment);
    // Put into a request, the server sees one segment holding the text.
    server_->onPrefix("GET", "/api/things/", [](const RecordedRequest&) {
        return FakeResponse::json(200, Json::object());
    });
    // The trailing "/x" shows the encoded text stays one segment: for "a/b?c#d" the raw target is
    // "/torvane/api/things/a%2Fb%3Fc%23d/x", and the decoded route path is
    // "/api/things/a/b?c#d/x".
    QCoro::waitFor(client_->apiGet(QStringLiteral("/things/") + pathSegment(text) + "/x"));
    const auto sent = server_->requests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().routePath, QStringLiteral("/api/things/") + text + "/x");
    QCOMPARE(QString::fromLatin1(sent.first().rawTarget),
             QStringLiteral("/torvane/api/things/") + segment + "/x");
}

void ChatEndpointsTest::webUrls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("web");
    // Only http and https with a host count as web URLs, with the scheme matched
    // case-insensitively; other schemes, a missing host, relative and empty text do not.
    QTest::newRow("https") << "https://example.com/a.png" << true;
    QTest::newRow("http with port") << "http://127.0.0.1:8787/files/x" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
    QTest::newRow("custom scheme") << "smb://host/share" << false;
    QTest::newRow("no host") << "http:///path" << false;
    QTest::newRow("relative") << "/files/x" << false;
    QTest::newRow("empty") << "" << false;
}

void ChatEndpointsTest::webUrls() {
    QFETCH(QString, url);
    QFETCH(bool, web);
    QCOMPARE(isWebUrl(url), web);
    // The QString and QUrl overloads must agree on every row.
    QCOMPARE(isWebUrl(QUrl(url)), web);
}

QTEST_GUILESS_MAIN(ChatEndpointsTest)
#include "tst_chat_endpoints.moc"
