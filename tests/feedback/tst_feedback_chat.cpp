/*
 * Exercises the guest feedback chat screen against a fake workbench server. FakePanelApi serves
 * demo data and pushes server-sent events into a guest session, FeedbackChatScreen renders its
 * model as bubbles, a banner, a message bar and an input, and the tests read back what a user
 * would see. init signs a workbench session in, fetches a feedback session (an id and a guest
 * token) and shows a Navigator registered as the application's. start builds the screen on demand,
 * so a test can first reshape the server's routes. Requests are checked for which token they
 * carry, and captured logs are checked for leaks of the guest token.
 */
#include "api/api_client.h"
#include "api/sse_stream.h"
#include "feedback/feedback_attachment_tile.h"
#include "feedback/feedback_bubble.h"
#include "feedback/feedback_chat_model.h"
#include "feedback/feedback_chat_screen.h"
#include "feedback/feedback_input.h"
#include "navigation/navigator.h"
#include "platform/native_services.h"
#include "platform/url_launcher.h"
#include "preview/file_previewer_screen.h"
#include "support/debug_capture.h"
#include "support/fake_file_picker.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "support/held_replies.h"
#include "support/log_capture.h"
#include "support/refused_port.h"
#include "support/test_images.h"
#include "ui/theme.h"
#include "workbench/message_bar_view.h"
#include "workbench/message_body/remote_image_loader.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcorotask.h>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Route paths the fake server answers. The tests show history and upload sent with the user's
// bearer token, and the link asked with the guest token in its query.
const QString kHistory = QStringLiteral("/api/feedback/messages");
const QString kUpload = QStringLiteral("/api/feedback/attachment");
const QString kLink = QStringLiteral("/api/guest/attachment");
const QString kHandoff = QStringLiteral("/api/guest/handoff");

// The id is the feedback session's id fetched in init; pushed events reach the screen only through
// this stream.
QString streamPath(qint64 id) {
    return QStringLiteral("/api/guest/session/%1/stream").arg(id);
}

QString sendPath(qint64 id) {
    return QStringLiteral("/api/guest/session/%1/message").arg(id);
}

} // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it; a slot with
// a _data twin runs once per row that twin adds.
class FeedbackChatTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void streamEventsShowAsTheTableSays_data();
    void streamEventsShowAsTheTableSays();
    void historyArrivingMidStreamKeepsTheGrowingAnswer();
    void sendGoesAsTheGuestAndTheAnswerStreams();
    void handOverBannerKeepsTheServersWord_data();
    void handOverBannerKeepsTheServersWord();
    void enterKeys_data();
    void enterKeys();
    void uploadAttachSendAndOpenInThePreviewer();
    void tilesByStorageKeyAndWebAddress_data();
    void tilesByStorageKeyAndWebAddress();
    void fileAddressInHistoryDoesNothing();
    void failuresAreShownAndTheSessionStays_data();
    void failuresAreShownAndTheSessionStays();
    void guestTokenReachesNoLogLine();
    void closingWhileCallsAreHeldChangesNothing();
    void chatOpensWithTheInputFocused();
    void usedHandOverButtonLooksDisabled();
    void shortBubbleTextKeepsOneLine_data();
    void shortBubbleTextKeepsOneLine();

private:
    bool start(const std::shared_ptr<ApiClient>& api = {});
    QStringList shown() const;
    QString barText() const;
    void pushEvent(const QByteArray& event, const Json& data);
    void typeAndSend(const QString& text);

    // Owns the fake server, the application and the user's token.
    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<FakePanelApi> panel_;
    std::unique_ptr<Navigator> navigator_;
    std::unique_ptr<FeedbackChatScreen> screen_;
    // Fetched once per test in init; its sessionId and guest token key the stream, the send path
    // and every pushed event.
    FeedbackSession session_;
    // Counts calls of the close callback handed to the screen.
    int closes_ = 0;
};

void FeedbackChatTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    panel_ = std::make_unique<FakePanelApi>(s_->server);
    panel_->loadDemoData();
    // No delay between streamed tokens, so canned answers arrive at once.
    panel_->tokenDelayMs = 0;
    // Blocks on the coroutine so the session exists before any test builds the screen.
    session_ = QCoro::waitFor(s_->app->api->feedbackSession());
    navigator_ = std::make_unique<Navigator>();
    // A first page makes the depth 1, so an opened previewer shows as depth 2 and a refused open
    // stays at 1.
    navigator_->push(new QWidget);
    navigator_->resize(900, 700);
    navigator_->show();
    // Registered as the application's navigator, so screens that push a previewer find it.
    Navigator::setApplication(navigator_.get());
    closes_ = 0;
}

void FeedbackChatTest::cleanup() {
    // Teardown runs in reverse order of dependence: the screen, then the navigator registration
    // and navigator, then the fake panel, and last the session that owns the server.
    screen_.reset();
    Navigator::setApplication(nullptr);
    navigator_.reset();
    panel_.reset();
    s_.reset();
}

bool FeedbackChatTest::start(const std::shared_ptr<ApiClient>& api) {
    // The close callback only counts; the screen stays alive until the test resets it.
    screen_ = std::make_unique<FeedbackChatScreen>(api ? api : s_->app->api, session_,
                                                   [this] { ++closes_; });
    screen_->resize(900, 700);
    screen_->show();
    // Returns a bool for the caller's QVERIFY, since QVERIFY's early return cannot be used inside
    // a helper that returns a value.
    return QTest::qWaitForWindowExposed(screen_.get());
}

