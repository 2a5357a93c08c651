/*
 * Drives a shown ReceptionPanel against a fake HTTP server to check loading, scope switching,
 * selection, replies, resolving, error texts, keyboard handling and plain-text display. init
 * builds a fresh WorkbenchSession and a FakePanelApi over its server with demo data, start()
 * builds and shows the panel over the session's api client or a given one, and cleanup tears them
 * down in reverse order. HeldReplies parks matching requests until releaseAll, which lets a test
 * order late replies against clicks and polls, while the QTRY_ macros wait for the panel's
 * asynchronous updates. Widgets are found by object name through child<T>().
 */
#include "api/api_client.h"
#include "reception/reception_panel.h"
#include "reception/reception_panel_model.h"
#include "reception/reception_queue_list.h"
#include "reception/reception_reply_field.h"
#include "reception/reception_transcript_view.h"
#include "support/demo_ids.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "support/held_replies.h"
#include "support/refused_port.h"
#include "workbench/message_bar_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <qcorotask.h>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Route paths as the fake server records them, without the "/torvane" base of the api URL, which
// only shows up in rawTarget.
const QString kQueue = QStringLiteral("/api/reception/queue");
const QString kLeads = QStringLiteral("/api/reception/leads");

// Joins the id in as it is, unencoded; the hostile-id test checks the encoded form on the wire
// separately through rawTarget.
QString sessionPath(const QString& id, const char* action) {
    return QStringLiteral("/api/reception/session/") + id + QLatin1Char('/') +
           QLatin1String(action);
}

} // namespace

class ReceptionPanelTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scopeSwitchDropsALatePollReply();
    void olderReplyOfTheSameScopeIsDropped();
    void identifiersAreKeptApart();
    void hostileIdsStayOneSegment_data();
    void hostileIdsStayOneSegment();
    void replyWithControlEnter_data();
    void replyWithControlEnter();
    void resolveClearsTheSelectionAndSaysSo();
    void failures_data();
    void failures();
    void failedReloadShowsNoCounts();
    void deliveredReplyIsNeverAFailure();
    void transcriptOfAnEarlierSelectionNeverShows();
    void pollKeepsOrDropsTheSelection();
    void queueKeys();
    void keysScrollTheirPane();
    void visitorTextIsPlain();
    void pollThatChangesNothingRefreshesNoRow();
    void closingWhileALoadIsHeldChangesNothing();

private:
    // An empty pointer means the session's own api client.
    bool start(const std::shared_ptr<ApiClient>& api = {});
    QStringList rowTitles() const;
    void clickRow(int row);
    bool sendKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers = {},
                 bool autoRepeat = false);
    QString selectedSessionId() const;
    QStringList bubbleTexts() const;
    MessageBarView* messageBar() const;
    // Searches the whole panel by object name and yields null when no child of that type has the
    // name.
    template <typename T> T* child(const char* name) const {
        return screen_->findChild<T*>(QString::fromLatin1(name));
    }

    // Owns the session whose server and api client the fake api and the panel use, so it is
    // created first and reset last.
    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<FakePanelApi> panel_;
    std::unique_ptr<ReceptionPanel> screen_;
    // Counts calls of the back callback that start() hands to the panel; reset in init.
    int backs_ = 0;
};

// The fake api is built over the session's server, so the session must exist first; loadDemoData
// fills the pending queue with the two demo sessions most tests rely on.
void ReceptionPanelTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    panel_ = std::make_unique<FakePanelApi>(s_->server);
    panel_->loadDemoData();
    backs_ = 0;
}

// Reverse of creation: the panel goes before the fake api and the server its requests still reach.
void ReceptionPanelTest::cleanup() {
    screen_.reset();
    panel_.reset();
    s_.reset();
}

// The fixed size lays out queue rows and transcript so clicks find them; waiting for exposure
// keeps mouse events from reaching an unmapped window, and a false result lets the caller fail
// with QVERIFY.
bool ReceptionPanelTest::start(const std::shared_ptr<ApiClient>& api) {
    screen_ = std::make_unique<ReceptionPanel>(
        api ? api : s_->app->api, [this] { ++backs_; }, QStringLiteral("王管理"));
    screen_->resize(1100, 720);
    screen_->show();
    return QTest::qWaitForWindowExposed(screen_.get());
}

// The display text of each row is its title, in queue order.
QStringList ReceptionPanelTest::rowTitles() const {
    QStringList titles;
    const ReceptionQueueListModel& rows = screen_->queueRows();
    for (int row = 0; row < rows.rowCount(); ++row)
        titles << rows.data(rows.index(row), Qt::DisplayRole).toString();
    return titles;
}

