// The workbench going away while its work is still on the way: an account switch while a
// reply streams or a conversation loads, the session ending inside a reply. Meant to run under
// AddressSanitizer: nothing may touch the workbench after it is gone.

#include "embedding/app_view_controller.h"
#include "login/login_screen.h"
#include "navigation/navigator.h"
#include "session/account_store.h"
#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"
#include "support/temp_preferences.h"
#include "workbench/message_body/render_error_view.h"
#include "workbench/workbench_screen.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

// Each test gets a fresh session fixture, preferences and account store in init(). cleanup() tears
// them down in the reverse order.
class WorkbenchDisposalTest : public QObject {
    Q_OBJECT
private slots:
    // Also runs AccountStore::resetForTests() before every test, so the accounts stored by one
    // test do not reach the next.
    void init();
    void cleanup();
    void accountSwitchWhileAReplyStreams();
    void accountSwitchWhileAConversationLoads_data();
    void accountSwitchWhileAConversationLoads();
    void sessionEndsInsideAReply();
    void stateGoesWithWorkInFlight_data();
    void stateGoesWithWorkInFlight();
    void errorViewEndsWithTheWorkbench();
    void endedSessionStopsTheWorkbench();

private:
    // The root view signed in as admin, with lina remembered as a second account.
    WorkbenchScreen* startSignedIn();
    // Null while no application navigator exists, or when its top screen is not a workbench.
    WorkbenchScreen* top() const {
        return Navigator::application()
                   ? qobject_cast<WorkbenchScreen*>(Navigator::application()->top())
                   : nullptr;
    }

    // The fake server and chat API that every test scripts.
    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<TempPreferences> prefs_;
    std::unique_ptr<AppViewController> root_;
    // Filled by startSignedIn() and passed to switchTo() to change accounts.
    QString linaId_;
};

void WorkbenchDisposalTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    s_->app.reset(); // the root view makes its own session object
    prefs_ = std::make_unique<TempPreferences>();
    AccountStore::resetForTests();
}

// The root view goes first, so its workbench is destroyed while the server and preferences it uses
// still exist. The session fixture is released last.
void WorkbenchDisposalTest::cleanup() {
    root_.reset();
    AccountStore::resetForTests();
    prefs_.reset();
    s_.reset();
}

WorkbenchScreen* WorkbenchDisposalTest::startSignedIn() {
    // Stores two accounts for the "star-mfg" tenant, each with a token the fake server issued and
    // a user id chosen by username.
    for (const char* name : {"lina", "admin"}) {
        Account account;
        account.server = s_->server.serverUrl();
        account.token =
            s_->server.issueToken(QStringLiteral("star-mfg"), QString::fromLatin1(name));
        account.userJson = Json{
            {"id", QLatin1String(name) == QLatin1String("admin") ? demo::kAdminWang : demo::kLina},
            {"username", name}};
        account.lastActiveAt = 1;
        QCoro::waitFor(AccountStore::upsert(account));
    }
    // Finds lina's stored id by matching the username in the stored user JSON.
    for (const Account& account : AccountStore::getAccounts()) {
        if (account.userJson && account.userJson->value("username", "") == "lina")
            linaId_ = account.id;
    }
    AccountStore::resetForTests();
    root_ = std::make_unique<AppViewController>();
    root_->resize(1100, 760);
    root_->show();
    // Waits up to 10 s for a workbench to reach the top. A null return lets each caller fail with
    // QVERIFY.
    if (!QTest::qWaitFor([&] { return top() != nullptr; }, 10000))
        return nullptr;
    WorkbenchScreen* screen = top();
    // The first list load ends with the comparison of running replies (a session list).
    if (!QTest::qWaitFor(
            [&] {
                // Both the list load and the reconciliation of running replies must be over, so
                // each test starts from a quiet workbench.
                return !screen->state().lists().listsLoading &&
                       !screen->state().replies().reconciling;
            },
            10000))
        return nullptr;
    return screen;
}

