// Sending messages and the streamed replies of the workbench model, against the fake server.

#include "platform/clock.h"
#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"
#include "util/text_helpers.h"

#include <QCoroSignal>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// A base64 payload long enough to count as a picture.
QString payload(const QString& unit) {
    // Forty copies of the unit, so a four-character unit gives 160 characters; a different unit
    // gives a payload that can be told apart, which lets a test check which picture a reply kept.
    return unit.repeated(40);
}

// Wraps the payload in a file tag typed as a PNG image; the replies turn such a tag into a
// "data:image/png;base64," picture followed by the same payload, as the expected values in
// doneKeepsOrReplacesTheStreamedText show.
QString imageBlock(const QString& unit) {
    return QStringLiteral("<file name=\"a.png\" type=\"image/png\">%1</file>").arg(payload(unit));
}

// A script with no frames, status 200 and the HoldOpen end, so the reply stream stays open until
// the test pushes frames into it, cuts it or finishes it.
FakeReplyScript heldOpen() {
    return FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
}

// The last n items; qMax keeps the start at 0 when n is larger than the list, so a 2-item list
// with n = 3 comes back whole instead of failing.
QStringList tail(const QStringList& list, qsizetype n) {
    return list.mid(qMax<qsizetype>(0, list.size() - n));
}

// Builds a server-sent-event frame with any event name and any JSON data, for events that
// chat_frames has no helper for here and for data that is not a map.
QByteArray frame(const QByteArray& event, const Json& data) {
    return sseFrame(dumpJson(data), event);
}

} // namespace

// Holds an exercise sheet open until the test opens the gate.
class Gate : public QObject {
    Q_OBJECT
signals:
    // Emitted only by the test; the exercise-sheet hook awaits it, so each emit lets the waiting
    // sheet finish.
    void opened();
};

// init gives every slot a fresh session and screen state and cleanup drops them; each slot with a
// _data partner runs once per data row, with that row's values fetched by QFETCH.
class WorkbenchStreamsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deReplyStreamsTokenByTokenIntoItsBubble();
    void doneKeepsOrReplacesTheStreamedText_data();
    void doneKeepsOrReplacesTheStreamedText();
    void backgroundReplyShowsAgainOnReturn_data();
    void backgroundReplyShowsAgainOnReturn();
    void backgroundEndLeavesNothingBehind();
    void stopEndsTheReplyHereAndOnTheServer_data();
    void stopEndsTheReplyHereAndOnTheServer();
    void streamFailuresShowTheirText_data();
    void streamFailuresShowTheirText();
    void reportEndsTheReply_data();
    void reportEndsTheReply();
    void longReportIsCut_data();
    void longReportIsCut();
    void groupReplyIsNamedAfterTheFirstMention_data();
    void groupReplyIsNamedAfterTheFirstMention();
    void messageReachesTheServerAsSent_data();
    void messageReachesTheServerAsSent();
    void nothingIsSent_data();
    void nothingIsSent();
    void colleagueMessage_data();
    void colleagueMessage();
    void colleaguePlaceholderGoesByIdentity();
    void colleagueAnswerAfterASwitchOnlyReloadsTheLists();
    void exerciseSheetOpensForLooseExercises_data();
    void exerciseSheetOpensForLooseExercises();
    void secondSheetWaitsForTheFirstToClose();
    void paperAppendedGoesOutWhetherOpenOrNot();

private:
    // The next streamed reply the server starts.
    std::shared_ptr<FakeStream> nextStream();
    // Puts the text into the composer and waits for the whole send task, so the reply row already
    // exists when it returns.
    void sendText(const QString& text);
    // Counts every GET of the employee list the fake server has seen in this session, whatever
    // started it.
    int listReloads() const { return s_->requestCount("GET", "/api/chat/digital-employees"); }
    // The reloads started so far, once a last quiet reload has gone after them.
    int settledReloads();
    QString bubbleText() const;
    // The local clock reads 09:07 (in UTC) from now on.
    static void setClockAt0907() {
        Clock::setTimeZone(QTimeZone::utc());
        Clock::setSource([] {
            return QDateTime(QDate(2026, 3, 2), QTime(9, 7), Qt::UTC).toMSecsSinceEpoch() * 1000;
        });
    }

    // The fake session; init makes a new one, and cleanup releases it after the state.
    std::unique_ptr<WorkbenchSession> s_;
    // The screen state under test, made by the session's startState.
    std::unique_ptr<WorkbenchScreenState> state_;
    // Every stream the fake server starts, in order; the streamStarted connection in init appends
    // to it.
    QList<std::shared_ptr<FakeStream>> streams_;
    // Index of the next stream nextStream hands out; streams before it were already taken by the
    // test.
    int streamsTaken_ = 0;
};

// Sets up the session, records the server's streams, waits for the workbench's own event stream
// and then stops the periodic refresh, so each test starts with no reply stream and a stable
// reload count.
void WorkbenchStreamsTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    streams_.clear();
    streamsTaken_ = 0;
    // Connected before startState so the first stream the state opens is recorded too.
    connect(&s_->server, &FakeTenantServer::streamStarted, this,
            [this](const std::shared_ptr<FakeStream>& stream) { streams_.append(stream); });
    state_ = s_->startState();
    QVERIFY(state_);
    // The workbench's own event stream is not a reply.
    QTRY_COMPARE(streams_.size(), 1);
    // Dropping that stream keeps index 0 of streams_ for the first reply, matching streamsTaken_
    // of 0.
    streams_.clear();
    // These tests count the list reloads that sending and replies start.
    QVERIFY(WorkbenchSession::stopPeriodicRefresh(*state_));
}

void WorkbenchStreamsTest::cleanup() {
    // The state, made by the session's startState, is released before the session itself.
    state_.reset();
    s_.reset();
    // Puts back the default clock source and time zone that setClockAt0907 may have replaced, so
    // no later slot sees a fixed time.
    Clock::setSource({});
    Clock::setTimeZone(QTimeZone());
}

// Waits up to five seconds for a stream beyond those already taken and hands out the oldest one;
// on timeout it returns nullptr, which every caller turns into a failure with QVERIFY.
std::shared_ptr<FakeStream> WorkbenchStreamsTest::nextStream() {
    if (!QTest::qWaitFor([&] { return streams_.size() > streamsTaken_; }, 5000))
        return nullptr;
    return streams_[streamsTaken_++];
}

void WorkbenchStreamsTest::sendText(const QString& text) {
    state_->setComposerText(text);
    QCoro::waitFor(state_->send());
}

int WorkbenchStreamsTest::settledReloads() {
    // The quiet load adds one GET of its own, hence the minus one: with 3 reloads before, the
    // count reads 4 after it and 3 is returned.
    QCoro::waitFor(state_->loadLists(WorkbenchScreenState::ListLoad::quiet));
    return listReloads() - 1;
}

