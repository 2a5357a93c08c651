// The user's server event stream and the periodic refresh of the workbench model, against the
// fake server.

#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"

#include <QElapsedTimer>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The demo sessions as the server's events spell them.
const std::string kSalesSessionText = std::to_string(demo::kSalesSession);
// The event stream sends session ids as strings, so these are compared as text.
const std::string kAssistantSessionText = std::to_string(demo::kPlatformAssistantSession);

// A reply that answers 200, sends no frames and stays open until the test pushes frames, cuts it
// or finishes it.
FakeReplyScript heldOpen() {
    return FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
}

// Rows as "text#id" ("#-" without an id), a colleague's row marked "(colleague)".
QStringList rowsWithIds(const WorkbenchScreenState& state, qsizetype from = 0) {
    // Rows with no message are the approval entries. A report gets a prefix, and the "(colleague)"
    // mark is added only for a message that is not the user's and has no role. For example, the
    // user's "hi" reads "hi#-" until a sync gives it id 501, and then "hi#501".
    QStringList out;
    const QList<ChatEntryPtr>& entries = state.conversation().entries;
    for (qsizetype i = from; i < entries.size(); ++i) {
        const std::optional<Message>& m = entries[i]->message;
        if (!m) {
            out << QStringLiteral("approval");
            continue;
        }
        QString text = m->isReport() ? QStringLiteral("report:") + m->content : m->content;
        if (!state.isMine(*m) && m->role.isEmpty())
            text += QStringLiteral("(colleague)");
        out << text + QLatin1Char('#') + (m->id ? QString::number(*m->id) : QStringLiteral("-"));
    }
    return out;
}

// Starts from a dm chat_sync for the sales session. Any given field replaces the default, so a row
// can move the event to another session or to the peer scope.
Json sync(Json fields) {
    Json data{{"type", "chat_sync"}, {"scope", "dm"}, {"sessionId", kSalesSessionText}};
    for (auto& [key, value] : fields.items())
        data[key] = value;
    return data;
}

} // namespace

// Every test runs against the fake server with the event stream open and the periodic refresh
// stopped. The refresh test builds a session of its own.
class WorkbenchEventsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void chatSyncInTheOpenSession_data();
    void chatSyncInTheOpenSession();
    void streamingReplyTakesTheServersCopy();
    void groupSyncMatchesOwnCopyAndAddsColleaguesOnce();
    void deDmShowsOnlyInItsSession_data();
    void deDmShowsOnlyInItsSession();
    void questionForTheOpenConversationOpensItsSheet();
    void questionForAnotherConversationWaits();
    void questionResolvedElsewhereEchoesOnce();
    void dispatcherReloadsTheLists_data();
    void dispatcherReloadsTheLists();
    void refreshRunsEveryTenSecondsExceptWhileBusy();
    void liveEventsResumeAfterADrop();
    void eventStreamIsNotReopenedAfterDisposal();
    void burstOfEventsRunsOneListLoadAtATime();

private:
    // Requests for the digital-employee list count as list loads.
    int listLoads() const { return s_->requestCount("GET", "/api/chat/digital-employees"); }
    // The reloads started so far, once a last reload has gone after them.
    int settledLoads() {
        // List loads run one at a time, so when this quiet load has answered, every earlier load
        // has started. Subtracting the quiet load itself gives the loads counted before it; with 3
        // requests recorded afterwards, the result is 2.
        QCoro::waitFor(state_->loadLists(WorkbenchScreenState::ListLoad::quiet));
        return listLoads() - 1;
    }
    void sendText(const QString& text) {
        state_->setComposerText(text);
        QCoro::waitFor(state_->send());
    }
    // Events are handled in the order they come: once a marker appended after them shows, every
    // earlier event has been handled.
    void pushAndSettle(const QList<Json>& events);

    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<WorkbenchScreenState> state_;
    int markers_ = 0;
};

void WorkbenchEventsTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    state_ = s_->startState();
    QVERIFY(state_);
    // Waits until the event stream is open, so pushed events are received.
    QTRY_COMPARE(s_->chat->openEventStreams(), 1);
    // The tests count the list loads that events start (the refresh's own test starts a
    // session of its own).
    QVERIFY(WorkbenchSession::stopPeriodicRefresh(*state_));
    // Markers are numbered afresh for each test, so each marker id is unique within it.
    markers_ = 0;
}