void WorkbenchDisposalTest::accountSwitchWhileAReplyStreams() {
    // Xiaolin's reply answers 200 with no frames and stays open, so the test decides what arrives
    // and when.
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    // A QPointer turns null when the workbench is deleted. That is how the test sees the first
    // workbench go.
    QPointer<WorkbenchScreen> first = startSignedIn();
    QVERIFY(first);
    QVERIFY(!linaId_.isEmpty());
    WorkbenchScreenState& state = first->state();
    QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, demo::kSalesAssistantXiaolin)));
    state.setComposerText(QStringLiteral("写周报"));
    QCoro::waitFor(state.send());
    // Running replies are keyed "de:<session id>". The key appears once the chat request has
    // reached the fake server.
    QTRY_VERIFY(s_->chat->running.count(QStringLiteral("de:%1").arg(demo::kSalesSession)));
    const std::shared_ptr<FakeStream> stream =
        s_->chat->running[QStringLiteral("de:%1").arg(demo::kSalesSession)];
    stream->push(chat_frames::token(QStringLiteral("第一段")));
    QTRY_COMPARE(state.streamingEntry() ? state.streamingEntry()->message->content : QString(),
                 QStringLiteral("第一段"));

    // Switching to lina replaces the workbench. The QTRY below waits for the old one to be
    // deleted.
    QCoro::waitFor(AppState::shared()->switchTo(linaId_));
    QTRY_VERIFY(!first);
    // The reply keeps coming for a while: the old workbench has let go of its stream.
    stream->push(chat_frames::token(QStringLiteral("第二段")));
    stream->push(chat_frames::done(Json{{"reply", "完"}}));
    // The stream closes after the done frame has been delivered, with no workbench left to receive
    // it.
    QTRY_VERIFY(!stream->isOpen());
    WorkbenchScreen* second = top();
    QVERIFY(second);
    QTRY_VERIFY(!second->state().lists().listsLoading);
    // The new workbench starts empty: no conversation, not busy, and none of admin's running
    // replies carried over.
    QVERIFY(second->state().conversation().entries.isEmpty());
    QVERIFY(!second->state().busy());
    QVERIFY(second->state().replies().de.empty());
    QCOMPARE(AppState::shared()->user->username, QStringLiteral("lina"));
}

void WorkbenchDisposalTest::accountSwitchWhileAConversationLoads_data() {
    QTest::addColumn<QString>("slowPath");
    QTest::newRow("session list") << QStringLiteral("/api/chat/sessions");
    // Each row slows one request: the session list, or the first history page of the sales
    // session.
    QTest::newRow("history page")
        << QStringLiteral("/api/chat/sessions/%1/messages").arg(demo::kSalesSession);
}

void WorkbenchDisposalTest::accountSwitchWhileAConversationLoads() {
    QFETCH(QString, slowPath);
    QPointer<WorkbenchScreen> first = startSignedIn();
    QVERIFY(first);
    int answered = 0;
    FakeChatApi* chat = s_->chat.get();
    // The handler counts calls and answers after 400 ms, so the account switch happens while the
    // answer is on its way. The history row answers one message with hasMore set.
    s_->server.on("GET", slowPath, [&](const RecordedRequest&) {
        ++answered;
        const Json body =
            slowPath.endsWith(QLatin1String("/sessions"))
                ? jsonArray(chat->sessions)
                : Json{{"messages", Json::array({Json{{"id", 1}, {"content", "迟"}}})},
                       {"hasMore", true}};
        return FakeResponse::json(200, body).withDelay(400);
    });
    WorkbenchScreenState& state = first->state();
    // The task is kept, not awaited, so the conversation is still loading when the account
    // changes.
    auto opening = state.selectDE(WorkbenchSession::de(state, demo::kSalesAssistantXiaolin));
    // The switch waits until the slow request has reached the server.
    QTRY_COMPARE(answered, 1);
    QCoro::waitFor(AppState::shared()->switchTo(linaId_));
    QTRY_VERIFY(!first);
    // The late answer arrives for a workbench that is gone.
    QCoro::waitFor(std::move(opening));
    WorkbenchScreen* second = top();
    QVERIFY(second);
    // The late answer shows nowhere in lina's workbench: no rows and no selected employee.
    QVERIFY(second->state().conversation().entries.isEmpty());
    QVERIFY(!second->state().conversation().de);
}

void WorkbenchDisposalTest::sessionEndsInsideAReply() {
    QPointer<WorkbenchScreen> screen = startSignedIn();
    QVERIFY(screen);
    // Every chat request answers 401, which ends the session in the middle of the send.
    s_->server.on("POST", "/api/chat", [](const RecordedRequest&) {
        return FakeResponse::json(401, Json{{"error", "expired"}});
    });
    WorkbenchScreenState& state = screen->state();
    QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, demo::kSalesAssistantXiaolin)));
    state.setComposerText(QStringLiteral("在吗"));
    QCoro::waitFor(state.send());
    // The reply fails with the session's end, which puts the next account's workbench up.
    QTRY_VERIFY(!screen);
    QTRY_VERIFY(top());
    // One stored account left and lina as the current user: admin's account was dropped and lina's
    // workbench was put up.
    QCOMPARE(AccountStore::getAccounts().size(), 1);
    QCOMPARE(AppState::shared()->user->username, QStringLiteral("lina"));
}

void WorkbenchDisposalTest::stateGoesWithWorkInFlight_data() {
    QTest::addColumn<QString>("work");
    // "work" names which request is still in flight when the state is destroyed.
    QTest::newRow("list load") << "lists";
    QTest::newRow("session list") << "sessions";
    QTest::newRow("history page") << "history";
    QTest::newRow("colleague message") << "peer";
    QTest::newRow("streamed reply") << "reply";
}

