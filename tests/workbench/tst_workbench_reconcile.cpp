// Replies that run on the server: following them through the resume stream, and the periodic
// comparison of the local replies with what the server still generates.

#include "platform/clock.h"
#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The sales employee's session as the generation checks and the fake's keys spell it.
const QString kSalesSid = QString::number(demo::kSalesSession);
const QString kSalesStream = QStringLiteral("de:%1").arg(demo::kSalesSession);

FakeReplyScript heldOpen() {
    return FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
}

// The sids that the generation checks asked about, in order.
QStringList checkedSids(const WorkbenchSession& s) {
    QStringList out;
    for (const RecordedRequest& request :
         s.server.requestsTo("GET", QStringLiteral("/api/chat/generation-active")))
        out << request.queryValue(QStringLiteral("sid"));
    return out;
}

qint64 fakeNowUs = 0;

} // namespace

class WorkbenchReconcileTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void serverOnlyReplyFollowsTheResumeStream_data();
    void serverOnlyReplyFollowsTheResumeStream();
    void resumedReplyRunsOnInTheBackground();
    void resumeEndAfterASwitchReloadsNothing();
    void checkAndPassAttachOnce();
    void openingCheckShowsAReplyOnce_data();
    void openingCheckShowsAReplyOnce();
    void passEndsOnlyRepliesTheServerNoLongerGenerates_data();
    void passEndsOnlyRepliesTheServerNoLongerGenerates();
    void youngReplyGoesOnUntilALaterPass();
    void failedSessionListLetsTheNextLoadPass();
    void passChecksEachEmployeesSessionInOrder();
    void cutReplyGivesWayToTheWholeReply_data();
    void cutReplyGivesWayToTheWholeReply();
    void cutReplyIsAskedAboutAgainByTheNextPass();
    void cutReplyIsNeverLostFromView_data();
    void cutReplyIsNeverLostFromView();
    void resumedCutReplyShowsInOneRow();
    void disposalWithStreamsOpen();

private:
    void setClockMs(qint64 ms) { fakeNowUs = ms * 1000; }
    qint64 clockMs() const { return fakeNowUs / 1000; }
    // Moves the clock to `ms` after the start of the last pass.
    void afterLastPass(qint64 ms) { setClockMs(*state_->replies().lastReconcileAtMs + ms); }
    // A list load and the reconcile pass at its end.
    void loadLists() { QCoro::waitFor(state_->loadLists(WorkbenchScreenState::ListLoad::quiet)); }
    void sendText(const QString& text) {
        state_->setComposerText(text);
        QCoro::waitFor(state_->send());
    }
    // Opens the sales employee (its session, two history rows) and sends a message whose reply
    // stays open; the clock stands just short of the next pass when it starts.
    void startLocalReply();
    int historyLoads() const {
        return s_->requestCount(
            "GET", QStringLiteral("/api/chat/sessions/%1/messages").arg(demo::kSalesSession));
    }
    int listLoads() const { return s_->requestCount("GET", "/api/chat/digital-employees"); }
    int resumeRequests() const { return s_->requestCount("GET", "/api/chat/resume"); }
    // Opens the sales employee and sends a message whose reply streams "半截" and then closes
    // without "done"; the server stores `stored` as the reply (nothing when empty) and then reports
    // the generation as `active`, or fails the check when `active` is unset.
    void cutLocalReply(const QString& stored, std::optional<bool> active);
    ChatEntryPtr lastRow() const { return state_->conversation().entries.last(); }
    // A chat_sync of the server's copy of `message` (a stored history record) in session `sid`
    // ("de") or group `sid` ("group").
    void pushSync(const QString& kind, qint64 sid, const Json& message) {
        Json sync{{"type", "chat_sync"},
                  {"messageId", std::to_string(message["id"].get<qint64>())},
                  {"senderType", "agent"},
                  {"content", message["content"]}};
        if (kind == QLatin1String("group")) {
            sync["scope"] = "group";
            sync["conversationId"] = std::to_string(sid);
        } else {
            sync["scope"] = "dm";
            sync["sessionId"] = std::to_string(sid);
        }
        s_->chat->pushEvent(sync);
    }
    int pagesBeforeCut_ = 0; // the pages loaded once the conversation was open

    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<WorkbenchScreenState> state_;
};

