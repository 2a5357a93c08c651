/*
 * Drives the intelligence panel's analyst chat end to end against a fake HTTP server. Each test
 * gets a WorkbenchSession and a FakePanelApi with demo data from init, shows an IntelligencePanel
 * through start, then clicks and types into named child widgets and checks bubble texts, model
 * state and the requests the server recorded. Replies are scripted per route with on and onPrefix,
 * streamed as SSE frames, kept open through FakeStream, or held back and released later through
 * HeldReplies. That lets races between creation, loading and answering be staged in a fixed order.
 * cleanup destroys the panel before the clients, fake API and session it used.
 */
#include "api/api_client.h"
#include "intel/analyst_chat_bubble.h"
#include "intel/analyst_chat_layer.h"
#include "intel/analyst_chat_model.h"
#include "intel/analyst_chat_window.h"
#include "intel/analyst_history_pane.h"
#include "intel/intel_card_item.h"
#include "intel/intelligence_panel.h"
#include "intel/intelligence_panel_model.h"
#include "session/app_state.h"
#include "support/demo_ids.h"
#include "support/fake_chat_api.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "support/held_replies.h"
#include "support/refused_port.h"
#include "ui/elided_text.h"
#include "workbench/message_body/message_body.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Route that creates a consultation from the first question. When it fails, the chat asks on
// kPlainAsk instead, sending the conversation as history rather than an id.
const QString kConsultations = QStringLiteral("/api/intel/consultations");
const QString kPlainAsk = QStringLiteral("/api/intel/ask");
// Prefix that starts every failure text in an answer bubble. An empty error message leaves this
// prefix alone, as the "error with empty message" row expects.
const QString kWarning = QStringLiteral("\u26A0\uFE0F ");

// The demo consultation "最值得关注的竞品有哪些？".
const QString kCompetitorsPath =
    QStringLiteral("/api/intel/consultations/%1").arg(demo::kCompetitorsConsultation);

// Follow-up path inside an existing consultation: askPath(77) gives
// /api/intel/consultations/77/ask. Tests count requests to it to tell which conversation a
// question went to.
QString askPath(qint64 consultation) {
    return QStringLiteral("/api/intel/consultations/%1/ask").arg(consultation);
}

// Lets rows write the data as literal JSON text, including shapes the client must reject, such as
// a bare string.
QByteArray frame(const char* data, const char* event) {
    return sseFrame(QByteArray(data), QByteArray(event));
}

// The held-open answer streams of a test, newest last (the routes outlive a test function).
using Streams = std::shared_ptr<QList<std::shared_ptr<FakeStream>>>;

// Returns a handler that streams one token frame carrying firstToken and then keeps the connection
// open. Each reply's stream is appended to the shared list, so the test can later push more
// frames, finish it, or wait for the client to close it. The list is captured by value, so the
// handler stays usable as long as the route holds it.
FakeHandler heldOpenAnswer(const Streams& streams, const char* firstToken) {
    const QByteArray first = sseFrame(dumpJson(Json{{"text", firstToken}}), "token");
    return [streams, first](const RecordedRequest&) {
        FakeResponse reply = FakeResponse::streamed({{5, first}}, FakeStream::End::HoldOpen);
        streams->append(reply.stream);
        return reply;
    };
}

// Holds the first request only.
HeldReplies::Pick firstOnly() {
    // The counter is shared by all copies of the lambda. Only the very first matching request is
    // held; every later one is let through.
    auto seen = std::make_shared<int>(0);
    return [seen](const RecordedRequest&) { return (*seen)++ == 0; };
}

// A request's JSON body as compact text, keys in the order sent.
QString bodyText(const RecordedRequest& request) {
    // A request with no parseable JSON body gives an empty string, which differs from any
    // non-empty expected text.
    const std::optional<Json> body = request.json();
    return body ? qs(body->dump()) : QString();
}

// Expected values go through dump just like request bodies, so both sides of a comparison are
// formatted the same way.
QString compactJson(const Json& value) {
    return qs(value.dump());
}

// One chunk per whole frame. Finish closes the stream after the last frame; tests pass Cut to
// break it off, or HoldOpen to keep it open.
FakeResponse framesReply(const QList<QByteArray>& frames,
                         FakeStream::End end = FakeStream::End::Finish) {
    QList<FakeChunk> chunks;
    for (const QByteArray& bytes : frames)
        chunks.append({5, bytes});
    return FakeResponse::streamed(chunks, end);
}

} // namespace

// Each private slot is one scenario. The helpers find widgets by object name under the panel, so
// renaming any of those objects breaks the tests that look them up.
class AnalystChatTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void questionCreatesItsConsultationThenStaysOnIt();
    void failedCreationAsksWithTheConversationAsHistory();
    void eventsComposeTheAnswer_data();
    void eventsComposeTheAnswer();
    void failuresEndInTheAnswerBubble_data();
    void failuresEndInTheAnswerBubble();
    void sessionExpiryOnCreationStops();
    void switchingConversationAbortsTheAnswer_data();
    void switchingConversationAbortsTheAnswer();
    void overlappingLoadsShowTheLastChosen();
    void consultationThatCannotLoadStillTakesQuestions();
    void questionAskedWhileTheMessagesLoadKeepsGrowing();
    void closingThePanelMidAnswerTouchesNothing_data();
    void closingThePanelMidAnswerTouchesNothing();
    void windowPanesAndInput();
    void outsideContentIsBounded();
    void conversationFollowsTheGrowingAnswer();
    void historyRows();
    void failedHistoryLoadShowsItsFailure_data();
    void failedHistoryLoadShowsItsFailure();

