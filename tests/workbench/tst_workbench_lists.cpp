// The workbench model's lists and the choice of the open conversation, against the fake server.

#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

// Each test slot gets a fresh fake session and screen state from init and loses them in cleanup,
// so server data changed by one test never leaks into the next.
class WorkbenchListsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startLoadsTheListsAndTheDirectory();
    void listLoadIsAllOrNothing_data();
    void listLoadIsAllOrNothing();
    void directoryIsAskedForUntilOneLoadSucceeds();
    void digitalEmployeeOpensItsNewestSession_data();
    void digitalEmployeeOpensItsNewestSession();
    void sessionListFailureShowsItsText();
    void colleagueChatLoadsHistoryOnlyWithAConversation_data();
    void colleagueChatLoadsHistoryOnlyWithAConversation();
    void directoryMemberOpensOrStartsAChat_data();
    void directoryMemberOpensOrStartsAChat();
    void taskSessionOpensItsEmployee_data();
    void taskSessionOpensItsEmployee();
    void inboxLinkOpensTheChatOfItsConversation();
    void bodyFollowsThePanelSwitches_data();
    void bodyFollowsThePanelSwitches();

private:
    // Holds the fake server, the fake chat data, the recorded requests and the list of texts the
    // state showed as messages.
    std::unique_ptr<WorkbenchSession> s_;
    // Started from s_ and reset before it in cleanup, so the state never outlives the session it
    // talks to.
    std::unique_ptr<WorkbenchScreenState> state_;
};

// The state starts by loading the lists and the directory, so every test begins with the fake's
// default lists already in place.
void WorkbenchListsTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    state_ = s_->startState();
    QVERIFY(state_);
    // The tests count the loads they start.
    QVERIFY(WorkbenchSession::stopPeriodicRefresh(*state_));
}

void WorkbenchListsTest::cleanup() {
    state_.reset();
    s_.reset();
}

// These checks follow the fake's default data: four employees, two peers, one group and an unread
// count of 3. The list load is finished when startState returns. The directory may still be
// loading, which is why it is polled with QTRY.
void WorkbenchListsTest::startLoadsTheListsAndTheDirectory() {
    const WorkbenchLists& lists = state_->lists();
    QCOMPARE(lists.des.size(), 4);
    QCOMPARE(lists.des[1].name, QStringLiteral("销售助理·小林"));
    QCOMPARE(lists.peers.size(), 2);
    QCOMPARE(lists.groups.size(), 1);
    QCOMPARE(lists.unreadCount, 3);
    QVERIFY(!lists.listsLoading);
    QTRY_VERIFY(state_->lists().directoryLoaded);
    QCOMPARE(state_->lists().directory.size(), 2);
    QVERIFY(s_->messages.isEmpty());
    // Nothing is open at start: a digital-employee conversation without an employee.
    QCOMPARE(state_->conversation().kind, ConvKind::de);
    QVERIFY(!state_->conversation().de);
    QCOMPARE(state_->edu().grade, QStringLiteral("高二"));
    QCOMPARE(state_->edu().track, QStringLiteral("理科"));
}