void WorkbenchReconcileTest::init() {
    setClockMs(1'700'000'000'000);
    Clock::setSource([] { return fakeNowUs; });
    s_ = std::make_unique<WorkbenchSession>();
    state_ = s_->startState();
    QVERIFY(state_);
    // The first list load's pass has run.
    QTRY_VERIFY(!state_->replies().reconciling && state_->replies().lastReconcileAtMs);
}

void WorkbenchReconcileTest::cleanup() {
    state_.reset();
    s_.reset();
    Clock::setSource({});
}

void WorkbenchReconcileTest::startLocalReply() {
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs - 1);
    sendText(QStringLiteral("查一下"));
    QTRY_VERIFY(s_->chat->running.count(kSalesStream));
    QVERIFY(state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));
}

void WorkbenchReconcileTest::cutLocalReply(const QString& stored, std::optional<bool> active) {
    FakeReplyScript script = heldOpen();
    script.storedReply = stored;
    s_->chat->replies[demo::kSalesAssistantXiaolin] = script;
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QTRY_VERIFY(!state_->conversation().loadingHistory);
    pagesBeforeCut_ = historyLoads();
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs - 1);
    sendText(QStringLiteral("查一下"));
    QTRY_VERIFY(s_->chat->running.count(kSalesStream));
    const std::shared_ptr<FakeStream> stream = s_->chat->running.at(kSalesStream);
    QTRY_VERIFY(stream->isOpen());
    stream->push(chat_frames::token("半截"));
    QTRY_COMPARE(lastRow()->message->content, QStringLiteral("半截"));
    // The connection closes (a proxy's clean close): the fake would take the generation for
    // ended; what the server says instead is set before the client learns of the close.
    stream->finish();
    if (active)
        s_->chat->generations[kSalesSid] = Json{{"active", *active}};
    else
        s_->chat->generationFaults[kSalesSid] = FakeResponse::text(500, "busy");
    // The client has seen the close: the reply has ended, or is followed again already.
    QTRY_VERIFY(!state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin) ||
                resumeRequests() > 0);
}

void WorkbenchReconcileTest::cutReplyGivesWayToTheWholeReply_data() {
    QTest::addColumn<QString>("stored");            // the reply the server stored
    QTest::addColumn<bool>("active");               // the server still generates it
    QTest::addColumn<QList<QByteArray>>("resumed"); // the resume stream's frames; none: 404
    QTest::addColumn<int>("resumedEnd");            // FakeStream::End
    QTest::addColumn<int>("pages");                 // newest pages asked for afterwards
    QTest::addColumn<QString>("shown");             // the reply row at the end
    QTest::addColumn<bool>("cut");                  // still marked as cut

    const QString whole = QStringLiteral("完整的回复。");
    const int finish = int(FakeStream::End::Finish);
    QTest::newRow("still generating: the resumed reply's done replaces it")
        << QString() << true
        << QList<QByteArray>{chat_frames::token("完整的"),
                             chat_frames::done(Json{{"reply", utf8(whole)}})}
        << finish << 0 << whole << false;
    QTest::newRow("finished and stored: the stored reply takes its place")
        << whole << false << QList<QByteArray>{} << finish << 1 << whole << false;
    QTest::newRow("nothing stored: the cut text stays")
        << QString() << false << QList<QByteArray>{} << finish << 1 << QStringLiteral("半截")
        << true;
    QTest::newRow("finished between check and resume: the stored reply")
        << whole << true << QList<QByteArray>{} << finish << 1 << whole << false;
    QTest::newRow("resumed and cut again: the longer text stays")
        << QString() << true << QList<QByteArray>{chat_frames::token("半截，又多了一些")}
        << int(FakeStream::End::Cut) << 1 << QStringLiteral("半截，又多了一些") << true;
    QTest::newRow("resumed, then an error: the cut text stays")
        << QString() << true
        << QList<QByteArray>{chat_frames::token("半"), chat_frames::error("生成失败")}
        << int(FakeStream::End::HoldOpen) << 1 << QStringLiteral("半截") << true;
    QTest::newRow("finished before the resume: the stored reply")
        << whole << true << QList<QByteArray>{chat_frames::done(Json{{"alreadyComplete", true}})}
        << int(FakeStream::End::HoldOpen) << 1 << whole << false;
}