private:
    bool start(const std::shared_ptr<ApiClient>& api = {});
    AnalystChatModel& model() const { return screen_->analystChat().model(); }
    AnalystChatWindow* window() const { return screen_->analystChat().window(); }
    // Returns one descendant of the panel with this object name and type, or null.
    template <typename T> T* find(const char* name) const {
        return screen_->findChild<T*>(QLatin1String(name));
    }
    void openChat();
    void ask(const QString& question);
    bool answered() const;
    // Opens the history pane and waits for the row of consultation `id`.
    QPushButton* historyRow(qint64 id);
    QStringList bubbleTexts() const;
    QString lastAnswer() const;
    void answerEveryAskWith(const FakeHandler& handler);

    // Created in init and start, and released in reverse order in cleanup. ownApi_ is set only by
    // the refused-connection row, which needs a client of its own.
    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<FakePanelApi> panel_;
    std::unique_ptr<IntelligencePanel> screen_;
    std::shared_ptr<ApiClient> ownApi_;
};

// Each test function starts with a new session and a fake panel API loaded with the demo
// consultations.
void AnalystChatTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    panel_ = std::make_unique<FakePanelApi>(s_->server);
    panel_->loadDemoData();
    panel_->tokenDelayMs = 2;
}

// The panel goes first, while the client, fake API and server it used still exist. A client built
// by the test then ends its session before it is released.
void AnalystChatTest::cleanup() {
    screen_.reset();
    if (ownApi_)
        ownApi_->endSession();
    ownApi_.reset();
    panel_.reset();
    s_.reset();
}

// Uses the given client, or the session app's client when none is given. Returns whether the
// window was exposed, so callers wrap the call in QVERIFY.
bool AnalystChatTest::start(const std::shared_ptr<ApiClient>& api) {
    screen_ = std::make_unique<IntelligencePanel>(api ? api : s_->app->api, [] {});
    screen_->resize(1000, 720);
    screen_->show();
    return QTest::qWaitForWindowExposed(screen_.get());
}

// QVERIFY in a void helper only returns from the helper. The calling test carries on, so a failure
// here shows up again at the test's next check that depends on it.
void AnalystChatTest::openChat() {
    auto* button = find<QPushButton>("analystButton");
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(window()->isVisible());
}

// Presses Return in the field rather than clicking send, so the line edit's Return handling is
// what gets exercised. Focus comes first so the key reaches the field.
void AnalystChatTest::ask(const QString& question) {
    auto* input = find<QLineEdit>("analystInput");
    input->setFocus();
    input->setText(question); // (key clicks take ASCII only)
    QTest::keyClick(input, Qt::Key_Return);
}

// An answer counts as finished only when the model has stopped sending and the send button is
// enabled again.
bool AnalystChatTest::answered() const {
    return !model().sending() && find<QPushButton>("analystSend")->isEnabled();
}

// Clicks the history button only when the pane is closed, because a click on an open pane closes
// it, as historyRows shows. Polls for qWaitFor's default timeout and returns null if no matching
// row appears; callers check for that.
QPushButton* AnalystChatTest::historyRow(qint64 id) {
    if (!model().historyOpen())
        QTest::mouseClick(find<QToolButton>("analystHistoryButton"), Qt::LeftButton);
    QPushButton* found = nullptr;
    (void)QTest::qWaitFor([&] {
        // If several rows match, the last one wins. The visibility check skips rows that exist but
        // are not shown.
        for (QPushButton* row : window()->historyPane()->rows()) {
            if (row->property("consultationId").toLongLong() == id && row->isVisible())
                found = row;
        }
        return found != nullptr;
    });
    return found;
}

// User and answer bubbles in display order, so each question with its answer adds two entries.
QStringList AnalystChatTest::bubbleTexts() const {
    QStringList texts;
    for (AnalystChatBubble* bubble : window()->bubbles())
        texts.append(bubble->shownText());
    return texts;
}

// Gives an empty string when there are no bubbles; a QTRY_COMPARE against a real answer then keeps
// polling.
QString AnalystChatTest::lastAnswer() const {
    const QList<AnalystChatBubble*> bubbles = window()->bubbles();
    return bubbles.isEmpty() ? QString() : bubbles.last()->shownText();
}

// The prefix route catches asks in every consultation. It does not match the bare kConsultations
// path, so creation stays with the fake panel API's own handler.
void AnalystChatTest::answerEveryAskWith(const FakeHandler& handler) {
    s_->server.on("POST", kPlainAsk, handler);
    s_->server.onPrefix("POST", QStringLiteral("/api/intel/consultations/"), handler);
}

