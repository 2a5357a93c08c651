// The list calls read away from the GUI thread: the rows a list keeps, and a reply whose bytes
// did not change giving the very list it gave before, against the fake server.

#include "api/api_client.h"
#include "api/list_reply.h"
#include "support/client_environment.h"
#include "support/fake_chat_api.h"
#include "support/fake_tenant_server.h"
#include "support/long_list_replies.h"

#include <QTest>

#include <functional>
#include <memory>
#include <utility>

using namespace torvane;
using namespace torvane::testing;

namespace {

using Client = std::shared_ptr<ApiClient>;

// The employees route, used by the tests that serve raw employee list bodies.
const QString kEmployees = QStringLiteral("/api/chat/digital-employees");

// What one list call gave: its records as texts, and the list itself, kept to tell whether a
// later call gave the very same list (not only an equal one).
struct Got {
    // One text per record, made by the call's text function, so that equal lists can be compared.
    QStringList texts;
    // Holds the returned list for as long as the Got lives, so its buffer cannot be freed and its
    // address reused by a later reply.
    std::shared_ptr<const void> list;
    // The address of the list's element buffer. Equal addresses mean the client handed back the
    // very same shared list.
    const void* data = nullptr;
};

// Reading with std::as_const avoids a detach, which would copy a buffer still shared with the
// client and change constData().
template <typename T> Got got(QList<T> list, const std::function<QString(const T&)>& text) {
    Got out;
    for (const T& record : std::as_const(list)) // (no copy of a list shared with the client)
        out.texts.append(text(record));
    // The address is taken before the move. Moving a QList keeps its buffer, so out.list keeps
    // alive the buffer this address points to.
    out.data = list.constData();
    out.list = std::make_shared<const QList<T>>(std::move(list));
    return out;
}

// Each list call of the client.
struct ListCallUnderTest {
    const char* name;
    const char* path; // the route
    // Builds the reply body for a version. The first record's text is "v<version>", so changing
    // the version changes the bytes.
    std::function<QByteArray(int version)> reply;
    // Runs the client call and reduces its result to a Got.
    std::function<QCoro::Task<Got>(Client)> call;
    // Whether a second call that gets identical bytes must return the same buffer as the first.
    bool remembered;
};

// For example, key "name" and version 2 give [{"id":1,"name":"v2"},{"id":2,"name":"w"}].
QByteArray arrayReply(const char* key, int version) {
    return QStringLiteral(R"([{"id":1,"%1":"v%2"},{"id":2,"%1":"w"}])")
        .arg(QLatin1String(key))
        .arg(version)
        .toUtf8();
}

// A member without a username gives empty text.
QString username(const Json& member) {
    return QString::fromStdString(member.value("username", ""));
}

// A static table, so that the _data slots and the test slots refer to the same entries by index.
const std::vector<ListCallUnderTest>& listCalls() {
    static const std::vector<ListCallUnderTest> calls = {
        {"employees", "/api/chat/digital-employees", [](int v) { return arrayReply("name", v); },
         [](Client c) -> QCoro::Task<Got> {
             auto r = co_await c->digitalEmployees();
             co_return got<DigitalEmployee>(std::move(r), &DigitalEmployee::name);
         },
         true},
        {"colleague chats", "/api/chat/peers",
         [](int v) {
             return QStringLiteral(R"([{"conversationId":1,"name":"v%1"},{"name":"w"}])")
                 .arg(v)
                 .toUtf8();
         },
         [](Client c) -> QCoro::Task<Got> {
             auto r = co_await c->peers();
             co_return got<Peer>(std::move(r), &Peer::name);
         },
         true},
        {"groups", "/api/chat/groups", [](int v) { return arrayReply("name", v); },
         [](Client c) -> QCoro::Task<Got> {
             auto r = co_await c->groups();
             co_return got<Group>(std::move(r), &Group::name);
         },
         true},
        {"whole directory", "/api/directory", [](int v) { return arrayReply("username", v); },
         [](Client c) -> QCoro::Task<Got> {
             // An empty query asks for the whole directory, which is expected to be remembered,
             // unlike the search below on the same route.
             auto r = co_await c->directory(QString());
             co_return got<Json>(std::move(r), &username);
         },
         true},
        // Each search is asked once: none is kept.
        {"directory search", "/api/directory", [](int v) { return arrayReply("username", v); },
         [](Client c) -> QCoro::Task<Got> {
             auto r = co_await c->directory(QStringLiteral("w"));
             co_return got<Json>(std::move(r), &username);
         },
         false},
        {"intelligence cards", "/api/intel/cards",
         [](int v) {
             return QStringLiteral(R"({"items":[{"id":1,"title":"v%1"},{"id":2,"title":"w"}]})")
                 .arg(v)
                 .toUtf8();
         },
         [](Client c) -> QCoro::Task<Got> {
             auto r = co_await c->checkedIntelCards(QStringLiteral("all"));
             // The intelligence cards sit under the items member of an object reply, and a missing
             // title maps to empty text.
             co_return got<IntelCard>(std::move(r.items), [](const IntelCard& card) {
                 return card.title.value_or(QString());
             });
         },
         true},
        {"approvals", "/api/approvals", [](int v) { return arrayReply("title", v); },
         [](Client c) -> QCoro::Task<Got> {
             auto r = co_await c->approvals(QStringLiteral("pending"));
             co_return got<Approval>(std::move(r), [](const Approval& approval) {
                 return approval.title.value_or(QString());
             });
         },
         true},
        {"tasks", "/api/tasks",
         [](int v) {
             return QStringLiteral(R"({"cards":[{"id":1,"title":"v%1"},{"id":2,"title":"w"}]})")
                 .arg(v)
                 .toUtf8();
         },
         [](Client c) -> QCoro::Task<Got> {
             auto r = co_await c->tasks(QString());
             co_return got<TaskCard>(std::move(r.cards), &TaskCard::title);
         },
         true},
        {"notifications", "/api/notifications", [](int v) { return arrayReply("title", v); },
         [](Client c) -> QCoro::Task<Got> {
             auto r = co_await c->notifications();
             co_return got<AppNotification>(std::move(r), [](const AppNotification& note) {
                 return note.title.value_or(QString());
             });
         },
         true},
    };
    return calls;
}

// The employees' list as "<n> rows, <first id> .. <last id>", or "raises: <message>" (the
// failure is caught here: a task that raises never ends a QCoro::waitFor).
QCoro::Task<QString> rowsOrFailure(Client client) {
    try {
        const QList<DigitalEmployee> des = co_await client->digitalEmployees();
        co_return QStringLiteral("%1 rows, %2 .. %3")
            .arg(des.size())
            .arg(des.first().id)
            .arg(des.last().id);
    } catch (const ApiError& error) {
        co_return QStringLiteral("raises: ") + error.message();
    }
}

// What a list call gave: "<n> rows", or "raises: <message>".
QCoro::Task<QString> rowsOrFailureOf(const ListCallUnderTest& under, Client client) {
    try {
        const Got got = co_await under.call(std::move(client));
        co_return QStringLiteral("%1 rows").arg(got.texts.size());
    } catch (const ApiError& error) {
        co_return QStringLiteral("raises: ") + error.message();
    }
}

} // namespace

class ListReplyTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listKeepsItsFirstRows_data();
    void listKeepsItsFirstRows();
    void sameBytesGiveTheListGivenBefore_data();
    void sameBytesGiveTheListGivenBefore();
    void replyOfAnotherShapeIsEmpty_data();
    void replyOfAnotherShapeIsEmpty();
    void refusalRaises_data();
    void refusalRaises();

private:
    // Built in init() and torn down in cleanup() in reverse order: the client first, then the chat
    // API, then the server it is built on, and the environment last.
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<FakeTenantServer> server_;
    std::unique_ptr<FakeChatApi> chat_;
    Client client_;
};

// Qt Test runs init() before each test and each data row, so every row gets its own server,
// handlers and client.
void ListReplyTest::init() {
    env_ = std::make_unique<ClientEnvironment>();
    server_ = std::make_unique<FakeTenantServer>();
    // The server must be listening before its URL is given to the client.
    QVERIFY(server_->listen());
    server_->loadDemoData();
    chat_ = std::make_unique<FakeChatApi>(*server_);
    chat_->loadDemoData();
    client_ = ApiClient::create(server_->serverUrl());
    client_->setToken(server_->issueToken("star-mfg", "admin"));
}

void ListReplyTest::cleanup() {
    client_.reset();
    chat_.reset();
    server_.reset();
    env_.reset();
}