void WorkbenchReconcileTest::cutReplyGivesWayToTheWholeReply() {
    QFETCH(QString, stored);
    QFETCH(bool, active);
    QFETCH(QList<QByteArray>, resumed);
    QFETCH(int, resumedEnd);
    QFETCH(int, pages);
    QFETCH(QString, shown);
    QFETCH(bool, cut);
    if (!resumed.isEmpty()) {
        FakeReplyScript script{{}, FakeStream::End(resumedEnd), 200, {}};
        for (const QByteArray& frame : resumed)
            script.chunks.append(FakeChunk{0, frame});
        s_->chat->resumeReplies[kSalesSid] = script;
    }
    cutLocalReply(stored, active);

    QTRY_COMPARE(historyLoads(), pagesBeforeCut_ + pages);
    QTRY_COMPARE(WorkbenchSession::rowTexts(*state_).mid(2),
                 (QStringList{QStringLiteral("查一下"), shown}));
    QTRY_VERIFY(!state_->busy());
    QCOMPARE(lastRow()->cut, cut);
    QCOMPARE(resumeRequests(), active ? 1 : 0);
    // The rows were not reloaded: the two history rows are the ones shown before.
    QCOMPARE(WorkbenchSession::rowTexts(*state_).size(), 4);
    QVERIFY(s_->messages.isEmpty());
}

void WorkbenchReconcileTest::cutReplyIsAskedAboutAgainByTheNextPass() {
    const qsizetype checksBefore = checkedSids(*s_).count(kSalesSid);
    cutLocalReply(QStringLiteral("完整的回复。"), std::nullopt);
    const int pagesBefore = pagesBeforeCut_;
    QTRY_VERIFY(checkedSids(*s_).count(kSalesSid) > checksBefore);
    const ChatEntryPtr row = lastRow();
    // Unknown whether the server goes on: the row stays as it is.
    QCOMPARE(row->message->content, QStringLiteral("半截"));
    QVERIFY(row->cut);
    QCOMPARE(historyLoads(), pagesBefore);

    s_->chat->generationFaults.erase(kSalesSid);
    s_->chat->generations[kSalesSid] = Json{{"active", false}};
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs);
    loadLists();
    QTRY_COMPARE(row->message->content, QStringLiteral("完整的回复。"));
    QVERIFY(!row->cut);
    QVERIFY(row->message->id);
    QCOMPARE(lastRow(), row); // replaced in place
    QCOMPARE(historyLoads(), pagesBefore + 1);
}

void WorkbenchReconcileTest::cutReplyIsNeverLostFromView_data() {
    // "session", "first message" (sent in a conversation without a session) or "group".
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("sync");    // when the server's copy is pushed
    QTest::addColumn<bool>("checkFails"); // the generation check after the close fails
    for (const char* where : {"session", "first message", "group"}) {
        for (const char* sync : {"before the close", "after the close", "none"}) {
            // A group's reply has nothing but its sync to recover it.
            if (where != std::string_view("group") || sync != std::string_view("none"))
                QTest::addRow("%s, sync %s", where, sync)
                    << QString::fromLatin1(where) << QString::fromLatin1(sync) << false;
        }
    }
    // Nothing but the server's copy can tell that the reply is whole; a row that holds it
    // needs no check.
    for (const char* sync : {"before the close", "after the close"}) {
        QTest::addRow("session, sync %s, check fails", sync)
            << "session" << QString::fromLatin1(sync) << true;
    }
}