// Maps each bubble to u:, h: or a: followed by its text. The side comes from the caption: the
// user's caption gives u, the colleague's caption gives h, anything else gives a.
QStringList FeedbackChatTest::shown() const {
    QStringList out;
    for (FeedbackBubble* bubble : screen_->bubbles()) {
        auto* text = bubble->findChild<QLabel*>(QStringLiteral("feedbackBubbleText"));
        auto* caption = bubble->findChild<QLabel*>(QStringLiteral("feedbackCaption"));
        // What the user reads: the caption tells the side, the label the text.
        const QString side = caption->text() == QStringLiteral("我")         ? QStringLiteral("u:")
                             : caption->text() == QStringLiteral("人工同事") ? QStringLiteral("h:")
                                                                             : QStringLiteral("a:");
        // Text hidden inside the bubble counts as empty, so an attachment-only bubble reads as u:
        // alone; isVisibleTo ignores whether the window itself is shown.
        out.append(side + (text->isVisibleTo(bubble) ? text->text() : QString()));
    }
    return out;
}

QString FeedbackChatTest::barText() const {
    // Empty while the bar is hidden, so text left behind in a hidden bar does not count.
    return screen_->messageBar()->isShowing() ? screen_->messageBar()->text() : QString();
}

void FeedbackChatTest::pushEvent(const QByteArray& event, const Json& data) {
    panel_->pushGuestEvent(session_.sessionId, data, event);
}

// The text is set directly rather than typed, and the Return key then sends it as a user would.
void FeedbackChatTest::typeAndSend(const QString& text) {
    screen_->input()->setFocus();
    screen_->input()->setPlainText(text);
    QTest::keyClick(screen_->input(), Qt::Key_Return);
}

void FeedbackChatTest::streamEventsShowAsTheTableSays_data() {
    // "event|data as JSON", "send|text", or "wait|bubble" (until the last bubble reads so)
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("bubbles");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<bool>("handoffEnabled");

    // Defaults: no banner expected, and the hand-over button still enabled.
    const auto row = [](const char* name, const QStringList& steps, const QStringList& bubbles,
                        const QString& banner = {}, bool handoff = true) {
        QTest::newRow(name) << steps << bubbles << banner << handoff;
    };
    // Each greeting makes its own bubble, reading content or, failing that, text.
    row("two greetings, two bubbles",
        {R"(greeting|{"content":"您好"})", R"(greeting|{"text":"有什么可以帮您"})"},
        {"a:您好", "a:有什么可以帮您"});
    // Tokens append to one growing answer until done; a token after done opens a new bubble, and
    // text serves when content is absent.
    row("tokens after done start a new answer",
        {R"(token|{"content":"请"})", R"(token|{"content":"稍候"})", "done|{}",
         R"(token|{"text":"好了"})"},
        {"a:请稍候", "a:好了"});
    // The wait step makes sure the first token has landed before sending, so the user's bubble
    // ends that answer and the next token opens another.
    row("a send ends the growing answer",
        {R"(token|{"content":"正在"})", "wait|a:正在", "send|我还有一个问题",
         R"(token|{"content":"请讲"})"},
        {"a:正在", "u:我还有一个问题", "a:请讲"});
    // A message during a stream replaces the growing answer with its content and ignores text; the
    // next token starts afresh.
    row("message replaces the streamed text",
        {R"(token|{"content":"草稿"})", R"(message|{"content":"定稿","text":"不用"})",
         R"(token|{"content":"新"})"},
        {"a:定稿", "a:新"});
    // With no stream open a message adds a bubble. Only content is read, so the text-only message
    // yields an empty bubble.
    row("message without a stream adds, from content only",
        {R"(message|{"content":"单独一条"})", R"(message|{"text":"没有正文"})"},
        {"a:单独一条", "a:"});
    // human true makes a colleague, and so does a senderUserId with role assistant. The same field
    // with role user, or a null one, stays an assistant.
    row("colleagues by human or senderUserId",
        {R"(message|{"content":"我是小周","human":true})",
         R"(message|{"content":"同事回复","senderUserId":7,"role":"assistant"})",
         R"(message|{"content":"回声","senderUserId":1,"role":"user"})",
         R"(message|{"content":"助手","senderUserId":null})"},
        {"h:我是小周", "h:同事回复", "a:回声", "a:助手"});
    // Markup in content is shown literally; the method also checks that the banner and every
    // bubble label use plain text format.
    row("text is never markup", {R"(message|{"content":"<b>粗</b><img src=\"x\">"})"},
        {"a:<b>粗</b><img src=\"x\">"});
    // An array or a bare string as data counts as an empty object: the first token opens an empty
    // bubble and the second adds nothing to it.
    row("data that is no object counts as empty", {"token|[1,2]", "token|\"文字\""}, {"a:"});
    // Both hand-over events show a banner and switch the hand-over button off.
    row("handoff", {"handoff|{}"}, {},
        QStringLiteral("✅ 已为您转接人工同事，请稍候，对方会在此对话中回复您。"), false);
    row("timeout_handoff without a message", {"timeout_handoff|{}"}, {},
        QStringLiteral("⏳ 正在为您转接人工同事…"), false);
    // The server's message follows the icon as plain text, tags included.
    row("timeout_handoff with the server's words",
        {R"(timeout_handoff|{"message":"<i>客服繁忙</i>"})"}, {},
        QStringLiteral("⏳ <i>客服繁忙</i>"), false);
    row("resolved still lets the user ask", {"resolved|{}"}, {},
        QStringLiteral("🙌 本次接待已结束，感谢您的反馈！"));
    row("error with a message", {R"(error|{"message":"服务繁忙"})"}, {},
        QStringLiteral("⚠️ 服务繁忙"));
    // Empty, missing or null messages and unknown event names leave no banner and no bubble.
    row("error without a message changes nothing",
        {R"(error|{"message":""})", "error|{}", R"(error|{"message":null})", "mystery|{}"}, {});
    row("a newer banner replaces the old", {R"(error|{"message":"稍后再试"})", "resolved|{}"}, {},
        QStringLiteral("🙌 本次接待已结束，感谢您的反馈！"));
}