// QListView takes mouse input on its viewport, so the click goes to the centre of the row's visual
// rect there; the row must be scrolled into view.
void ReceptionPanelTest::clickRow(int row) {
    QListView* view = screen_->queueView();
    const QRect rect = view->visualRect(screen_->queueRows().index(row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

bool ReceptionPanelTest::sendKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers,
                                 bool autoRepeat) {
    // Accepted means handled: a widget that does not want a key ignores it.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    // sendEvent delivers at once to this widget, not to whichever has focus, so isAccepted
    // reflects this widget's own handling.
    QApplication::sendEvent(to, &press);
    return press.isAccepted();
}

// Empty when nothing is selected.
QString ReceptionPanelTest::selectedSessionId() const {
    const auto& selected = screen_->model().selected();
    return selected ? selected->sessionId : QString();
}

// Bubble texts in child order, which the tests read as transcript order with the newest last.
QStringList ReceptionPanelTest::bubbleTexts() const {
    QStringList texts;
    for (const QLabel* label :
         child<QWidget>("receptionTranscript")->findChildren<QLabel*>("receptionBubbleText"))
        texts << label->text();
    return texts;
}

// The first MessageBarView anywhere under the panel, where errors and confirmations appear.
MessageBarView* ReceptionPanelTest::messageBar() const {
    return screen_->findChild<MessageBarView*>();
}

void ReceptionPanelTest::scopeSwitchDropsALatePollReply() {
    // A pending load is on its way when the user switches to leads; the leads are slower.
    HeldReplies pending(s_->server);
    // Both held answers build their items when released, from the fake api's lists at that moment.
    pending.hold("GET", kQueue, [this](const RecordedRequest& r) {
        Json items = Json::array();
        for (const Json& session : panel_->receptionSessions)
            items.push_back(session);
        Q_UNUSED(r)
        return FakeResponse::json(200, Json{{"items", items}, {"isReceptionist", true}});
    });
    HeldReplies leads(s_->server);
    leads.hold("GET", kLeads, [this](const RecordedRequest&) {
        Json items = Json::array();
        for (const Json& lead : panel_->receptionLeads)
            items.push_back(lead);
        return FakeResponse::json(200, Json{{"items", items}, {"isReceptionist", true}});
    });
    QVERIFY(start());
    // At least one, since the poll may already have asked again.
    QTRY_VERIFY(pending.pending() >= 1);
    QTest::mouseClick(child<QPushButton>("receptionScope_leads"), Qt::LeftButton);
    // The poll (every half second at this time scale) may have asked again by now.
    QTRY_VERIFY(leads.pending() >= 1);
    // While the leads request is outstanding the spinner stays.
    QVERIFY(child<QWidget>("receptionSpinner")->isVisible());
    pending.releaseAll();
    // Gives the released queue reply time to arrive, so its missing effect below is meaningful: no
    // rows in the leads scope and the spinner still up.
    QTest::qWait(150);
    QCOMPARE(screen_->model().scope(), QStringLiteral("leads"));
    QVERIFY(screen_->model().items().isEmpty());
    QVERIFY(child<QWidget>("receptionSpinner")->isVisible());
    leads.releaseAll();
    // Only once the leads arrive do their rows, subheader and total appear.
    QTRY_COMPARE(rowTitles(), (QStringList{QStringLiteral("孙经理"), QStringLiteral("周女士")}));
    QVERIFY(!child<QWidget>("receptionWaitingCount")->isVisible()); // no pill for leads
    QCOMPARE(child<QLabel>("receptionSubHeader")->text(), QStringLiteral("客户线索"));
    QCOMPARE(child<QLabel>("receptionTotal")->text(), QStringLiteral("共 2"));

    // The scope already current sends nothing.
    const qsizetype asked = s_->server.requestsTo("GET", kLeads).size();
    QTest::mouseClick(child<QPushButton>("receptionScope_leads"), Qt::LeftButton);
    QVERIFY(!child<QWidget>("receptionSpinner")->isVisible());
    QVERIFY(s_->server.requestsTo("GET", kLeads).size() <= asked + 1); // a poll at most

    // 「刷新」 loads the current scope again, without the spinner.
    const int before = static_cast<int>(s_->server.requestsTo("GET", kLeads).size());
    QTest::mouseClick(child<QPushButton>("receptionRefresh"), Qt::LeftButton);
    QVERIFY(!child<QWidget>("receptionSpinner")->isVisible());
    QVERIFY(s_->server.waitForRequestsTo("GET", kLeads, before + 1, 3000));
}

void ReceptionPanelTest::olderReplyOfTheSameScopeIsDropped() {
    // The first load is slow and holds the older queue; a poll overtakes it with the newer one.
    int served = 0;
    HeldReplies held(s_->server);
    held.hold(
        "GET", kQueue,
        [this, &served](const RecordedRequest&) {
            // The first answer carries session 0, every later one session 1.
            const Json& session = panel_->receptionSessions[served++ == 0 ? 0 : 1];
            return FakeResponse::json(200, Json{{"items", Json::array({session})}});
        },
        [&served](const RecordedRequest&) { return served == 1; }); // (after the answer)
    QVERIFY(start());
    QTRY_COMPARE(held.pending(), 1);
    QTRY_COMPARE(rowTitles(),
                 QStringList{QStringLiteral("会话 #%1 · 官网访客").arg(demo::kVisitor7781)});
    held.releaseAll();
    // Time for the released older reply to land before the rows are checked again.
    QTest::qWait(150);
    QCOMPARE(rowTitles(),
             QStringList{QStringLiteral("会话 #%1 · 官网访客").arg(demo::kVisitor7781)});
}

// "id" is the reply id used for reply and resolve and in the chat header; "session_id" names the
// transcript and the row title. A record without session_id falls back to its id for both.
void ReceptionPanelTest::identifiersAreKeptApart() {
    panel_->receptionSessions = {
        Json{{"id", "r-9"}, {"session_id", "s-3"}, {"title", "报价"}, {"needs_human", true}},
        Json{{"id", "only-id"}, {"needs_human", true}},
    };
    // Transcripts are keyed by session id, so the messages request must use "s-3".
    panel_->transcripts[QStringLiteral("s-3")] = {
        Json{{"role", "user"}, {"content", "你好"}, {"created_at", "2024-03-07T01:05:00Z"}}};
    QVERIFY(start());
    // (In "all", since a reply takes the session out of "pending".)
    QTest::mouseClick(child<QPushButton>("receptionScope_all"), Qt::LeftButton);
    QTRY_COMPARE(rowTitles(), (QStringList{QStringLiteral("会话 #s-3 · 报价"),
                                           QStringLiteral("会话 #only-id · 官网访客")}));
    // Before any selection the header prompts, the placeholder shows and both actions are
    // disabled.
    QCOMPARE(child<QLabel>("receptionChatHeader")->text(),
             QStringLiteral("← 请在左侧选择一个待接待会话"));
    QVERIFY(child<QWidget>("receptionTranscriptPlaceholder")->isVisible());
    QVERIFY(!child<QWidget>("receptionReply")->isEnabled());
    QVERIFY(!child<QWidget>("receptionResolve")->isEnabled());
    clickRow(0);
    QTRY_COMPARE(bubbleTexts(), QStringList{QStringLiteral("你好")});
    // Exactly one transcript load for the click.
    QCOMPARE(s_->server.requestsTo("GET", sessionPath("s-3", "messages")).size(), 1);
    QCOMPARE(child<QLabel>("receptionChatHeader")->text(), QStringLiteral("会话 #r-9 · 报价"));
    QVERIFY(child<QWidget>("receptionReply")->isEnabled());
    child<ReceptionReplyField>("receptionReply")->insertPlainText(QStringLiteral("您好"));
    QTest::mouseClick(child<QPushButton>("receptionSend"), Qt::LeftButton);
    QTRY_COMPARE(s_->server.requestsTo("POST", sessionPath("r-9", "reply")).size(), 1);
    QTest::mouseClick(child<QPushButton>("receptionResolve"), Qt::LeftButton);
    QTRY_COMPARE(s_->server.requestsTo("POST", sessionPath("r-9", "resolve")).size(), 1);

    // Resolving clears the selection before the second row is opened.
    QTRY_VERIFY(!screen_->model().selected());
    clickRow(1);
    // The id-only record loads its messages by its id, and its header has no title part.
    QTRY_COMPARE(s_->server.requestsTo("GET", sessionPath("only-id", "messages")).size(), 1);
    QCOMPARE(child<QLabel>("receptionChatHeader")->text(), QStringLiteral("会话 #only-id"));
}

// Ids with slashes, "?" or "#" must be percent-encoded into a single segment; ".", ".." and the
// empty id would be dot or empty segments, so they are refused before any request.
void ReceptionPanelTest::hostileIdsStayOneSegment_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("sent"); // empty: refused before sending
    // Each "/" becomes %2F, so the path cannot climb into another route.
    QTest::newRow("path climbing") << QStringLiteral("../../approvals/5/resolve")
                                   << QByteArray("..%2F..%2Fapprovals%2F5%2Fresolve");
    // "?", "=" and "#" become %3F, %3D and %23, so no query or fragment starts.
    QTest::newRow("query") << QStringLiteral("x?y=1#z") << QByteArray("x%3Fy%3D1%23z");
    QTest::newRow("dot") << QStringLiteral(".") << QByteArray();
    QTest::newRow("dot-dot") << QStringLiteral("..") << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

// Opens the one session, sends a reply with Ctrl+Enter and resolves it, then checks the raw
// targets or, for a refused id, that no session request went out at all.
void ReceptionPanelTest::hostileIdsStayOneSegment() {
    QFETCH(QString, id);
    QFETCH(QByteArray, sent);
    // The visitor's browser chose the session id; the reply id is the same text.
    panel_->receptionSessions = {
        Json{{"id", utf8(id)}, {"session_id", utf8(id)}, {"title", "攻击"}, {"needs_human", true}}};
    QVERIFY(start());
    QTest::mouseClick(child<QPushButton>("receptionScope_all"), Qt::LeftButton);
    QTRY_COMPARE(screen_->queueRows().rowCount(), 1);
    clickRow(0);
    // The reply field is used only once the transcript load is over.
    QTRY_VERIFY(!screen_->model().loadingMessages());
    QTest::keyClicks(child<QWidget>("receptionReply"), QStringLiteral("hi"));
    QVERIFY(sendKey(child<QWidget>("receptionReply"), Qt::Key_Return, Qt::ControlModifier));
    // Refused ids: both actions report failure in the message bar, the draft returns, and no
    // request reaches any reception session route, not even for messages.
    if (sent.isEmpty()) {
        QTRY_VERIFY(messageBar()->isShowing());
        QVERIFY(messageBar()->text().startsWith(QStringLiteral("回复失败：")));
        QCOMPARE(screen_->model().draft(), QStringLiteral("hi")); // the refused reply is back
        QTest::mouseClick(child<QPushButton>("receptionResolve"), Qt::LeftButton);
        QTRY_VERIFY(messageBar()->text().startsWith(QStringLiteral("标记失败：")));
        for (const RecordedRequest& request : s_->server.requests())
            QVERIFY2(!request.routePath.startsWith(QStringLiteral("/api/reception/session")),
                     request.rawTarget.constData());
        return;
    }
    QTRY_VERIFY(!s_->server.requestsTo("POST", sessionPath(id, "reply")).isEmpty());
    QTest::mouseClick(child<QPushButton>("receptionResolve"), Qt::LeftButton);
    QTRY_VERIFY(!s_->server.requestsTo("POST", sessionPath(id, "resolve")).isEmpty());
    // The raw target includes the api base path and the encoded id, exactly as sent.
    const QByteArray base = "/torvane/api/reception/session/" + sent;
    QCOMPARE(s_->server.requestsTo("GET", sessionPath(id, "messages")).first().rawTarget,
             base + "/messages");
    QCOMPARE(s_->server.requestsTo("POST", sessionPath(id, "reply")).first().rawTarget,
             base + "/reply");
    QCOMPARE(s_->server.requestsTo("POST", sessionPath(id, "resolve")).first().rawTarget,
             base + "/resolve");
    // Nothing reached the route the climbing id spells out.
    QVERIFY(s_->server.requestsTo("POST", QStringLiteral("/api/approvals/5/resolve")).isEmpty());
}

// Ctrl or Meta with Return, and Ctrl with keypad Enter, send; plain Return and Shift+Return add a
// line.
void ReceptionPanelTest::replyWithControlEnter_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("sends");
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+keypad Enter")
        << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << true;
    QTest::newRow("Meta+Enter") << int(Qt::Key_Return) << int(Qt::MetaModifier) << true;
    QTest::newRow("Enter alone adds a line") << int(Qt::Key_Return) << 0 << false;
    QTest::newRow("Shift+Enter adds a line")
        << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
}

// Selects the first demo row in the "all" scope and checks sending, what it leaves in the field
// and how the transcript shows the reply.
void ReceptionPanelTest::replyWithControlEnter() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, sends);
    QVERIFY(start());
    // (In "all", since a reply takes the session out of "pending".)
    QTest::mouseClick(child<QPushButton>("receptionScope_all"), Qt::LeftButton);
    QTRY_VERIFY(screen_->queueRows().rowCount() > 0);
    clickRow(0);
    QTRY_VERIFY(!bubbleTexts().isEmpty());
    auto* field = child<ReceptionReplyField>("receptionReply");
    // The first demo row's reply id, where every send for it goes.
    const QString reply = sessionPath(demo::kChenReception, "reply");

    // Spaces only: nothing goes, and the field keeps them.
    QTest::keyClicks(field, QStringLiteral("   "));
    QVERIFY(sendKey(field, Qt::Key_Return, Qt::ControlModifier));
    QTest::qWait(50);
    QCOMPARE(field->toPlainText(), QStringLiteral("   "));
    QCOMPARE(s_->server.requestsTo("POST", reply).size(), 0);
    field->clear();

    field->insertPlainText(QStringLiteral("您好，我是销售王管理"));
    // The repeat of held keys sends nothing (only their first press does).
    QVERIFY(sendKey(field, Qt::Key_Return, Qt::ControlModifier, true));
    QTest::qWait(50);
    QCOMPARE(s_->server.requestsTo("POST", reply).size(), 0);
    QTest::keyClick(field, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    if (!sends) {
        // Without a send the key just adds a newline at the end.
        QCOMPARE(field->toPlainText(), QStringLiteral("您好，我是销售王管理\n"));
        QTest::qWait(50);
        QCOMPARE(s_->server.requestsTo("POST", reply).size(), 0);
        return;
    }
    // The field is emptied while the request travels, before any answer.
    QCOMPARE(field->toPlainText(), QString()); // cleared while it travels
    QTRY_COMPARE(s_->server.requestsTo("POST", reply).size(), 1);
    // The request body carries the text under "message".
    QCOMPARE(s_->server.requestsTo("POST", reply).first().json()->value("message", ""),
             "您好，我是销售王管理");
    // The transcript is loaded again and holds the reply, as the colleague's.
    QTRY_VERIFY(!bubbleTexts().isEmpty() &&
                bubbleTexts().last() == QStringLiteral("您好，我是销售王管理"));
    // The label before " · " of the last bubble names its sender, here the colleague's.
    QCOMPARE(child<QWidget>("receptionTranscript")
                 ->findChildren<QLabel*>("receptionBubbleLabel")
                 .last()
                 ->text()
                 .section(QStringLiteral(" · "), 0, 0),
             QStringLiteral("人工同事"));
    QVERIFY(!messageBar()->isShowing());
}