void WorkbenchReconcileTest::cutReplyIsNeverLostFromView() {
    QFETCH(QString, where);
    QFETCH(QString, sync);
    QFETCH(bool, checkFails);
    const bool group = where == QLatin1String("group");
    const bool firstMessage = where == QLatin1String("first message");
    const qint64 d = firstMessage ? demo::kFinanceClerkAcheng : demo::kSalesAssistantXiaolin;
    const QString whole = QStringLiteral("完整的回复，一字不少。");
    FakeReplyScript script = heldOpen();
    script.storedReply = whole;
    if (group) {
        s_->chat->groupReplies[demo::kStarProjectGroup] = script;
        QCoro::waitFor(
            state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    } else {
        s_->chat->replies[d] = script;
        QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, d)));
    }
    QTRY_VERIFY(!state_->conversation().loadingHistory);
    if (!group)
        QCOMPARE(bool(state_->conversation().convIdText), !firstMessage);
    const qsizetype shown = state_->conversation().entries.size();
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs - 1);
    sendText(QStringLiteral("查一下"));
    if (firstMessage) // the message opens the session
        QTRY_COMPARE(s_->requestCount("POST", "/api/chat"), 1);
    // The session the reply runs in (a first message opened it), or the group.
    const qint64 sid = group          ? demo::kStarProjectGroup
                       : firstMessage ? s_->chat->sessions.front()["id"].get<qint64>()
                                      : demo::kSalesSession;
    const QString kind = group ? QStringLiteral("group") : QStringLiteral("de");
    const QString key = QStringLiteral("%1:%2").arg(kind).arg(sid);
    QTRY_VERIFY(s_->chat->running.count(key));
    const std::shared_ptr<FakeStream> stream = s_->chat->running.at(key);
    const Json stored = s_->chat->historyOf(kind, sid).last();
    QCOMPARE(stored["content"].get<std::string>(), utf8(whole));
    QTRY_VERIFY(stream->isOpen());
    stream->push(chat_frames::token("完整的"));
    stream->push(chat_frames::token("回复"));
    QTRY_COMPARE(lastRow()->message->content, QStringLiteral("完整的回复"));
    if (checkFails)
        s_->chat->generationFaults[QString::number(sid)] = FakeResponse::text(500, "busy");
    const bool takesCopy = sync == QLatin1String("before the close") && !firstMessage;
    if (sync == QLatin1String("before the close")) {
        pushSync(kind, sid, stored);
        if (takesCopy) // the row takes the server's copy; without a session it cannot
            QTRY_COMPARE(state_->streamingEntry()->message->id,
                         std::optional<qint64>(stored["id"].get<qint64>()));
        else
            QTest::qWait(50);
    }
    // Closed without "done".
    stream->finish();
    QTRY_VERIFY(!state_->busy() && !state_->replies().isDeStreaming(d));
    // A row that holds the server's copy lacks nothing: it is never marked.
    if (takesCopy)
        QVERIFY(!lastRow()->cut);
    if (sync == QLatin1String("after the close"))
        pushSync(kind, sid, stored);

    // One row answers the question: the whole reply, with the server's id, not marked as cut.
    QTRY_COMPARE(WorkbenchSession::rowTexts(*state_).mid(shown),
                 (QStringList{QStringLiteral("查一下"), whole}));
    QTRY_VERIFY(!lastRow()->cut);
    QCOMPARE(lastRow()->message->id, std::optional<qint64>(stored["id"].get<qint64>()));
    QVERIFY(!state_->busy());
    QVERIFY(state_->replies().deCut.empty());
    QVERIFY(!state_->replies().groupCut);
    // The conversation knows the session the first message opened.
    if (!group)
        QCOMPARE(state_->conversation().convIdText, std::optional<QString>(QString::number(sid)));
    // Nothing is reloaded: the rows are those shown before, and nothing said anything.
    QCOMPARE(WorkbenchSession::rowTexts(*state_).size(), shown + 2);
    QVERIFY(s_->messages.isEmpty());
}

void WorkbenchReconcileTest::resumedCutReplyShowsInOneRow() {
    s_->chat->resumeReplies[kSalesSid] = heldOpen();
    cutLocalReply(QString(), true);
    const ChatEntryPtr cut = lastRow();
    QTRY_COMPARE(resumeRequests(), 1);
    QTRY_VERIFY(s_->chat->running.count(kSalesStream) &&
                s_->chat->running.at(kSalesStream)->isOpen());
    const std::shared_ptr<FakeStream> resumed = s_->chat->running.at(kSalesStream);
    // The reply goes on in the cut row; a resumed text shorter than what it showed hides none.
    QCOMPARE(state_->streamingEntry(), cut);
    QVERIFY(state_->busy());
    QVERIFY(!cut->cut);
    // As any reply on its way, it shows its time only once it has ended.
    QVERIFY(!cut->message->createdAt);
    resumed->push(chat_frames::token("半"));
    QTest::qWait(100);
    const QStringList oneRow{QStringLiteral("查一下"), QStringLiteral("半截")};
    QCOMPARE(WorkbenchSession::rowTexts(*state_).mid(2), oneRow);
    resumed->push(chat_frames::token("截，接着写"));
    QTRY_COMPARE(cut->message->content, QStringLiteral("半截，接着写"));
    QCOMPARE(WorkbenchSession::rowTexts(*state_).size(), 4);
    resumed->push(chat_frames::done(Json{{"reply", "半截，接着写完了。"}}));
    QTRY_VERIFY(!state_->busy());
    QCOMPARE(WorkbenchSession::rowTexts(*state_).mid(2),
             (QStringList{QStringLiteral("查一下"), QStringLiteral("半截，接着写完了。")}));
    QCOMPARE(lastRow(), cut);
    QVERIFY(!cut->cut);
    QVERIFY(cut->message->createdAt);
}