// The text of the reply row that is streaming now.
QString WorkbenchStreamsTest::bubbleText() const {
    const ChatEntryPtr entry = state_->streamingEntry();
    // With no streaming row it returns a marker text, so a QTRY_COMPARE on it fails with a
    // readable value instead of dereferencing a null entry.
    return entry ? entry->message->content : QStringLiteral("<no reply row>");
}

// Follows one reply from the send through tokens, a card and "done", checking the rows, the
// request body, the buffer and the reloads.
void WorkbenchStreamsTest::deReplyStreamsTokenByTokenIntoItsBubble() {
    // The server answers this employee with a stream that stays open, so the test feeds it frame
    // by frame.
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // Taken after the selection, so only the reloads that the send and the reply start are
    // counted.
    const int reloads = listReloads();
    // The spaces around the text check that the sent message is trimmed (see the content check
    // below).
    sendText(QStringLiteral("  你好  "));
    std::shared_ptr<FakeStream> stream = nextStream();
    QVERIFY(stream);

    const QList<ChatEntryPtr>& rows = state_->conversation().entries;
    // The two rows already shown, then the sent message at index 2 and the empty reply at index 3.
    QCOMPARE(rows.size(), 4);
    const Message& mine = *rows[2]->message;
    QCOMPARE(mine.role, QStringLiteral("user"));
    QCOMPARE(mine.content, QStringLiteral("你好"));
    QCOMPARE(mine.senderId, std::optional<qint64>(demo::kAdminWang));
    // The sent message shows its time at once, as hours and minutes.
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(*mine.createdAt).hasMatch());
    QCOMPARE(rows[3], state_->streamingEntry());
    QCOMPARE(rows[3]->message->role, QStringLiteral("assistant"));
    // The reply row starts empty and is the streaming entry until the reply ends.
    QCOMPARE(bubbleText(), QString());
    QVERIFY(state_->busy());
    QVERIFY(state_->replies().isDeStreaming(demo::kSalesAssistantXiaolin));
    QCOMPARE(state_->composer().text, QString());
    // The last POST to the chat path; its JSON text is compared with keys in the order sent,
    // "attachments" null when nothing was pending and "archive" false.
    const Json body = *s_->server.requestsTo("POST", "/api/chat").last().json();
    QCOMPARE(jsonText(body), QStringLiteral(R"({"digitalEmployeeId":%1,"sessionId":%2,"message":)"
                                            R"("你好","attachments":null,"archive":false})")
                                 .arg(demo::kSalesAssistantXiaolin)
                                 .arg(demo::kSalesSession));

    // A paragraph, then the blank line and the next one, then a code fence that is still open.
    stream->push(chat_frames::token(QStringLiteral("第一段")));
    // Frames arrive through the event loop, so each check waits with QTRY instead of reading at
    // once.
    QTRY_COMPARE(bubbleText(), QStringLiteral("第一段"));
    stream->push(chat_frames::token(QStringLiteral("\n\n第二段")));
    QTRY_COMPARE(bubbleText(), QStringLiteral("第一段\n\n第二段"));
    stream->push(chat_frames::token(QStringLiteral("\n\n```py\nprint(1)")));
    QTRY_VERIFY(bubbleText().contains(QLatin1String("print(1)")));
    // The shown text carries a closing fence while the stream's own fence is still open; the
    // buffer, checked below, keeps only what arrived.
    QCOMPARE(bubbleText().count(QStringLiteral("```")), 2); // closed while it streams
    stream->push(chat_frames::token(QStringLiteral("\n```")));
    stream->push(chat_frames::token(QString())); // an empty token changes nothing
    // The closing fence arrives: no stray fence is added.
    QTRY_COMPARE(state_->replies().de.at(demo::kSalesAssistantXiaolin).buffer,
                 QStringLiteral("第一段\n\n第二段\n\n```py\nprint(1)\n```"));
    // Once the real closing fence arrives, the bubble and the buffer hold the same text, with
    // exactly two fences.
    QTRY_COMPARE(bubbleText(), QStringLiteral("第一段\n\n第二段\n\n```py\nprint(1)\n```"));

    // An approval card becomes a fifth row after the reply bubble, while the reply keeps
    // streaming.
    stream->push(chat_frames::approval(Json{{"id", 31}, {"title", "付款申请"}}));
    QTRY_COMPARE(state_->conversation().entries.size(), 5);
    QCOMPARE(WorkbenchSession::rowTexts(*state_).last(), QStringLiteral("approval:付款申请"));

    // A streaming reply shows no time.
    QVERIFY(!rows[3]->message->createdAt);
    // The reply field of "done" replaces the streamed text in the same row.
    stream->push(chat_frames::done(Json{{"reply", "最终答复"}}));
    QTRY_VERIFY(!state_->busy());
    QCOMPARE(rows[3]->message->content, QStringLiteral("最终答复"));
    QVERIFY(rows[3]->message->createdAt); // its time shows from its end on
    QVERIFY(!state_->streamingEntry());
    // The per-employee reply state is removed once "done" arrives.
    QVERIFY(state_->replies().de.empty());
    // One quiet reload after "done" (and the order refresh at the send); the stream that "done"
    // ended reports no end of its own.
    QTRY_VERIFY(!stream->isOpen());
    // Two reloads: the order refresh at the send and the quiet reload after "done"; settledReloads
    // already leaves out its own.
    QCOMPARE(settledReloads(), reloads + 2);
}