void ListReplyTest::listKeepsItsFirstRows_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("tail"); // what follows the last row
    QTest::addColumn<QString>("expected");
    const QString kept = QStringLiteral("%1 rows, 1 .. %2");
    QTest::newRow("at the cap") << int(kMaxSidebarListRows) << QByteArray("]")
                                << kept.arg(kMaxSidebarListRows).arg(kMaxSidebarListRows);
    QTest::newRow("past the cap") << int(kMaxSidebarListRows) + 7 << QByteArray("]")
                                  << kept.arg(kMaxSidebarListRows).arg(kMaxSidebarListRows);
    // The rows past the cap are still read: a reply broken there is no list.
    QTest::newRow("broken past the cap") << int(kMaxSidebarListRows) + 7 << QByteArray(R"(,{"id":)")
                                         << QStringLiteral("raises: 服务器回复不是列表数据");
}

void ListReplyTest::listKeepsItsFirstRows() {
    QFETCH(int, rows);
    QFETCH(QByteArray, tail);
    QFETCH(QString, expected);
    // The reply is built with ids counting up from 1. The chop removes the final byte, and the
    // tail then either closes the array again with "]" or leaves it cut off inside a new element
    // after all the rows.
    QByteArray body = employeeListReply(rows, 1);
    body.chop(1);
    body += tail;
    server_->on("GET", kEmployees,
                [body](const RecordedRequest&) { return FakeResponse::raw(200, body); });
    // waitFor drives the coroutine to completion here, with the failure already turned into text.
    QCOMPARE(QCoro::waitFor(rowsOrFailure(client_)), expected);
}

// One row per list call, named after it.
void ListReplyTest::sameBytesGiveTheListGivenBefore_data() {
    QTest::addColumn<int>("call");
    for (std::size_t i = 0; i < listCalls().size(); ++i)
        QTest::newRow(listCalls()[i].name) << int(i);
}

void ListReplyTest::sameBytesGiveTheListGivenBefore() {
    QFETCH(int, call);
    const ListCallUnderTest& under = listCalls()[std::size_t(call)];
    int version = 1;
    // The handler captures version by reference, so setting version between the calls below
    // changes the bytes served. It runs only during the waitFor calls in this function.
    server_->on("GET", QString::fromLatin1(under.path), [&](const RecordedRequest&) {
        return FakeResponse::raw(200, under.reply(version));
    });
    QList<Got> results;
    // results keeps every Got, and so every list buffer, alive, so a freed buffer's address cannot
    // be reused by a later reply and fake a match.
    const auto ask = [&] { results.append(QCoro::waitFor(under.call(client_))); };
    ask();
    ask(); // the same bytes
    version = 2;
    ask(); // changed
    version = 1;
    ask(); // the first bytes again: read anew, only the last reply is kept
    QCOMPARE(results[0].texts.first(), QStringLiteral("v1"));
    QCOMPARE(results[1].texts, results[0].texts);
    QCOMPARE(results[2].texts.first(), QStringLiteral("v2"));
    QCOMPARE(results[3].texts, results[0].texts);
    // Every call asks the server.
    QCOMPARE(server_->requestsTo("GET", QString::fromLatin1(under.path)).size(), 4);
    // For the directory search, remembered is false, so even identical bytes must give a new
    // buffer.
    QCOMPARE(results[1].data == results[0].data, under.remembered);
    QVERIFY(results[2].data != results[1].data);
    QVERIFY(results[3].data != results[2].data);
    QVERIFY(results[3].data != results[0].data);
}