// The first question creates a consultation and then asks in it. The second must reuse that id:
// one creation, two asks to askPath(id), and nothing on the plain ask.
void AnalystChatTest::questionCreatesItsConsultationThenStaysOnIt() {
    answerEveryAskWith([](const RecordedRequest&) {
        return framesReply({frame(R"({"text":"A"})", "token"), frame(R"({"text":"B"})", "token"),
                            frame(R"({"text":"C"})", "token"), frame("{}", "done")});
    });
    QVERIFY(start());
    openChat();
    // Leading and trailing spaces are dropped both in the bubble and in the creation body.
    ask(QStringLiteral("  哪些竞品最值得关注？ "));
    QTRY_VERIFY(answered());
    // Tokens A, B and C join into "ABC", and the done frame ends the answer without adding text.
    QCOMPARE(bubbleTexts(), QStringList({QStringLiteral("哪些竞品最值得关注？"), "ABC"}));
    QVERIFY(find<QLineEdit>("analystInput")->text().isEmpty());

    const QList<RecordedRequest> created = s_->server.requestsTo("POST", kConsultations);
    QCOMPARE(created.size(), 1);
    QCOMPARE(bodyText(created[0]), compactJson(Json({{"question", "哪些竞品最值得关注？"}})));
    const qint64 id = model().consultationId().value_or(0);
    QVERIFY(id > 0);
    QCOMPARE(s_->server.requestsTo("POST", askPath(id)).size(), 1);
    // The answer's bubble is the markdown body of the workbench, not a label.
    AnalystChatBubble* answer = window()->bubbles().last();
    QVERIFY(!answer->isUser());
    QTRY_VERIFY(answer->body()->markdown());

    ask(QStringLiteral("价格战怎么应对？"));
    QTRY_VERIFY(answered());
    QCOMPARE(s_->server.requestsTo("POST", kConsultations).size(), 1);
    const QList<RecordedRequest> asked = s_->server.requestsTo("POST", askPath(id));
    QCOMPARE(asked.size(), 2);
    QCOMPARE(bodyText(asked[1]), compactJson(Json({{"question", "价格战怎么应对？"}})));
    // Two bubbles per question.
    QCOMPARE(bubbleTexts().size(), 4);
    QVERIFY(s_->server.requestsTo("POST", kPlainAsk).isEmpty());
}

// Creation answers 500 each time, so each question tries to create again and then falls back to
// the plain ask. The second fallback carries the first exchange as history, user turn first, then
// assistant.
void AnalystChatTest::failedCreationAsksWithTheConversationAsHistory() {
    s_->server.on("POST", kConsultations, [](const RecordedRequest&) {
        return FakeResponse::json(500, Json{{"error", "暂不可用"}});
    });
    // The fake's reply on the plain ask, which both answer bubbles must show verbatim, markdown
    // included.
    panel_->analystAnswer = QStringLiteral("**结论**：关注价格。");
    QVERIFY(start());
    openChat();
    ask(QStringLiteral("第一问"));
    QTRY_VERIFY(answered());
    ask(QStringLiteral("第二问"));
    QTRY_VERIFY(answered());

    // No message about the failed creation; each question tried to create again.
    QCOMPARE(bubbleTexts(), QStringList({QStringLiteral("第一问"), panel_->analystAnswer,
                                         QStringLiteral("第二问"), panel_->analystAnswer}));
    QCOMPARE(s_->server.requestsTo("POST", kConsultations).size(), 2);
    QVERIFY(!model().consultationId());
    const QList<RecordedRequest> asked = s_->server.requestsTo("POST", kPlainAsk);
    QCOMPARE(asked.size(), 2);
    // The first fallback sends an empty history array rather than leaving the key out.
    QCOMPARE(bodyText(asked[0]),
             compactJson(Json({{"question", "第一问"}, {"history", Json::array()}})));
    // The assistant turn is the answer's raw text, asterisks and all, encoded as UTF-8.
    const Json second{{"question", "第二问"},
                      {"history", Json::array({Json{{"role", "user"}, {"content", "第一问"}},
                                               Json{{"role", "assistant"},
                                                    {"content", utf8(panel_->analystAnswer)}}})}};
    QCOMPARE(bodyText(asked[1]), compactJson(second));
}

// Each row pairs the SSE frames of one reply with the exact answer text they must produce.
void AnalystChatTest::eventsComposeTheAnswer_data() {
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QString>("answer");

    const QByteArray p = frame(R"({"text":"P"})", "token");
    QTest::newRow("tokens") << QList<QByteArray>{frame(R"({"text":"A"})", "token"),
                                                 frame(R"({"text":"B"})", "token"),
                                                 frame(R"({"text":"C"})", "token")}
                            << QStringLiteral("ABC");
    // An error after text appends a blank line, the warning prefix and the message: "P" + "\n\n" +
    // sign + "额度用尽".
    QTest::newRow("error after text")
        << QList<QByteArray>{p, frame(R"({"message":"额度用尽"})", "error")}
        << QStringLiteral("P\n\n") + kWarning + QStringLiteral("额度用尽");
    // With no text before it, no blank line precedes the sign.
    QTest::newRow("error before any token")
        << QList<QByteArray>{frame(R"({"message":"额度用尽"})", "error")}
        << kWarning + QStringLiteral("额度用尽");
    // A missing or null message, or error data that is not a map, falls back to the fixed default
    // text.
    QTest::newRow("error without message")
        << QList<QByteArray>{p, frame(R"({"code":3})", "error")}
        << QStringLiteral("P\n\n") + kWarning + QStringLiteral("出错了");
    QTest::newRow("error with null message")
        << QList<QByteArray>{frame(R"({"message":null})", "error")}
        << kWarning + QStringLiteral("出错了");
    QTest::newRow("error data not a map") << QList<QByteArray>{frame(R"("额度用尽")", "error")}
                                          << kWarning + QStringLiteral("出错了");
    // An empty message is a message: the sign alone.
    QTest::newRow("error with empty message")
        << QList<QByteArray>{frame(R"({"message":""})", "error")} << kWarning;
    // A malformed token is dropped without ending the answer, so only "B" remains.
    QTest::newRow("token data not a map")
        << QList<QByteArray>{frame(R"("A")", "token"), frame(R"({"text":"B"})", "token")}
        << QStringLiteral("B");
    // A numeric text is shown as its digits.
    QTest::newRow("token number") << QList<QByteArray>{frame(R"({"text":7})", "token")}
                                  << QStringLiteral("7");
    // Unknown events such as report are skipped, and done adds nothing.
    QTest::newRow("other events ignored")
        << QList<QByteArray>{frame(R"({"text":"Z"})", "report"), p, frame("{}", "done")}
        << QStringLiteral("P");
    // A token arriving after an error is still appended, right after the message with no
    // separator, which gives "MQ".
    QTest::newRow("text after an error")
        << QList<QByteArray>{p, frame(R"({"message":"M"})", "error"),
                             frame(R"({"text":"Q"})", "token")}
        << QStringLiteral("P\n\n") + kWarning + QStringLiteral("MQ");
}