// Each row streams some tokens, ends with a "done" document and says what the reply row must hold.
void WorkbenchStreamsTest::doneKeepsOrReplacesTheStreamedText_data() {
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QString>("done"); // JSON
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("exact");     // else: the text contains `expected`
    QTest::addColumn<QString>("absent"); // must not be in the text
    QTest::addColumn<QStringList>("attachments");

    // How the streamed picture shows in the reply once its file tag has been turned into a data
    // URL.
    const QString streamedImage = QStringLiteral("data:image/png;base64,") + payload("QUJD");
    // A line of text and then a picture, streamed as two tokens.
    const QStringList imageTokens{QStringLiteral("看图\n\n"), imageBlock("QUJD")};
    QTest::newRow("the final reply replaces the streamed text")
        << QStringList{"草", "稿"} << R"({"reply":"终稿"})"
        << "终稿" << true << QString() << QStringList();
    // An empty reply counts as none, so the text comes from agentReply's reply.
    QTest::newRow("an empty reply falls back to agentReply")
        << QStringList{"草稿"} << R"({"reply":"","agentReply":{"reply":"代理答复"}})"
        << "代理答复" << true << QString() << QStringList();
    // With no reply at all the streamed text stays.
    QTest::newRow("no reply keeps the streamed text")
        << QStringList{"草稿"} << "{}"
        << "草稿" << true << QString() << QStringList();
    // A number in reply is not text, so the streamed text stays too.
    QTest::newRow("a reply that is not text keeps the streamed text")
        << QStringList{"草稿"} << R"({"reply":42})"
        << "草稿" << true << QString() << QStringList();
    // The streamed picture must be in the content and the final reply's own words must not, so the
    // streamed text is what stays.
    QTest::newRow("streamed picture stays when the final reply has none")
        << imageTokens << R"({"reply":"看图（图在上方）"})" << streamedImage << false
        << QStringLiteral("图在上方") << QStringList();
    QTest::newRow("a final reply with its own picture replaces it")
        << imageTokens
        << QStringLiteral(R"({"reply":"新图%1"})").arg(imageBlock("WFla").replace('"', "\\\""))
        << QStringLiteral("data:image/png;base64,") + payload("WFla") << false << payload("QUJD")
        << QStringList();
    // The number 5 and the string "s" in the list are skipped, leaving only the map named a.pdf.
    QTest::newRow("attachments; elements that are not maps are skipped")
        << QStringList{"x"} << R"({"reply":"x","attachments":[{"name":"a.pdf","key":"k1"},5,"s"]})"
        << "x" << true << QString() << QStringList{"a.pdf"};
    // Attachments also come from agentReply, with file_name read as the name.
    QTest::newRow("attachments of agentReply")
        << QStringList{"x"}
        << R"({"agentReply":{"reply":"y","attachments":[{"file_name":"b.xlsx"}]}})"
        << "y" << true << QString() << QStringList{"b.xlsx"};
}

// Streams the row's tokens, sends its "done" document and checks the reply row's text and
// attachment names.
void WorkbenchStreamsTest::doneKeepsOrReplacesTheStreamedText() {
    QFETCH(QStringList, tokens);
    QFETCH(QString, done);
    QFETCH(QString, expected);
    QFETCH(bool, exact);
    QFETCH(QString, absent);
    QFETCH(QStringList, attachments);
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    sendText(QStringLiteral("来"));
    std::shared_ptr<FakeStream> stream = nextStream();
    QVERIFY(stream);
    // Taken while it streams, because streamingEntry is null once the reply has ended.
    const ChatEntryPtr reply = state_->streamingEntry();
    for (const QString& token : tokens)
        stream->push(chat_frames::token(token));
    // Waits until every token is in the buffer, so "done" cannot overtake them.
    QTRY_COMPARE(state_->replies().de.at(demo::kSalesAssistantXiaolin).buffer,
                 tokens.join(QString()));
    const std::optional<Json> data = parseJson(done);
    QVERIFY(data);
    stream->push(chat_frames::done(*data));
    QTRY_VERIFY(!state_->busy());

    const Message& message = *reply->message;
    // Exact rows compare the whole text; picture rows only require that the text contains the
    // expected part.
    if (exact)
        QCOMPARE(message.content, expected);
    else
        QVERIFY2(message.content.contains(expected), qPrintable(message.content));
    if (!absent.isEmpty())
        QVERIFY2(!message.content.contains(absent), qPrintable(message.content));
    QStringList names;
    for (const Attachment& a : message.attachments)
        names << a.name.value_or(QString());
    QCOMPARE(names, attachments);
}

// Leaves a streaming reply for another employee and comes back, with the question kept in the
// server's history or not yet there.
void WorkbenchStreamsTest::backgroundReplyShowsAgainOnReturn_data() {
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("historyHasTheQuestion");
    QTest::addColumn<QString>("shown"); // the question's row on return
    QTest::newRow("history holds the user's text") << "查一下" << true << "查一下";
    QTest::newRow("history does not hold it yet") << "查一下" << false << "查一下";
    // The server keeps the text as sent; its bubble hides the marker as the sent one did.
    QTest::newRow("history holds it with its exercise marker")
        << "查一下[[EX:12]]" << true << "查一下";
}

// The reply goes on in the background while another conversation is open and shows again, with its
// parked card, on return.
void WorkbenchStreamsTest::backgroundReplyShowsAgainOnReturn() {
    QFETCH(QString, sent);
    QFETCH(bool, historyHasTheQuestion);
    QFETCH(QString, shown);
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    sendText(sent);
    std::shared_ptr<FakeStream> stream = nextStream();
    QVERIFY(stream);
    stream->push(chat_frames::token(QStringLiteral("后台")));
    QTRY_COMPARE(bubbleText(), QStringLiteral("后台"));
    // Drops the newest entry of that session's server history, the question, so the return must
    // show it from what was sent.
    if (!historyHasTheQuestion)
        s_->chat->historyOf("de", demo::kSalesSession).removeLast();

    // Away: the flag clears at once, the reply goes on into its buffer, cards are parked.
    auto away = state_->selectDE(WorkbenchSession::de(*state_, demo::kPlatformAssistantXiaoxing));
    QVERIFY(!state_->busy());
    QVERIFY(!state_->streamingEntry());
    QCoro::waitFor(std::move(away));
    const QStringList otherRows = WorkbenchSession::rowTexts(*state_);
    // The other employee's conversation shows its own two rows.
    QCOMPARE(otherRows.size(), 2);
    stream->push(chat_frames::token(QStringLiteral("继续")));
    stream->push(chat_frames::approval(Json{{"id", 5}, {"title", "付款申请"}}));
    // The card is parked for the employee whose reply it belongs to and does not enter the open
    // conversation.
    QTRY_COMPARE(state_->replies().deParkedEntries.at(demo::kSalesAssistantXiaolin).size(), 1);
    QCOMPARE(state_->replies().de.at(demo::kSalesAssistantXiaolin).buffer,
             QStringLiteral("后台继续"));
    // Neither the token nor the card changed the open conversation.
    QCOMPARE(WorkbenchSession::rowTexts(*state_), otherRows);
    QVERIFY(!state_->busy());

    // Back: the server still generates it, so the buffered text shows in a new bubble.
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // After the two history rows: the question, a new bubble holding the buffered text, then the
    // parked card.
    QCOMPARE(WorkbenchSession::rowTexts(*state_).mid(2),
             (QStringList{shown, "后台继续", "approval:付款申请"}));
    // The state is busy again because the reply is still streaming.
    QVERIFY(state_->busy());
    QCOMPARE(state_->conversation().entries[3], state_->streamingEntry());
    // The parked cards were used up by the return.
    QVERIFY(state_->replies().deParkedEntries.count(demo::kSalesAssistantXiaolin) == 0);

    stream->push(chat_frames::token(QStringLiteral("。")));
    QTRY_COMPARE(bubbleText(), QStringLiteral("后台继续。"));
    // The final reply replaces the bubble's text; the card stays after it.
    stream->push(chat_frames::done(Json{{"reply", "后台继续。已完成"}}));
    QTRY_VERIFY(!state_->busy());
    QCOMPARE(WorkbenchSession::rowTexts(*state_).mid(2),
             (QStringList{shown, "后台继续。已完成", "approval:付款申请"}));
}