void WorkbenchReconcileTest::serverOnlyReplyFollowsTheResumeStream_data() {
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<int>("end"); // FakeStream::End
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("rowsAfter"); // after the two history rows
    QTest::addColumn<bool>("reloaded");         // the newest page was loaded again

    const QStringList none;
    QTest::newRow("tokens then done")
        << QList<QByteArray>{chat_frames::token("后台"), chat_frames::token("写完"),
                             chat_frames::done(Json{{"reply", "后台写完。"}})}
        << int(FakeStream::End::HoldOpen) << 200 << QStringList{"后台写完。"} << false;
    QTest::newRow("already complete")
        << QList<QByteArray>{chat_frames::done(Json{{"alreadyComplete", true}})}
        << int(FakeStream::End::HoldOpen) << 200 << none << false;
    // The reloaded page is the server's: the two history rows, nothing of the partial text.
    QTest::newRow("ends without done") << QList<QByteArray>{chat_frames::token("半截")}
                                       << int(FakeStream::End::Finish) << 200 << none << true;
    QTest::newRow("cut") << QList<QByteArray>{chat_frames::token("半截")}
                         << int(FakeStream::End::Cut) << 200 << none << true;
    QTest::newRow("refused") << QList<QByteArray>{} << int(FakeStream::End::Finish) << 500 << none
                             << true;
    QTest::newRow("session expired here")
        << QList<QByteArray>{} << int(FakeStream::End::Finish) << 401 << none << true;
}

void WorkbenchReconcileTest::serverOnlyReplyFollowsTheResumeStream() {
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, end);
    QFETCH(int, status);
    QFETCH(QStringList, rowsAfter);
    QFETCH(bool, reloaded);
    s_->chat->generations[kSalesSid] = Json{{"active", true}};
    FakeReplyScript script{{}, FakeStream::End(end), status, {}};
    for (const QByteArray& frame : frames)
        script.chunks.append(FakeChunk{0, frame});
    s_->chat->resumeReplies[kSalesSid] = script;
    const int lists = listLoads();

    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QTRY_COMPARE(resumeRequests(), 1);
    QTRY_VERIFY(!state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));
    QTRY_VERIFY(!state_->conversation().loadingHistory);
    QVERIFY(!state_->busy());
    QVERIFY(!state_->streamingEntry());
    QCOMPARE(WorkbenchSession::rowTexts(*state_).mid(2), rowsAfter);
    QCOMPARE(WorkbenchSession::rowTexts(*state_).size(), 2 + rowsAfter.size());
    QCOMPARE(historyLoads(), reloaded ? 2 : 1);
    QVERIFY(state_->replies().deServerActive.empty());
    QTRY_VERIFY(listLoads() > lists); // the lists reload quietly after every end
    QVERIFY(s_->messages.isEmpty());  // nothing here shows a message
    // A refused resume does not end the session.
    QCOMPARE(s_->app->token, std::optional<QString>(s_->token));
}

void WorkbenchReconcileTest::resumedReplyRunsOnInTheBackground() {
    s_->chat->generations[kSalesSid] = Json{{"active", true}};
    s_->chat->resumeReplies[kSalesSid] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // An empty bubble with the typing indicator.
    QVERIFY(state_->busy());
    QVERIFY(state_->streamingEntry());
    QCOMPARE(state_->conversation().entries.last(), state_->streamingEntry());
    QCOMPARE(state_->streamingEntry()->message->content, QString());
    QCOMPARE(state_->replies().deServerActive.at(demo::kSalesAssistantXiaolin), kSalesSid);
    QTRY_VERIFY(s_->chat->running.count(kSalesStream));
    std::shared_ptr<FakeStream> stream = s_->chat->running.at(kSalesStream);
    QTRY_VERIFY(stream->isOpen());
    stream->push(chat_frames::token("第一段"));
    QTRY_COMPARE(state_->streamingEntry()->message->content, QStringLiteral("第一段"));

    // Away and back: the tokens went on into the buffer; the bubble continues from there.
    QCoro::waitFor(
        state_->selectDE(WorkbenchSession::de(*state_, demo::kPlatformAssistantXiaoxing)));
    stream->push(chat_frames::token("，第二段"));
    QTRY_COMPARE(state_->replies().de.at(demo::kSalesAssistantXiaolin).buffer,
                 QStringLiteral("第一段，第二段"));
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QCOMPARE(resumeRequests(), 1);
    QVERIFY(state_->busy());
    QCOMPARE(state_->streamingEntry()->message->content, QStringLiteral("第一段，第二段"));
    stream->push(chat_frames::done(Json{{"reply", "第一段，第二段。"}}));
    QTRY_VERIFY(!state_->busy());
    QCOMPARE(WorkbenchSession::rowTexts(*state_).mid(2), QStringList{"第一段，第二段。"});
}