// Gives one all-success row, then a 500 for each of the four list calls in both shown and quiet
// form (eight rows). It adds 200 replies that are not usable JSON from the employee call (four
// rows) and one HTML page from the groups call.
void WorkbenchListsTest::listLoadIsAllOrNothing_data() {
    QTest::addColumn<QString>("failing"); // empty: every call succeeds
    QTest::addColumn<QString>("reply");   // what the failing call answers
    QTest::addColumn<bool>("quiet");
    QTest::newRow("all succeed") << QString() << QString() << false;
    // These are the four calls a list load makes; any one failing must leave all four lists
    // untouched.
    for (const char* path : {"/api/chat/digital-employees", "/api/chat/peers", "/api/chat/groups",
                             "/api/notifications/unread-count"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 fails").arg(path)))
            << QString(path) << QStringLiteral("500") << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 fails quietly").arg(path)))
            << QString(path) << QStringLiteral("500") << true;
    }
    // A 200 whose body is not JSON is a failure too, never an empty list.
    for (const char* reply : {"page", "utf8"}) {
        // The "page" reply is an HTML body; the "utf8" reply is a JSON-shaped body with a byte
        // that is not valid UTF-8. Both must count as failures.
        for (const bool quiet : {false, true}) {
            QTest::addRow("employees answer %s%s", reply, quiet ? " quietly" : "")
                << QStringLiteral("/api/chat/digital-employees") << QString(reply) << quiet;
        }
    }
    // A page from a different call than the employees shows the non-JSON check is not tied to one
    // path.
    QTest::newRow("groups answer a page")
        << QStringLiteral("/api/chat/groups") << QStringLiteral("page") << false;
}

// The server's data is changed so a successful load is visible: employees 4→3, peers 2→1, groups
// 1→2, unread 3→9. If any one call fails, the expected values stay at 4, 2, 1 and 3.
void WorkbenchListsTest::listLoadIsAllOrNothing() {
    QFETCH(QString, failing);
    QFETCH(QString, reply);
    QFETCH(bool, quiet);
    // The server's lists change; one of the four calls fails.
    s_->chat->digitalEmployees.removeLast();
    s_->chat->peers.removeLast();
    s_->chat->groups.append(Json{{"id", 22}, {"name", "新群"}});
    s_->chat->unreadCount = 9;
    if (!failing.isEmpty()) {
        // The failing path's handler returns the kind of bad reply the row names. The other three
        // paths keep the fake's normal answers.
        s_->server.on("GET", failing, [reply](const RecordedRequest&) {
            if (reply == QLatin1String("page"))
                return FakeResponse::text(200, "<html><body>Bad Gateway</body></html>");
            if (reply == QLatin1String("utf8"))
                return FakeResponse::raw(200, "[{\"id\":1,\"name\":\"\xff\"}]");
            return FakeResponse::json(500, Json{{"error", "down"}});
        });
    }
    // A quiet load differs from a shown one only in whether a failure is shown as a message. The
    // lists behave the same either way.
    QCoro::waitFor(state_->loadLists(quiet ? WorkbenchScreenState::ListLoad::quiet
                                           : WorkbenchScreenState::ListLoad::shown));

    const WorkbenchLists& lists = state_->lists();
    const bool replaced = failing.isEmpty();
    QCOMPARE(lists.des.size(), replaced ? 3 : 4);
    QCOMPARE(lists.peers.size(), replaced ? 1 : 2);
    QCOMPARE(lists.groups.size(), replaced ? 2 : 1);
    QCOMPARE(lists.unreadCount, replaced ? 9 : 3);
    QVERIFY(!lists.listsLoading);
    // A 500 is reported with its status and body. Both non-JSON replies give the same text, which
    // says the reply is not list data.
    const QString failure = reply == QLatin1String("500")
                                ? QStringLiteral(R"(HTTP 500: {"error":"down"})")
                                : QStringLiteral("服务器回复不是列表数据");
    // A message appears only when a shown load fails; a success or a quiet failure leaves
    // s_->messages empty.
    const QStringList shown =
        replaced || quiet ? QStringList() : QStringList{QStringLiteral("加载列表失败：") + failure};
    QCOMPARE(s_->messages, shown);
}

// The default state is dropped so a new one can be started against a directory handler that fails
// once.
void WorkbenchListsTest::directoryIsAskedForUntilOneLoadSucceeds() {
    // A fresh state whose first directory call fails.
    state_.reset();
    int calls = 0;
    // The handler counts calls by reference. The first call gets a 500, and every later call gets
    // a one-member directory.
    s_->server.on("GET", "/api/directory", [&](const RecordedRequest&) {
        ++calls;
        if (calls == 1)
            return FakeResponse::json(500, Json{{"error", "down"}});
        return FakeResponse::json(
            200, Json::array({Json{{"id", demo::kLina}, {"display_name", "李娜"}}}));
    });
    state_ = s_->startState();
    QVERIFY(state_);
    QVERIFY(WorkbenchSession::stopPeriodicRefresh(*state_));
    // Starting the state made exactly one directory call. It failed, so directoryLoaded stays
    // false.
    QTRY_COMPARE(calls, 1);
    QVERIFY(!state_->lists().directoryLoaded);

    // A list load retries the directory while it is not loaded, even a quiet one. This second call
    // succeeds, so calls reaches 2.
    QCoro::waitFor(state_->loadLists(WorkbenchScreenState::ListLoad::quiet));
    QTRY_VERIFY(state_->lists().directoryLoaded);
    QCOMPARE(calls, 2);
    QCOMPARE(state_->lists().directory.size(), 1);

    // Once loaded it is never asked for again.
    const int listCalls = s_->requestCount("GET", "/api/chat/digital-employees");
    // Two more loads each ask for the employee list once, hence listCalls + 2. The directory count
    // stays at 2 because it is loaded.
    QCoro::waitFor(state_->loadLists(WorkbenchScreenState::ListLoad::quiet));
    QCoro::waitFor(state_->loadLists(WorkbenchScreenState::ListLoad::shown));
    QCOMPARE(s_->requestCount("GET", "/api/chat/digital-employees"), listCalls + 2);
    QCOMPARE(calls, 2);
    QVERIFY(s_->messages.isEmpty()); // directory failures show nothing
}

// Each row gives the employee, the text of the session expected to open, and the history rows
// expected on screen.
void WorkbenchListsTest::digitalEmployeeOpensItsNewestSession_data() {
    QTest::addColumn<qint64>("employee");
    QTest::addColumn<QString>("session"); // empty: none
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("highest id whatever the order")
        << demo::kPlatformAssistantXiaoxing << QStringLiteral("9")
        << QStringList{QStringLiteral("九")};
    QTest::newRow("the other employee's session")
        << demo::kSalesAssistantXiaolin << QStringLiteral("12")
        << QStringList{QStringLiteral("十二")};
    QTest::newRow("no session: empty, no history call")
        << demo::kFinanceClerkAcheng << QString() << QStringList();
}

// The platform assistant owns sessions 9 and 5, with session 5 naming it by id text, and is
// expected to open 9. The sales assistant owns 12, and the finance clerk owns none.
void WorkbenchListsTest::digitalEmployeeOpensItsNewestSession() {
    QFETCH(qint64, employee);
    QFETCH(QString, session);
    QFETCH(QStringList, rows);
    s_->chat->sessions = {
        Json{{"id", 9}, {"digital_employee_id", demo::kPlatformAssistantXiaoxing}},
        Json{{"id", 12}, {"digital_employee_id", demo::kSalesAssistantXiaolin}},
        Json{{"id", 5}, {"digital_employee_id", std::to_string(demo::kPlatformAssistantXiaoxing)}}};
    s_->chat->historyOf("de", 5) = {Json{{"id", 50}, {"role", "user"}, {"content", "五"}}};
    s_->chat->historyOf("de", 9) = {Json{{"id", 90}, {"role", "user"}, {"content", "九"}}};
    s_->chat->historyOf("de", 12) = {Json{{"id", 120}, {"role", "user"}, {"content", "十二"}}};
    // Requests are cleared so the history calls counted below are only those made by the
    // selection.
    s_->server.clearRequests();

    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, employee)));

    const OpenConversation& conv = state_->conversation();
    QCOMPARE(conv.kind, ConvKind::de);
    QCOMPARE(conv.de->id, employee);
    QVERIFY(!conv.peer && !conv.group);
    QCOMPARE(conv.convIdText.value_or(QString()), session);
    QCOMPARE(conv.convId.has_value(), !session.isEmpty());
    QCOMPARE(WorkbenchSession::rowTexts(*state_), rows);
    QVERIFY(!conv.loadingHistory);
    // Counts every path ending in /messages, not just the expected session's, so an employee
    // without a session is shown to make no history call at all.
    int historyCalls = 0;
    for (const RecordedRequest& r : s_->server.requests())
        historyCalls += r.routePath.endsWith(QLatin1String("/messages")) ? 1 : 0;
    QCOMPARE(historyCalls, session.isEmpty() ? 0 : 1);
    if (!session.isEmpty()) {
        QCOMPARE(s_->requestCount("GET", "/api/chat/sessions/" + session + "/messages"), 1);
        QCOMPARE(conv.knownIds, QSet<qint64>{session.toLongLong() * 10});
    }
    QVERIFY(s_->messages.isEmpty());
}