// Every row expects exactly two bubbles: stream errors end inside the answer bubble instead of
// adding one.
void AnalystChatTest::eventsComposeTheAnswer() {
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QString, answer);
    answerEveryAskWith([frames](const RecordedRequest&) { return framesReply(frames); });
    QVERIFY(start());
    openChat();
    ask(QStringLiteral("问题"));
    QTRY_VERIFY(answered());
    QCOMPARE(bubbleTexts().size(), 2);
    QCOMPARE(lastAnswer(), answer);
}

// answerStart is only a prefix. Apart from the 401 row, the test also requires text after it,
// without pinning down what that text is.
void AnalystChatTest::failuresEndInTheAnswerBubble_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("answerStart");
    QTest::newRow("500") << "500" << kWarning + QStringLiteral("HTTP 500");
    QTest::newRow("refused connection") << "refused" << kWarning;
    // A cut stream keeps its partial token, followed by the blank line and the sign.
    QTest::newRow("cut in the middle") << "cut" << QStringLiteral("根据最近\n\n") + kWarning;
    QTest::newRow("401") << "401" << kWarning + QStringLiteral("登录已失效，请重新登录");
}

void AnalystChatTest::failuresEndInTheAnswerBubble() {
    QFETCH(QString, failure);
    QFETCH(QString, answerStart);
    // An empty pointer makes start use the session's client.
    std::shared_ptr<ApiClient> api;
    // This row points its own client at a loopback port from refusedPort() and gives it the
    // session's token, so no route is registered for it.
    if (failure == QLatin1String("refused")) {
        ownApi_ =
            ApiClient::create(QStringLiteral("http://127.0.0.1:%1/torvane").arg(refusedPort()));
        ownApi_->setToken(s_->token);
        api = ownApi_;
    } else {
        answerEveryAskWith([failure](const RecordedRequest&) {
            if (failure == QLatin1String("500"))
                return FakeResponse::json(500, Json{{"error", "模型服务不可用"}});
            if (failure == QLatin1String("401"))
                return FakeResponse::json(401, Json{{"error", "expired"}});
            return framesReply({frame(R"({"text":"根据最近"})", "token")}, FakeStream::End::Cut);
        });
    }
    QVERIFY(start(api));
    openChat();
    ask(QStringLiteral("问题"));
    // Waits up to 10 s, longer than QTRY's default of 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 10000);
    QVERIFY2(lastAnswer().startsWith(answerStart), qPrintable(lastAnswer()));
    // Only the 401 row may end at exactly the prefix.
    QVERIFY(lastAnswer().size() > answerStart.size() || failure == QLatin1String("401"));
    // A 401 ends the app session and clears its token. Every other failure leaves the token in
    // place.
    if (failure == QLatin1String("401"))
        QTRY_VERIFY(!s_->app->token); // the session that met it ends
    else
        QVERIFY(s_->app->token.has_value());
    // Another question can be asked.
    QVERIFY(find<QPushButton>("analystSend")->isEnabled());
}

// A 401 on creation shows the expiry text and clears the token, and unlike a 500 it must not fall
// back to the plain ask. The 50 ms wait gives any such request time to be recorded.
void AnalystChatTest::sessionExpiryOnCreationStops() {
    s_->server.on("POST", kConsultations, [](const RecordedRequest&) {
        return FakeResponse::json(401, Json{{"error", "expired"}});
    });
    QVERIFY(start());
    openChat();
    ask(QStringLiteral("问题"));
    QTRY_VERIFY(answered());
    QCOMPARE(lastAnswer(), kWarning + QStringLiteral("登录已失效，请重新登录"));
    QTRY_VERIFY(!s_->app->token);
    QTest::qWait(50);
    // Not asked again on the plain endpoint with a client that is going away.
    QVERIFY(s_->server.requestsTo("POST", kPlainAsk).isEmpty());
}