void FeedbackChatTest::streamEventsShowAsTheTableSays() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, bubbles);
    QFETCH(QString, banner);
    QFETCH(bool, handoffEnabled);
    // With no greeting and no canned answer, every bubble comes from the script.
    panel_->guestGreeting.clear();
    panel_->guestAnswer.clear();
    QVERIFY(start());
    // The test waits for the stream to be requested and for history to finish, so no pushed event
    // is lost and no history reply replaces scripted bubbles.
    QVERIFY(s_->server.waitForRequestsTo("GET", streamPath(session_.sessionId), 1));
    QTRY_VERIFY(!screen_->model().loadingHistory());
    for (const QString& step : steps) {
        // Splits at the first bar: the name comes before it, and the payload is everything after,
        // which may itself contain bars.
        const QString name = step.section(QLatin1Char('|'), 0, 0);
        const QString rest = step.section(QLatin1Char('|'), 1);
        if (name == QLatin1String("wait")) {
            QTRY_VERIFY(!shown().isEmpty() && shown().last() == rest);
            continue;
        }
        if (name == QLatin1String("send")) {
            // Sends are counted before typing, so the wait is for exactly one more POST.
            const qsizetype before =
                s_->server.requestsTo("POST", sendPath(session_.sessionId)).size();
            typeAndSend(rest);
            QVERIFY(s_->server.waitForRequestsTo("POST", sendPath(session_.sessionId),
                                                 int(before) + 1));
            continue;
        }
        pushEvent(name.toUtf8(), Json::parse(rest.toStdString()));
    }
    // A last greeting marks the end of the script.
    pushEvent("greeting", Json{{"content", "END"}});
    QTRY_VERIFY(!shown().isEmpty() && shown().last() == QLatin1String("a:END"));
    QStringList got = shown();
    // The END marker is dropped before comparing.
    got.removeLast();
    QCOMPARE(got, bubbles);
    auto* bannerLabel = screen_->findChild<QLabel*>(QStringLiteral("feedbackBanner"));
    // The banner is visible exactly when a banner text is expected.
    QCOMPARE(bannerLabel->isVisible(), !banner.isEmpty());
    if (!banner.isEmpty())
        QCOMPARE(bannerLabel->text(), banner);
    QCOMPARE(bannerLabel->textFormat(), Qt::PlainText);
    for (QLabel* label : screen_->findChildren<QLabel*>(QStringLiteral("feedbackBubbleText")))
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(screen_->findChild<QPushButton*>(QStringLiteral("feedbackHandoff"))->isEnabled(),
             handoffEnabled);
    // No scripted event may put text in the message bar.
    QCOMPARE(barText(), QString());
}

// The history reply is held so the greeting and a first token arrive before it. On release the
// history replaces the greeting, while the streaming bubble keeps its id and widget object and
// goes on growing.
void FeedbackChatTest::historyArrivingMidStreamKeepsTheGrowingAnswer() {
    panel_->guestSession(session_.sessionId)->messages = {
        Json{{"role", "user"}, {"content", "导出失败"}},
        Json{{"role", "assistant"}, {"content", "请重启后再试"}, {"sender_user_id", 7}},
    };
    // HeldReplies queues matching requests until releaseAll, so the test decides when each reply
    // lands.
    HeldReplies held(s_->server);
    held.hold("GET", kHistory, [this](const RecordedRequest&) {
        return FakeResponse::json(
            200, Json{{"messages", jsonArray(panel_->guestSession(session_.sessionId)->messages)}});
    });
    QVERIFY(start());
    // The spinner shows while the history request is pending.
    QVERIFY(screen_->findChild<QWidget*>(QStringLiteral("feedbackSpinner"))->isVisible());
    QTRY_COMPARE(held.pending(), 1);
    QVERIFY(s_->server.waitForRequestsTo("GET", streamPath(session_.sessionId), 1));
    // The greeting and a first part of an answer come before the history.
    QTRY_COMPARE(shown().size(), 1);
    pushEvent("token", Json{{"content", "第一段"}});
    QTRY_COMPARE(shown().size(), 2);
    // Records the stream id and the bubble widget, to prove later that the same object is kept
    // rather than rebuilt.
    const quint64 growing = *screen_->model().streamingId();
    FeedbackBubble* growingBubble = screen_->bubbles().last();

    held.releaseAll();
    // The history replaces the greeting; the growing answer stays after it.
    QTRY_COMPARE(shown(), (QStringList{"u:导出失败", "h:请重启后再试", "a:第一段"}));
    QVERIFY(!screen_->findChild<QWidget*>(QStringLiteral("feedbackSpinner"))->isVisible());
    QCOMPARE(screen_->model().streamingId(), std::optional<quint64>(growing));
    QCOMPARE(screen_->bubbles().last(), growingBubble);

    pushEvent("token", Json{{"content", "，第二段"}});
    QTRY_COMPARE(shown(), (QStringList{"u:导出失败", "h:请重启后再试", "a:第一段，第二段"}));
    pushEvent("done", Json::object());
    pushEvent("token", Json{{"content", "补充"}});
    QTRY_COMPARE(shown(),
                 (QStringList{"u:导出失败", "h:请重启后再试", "a:第一段，第二段", "a:补充"}));
}

