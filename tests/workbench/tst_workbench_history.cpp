// History pages, the generation guard, the loading watchdog and the scroll loops of the
// workbench model.

#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

const QString kSalesHistoryPath =
    QStringLiteral("/api/chat/sessions/%1/messages").arg(demo::kSalesSession);
const QString kGroupHistoryPath =
    QStringLiteral("/api/chat/groups/%1/messages").arg(demo::kStarProjectGroup);

Json message(qint64 id, const QString& text) {
    return Json{{"id", id}, {"role", "user"}, {"content", utf8(text)}};
}

QList<Json> messages(qint64 from, qint64 to) {
    QList<Json> out;
    for (qint64 id = from; id <= to; ++id)
        out << message(id, QString::number(id));
    return out;
}

QStringList numbers(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

} // namespace

class WorkbenchHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void staleResultsLeaveNoTrace_data();
    void staleResultsLeaveNoTrace();
    void failedPageShowsItsTextAndKeepsTheRows();
    void watchdogActsOnlyWhileTheSameGenerationLoads_data();
    void watchdogActsOnlyWhileTheSameGenerationLoads();
    void olderPagesGoBeforeTheRowsAtTheAnchor();
    void aPageIsNotLoadedTwiceAtOnce();
    void mergedPagesShowEachMessageOnce();
    void switchClearsTheOlderHistoryFlag();
    void storedExerciseMarkersAreHidden();
    void scrollLoopFollowsTheEnd_data();
    void scrollLoopFollowsTheEnd();

private:
    // Holds the session for the running test; it is rebuilt in every test function and reset in
    // cleanup, so each data row starts with a fresh fake server and state.
    std::unique_ptr<WorkbenchSession> s_;
};

// Runs after every test function and data row, dropping the session so no handler or pending delay
// carries over to the next one.
void WorkbenchHistoryTest::cleanup() {
    s_.reset();
}

// Each row picks which request is delayed and whether it answers with success or a 500 error; the
// test expects none of these late outcomes to show.
void WorkbenchHistoryTest::staleResultsLeaveNoTrace_data() {
    QTest::addColumn<QString>("slowPath");
    QTest::addColumn<int>("status");
    QTest::newRow("session list") << QStringLiteral("/api/chat/sessions") << 200;
    QTest::newRow("session list fails") << QStringLiteral("/api/chat/sessions") << 500;
    QTest::newRow("history page") << kSalesHistoryPath << 200;
    QTest::newRow("history page fails") << kSalesHistoryPath << 500;
    QTest::newRow("group page") << kGroupHistoryPath << 200;
}

// The delayed result belongs to a conversation that has been left by the time it arrives. Every
// field of the open conversation and the message list must match the fast direct chat alone.
void WorkbenchHistoryTest::staleResultsLeaveNoTrace() {
    QFETCH(QString, slowPath);
    QFETCH(int, status);
    s_ = std::make_unique<WorkbenchSession>();
    auto state = s_->startState();
    QVERIFY(state);
    FakeChatApi* chat = s_->chat.get();
    // The handler captures by value and builds one of three replies: an error body, the fake's
    // session list, or a page holding id 500 with hasMore true. Any of these would be visible if
    // the state applied it, and each comes 300 ms late.
    s_->server.on("GET", slowPath, [=](const RecordedRequest& request) {
        FakeResponse response =
            status != 200 ? FakeResponse::json(status, Json{{"error", "late"}})
            : slowPath.endsWith(QLatin1String("/sessions"))
                ? FakeResponse::json(200, jsonArray(chat->sessions))
                : FakeResponse::json(200, Json{{"messages", Json::array({message(500, "迟到")})},
                                               {"hasMore", true}});
        Q_UNUSED(request);
        return response.withDelay(300);
    });

    // The slow conversation opens first, the colleague chat right after it.
    auto slow = slowPath.contains(QLatin1String("groups"))
                    ? state->selectGroup(WorkbenchSession::group(*state, demo::kStarProjectGroup))
                    : state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin));
    // The switch comes once the slow request is on its way.
    QTRY_COMPARE(s_->requestCount("GET", slowPath), 1);
    // The assertions below show that peers[1] is the direct chat whose conversation is
    // kZhangWeiChat.
    auto fast = state->selectPeer(state->lists().peers[1]);
    // Waiting for the fast task first means the slow reply can only land after the switch has
    // finished.
    QCoro::waitFor(std::move(fast));
    QCoro::waitFor(std::move(slow)); // the late result has come and gone

    // The single row, hasMore false and beforeId and knownIds equal to the one stored message show
    // that id 500 and its hasMore flag were not merged in.
    const OpenConversation& conv = state->conversation();
    QCOMPARE(conv.kind, ConvKind::dm);
    QCOMPARE(conv.peer->conversationId, demo::kZhangWeiChat);
    QCOMPARE(conv.convId, std::optional<qint64>(demo::kZhangWeiChat));
    QVERIFY(!conv.convIdText);
    QCOMPARE(WorkbenchSession::rowTexts(*state), QStringList{QStringLiteral("这批货周四能发出")});
    QVERIFY(!conv.hasMore);
    QCOMPARE(conv.beforeId, std::optional<qint64>(demo::kZhangWeiChatMessage));
    QCOMPARE(conv.knownIds, QSet<qint64>{demo::kZhangWeiChatMessage});
    QVERIFY(!conv.loadingHistory);
    // The session collects every shown message here; it stays empty even in the failing rows, so
    // the late error raised no text.
    QVERIFY(s_->messages.isEmpty());
}