// The sessions list answers 502. The selection still sets the employee, but leaves it with no rows
// and no session id, and shows the prefixed error text.
void WorkbenchListsTest::sessionListFailureShowsItsText() {
    s_->server.on("GET", "/api/chat/sessions", [](const RecordedRequest&) {
        return FakeResponse::json(502, Json{{"error", "gateway"}});
    });
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QCOMPARE(s_->messages,
             QStringList{QStringLiteral(R"(加载会话失败：HTTP 502: {"error":"gateway"})")});
    const OpenConversation& conv = state_->conversation();
    QCOMPARE(conv.de->id, demo::kSalesAssistantXiaolin);
    QVERIFY(conv.entries.isEmpty());
    QVERIFY(!conv.loadingHistory);
    QVERIFY(!conv.convId);
}

// A conversation id of 0 or below counts as no conversation, so no history is requested.
void WorkbenchListsTest::colleagueChatLoadsHistoryOnlyWithAConversation_data() {
    QTest::addColumn<qint64>("conversation");
    QTest::addColumn<int>("rows");
    QTest::newRow("existing conversation") << demo::kLinaChat << 2;
    QTest::newRow("conversation 0") << qint64(0) << 0;
    QTest::newRow("negative conversation") << qint64(-4) << 0;
}

void WorkbenchListsTest::colleagueChatLoadsHistoryOnlyWithAConversation() {
    QFETCH(qint64, conversation);
    QFETCH(int, rows);
    // A copy of the first peer is used, so the lists themselves keep the original conversation id.
    Peer peer = state_->lists().peers.first();
    peer.conversationId = conversation;
    s_->server.clearRequests();
    // The task is not awaited yet. That lets the next check see loadingHistory as it is right
    // after the selection starts.
    auto selecting = state_->selectPeer(peer);
    // The spinner shows only when there is history to load.
    QCOMPARE(state_->conversation().loadingHistory, conversation >= 1);
    QCoro::waitFor(std::move(selecting));
    const OpenConversation& conv = state_->conversation();
    QCOMPARE(conv.kind, ConvKind::dm);
    QCOMPARE(conv.convId.has_value(), conversation >= 1);
    // Colleague chats carry only the numeric convId; convIdText stays empty here.
    QVERIFY(!conv.convIdText);
    QCOMPARE(conv.entries.size(), rows);
    QCOMPARE(
        s_->requestCount("GET", QStringLiteral("/api/chat/peers/%1/messages").arg(conversation)),
        conversation >= 1 ? 1 : 0);
    QVERIFY(!conv.loadingHistory);
}