// Resolves the second demo row and checks the confirmation, the cleared selection and the reloaded
// "pending" queue.
void ReceptionPanelTest::resolveClearsTheSelectionAndSaysSo() {
    QVERIFY(start());
    QTRY_VERIFY(screen_->queueRows().rowCount() > 0);
    // The demo data has two waiting sessions.
    QCOMPARE(child<QLabel>("receptionWaitingCount")->text(), QStringLiteral("2"));
    QCOMPARE(child<QLabel>("receptionTotal")->text(), QStringLiteral("共 2"));
    clickRow(1);
    QTRY_COMPARE(selectedSessionId(), demo::kVisitor7781);
    QTest::mouseClick(child<QPushButton>("receptionResolve"), Qt::LeftButton);
    QTRY_VERIFY(messageBar()->isShowing());
    QCOMPARE(messageBar()->text(), QStringLiteral("✅ 已解决，访客已收到结束提示"));
    // Exactly one resolve goes to that row's reply id.
    QCOMPARE(
        s_->server.requestsTo("POST", sessionPath(demo::kVisitor7781Reception, "resolve")).size(),
        1);
    QVERIFY(!screen_->model().selected());
    QVERIFY(child<QWidget>("receptionTranscriptPlaceholder")->isVisible());
    QVERIFY(!child<QWidget>("receptionResolve")->isEnabled());
    // The quiet reload leaves the resolved visitor out of "pending".
    QTRY_COMPARE(
        rowTitles(),
        QStringList{QStringLiteral("会话 #%1 · 官网咨询：MES 系统报价").arg(demo::kChenVisitor)});
}