// to picks how the conversation is switched. duringCreation holds the creation reply, so the
// switch happens before any answer stream exists.
void AnalystChatTest::switchingConversationAbortsTheAnswer_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("duringCreation");
    QTest::newRow("new question mid-answer") << "new" << false;
    QTest::newRow("history row mid-answer") << "row" << false;
    QTest::newRow("new question while creating") << "new" << true;
}

// Starts an answer, switches conversation, then lets the old reply go on and checks that it
// changes nothing. Finally asks again to show the new conversation takes questions at once.
void AnalystChatTest::switchingConversationAbortsTheAnswer() {
    QFETCH(QString, to);
    QFETCH(bool, duringCreation);
    const Streams streams = std::make_shared<QList<std::shared_ptr<FakeStream>>>();
    answerEveryAskWith(heldOpenAnswer(streams, "前半段"));
    // Held requests stay unanswered until releaseAll. With firstOnly, only the first creation is
    // held; the later question's creation is not.
    HeldReplies held(s_->server);
    if (duringCreation)
        held.hold(
            "POST", kConsultations,
            [](const RecordedRequest&) {
                return FakeResponse::json(200, Json{{"id", 77}});
            },
            firstOnly());
    QVERIFY(start());
    openChat();
    ask(QStringLiteral("旧问题"));
    // Either the creation is pending or the first token has arrived; both count as mid-answer.
    if (duringCreation)
        QTRY_COMPARE(held.pending(), 1);
    else
        QTRY_COMPARE(lastAnswer(), QStringLiteral("前半段"));

    // The row is fetched in every case, so the history pane is open when the new-consultation
    // button is clicked, as in windowPanesAndInput.
    QPushButton* row = historyRow(demo::kCompetitorsConsultation);
    QVERIFY(row);
    if (to == QLatin1String("new")) {
        QTest::mouseClick(find<QPushButton>("analystNewConsultation"), Qt::LeftButton);
    } else {
        QTest::mouseClick(row, Qt::LeftButton);
        // The loaded demo consultation shows two bubbles.
        QTRY_COMPARE(bubbleTexts().size(), 2);
    }
    const QStringList shown = bubbleTexts();
    QVERIFY(answered()); // the new conversation is free at once
    if (to == QLatin1String("new")) {
        QVERIFY(shown.isEmpty());
        QVERIFY(find<QLabel>("analystGreeting")->isVisible());
        QVERIFY(!model().consultationId());
    }

    // What the old answer still sends reaches no bubble; its connection is given up.
    if (duringCreation)
        held.releaseAll();
    // The list stays empty when no ask was made, as with the held creation.
    if (!streams->isEmpty()) {
        streams->last()->push(sseFrame(R"({"text":"后半段"})", "token"));
        QTRY_VERIFY(!streams->last()->isOpen());
    }
    // Gives late frames, or the released creation with id 77, time to land before the comparison.
    QTest::qWait(100);
    QCOMPARE(bubbleTexts(), shown);
    if (duringCreation) {
        QVERIFY(s_->server.requestsTo("POST", askPath(77)).isEmpty());
        QVERIFY(!model().consultationId());
    }

    // A question goes out at once, in the conversation now shown.
    streams->clear();
    ask(QStringLiteral("新问题"));
    QTRY_COMPARE(bubbleTexts().size(), shown.size() + 2);
    QTRY_COMPARE(lastAnswer(), QStringLiteral("前半段"));
    // Earlier bubbles are untouched, and the new pair is appended after them.
    QCOMPARE(bubbleTexts().mid(0, shown.size()), shown);
    if (to == QLatin1String("row"))
        QTRY_COMPARE(s_->server.requestsTo("POST", askPath(demo::kCompetitorsConsultation)).size(),
                     1);
    // Finishing the held stream ends the answer; until then answered() stays false.
    streams->last()->finish();
    QTRY_VERIFY(answered());
}

// The first chosen consultation's load is held while a second one is chosen and loaded. Once the
// first's late reply is released it must be dropped: the second's bubbles and id stay, and the
// next question goes only to the second consultation.
void AnalystChatTest::overlappingLoadsShowTheLastChosen() {
    HeldReplies held(s_->server);
    held.hold("GET", kCompetitorsPath, [](const RecordedRequest&) {
        return FakeResponse::json(
            200, Json{{"messages", Json::array({Json{{"role", "user"}, {"content", "迟到"}}})}});
    });
    QVERIFY(start());
    openChat();
    QPushButton* first = historyRow(demo::kCompetitorsConsultation); // its messages are held
    QVERIFY(first);
    QTest::mouseClick(first, Qt::LeftButton);
    QTRY_COMPARE(held.pending(), 1);
    QPushButton* second = historyRow(demo::kSubsidyConsultation);
    QVERIFY(second);
    QTest::mouseClick(second, Qt::LeftButton);
    QTRY_COMPARE(bubbleTexts().size(), 2);
    const QStringList shown = bubbleTexts();
    QCOMPARE(shown.first(), QStringLiteral("智能工厂补贴我们能申请吗？"));

    held.releaseAll();
    QTest::qWait(100);
    QCOMPARE(bubbleTexts(), shown);
    QCOMPARE(model().consultationId(), std::optional<qint64>(demo::kSubsidyConsultation));
    ask(QStringLiteral("申报材料有哪些？"));
    QTRY_VERIFY(answered());
    QCOMPARE(s_->server.requestsTo("POST", askPath(demo::kSubsidyConsultation)).size(), 1);
    QVERIFY(s_->server.requestsTo("POST", askPath(demo::kCompetitorsConsultation)).isEmpty());
}

