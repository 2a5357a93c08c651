/*
 * Builds a signed-in workbench fixture. The constructor starts a loopback fake server, points
 * update checks at it, loads demo tenants and chat data, registers message-history routes for
 * three conversation kinds, issues an admin token and signs an AppState in with it. startState
 * then starts a screen state and waits until its first load is done; the other helpers look up
 * list items, flatten conversation rows and count logged requests. The destructor ends the app
 * session first and lets clients settle, and only then drops the chat and device fakes and clears
 * the update base.
 */
#include "support/fake_workbench_session.h"

#include "support/client_teardown.h"
#include "support/signed_in_session.h"
#include "update/update_links.h"

#include <QTest>
#include <QTimer>

namespace torvane::testing {

WorkbenchSession::WorkbenchSession(double timeScale)
    : env(std::make_unique<ClientEnvironment>(timeScale)) {
    server.listen();
    // The workbench's update check asks this server too, never the hosted service.
    UpdateLinks::setPublicBase(server.baseUrl());
    // Must come before issueToken below: without the demo tenant "star-mfg" and its user "admin",
    // issueToken returns an empty token.
    server.loadDemoData();
    chat = std::make_unique<FakeChatApi>(server);
    chat->loadDemoData();
    device = std::make_unique<FakeDeviceApi>(server);
    for (const auto& [kind, prefix] :
         {std::pair{QStringLiteral("de"), QStringLiteral("/api/chat/sessions/")},
          std::pair{QStringLiteral("group"), QStringLiteral("/api/chat/groups/")},
          std::pair{QStringLiteral("peer"), QStringLiteral("/api/chat/peers/")}}) {
        // Bindings are captured by name: clang 14 cannot capture a structured binding.
        server.onPrefix("GET", prefix,
                        [this, kind = kind, prefix = prefix](const RecordedRequest& request) {
                            return historyPage(kind, prefix, request);
                        });
    }
    token = server.issueToken(QStringLiteral("star-mfg"), QStringLiteral("admin"));
    app = std::make_unique<AppState>();
    signInAsAdmin(*app, server.serverUrl(), token);
}

WorkbenchSession::~WorkbenchSession() {
    app.reset(); // ends the session of its client: the calls still running fail
    if (!settleClients())
        qWarning("WorkbenchSession: a client is still alive after the session ended");
    // Runs after the clients have settled, so no call still running can reach these fakes.
    chat.reset();
    device.reset();
    // Undoes the constructor's redirect, so later code no longer uses this server's address for
    // update checks.
    UpdateLinks::setPublicBase({});
}

std::unique_ptr<WorkbenchScreenState> WorkbenchSession::startState() {
    auto state = std::make_unique<WorkbenchScreenState>();
    QObject::connect(state.get(), &WorkbenchScreenState::messageShown,
                     [this](const QString& text, int) { messages.append(text); });
    state->start();
    // The load ends with the comparison of running replies, which asks for the sessions.
    if (!QTest::qWaitFor(
            [&] { return !state->lists().listsLoading && !state->replies().reconciling; }, 10000))
        return nullptr;
    return state;
}

bool WorkbenchSession::stopPeriodicRefresh(WorkbenchScreenState& state) {
    const auto refresh = [&state] {
        return state.findChild<QTimer*>(QStringLiteral("workbenchPoll"));
    };
    // Waits up to 5 seconds for the child timer named "workbenchPoll"; false when it never
    // appears.
    if (!QTest::qWaitFor([&] { return refresh() != nullptr; }, 5000))
        return false;
    refresh()->stop();
    return true;
}

DigitalEmployee WorkbenchSession::de(const WorkbenchScreenState& state, qint64 id) {
    for (const DigitalEmployee& employee : state.lists().des) {
        if (employee.id == id)
            return employee;
    }
    // An unknown id gives a default-filled item carrying only that id, so callers get blank fields
    // instead of a failure.
    DigitalEmployee missing;
    missing.id = id;
    return missing;
}

Group WorkbenchSession::group(const WorkbenchScreenState& state, qint64 id) {
    for (const Group& g : state.lists().groups) {
        if (g.id == id)
            return g;
    }
    Group missing;
    missing.id = id;
    return missing;
}

QStringList WorkbenchSession::rowTexts(const WorkbenchScreenState& state) {
    QStringList out;
    for (const ChatEntryPtr& entry : state.conversation().entries) {
        // Approval rows read "approval:<title>" and report rows read "report:<content>"; any other
        // row is its plain content.
        if (entry->approval)
            out << QStringLiteral("approval:") + entry->approval->title.value_or(QString());
        else if (entry->message->isReport())
            out << QStringLiteral("report:") + entry->message->content;
        else
            out << entry->message->content;
    }
    return out;
}

FakeResponse WorkbenchSession::historyPage(const QString& kind, const QString& prefix,
                                           const RecordedRequest& request) {
    // Answers 401 when the request has no valid bearer token, the same as a signed-out client
    // would get.
    if (!server.sessionOf(request))
        return FakeResponse::json(401, Json{{"error", "未登录或登录已过期"}});
    // For "/api/chat/groups/7/messages" with the groups prefix, rest is "7/messages", and its
    // first section "7" is the id.
    const QString rest = request.routePath.mid(prefix.size());
    if (!rest.endsWith(QLatin1String("/messages")))
        return FakeResponse::json(404, Json{{"error", "not found"}});
    bool ok = false;
    const qint64 id = rest.section(QLatin1Char('/'), 0, 0).toLongLong(&ok);
    if (!ok)
        return FakeResponse::json(404, Json{{"error", "not found"}});
    const QList<Json>& all = chat->historyOf(kind, id); // oldest first
    qsizetype end = all.size();
    const QString before = request.queryValue(QStringLiteral("beforeId"));
    if (!before.isEmpty()) {
        end = 0;
        // Counts the messages older than beforeId; an id that lenientInt cannot read counts as 0.
        while (end < all.size() && lenientInt(all[end]["id"]).value_or(0) < before.toLongLong())
            ++end;
    }
    // Example with ids 1 to 50 and pageSize 20: beforeId=31 gives end 30 and begin 10, so the page
    // holds ids 30 down to 11 with hasMore true; with no beforeId it holds ids 50 down to 31.
    const qsizetype begin = qMax<qsizetype>(0, end - chat->pageSize);
    Json page = Json::array();
    // Built newest first, the reverse of how the history is stored.
    for (qsizetype i = end - 1; i >= begin; --i)
        page.push_back(all[i]);
    return FakeResponse::json(200, Json{{"messages", page}, {"hasMore", begin > 0}});
}

int WorkbenchSession::requestCount(const QByteArray& method, const QString& path) const {
    // Counts through requestsTo, so path may be given with or without the base path.
    return static_cast<int>(server.requestsTo(method, path).size());
}

} // namespace torvane::testing