void ReceptionPanelTest::failures_data() {
    // Three failure kinds per call make nine rows, plus one for an HTML page in place of the
    // queue.
    QTest::addColumn<QString>("call"); // "queue", "reply" or "resolve"
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("shown"); // the start of the text shown
    for (const char* call : {"queue", "reply", "resolve"}) {
        const QString prefix = QString::fromLatin1(call) == QLatin1String("queue") ? "加载失败："
                               : QString::fromLatin1(call) == QLatin1String("reply") ? "回复失败："
                                                                                     : "标记失败：";
        // For a 500 the text is "HTTP 500:" and the response body, here "boom"; for {"ok":false} a
        // fixed fallback text follows the prefix.
        QTest::addRow("%s: 500", call) << call << "500" << prefix + "HTTP 500: boom";
        QTest::addRow("%s: ok false", call) << call << "ok false" << prefix + "未知错误";
        // A refused connection fixes only the prefix; the queue case also requires some text after
        // it.
        QTest::addRow("%s: refused connection", call) << call << "refused" << prefix;
    }
    // A 200 answer with an HTML page is not list data and must be reported as such.
    QTest::newRow("queue: a proxy's page")
        << "queue"
        << "page" << QStringLiteral("加载失败：服务器回复不是列表数据");
}

// Queue failures are checked on the first load in the empty-state label; reply and resolve
// failures after a row is opened, in the message bar.
void ReceptionPanelTest::failures() {
    QFETCH(QString, call);
    QFETCH(QString, failure);
    QFETCH(QString, shown);
    // Answers by failure kind; "refused" never reaches it, since the server is closed or another
    // port is used instead.
    const auto answer = [failure](const RecordedRequest&) {
        if (failure == QLatin1String("500"))
            return FakeResponse::text(500, "boom");
        if (failure == QLatin1String("page"))
            return FakeResponse::text(200, "<html><body>Bad Gateway</body></html>");
        return FakeResponse::json(200, Json{{"ok", false}});
    };
    std::shared_ptr<ApiClient> refused;
    if (call == QLatin1String("queue")) {
        if (failure == QLatin1String("refused")) {
            // A second client on a loopback port with nothing listening, carrying the same token,
            // so the queue load fails to connect.
            refused =
                ApiClient::create(QStringLiteral("http://127.0.0.1:%1/torvane").arg(refusedPort()));
            refused->setToken(s_->token);
        } else {
            s_->server.on("GET", kQueue, answer);
        }
        QVERIFY(start(refused));
        // Connection failures can take a while, hence the longer timeout.
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>("receptionEmpty")->isVisible(), 8000);
        QVERIFY(child<QLabel>("receptionEmpty")->text().startsWith(shown));
        QVERIFY(child<QLabel>("receptionEmpty")->text().size() >
                QStringLiteral("加载失败：").size());
        QVERIFY(!child<QWidget>("receptionSpinner")->isVisible());
        // No count is shown for a queue that could not be read: "0" would say nobody waits.
        QVERIFY(!child<QWidget>("receptionWaitingCount")->isVisible());
        QVERIFY(!child<QWidget>("receptionTotal")->isVisible());
        // A failed load must not end the user's session.
        QVERIFY(s_->app->api->token().has_value()); // the user's session stays
        // The panel goes before the extra client ends its session.
        screen_.reset();
        if (refused)
            refused->endSession();
        return;
    }

    QVERIFY(start());
    QTRY_VERIFY(screen_->queueRows().rowCount() > 0);
    clickRow(0);
    QTRY_VERIFY(!bubbleTexts().isEmpty());
    const QString path = sessionPath(demo::kChenReception, call.toLatin1().constData());
    // Closing the server refuses the POST and any poll that follows.
    if (failure == QLatin1String("refused"))
        s_->server.close();
    else
        s_->server.on("POST", path, answer);
    auto* field = child<ReceptionReplyField>("receptionReply");
    if (call == QLatin1String("reply")) {
        field->insertPlainText(QStringLiteral("稍等，我查一下库存"));
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    } else {
        QTest::mouseClick(child<QPushButton>("receptionResolve"), Qt::LeftButton);
    }
    // Up to eight seconds for the failure to show in the message bar.
    QTRY_VERIFY_WITH_TIMEOUT(messageBar()->isShowing(), 8000);
    QVERIFY2(messageBar()->text().startsWith(shown), qPrintable(messageBar()->text()));
    if (call == QLatin1String("reply")) // put back, since nobody typed meanwhile
        QCOMPARE(field->toPlainText(), QStringLiteral("稍等，我查一下库存"));
    else if (failure != QLatin1String("refused")) // (a refused poll empties the queue)
        QCOMPARE(selectedSessionId(), demo::kChenVisitor);
    QVERIFY(s_->app->api->token().has_value());
    // The server is reopened so later steps and cleanup reach it again.
    if (failure == QLatin1String("refused"))
        QVERIFY(s_->server.reopen());
}