// A 500 on loading leaves the greeting and no bubbles, yet the consultation stays selected: the
// next question asks in it directly and creates nothing.
void AnalystChatTest::consultationThatCannotLoadStillTakesQuestions() {
    s_->server.on("GET", kCompetitorsPath, [](const RecordedRequest&) {
        return FakeResponse::json(500, Json{{"error", "boom"}});
    });
    QVERIFY(start());
    openChat();
    QPushButton* row = historyRow(demo::kCompetitorsConsultation);
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_COMPARE(s_->server.requestsTo("GET", kCompetitorsPath).size(), 1);
    QTRY_VERIFY(find<QLabel>("analystGreeting")->isVisible());
    QVERIFY(bubbleTexts().isEmpty());
    ask(QStringLiteral("还在吗？"));
    QTRY_VERIFY(answered());
    QCOMPARE(s_->server.requestsTo("POST", askPath(demo::kCompetitorsConsultation)).size(), 1);
    QVERIFY(s_->server.requestsTo("POST", kConsultations).isEmpty());
}

// A question asked while the chosen consultation is still loading goes to that consultation at
// once. When the old messages arrive they are placed before it, and the running answer keeps its
// own bubble and goes on growing.
void AnalystChatTest::questionAskedWhileTheMessagesLoadKeepsGrowing() {
    const Streams streams = std::make_shared<QList<std::shared_ptr<FakeStream>>>();
    answerEveryAskWith(heldOpenAnswer(streams, "前半"));
    HeldReplies held(s_->server);
    held.hold("GET", kCompetitorsPath, [](const RecordedRequest&) {
        return FakeResponse::json(
            200,
            Json{{"messages", Json::array({Json{{"role", "user"}, {"content", "旧问"}},
                                           Json{{"role", "assistant"}, {"content", "旧答"}}})}});
    });
    QVERIFY(start());
    openChat();
    QPushButton* row = historyRow(demo::kCompetitorsConsultation);
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_COMPARE(held.pending(), 1);
    ask(QStringLiteral("补充问题"));
    QTRY_COMPARE(lastAnswer(), QStringLiteral("前半"));
    QCOMPARE(s_->server.requestsTo("POST", askPath(demo::kCompetitorsConsultation)).size(), 1);

    // The messages land before the question; the answer keeps its bubble and grows on.
    held.releaseAll();
    // Two loaded messages plus the question and its partial answer make four.
    QTRY_COMPARE(bubbleTexts().size(), 4);
    streams->last()->push(sseFrame(R"({"text":"后半"})", "token"));
    streams->last()->finish();
    QTRY_VERIFY(answered());
    // Loaded messages come first, and the two streamed parts end up joined in one bubble.
    QCOMPARE(bubbleTexts(), QStringList({QStringLiteral("旧问"), QStringLiteral("旧答"),
                                         QStringLiteral("补充问题"), QStringLiteral("前半后半")}));
}

void AnalystChatTest::closingThePanelMidAnswerTouchesNothing_data() {
    QTest::addColumn<bool>("duringCreation");
    QTest::newRow("mid-answer") << false;
    QTest::newRow("while creating") << true;
}

// Destroying the panel mid-answer must close the answer stream. With creation held, it must not
// ask in the id that arrives afterwards.
void AnalystChatTest::closingThePanelMidAnswerTouchesNothing() {
    QFETCH(bool, duringCreation);
    const Streams streams = std::make_shared<QList<std::shared_ptr<FakeStream>>>();
    answerEveryAskWith(heldOpenAnswer(streams, "半"));
    HeldReplies held(s_->server);
    if (duringCreation)
        held.hold("POST", kConsultations, [](const RecordedRequest&) {
            return FakeResponse::json(200, Json{{"id", 78}});
        });
    QVERIFY(start());
    openChat();
    ask(QStringLiteral("问题"));
    if (duringCreation) {
        QTRY_COMPARE(held.pending(), 1);
        // The answer waits with "…".
        QCOMPARE(lastAnswer(), QString());
        // Placeholder shown while the answer bubble is still empty.
        QVERIFY(find<QLabel>("analystPending")->isVisible());
    } else
        QTRY_COMPARE(lastAnswer(), QStringLiteral("半"));
    // Destroys the whole panel; cleanup then finds screen_ already empty.
    screen_.reset();
    if (duringCreation) {
        held.releaseAll();
        QTest::qWait(100);
        QVERIFY(s_->server.requestsTo("POST", askPath(78)).isEmpty());
    } else {
        QTRY_VERIFY(!streams->last()->isOpen()); // the connection is given up with the panel
    }
}