void WorkbenchEventsTest::cleanup() {
    state_.reset();
    s_.reset();
}

void WorkbenchEventsTest::pushAndSettle(const QList<Json>& events) {
    // Pushes the events in the order given, ahead of the marker.
    for (const Json& event : events)
        s_->chat->pushEvent(event);
    const QString marker = QStringLiteral("marker%1").arg(++markers_);
    // The marker is a resolved-question event with a unique toolCallId. Once the state records it
    // as handled, every earlier event has been handled.
    s_->chat->pushEvent(Json{{"type", "agent_question_resolved"}, {"toolCallId", utf8(marker)}});
    QTRY_VERIFY(state_->questions().handled.contains(marker));
}

void WorkbenchEventsTest::chatSyncInTheOpenSession_data() {
    QTest::addColumn<QList<Json>>("events");
    QTest::addColumn<QStringList>("rows"); // the rows after the two of the history

    // The user's message and the reply as first shown, before any sync has given them ids.
    const QStringList untouched{"hi#-", "答#-"};
    QTest::newRow("own message gets its id")
        << QList<Json>{sync({{"messageId", 501}, {"senderType", "user"}, {"content", "hi"}})}
        << QStringList{"hi#501", "答#-"};
    // A messageId given as a string is accepted, and the exercise marker stored with the content
    // still matches the shown "hi".
    QTest::newRow("own message as stored with its exercise marker")
        << QList<Json>{sync(
               {{"messageId", "501"}, {"senderType", "user"}, {"content", "[[EX:12]] hi"}})}
        << QStringList{"hi#501", "答#-"};
    // A trailing newline in the server's copy does not stop it from matching the finished reply.
    QTest::newRow("finished reply gets its id")
        << QList<Json>{sync({{"messageId", 502}, {"senderType", "agent"}, {"content", "答\n"}})}
        << QStringList{"hi#-", "答#502"};
    // Two events with the same new id and text add one row.
    QTest::newRow("reply with another text is added once")
        << QList<Json>{sync({{"messageId", 503}, {"senderType", "agent"}, {"content", "另一条"}}),
                       sync({{"messageId", 503}, {"senderType", "agent"}, {"content", "另一条"}})}
        << QStringList{"hi#-", "答#-", "另一条#503"};
    // A digital-employee session has no colleagues: any sender id the server gives is the user.
    QTest::newRow("own message with another sender id")
        << QList<Json>{sync(
               {{"messageId", 508}, {"senderType", "user"}, {"senderId", "0"}, {"content", "hi"}})}
        << QStringList{"hi#508", "答#-"};
    // A user message this client never showed is added once, at the end.
    QTest::newRow("message not shown yet is added once")
        << QList<Json>{sync(
                           {{"messageId", 504}, {"senderType", "user"}, {"content", "手机上发的"}}),
                       sync(
                           {{"messageId", 504}, {"senderType", "user"}, {"content", "手机上发的"}})}
        << QStringList{"hi#-", "答#-", "手机上发的#504"};
    // The exercise marker is removed from the row of an added message.
    QTest::newRow("message not shown yet with its exercise marker")
        << QList<Json>{sync({{"messageId", 509},
                             {"senderType", "user"},
                             {"content", "手机上问的这道题\n[[EX:7]]"}})}
        << QStringList{"hi#-", "答#-", "手机上问的这道题#509"};
    // An id that already belongs to a history row changes nothing.
    QTest::newRow("id already shown") << QList<Json>{sync({{"messageId", demo::kSalesAnswerMessage},
                                                           {"senderType", "agent"},
                                                           {"content", "答"}})}
                                      << untouched;
    // An id of 0, a non-numeric id and a missing id are all ignored.
    QTest::newRow("no usable id")
        << QList<Json>{sync({{"messageId", 0}, {"senderType", "user"}, {"content", "hi"}}),
                       sync({{"messageId", "x"}, {"senderType", "user"}, {"content", "hi"}}),
                       sync({{"senderType", "user"}, {"content", "hi"}})}
        << untouched;
    // The empty event with id 505 is skipped. The next event with that id then matches the reply.
    QTest::newRow("empty content is not recorded")
        << QList<Json>{sync({{"messageId", 505}, {"senderType", "agent"}, {"content", ""}}),
                       sync({{"messageId", 505}, {"senderType", "agent"}, {"content", "答"}})}
        << QStringList{"hi#-", "答#505"};
    // A sync for another session leaves the open one untouched.
    QTest::newRow("other session") << QList<Json>{sync({{"messageId", 506},
                                                        {"sessionId", kAssistantSessionText},
                                                        {"senderType", "user"},
                                                        {"content", "hi"}})}
                                   << untouched;
    // A sync in the peer scope leaves the open session untouched.
    QTest::newRow("colleague chat")
        << QList<Json>{sync({{"messageId", 507},
                             {"scope", "peer"},
                             {"conversationId", std::to_string(demo::kLinaChat)},
                             {"senderType", "user"},
                             {"content", "hi"}})}
        << untouched;
}