void WorkbenchReconcileTest::resumeEndAfterASwitchReloadsNothing() {
    s_->chat->generations[kSalesSid] = Json{{"active", true}};
    s_->chat->resumeReplies[kSalesSid] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QTRY_VERIFY(s_->chat->running.count(kSalesStream));
    std::shared_ptr<FakeStream> stream = s_->chat->running.at(kSalesStream);
    QTRY_VERIFY(stream->isOpen());
    QCoro::waitFor(
        state_->selectDE(WorkbenchSession::de(*state_, demo::kPlatformAssistantXiaoxing)));
    const QStringList otherRows = WorkbenchSession::rowTexts(*state_);
    const int loads = historyLoads();
    stream->cut();
    QTRY_VERIFY(!state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));
    QVERIFY(!state_->busy());
    QCOMPARE(WorkbenchSession::rowTexts(*state_), otherRows);
    QCOMPARE(historyLoads(), loads);
}

void WorkbenchReconcileTest::checkAndPassAttachOnce() {
    // Opened while the server generated nothing: no bubble.
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QVERIFY(!state_->busy());
    QCOMPARE(resumeRequests(), 0);

    // Now a reply runs on the server: the opening check and a pass race to follow it.
    s_->chat->generations[kSalesSid] = Json{{"active", true}};
    s_->chat->resumeReplies[kSalesSid] = heldOpen();
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs);
    auto check = state_->tryResumeDe(demo::kSalesAssistantXiaolin, demo::kSalesSession,
                                     state_->conversation().gen);
    QCoro::waitFor(state_->reconcileDeStreaming());
    QCoro::waitFor(std::move(check));
    QTRY_COMPARE(resumeRequests(), 1);
    QVERIFY(state_->busy());
    QCOMPARE(WorkbenchSession::rowTexts(*state_).size(), 3);
    QCOMPARE(state_->replies().deServerActive.at(demo::kSalesAssistantXiaolin), kSalesSid);
}

void WorkbenchReconcileTest::openingCheckShowsAReplyOnce_data() {
    QTest::addColumn<bool>("sendDuringCheck"); // else the reply ends during the check
    QTest::newRow("reply ends while the check runs") << false;
    QTest::newRow("user sends while the check runs") << true;
}

void WorkbenchReconcileTest::openingCheckShowsAReplyOnce() {
    QFETCH(bool, sendDuringCheck);
    startLocalReply();
    std::shared_ptr<FakeStream> first = s_->chat->running.at(kSalesStream);
    QCoro::waitFor(
        state_->selectDE(WorkbenchSession::de(*state_, demo::kPlatformAssistantXiaoxing)));
    s_->chat->generationFaults[kSalesSid] =
        FakeResponse::json(200, Json{{"active", true}}).withDelay(500);
    s_->chat->resumeReplies[kSalesSid] =
        FakeReplyScript{{FakeChunk{0, chat_frames::done(Json{{"alreadyComplete", true}})}},
                        FakeStream::End::HoldOpen,
                        200,
                        {}};
    const int checks = int(checkedSids(*s_).size());
    auto open = state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin));
    QTRY_COMPARE(int(checkedSids(*s_).size()), checks + 1);
    if (sendDuringCheck) {
        sendText(QStringLiteral("再来"));
    } else {
        first->push(chat_frames::done(Json{{"reply", "完成"}}));
        QTRY_VERIFY(!state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));
    }
    QCoro::waitFor(std::move(open));

    const QList<ChatEntryPtr>& rows = state_->conversation().entries;
    if (sendDuringCheck) {
        // The new reply's row only.
        QVERIFY(state_->busy());
        QCOMPARE(rows.last(), state_->streamingEntry());
        QCOMPARE(WorkbenchSession::rowTexts(*state_).mid(rows.size() - 2),
                 (QStringList{"再来", ""}));
        QCOMPARE(std::count_if(rows.cbegin(), rows.cend(),
                               [](const ChatEntryPtr& e) {
                                   return e->message && e->message->content.isEmpty();
                               }),
                 1);
        QCOMPARE(resumeRequests(), 0);
    } else {
        // Finished while the check ran: the resume stream says so, and no bubble is left.
        QTRY_COMPARE(resumeRequests(), 1);
        QTRY_VERIFY(!state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));
        QVERIFY(!state_->busy());
        QVERIFY(!state_->streamingEntry());
        QVERIFY(std::none_of(rows.cbegin(), rows.cend(), [](const ChatEntryPtr& e) {
            return e->message && e->message->content.isEmpty();
        }));
    }
}