void FeedbackChatTest::sendGoesAsTheGuestAndTheAnswerStreams() {
    panel_->guestGreeting.clear(); // a history reply after it would replace it
    QVERIFY(start());
    QVERIFY(s_->server.waitForRequestsTo("GET", streamPath(session_.sessionId), 1));
    QTRY_VERIFY(!screen_->model().loadingHistory());
    // Leading and trailing spaces are trimmed before sending; the input empties at once and the
    // user's bubble appears before any reply.
    typeAndSend(QStringLiteral("  导出的 PDF 乱码  "));
    QCOMPARE(screen_->input()->toPlainText(), QString());
    QCOMPARE(shown().last(), QStringLiteral("u:导出的 PDF 乱码"));
    QTRY_COMPARE(shown().last(), QStringLiteral("a:") + panel_->guestAnswer);
    QCOMPARE(shown().size(), 2);

    const QList<RecordedRequest> sends =
        s_->server.requestsTo("POST", sendPath(session_.sessionId));
    QCOMPARE(sends.size(), 1);
    // The send carries the guest token as its bearer.
    QCOMPARE(sends[0].header("Authorization"), "Bearer " + session_.token.toUtf8());
    QCOMPARE(sends[0].json()->dump(),
             (Json{{"message", "导出的 PDF 乱码"}}).dump()); // no "attachments"
    const QList<RecordedRequest> streams =
        s_->server.requestsTo("GET", streamPath(session_.sessionId));
    QCOMPARE(streams.size(), 1);
    // The stream carries the guest token as a query value with no Authorization header, while
    // history goes with the user's token.
    QCOMPARE(streams[0].queryValue(QStringLiteral("token")), session_.token);
    QVERIFY(streams[0].header("Authorization").isEmpty());
    QCOMPARE(s_->server.requestsTo("GET", kHistory)[0].header("Authorization"),
             "Bearer " + s_->token.toUtf8());

    // Asking for a human: the banner, then the server's notice; the button stays off.
    auto* handoff = screen_->findChild<QPushButton*>(QStringLiteral("feedbackHandoff"));
    QTest::mouseClick(handoff, Qt::LeftButton);
    // The button goes off once the hand-over is asked and stays off.
    QTRY_VERIFY(!handoff->isEnabled());
    QCOMPARE(s_->server.requestsTo("POST", kHandoff).size(), 1);
    QTRY_COMPARE(screen_->findChild<QLabel*>(QStringLiteral("feedbackBanner"))->text(),
                 QStringLiteral("✅ 已为您转接人工同事，请稍候，对方会在此对话中回复您。"));

    QTest::mouseClick(screen_->findChild<QPushButton*>(QStringLiteral("feedbackClose")),
                      Qt::LeftButton);
    // The close button runs the callback exactly once.
    QCOMPARE(closes_, 1);
}

void FeedbackChatTest::handOverBannerKeepsTheServersWord_data() {
    QTest::addColumn<bool>("eventFirst");
    QTest::newRow("the server's event before the call's reply") << true;
    QTest::newRow("the call's reply before the server's event") << false;
}

// Whichever order the handoff event and the POST reply come in, the event's banner is what
// remains. If the event comes first, the later reply must not bring the waiting banner back; if
// the reply comes first, its waiting text shows until the event replaces it.
void FeedbackChatTest::handOverBannerKeepsTheServersWord() {
    QFETCH(bool, eventFirst);
    const QString done = QStringLiteral("✅ 已为您转接人工同事，请稍候，对方会在此对话中回复您。");
    const QString asked = QStringLiteral("⏳ 正在为您转接人工同事（Brisel）…");
    // The call's reply waits for the test, which also sends the server's event.
    HeldReplies held(s_->server);
    held.hold("POST", kHandoff, [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"ok", true}});
    });
    QVERIFY(start());
    QVERIFY(s_->server.waitForRequestsTo("GET", streamPath(session_.sessionId), 1));
    auto* handoff = screen_->findChild<QPushButton*>(QStringLiteral("feedbackHandoff"));
    auto* banner = screen_->findChild<QLabel*>(QStringLiteral("feedbackBanner"));
    QTest::mouseClick(handoff, Qt::LeftButton);
    QTRY_COMPARE(held.pending(), 1);
    if (eventFirst) {
        pushEvent("handoff", Json::object());
        QTRY_COMPARE(banner->text(), done);
        held.releaseAll();
        QTest::qWait(200); // the reply has come and gone
        QCOMPARE(banner->text(), done);
    } else {
        held.releaseAll();
        QTRY_COMPARE(banner->text(), asked);
        pushEvent("handoff", Json::object());
        QTRY_COMPARE(banner->text(), done);
    }
    // In both orders the hand-over button ends disabled.
    QVERIFY(!handoff->isEnabled());
}

void FeedbackChatTest::chatOpensWithTheInputFocused() {
    QVERIFY(start());
    // The window is activated first so keyboard focus can land in it.
    screen_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(screen_.get()));
    QTRY_VERIFY(screen_->input()->hasFocus());
}

void FeedbackChatTest::usedHandOverButtonLooksDisabled() {
    // With the application's palette, whose disabled texts are not greyed: the look itself
    // must tell a used "转人工" from one that can still be pressed, plainly (a native button
    // only flattens its shading by a few levels). The palette is the application's before the
    // screen is built, as in the running client.
    theme::apply(navigator_.get());
    QVERIFY(start());
    auto* handoff = screen_->findChild<QPushButton*>(QStringLiteral("feedbackHandoff"));
    QVERIFY(handoff && handoff->isEnabled());
    // Grabs the same button enabled and disabled at equal size, so the pixel statistics compare
    // like for like.
    const QImage enabled = handoff->grab().toImage();
    handoff->setEnabled(false);
    const QImage disabled = handoff->grab().toImage();
    QCOMPARE(disabled.size(), enabled.size());
    // The word: the darkest pixel drawn; the fill: the colour drawn most.
    struct Look {
        int word = 255;
        QColor fill;
    };
    const auto lookOf = [](const QImage& image) {
        Look look;
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Lightness runs from 0 to 255, so word starts at 255 and only falls.
                look.word = std::min(look.word, pixel.lightness());
                ++counts[pixel.rgb()];
            }
        }
        // most starts at 0 (black), whose count is 0 unless black is drawn; a tie keeps whichever
        // colour the hash yields first.
        QRgb most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(most))
                most = it.key();
        }
        look.fill = QColor(most);
        return look;
    };
    const Look on = lookOf(enabled);
    const Look off = lookOf(disabled);
    const int wordLighter = off.word - on.word;

    const int fillChange = std::abs(off.fill.lightness() - on.fill.lightness());
    // Passes if the word lightens by at least 40 or the fill shifts by at least 24. For example, a
    // word going from 30 to 75 passes on its own, while 30 to 50 with fills of 240 and 230 fails
    // both.
    QVERIFY2(wordLighter >= 40 || fillChange >= 24,
             qPrintable(QStringLiteral("word %1 -> %2, fill %3 -> %4")
                            .arg(on.word)
                            .arg(off.word)
                            .arg(on.fill.name(), off.fill.name())));
}