void WorkbenchEventsTest::chatSyncInTheOpenSession() {
    QFETCH(QList<Json>, events);
    QFETCH(QStringList, rows);
    // The reply arrives as one token. The sent text carries an exercise marker, and the rows below
    // show it without the marker.
    s_->chat->replies[demo::kSalesAssistantXiaolin] = tokenReply(QStringLiteral("答"));
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    sendText(QStringLiteral("[[EX:12]] hi"));
    QTRY_VERIFY(!state_->busy());
    // Rows from index 2 skip the two history rows.
    QCOMPARE(rowsWithIds(*state_, 2), (QStringList{"hi#-", "答#-"}));

    pushAndSettle(events);
    QCOMPARE(rowsWithIds(*state_, 2), rows);
}

void WorkbenchEventsTest::streamingReplyTakesTheServersCopy() {
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    sendText(QStringLiteral("写周报"));
    QTRY_VERIFY(s_->chat->running.count(QStringLiteral("de:%1").arg(demo::kSalesSession)));
    std::shared_ptr<FakeStream> stream =
        s_->chat->running.at(QStringLiteral("de:%1").arg(demo::kSalesSession));
    stream->push(chat_frames::token("草稿"));
    QTRY_COMPARE(state_->streamingEntry()->message->content, QStringLiteral("草稿"));
    const ChatEntryPtr before = state_->streamingEntry();

    pushAndSettle(
        {sync({{"messageId", 601}, {"senderType", "agent"}, {"content", "服务器的周报"}})});
    // The sync replaces the streaming entry with a new entry object that keeps the old key, takes
    // id 601 and the server's text, and stays last.
    const ChatEntryPtr copy = state_->streamingEntry();
    QVERIFY(copy != before);
    QCOMPARE(copy->key, before->key);
    QCOMPARE(copy->message->id, std::optional<qint64>(601));
    QCOMPARE(state_->conversation().entries.last(), copy);
    QCOMPARE(rowsWithIds(*state_, 2), (QStringList{"写周报#-", "服务器的周报#601"}));

    // Later tokens extend the server's text; "done" finishes the same row.
    stream->push(chat_frames::token("（续）"));
    // A token after the sync extends the server's text, not the earlier draft.
    QTRY_COMPARE(state_->streamingEntry()->message->content, QStringLiteral("服务器的周报（续）"));
    stream->push(chat_frames::done(Json{{"reply", "服务器的周报（续）"}}));
    QTRY_VERIFY(!state_->busy());
    // Replaying the shorter server copy after done keeps the finished text and its id.
    pushAndSettle(
        {sync({{"messageId", 601}, {"senderType", "agent"}, {"content", "服务器的周报"}})});
    QCOMPARE(rowsWithIds(*state_, 2), (QStringList{"写周报#-", "服务器的周报（续）#601"}));
}