// A reload that fails after the queue was shown: its failure, never "0 … 共 0" beside it; the
// next answer brings the counts back.
void ReceptionPanelTest::failedReloadShowsNoCounts() {
    // Switches the queue route between one session and a 502; captured by reference, so flipping
    // it changes the next answer.
    bool failing = false;
    s_->server.on("GET", kQueue, [&](const RecordedRequest&) {
        if (failing)
            return FakeResponse::text(502, "Bad Gateway");
        return FakeResponse::json(
            200,
            Json{{"isReceptionist", true},
                 {"items",
                  Json::array({Json{{"id", "1"}, {"sessionId", "s1"}, {"needs_human", true}}})}});
    });
    QVERIFY(start());
    QTRY_COMPARE(screen_->queueRows().rowCount(), 1);
    // An invisible label reads "(hidden)", so visibility and text are compared together.
    const auto counts = [this] {
        QStringList shown;
        for (const char* name : {"receptionWaitingCount", "receptionTotal"}) {
            auto* label = child<QLabel>(name);
            shown.append(label->isVisible() ? label->text() : QStringLiteral("(hidden)"));
        }
        return shown;
    };
    QCOMPARE(counts(), (QStringList{"1", "共 1"}));
    failing = true;
    // Calls the model's load directly and waits for it, rather than waiting on a poll.
    QCoro::waitFor(screen_->model().load());
    QTRY_VERIFY(child<QLabel>("receptionEmpty")->isVisible());
    QVERIFY(child<QLabel>("receptionEmpty")->text().startsWith(QStringLiteral("加载失败：")));
    QCOMPARE(counts(), (QStringList{"(hidden)", "(hidden)"}));
    failing = false;
    QCoro::waitFor(screen_->model().load());
    // Polled until the labels are back, since they can update after load returns.
    QTRY_COMPARE(counts(), (QStringList{"1", "共 1"}));
}