// A failed older page must report its status and body while keeping the loaded rows and leaving
// another attempt possible.
void WorkbenchHistoryTest::failedPageShowsItsTextAndKeepsTheRows() {
    s_ = std::make_unique<WorkbenchSession>();
    auto state = s_->startState();
    QVERIFY(state);
    // A page size of 1 makes the first page report more history, so loadHistory actually sends a
    // request.
    s_->chat->pageSize = 1;
    QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    QCOMPARE(state->conversation().entries.size(), 1);
    // The prefix match also catches the same path when it carries the beforeId query.
    s_->server.onPrefix("GET", kSalesHistoryPath,
                        [](const RecordedRequest&) { return FakeResponse::text(503, "维护中"); });
    QCoro::waitFor(state->loadHistory());
    // The shown text is a fixed prefix followed by "HTTP <status>: <body>", here 503 and the
    // plain-text body.
    QCOMPARE(s_->messages, QStringList{QStringLiteral("加载消息失败：HTTP 503: 维护中")});
    QCOMPARE(state->conversation().entries.size(), 1);
    // hasMore stays true, so the user can ask again once the server is back.
    QVERIFY(state->conversation().hasMore);
    QVERIFY(!state->conversation().loadingHistory);
}

// Columns give the session-list and page delays, whether a peer is opened mid-load, and whether
// the timeout text is expected.
void WorkbenchHistoryTest::watchdogActsOnlyWhileTheSameGenerationLoads_data() {
    QTest::addColumn<int>("sessionsDelay");
    QTest::addColumn<int>("pageDelay");
    QTest::addColumn<bool>("switchAway");
    QTest::addColumn<bool>("fires");
    // Scaled: the watchdog waits 1250 ms, every call may take 1000 ms.
    QTest::newRow("still loading") << 800 << 800 << false << true;
    QTest::newRow("load ended in time") << 200 << 200 << false << false;
    QTest::newRow("switched away meanwhile") << 800 << 800 << true << false;
}