void WorkbenchEventsTest::groupSyncMatchesOwnCopyAndAddsColleaguesOnce() {
    // The message is sent in a group, so colleagues' rows can arrive in the same conversation.
    QCoro::waitFor(state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    sendText(QStringLiteral("今天开会"));
    QTRY_VERIFY(!state_->busy());
    const qsizetype shown = state_->conversation().entries.size();
    // The rows after the history, as shown before any sync.
    const QStringList mine = rowsWithIds(*state_, 2);

    // Builds a group sync from a user, with the sender's id and a display name.
    const auto groupSync = [](int id, qint64 sender, const char* content) {
        return Json{{"type", "chat_sync"},
                    {"scope", "group"},
                    {"conversationId", std::to_string(demo::kStarProjectGroup)},
                    {"messageId", id},
                    {"senderType", "user"},
                    {"senderId", sender},
                    {"senderName", "李娜"},
                    {"content", content}};
    };
    // A colleague writes the same words as the user's unsynchronised message: not its copy.
    pushAndSettle({groupSync(701, demo::kLina, "今天开会"), groupSync(701, demo::kLina, "今天开会"),
                   groupSync(702, demo::kAdminWang, "今天开会"),
                   Json{{"type", "chat_sync"},
                        {"scope", "group"},
                        {"conversationId", "22"},
                        {"messageId", 703},
                        {"senderType", "user"},
                        {"content", "别的群"}}});
    QStringList expected = mine;
    // The user's own event, with the user's sender id, gives the unsynchronised row its id 702.
    expected[0] = QStringLiteral("今天开会#702");
    expected << QStringLiteral("今天开会(colleague)#701");
    QCOMPARE(rowsWithIds(*state_, 2), expected);
    // Lina's message adds exactly one row, however many times it arrives.
    QCOMPARE(state_->conversation().entries.size(), shown + 1);
    const Message& colleague = *state_->conversation().entries.last()->message;
    QCOMPARE(colleague.senderId, std::optional<qint64>(demo::kLina));
    QCOMPARE(colleague.senderName, std::optional<QString>("李娜"));
    QVERIFY(!state_->isMine(colleague));
}

void WorkbenchEventsTest::deDmShowsOnlyInItsSession_data() {
    QTest::addColumn<Json>("event");
    QTest::addColumn<QStringList>("rows");
    // Every row starts from a de_dm event for Xiaolin's sales session and changes one field.
    const Json base{{"type", "de_dm"},
                    {"deId", demo::kSalesAssistantXiaolin},
                    {"sessionId", kSalesSessionText}};
    Json report = base;
    report["content"] = "本周报告已生成";
    report["msgType"] = "report";
    Json plain = base;
    plain["content"] = "提醒：明天交周报";
    Json other = report;
    other["sessionId"] = kAssistantSessionText;
    Json otherDe = report;
    // The other employee's id is given as a string.
    otherDe["deId"] = std::to_string(demo::kPlatformAssistantXiaoxing);
    Json empty = base;
    empty["content"] = "";
    QTest::newRow("report of the open session") << report << QStringList{"report:本周报告已生成#-"};
    QTest::newRow("message of the open session") << plain << QStringList{"提醒：明天交周报#-"};
    QTest::newRow("another session") << other << QStringList{};
    QTest::newRow("another employee") << otherDe << QStringList{};
    QTest::newRow("empty") << empty << QStringList{};
}

void WorkbenchEventsTest::deDmShowsOnlyInItsSession() {
    QFETCH(Json, event);
    QFETCH(QStringList, rows);
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    const int loads = settledLoads();
    pushAndSettle({event});
    QCOMPARE(rowsWithIds(*state_, 2), rows);
    // Each event also starts a list reload, whether or not it adds a row.
    QCOMPARE(settledLoads(), loads + 2); // the event's reload and the settling one
}

void WorkbenchEventsTest::questionForTheOpenConversationOpensItsSheet() {
    QStringList requested;
    QObject scope;
    // Records each sheet request as "toolCallId@request".
    connect(
        state_.get(), &WorkbenchScreenState::questionSheetRequested, &scope,
        [&](const PendingQuestion& q) { requested << q.toolCallId + '@' + jsonText(q.request); });
    // The finance employee has no session yet: the question names the one it runs in.
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kFinanceClerkAcheng)));
    // No session yet: the question's conversationId supplies it.
    QVERIFY(!state_->conversation().convIdText);
    const Json request{{"questions", Json::array({Json{{"question", "选哪个？"}}})}};
    // q1 carries a numeric conversation id. q2 carries the same id as a string and no employee.
    // The second q1 is a duplicate, and q3 has no request.
    pushAndSettle({Json{{"type", "agent_question"},
                        {"toolCallId", "q1"},
                        {"request", request},
                        {"conversationId", 555},
                        {"deId", std::to_string(demo::kFinanceClerkAcheng)}},
                   Json{{"type", "agent_question"},
                        {"toolCallId", "q2"},
                        {"request", "第二个"},
                        {"conversationId", "555"}},
                   Json{{"type", "agent_question"},
                        {"toolCallId", "q1"},
                        {"request", "重复"},
                        {"deId", std::to_string(demo::kFinanceClerkAcheng)}},
                   Json{{"type", "agent_question"},
                        {"toolCallId", "q3"},
                        {"deId", std::to_string(demo::kFinanceClerkAcheng)}}});
    // The open conversation takes the question's id, as text.
    QCOMPARE(state_->conversation().convIdText, std::optional<QString>("555"));
    // The first shows at once; the second waits behind it.
    QCOMPARE(requested, QStringList{"q1@" + jsonText(request)});
    QVERIFY(state_->questions().sheetOpen);
    QCOMPARE(state_->questions().shownId, std::optional<QString>("q1"));
    // The shown question stays at the head of the waiting list.
    QCOMPARE(state_->questions().waiting, (QStringList{"q1", "q2"}));
    QVERIFY(state_->questions().pending.at("q2").request == Json("第二个"));
    QVERIFY(!state_->questions().pending.count("q3")); // no request
    // No message was shown to the user for any of these questions.
    QVERIFY(s_->messages.isEmpty());
}