// Members open nothing when the member is the signed-in user or has no usable id. Existing chats
// are found by numeric id or id text and take their name and department from the peer list. The
// "existing chat" row gives only an id, yet it expects 张伟 and 生产部.
void WorkbenchListsTest::directoryMemberOpensOrStartsAChat_data() {
    QTest::addColumn<QString>("member"); // JSON
    QTest::addColumn<bool>("opens");
    QTest::addColumn<qint64>("conversation"); // of the chat opened, 0 for a new one
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("department");

    QTest::newRow("the signed-in user")
        << QStringLiteral(R"({"id":%1,"display_name":"王管理"})").arg(demo::kAdminWang) << false
        << qint64(0) << QString() << QString();
    QTest::newRow("id neither integer nor integer text")
        << R"({"id":"abc","display_name":"谁"})" << false << qint64(0) << QString() << QString();
    QTest::newRow("no id") << R"({"display_name":"谁"})" << false << qint64(0) << QString()
                           << QString();
    QTest::newRow("existing chat by id text")
        << QStringLiteral(R"({"id":"%1","display_name":"李娜"})").arg(demo::kLina) << true
        << demo::kLinaChat << QStringLiteral("李娜") << QStringLiteral("销售部");
    QTest::newRow("existing chat")
        << QStringLiteral(R"({"id":%1})").arg(demo::kZhangWei) << true << demo::kZhangWeiChat
        << QStringLiteral("张伟") << QStringLiteral("生产部");
    // A new chat's name comes from display_name, then username, then the fixed 同事 when neither is
    // given.
    QTest::newRow("new chat named by display name")
        << R"({"id":7,"display_name":"赵六","username":"zl","department":"研发部"})" << true
        << qint64(0) << QStringLiteral("赵六") << QStringLiteral("研发部");
    QTest::newRow("new chat named by user name")
        << R"({"id":8,"username":"u8"})" << true << qint64(0) << QStringLiteral("u8") << QString();
    QTest::newRow("new chat without a name")
        << R"({"id":9})" << true << qint64(0) << QStringLiteral("同事") << QString();
}