void WorkbenchHistoryTest::watchdogActsOnlyWhileTheSameGenerationLoads() {
    QFETCH(int, sessionsDelay);
    QFETCH(int, pageDelay);
    QFETCH(bool, switchAway);
    QFETCH(bool, fires);
    // The argument scales the session's timings, here to 0.05. That keeps the watchdog and the
    // delays short enough for the test run.
    s_ = std::make_unique<WorkbenchSession>(0.05);
    auto state = s_->startState();
    QVERIFY(state);
    // Both handlers read these locals by reference when each request arrives, so raising them
    // later changes the delays of the next conversation only.
    int delay = sessionsDelay;
    int historyDelay = pageDelay;
    FakeChatApi* chat = s_->chat.get();
    s_->server.on("GET", "/api/chat/sessions", [&](const RecordedRequest&) {
        return FakeResponse::json(200, jsonArray(chat->sessions)).withDelay(delay);
    });
    s_->server.on("GET", kSalesHistoryPath, [&](const RecordedRequest&) {
        return FakeResponse::json(
                   200, Json{{"messages", Json::array({message(1, "一")})}, {"hasMore", false}})
            .withDelay(historyDelay);
    });
    const QString timeout = QStringLiteral("会话加载超时，请点击左侧列表重试");
    QStringList rowsWhenShown;
    // Records the rows at the moment the timeout text appears, to prove it was shown before the
    // page arrived.
    connect(state.get(), &WorkbenchScreenState::messageShown, [&](const QString& text, int) {
        if (text == timeout)
            rowsWhenShown = WorkbenchSession::rowTexts(*state);
    });

    auto first = state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin));
    // Opening another conversation starts a new generation, so the first conversation's watchdog
    // must find nothing of its own still loading.
    if (switchAway) {
        auto other = state->selectPeer(state->lists().peers[1]);
        QCoro::waitFor(std::move(other));
    }
    if (fires) {
        QTRY_COMPARE_WITH_TIMEOUT(s_->messages, QStringList{timeout}, 5000);
        QVERIFY(rowsWhenShown.isEmpty()); // it fired while the page was still on its way
        // The watchdog ends the loading state itself rather than waiting for the page.
        QVERIFY(!state->conversation().loadingHistory);
        QCoro::waitFor(std::move(first));
        // The page of the same generation still shows when it comes.
        QCOMPARE(WorkbenchSession::rowTexts(*state), QStringList{QStringLiteral("一")});
        QCOMPARE(s_->messages, QStringList{timeout});
        return;
    }
    QCoro::waitFor(std::move(first));
    // A later conversation that keeps loading: its watchdog fires after the first one's, which
    // must have done nothing.
    delay = 800;
    historyDelay = 800;
    auto sentinel = state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin));
    QTRY_COMPARE_WITH_TIMEOUT(s_->messages, QStringList{timeout}, 5000);
    QCoro::waitFor(std::move(sentinel));
    // Exactly one timeout text means the first conversation's watchdog stayed silent.
    QCOMPARE(s_->messages, QStringList{timeout});
}

void WorkbenchHistoryTest::olderPagesGoBeforeTheRowsAtTheAnchor() {
    s_ = std::make_unique<WorkbenchSession>(0.1);
    auto state = s_->startState();
    QVERIFY(state);
    s_->chat->pageSize = 3;
    // Seven stored messages with a page size of 3: the first page holds 5 to 7, the next 2 to 4,
    // and the last only 1.
    s_->chat->historyOf("de", demo::kSalesSession) = messages(1, 7);
    // FakeScroll stands in for the list view; it records every jump and keeps the position and
    // extent that the state reads.
    FakeScroll scroll;
    scroll.extent = 2000;
    state->attachScroll(&scroll);

    QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    QCOMPARE(WorkbenchSession::rowTexts(*state), numbers(5, 7));
    QVERIFY(state->conversation().hasMore);
    // beforeId is the oldest loaded id and becomes the cursor of the next page request.
    QCOMPARE(state->conversation().beforeId, std::optional<qint64>(5));
    QCOMPARE(state->conversation().knownIds, (QSet<qint64>{5, 6, 7}));
    // The first page scrolls to the end.
    QTRY_COMPARE(scroll.position, 2000.0);
    QTRY_VERIFY(!state->scroll().autoScrolling);
    QVERIFY(!state->scroll().showJumpToBottom);

    // The user reads near the top and asks for older messages.
    scroll.position = 40;
    scroll.jumps.clear();
    int jumpFlagChanges = 0;
    // Counts only the change notifications that touch the Scroll aspect, so the later check can
    // expect one flip of the jump-to-bottom flag.
    connect(state.get(), &WorkbenchScreenState::changed, [&](const WorkbenchChanges& c) {
        jumpFlagChanges += (c.aspects & WorkbenchAspect::Scroll) ? 1 : 0;
    });
    s_->server.clearRequests();
    QCoro::waitFor(state->loadHistory());
    QCOMPARE(s_->server.requests().last().queryValue("beforeId"), QStringLiteral("5"));
    QCOMPARE(WorkbenchSession::rowTexts(*state), numbers(2, 7));
    QCOMPARE(state->conversation().beforeId, std::optional<qint64>(2));
    QCOMPARE(state->conversation().knownIds, (QSet<qint64>{2, 3, 4, 5, 6, 7}));
    // Right after the page is merged the state is restoring the anchor, so auto-scrolling is on.
    QVERIFY(state->scroll().autoScrolling);

    // While the anchor is restored the list's own scroll reports change nothing.
    scroll.extent = 3000;
    scroll.position = 3000;
    // Reports a position at the very end of the grown list, which must not change the
    // jump-to-bottom flag during the restore.
    state->onScrollChanged();
    QVERIFY(!state->scroll().showJumpToBottom);
    QTRY_VERIFY(!state->scroll().autoScrolling);
    // Jumps at the next frame and at 120, 300 and 600 ms, all to the noted offset.
    QCOMPARE(scroll.jumps, (QList<double>{40, 40, 40, 40}));
    QCOMPARE(scroll.position, 40.0);
    // With the list restored to offset 40 of 3000 it sits far from the end, so the jump-to-bottom
    // button appears once the restore ends.
    QTRY_VERIFY(state->scroll().showJumpToBottom);
    QTRY_COMPARE(jumpFlagChanges, 1);

    QCoro::waitFor(state->loadHistory());
    // The third page brings only id 1 and reports no more history.
    QCOMPARE(WorkbenchSession::rowTexts(*state), numbers(1, 7));
    QVERIFY(!state->conversation().hasMore);
    // scroll is destroyed before state at the end of this function, so the state is detached from
    // it first.
    state->attachScroll(nullptr);
}