void WorkbenchEventsTest::questionForAnotherConversationWaits() {
    int requested = 0;
    QObject scope;
    connect(state_.get(), &WorkbenchScreenState::questionSheetRequested, &scope,
            [&] { ++requested; });
    QList<int> durations;
    connect(state_.get(), &WorkbenchScreenState::messageShown, &scope,
            [&](const QString&, int ms) { durations << ms; });
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // Taken after the DE is selected, so only the question's reload is counted below.
    const int loads = settledLoads();
    s_->chat->pushEvent(Json{{"type", "agent_question"},
                             {"toolCallId", "q9"},
                             {"request", Json::object()},
                             {"conversationId", kAssistantSessionText},
                             {"deId", std::to_string(demo::kPlatformAssistantXiaoxing)}});
    QTRY_VERIFY(state_->questions().pending.count("q9"));
    // A question for another conversation shows one message for 3000 ms instead of a sheet, and is
    // stored as pending without entering the waiting list.
    QCOMPARE(s_->messages, QStringList{"数字员工发来选择项，请切换到对应会话回答"});
    QCOMPARE(durations, QList<int>{3000});
    QVERIFY(state_->questions().waiting.isEmpty());
    QVERIFY(!state_->questions().sheetOpen);
    QCOMPARE(settledLoads(), loads + 2); // the event's reload and the earlier settling one
    QCOMPARE(requested, 0);
    // The open conversation keeps the sales session.
    QCOMPARE(state_->conversation().convIdText,
             std::optional<QString>(QString::number(demo::kSalesSession)));
}

void WorkbenchEventsTest::questionResolvedElsewhereEchoesOnce() {
    QStringList closed;
    QObject scope;
    connect(state_.get(), &WorkbenchScreenState::questionSheetClosed, &scope,
            [&](const QString& id) { closed << id; });
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    const Json resolved{
        {"type", "agent_question_resolved"}, {"toolCallId", "q1"}, {"answerText", "选 A"}};
    // The question is put and then resolved twice. Only the first resolution closes its sheet.
    pushAndSettle({Json{{"type", "agent_question"},
                        {"toolCallId", "q1"},
                        {"request", Json::object()},
                        {"deId", std::to_string(demo::kSalesAssistantXiaolin)}},
                   resolved, resolved});
    QCOMPARE(closed, QStringList{"q1"});
    QVERIFY(!state_->questions().sheetOpen);
    QVERIFY(!state_->questions().shownId);
    QVERIFY(!state_->questions().pending.count("q1"));
    QVERIFY(state_->questions().waiting.isEmpty());
    QVERIFY(state_->questions().handled.contains("q1"));
    // The answer text is added as the user's own row, with no id yet.
    QCOMPARE(rowsWithIds(*state_, 2), QStringList{"选 A#-"});
    QVERIFY(state_->isMine(*state_->conversation().entries.last()->message));

    // Handled now: a question with that id is not put again.
    pushAndSettle({Json{{"type", "agent_question"},
                        {"toolCallId", "q1"},
                        {"request", Json::object()},
                        {"deId", std::to_string(demo::kSalesAssistantXiaolin)}}});
    // A new question with a handled id is neither stored nor shown.
    QVERIFY(!state_->questions().pending.count("q1"));
    QCOMPARE(closed, QStringList{"q1"});
}