// Covers the chat window's size and placement, input rules, plain-text display, closing and
// reopening, hiding under a card's detail view, and starting over.
void AnalystChatTest::windowPanesAndInput() {
    const Streams streams = std::make_shared<QList<std::shared_ptr<FakeStream>>>();
    answerEveryAskWith(heldOpenAnswer(streams, "**好**"));
    QVERIFY(start());
    AnalystChatWindow* chat = window();
    QVERIFY(!chat->isVisible());
    openChat();
    // The window is 360×520, anchored 18 px from its parent's right edge and 84 px from its
    // bottom. right() and bottom() are inclusive, so for a parent W wide, right() is W - 19.
    QCOMPARE(chat->size(), QSize(360, 520));
    QWidget* list = chat->parentWidget();
    QCOMPARE(chat->geometry().right(), list->width() - 18 - 1);
    QCOMPARE(chat->geometry().bottom(), list->height() - 84 - 1);
    QVERIFY(find<QLabel>("analystGreeting")->isVisible());

    // Only spaces: nothing happens.
    ask(QStringLiteral("   "));
    QTest::qWait(50);
    QVERIFY(bubbleTexts().isEmpty());
    QVERIFY(s_->server.requestsTo("POST", kConsultations).isEmpty());

    // Outside text and the user's own question show as plain text.
    ask(QStringLiteral("<b>粗</b>"));
    QTRY_COMPARE(lastAnswer(), QStringLiteral("**好**"));
    auto* question = find<QLabel>("analystQuestionText");
    // Plain text keeps "<b>" visible as characters instead of rendering bold.
    QCOMPARE(question->textFormat(), Qt::PlainText);
    QCOMPARE(question->text(), QStringLiteral("<b>粗</b>"));
    // Send stays disabled while the held answer streams.
    QVERIFY(!find<QPushButton>("analystSend")->isEnabled());

    // Enter while the answer streams: the field is cleared, nothing is sent.
    ask(QStringLiteral("插队"));
    QVERIFY(find<QLineEdit>("analystInput")->text().isEmpty());
    QCOMPARE(bubbleTexts().size(), 2);

    // "×" keeps the conversation and the running answer.
    QTest::mouseClick(find<QToolButton>("analystClose"), Qt::LeftButton);
    QVERIFY(!chat->isVisible());
    // Frames pushed while the window is hidden still reach the answer.
    streams->last()->push(sseFrame(R"({"text":"的"})", "token"));
    streams->last()->finish();
    QTRY_VERIFY(answered());
    openChat();
    QCOMPARE(bubbleTexts(), QStringList({QStringLiteral("<b>粗</b>"), "**好**的"}));
    // Still one creation: hiding and reopening kept the consultation.
    QCOMPARE(s_->server.requestsTo("POST", kConsultations).size(), 1);

    // The window shows over the list only, and comes back unchanged.
    auto* card = screen_->findChild<IntelCardItem*>(QStringLiteral("intelCard"));
    QTRY_VERIFY(card);
    // Clicking the card at (4, 4) opens its detail. The chat window and its button hide while the
    // detail shows, and closing the detail brings the window back with both bubbles.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(screen_->model().detail());
    QTRY_VERIFY(!chat->isVisible());
    QVERIFY(!find<QPushButton>("analystButton")->isVisible());
    screen_->model().closeDetail();
    QTRY_VERIFY(chat->isVisible());
    QCOMPARE(bubbleTexts().size(), 2);

    // The button closes it again; "+ 新建提问" empties it and forgets the consultation.
    QTest::mouseClick(find<QPushButton>("analystButton"), Qt::LeftButton);
    QVERIFY(!chat->isVisible());
    openChat();
    QTest::mouseClick(find<QToolButton>("analystHistoryButton"), Qt::LeftButton);
    // Clicked with the history pane open, which is where the new-consultation button sits.
    QTest::mouseClick(find<QPushButton>("analystNewConsultation"), Qt::LeftButton);
    QVERIFY(bubbleTexts().isEmpty());
    QVERIFY(!model().consultationId());
    QVERIFY(find<QLabel>("analystGreeting")->isVisible());
}

// Two frames of kMaxAnswerChars / 2 + 1 characters total kMaxAnswerChars + 2, so only the second
// crosses the bound. The answer is cut to exactly kMaxAnswerChars, it ends, and the held stream
// gets closed. A list of kMaxConsultations + 20 consultations then shows only kMaxConsultations
// rows.
void AnalystChatTest::outsideContentIsBounded() {
    // An answer that never ends stops at the bound, keeping what it has.
    const QString chunk(AnalystChatModel::kMaxAnswerChars / 2 + 1, QLatin1Char('x'));
    const QByteArray frameBytes = sseFrame(dumpJson(Json{{"text", utf8(chunk)}}), "token");
    const Streams streams = std::make_shared<QList<std::shared_ptr<FakeStream>>>();
    answerEveryAskWith([streams, frameBytes](const RecordedRequest&) {
        FakeResponse reply =
            FakeResponse::streamed({{5, frameBytes}, {5, frameBytes}}, FakeStream::End::HoldOpen);
        streams->append(reply.stream);
        return reply;
    });
    // Ids run from 1 to kMaxConsultations + 20, all with the same title and no messages.
    QList<Json> many;
    for (int id = 1; id <= AnalystChatModel::kMaxConsultations + 20; ++id)
        many.append(Json{{"id", id}, {"title", "咨询记录"}, {"messages", Json::array()}});
    panel_->consultations = many;
    QVERIFY(start());
    openChat();
    ask(QStringLiteral("问题"));
    QTRY_VERIFY(answered());
    QCOMPARE(model().messages().last().content.size(), AnalystChatModel::kMaxAnswerChars);
    QTRY_VERIFY(!streams->last()->isOpen());

    QTest::mouseClick(find<QToolButton>("analystHistoryButton"), Qt::LeftButton);
    QTRY_COMPARE(window()->historyPane()->rows().size(), AnalystChatModel::kMaxConsultations);
}