void WorkbenchHistoryTest::aPageIsNotLoadedTwiceAtOnce() {
    s_ = std::make_unique<WorkbenchSession>();
    auto state = s_->startState();
    QVERIFY(state);
    s_->chat->pageSize = 3;
    s_->chat->historyOf("de", demo::kSalesSession) = messages(1, 7);
    QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    s_->server.clearRequests();

    // The button pressed twice before the page comes.
    auto first = state->loadHistory();
    auto second = state->loadHistory();
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    // One request and a single extra page, 2 to 4, prove the second call did not repeat the load.
    QCOMPARE(s_->requestCount("GET", kSalesHistoryPath), 1);
    QCOMPARE(WorkbenchSession::rowTexts(*state), numbers(2, 7));
    QVERIFY(!state->conversation().loadingHistory);

    // The next press loads the next page.
    QCoro::waitFor(state->loadHistory());
    QCOMPARE(WorkbenchSession::rowTexts(*state), numbers(1, 7));
}

void WorkbenchHistoryTest::mergedPagesShowEachMessageOnce() {
    s_ = std::make_unique<WorkbenchSession>();
    auto state = s_->startState();
    QVERIFY(state);
    // A server whose cursor is inclusive hands out the oldest row of a page again.
    s_->server.on("GET", kSalesHistoryPath, [](const RecordedRequest& request) {
        const bool older = !request.queryValue("beforeId").isEmpty();
        Json page = Json::array();
        for (const Json& m : older ? QList<Json>{message(5, "5"), message(4, "4")}
                                   : QList<Json>{message(7, "7"), message(6, "6"), message(5, "5")})
            page.push_back(m);
        return FakeResponse::json(200, Json{{"messages", page}, {"hasMore", true}});
    });
    QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    QCoro::waitFor(state->loadHistory());
    // The merge drops the repeated 5 by its id, so rows run 4 to 7 once each, oldest first.
    QCOMPARE(WorkbenchSession::rowTexts(*state), numbers(4, 7));
    QCOMPARE(state->conversation().beforeId, std::optional<qint64>(4));
    QCOMPARE(state->conversation().knownIds, (QSet<qint64>{4, 5, 6, 7}));
}

void WorkbenchHistoryTest::switchClearsTheOlderHistoryFlag() {
    s_ = std::make_unique<WorkbenchSession>();
    auto state = s_->startState();
    QVERIFY(state);
    // A page size of 1 makes the first conversation report more history, so the reset to false on
    // switching is observable.
    s_->chat->pageSize = 1;
    QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    QVERIFY(state->conversation().hasMore);
    // Until the new conversation's first page says so, it offers no older messages.
    s_->server.on("GET", kGroupHistoryPath, [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"messages", Json::array()}, {"hasMore", false}})
            .withDelay(200);
    });
    // The checks below run before the delayed group page arrives, so the flags are reset as soon
    // as the selection starts.
    auto opening = state->selectGroup(WorkbenchSession::group(*state, demo::kStarProjectGroup));
    QVERIFY(!state->conversation().hasMore);
    QVERIFY(!state->conversation().beforeId);
    QVERIFY(state->conversation().knownIds.isEmpty());
    QVERIFY(state->conversation().loadingHistory);
    QCoro::waitFor(std::move(opening));
    QVERIFY(!state->conversation().hasMore);
    QVERIFY(!state->conversation().loadingHistory);
}