void WorkbenchEventsTest::dispatcherReloadsTheLists_data() {
    QTest::addColumn<Json>("data");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("reloads");
    // Rows whose type or event name asks for the lists expect one reload. A row with an unknown
    // type and no name expects none.
    QTest::newRow("presence") << Json{{"type", "device_presence"}} << QByteArray() << 1;
    QTest::newRow("notification type") << Json{{"type", "notification"}} << QByteArray() << 1;
    QTest::newRow("event type") << Json{{"type", "event"}} << QByteArray("message") << 1;
    QTest::newRow("named notification, unknown type")
        << Json{{"type", "whatever"}} << QByteArray("notification") << 1;
    // An event named "notification" reloads even when its data is not a map.
    QTest::newRow("named notification, no map") << Json(7) << QByteArray("notification") << 1;
    QTest::newRow("unknown type") << Json{{"type", "whatever"}} << QByteArray() << 0;
    QTest::newRow("no type") << Json{{"id", 3}} << QByteArray() << 0;
}

void WorkbenchEventsTest::dispatcherReloadsTheLists() {
    QFETCH(Json, data);
    QFETCH(QByteArray, name);
    QFETCH(int, reloads);
    const int loads = settledLoads();
    // The event goes out with the given name. pushAndSettle({}) then sends only a marker, so the
    // event has been handled before the count below.
    s_->chat->pushEvent(data, name);
    pushAndSettle({});
    // The extra one is the settling load taken before the event.
    QCOMPARE(settledLoads(), loads + reloads + 1);
}

void WorkbenchEventsTest::refreshRunsEveryTenSecondsExceptWhileBusy() {
    // A session of its own with a faster clock: the 10 s tick runs every 500 ms.
    state_.reset();
    s_.reset();
    // A time scale of 0.05 turns the 10 s tick into 500 ms.
    s_ = std::make_unique<WorkbenchSession>(0.05);
    QList<std::shared_ptr<FakeStream>> streams;
    QObject scope;
    connect(&s_->server, &FakeTenantServer::streamStarted, &scope,
            [&](const std::shared_ptr<FakeStream>& stream) { streams << stream; });
    state_ = s_->startState();
    QVERIFY(state_);
    // The refresh timer is found by its object name.
    QTimer* timer = state_->findChild<QTimer*>(QStringLiteral("workbenchPoll"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 500);
    int ticks = 0;
    connect(timer, &QTimer::timeout, &scope, [&] { ++ticks; });

    const int loads = listLoads();
    // At least two list loads within 5 s show that the ticks start loads.
    QTRY_VERIFY_WITH_TIMEOUT(listLoads() >= loads + 2, 5000);

    // While a reply streams, the ticks do nothing.
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    sendText(QStringLiteral("慢慢写"));
    QTRY_VERIFY(s_->chat->running.count(QStringLiteral("de:%1").arg(demo::kSalesSession)));
    // Taken once the reply is running, so any load a tick started would show above this count.
    const int busyLoads = settledLoads();
    ticks = 0;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 5000);
    QVERIFY(state_->busy());
    // The only load since then is the settling one, so none of the ticks loaded while busy.
    QCOMPARE(listLoads(), busyLoads + 1);

    // Disposal stops the refresh.
    state_->dispose();
    QVERIFY(!timer->isActive());
    // The held-open reply stream is cut, so it does not stay open after the test.
    s_->chat->running.at(QStringLiteral("de:%1").arg(demo::kSalesSession))->cut();
}