// A reply the server accepted must not show an error or touch the field, even after the selection
// changed while it was in flight.
void ReceptionPanelTest::deliveredReplyIsNeverAFailure() {
    QVERIFY(start());
    QTRY_VERIFY(screen_->queueRows().rowCount() > 0);
    clickRow(0);
    QTRY_VERIFY(!bubbleTexts().isEmpty());
    const QString path = sessionPath(demo::kChenReception, "reply");
    HeldReplies held(s_->server);
    // The reply answers ok but is held until the selection has changed.
    held.hold("POST", path, [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"ok", true}});
    });
    auto* field = child<ReceptionReplyField>("receptionReply");
    field->insertPlainText(QStringLiteral("好的"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(held.pending(), 1);
    // Meanwhile the visitor was taken elsewhere: a poll clears the selection.
    panel_->receptionSessions.erase(panel_->receptionSessions.begin());
    QTRY_VERIFY(!screen_->model().selected());
    // And the receptionist starts another answer.
    field->insertPlainText(QStringLiteral("下一"));
    const qsizetype transcripts = s_->server.requests().size();
    Q_UNUSED(transcripts)
    held.releaseAll();
    // Time for the released reply to be handled before its effects are checked.
    QTest::qWait(200);
    QVERIFY(!messageBar()->isShowing());
    QCOMPARE(field->toPlainText(), QStringLiteral("下一"));
    QVERIFY(!screen_->model().selected());
}

// A transcript that arrives after the user opened another row must be dropped.
void ReceptionPanelTest::transcriptOfAnEarlierSelectionNeverShows() {
    QVERIFY(start());
    QTRY_VERIFY(screen_->queueRows().rowCount() > 1);
    HeldReplies held(s_->server);
    held.hold("GET", sessionPath(demo::kChenVisitor, "messages"), [](const RecordedRequest&) {
        return FakeResponse::json(
            200,
            Json{{"messages", Json::array({Json{{"role", "user"}, {"content", "A 的消息"}}})}});
    });
    clickRow(0);
    QTRY_COMPARE(held.pending(), 1);
    // The transcript spinner shows while the first row's messages are held.
    QVERIFY(child<QWidget>("receptionTranscriptSpinner")->isVisible());
    clickRow(1);
    QTRY_VERIFY(!bubbleTexts().isEmpty());
    // The second row's transcript, which must stay as it is once the held reply lands.
    const QStringList second = bubbleTexts();
    held.releaseAll();
    QTest::qWait(200);
    QCOMPARE(selectedSessionId(), demo::kVisitor7781);
    QCOMPARE(bubbleTexts(), second);
    QVERIFY(!bubbleTexts().contains(QStringLiteral("A 的消息")));
}

// A poll that brings the same session in a new record keeps the selection without reloading its
// transcript; one that leaves it out of "pending" clears it.
void ReceptionPanelTest::pollKeepsOrDropsTheSelection() {
    QVERIFY(start());
    QTRY_VERIFY(screen_->queueRows().rowCount() > 0);
    clickRow(0);
    QTRY_VERIFY(!bubbleTexts().isEmpty());
    // Transcript loads so far, to prove the poll adds none.
    const qsizetype transcriptLoads =
        s_->server.requestsTo("GET", sessionPath(demo::kChenVisitor, "messages")).size();
    // A new row object for the same session keeps the selection, and polls leave the
    // transcript alone.
    panel_->receptionSessions[0]["last_content"] = "还在吗？";
    QTRY_COMPARE(screen_->model().selected()->lastContent, QStringLiteral("还在吗？"));
    QCOMPARE(s_->server.requestsTo("GET", sessionPath(demo::kChenVisitor, "messages")).size(),
             transcriptLoads);
    // Resolved elsewhere, it drops out of "pending" and the selection goes.
    panel_->receptionSessions[0]["status"] = "resolved";
    QTRY_VERIFY(!screen_->model().selected());
    QVERIFY(child<QWidget>("receptionTranscriptPlaceholder")->isVisible());
    QCOMPARE(child<QLabel>("receptionChatHeader")->text(),
             QStringLiteral("← 请在左侧选择一个待接待会话"));
}

// Up and Down on the queue pane move the selection and are accepted even at the ends or when
// repeated; other keys, and any key on an empty queue, are not.
void ReceptionPanelTest::queueKeys() {
    QVERIFY(start());
    QWidget* pane = screen_->queuePane();
    QTRY_VERIFY(screen_->queueRows().rowCount() == 2);
    QTRY_VERIFY(pane->hasFocus()); // the queue has the keyboard from the start
    // Nothing selected: ↑ takes the last row, ↓ the first.
    QVERIFY(sendKey(pane, Qt::Key_Up));
    QTRY_COMPARE(selectedSessionId(), demo::kVisitor7781);
    QVERIFY(sendKey(pane, Qt::Key_Up));
    QTRY_COMPARE(selectedSessionId(), demo::kChenVisitor);
    // At the first row ↑ stays, sends nothing, and is still handled.
    QTRY_VERIFY(!screen_->model().loadingMessages());
    const qsizetype loads =
        s_->server.requestsTo("GET", sessionPath(demo::kChenVisitor, "messages")).size();
    QVERIFY(sendKey(pane, Qt::Key_Up));
    QTest::qWait(50);
    QCOMPARE(s_->server.requestsTo("GET", sessionPath(demo::kChenVisitor, "messages")).size(),
             loads);
    // A repeat from a held key is swallowed without moving.
    QVERIFY(sendKey(pane, Qt::Key_Down, {}, true));
    QTest::qWait(50);
    QCOMPARE(selectedSessionId(), demo::kChenVisitor);
    QVERIFY(sendKey(pane, Qt::Key_Down));
    QTRY_COMPARE(selectedSessionId(), demo::kVisitor7781);
    QVERIFY(sendKey(pane, Qt::Key_Down)); // the last row: handled, stays
    QCOMPARE(selectedSessionId(), demo::kVisitor7781);
    QVERIFY(!sendKey(pane, Qt::Key_Left)); // other keys are not the queue's

    // A click on the transcript gives it the keyboard; its arrows scroll, not the queue.
    QTRY_VERIFY(!bubbleTexts().isEmpty());
    // The click on a bubble moves focus to the transcript, and its Up scrolls there without
    // changing the selection.
    auto* transcript = child<ReceptionTranscriptView>("receptionTranscript");
    QTest::mouseClick(transcript->findChildren<QLabel*>("receptionBubbleText").first(),
                      Qt::LeftButton);
    QVERIFY(transcript->hasFocus());
    QVERIFY(sendKey(transcript, Qt::Key_Up));
    QCOMPARE(selectedSessionId(), demo::kVisitor7781);

    // With no rows the keys are not handled.
    panel_->receptionSessions.clear();
    QTRY_VERIFY(child<QWidget>("receptionEmpty")->isVisible());
    QCOMPARE(child<QLabel>("receptionEmpty")->text(),
             QStringLiteral("🎉 暂无待接待会话\n官网访客点「转人工」后会出现在这里"));
    QVERIFY(!sendKey(pane, Qt::Key_Down));
}

// Forty sessions force the queue to scroll, and thirty lines give the last session's transcript
// room to scroll.
void ReceptionPanelTest::keysScrollTheirPane() {
    panel_->receptionSessions.clear();
    for (int i = 0; i < 40; ++i) {
        const std::string id = "v-" + std::to_string(i);
        panel_->receptionSessions.push_back(
            Json{{"id", id}, {"session_id", id}, {"needs_human", true}});
    }
    QList<Json> transcript;
    for (int i = 0; i < 30; ++i)
        transcript.append(Json{{"role", i % 2 ? "assistant" : "user"},
                               {"content", "第 " + std::to_string(i) + " 句"}});
    panel_->transcripts[QStringLiteral("v-39")] = transcript;
    QVERIFY(start());
    QWidget* pane = screen_->queuePane();
    QTRY_COMPARE(screen_->queueRows().rowCount(), 40);
    QScrollBar* queueBar = screen_->queueView()->verticalScrollBar();
    QCOMPARE(queueBar->value(), 0);
    // ↑ from nothing opens the last row and brings it into the middle (here: the end).
    QVERIFY(sendKey(pane, Qt::Key_Up));
    QTRY_COMPARE(selectedSessionId(), QStringLiteral("v-39"));
    QTRY_COMPARE(queueBar->value(), queueBar->maximum());

    // The transcript opens at its end; its arrows move it by 90 px.
    QTRY_COMPARE(bubbleTexts().size(), 30);
    auto* view = child<ReceptionTranscriptView>("receptionTranscript");
    QScrollBar* bar = view->verticalScrollBar();
    // The transcript opens scrolled to its end and must be tall enough for the 90 px steps below.
    QTRY_VERIFY(bar->maximum() > 200 && bar->value() == bar->maximum());
    // The click at (5, 5) on the viewport gives the transcript focus.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(view->hasFocus());
    const int end = bar->value();
    QVERIFY(sendKey(view, Qt::Key_Up));
    QTRY_COMPARE(bar->value(), end - 90);
    QVERIFY(sendKey(view, Qt::Key_Down));
    // The repeat adds no step, so one Down undoes the one Up.
    QVERIFY(sendKey(view, Qt::Key_Down, {}, true)); // a repeat moves nothing
    QTRY_COMPARE(bar->value(), end);
    QVERIFY(sendKey(view, Qt::Key_Down));
    QTest::qWait(200);
    // A further Down at the end leaves the bar where it is.
    QCOMPARE(bar->value(), end); // clamped at the end
    QCOMPARE(selectedSessionId(), QStringLiteral("v-39"));
}

// Title and message hold markup, which must be shown as literal text and not rendered.
void ReceptionPanelTest::visitorTextIsPlain() {
    const QString hostile = QStringLiteral("<b>急</b><img src='/dev/zero'>");
    panel_->receptionSessions = {Json{
        {"id", "r-1"}, {"session_id", "s-1"}, {"title", utf8(hostile)}, {"needs_human", true}}};
    panel_->transcripts[QStringLiteral("s-1")] = {
        Json{{"role", "user"}, {"content", utf8(hostile)}, {"created_at", "<i>t</i>"}}};
    QVERIFY(start());
    QTRY_VERIFY(screen_->queueRows().rowCount() == 1);
    clickRow(0);
    QTRY_COMPARE(bubbleTexts(), QStringList{hostile});
    // Any label whose text has '<' must use the plain text format; the failure names the label.
    for (const QLabel* label : screen_->findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1Char('<')))
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }
    QCOMPARE(child<QLabel>("receptionChatHeader")->text(),
             QStringLiteral("会话 #r-1 · ") + hostile);
}