// JSON of an unexpected shape (the list in the wrong place, a null or missing member, a bare
// string) must give an empty list. HTML or truncated JSON must raise the not-a-list message.
void ListReplyTest::replyOfAnotherShapeIsEmpty_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QString none = QStringLiteral("0 rows");
    const QString notAList = QStringLiteral("raises: 服务器回复不是列表数据");
    for (std::size_t i = 0; i < listCalls().size(); ++i) {
        const ListCallUnderTest& under = listCalls()[i];
        // Whether the call's list sits in a member of an object reply, which decides which shapes
        // count as wrong.
        const bool inObject = under.reply(1).startsWith('{'); // a member of an object reply
        // JSON of another shape is an answer: the empty list the call gives for it.
        const QList<QByteArray> empty =
            inObject ? QList<QByteArray>{R"({"items":null})", "{}", R"({"items":{"id":1}})",
                                         R"([{"id":1}])", "null"}
                     : QList<QByteArray>{R"({"items":[{"id":1}]})", "{}", "null", R"("ok")"};
        for (const QByteArray& body : empty)
            QTest::addRow("%s: %s", under.name, body.constData()) << int(i) << body << none;
        // A body that is not JSON at all is no answer.
        const QList<QByteArray> broken{"<html><body>Bad Gateway</body></html>",
                                       inObject ? R"({"items":[{"id":1},)" : R"([{"id":1},)"};
        for (const QByteArray& body : broken)
            QTest::addRow("%s: %s", under.name, body.constData()) << int(i) << body << notAList;
    }
}

void ListReplyTest::replyOfAnotherShapeIsEmpty() {
    QFETCH(int, call);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const ListCallUnderTest& under = listCalls()[std::size_t(call)];
    server_->on("GET", QString::fromLatin1(under.path),
                [body](const RecordedRequest&) { return FakeResponse::raw(200, body); });
    QCOMPARE(QCoro::waitFor(rowsOrFailureOf(under, client_)), expected);
}

// Bodies carrying a refusal must raise: ok false gives the unknown-error message, and an error
// member gives its own text. This holds whether the list member is empty, full, or placed before
// the ok flag.
void ListReplyTest::refusalRaises_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QString unknown = QStringLiteral("raises: 未知错误");
    for (std::size_t i = 0; i < listCalls().size(); ++i) {
        const ListCallUnderTest& under = listCalls()[i];
        const QByteArray list = under.reply(1);
        // The refusal in place of the list, and beside it (the list the call reads, or another
        // member's): never an empty or stale list.
        const QByteArray beside = list.startsWith('{') ? list.mid(1) : "\"items\":" + list + "}";
        const std::pair<QByteArray, QString> rows[] = {
            {R"({"ok":false,"items":[]})", unknown},
            {R"({"ok":false,"error":"额度用完","items":[]})", QStringLiteral("raises: 额度用完")},
            {R"({"error":"额度已用完",)" + beside, QStringLiteral("raises: 额度已用完")},
            {"{" + beside.chopped(1) + R"(,"ok":false})", unknown},
            {R"({"\u0065rror":"escaped",)" + beside, QStringLiteral("raises: escaped")},
        };
        for (const auto& [body, expected] : rows)
            QTest::addRow("%s: %s", under.name, body.constData()) << int(i) << body << expected;
        // Told it went well, the list is read.
        if (list.startsWith('{')) {
            QTest::addRow("%s: ok", under.name)
                << int(i) << QByteArray(R"({"ok":true,"error":null,)" + beside)
                << QStringLiteral("2 rows");
        }
    }
}

void ListReplyTest::refusalRaises() {
    QFETCH(int, call);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const ListCallUnderTest& under = listCalls()[std::size_t(call)];
    server_->on("GET", QString::fromLatin1(under.path),
                [body](const RecordedRequest&) { return FakeResponse::raw(200, body); });
    QCOMPARE(QCoro::waitFor(rowsOrFailureOf(under, client_)), expected);
}

// Runs the tests under a core application without a GUI, which supplies the event loop the network
// calls need.
QTEST_GUILESS_MAIN(ListReplyTest)
#include "tst_list_reply.moc"