void FeedbackChatTest::shortBubbleTextKeepsOneLine_data() {
    QTest::addColumn<bool>("fromUser");
    QTest::newRow("mine") << true;
    QTest::newRow("support") << false;
}

// A short message must take one line on either side: the label's height has to equal what it would
// need at an almost unlimited width.
void FeedbackChatTest::shortBubbleTextKeepsOneLine() {
    QFETCH(bool, fromUser);
    FeedbackMessage message;
    message.id = 1;
    message.fromUser = fromUser;
    message.content = QStringLiteral("hello support");
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    // The attachment callback does nothing, since this bubble has none.
    auto* bubble = new FeedbackBubble(message, [](const Attachment&) {});
    layout->addWidget(bubble);
    layout->addStretch();
    column.resize(900, 300);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    auto* text = bubble->findChild<QLabel*>(QStringLiteral("feedbackBubbleText"));
    QTRY_COMPARE(text->height(), text->heightForWidth(100000));
}

// Each row gives text, a selection, a key and modifiers, then the expected text, caret and count
// of user messages. Plain Return sends only non-blank text and clears the field; Shift+Return and
// keypad Enter put a newline at the selection and send nothing.
void FeedbackChatTest::enterKeys_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("sent");

    const int none = Qt::NoModifier;
    QTest::newRow("enter in an empty field")
        << "" << 0 << 0 << int(Qt::Key_Return) << none << "" << 0 << 0;
    QTest::newRow("enter with only spaces")
        << "   " << 3 << 3 << int(Qt::Key_Return) << none << "   " << 3 << 0;
    QTest::newRow("enter sends") << "你好" << 2 << 2 << int(Qt::Key_Return) << none << "" << 0 << 1;
    // Selecting positions 2 to 4 of abcdef and pressing Shift+Return gives ab, a newline, ef, with
    // the caret after the newline at 3.
    QTest::newRow("shift+enter replaces the selection")
        << "abcdef" << 2 << 4 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "ab\nef" << 3
        << 0;
    QTest::newRow("shift+enter at the caret")
        << "abc" << 1 << 1 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "a\nbc" << 2 << 0;
    QTest::newRow("keypad enter goes to the field")
        << "ab" << 2 << 2 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "ab\n"
        << 3 << 0;
}

void FeedbackChatTest::enterKeys() {
    QFETCH(QString, text);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);
    QFETCH(int, caret);
    QFETCH(int, sent);
    QVERIFY(start());
    FeedbackInput* input = screen_->input();
    input->setFocus();
    input->setPlainText(text);
    QTextCursor cursor = input->textCursor();
    cursor.setPosition(selectFrom);
    cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
    input->setTextCursor(cursor);
    QTest::keyClick(input, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(input->toPlainText(), after);
    QCOMPARE(input->textCursor().position(), caret);
    // Counts the user's messages in the model to tell whether the key sent anything.
    const auto users =
        std::count_if(screen_->model().messages().begin(), screen_->model().messages().end(),
                      [](const FeedbackMessage& m) { return m.fromUser; });
    QCOMPARE(int(users), sent);
}