// A poll whose data is unchanged must refresh no row; a change to one session refreshes exactly
// that row.
void ReceptionPanelTest::pollThatChangesNothingRefreshesNoRow() {
    QVERIFY(start());
    QTRY_VERIFY(screen_->queueRows().rowCount() == 2);
    const qint64 refreshed = screen_->queueRows().rowsRefreshed();
    const int asked = static_cast<int>(s_->server.requestsTo("GET", kQueue).size());
    // Waits for two more polls to have been asked, then lets them settle.
    QVERIFY(s_->server.waitForRequestsTo("GET", kQueue, asked + 2, 3000));
    QTest::qWait(100);
    QCOMPARE(screen_->queueRows().rowsRefreshed(), refreshed);
    // One changed row is refreshed alone.
    panel_->receptionSessions[1]["last_message"] = "E-203 又出现了";
    // Loaded directly so the count can be checked right after.
    QCoro::waitFor(screen_->model().load());
    QCOMPARE(screen_->queueRows().rowsRefreshed(), refreshed + 1);
}

// The panel is destroyed while a queue load is held, and the late reply must then have nothing to
// act on.
void ReceptionPanelTest::closingWhileALoadIsHeldChangesNothing() {
    HeldReplies held(s_->server);
    held.hold("GET", kQueue, [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"items", Json::array()}});
    });
    QVERIFY(start());
    QTRY_VERIFY(held.pending() >= 1); // (a poll may have asked again by now)
    // A QPointer becomes null when its QObject is destroyed, so it shows that the model went with
    // the panel.
    QPointer<ReceptionPanelModel> model(&screen_->model());
    screen_.reset();
    QVERIFY(!model);
    held.releaseAll();
    QTest::qWait(100); // the reply lands on nothing (AddressSanitizer watches)
}

QTEST_MAIN(ReceptionPanelTest)
#include "tst_reception_panel.moc"