void WorkbenchReconcileTest::passEndsOnlyRepliesTheServerNoLongerGenerates_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ended");
    QTest::newRow("not generating") << "inactive" << true;
    QTest::newRow("check refused") << "refused" << false;
    QTest::newRow("check times out") << "late" << false;
    QTest::newRow("answer is no map") << "list" << false;
}

void WorkbenchReconcileTest::passEndsOnlyRepliesTheServerNoLongerGenerates() {
    QFETCH(QString, answer);
    QFETCH(bool, ended);
    startLocalReply();
    const qint64 startedAt = state_->replies().de.at(demo::kSalesAssistantXiaolin).startedAtMs;

    // A first pass sees it running.
    setClockMs(startedAt + 1000);
    loadLists();
    QCOMPARE(state_->replies().deServerActive.at(demo::kSalesAssistantXiaolin), kSalesSid);
    QVERIFY(state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));

    if (answer == QLatin1String("inactive"))
        s_->chat->generations[kSalesSid] = Json{{"active", false}};
    else if (answer == QLatin1String("refused"))
        s_->chat->generationFaults[kSalesSid] = FakeResponse::json(500, Json{{"error", "忙"}});
    else if (answer == QLatin1String("late")) // past the 20 s limit (scaled to 2 s)
        s_->chat->generationFaults[kSalesSid] =
            FakeResponse::json(200, Json{{"active", false}}).withDelay(4000);
    else
        s_->chat->generationFaults[kSalesSid] = FakeResponse::json(200, Json::array({false}));
    const qsizetype asked = checkedSids(*s_).count(kSalesSid);
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs);
    loadLists();
    QCOMPARE(checkedSids(*s_).count(kSalesSid), asked + 1);
    QVERIFY(!state_->replies().reconciling);
    QCOMPARE(state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin), !ended);
    QCOMPARE(state_->busy(), !ended);
    QCOMPARE(state_->replies().deServerActive.count(demo::kSalesAssistantXiaolin), ended ? 0u : 1u);
    if (ended) // the text streamed so far stays, without an error text
        QCOMPARE(WorkbenchSession::rowTexts(*state_).mid(2), (QStringList{"查一下", ""}));
}

void WorkbenchReconcileTest::youngReplyGoesOnUntilALaterPass() {
    startLocalReply();
    const qint64 startedAt = state_->replies().de.at(demo::kSalesAssistantXiaolin).startedAtMs;
    s_->chat->generations[kSalesSid] = Json{{"active", false}};
    const int sessionLists = s_->requestCount("GET", "/api/chat/sessions");

    setClockMs(startedAt + 10'000);
    loadLists();
    QCOMPARE(s_->requestCount("GET", "/api/chat/sessions"), sessionLists + 1);
    QVERIFY(state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));

    // Within 45 s of that pass's start: no pass at all.
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs - 1);
    loadLists();
    loadLists();
    QCOMPARE(s_->requestCount("GET", "/api/chat/sessions"), sessionLists + 1);
    QVERIFY(state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));

    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs);
    loadLists();
    QCOMPARE(s_->requestCount("GET", "/api/chat/sessions"), sessionLists + 2);
    QVERIFY(!state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));
    QVERIFY(!state_->busy());
}