void WorkbenchDisposalTest::stateGoesWithWorkInFlight() {
    QFETCH(QString, work);
    // The workbench model alone, with the session fixture's own session object.
    s_.reset();
    s_ = std::make_unique<WorkbenchSession>();
    auto state = s_->startState();
    QVERIFY(state);
    // Every answer is delayed 300 ms, and the reply script sends its token after the same delay,
    // so the work is still running when the state is reset.
    const int delay = 300;
    FakeChatApi* chat = s_->chat.get();
    s_->server.setDefaultDelay(delay);
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{{delay, chat_frames::token("迟到")}}, FakeStream::End::Finish, 200, {}};
    std::vector<QCoro::Task<void>> pending;
    if (work == QLatin1String("lists")) {
        pending.push_back(state->loadLists(WorkbenchScreenState::ListLoad::shown));
    } else if (work == QLatin1String("sessions")) {
        pending.push_back(
            state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    } else if (work == QLatin1String("history")) {
        // Selection itself is fast. Only the history page is delayed, and the state is reset only
        // once that request has reached the server.
        s_->server.setDefaultDelay(0);
        s_->server.on(
            "GET", QStringLiteral("/api/chat/sessions/%1/messages").arg(demo::kSalesSession),
            [](const RecordedRequest&) {
                return FakeResponse::json(200, Json{{"messages", Json::array()}}).withDelay(300);
            });
        pending.push_back(
            state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
        QTRY_COMPARE(
            s_->requestCount(
                "GET", QStringLiteral("/api/chat/sessions/%1/messages").arg(demo::kSalesSession)),
            1);
    } else if (work == QLatin1String("peer")) {
        // The colleague is selected with no delay. The delay comes back before the send, so only
        // the send is pending.
        s_->server.setDefaultDelay(0);
        QCoro::waitFor(state->selectPeer(state->lists().peers[0]));
        s_->server.setDefaultDelay(delay);
        state->setComposerText(QStringLiteral("你好"));
        pending.push_back(state->send());
    } else {
        // The reply row waits until the stream is registered as running, so the state goes in the
        // middle of a streamed reply.
        s_->server.setDefaultDelay(0);
        QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
        state->setComposerText(QStringLiteral("你好"));
        pending.push_back(state->send());
        QTRY_VERIFY(chat->running.count(QStringLiteral("de:%1").arg(demo::kSalesSession)));
    }
    // The state is destroyed with its tasks pending. The tasks are then awaited to their end, each
    // of them outliving the state it came from.
    state.reset();
    for (QCoro::Task<void>& task : pending)
        QCoro::waitFor(std::move(task));
    // Whatever was on its way has come; the stream of the reply has been let go.
    std::vector<std::shared_ptr<FakeStream>> streams;
    // The streams are copied out first, because the QTRY loop below processes events, which could
    // change the running map while it is being walked.
    for (const auto& [key, stream] : chat->running)
        streams.push_back(stream);
    for (const std::shared_ptr<FakeStream>& stream : streams)
        QTRY_VERIFY(!stream || !stream->isOpen());
    // None of the ended work showed a message to the user.
    QVERIFY(s_->messages.isEmpty());
}

void WorkbenchDisposalTest::errorViewEndsWithTheWorkbench() {
    s_.reset();
    s_ = std::make_unique<WorkbenchSession>();
    auto screen = std::make_unique<WorkbenchScreen>();
    // The text is held outside the screen. Destroying the screen must clear it.
    setLastMarkdownSource(QStringLiteral("王管理的私密内容"));
    QCOMPARE(lastMarkdownSource(), std::optional<QString>(QStringLiteral("王管理的私密内容")));
    screen.reset();
    // A later session never sees this one's text in place of a broken view.
    QVERIFY(!lastMarkdownSource());
}

// The session gives the client up (a sign-out) while a list load waits for a server that
// accepted and says nothing: the load ends at once, no failure shows, and the workbench stops.
void WorkbenchDisposalTest::endedSessionStopsTheWorkbench() {
    s_.reset();
    // A scale of 1.0 keeps the 30 s stall timeout real, so ending within the 2 s allowed below can
    // only come from endSession().
    s_ = std::make_unique<WorkbenchSession>(1.0); // the stall alone would end it after 30 s
    auto state = s_->startState();
    QVERIFY(state);
    s_->server.on("GET", "/api/chat/peers",
                  [](const RecordedRequest&) { return FakeResponse::stalled(); });
    // startTracked() gives a handle whose done flag shows when the load has ended.
    const auto loading = startTracked(state->loadLists(WorkbenchScreenState::ListLoad::shown));
    // The session is ended only after the server has recorded the peers requests, so the load is
    // really waiting on the stalled answer.
    QVERIFY(s_->server.waitForRequestsTo("GET", "/api/chat/peers", 2));

    s_->app->api->endSession();
    QTRY_VERIFY_WITH_TIMEOUT(loading->done, 2000);
    // The state is no longer mounted, and no failure message was shown.
    QVERIFY(!state->mounted());
    QCOMPARE(s_->messages, QStringList());
}

QTEST_MAIN(WorkbenchDisposalTest)
#include "tst_workbench_disposal.moc"