// An employee is opened first and the pane is set to colleagues. This shows that a member that
// opens nothing leaves both the conversation and the pane as they were.
void WorkbenchListsTest::directoryMemberOpensOrStartsAChat() {
    QFETCH(QString, member);
    QFETCH(bool, opens);
    QFETCH(qint64, conversation);
    QFETCH(QString, name);
    QFETCH(QString, department);
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    state_->setPane(PaneMode::colleagues);
    // gen is the conversation's counter: a failed selection leaves it unchanged, and an opened
    // chat raises it by exactly one.
    const int gen = state_->conversation().gen;
    s_->server.clearRequests();

    // Every row's member text is valid JSON, so the parse result is dereferenced without a check.
    QCoro::waitFor(state_->selectMember(*parseJson(member)));

    const OpenConversation& conv = state_->conversation();
    if (!opens) {
        QCOMPARE(conv.gen, gen);
        QCOMPARE(conv.de->id, demo::kSalesAssistantXiaolin);
        QCOMPARE(state_->lists().pane, PaneMode::colleagues);
        return;
    }
    QCOMPARE(conv.gen, gen + 1);
    QCOMPARE(state_->lists().pane, PaneMode::main);
    QCOMPARE(conv.kind, ConvKind::dm);
    QVERIFY(!conv.de);
    QCOMPARE(conv.peer->name, name);
    QCOMPARE(conv.peer->conversationId, conversation);
    QCOMPARE(conv.peer->department.value_or(QString()), department);
    QCOMPARE(conv.convId.has_value(), conversation != 0);
    QCOMPARE(conv.entries.isEmpty(), conversation == 0);
    if (conversation == 0) // a new chat asks the server for nothing
        QVERIFY(s_->server.requests().isEmpty());
}

// Each row gives the employee to open, whether the employee call fails, and the message expected
// instead of opening.
void WorkbenchListsTest::taskSessionOpensItsEmployee_data() {
    QTest::addColumn<qint64>("employee");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("message"); // empty: opens the employee
    QTest::newRow("found") << demo::kSalesAssistantXiaolin << false << QString();
    QTest::newRow("no such employee")
        << qint64(99) << false << QStringLiteral("未找到关联数字员工");
    QTest::newRow("the call fails")
        << demo::kSalesAssistantXiaolin << true
        << QStringLiteral(R"(打开会话失败：HTTP 500: {"error":"down"})");
}