void FeedbackChatTest::uploadAttachSendAndOpenInThePreviewer() {
    // The link, the picture and the previewer's download all carry the guest token in their
    // query: none of it may reach a log line.
    LogCapture log;
    DebugCapture debug;
    FakeFilePickerInstallation picker;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("截图.png"));
    // A 60x40 picture; at the tile's 120 px height its width scales to 180.
    const QByteArray png = pngBytes(60, 40);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    QVERIFY(start());
    QTRY_VERIFY(!screen_->model().loadingHistory());
    QTest::mouseClick(screen_->findChild<QToolButton*>(QStringLiteral("feedbackAttach")),
                      Qt::LeftButton);
    // The fake picker must have opened for a single file; answer hands back the path as the user's
    // choice.
    QVERIFY(picker->isOpen());
    QCOMPARE(picker->lastPick, FilePicker::Pick::One);
    QVERIFY(picker->answer({path}));
    // The pending chip appears only after the upload and the link request have both finished.
    QTRY_COMPARE(screen_->model().pending().size(), 1);
    auto* chips = screen_->findChild<QWidget*>(QStringLiteral("feedbackPending"));
    QVERIFY(chips->isVisible());
    QCOMPARE(chips->findChild<QLabel*>()->text(), QStringLiteral("截图.png"));

    // The upload goes as the user, with the file's bytes; the link is asked as the guest.
    const QList<RecordedRequest> uploads = s_->server.requestsTo("POST", kUpload);
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads[0].header("Authorization"), "Bearer " + s_->token.toUtf8());
    QVERIFY(uploads[0].body.contains(png));
    const QList<RecordedRequest> links = s_->server.requestsTo("GET", kLink);
    QCOMPARE(links.size(), 1);
    QCOMPARE(links[0].queryValue(QStringLiteral("token")), session_.token);
    const Attachment pending = screen_->model().pending().first();
    // The pending url is the guest files link, and its size the file's byte count.
    QVERIFY(pending.url->contains(QLatin1String("/api/guest/files/")));
    QCOMPARE(pending.size, std::optional<qint64>(png.size()));
    QVERIFY(!pending.mimeType); // the type is not kept

    // An attachment only: the text is empty and the list goes along.
    QTest::mouseClick(screen_->findChild<QPushButton*>(QStringLiteral("feedbackSend")),
                      Qt::LeftButton);
    QVERIFY(screen_->model().pending().isEmpty());
    QVERIFY(s_->server.waitForRequestsTo("POST", sendPath(session_.sessionId), 1));
    const Json body = *s_->server.requestsTo("POST", sendPath(session_.sessionId))[0].json();
    // The message goes as an empty string rather than being left out.
    QCOMPARE(body["message"].dump(), std::string("\"\""));
    QCOMPARE(body["attachments"].dump(), attachmentsJson({pending}).dump());

    FeedbackBubble* mine = nullptr;
    for (FeedbackBubble* bubble : screen_->bubbles()) {
        if (bubble->message().fromUser)
            mine = bubble;
    }
    QVERIFY(mine);
    // The text label is hidden in an attachment-only bubble.
    QVERIFY(!mine->findChild<QLabel*>(QStringLiteral("feedbackBubbleText"))->isVisibleTo(mine));
    QCOMPARE(mine->tiles().size(), 1);
    FeedbackAttachmentTile* tile = mine->tiles().first();
    QCOMPARE(tile->kind(), FeedbackTileKind::image);
    QTRY_VERIFY(tile->showsPicture());
    QTRY_COMPARE(tile->height(), FeedbackAttachmentTile::kPictureHeight);
    QTRY_COMPARE(tile->width(), 180); // 60 x 40 at 120 px high

    QTest::mouseClick(tile, Qt::LeftButton);
    // Clicking the tile pushes the previewer, taking the depth from 1 to 2.
    QCOMPARE(navigator_->depth(), 2);
    auto* previewer = qobject_cast<FilePreviewerScreen*>(navigator_->top());
    QVERIFY(previewer);
    QCOMPARE(previewer->params().title, QStringLiteral("截图.png"));
    QCOMPARE(previewer->params().url, *pending.url);
    QCOMPARE(previewer->params().downloadUrl, *pending.url);
    QTRY_COMPARE(previewer->state().body(), FilePreviewState::Body::Image);
    // Log and debug captures are joined. The download path must appear, which shows that logging
    // ran, and the token must appear in no line.
    QStringList lines = log.lines;
    for (const DebugCapture::Line& line : debug.lines())
        lines.append(line.text);
    QVERIFY(lines.join('\n').contains(QLatin1String("/api/guest/files/"))); // the download
    for (const QString& line : std::as_const(lines))
        QVERIFY2(!line.contains(session_.token), qPrintable(line));
}

void FeedbackChatTest::tilesByStorageKeyAndWebAddress_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("url"); // "-": none
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title"); // of the previewer; "-": it does not open

    const QString web = QStringLiteral("WEB"); // a picture the fake server does not have
    const int image = int(FeedbackTileKind::image);
    const int svg = int(FeedbackTileKind::svg);
    const int file = int(FeedbackTileKind::file);
    QTest::newRow("upper-case key") << "照片"
                                    << "uploads/Photo.PNG" << web << image << "照片";
    QTest::newRow("extension inside the key") << ""
                                              << "a.png.zip" << web << image << "a.png.zip";
    QTest::newRow("svg") << "logo"
                         << "x.svg" << web << svg << "logo";
    QTest::newRow("picture without an address") << "p.png"
                                                << "p.png"
                                                << "-" << file << "-";
    QTest::newRow("an empty address opens, as a file") << ""
                                                       << ""
                                                       << "" << file << QStringLiteral("附件");
    QTest::newRow("the name of the file does not decide") << "a.png"
                                                          << "a.pdf" << web << file << "a.png";
    QTest::newRow("file: address counts as none") << "passwd"
                                                  << "x.png"
                                                  << "file:///etc/passwd" << file << "-";
    QTest::newRow("script address counts as none") << "x"
                                                   << "x.gif"
                                                   << "javascript:alert(1)" << file << "-";
    QTest::newRow("custom scheme counts as none") << "x"
                                                  << "x.jpg"
                                                  << "smb://host/share/x.jpg" << file << "-";
}

void FeedbackChatTest::tilesByStorageKeyAndWebAddress() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, url);
    QFETCH(int, kind);
    QFETCH(QString, title);
    // WEB becomes a real address on the fake server with a query, and that expanded url is what
    // the previewer must receive.
    url.replace(QStringLiteral("WEB"), s_->server.serverUrl() + QStringLiteral("/files/a?sig=1"));
    Attachment attachment;
    // Empty columns leave the optional fields unset; the empty-url row differs because its url is
    // set to an empty string.
    if (!name.isEmpty())
        attachment.name = name;
    if (!key.isEmpty())
        attachment.key = key;
    if (url != QLatin1String("-"))
        attachment.url = url;
    QCOMPARE(int(feedbackTileKind(attachment)), kind);
    const std::optional<FilePreviewParams> params = feedbackPreviewParams(attachment);
    QCOMPARE(params.has_value(), title != QLatin1String("-"));
    if (params) {
        QCOMPARE(params->title, title);
        QCOMPARE(params->url, url);
        QCOMPARE(params->downloadUrl, url);
    }
    // Built with the screen's real open function, so opens() must agree with whether preview
    // params exist.
    FeedbackAttachmentTile tile(attachment,
                                [](const Attachment& a) { FeedbackChatScreen::openAttachment(a); });
    QCOMPARE(tile.opens(), params.has_value());
}