// Uses the fake's built-in answers. After two exchanges the conversation must overflow (maximum
// above 0) and sit scrolled to its bottom.
void AnalystChatTest::conversationFollowsTheGrowingAnswer() {
    QVERIFY(start());
    openChat();
    ask(QStringLiteral("这周最需要关注什么？"));
    QTRY_VERIFY(answered());
    ask(QStringLiteral("再展开说说价格压力。"));
    QTRY_VERIFY(answered());
    QScrollBar* bar = window()->conversation()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

// Consultation 5 has an HTML-like title, an unparsable time and two messages; 6 has a null title
// and no messages. The pane lists 6 first.
void AnalystChatTest::historyRows() {
    panel_->consultations = {
        Json{{"id", 5},
             {"title", "<img src='x'>竞品周报"},
             {"updatedAt", "not a time"},
             {"messages", Json::array({Json{{"role", "user"}, {"content", "q"}},
                                       Json{{"role", "assistant"}, {"content", "a"}}})}},
        Json{{"id", 6}, {"title", nullptr}, {"messages", Json::array()}},
    };
    QVERIFY(start());
    openChat();
    QTest::mouseClick(find<QToolButton>("analystHistoryButton"), Qt::LeftButton);
    QTRY_COMPARE(window()->historyPane()->rows().size(), 2);
    auto titleOf = [](QPushButton* row) { return row->findChild<ElidedText*>()->text(); };
    auto detailsOf = [](QPushButton* row) {
        auto* details = row->findChild<QLabel*>(QStringLiteral("analystHistoryDetails"));
        return details ? details->text() : QString();
    };
    const QList<QPushButton*> rows = window()->historyPane()->rows();
    // Newest first, as the server lists them.
    QCOMPARE(titleOf(rows[0]), QStringLiteral("咨询"));
    QCOMPARE(detailsOf(rows[0]), QString());
    QCOMPARE(titleOf(rows[1]), QStringLiteral("<img src='x'>竞品周报"));
    // The unparsable time is shown as given, joined by " · " to a count of 2.
    QCOMPARE(detailsOf(rows[1]), QStringLiteral("not a time · 2 条对话"));
    QCOMPARE(rows[1]->findChild<QLabel*>(QStringLiteral("analystHistoryDetails"))->textFormat(),
             Qt::PlainText);

    // Closing the pane loads nothing; opening it again loads the list afresh.
    panel_->consultations.clear();
    QTest::mouseClick(find<QToolButton>("analystHistoryButton"), Qt::LeftButton);
    // Still one GET, because that click closed the pane.
    QCOMPARE(s_->server.requestsTo("GET", kConsultations).size(), 1);
    QTest::mouseClick(find<QToolButton>("analystHistoryButton"), Qt::LeftButton);
    // Reopening fetches the now empty list and shows the empty-state text.
    QTRY_VERIFY(find<QLabel>("analystHistoryEmpty")->isVisible());
    QCOMPARE(find<QLabel>("analystHistoryEmpty")->text(),
             QStringLiteral("还没有咨询记录\n点「+ 新建提问」开始向分析师提问"));
    QCOMPARE(s_->server.requestsTo("GET", kConsultations).size(), 2);
}

// Each row is a raw reply and the failure text the empty-state label must show. The rows are a
// non-JSON 200, a 500 whose body follows the status, and a 200 JSON with ok false whose error is
// shown.
void AnalystChatTest::failedHistoryLoadShowsItsFailure_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a proxy's page") << 200 << QByteArray("<html><body>Bad Gateway</body></html>")
                                    << QStringLiteral("加载失败：服务器回复不是列表数据");
    QTest::newRow("500") << 500 << QByteArray("oops") << QStringLiteral("加载失败：HTTP 500: oops");
    QTest::newRow("refused") << 200 << QByteArray(R"({"ok":false,"error":"额度用完","items":[]})")
                             << QStringLiteral("加载失败：额度用完");
}

void AnalystChatTest::failedHistoryLoadShowsItsFailure() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    bool failing = true;
    // failing is read on each request, so flipping it changes the next reply.
    s_->server.on("GET", kConsultations, [&](const RecordedRequest&) {
        return failing ? FakeResponse::raw(status, body)
                       : FakeResponse::json(200, Json{{"items", Json::array()}});
    });
    QVERIFY(start());
    openChat();
    QToolButton* history = find<QToolButton>("analystHistoryButton");
    QTest::mouseClick(history, Qt::LeftButton);
    QTRY_VERIFY(find<QLabel>("analystHistoryEmpty")->isVisible());
    QTRY_COMPARE(find<QLabel>("analystHistoryEmpty")->text(), shown);
    // The next load that succeeds shows what it says.
    failing = false;
    // Two clicks: the first closes the pane, the second reopens it and loads again.
    QTest::mouseClick(history, Qt::LeftButton);
    QTest::mouseClick(history, Qt::LeftButton);
    QTRY_COMPARE(find<QLabel>("analystHistoryEmpty")->text(),
                 QStringLiteral("还没有咨询记录\n点「+ 新建提问」开始向分析师提问"));
}

// QTEST_MAIN creates the application object the widgets need and runs every private slot in
// declaration order, calling init before each and cleanup after.
QTEST_MAIN(AnalystChatTest)
#include "tst_analyst_chat.moc"