void WorkbenchHistoryTest::storedExerciseMarkersAreHidden() {
    // The server stores a question about an exercise as it was sent, marker included; the
    // bubbles of a history page show it as the bubble of the sent message did.
    s_ = std::make_unique<WorkbenchSession>();
    auto state = s_->startState();
    QVERIFY(state);
    // Three cases: a marker on its own line after the text, two markers with spaces before the
    // text, and an empty marker, which has no number and stays in the text.
    const QList<Json> stored{message(1, "请详细讲解这道题：1+1=?\n[[EX:12]]"),
                             message(2, "  [[EX:3]][[EX:4]] 两道一起讲"),
                             message(3, "没有标记的[[EX:]]文字")};
    s_->chat->historyOf("de", demo::kSalesSession) = stored;
    // The same stored list goes to the assistant and the group so both history paths are checked.
    s_->chat->historyOf("group", demo::kStarProjectGroup) = stored;
    const QStringList shown{"请详细讲解这道题：1+1=?", "两道一起讲", "没有标记的[[EX:]]文字"};
    QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    QCOMPARE(WorkbenchSession::rowTexts(*state), shown);
    QCoro::waitFor(state->selectGroup(WorkbenchSession::group(*state, demo::kStarProjectGroup)));
    QCOMPARE(WorkbenchSession::rowTexts(*state), shown);
}

// calls is how often scrollToBottom is invoked, growths how many jumps enlarge the content, and
// jumps the total number of jumps expected.
void WorkbenchHistoryTest::scrollLoopFollowsTheEnd_data() {
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("growths"); // -1: the content grows at every jump
    QTest::addColumn<int>("jumps");
    QTest::newRow("settled content: three unchanged steps") << 1 << 0 << 4;
    QTest::newRow("asked for at every token: still one loop") << 50 << 0 << 4;
    QTest::newRow("growing content is followed") << 1 << 5 << 9;
    QTest::newRow("never settles: bounded at 4000 ms") << 1 << -1 << 45;
}

void WorkbenchHistoryTest::scrollLoopFollowsTheEnd() {
    QFETCH(int, calls);
    QFETCH(int, growths);
    QFETCH(int, jumps);
    // Timings scaled to 0.01 keep the loop, including its 4000 ms bound, short.
    s_ = std::make_unique<WorkbenchSession>(0.01);
    auto state = s_->startState();
    QVERIFY(state);
    // After each jump the content grows by 100 while growthsLeft is nonzero. Starting at -1, the
    // decrement never reaches 0, so it grows at every jump.
    struct GrowingScroll : FakeScroll {
        int growthsLeft = 0;
        void jumpTo(double to) override {
            FakeScroll::jumpTo(to);
            if (growthsLeft != 0) {
                extent += 100;
                --growthsLeft;
            }
        }
    } scroll;
    scroll.extent = 1000;
    scroll.growthsLeft = growths;
    state->attachScroll(&scroll);
    // Repeated calls while a loop runs must join it, as the 50-call row expects the same four
    // jumps as one call.
    for (int i = 0; i < calls; ++i)
        state->scrollToBottom();
    // Auto-scrolling is set at once on the call, before any timer has run.
    QVERIFY(state->scroll().autoScrolling);
    QTRY_VERIFY(!state->scroll().autoScrolling);
    QCOMPARE(scroll.jumps.size(), jumps);
    // When the content never settles it grows by 100 after the last jump, so the position ends 100
    // short of the extent and is not compared.
    if (growths >= 0)
        QCOMPARE(scroll.position, scroll.extent); // at the end of what it finally holds
    state->attachScroll(nullptr);
}

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(WorkbenchHistoryTest)
#include "tst_workbench_history.moc"