// A colleague's history attachment with a file: url is shown as a file tile, and clicking it
// pushes no previewer, launches no url and starts no image fetch.
void FeedbackChatTest::fileAddressInHistoryDoesNothing() {
    auto launcher = std::make_unique<RecordingUrlLauncher>();
    RecordingUrlLauncher* opened = launcher.get();
    // A recording launcher replaces the platform's, so any attempt to open a url would be
    // captured; it is removed at the end.
    NativeServices::setUrlLauncher(std::move(launcher));
    panel_->guestSession(session_.sessionId)->messages = {
        Json{{"role", "assistant"},
             {"content", "日志在这里"},
             {"sender_user_id", 7},
             {"attachments",
              Json::array(
                  {Json{{"name", "passwd"}, {"key", "x.png"}, {"url", "file:///etc/passwd"}}})}},
    };
    QVERIFY(start());
    QTRY_COMPARE(shown().value(0), QStringLiteral("h:日志在这里"));
    FeedbackAttachmentTile* tile = screen_->bubbles().first()->tiles().value(0);
    QVERIFY(tile);
    QCOMPARE(tile->kind(), FeedbackTileKind::file);
    // The starting count, so any image request the click triggers would show as a difference.
    const int asked = RemoteImageLoader::instance().requestsStarted();
    QTest::mouseClick(tile, Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(navigator_->depth(), 1);
    QVERIFY(opened->opened.isEmpty());
    QCOMPARE(RemoteImageLoader::instance().requestsStarted(), asked);
    NativeServices::setUrlLauncher(nullptr);
}

void FeedbackChatTest::failuresAreShownAndTheSessionStays_data() {
    QTest::addColumn<QString>("failure");
    // For each failure, the action that meets it and the message bar text expected afterwards.
    QTest::addColumn<QString>("action");  // "open", "send", "handoff" or "upload"
    QTest::addColumn<QString>("message"); // the message bar's text; "" for none

    QTest::newRow("history 500") << "history 500"
                                 << "open"
                                 << "";
    QTest::newRow("stream 401") << "stream 401"
                                << "open"
                                << "";
    QTest::newRow("stream cut mid-answer") << "stream cut"
                                           << "open"
                                           << "";
    // Only a prefix is expected, since the text after it comes from the connection error.
    QTest::newRow("refused connection") << "refused"
                                        << "send"
                                        << "发送失败：";
    QTest::newRow("send 500") << "send 500"
                              << "send"
                              << "发送失败：HTTP 500";
    QTest::newRow("send 401") << "send 401"
                              << "send"
                              << "发送失败：HTTP 401";
    QTest::newRow("handoff 500") << "handoff 500"
                                 << "handoff"
                                 << "转人工失败：HTTP 500";
    QTest::newRow("handoff 401") << "handoff 401"
                                 << "handoff"
                                 << "转人工失败：HTTP 401";
    QTest::newRow("upload refused with words") << "upload error"
                                               << "upload"
                                               << "附件上传失败：文件过大";
    // An upload reply without a key counts as failed.
    QTest::newRow("upload without key") << "upload no key"
                                        << "upload"
                                        << "附件上传失败：附件上传失败";
    // When the link call fails, the upload's own url is kept and no message shows.
    QTest::newRow("link 500 keeps the upload's address") << "link 500"
                                                         << "upload"
                                                         << "";
    QTest::newRow("link 401 keeps the upload's address") << "link 401"
                                                         << "upload"
                                                         << "";
}

// Each row breaks one route before the screen starts, performs one action, and then checks the bar
// text and that the user's token survived.
void FeedbackChatTest::failuresAreShownAndTheSessionStays() {
    QFETCH(QString, failure);
    QFETCH(QString, action);
    QFETCH(QString, message);
    // With no greeting, the open rows expect no bubbles at all.
    panel_->guestGreeting.clear();
    FakeFilePickerInstallation picker;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("log");
    }
    const QString cdn = QStringLiteral("https://cdn.example.com/report.txt");
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<FakeStream> stream;
    const qint64 id = session_.sessionId;
    // Makes a handler that answers the given status with an error body.
    const auto status = [](int code) {
        return [code](const RecordedRequest&) {
            return FakeResponse::json(code, Json{{"error", "boom"}});
        };
    };
    if (failure == QLatin1String("refused")) {
        // A client pointed at a refused port makes each of its calls fail to connect. It gets the
        // user's token, so only the connection fails.
        api = ApiClient::create(QStringLiteral("http://127.0.0.1:%1/torvane").arg(refusedPort()));
        api->setToken(s_->token);
    } else if (failure == QLatin1String("history 500")) {
        s_->server.on("GET", kHistory, status(500));
    } else if (failure == QLatin1String("stream 401")) {
        s_->server.on("GET", streamPath(id), status(401));
    } else if (failure == QLatin1String("stream cut")) {
        // Sends one token frame and holds the connection open; the FakeStream is kept so the test
        // can cut it later.
        s_->server.on("GET", streamPath(id), [&stream](const RecordedRequest&) {
            FakeResponse response = FakeResponse::streamed(
                {{0, sseFrame(dumpJson(Json{{"content", "答案的前半"}}), "token")}},
                FakeStream::End::HoldOpen);
            stream = response.stream;
            return response;
        });
    } else if (failure.startsWith(QLatin1String("send"))) {
        // The status comes from the row's second word, so "send 401" answers 401.
        s_->server.on("POST", sendPath(id), status(failure.section(' ', 1).toInt()));
    } else if (failure.startsWith(QLatin1String("handoff"))) {
        s_->server.on("POST", kHandoff, status(failure.section(' ', 1).toInt()));
    } else if (failure == QLatin1String("upload error")) {
        s_->server.reply("POST", kUpload, 413, Json{{"error", "文件过大"}});
    } else if (failure == QLatin1String("upload no key")) {
        s_->server.reply("POST", kUpload, 200, Json{{"name", "report.txt"}});
    } else if (failure.startsWith(QLatin1String("link"))) {
        s_->server.reply("POST", kUpload, 200,
                         Json{{"key", "fb-1-report.txt"},
                              {"name", "report.txt"},
                              {"url", utf8(cdn)},
                              {"size", 3}});
        s_->server.on("GET", kLink, status(failure.section(' ', 1).toInt()));
    }
    QVERIFY(start(api));
    // The longer timeout allows for the refused and failing cases, which take longer to settle.
    QTRY_VERIFY_WITH_TIMEOUT(!screen_->model().loadingHistory(), 8000);
    if (action == QLatin1String("open")) {
        if (failure == QLatin1String("stream cut")) {
            QTRY_COMPARE(shown().value(0), QStringLiteral("a:答案的前半"));
            // After the cut, the partial answer stays and nothing else appears.
            stream->cut();
            QTest::qWait(100);
            QCOMPARE(shown(), QStringList{QStringLiteral("a:答案的前半")});
        } else {
            QVERIFY(s_->server.waitForRequestsTo("GET", streamPath(id), 1));
            QTest::qWait(100);
            QVERIFY(shown().isEmpty());
        }
        QVERIFY(!screen_->findChild<QWidget*>(QStringLiteral("feedbackSpinner"))->isVisible());
        QVERIFY(!screen_->findChild<QLabel*>(QStringLiteral("feedbackBanner"))->isVisible());
    } else if (action == QLatin1String("send")) {
        typeAndSend(QStringLiteral("还在吗"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen_->model().sending(), 8000);
        QVERIFY(screen_->findChild<QPushButton*>(QStringLiteral("feedbackSend"))->isEnabled());
        QVERIFY(shown().contains(QStringLiteral("u:还在吗"))); // the bubble stays
    } else if (action == QLatin1String("handoff")) {
        auto* handoff = screen_->findChild<QPushButton*>(QStringLiteral("feedbackHandoff"));
        QTest::mouseClick(handoff, Qt::LeftButton);
        QTRY_VERIFY(!barText().isEmpty());
        QVERIFY(handoff->isEnabled());
    } else {
        QTest::mouseClick(screen_->findChild<QToolButton*>(QStringLiteral("feedbackAttach")),
                          Qt::LeftButton);
        QVERIFY(picker->answer({path}));
        if (message.isEmpty()) {
            QTRY_COMPARE(screen_->model().pending().size(), 1);
            QCOMPARE(screen_->model().pending().first().url, std::optional<QString>(cdn));
        } else {
            QTRY_VERIFY(!barText().isEmpty());
            QVERIFY(screen_->model().pending().isEmpty());
        }
    }
    if (message.isEmpty())
        QCOMPARE(barText(), QString());
    else
        QTRY_VERIFY(barText().startsWith(message));
    // For HTTP send failures the bar text must match exactly: the status is shown and the error
    // body is not appended.
    if (failure.startsWith(QLatin1String("send")))
        QCOMPARE(barText(), message);
    // No guest call, whatever its status, ends the user's session.
    QVERIFY(s_->app->api->token().has_value());
    QCOMPARE(*s_->app->api->token(), s_->token);
    // The screen goes before the extra client's session is ended.
    screen_.reset();
    if (api)
        api->endSession();
}

// A guest stream to a refused port retries and then fails. The logs must name the path but contain
// neither the token nor any token= query, and the failure text is checked the same way.
void FeedbackChatTest::guestTokenReachesNoLogLine() {
    LogCapture log;
    DebugCapture debug;
    const auto api =
        ApiClient::create(QStringLiteral("http://127.0.0.1:%1/torvane").arg(refusedPort()));
    api->setToken(s_->token);
    std::unique_ptr<SseStream> stream = api->feedbackStream(session_.sessionId, session_.token);
    QString failedWith;
    connect(stream.get(), &SseStream::failed, this,
            [&](const QString& text) { failedWith = text; });
    stream->start();
    // Ten seconds, to give the retries time to give up.
    QTRY_VERIFY_WITH_TIMEOUT(!failedWith.isEmpty(), 10000);
    // The retries were logged, by path only.
    QVERIFY(!log.lines.isEmpty());
    QVERIFY(log.lines.join('\n').contains(
        QStringLiteral("/guest/session/%1/stream").arg(session_.sessionId)));
    QStringList all = log.lines;
    for (const DebugCapture::Line& line : debug.lines())
        all.append(line.text);
    all.append(failedWith);
    for (const QString& line : all)
        QVERIFY2(!line.contains(session_.token) && !line.contains(QLatin1String("token=")),
                 qPrintable(line));
    stream.reset();
    api->endSession();
}

// Holds the history, send and hand-over replies, starts an attachment pick, then destroys the
// screen. The model must go with it, and neither the late replies nor the picker's answer may do
// anything, an upload included.
void FeedbackChatTest::closingWhileCallsAreHeldChangesNothing() {
    FakeFilePickerInstallation picker;
    HeldReplies held(s_->server);
    held.hold("GET", kHistory, [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"messages", Json::array()}});
    });
    held.hold("POST", sendPath(session_.sessionId), [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"ok", true}});
    });
    held.hold("POST", kHandoff, [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"ok", true}});
    });
    QVERIFY(start());
    // At first only the history request is held.
    QTRY_COMPARE(held.pending(), 1);
    typeAndSend(QStringLiteral("在吗"));
    QTest::mouseClick(screen_->findChild<QPushButton*>(QStringLiteral("feedbackHandoff")),
                      Qt::LeftButton);
    QTest::mouseClick(screen_->findChild<QToolButton*>(QStringLiteral("feedbackAttach")),
                      Qt::LeftButton);
    // Three held: history, send and hand-over.
    QTRY_COMPARE(held.pending(), 3);
    // Guards the model, to prove it is destroyed along with the screen.
    QPointer<FeedbackChatModel> model(&screen_->model());
    screen_.reset();
    QVERIFY(!model);
    held.releaseAll();
    QVERIFY(picker->answer({QStringLiteral("/nonexistent")})); // the chat is gone: nothing
    QTest::qWait(100); // the replies land on nothing (AddressSanitizer watches)
    QCOMPARE(s_->server.requestsTo("POST", kUpload).size(), 0);
}

// Supplies main, which creates the QApplication that widget tests need and runs every slot.
QTEST_MAIN(FeedbackChatTest)
#include "tst_feedback_chat.moc"