// A group and the groups pane are opened first, so a failed open can be seen to keep both.
void WorkbenchListsTest::taskSessionOpensItsEmployee() {
    QFETCH(qint64, employee);
    QFETCH(bool, fails);
    QFETCH(QString, message);
    QCoro::waitFor(state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    state_->setPane(PaneMode::groups);
    // The fetch only finds the employee; the sidebar's list is not replaced by it.
    s_->chat->digitalEmployees.removeLast();
    if (fails) {
        s_->server.on("GET", "/api/chat/digital-employees", [](const RecordedRequest&) {
            return FakeResponse::json(500, Json{{"error", "down"}});
        });
    }
    // Records each message's display time. The not-found message is expected to show for 4000 ms.
    QList<int> durations;
    connect(state_.get(), &WorkbenchScreenState::messageShown,
            [&](const QString&, int ms) { durations.append(ms); });

    QCoro::waitFor(state_->openTaskSession(employee));

    QCOMPARE(state_->lists().des.size(), 4);
    const OpenConversation& conv = state_->conversation();
    if (message.isEmpty()) {
        QVERIFY(s_->messages.isEmpty());
        QCOMPARE(state_->lists().pane, PaneMode::main);
        QCOMPARE(conv.kind, ConvKind::de);
        QCOMPARE(conv.de->id, employee);
        // The sales employee opens with its session and the two history rows of that session.
        QCOMPARE(conv.convIdText, std::optional<QString>(QString::number(demo::kSalesSession)));
        QCOMPARE(conv.entries.size(), 2);
        return;
    }
    QCOMPARE(s_->messages, QStringList{message});
    if (!fails)
        QCOMPARE(durations, QList<int>{4000});
    // The open conversation stays as it was.
    QCOMPARE(conv.kind, ConvKind::group);
    QCOMPARE(conv.group->id, demo::kStarProjectGroup);
    QCOMPARE(state_->lists().pane, PaneMode::groups);
}

// openDMByConv returns nothing to await, so its history arrival is polled with QTRY.
void WorkbenchListsTest::inboxLinkOpensTheChatOfItsConversation() {
    state_->openDMByConv(demo::kZhangWeiChat);
    QTRY_COMPARE(state_->conversation().entries.size(), 1);
    QCOMPARE(state_->conversation().peer->name, QStringLiteral("张伟"));
    QCOMPARE(state_->conversation().peer->peerId, demo::kZhangWei);

    // A conversation the lists do not know opens under a placeholder colleague.
    s_->chat->historyOf("peer", 77) = {Json{{"id", 700}, {"role", ""}, {"content", "在吗"}}};
    state_->openDMByConv(77);
    QTRY_COMPARE(WorkbenchSession::rowTexts(*state_), QStringList{QStringLiteral("在吗")});
    const Peer& peer = *state_->conversation().peer;
    QCOMPARE(peer.name, QStringLiteral("同事"));
    QCOMPARE(peer.peerId, 0);
    QCOMPARE(peer.conversationId, 77);
    QCOMPARE(state_->conversation().convId, std::optional<qint64>(77));
}

// Priority runs reception, then intelligence, then opening feedback, then feedback. Feedback needs
// its session; without one the body is main.
void WorkbenchListsTest::bodyFollowsThePanelSwitches_data() {
    QTest::addColumn<QString>("on"); // switches: r(eception) i(ntel) o(pening) f(eedback) s(ession)
    QTest::addColumn<int>("body");
    QTest::newRow("none") << "" << int(WorkbenchBody::main);
    // contains only looks for letters, so the space in the switch text has no effect.
    QTest::newRow("reception over everything") << "rio fs" << int(WorkbenchBody::reception);
    QTest::newRow("intelligence over feedback") << "iofs" << int(WorkbenchBody::intelligence);
    QTest::newRow("opening feedback shows the spinner")
        << "ofs" << int(WorkbenchBody::feedbackOpening);
    QTest::newRow("feedback with its session") << "fs" << int(WorkbenchBody::feedback);
    QTest::newRow("feedback without a session") << "f" << int(WorkbenchBody::main);
}

// Builds PanelsState from the letters and compares bodyFor's result as int, matching the data
// column's type.
void WorkbenchListsTest::bodyFollowsThePanelSwitches() {
    QFETCH(QString, on);
    QFETCH(int, body);
    PanelsState panels;
    panels.receptionOpen = on.contains('r');
    panels.intelOpen = on.contains('i');
    panels.feedbackOpening = on.contains('o');
    panels.feedbackOpen = on.contains('f');
    if (on.contains('s'))
        panels.feedbackSession = FeedbackSession{7, QStringLiteral("guest")};
    QCOMPARE(int(bodyFor(panels)), body);
}

// The test runs without a GUI application, since nothing here shows a window.
QTEST_GUILESS_MAIN(WorkbenchListsTest)
#include "tst_workbench_lists.moc"