// A reply that ends while another conversation is open drops its buffer and parked cards and
// leaves the open conversation as it was.
void WorkbenchStreamsTest::backgroundEndLeavesNothingBehind() {
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    sendText(QStringLiteral("查一下"));
    std::shared_ptr<FakeStream> stream = nextStream();
    QVERIFY(stream);
    QCoro::waitFor(
        state_->selectDE(WorkbenchSession::de(*state_, demo::kPlatformAssistantXiaoxing)));
    const QStringList otherRows = WorkbenchSession::rowTexts(*state_);
    // Counted after the switch, so only the reload after "done" is expected.
    const int reloads = listReloads();
    stream->push(chat_frames::approval(Json{{"id", 5}, {"title", "付款申请"}}));
    stream->push(chat_frames::done(Json{{"reply", "完成"}}));
    // "done" while away removes the reply's buffer.
    QTRY_VERIFY(state_->replies().de.empty());
    // The approval card parked before "done" is dropped with it.
    QVERIFY(state_->replies().deParkedEntries.empty());
    QCOMPARE(WorkbenchSession::rowTexts(*state_), otherRows);
    QVERIFY(!state_->busy());
    // The end in the background still starts one list reload.
    QTRY_COMPARE(listReloads(), reloads + 1);
    // Opening it again shows what the server holds and no local leftovers.
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QVERIFY(!state_->busy());
    // The rows now come only from the server, whose history here ends with the question; neither
    // the reply nor the card was added locally.
    QCOMPARE(WorkbenchSession::rowTexts(*state_).last(), QStringLiteral("查一下"));
}

// Stop in three places: an employee in its session, an employee in a new conversation, and a
// group.
void WorkbenchStreamsTest::stopEndsTheReplyHereAndOnTheServer_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("cancel"); // JSON of the server cancel, empty: none
    QTest::newRow("digital employee in its session")
        << "de" << demo::kSalesAssistantXiaolin
        << QStringLiteral(R"({"kind":"de","sid":"%1"})").arg(demo::kSalesSession);
    // The empty cancel column means no cancel request may reach the server for this row.
    QTest::newRow("digital employee in a new conversation")
        << "de" << demo::kFinanceClerkAcheng << QString();
    // For a group the cancel names the group id as its sid.
    QTest::newRow("group")
        << "group" << demo::kStarProjectGroup
        << QStringLiteral(R"({"kind":"group","sid":"%1"})").arg(demo::kStarProjectGroup);
}

// Stops a streaming reply and checks the row, the reply state, the stream, the reloads and the
// cancel requests the server received.
void WorkbenchStreamsTest::stopEndsTheReplyHereAndOnTheServer() {
    QFETCH(QString, kind);
    QFETCH(qint64, id);
    QFETCH(QString, cancel);
    // Both kinds are scripted, so the same body works whichever is selected.
    s_->chat->replies[id] = heldOpen();
    s_->chat->groupReplies[demo::kStarProjectGroup] = heldOpen();
    if (kind == QLatin1String("de"))
        QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, id)));
    else
        QCoro::waitFor(state_->selectGroup(WorkbenchSession::group(*state_, id)));
    sendText(QStringLiteral("写个长报告"));
    std::shared_ptr<FakeStream> stream = nextStream();
    QVERIFY(stream);
    const ChatEntryPtr reply = state_->streamingEntry();
    stream->push(chat_frames::token(QStringLiteral("部分")));
    QTRY_COMPARE(bubbleText(), QStringLiteral("部分"));
    // Taken just before the stop, so any reload the stop started would show below.
    const int reloads = listReloads();
    QVERIFY(!reply->message->createdAt);
    // The clock is fixed only now, so the time the row shows is the time of the stop.
    setClockAt0907();

    // cancelStream is synchronous: the checks below run without waiting on the event loop.
    state_->cancelStream();

    QVERIFY(!state_->busy());
    QVERIFY(!state_->streamingEntry());
    QCOMPARE(reply->message->content, QStringLiteral("部分")); // keeps what has streamed
    // A stopped reply shows its time like a finished one.
    QCOMPARE(reply->message->createdAt, std::optional<QString>(QStringLiteral("09:07")));
    QVERIFY(state_->replies().de.empty());
    // The group subscription and the group stream's sid are cleared too.
    QVERIFY(!state_->replies().groupSub);
    QVERIFY(!state_->replies().groupStreamSid);
    QTRY_VERIFY(!stream->isOpen());
    // Later frames change nothing: the stream is cancelled and reports no end.
    QCOMPARE(settledReloads(), reloads);
    QStringList sent;
    // Each cancel request the fake chat recorded, as JSON text.
    for (const Json& body : s_->chat->cancelled)
        sent << jsonText(body);
    QCOMPARE(sent, cancel.isEmpty() ? QStringList() : QStringList{cancel});
    // Still the same text after the stream closed.
    QCOMPARE(reply->message->content, QStringLiteral("部分"));
}

// Every failure runs once for an employee and once for a group.
void WorkbenchStreamsTest::streamFailuresShowTheirText_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("expected");
    // Rows with false only require that the content starts with the expected text.
    QTest::addColumn<bool>("exact"); // else a prefix
    // Reloads expected after the send, on top of the count taken before it.
    QTest::addColumn<int>("reloads");
    QTest::addColumn<bool>("cut"); // the row is marked as cut short
    for (const QString& kind : {QStringLiteral("de"), QStringLiteral("group")}) {
        // A digital employee's send also refreshes the employees' order once.
        const int own = kind == QLatin1String("de") ? 1 : 0;
        // Names each row after its kind, such as "de: error event".
        const auto tag = [&](const char* what) { return (kind + ": " + what).toUtf8(); };
        QTest::newRow(tag("error event").constData())
            << kind << "error"
            << "⚠️ 额度不足" << true << own << false;
        QTest::newRow(tag("error event without message").constData())
            << kind << "error without message"
            << "⚠️ 未知错误" << true << own << false;
        QTest::newRow(tag("HTTP status").constData())
            << kind << "http"
            << "⚠️ 出错了：HTTP 500: boom" << true << own << false;
        // A reply that breaks off keeps what came; one that broke off before any text says why.
        QTest::newRow(tag("connection cut mid-stream").constData())
            << kind << "cut"
            << "部分" << true << own << true;
        QTest::newRow(tag("connection cut before any text").constData())
            << kind << "cut at once"
            << "⚠️ 出错了：" << false << own << true;
        // A stream that ends without "done" keeps what came and starts one reload more than the
        // rows before it.
        QTest::newRow(tag("ends without done").constData()) << kind << "end"
                                                            << "部分" << true << own + 1 << true;
        // A plain answer to the streamed call (an old server's, or a proxy's), with no event
        // at all: its text shows, in a bubble the size of what it shows.
        QTest::newRow(tag("JSON reply instead of events").constData())
            << kind << "json"
            << "好的" << true << own + 1 << false;
        QTest::newRow(tag("JSON document with an error").constData())
            << kind << "json error"
            << "⚠️ 额度不足" << true << own + 1 << false;
        QTest::newRow(tag("JSON document with a message").constData())
            << kind << "json message"
            << "已收到，稍后回复" << true << own + 1 << false;
        // A document with no text leaves the reply empty and marks it as cut.
        QTest::newRow(tag("JSON document without text").constData())
            << kind << "json without text" << QString() << true << own + 1 << true;
    }
}