void WorkbenchReconcileTest::failedSessionListLetsTheNextLoadPass() {
    auto refuse = std::make_shared<bool>(true);
    WorkbenchSession* s = s_.get();
    s_->server.on("GET", "/api/chat/sessions", [s, refuse](const RecordedRequest&) {
        if (*refuse)
            return FakeResponse::json(500, Json{{"error", "忙"}});
        return FakeResponse::json(200, jsonArray(s->chat->sessions));
    });
    const qint64 last = *state_->replies().lastReconcileAtMs;
    s_->server.clearRequests();
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs);
    loadLists();
    QVERIFY(!state_->replies().reconciling);
    QCOMPARE(*state_->replies().lastReconcileAtMs, last); // not recorded
    QVERIFY(checkedSids(*s_).isEmpty());

    *refuse = false;
    setClockMs(clockMs() + 1000);
    loadLists();
    QCOMPARE(*state_->replies().lastReconcileAtMs, clockMs());
    QVERIFY(checkedSids(*s_).contains(kSalesSid));
    QVERIFY(checkedSids(*s_).contains(QString::number(demo::kPlatformAssistantSession)));
}

void WorkbenchReconcileTest::passChecksEachEmployeesSessionInOrder() {
    s_->chat->sessions = {
        Json{{"id", 3}, {"digital_employee_id", demo::kPlatformAssistantXiaoxing}},
        Json{{"id", 7}, {"digital_employee_id", demo::kPlatformAssistantXiaoxing}},
        Json{{"id", 0}, {"digital_employee_id", 0}},
        Json{{"id", 4}, {"digital_employee_id", demo::kSalesAssistantXiaolin}}};
    s_->server.clearRequests();
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs);
    loadLists();
    QCOMPARE(checkedSids(*s_), (QStringList{"7", "4"}));

    // A reply streaming here is asked about in its own session, not in a newer one that
    // another device opened meanwhile.
    s_->chat->sessions = {
        Json{{"id", demo::kSalesSession}, {"digital_employee_id", demo::kSalesAssistantXiaolin}}};
    startLocalReply();
    s_->chat->sessions.prepend(
        Json{{"id", 130}, {"digital_employee_id", demo::kSalesAssistantXiaolin}});
    setClockMs(state_->replies().de.at(demo::kSalesAssistantXiaolin).startedAtMs + 60'000);
    s_->server.clearRequests();
    loadLists();
    QCOMPARE(checkedSids(*s_), QStringList{kSalesSid});
    QVERIFY(state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));
    QCOMPARE(state_->replies().deServerActive.at(demo::kSalesAssistantXiaolin), kSalesSid);
}

void WorkbenchReconcileTest::disposalWithStreamsOpen() {
    s_->chat->generations[kSalesSid] = Json{{"active", true}};
    s_->chat->resumeReplies[kSalesSid] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QTRY_VERIFY(s_->chat->running.count(kSalesStream));
    std::shared_ptr<FakeStream> resume = s_->chat->running.at(kSalesStream);
    QTRY_VERIFY(resume->isOpen());
    QTRY_COMPARE(s_->chat->openEventStreams(), 1);
    int changes = 0;
    QObject scope;
    connect(state_.get(), &WorkbenchScreenState::changed, &scope, [&] { ++changes; });
    const QStringList rows = WorkbenchSession::rowTexts(*state_);
    // A pass is on its way when the workbench goes.
    afterLastPass(WorkbenchScreenState::kReconcileIntervalMs);
    auto pass = state_->reconcileDeStreaming();

    state_->dispose();
    resume->push(chat_frames::token("迟到"));
    s_->chat->pushEvent(Json{{"type", "chat_sync"},
                             {"messageId", 900},
                             {"scope", "dm"},
                             {"sessionId", std::to_string(demo::kSalesSession)},
                             {"senderType", "agent"},
                             {"content", "迟到的消息"}});
    QTRY_VERIFY(!resume->isOpen());
    QTRY_COMPARE(s_->chat->openEventStreams(), 0);
    QCoro::waitFor(std::move(pass));
    QCOMPARE(WorkbenchSession::rowTexts(*state_), rows);
    QCOMPARE(state_->replies().de.at(demo::kSalesAssistantXiaolin).buffer, QString());
    QCOMPARE(changes, 0);
    state_.reset();
}

QTEST_MAIN(WorkbenchReconcileTest)
#include "tst_workbench_reconcile.moc"