void WorkbenchEventsTest::liveEventsResumeAfterADrop() {
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QElapsedTimer sinceEnd;
    QList<qint64> opensAt;
    QObject scope;
    // Records when each request to the events endpoint reaches the server.
    connect(&s_->server, &FakeTenantServer::requestReceived, &scope,
            [&](const RecordedRequest& request) {
                if (request.routePath == QLatin1String("/api/events"))
                    opensAt << sinceEnd.elapsed();
            });
    const auto liveMessage = [](const char* text) {
        return Json{{"type", "de_dm"},
                    {"deId", demo::kSalesAssistantXiaolin},
                    {"sessionId", kSalesSessionText},
                    {"content", text}};
    };

    // The server ends the stream: it is opened again 5 s later (500 ms at the session's scale).
    sinceEnd.start();
    s_->server.lastStream()->finish();
    QTRY_COMPARE_WITH_TIMEOUT(opensAt.size(), 1, 5000);
    // The reopen waited at least 450 ms, within tolerance of the 500 ms delay.
    QVERIFY2(opensAt[0] >= 450, qPrintable(QString::number(opensAt[0])));
    QTRY_COMPARE(s_->chat->openEventStreams(), 1);
    pushAndSettle({liveMessage("又来了")});
    QCOMPARE(rowsWithIds(*state_, 2), QStringList{"又来了#-"});

    // The server goes away for a while (the stream is cut, connections are refused) and then
    // answers again: live events resume, through one subscription (each message shows once).
    s_->server.close();
    // The server stays closed for three reopen delays before it answers again.
    QTest::qWait(1500); // three reopen delays
    QVERIFY(s_->server.reopen());
    QTRY_COMPARE_WITH_TIMEOUT(s_->chat->openEventStreams(), 1, 10000);
    // opensAt counts only requests the server received, so one open was recorded after the server
    // came back.
    QCOMPARE(opensAt.size(), 2);
    pushAndSettle({liveMessage("再来")});
    // Each live message shows once, which rules out a second subscription.
    QCOMPARE(rowsWithIds(*state_, 2), (QStringList{"又来了#-", "再来#-"}));
}

void WorkbenchEventsTest::eventStreamIsNotReopenedAfterDisposal() {
    // The reopen timer is found by its object name.
    QTimer* reopen = state_->findChild<QTimer*>(QStringLiteral("workbenchEventsReopen"));
    QVERIFY(reopen);
    QCOMPARE(reopen->interval(), 500); // 5 s at the session's scale
    const int opened = s_->requestCount("GET", "/api/events");
    s_->server.lastStream()->cut();
    QTRY_VERIFY(reopen->isActive());
    state_->dispose();
    // Disposal stops a pending reopen before it fires.
    QVERIFY(!reopen->isActive());
    // Well past the reopen delay: nothing more was asked for.
    QTest::qWait(3 * reopen->interval());
    QCOMPARE(s_->requestCount("GET", "/api/events"), opened);
}

void WorkbenchEventsTest::burstOfEventsRunsOneListLoadAtATime() {
    // Each server answer is delayed 300 ms, so overlapping loads would start less than that apart.
    constexpr int delay = 300;
    QList<qint64> loadsAt;
    QElapsedTimer clock;
    clock.start();
    QObject scope;
    connect(&s_->server, &FakeTenantServer::requestReceived, &scope,
            [&](const RecordedRequest& request) {
                if (request.routePath == QLatin1String("/api/chat/digital-employees"))
                    loadsAt << clock.elapsed();
            });
    s_->server.setDefaultDelay(delay);

    // 50 events that each ask for the lists: one load runs, the others share one after it.
    pushAndSettle(QList<Json>(50, Json{{"type", "device_presence"}}));
    // The first event starts a load, and the other 49 share one load after it.
    QTRY_COMPARE(loadsAt.size(), 2);
    // A load asked for while that one runs comes after it.
    QCoro::waitFor(state_->loadLists(WorkbenchScreenState::ListLoad::quiet));
    QCOMPARE(loadsAt.size(), 3);
    for (qsizetype i = 1; i < loadsAt.size(); ++i)
        QVERIFY2(loadsAt[i] - loadsAt[i - 1] >= delay * 9 / 10,
                 qPrintable(QStringLiteral("load %1 started %2 ms after the one before")
                                .arg(i)
                                .arg(loadsAt[i] - loadsAt[i - 1])));
    // The delay is restored to 0. No load is left running.
    s_->server.setDefaultDelay(0);
    QVERIFY(!state_->lists().listsLoading);
}

QTEST_MAIN(WorkbenchEventsTest)
#include "tst_workbench_events.moc"