// Makes the chosen failure happen and checks the reply row's text, time, cut mark and the reloads.
void WorkbenchStreamsTest::streamFailuresShowTheirText() {
    QFETCH(QString, kind);
    QFETCH(QString, failure);
    QFETCH(QString, expected);
    QFETCH(bool, exact);
    QFETCH(int, reloads);
    QFETCH(bool, cut);
    FakeReplyScript script = heldOpen();
    // The HTTP row gets a script that sends "boom" with status 500 and finishes.
    if (failure == QLatin1String("http"))
        script = FakeReplyScript{{{0, "boom"}}, FakeStream::End::Finish, 500, {}};
    else if (failure == QLatin1String("json")) // labelled as events
        script = FakeReplyScript{{{0, R"({"reply":"好的"})"}}, FakeStream::End::Finish, 200, {}};
    std::optional<Json> plain; // answered at once with this document
    if (failure == QLatin1String("json error"))
        plain = Json{{"error", "额度不足"}};
    else if (failure == QLatin1String("json message"))
        plain = Json{{"message", "已收到，稍后回复"}};
    else if (failure == QLatin1String("json without text"))
        plain = Json{{"ok", true}};
    // A plain answer is set for both kinds, so either selection gets it.
    if (plain) {
        s_->chat->plainAnswers[demo::kSalesAssistantXiaolin] = *plain;
        s_->chat->groupPlainAnswers[demo::kStarProjectGroup] = *plain;
    }
    s_->chat->replies[demo::kSalesAssistantXiaolin] = script;
    s_->chat->groupReplies[demo::kStarProjectGroup] = script;
    const bool de = kind == QLatin1String("de");
    if (de)
        QCoro::waitFor(
            state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    else
        QCoro::waitFor(
            state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    const int before = listReloads();
    sendText(QStringLiteral("开始"));
    // The reply row exists right after the send, with or without a stream.
    const ChatEntryPtr reply = state_->streamingEntry();
    QVERIFY(reply);
    std::shared_ptr<FakeStream> stream; // none for a plain answer
    if (!plain) {
        stream = nextStream();
        QVERIFY(stream);
    }
    // The server has given the reply up: a cut one is not followed again (see the reconcile
    // tests for that).
    for (auto& [sid, generation] : s_->chat->generations)
        generation["active"] = false;
    // The reply shows no time while it streams, and the time of its end once it has ended.
    QVERIFY(!reply->message->createdAt);
    // Fixed after the send, so the checked time is the time of the end.
    setClockAt0907();
    // These failures happen after some text has streamed, so the text is pushed first and seen in
    // the bubble.
    if (failure == QLatin1String("cut") || failure == QLatin1String("error") ||
        failure == QLatin1String("error without message") || failure == QLatin1String("end")) {
        stream->push(chat_frames::token(QStringLiteral("部分")));
        QTRY_COMPARE(bubbleText(), QStringLiteral("部分"));
    }
    if (failure == QLatin1String("error"))
        stream->push(chat_frames::error(QStringLiteral("额度不足")));
    else if (failure == QLatin1String("error without message"))
        stream->push(frame("error", Json::object()));
    else if (failure == QLatin1String("cut") || failure == QLatin1String("cut at once"))
        stream->cut();
    else if (failure == QLatin1String("end"))
        stream->finish();

    // All failures end the reply, however they happen.
    QTRY_VERIFY(!state_->busy());
    QVERIFY(!state_->streamingEntry());
    QCOMPARE(reply->message->createdAt, std::optional<QString>(QStringLiteral("09:07")));
    if (exact)
        QCOMPARE(reply->message->content, expected);
    else
        QVERIFY2(reply->message->content.startsWith(expected), qPrintable(reply->message->content));
    // Only the rows whose reply broke off or came without text are marked as cut.
    QCOMPARE(reply->cut, cut);
    QVERIFY(state_->replies().de.empty());
    QVERIFY(!state_->replies().groupSub);
    // One failure run per kind; the expected column says how many reloads it starts.
    QCOMPARE(settledReloads(), before + reloads);
}

// One row per kind; longReportIsCut reuses these rows.
void WorkbenchStreamsTest::reportEndsTheReply_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("digital employee") << "de";
    QTest::newRow("group") << "group";
}

// A report event ends the reply; the report becomes its own row and the next message gets a new
// bubble.
void WorkbenchStreamsTest::reportEndsTheReply() {
    QFETCH(QString, kind);
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    s_->chat->groupReplies[demo::kStarProjectGroup] = heldOpen();
    if (kind == QLatin1String("de"))
        QCoro::waitFor(
            state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    else
        QCoro::waitFor(
            state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    sendText(QStringLiteral("汇报"));
    std::shared_ptr<FakeStream> first = nextStream();
    QVERIFY(first);
    first->push(chat_frames::token(QStringLiteral("部分")));
    QTRY_COMPARE(bubbleText(), QStringLiteral("部分"));
    // The streaming row, taken before the report ends it.
    const ChatEntryPtr reply = state_->streamingEntry();
    setClockAt0907();
    // The report event ends the reply without a "done".
    first->push(chat_frames::report(QStringLiteral("本周汇报")));
    QTRY_VERIFY(!state_->busy());
    // The row the report ended keeps its text and shows the time of its end.
    QCOMPARE(reply->message->createdAt, std::optional<QString>(QStringLiteral("09:07")));
    // The question, the streamed text kept in its row, then the report as a row of its own.
    QCOMPARE(tail(WorkbenchSession::rowTexts(*state_), 3),
             (QStringList{"汇报", "部分", "report:本周汇报"}));
    QVERIFY(state_->replies().de.empty());
    QVERIFY(!state_->replies().groupSub);
    QVERIFY(!state_->replies().groupStreamSid);
    // The client closes the first stream once the report has ended the reply.
    QTRY_VERIFY(!first->isOpen());

    // The next message streams into a bubble of its own.
    sendText(QStringLiteral("再来"));
    std::shared_ptr<FakeStream> second = nextStream();
    QVERIFY(second);
    second->push(chat_frames::token(QStringLiteral("新")));
    QTRY_COMPARE(bubbleText(), QStringLiteral("新"));
    // The earlier rows stay as they were, and the new question and its bubble come after them.
    QCOMPARE(tail(WorkbenchSession::rowTexts(*state_), 5),
             (QStringList{"汇报", "部分", "report:本周汇报", "再来", "新"}));
}

// The same de and group rows as reportEndsTheReply.
void WorkbenchStreamsTest::longReportIsCut_data() {
    reportEndsTheReply_data();
}

// A report longer than kReplyTextLimit is cut and ends with kTruncatedNote.
void WorkbenchStreamsTest::longReportIsCut() {
    QFETCH(QString, kind);
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    s_->chat->groupReplies[demo::kStarProjectGroup] = heldOpen();
    if (kind == QLatin1String("de"))
        QCoro::waitFor(
            state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    else
        QCoro::waitFor(
            state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    sendText(QStringLiteral("汇报"));
    std::shared_ptr<FakeStream> stream = nextStream();
    QVERIFY(stream);
    // An emoji across the cut goes as a whole.
    const QString kept = QString(kReplyTextLimit - 1, QLatin1Char('a'));
    stream->push(
        chat_frames::report(kept + QStringLiteral("😀") + QString(20000, QLatin1Char('b'))));
    QTRY_VERIFY(!state_->busy());
    // The report is the newest row.
    const ChatEntryPtr report = state_->conversation().entries.last();
    QVERIFY(report->message && report->message->isReport());
    // The whole emoji is gone: the kept text is followed by a blank line and the note.
    QCOMPARE(report->message->content, kept + QStringLiteral("\n\n") + kTruncatedNote);
}

// Each row sends a group message and says which sender name its reply row must carry.
void WorkbenchStreamsTest::groupReplyIsNamedAfterTheFirstMention_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sender"); // empty: none
    const QString name = QStringLiteral("销售助理·小林");
    QTest::newRow("mention of an employee") << "@销售助理·小林 汇总一下" << name;
    QTest::newRow("ended by a full-width comma") << "@销售助理·小林，汇总" << name;
    QTest::newRow("ended by a full-width colon") << "@销售助理·小林：汇总" << name;
    QTest::newRow("ended by an ideographic space") << "@销售助理·小林\u3000汇总" << name;
    // A name that is only the start of an employee's name does not match.
    QTest::newRow("name that no employee bears") << "@销售助理 汇总" << QString();
    // The first mention names no employee, so the later mention of one does not name the reply.
    QTest::newRow("only the first mention counts") << "@李娜 和 @销售助理·小林 看看" << QString();
    QTest::newRow("no mention") << "大家好" << QString();
}

// Sends a group message and checks the sender name and the group stream's sid.
void WorkbenchStreamsTest::groupReplyIsNamedAfterTheFirstMention() {
    QFETCH(QString, text);
    QFETCH(QString, sender);
    s_->chat->groupReplies[demo::kStarProjectGroup] = heldOpen();
    QCoro::waitFor(state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    sendText(text);
    QVERIFY(state_->streamingEntry());
    // An unnamed reply reads as an empty string, matching the rows with no sender.
    QCOMPARE(state_->streamingEntry()->message->senderName.value_or(QString()), sender);
    // A group reply stream is keyed by the group id as text.
    QCOMPARE(state_->replies().groupStreamSid,
             std::optional<QString>(QString::number(demo::kStarProjectGroup)));
}

// The request body sent for each kind, with an attachment and an exercise marker in the text.
void WorkbenchStreamsTest::messageReachesTheServerAsSent_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("education");
    QTest::addColumn<QString>("body"); // JSON of the request
    const QString text = QStringLiteral("做这道题[[EX:12]]");
    // An employee's request keeps the marker in its message.
    QTest::newRow("digital employee: markers kept")
        << "de" << false
        << QStringLiteral(R"({"digitalEmployeeId":%1,"sessionId":%2,"message":"做这道题[[EX:12]]",)"
                          R"("attachments":[{"name":"a.pdf","key":"k1"}],"archive":false})")
               .arg(demo::kSalesAssistantXiaolin)
               .arg(demo::kSalesSession);
    // The education edition adds grade and track fields after archive.
    QTest::newRow("digital employee in the education edition")
        << "de" << true
        << QStringLiteral(R"({"digitalEmployeeId":%1,"sessionId":%2,"message":"做这道题[[EX:12]]",)"
                          R"("attachments":[{"name":"a.pdf","key":"k1"}],"archive":false,)"
                          R"("grade":"高二","track":"理科"})")
               .arg(demo::kSalesAssistantXiaolin)
               .arg(demo::kSalesSession);
    // A group request carries neither ids nor the marker.
    QTest::newRow("group: markers removed")
        << "group" << false
        << QStringLiteral(R"({"message":"做这道题","attachments":[{"name":"a.pdf","key":"k1"}],)"
                          R"("archive":false})");
}

// Sends a text with a marker and a pending attachment and checks the request and the row it
// leaves.
void WorkbenchStreamsTest::messageReachesTheServerAsSent() {
    QFETCH(QString, kind);
    QFETCH(bool, education);
    QFETCH(QString, body);
    // The edition is set before the selection, so the send sees it.
    if (education)
        s_->app->edition = QStringLiteral("education");
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    s_->chat->groupReplies[demo::kStarProjectGroup] = heldOpen();
    const bool de = kind == QLatin1String("de");
    if (de)
        QCoro::waitFor(
            state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    else
        QCoro::waitFor(
            state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    Attachment file;
    file.name = QStringLiteral("a.pdf");
    file.key = QStringLiteral("k1");
    // The attachment waits in the composer until the send takes it.
    state_->setPendingAttachments({file});
    sendText(QStringLiteral("做这道题[[EX:12]]"));
    QVERIFY(nextStream());

    // Employees post to the chat path; groups post to their own message path.
    const QString path =
        de ? QStringLiteral("/api/chat")
           : QStringLiteral("/api/chat/group/%1/message").arg(demo::kStarProjectGroup);
    const QList<RecordedRequest> sent = s_->server.requestsTo("POST", path);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(jsonText(*sent.first().json()), body);
    // Bubbles never show the markers; the attachments went with the message.
    const Message& mine =
        *state_->conversation().entries.at(state_->conversation().entries.size() - 2)->message;
    QCOMPARE(mine.content, QStringLiteral("做这道题"));
    QCOMPARE(mine.attachments, QList<Attachment>{file});
    // The send clears the composer's pending attachments.
    QVERIFY(state_->composer().pendingAttachments.isEmpty());
    if (de)
        QCOMPARE(state_->replies().de.at(demo::kSalesAssistantXiaolin).lastUserText,
                 QStringLiteral("做这道题"));
}

// Each row is a send that must do nothing: no request, no new row, and the text stays in the
// composer.
void WorkbenchStreamsTest::nothingIsSent_data() {
    QTest::addColumn<QString>("open"); // "de", "none"
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("busy");
    QTest::newRow("empty text") << "de" << QString() << false;
    QTest::newRow("white space") << "de"
                                 << " \n\t " << false;
    // Once the marker is stripped nothing is left, so it counts as empty.
    QTest::newRow("only a marker") << "de"
                                   << " [[EX:3]] " << false;
    QTest::newRow("while a reply streams") << "de"
                                           << "第二条" << true;
    // No conversation is selected for this row.
    QTest::newRow("nothing open") << "none"
                                  << "你好" << false;
}

// Tries the row's send and checks that no POST went out and no row was added.
void WorkbenchStreamsTest::nothingIsSent() {
    QFETCH(QString, open);
    QFETCH(QString, text);
    QFETCH(bool, busy);
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    if (open == QLatin1String("de"))
        QCoro::waitFor(
            state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // The first send starts a held-open reply, so the second one meets a busy state.
    if (busy) {
        sendText(QStringLiteral("第一条"));
        QVERIFY(nextStream());
    }
    // Counted after the first send, so only the second one could change it.
    const int posts = s_->requestCount("POST", "/api/chat");
    const qsizetype rows = state_->conversation().entries.size();
    sendText(text);
    QCOMPARE(s_->requestCount("POST", "/api/chat"), posts);
    QCOMPARE(state_->conversation().entries.size(), rows);
    QCOMPARE(state_->composer().text, text); // the composer keeps it
}

void WorkbenchStreamsTest::colleagueMessage_data() {
    QTest::addColumn<QString>("chat"); // "existing", "new", "failing"
    QTest::addColumn<QStringList>("tailRows");
    QTest::newRow("existing chat: rows become the newest page")
        << "existing" << QStringList{"好的，下午三点会议室见", "你好"};
    QTest::newRow("new chat: the server's conversation opens") << "new" << QStringList{"你好"};
    QTest::newRow("failure replaces the placeholder")
        << "failing"
        << QStringList{"你好",
                       QStringLiteral(R"(⚠️ 发送失败：HTTP 500: {"error":"down"})")};
}

void WorkbenchStreamsTest::colleagueMessage() {
    QFETCH(QString, chat);
    QFETCH(QStringList, tailRows);
    // The colleague is added to the server's list first and then selected as a member, which has
    // no conversation yet.
    if (chat == QLatin1String("new")) {
        s_->chat->colleagues.append(Json{{"id", 7}, {"display_name", "赵六"}});
        QCoro::waitFor(state_->selectMember(Json{{"id", 7}, {"display_name", "赵六"}}));
    } else {
        // Otherwise the first peer in the lists, which already has a conversation.
        QCoro::waitFor(state_->selectPeer(state_->lists().peers[0]));
    }
    if (chat == QLatin1String("failing")) {
        // The failing row makes the peer message route answer 500 with an error document.
        s_->server.on("POST", "/api/chat/peer", [](const RecordedRequest&) {
            return FakeResponse::json(500, Json{{"error", "down"}});
        });
    }
    const int reloads = listReloads();
    state_->setComposerText(QStringLiteral("你好"));
    // The send is started but not awaited, so the in-flight rows can be checked.
    auto sending = state_->send();
    QCOMPARE(state_->composer().text, QString());
    QVERIFY(state_->busy());
    // The sent text and a placeholder show while the message is on its way.
    QCOMPARE(tail(WorkbenchSession::rowTexts(*state_), 2),
             (QStringList{"你好", QStringLiteral("⏳ 发送中…")}));
    QCoro::waitFor(std::move(sending));

    QVERIFY(!state_->busy());
    const QStringList rows = WorkbenchSession::rowTexts(*state_);
    QCOMPARE(tail(rows, tailRows.size()), tailRows);
    // The sent text appears once, so the rows that came after the send did not repeat it.
    QCOMPARE(rows.count(QStringLiteral("你好")), 1);
    QVERIFY(!rows.contains(QStringLiteral("⏳ 发送中…")));
    // A new chat ends with only the sent text, and the conversation id given by the server is set
    // on both the conversation and the peer.
    if (chat == QLatin1String("new")) {
        QCOMPARE(rows, tailRows);
        QVERIFY(state_->conversation().convId);
        QCOMPARE(state_->conversation().peer->conversationId, *state_->conversation().convId);
        QCOMPARE(state_->conversation().peer->name, QStringLiteral("赵六"));
        QVERIFY(!state_->conversation().convIdText);
    }
    // Every outcome, failure included, starts one list reload.
    QTRY_COMPARE(listReloads(), reloads + 1);
}

// A card that arrives while the message is in flight does not stop the failure from being shown in
// place of the placeholder.
void WorkbenchStreamsTest::colleaguePlaceholderGoesByIdentity() {
    QCoro::waitFor(state_->selectPeer(state_->lists().peers[0]));
    s_->server.on("POST", "/api/chat/peer", [](const RecordedRequest&) {
        // The 200 ms delay keeps the request open while the card arrives.
        return FakeResponse::json(500, Json{{"error", "down"}}).withDelay(200);
    });
    state_->setComposerText(QStringLiteral("你好"));
    auto sending = state_->send();
    // A row that arrives while the message is on its way comes after the placeholder.
    SSEEvent card;
    card.event = QStringLiteral("approval");
    card.data = Json{{"id", 8}, {"title", "用印申请"}};
    // onSSE feeds the event into the state directly, as if it came from the workbench's own
    // stream.
    state_->onSSE(card);
    QCoro::waitFor(std::move(sending));
    // The placeholder is gone and the failure row comes after the card.
    QCOMPARE(tail(WorkbenchSession::rowTexts(*state_), 3),
             (QStringList{"你好", "approval:用印申请",
                          QStringLiteral(R"(⚠️ 发送失败：HTTP 500: {"error":"down"})")}));
}

// A colleague's answer that arrives after a switch to an employee leaves that employee's rows
// alone and starts only one list reload.
void WorkbenchStreamsTest::colleagueAnswerAfterASwitchOnlyReloadsTheLists() {
    QCoro::waitFor(state_->selectPeer(state_->lists().peers[0]));
    s_->server.on("POST", "/api/chat/peer", [](const RecordedRequest&) {
        // The 300 ms delay lets the switch finish before the answer.
        return FakeResponse::json(200, Json{{"ok", true}, {"conversationId", demo::kLinaChat}})
            .withDelay(300);
    });
    state_->setComposerText(QStringLiteral("你好"));
    auto sending = state_->send();
    // Counted after the send starts and before the switch.
    const int reloads = listReloads();
    // The switch starts while the message is still in flight.
    auto switching = state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin));
    QVERIFY(!state_->busy()); // a switch clears it at once
    QCoro::waitFor(std::move(switching));
    const QStringList rows = WorkbenchSession::rowTexts(*state_);
    QCoro::waitFor(std::move(sending));
    // The late answer leaves the open rows unchanged.
    QCOMPARE(WorkbenchSession::rowTexts(*state_), rows);
    // The employee's conversation stays open.
    QCOMPARE(state_->conversation().kind, ConvKind::de);
    QVERIFY(!state_->busy());
    QTRY_COMPARE(listReloads(), reloads + 1);
}

// Each row gives the exercises of a "done" document and how many the sheet and the message get.
void WorkbenchStreamsTest::exerciseSheetOpensForLooseExercises_data() {
    QTest::addColumn<QString>("exercises"); // JSON list
    QTest::addColumn<int>("shown");         // exercises on the sheet, 0: no sheet
    QTest::addColumn<int>("onMessage");     // exercises kept on the message
    // Both name paper 7, once as a number and once as text, so they count as one paper and no
    // sheet opens.
    QTest::newRow("one paper") << R"([{"id":1,"paperId":7},{"id":2,"paper_id":"7"}])" << 0 << 2;
    // Two papers open a sheet with both exercises.
    QTest::newRow("two papers") << R"([{"id":1,"paperId":7},{"id":2,"paperId":8}])" << 2 << 2;
    QTest::newRow("no paper") << R"([{"id":1},{"id":"2"}])" << 2 << 2;
    QTest::newRow("the first without paper") << R"([{"id":1},{"id":2,"paperId":7}])" << 2 << 2;
    // Neither has a positive id, so no sheet opens, though both stay on the message.
    QTest::newRow("no positive id") << R"([{"id":0},{"id":-1,"paperId":3}])" << 0 << 2;
    // The exercise with id 0 is left out, and the rest belongs to one paper, so no sheet opens.
    QTest::newRow("the rest of one paper") << R"([{"id":0},{"id":3,"paperId":7}])" << 0 << 2;
    // The number and the string are dropped, leaving one exercise for the message and for the
    // sheet.
    QTest::newRow("elements that are not maps") << R"([5,{"id":4},"x"])" << 1 << 1;
}

// Ends a reply with exercises and records how many the message keeps and which sheets open.
void WorkbenchStreamsTest::exerciseSheetOpensForLooseExercises() {
    QFETCH(QString, exercises);
    QFETCH(int, shown);
    QFETCH(int, onMessage);
    QList<int> sheets;
    // The hook only records the size of each sheet and returns at once, so a sheet never stays
    // open.
    state_->setExerciseSheetHook([&sheets](QList<Json> list) -> QCoro::Task<void> {
        sheets.append(static_cast<int>(list.size()));
        co_return;
    });
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    sendText(QStringLiteral("出题"));
    std::shared_ptr<FakeStream> stream = nextStream();
    QVERIFY(stream);
    const ChatEntryPtr reply = state_->streamingEntry();
    stream->push(
        chat_frames::done(Json{{"reply", "做做看"}, {"exercises", *parseJson(exercises)}}));
    QTRY_VERIFY(!state_->busy());
    QCOMPARE(reply->message->exercises.size(), onMessage);
    // One sheet of the expected size, or none when the row expects none.
    QCOMPARE(sheets, shown ? QList<int>{shown} : QList<int>());
}

// While one sheet is open another reply's exercises open none; once the gate closes the first, the
// next reply opens one.
void WorkbenchStreamsTest::secondSheetWaitsForTheFirstToClose() {
    Gate gate;
    int sheets = 0;
    // The hook counts the sheets and stays open until the gate is emitted.
    state_->setExerciseSheetHook([&](QList<Json>) -> QCoro::Task<void> {
        ++sheets;
        co_await qCoro(&gate, &Gate::opened);
    });
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // One exercise without a paper, given through agentReply, which opens a sheet.
    const Json done{{"reply", "练习"}, {"agentReply", {{"exercises", Json::array({{{"id", 1}}})}}}};
    // Round 0 opens a sheet and round 1 finds it still open, so the count stays 1; round 2 closes
    // it first and the count reaches 2.
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            emit gate.opened(); // the first sheet closes
            // Waits until the state has seen the sheet close before the next send.
            QTRY_VERIFY(!state_->replies().exerciseSheetOpen);
        }
        sendText(QStringLiteral("出题"));
        std::shared_ptr<FakeStream> stream = nextStream();
        QVERIFY(stream);
        stream->push(chat_frames::done(done));
        QTRY_VERIFY(!state_->busy());
        QVERIFY(state_->replies().exerciseSheetOpen);
        QCOMPARE(sheets, round == 2 ? 2 : 1);
    }
    // The sheet resumes from the event loop: it must be closed before the gate goes.
    emit gate.opened();
    // The last sheet closes once the gate is emitted.
    QTRY_VERIFY(!state_->replies().exerciseSheetOpen);
}

// paper_appended is passed on through the paperAppended signal, whether its employee's
// conversation is open or not.
void WorkbenchStreamsTest::paperAppendedGoesOutWhetherOpenOrNot() {
    QStringList appended;
    // Each signal's data is recorded as JSON text, in order.
    connect(state_.get(), &WorkbenchScreenState::paperAppended,
            [&](const Json& data) { appended << jsonText(data); });
    s_->chat->replies[demo::kSalesAssistantXiaolin] = heldOpen();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    sendText(QStringLiteral("继续出卷"));
    std::shared_ptr<FakeStream> stream = nextStream();
    QVERIFY(stream);
    // Sent while the employee's conversation is open.
    stream->push(frame("paper_appended", Json{{"paperId", 5}}));
    QTRY_COMPARE(appended.size(), 1);
    // After the switch the stream goes on in the background.
    QCoro::waitFor(
        state_->selectDE(WorkbenchSession::de(*state_, demo::kPlatformAssistantXiaoxing)));
    stream->push(frame("paper_appended", 7)); // not a map: nothing
    stream->push(frame("paper_appended", Json{{"paperId", 6}}));
    QTRY_COMPARE(appended.size(), 2);
    // Only the two maps went out, in the order they came.
    QCOMPARE(appended, (QStringList{R"({"paperId":5})", R"({"paperId":6})"}));
}

// Runs the test object without a GUI application, as the tests need only an event loop.
QTEST_GUILESS_MAIN(WorkbenchStreamsTest)
#include "tst_workbench_streams.moc"
