// The chat panel on the workbench screen against the fake server: display items and report
// folding, the approval card and its decisions, the list that builds only what is near the
// viewport (and what survives its rows being dropped), scrolling by keys and the jump button,
// the button for older history and how bubbles look for the user's own and others' messages.

#include "support/demo_ids.h"
#include "support/fake_clipboard.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "support/text_mouse.h"
#include "util/text_helpers.h"
#include "workbench/chat_list/approval_card.h"
#include "workbench/chat_list/bubble_block.h"
#include "workbench/chat_list/chat_list_view.h"
#include "workbench/chat_list/chat_row_view.h"
#include "workbench/chat_list/chat_widgets.h"
#include "workbench/chat_list/report_fold_group.h"
#include "workbench/chat_view.h"
#include "workbench/composer_view.h"
#include "workbench/message_bar_view.h"
#include "workbench/message_body/active_selection.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"
#include "workbench/message_body/render_error_view.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string_view>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The sales employee's conversation as live events and the fake's keys spell it, and the path
// that decides the demo approval its replies raise.
const std::string kSalesDeText = std::to_string(demo::kSalesAssistantXiaolin);
const std::string kSalesSessionText = std::to_string(demo::kSalesSession);
const QString kSalesStream = QStringLiteral("de:%1").arg(demo::kSalesSession);
const QString kLaptopResolvePath =
    QStringLiteral("/api/approvals/%1/resolve").arg(demo::kLaptopPurchaseApproval);

Json text(qint64 id, const QString& role, const QString& content, qint64 senderId = 0,
          const QString& senderName = {}) {
    Json m{{"id", id},
           {"role", utf8(role)},
           {"content", utf8(content)},
           {"created_at", "2024-05-20T09:00:00Z"}};
    if (senderId)
        m["sender_id"] = senderId;
    if (!senderName.isEmpty())
        m["sender_name"] = utf8(senderName);
    return m;
}

Json report(qint64 id, const QString& content) {
    return Json{{"id", id},
                {"role", "assistant"},
                {"msg_type", "report"},
                {"content", utf8(content)},
                {"created_at", "2024-05-20T09:00:00Z"}};
}

// The colour of a label's text as its window draws it: after the background (the commonest
// colour), the commonest colour in its place (the edges of the glyphs are blended).
QColor drawnTextColour(QLabel* label) {
    QWidget* window = label->window();
    const QImage drawn = window->grab(QRect(label->mapTo(window, QPoint()), label->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            ++counts[drawn.pixel(x, y)];
    }
    const auto commonest = [&](std::optional<QRgb> except) {
        std::optional<QRgb> most;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
            if (it.key() != except && (!most || it.value() > counts.value(*most)))
                most = it.key();
        }
        return most;
    };
    const std::optional<QRgb> background = commonest(std::nullopt);
    const std::optional<QRgb> text = background ? commonest(background) : std::nullopt;
    return text ? QColor(*text) : QColor();
}

// `n` messages from id `firstId` on, the user and the employee in turn, of varied length.
QList<Json> chatter(int n, qint64 firstId) {
    QList<Json> out;
    for (int i = 0; i < n; ++i) {
        const qint64 id = firstId + i;
        const bool user = i % 2 == 0;
        QString content = user ? QStringLiteral("第 %1 个问题：这周的数据怎么样？").arg(id)
                               : QStringLiteral("第 %1 条回复，**要点**如下：\n\n- 订单 %2 笔\n- "
                                                "回款正常")
                                     .arg(id)
                                     .arg(id * 3);
        if (i % 7 == 3)
            content += QStringLiteral("\n\n") + QStringLiteral("补充说明，").repeated(30);
        out.append(text(id, user ? "user" : "assistant", content, user ? demo::kAdminWang : 0));
    }
    return out;
}

SSEEvent sseEvent(const QString& name, const Json& data) {
    SSEEvent e;
    e.event = name;
    e.data = data;
    return e;
}

// Types text as key presses that carry it (QTest::keyClicks knows only ASCII).
void typeText(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &release);
    }
}

Json approvalJson(qint64 id) {
    return Json{{"id", id},
                {"title", "采购申请：20 台办公笔记本"},
                {"description", "<b>预算</b> ¥128,000"},
                {"status", "pending"}};
}

} // namespace

class ChatPanelTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mixedRowsGiveFiveDisplayItems();
    void reportRunFoldsAndUnfoldsByItsHeader();
    void approvalDecisions_data();
    void approvalDecisions();
    void approvalDecisionIsSentOnceWhileItRuns();
    void namesFollowListReloads();
    void onlyRowsNearTheViewportAreBuilt();
    void scrollStepsShowRowsBuiltWhileIdle();
    void foldFlagsAndReasonsSurviveScrollingAway();
    void jumpButtonShowsFarFromTheEndAndJumps();
    void arrowKeysScrollByNinetyPixels();
    void olderHistoryRowComesFirst();
    void bubblesOfTheUserAndOthers();
    void bubblesFitTheirContent_data();
    void bubblesFitTheirContent();
    void cutReplyShowsItsMark_data();
    void cutReplyShowsItsMark();
    void failedLoadIsNotAnEmptyConversation_data();
    void failedLoadIsNotAnEmptyConversation();
    void composerKeepsTheKeyboardThroughTheReply_data();
    void composerKeepsTheKeyboardThroughTheReply();
    void streamedBubbleGrowsWithItsText();
    void panelKeepsItsBackgroundUnderStyleSheets();
    void rowTextsKeepTheirColoursUnderStyleSheets();
    void selectedRowTextIsCopiedByKeyboard_data();
    void selectedRowTextIsCopiedByKeyboard();
    void selectionInARowKeepsTheArrowKeysAndSurvivesScrolling();
    void rowsThatFailToBuildShowTheErrorView();
    void reportCardsThatFailToBuildShowTheErrorView();

private:
    bool start();
    // Opens the sales employee (session 101) with this history; true once it is shown and the
    // scroll to its end has settled.
    bool openHistory(const QList<Json>& history, int pageSize = 20);
    bool settled() const;
    ChatView* chat() const { return screen_->chatView(); }
    ChatListView* list() const { return chat()->list(); }
    WorkbenchScreenState& state() const { return screen_->state(); }
    ChatEntryPtr lastEntry() const { return state().conversation().entries.last(); }
    // Scrolls so that the list comes to rest at `offset` (measuring what comes into view).
    void scrollTo(int offset);
    // Scrolls so that the list rests `distance` px above its end. Rows measured as they come
    // into view change the end, by how many were measured before (a loaded machine measures
    // fewer): it aims again until the distance holds.
    void scrollToFromEnd(int distance);

    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<FakePanelApi> panel_;
    std::unique_ptr<WorkbenchScreen> screen_;
};

void ChatPanelTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    panel_ = std::make_unique<FakePanelApi>(s_->server);
    panel_->loadDemoData();
}

void ChatPanelTest::cleanup() {
    RenderErrorView::setSiteHookForTesting({});
    screen_.reset();
    panel_.reset();
    s_.reset();
}

bool ChatPanelTest::start() {
    screen_ = std::make_unique<WorkbenchScreen>();
    screen_->resize(1100, 760);
    screen_->show();
    screen_->activateWindow();
    if (!QTest::qWaitForWindowActive(screen_.get()))
        return false;
    return QTest::qWaitFor([&] { return !screen_->state().lists().listsLoading; }, 10000);
}

bool ChatPanelTest::settled() const {
    return !state().conversation().loadingHistory && !state().scroll().autoScrolling &&
           !list()->isAnimating();
}

bool ChatPanelTest::openHistory(const QList<Json>& history, int pageSize) {
    s_->chat->historyOf("de", demo::kSalesSession) = history;
    s_->chat->pageSize = pageSize;
    if (!start())
        return false;
    QCoro::waitFor(state().selectDE(WorkbenchSession::de(state(), demo::kSalesAssistantXiaolin)));
    return QTest::qWaitFor([&] { return !state().conversation().entries.isEmpty() && settled(); },
                           10000);
}

void ChatPanelTest::scrollTo(int offset) {
    for (int i = 0; i < 5; ++i) {
        list()->setOffset(offset);
        QCoreApplication::processEvents();
    }
}

void ChatPanelTest::scrollToFromEnd(int distance) {
    for (int i = 0; i < 10 && list()->maxOffset() - list()->offset() != distance; ++i)
        scrollTo(list()->maxOffset() - distance);
}

void ChatPanelTest::mixedRowsGiveFiveDisplayItems() {
    QVERIFY(openHistory({text(1, "user", "今天的汇报呢？", demo::kAdminWang),
                         report(2, "早报：**一切正常**"),
                         report(3, "```json\n{\"internal\": true}\n```")}));
    // Then the reply raises an approval, and a report and a text arrive as live events.
    state().onDeSSE(demo::kSalesAssistantXiaolin,
                    sseEvent("approval", approvalJson(demo::kLaptopPurchaseApproval)));
    const Json live{{"type", "de_dm"}, {"deId", kSalesDeText}, {"sessionId", kSalesSessionText}};
    Json later = live;
    later["content"] = "午报：待处理 2 件";
    later["msgType"] = "report";
    state().onServerEvent(sseEvent("message", later));
    Json reply = live;
    reply["content"] = "以上。";
    state().onServerEvent(sseEvent("message", reply));

    QTRY_COMPARE(chat()->chatChildrenCount(), 5);
    QTRY_VERIFY(chat()->chatChildAt(4));
    const QStringList kinds = [&] {
        QStringList out;
        for (int i = 0; i < 5; ++i)
            out << chat()->chatChildAt(i)->objectName();
        return out;
    }();
    QCOMPARE(kinds,
             (QStringList{"myRow", "reportGroup", "approvalRow", "reportGroup", "otherRow"}));

    // In a conversation with a digital employee its messages carry "AI" before their time.
    QVERIFY(!qobject_cast<ChatRowView*>(chat()->chatChildAt(0))
                 ->bubbleBlock()
                 ->timeLine()
                 ->hasAiBadge());
    QVERIFY(qobject_cast<ChatRowView*>(chat()->chatChildAt(4))
                ->bubbleBlock()
                ->timeLine()
                ->hasAiBadge());
    auto* pair = qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(1));
    QCOMPARE(pair->header()->text(), QStringLiteral("▸ 本期 2 条主动汇报 · 已折叠"));
    QCOMPARE(pair->cards().size(), 1); // the newest only
    ReportCard* newest = pair->cards().first();
    QCOMPARE(newest->header()->text(), QStringLiteral("🤖 销售助理·小林 · 主动汇报"));
    QCOMPARE(newest->header()->textFormat(), Qt::PlainText);
    // Cleaned to nothing: the card shows "…".
    QCOMPARE(newest->markdown()->markdownView()->source(), QStringLiteral("…"));

    auto* single = qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(3));
    QVERIFY(!single->header()); // a run of one has no header
    QCOMPARE(single->cards().size(), 1);
    QCOMPARE(single->cards().first()->markdown()->source(), cleanReportText("午报：待处理 2 件"));

    auto* card = chat()->chatChildAt(2)->findChild<ApprovalCard*>();
    QVERIFY(card);
    auto* description = card->findChild<QLabel*>("approvalDescription");
    QCOMPARE(description->text(), QStringLiteral("<b>预算</b> ¥128,000"));
    QCOMPARE(description->textFormat(), Qt::PlainText);
    QCOMPARE(card->reasonField()->placeholderText(), QStringLiteral("拒绝理由（可选）"));
}

void ChatPanelTest::reportRunFoldsAndUnfoldsByItsHeader() {
    QVERIFY(openHistory({text(1, "user", "汇报", demo::kAdminWang), report(2, "第一份"),
                         report(3, "第二份"), report(4, "第三份")}));
    QTRY_VERIFY(qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(1)));
    auto* group = qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(1));
    const auto sources = [&] {
        QStringList out;
        for (ReportCard* card : group->cards())
            out << card->markdown()->source();
        return out;
    };
    QCOMPARE(group->header()->text(), QStringLiteral("▸ 本期 3 条主动汇报 · 已折叠"));
    QCOMPARE(sources(), QStringList{"第三份"});
    const int foldedHeight = list()->itemRect(1).height();

    QTest::mouseClick(group->header(), Qt::LeftButton);
    QCOMPARE(group->header()->text(), QStringLiteral("▾ 收起 3 条主动汇报"));
    QCOMPARE(sources(), (QStringList{"第一份", "第二份", "第三份"}));
    QTRY_VERIFY(list()->itemRect(1).height() > foldedHeight + 50); // the list made room
    QTRY_COMPARE(group->height(), list()->itemRect(1).height());

    QTest::mouseClick(group->header(), Qt::LeftButton);
    QCOMPARE(group->header()->text(), QStringLiteral("▸ 本期 3 条主动汇报 · 已折叠"));
    QCOMPARE(sources(), QStringList{"第三份"});
    QTRY_COMPARE(list()->itemRect(1).height(), foldedHeight);

    // Unfolded, then the run grows: a new run, folded again.
    QTest::mouseClick(group->header(), Qt::LeftButton);
    Json more{{"type", "de_dm"},
              {"deId", kSalesDeText},
              {"sessionId", kSalesSessionText},
              {"content", "第四份"},
              {"msgType", "report"}};
    state().onServerEvent(sseEvent("message", more));
    QTRY_VERIFY(chat()->chatChildAt(1) && chat()->chatChildAt(1) != group);
    auto* grown = qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(1));
    QCOMPARE(grown->header()->text(), QStringLiteral("▸ 本期 4 条主动汇报 · 已折叠"));
    QVERIFY(!grown->isExpanded());
}

void ChatPanelTest::approvalDecisions_data() {
    QTest::addColumn<qint64>("approvalId");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("bar");
    QTest::newRow("approve") << demo::kLaptopPurchaseApproval << "approve"
                             << "不会发出"
                             << R"({"decision":"approved"})"
                             << "已批准";
    QTest::newRow("reject, empty reason") << demo::kLaptopPurchaseApproval << "reject"
                                          << ""
                                          << R"({"decision":"rejected","reason":""})"
                                          << "已拒绝";
    QTest::newRow("reject with a reason") << demo::kContractSealApproval << "reject"
                                          << "预算超标"
                                          << R"({"decision":"rejected","reason":"预算超标"})"
                                          << "已拒绝";
    QTest::newRow("server refuses") << qint64(999) << "approve"
                                    << ""
                                    << R"({"decision":"approved"})"
                                    << R"(操作失败：HTTP 404: {"error":"审批不存在"})";
    // (the email approval: the server answers {"error": ...} with status 200)
    QTest::newRow("refused in the reply") << demo::kCustomerEmailApproval << "reject"
                                          << "晚了"
                                          << R"({"decision":"rejected","reason":"晚了"})"
                                          << "操作失败：该审批已处理";
}

void ChatPanelTest::approvalDecisions() {
    QFETCH(qint64, approvalId);
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(QString, body);
    QFETCH(QString, bar);
    if (approvalId == demo::kCustomerEmailApproval) {
        s_->server.on("POST", QStringLiteral("/api/approvals/%1/resolve").arg(approvalId),
                      [](const RecordedRequest&) {
                          return FakeResponse::json(200, Json{{"error", "该审批已处理"}});
                      });
    }
    QVERIFY(openHistory({text(1, "user", "报销", demo::kAdminWang)}));
    state().onDeSSE(demo::kSalesAssistantXiaolin, sseEvent("approval", approvalJson(approvalId)));
    QTRY_VERIFY(chat()->rowView(lastEntry()->key));
    ApprovalCard* card = chat()->rowView(lastEntry()->key)->approvalCard();
    QVERIFY(card);
    if (!typed.isEmpty()) {
        QTest::mouseClick(card->reasonField(), Qt::LeftButton);
        typeText(card->reasonField(), typed);
    }
    QPushButton* pressed =
        button == QLatin1String("approve") ? card->approveButton() : card->rejectButton();
    const QString path = QStringLiteral("/api/approvals/%1/resolve").arg(approvalId);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QTRY_COMPARE(s_->requestCount("POST", path), 1);
    const RecordedRequest sent = s_->server.requestsTo("POST", path).first();
    QCOMPARE(QString::fromUtf8(sent.body), body);
    QTRY_VERIFY(screen_->messageBar()->isShowing());
    QCOMPARE(screen_->messageBar()->text(), bar);
    // The card stays as it was: both buttons can be pressed again (the row is shown again with
    // the next batch of changes, which may come a turn of the loop after the bar).
    QTRY_VERIFY(card->approveButton()->isEnabled() && card->rejectButton()->isEnabled());
    QCOMPARE(card->reasonField()->text(), typed);
}

void ChatPanelTest::approvalDecisionIsSentOnceWhileItRuns() {
    // The server holds its answer until the test lets it go.
    std::shared_ptr<FakeStream> held;
    s_->server.on("POST", kLaptopResolvePath, [&](const RecordedRequest&) {
        FakeResponse response =
            FakeResponse::streamed({}, FakeStream::End::HoldOpen, 200, "application/json");
        held = response.stream;
        return response;
    });
    QVERIFY(openHistory(chatter(300, 1), 600));
    state().onDeSSE(demo::kSalesAssistantXiaolin,
                    sseEvent("approval", approvalJson(demo::kLaptopPurchaseApproval)));
    const quint64 approvalKey = lastEntry()->key;
    QTRY_VERIFY(chat()->rowView(approvalKey) && settled());
    ApprovalCard* card = chat()->rowView(approvalKey)->approvalCard();
    const auto buttonsEnabled = [&] {
        ApprovalCard* shown = chat()->rowView(approvalKey)->approvalCard();
        return shown->approveButton()->isEnabled() && shown->rejectButton()->isEnabled();
    };

    // A double click, then the other button: one decision goes out.
    QTest::mouseClick(card->approveButton(), Qt::LeftButton);
    QTest::mouseClick(card->approveButton(), Qt::LeftButton);
    QTRY_VERIFY(!buttonsEnabled());
    QTest::mouseClick(card->rejectButton(), Qt::LeftButton);
    QTRY_VERIFY(held);

    // The card built again while the decision runs (scrolled away and back) shows it too.
    scrollTo(0);
    QTRY_VERIFY(!chat()->rowView(approvalKey));
    scrollTo(list()->maxOffset());
    QTRY_VERIFY(chat()->rowView(approvalKey));
    QVERIFY(chat()->rowView(approvalKey)->approvalCard() != card);
    QVERIFY(!buttonsEnabled());
    QCOMPARE(s_->requestCount("POST", kLaptopResolvePath), 1);

    held->push(R"({"ok":true})");
    held->finish();
    QTRY_VERIFY(screen_->messageBar()->isShowing());
    QCOMPARE(screen_->messageBar()->text(), QStringLiteral("已批准"));
    QTRY_VERIFY(buttonsEnabled());
    QCOMPARE(s_->requestCount("POST", kLaptopResolvePath), 1);
    // Afterwards the buttons work again.
    QTest::mouseClick(chat()->rowView(approvalKey)->approvalCard()->rejectButton(), Qt::LeftButton);
    QTRY_COMPARE(s_->requestCount("POST", kLaptopResolvePath), 2);
}

void ChatPanelTest::namesFollowListReloads() {
    const auto rename = [&](const char* name) {
        s_->chat->digitalEmployees[1]["name"] = name; // the sales employee
        QCoro::waitFor(state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    };
    // A group: the employee's answer is labelled with its name.
    s_->chat->historyOf("group", demo::kStarProjectGroup) = {
        text(1, "assistant", "本周订单 42 笔", demo::kSalesAssistantXiaolin)};
    QVERIFY(start());
    QCoro::waitFor(state().selectGroup(WorkbenchSession::group(state(), demo::kStarProjectGroup)));
    QTRY_VERIFY(qobject_cast<ChatRowView*>(chat()->chatChildAt(0)));
    QLabel* sender =
        qobject_cast<ChatRowView*>(chat()->chatChildAt(0))->bubbleBlock()->senderLabel();
    QVERIFY(sender);
    QCOMPARE(sender->text(), QStringLiteral("销售助理·小林："));
    rename("销售顾问·小林");
    QTRY_COMPARE(sender->text(), QStringLiteral("销售顾问·小林："));

    // Its conversation: the report cards and the title carry the name the lists give now.
    s_->chat->historyOf("de", demo::kSalesSession) = {report(1, "周报"), report(2, "月报")};
    QCoro::waitFor(state().selectDE(WorkbenchSession::de(state(), demo::kSalesAssistantXiaolin)));
    QTRY_VERIFY(qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(0)));
    ReportFoldGroup* group = qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(0));
    QTest::mouseClick(group->header(), Qt::LeftButton);
    QCOMPARE(group->cards().size(), 2);
    rename("销售经理·小林");
    for (ReportCard* card : group->cards())
        QTRY_COMPARE(card->header()->text(),
                     QStringLiteral("🤖 销售经理·小林 · 主动汇报"));
    QCOMPARE(state().chatTitle(), QStringLiteral("销售经理·小林"));
    QTRY_COMPARE(screen_->topBar()->titleText(), QStringLiteral("销售经理·小林"));

    // A name with bidirectional controls would turn the rest of the header around; a
    // right-to-left name is kept apart from the text around it.
    rename("\u202E销售\u202A经理");
    QTRY_COMPARE(screen_->topBar()->titleText(), QStringLiteral("销售经理"));
    for (ReportCard* card : group->cards())
        QTRY_COMPARE(card->header()->text(), QStringLiteral("🤖 销售经理 · 主动汇报"));
    rename("سارة");
    for (ReportCard* card : group->cards())
        QTRY_COMPARE(card->header()->text(),
                     QStringLiteral("🤖 \u2068سارة\u2069 · 主动汇报"));
}

void ChatPanelTest::onlyRowsNearTheViewportAreBuilt() {
    QVERIFY(openHistory(chatter(500, 1), 600));
    QCOMPARE(chat()->chatChildrenCount(), 500);
    QCOMPARE(list()->offset(), list()->maxOffset()); // at the end
    QVERIFY(list()->maxOffset() > 20000);
    const auto built = [&] { return chat()->findChildren<ChatRowView*>().size(); };
    QTRY_VERIFY(built() < 40);
    QVERIFY(built() > 3);
    QVERIFY(chat()->chatChildAt(499));
    QVERIFY(!chat()->chatChildAt(0));
    // Each built row sits where the list says, and the last one ends the content.
    for (int i = 0; i < 500; ++i) {
        if (QWidget* row = chat()->chatChildAt(i)) {
            QCOMPARE(row->y() + list()->offset(), list()->itemRect(i).y());
            QCOMPARE(row->height(), list()->itemRect(i).height());
        }
    }
    QCOMPARE(list()->itemRect(499).bottom() + 1 + ChatListView::kPadding, list()->contentHeight());

    scrollTo(0);
    QTRY_VERIFY(!chat()->chatChildAt(499));
    QVERIFY(chat()->chatChildAt(0));
    QTRY_VERIFY(built() < 40);
    QCOMPARE(chat()->chatChildAt(0)->y(), ChatListView::kPadding);
}

void ChatPanelTest::scrollStepsShowRowsBuiltWhileIdle() {
    QVERIFY(openHistory(chatter(500, 1), 600));
    const int height = list()->viewport()->height();
    // The items that overlap the content from `top` to `bottom` (offsets, as the view shows).
    const auto itemsIn = [&](int top, int bottom) {
        QList<int> out;
        for (int i = 0; i < list()->itemCount(); ++i) {
            const QRect r = list()->itemRect(i);
            if (r.bottom() >= top && r.top() < bottom)
                out.append(i);
        }
        return out;
    };
    // A jump far away builds what shows at once ...
    list()->setOffset(list()->maxOffset() / 2);
    const int offset = list()->offset();
    QVERIFY(offset > 5000);
    for (const int i : itemsIn(offset, offset + height))
        QVERIFY2(list()->itemWidget(i), qPrintable(QStringLiteral("row %1").arg(i)));
    // ... and the event loop then the margin below (at least 200 px) ...
    const auto marginBuilt = [&] {
        const QList<int> margin = itemsIn(offset + height, offset + height + 200);
        return std::all_of(margin.begin(), margin.end(),
                           [&](int i) { return list()->itemWidget(i) != nullptr; });
    };
    QTRY_VERIFY(marginBuilt());
    // ... so that a step into it builds nothing: the rows that come into view are there.
    const QList<QWidget*> before = list()->liveWidgets();
    list()->setOffset(offset + 150);
    QCOMPARE(list()->offset(), offset + 150);
    for (const int i : itemsIn(offset + 150, offset + 150 + height))
        QVERIFY2(before.contains(list()->itemWidget(i)),
                 qPrintable(QStringLiteral("row %1").arg(i)));
    for (QWidget* row : list()->liveWidgets())
        QVERIFY(before.contains(row));
}

void ChatPanelTest::foldFlagsAndReasonsSurviveScrollingAway() {
    QList<Json> history{report(1, "周报一"), report(2, "周报二"), report(3, "周报三")};
    history.append(chatter(300, 10));
    QVERIFY(openHistory(history, 600));
    state().onDeSSE(demo::kSalesAssistantXiaolin,
                    sseEvent("approval", approvalJson(demo::kLaptopPurchaseApproval)));
    const quint64 approvalKey = lastEntry()->key;
    QTRY_VERIFY(chat()->rowView(approvalKey) && settled()); // (the list followed its end)
    QLineEdit* field = chat()->rowView(approvalKey)->approvalCard()->reasonField();
    QTest::mouseClick(field, Qt::LeftButton);
    typeText(field, QStringLiteral("理由甲"));
    // The keyboard goes back to the list; a row that holds it would not be dropped.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(list()->hasFocus());

    scrollTo(0);
    QTRY_VERIFY(!chat()->rowView(approvalKey));
    QTRY_VERIFY(qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(0)));
    auto* group = qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(0));
    QTest::mouseClick(group->header(), Qt::LeftButton);
    QCOMPARE(group->cards().size(), 3);

    scrollTo(list()->maxOffset());
    QTRY_VERIFY(chat()->rowView(approvalKey));
    QTRY_VERIFY(!chat()->chatChildAt(0));
    QCOMPARE(chat()->rowView(approvalKey)->approvalCard()->reasonField()->text(),
             QStringLiteral("理由甲"));
    // A change in another row (a new message) rebuilds the items, not the typed reason.
    Json live{{"type", "de_dm"},
              {"deId", kSalesDeText},
              {"sessionId", kSalesSessionText},
              {"content", "新消息"}};
    state().onServerEvent(sseEvent("message", live));
    QTRY_COMPARE(chat()->chatChildrenCount(), 303);
    QTRY_VERIFY(settled());

    scrollTo(0);
    QTRY_VERIFY(qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(0)));
    group = qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(0));
    QVERIFY(group->isExpanded());
    QCOMPARE(group->header()->text(), QStringLiteral("▾ 收起 3 条主动汇报"));
    QCOMPARE(group->cards().size(), 3);

    scrollTo(list()->maxOffset());
    QTRY_VERIFY(chat()->rowView(approvalKey));
    ApprovalCard* card = chat()->rowView(approvalKey)->approvalCard();
    QCOMPARE(card->reasonField()->text(), QStringLiteral("理由甲"));
    QTest::mouseClick(card->rejectButton(), Qt::LeftButton);
    QTRY_COMPARE(s_->requestCount("POST", kLaptopResolvePath), 1);
    QCOMPARE(QString::fromUtf8(s_->server.requestsTo("POST", kLaptopResolvePath)[0].body),
             QStringLiteral(R"({"decision":"rejected","reason":"理由甲"})"));
}

void ChatPanelTest::jumpButtonShowsFarFromTheEndAndJumps() {
    QVERIFY(openHistory(chatter(200, 1), 600));
    QAbstractButton* jump = chat()->jumpButton();
    QVERIFY(!jump->isVisible());
    scrollToFromEnd(299);
    QCOMPARE(list()->maxOffset() - list()->offset(), 299);
    QTest::qWait(50);
    QVERIFY(!jump->isVisible());
    scrollToFromEnd(301);
    QTRY_VERIFY(jump->isVisible());
    scrollTo(2000);
    QVERIFY(jump->isVisible());
    // 18 px from the list's right and bottom edges (the circle inside the button's margin).
    const QRect inList(jump->mapTo(list(), QPoint(0, 0)), jump->size());
    QVERIFY(qAbs(list()->width() - inList.right() - 18) <= 4);
    QVERIFY(qAbs(list()->height() - inList.bottom() - 18) <= 4);

    QTest::mouseClick(jump, Qt::LeftButton);
    QVERIFY(list()->isAnimating());
    QTRY_VERIFY(!list()->isAnimating());
    QCOMPARE(list()->offset(), list()->maxOffset());
    QTRY_VERIFY(!jump->isVisible());
}

void ChatPanelTest::arrowKeysScrollByNinetyPixels() {
    QVERIFY(openHistory(chatter(200, 1), 600));
    scrollTo(0);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(list()->hasFocus());
    const auto press = [&](Qt::Key key, bool autoRepeat = false) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(list(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(list(), &up);
        QTest::qWait(10);
        return QTest::qWaitFor([&] { return !list()->isAnimating(); });
    };
    QVERIFY(press(Qt::Key_Down));
    QCOMPARE(list()->offset(), 90);
    QVERIFY(press(Qt::Key_Down));
    QCOMPARE(list()->offset(), 180);
    // A held key scrolls once per press: its repeats do nothing.
    QVERIFY(press(Qt::Key_Down, true));
    QVERIFY(press(Qt::Key_Down, true));
    QCOMPARE(list()->offset(), 180);
    QVERIFY(press(Qt::Key_Up));
    QCOMPARE(list()->offset(), 90);
    QVERIFY(press(Qt::Key_Up));
    QVERIFY(press(Qt::Key_Up));
    QCOMPARE(list()->offset(), 0); // clamped at the top
    // Other keys are passed on.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QCoreApplication::sendEvent(list(), &other);
    QVERIFY(!other.isAccepted());
    QCOMPARE(list()->offset(), 0);
    // At the end, down stays at the end.
    scrollTo(list()->maxOffset());
    QVERIFY(press(Qt::Key_Down));
    QCOMPARE(list()->offset(), list()->maxOffset());
}

void ChatPanelTest::olderHistoryRowComesFirst() {
    QVERIFY(openHistory(chatter(30, 1), 20));
    QCOMPARE(chat()->chatChildrenCount(), 20);
    QVERIFY(state().conversation().hasMore);
    scrollTo(0);
    QTRY_VERIFY(chat()->loadEarlierButton());
    auto* button = qobject_cast<QPushButton*>(chat()->loadEarlierButton());
    QCOMPARE(button->text(), QStringLiteral("加载更早的消息"));
    // The button is the first item of the list; the first display item comes second.
    QCOMPARE(list()->itemWidget(0), button->parentWidget());
    QCOMPARE(list()->itemWidget(1), chat()->chatChildAt(0));
    QCOMPARE(qobject_cast<ChatRowView*>(chat()->chatChildAt(0))->entry()->message->id,
             std::optional<qint64>(11));

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(chat()->chatChildrenCount(), 30);
    const auto pages = s_->server.requestsTo(
        "GET", QStringLiteral("/api/chat/sessions/%1/messages").arg(demo::kSalesSession));
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages[1].queryValue("beforeId"), QStringLiteral("11"));
    QTRY_VERIFY(!chat()->loadEarlierButton());
    QCOMPARE(list()->itemCount(), 30);
}

void ChatPanelTest::bubblesOfTheUserAndOthers() {
    s_->chat->historyOf("group", demo::kStarProjectGroup) = {
        text(40, "user", "我发的 <b>不是粗体</b>", demo::kAdminWang),
        text(41, "", "没有角色的自己", demo::kAdminWang),
        text(42, "", "同事的话", demo::kLina, "李娜"),
        text(43, "assistant", "**汇总**完成", 0, "销售助理·小林"),
        text(44, "user", "实时事件里的同事", demo::kZhangWei, "张伟"),
    };
    QVERIFY(start());
    QCoro::waitFor(state().selectGroup(WorkbenchSession::group(state(), demo::kStarProjectGroup)));
    QTRY_COMPARE(chat()->chatChildrenCount(), 5);
    QTRY_VERIFY(chat()->chatChildAt(4) && settled());

    struct Expect {
        bool mine;
        QString label;
        bool aiBadge;
    };
    const Expect expected[] = {
        {true, "王管理：", false},        {true, "王管理：", false}, {false, "李娜：", false},
        {false, "销售助理·小林：", true}, {false, "张伟：", false},
    };
    for (int i = 0; i < 5; ++i) {
        auto* row = qobject_cast<ChatRowView*>(chat()->chatChildAt(i));
        QVERIFY(row);
        BubbleBlock* block = row->bubbleBlock();
        const Expect& e = expected[i];
        QCOMPARE(block->isMine(), e.mine);
        QCOMPARE(block->senderLabel()->text(), e.label);
        QCOMPARE(block->senderLabel()->parentWidget()->findChild<AiBadge*>() != nullptr, e.aiBadge);
        const QRect bubble = block->bubble()->geometry();
        if (e.mine) {
            // Right, blue, the text plain (never markdown).
            QCOMPARE(bubble.right(), block->width() - 1);
            QCOMPARE(block->bubble()->look().fill, QColor(0xFF2F6DF6u));
            QVERIFY(!block->body());
            QCOMPARE(block->plainText()->textFormat(), Qt::PlainText);
            QCOMPARE(block->plainText()->text(),
                     qobject_cast<ChatRowView*>(row)->entry()->message->content);
        } else {
            QCOMPARE(bubble.left(), 0);
            QCOMPARE(block->bubble()->look().fill, QColor(Qt::white));
            QVERIFY(block->body());
        }
        QVERIFY(bubble.width() <= int(block->width() * 0.76) + 1);
        QCOMPARE(block->timeLine()->text(), fmtMsgTime(QStringLiteral("2024-05-20T09:00:00Z")));
    }
    // Markdown of others shows as such.
    MessageBody* body = qobject_cast<ChatRowView*>(chat()->chatChildAt(3))->body();
    QCOMPARE(body->markdown()->markdownView()->document()->toPlainText().trimmed(),
             QStringLiteral("汇总完成"));
}

void ChatPanelTest::bubblesFitTheirContent_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("fills");
    QTest::newRow("short") << QStringLiteral("好的，已记录。") << false;
    QTest::newRow("list") << QStringLiteral("要点：\n\n- 新客户 12 家\n- 复购率 38%") << false;
    QTest::newRow("table") << QStringLiteral("| 区域 | 订单数 | 环比 |\n|---|---:|---:|\n"
                                             "| 华东 | 128 | +12% |\n| 华南 | 96 | +5% |")
                           << true;
    QTest::newRow("code") << QStringLiteral("```sql\nSELECT region, COUNT(*)\nFROM orders;\n```")
                          << false;
    QTest::newRow("long paragraph") << QStringLiteral("补充说明，").repeated(80) << true;
}

void ChatPanelTest::bubblesFitTheirContent() {
    QFETCH(QString, content);
    QFETCH(bool, fills);
    QVERIFY(openHistory({text(1, "assistant", content)}));
    QTRY_VERIFY(chat()->chatChildAt(0));
    auto* row = qobject_cast<ChatRowView*>(chat()->chatChildAt(0));
    QVERIFY(row && row->body());
    BubbleBlock* block = row->bubbleBlock();
    const int inner = int(block->width() * BubbleBlock::kWidthShare) - 28;
    // As wide as the same markdown needs on its own (up to 76 % of the row), padding included.
    MarkdownView alone;
    alone.setSource(content);
    const int expected = std::clamp(alone.idealWidth(inner), 48, inner) + 28;
    QCOMPARE(block->bubble()->width(), expected);
    QCOMPARE(expected == inner + 28, fills);
    // The text is laid out at the width it is shown at, and the row is as tall as that.
    MarkdownView* view = row->body()->markdown()->markdownView();
    QCOMPARE(view->width(), expected - 28);
    QCOMPARE(view->document()->textWidth(), qreal(view->width()));
    QCOMPARE(view->height(), int(std::ceil(view->document()->size().height())));
    QCOMPARE(list()->itemRect(0).height(), row->height());
}

void ChatPanelTest::streamedBubbleGrowsWithItsText() {
    // While the reply streams its bubble is as wide as the same text finished, so it grows with
    // the text and keeps its width at "done".
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    QVERIFY(openHistory({text(1, "assistant", QStringLiteral("你好"))}));
    state().setComposerText(QStringLiteral("今天的情况？"));
    QCoro::waitFor(state().send());
    QTRY_VERIFY(s_->chat->running.count(kSalesStream));
    const std::shared_ptr<FakeStream> stream = s_->chat->running.at(kSalesStream);
    QTRY_VERIFY(stream->isOpen());
    const ChatEntryPtr reply = lastEntry();
    const auto replyRow = [&]() -> ChatRowView* {
        for (int i = 0; i < chat()->chatChildrenCount(); ++i) {
            auto* candidate = qobject_cast<ChatRowView*>(chat()->chatChildAt(i));
            if (candidate && candidate->entry() == reply)
                return candidate;
        }
        return nullptr;
    };
    // The width of `content` in a finished bubble of this row.
    const auto finishedWidth = [](BubbleBlock* block, const QString& content) {
        const int inner = int(block->width() * BubbleBlock::kWidthShare) - 28;
        MarkdownView alone;
        alone.setSource(content);
        return std::clamp(alone.idealWidth(inner), 48, inner) + 28;
    };
    const auto shownText = [&](ChatRowView* row) {
        const SafeMarkdown* markdown = row && row->body() ? row->body()->markdown() : nullptr;
        const MarkdownView* view = markdown ? markdown->markdownView() : nullptr;
        return view ? view->document()->toPlainText().trimmed() : QString();
    };
    QString sent;
    for (const QString& part : {QStringLiteral("好的，"), QStringLiteral("已记录。")}) {
        sent += part;
        stream->push(chat_frames::token(part));
        QTRY_COMPARE(shownText(replyRow()), sent);
        QTRY_VERIFY(settled());
        BubbleBlock* block = replyRow()->bubbleBlock();
        QVERIFY(block->typingDots());
        QCOMPARE(block->bubble()->width(), finishedWidth(block, sent));
    }
    const int streamed = replyRow()->bubbleBlock()->bubble()->width();
    stream->push(chat_frames::done(Json::object()));
    stream->finish();
    QTRY_VERIFY(!state().busy());
    QTRY_VERIFY(replyRow() && !replyRow()->bubbleBlock()->typingDots() && settled());
    QCOMPARE(replyRow()->bubbleBlock()->bubble()->width(), streamed);
}

void ChatPanelTest::cutReplyShowsItsMark_data() {
    QTest::addColumn<QString>("streamed");
    QTest::addColumn<bool>("plainAnswer"); // a JSON document without text instead of events
    QTest::newRow("part of a reply") << QStringLiteral("先说结论：") << false;
    QTest::newRow("nothing came") << QString() << false;
    QTest::newRow("an answer without text") << QString() << true;
}

void ChatPanelTest::cutReplyShowsItsMark() {
    QFETCH(QString, streamed);
    QFETCH(bool, plainAnswer);
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    if (plainAnswer)
        s_->chat->plainAnswers[demo::kSalesAssistantXiaolin] = Json{{"ok", true}};
    QVERIFY(openHistory({text(1, "assistant", QStringLiteral("你好"))}));
    state().setComposerText(QStringLiteral("今天的情况？"));
    QCoro::waitFor(state().send());
    const ChatEntryPtr reply = lastEntry();
    if (!plainAnswer) {
        QTRY_VERIFY(s_->chat->running.count(kSalesStream));
        const std::shared_ptr<FakeStream> stream = s_->chat->running.at(kSalesStream);
        QTRY_VERIFY(stream->isOpen());
        s_->chat->generations[QString::number(demo::kSalesSession)] =
            Json{{"active", false}}; // nothing to follow again
        if (!streamed.isEmpty())
            stream->push(chat_frames::token(streamed));
        QTRY_COMPARE(reply->message->content, streamed);
        stream->finish(); // no "done"
    }
    QTRY_VERIFY(!state().busy());

    ChatRowView* row = nullptr;
    QTRY_VERIFY([&] {
        for (int i = 0; i < chat()->chatChildrenCount() && !row; ++i) {
            auto* candidate = qobject_cast<ChatRowView*>(chat()->chatChildAt(i));
            if (candidate && candidate->entry() == reply)
                row = candidate;
        }
        return row && row->bubbleBlock()->cutMark() && settled();
    }());
    BubbleBlock* block = row->bubbleBlock();
    QLabel* mark = block->cutMark();
    QCOMPARE(mark->text(), QStringLiteral("⚠️ 回复中断"));
    QVERIFY(mark->isVisible());
    QVERIFY(block->bubble()->isVisible());
    QVERIFY(block->bubble()->geometry().contains(mark->mapTo(block, QPoint(0, 0))));
    QVERIFY(!block->typingDots());
    QCOMPARE(row->body()->text(), streamed); // what came stays
    // The bubble is as wide as what it shows: a short text, or the mark alone.
    QTRY_VERIFY(block->bubble()->width() < block->width() * BubbleBlock::kWidthShare / 2);
    if (streamed.isEmpty()) {
        QCOMPARE(block->bubble()->width(), std::max(48, mark->sizeHint().width()) + 2 * 14);
        // The mark alone sits as far from the bubble's edges as a text does in its bubble.
        QTRY_VERIFY(chat()->rowView(state().conversation().entries.first()->key));
        BubbleBlock* textBlock =
            chat()->rowView(state().conversation().entries.first()->key)->bubbleBlock();
        const auto box = [](QWidget* part, QWidget* bubble) {
            return QRect(part->mapTo(bubble, QPoint(0, 0)), part->size());
        };
        const QRect markBox = box(mark, block->bubble());
        const QRect textBox = box(textBlock->body(), textBlock->bubble());
        QCOMPARE(markBox.top(), textBox.top());
        QCOMPARE(block->bubble()->height() - markBox.bottom(),
                 textBlock->bubble()->height() - textBox.bottom());
    }
}

void ChatPanelTest::failedLoadIsNotAnEmptyConversation_data() {
    QTest::addColumn<QString>("failing"); // the call that fails
    QTest::addColumn<QString>("shown");
    QTest::newRow("history times out") << "history"
                                       << "加载消息失败：请求超时";
    QTest::newRow("history refused") << "history refused"
                                     << "加载消息失败：HTTP 503: 维护中";
    QTest::newRow("sessions refused") << "sessions"
                                      << "加载会话失败：HTTP 503: 维护中";
}

void ChatPanelTest::failedLoadIsNotAnEmptyConversation() {
    QFETCH(QString, failing);
    QFETCH(QString, shown);
    QVERIFY(start());
    const QString historyPath = QStringLiteral("/api/chat/sessions/%1/").arg(demo::kSalesSession);
    if (failing == QLatin1String("history"))
        s_->server.onPrefix("GET", historyPath,
                            [](const RecordedRequest&) { return FakeResponse::stalled(); });
    else if (failing == QLatin1String("history refused"))
        s_->server.onPrefix("GET", historyPath, [](const RecordedRequest&) {
            return FakeResponse::text(503, "维护中");
        });
    else
        s_->server.on("GET", "/api/chat/sessions",
                      [](const RecordedRequest&) { return FakeResponse::text(503, "维护中"); });
    auto* hint = chat()->findChild<QLabel*>(QStringLiteral("chatHint"));
    QVERIFY(hint);
    const DigitalEmployee sales = WorkbenchSession::de(state(), demo::kSalesAssistantXiaolin);
    QCoro::waitFor(state().selectDE(sales));
    QTRY_VERIFY_WITH_TIMEOUT(!state().conversation().loadingHistory, 10000);
    QTRY_VERIFY(hint->isVisible());
    QCOMPARE(hint->text(), shown);
    QCOMPARE(hint->textFormat(), Qt::PlainText);
    QTRY_VERIFY(screen_->findChild<MessageBarView*>()->isVisible()); // the bar says so too
    if (failing == QLatin1String("sessions"))
        return;

    // A conversation that loads and is empty invites to start it, as before.
    QCoro::waitFor(state().selectDE(WorkbenchSession::de(state(), demo::kFinanceClerkAcheng)));
    QTRY_VERIFY(!state().conversation().loadingHistory);
    QTRY_COMPARE(hint->text(), QStringLiteral("和「财务专员·阿诚」开始对话吧 👋"));
}

void ChatPanelTest::composerKeepsTheKeyboardThroughTheReply_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("userMovesIt"); // the user puts the keyboard elsewhere meanwhile
    for (const char* end : {"done", "error", "cut", "stop", "switch away and back"})
        QTest::newRow(end) << QString::fromLatin1(end) << false;
    QTest::newRow("done, the user moved it") << "done" << true;
}

void ChatPanelTest::composerKeepsTheKeyboardThroughTheReply() {
    QFETCH(QString, end);
    QFETCH(bool, userMovesIt);
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    // An approval card in the list: the next widget that could take the keyboard (its
    // button opens a dialog on Enter).
    QVERIFY(openHistory({text(1, "assistant", QStringLiteral("你好"))}));
    state().onDeSSE(demo::kSalesAssistantXiaolin,
                    sseEvent("approval", approvalJson(demo::kLaptopPurchaseApproval)));
    QTRY_VERIFY(chat()->findChild<ApprovalCard*>());
    QPlainTextEdit* field = screen_->composer()->field();
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    typeText(field, QStringLiteral("今天的情况？"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(s_->chat->running.count(kSalesStream));
    const std::shared_ptr<FakeStream> stream = s_->chat->running.at(kSalesStream);
    QTRY_VERIFY(stream->isOpen());
    QTRY_VERIFY(!field->isEnabled());
    stream->push(chat_frames::token(QStringLiteral("先说结论：")));
    QTRY_COMPARE(lastEntry()->message->content, QStringLiteral("先说结论："));
    QWidget* elsewhere = chat()->findChild<ApprovalCard*>()->reasonField();
    if (userMovesIt)
        elsewhere->setFocus();

    if (end == QLatin1String("done")) {
        stream->push(chat_frames::done(Json{{"reply", "先说结论：一切正常。"}}));
    } else if (end == QLatin1String("error")) {
        stream->push(chat_frames::error(QStringLiteral("额度不足")));
    } else if (end == QLatin1String("cut")) {
        s_->chat->generations[QString::number(demo::kSalesSession)] = Json{{"active", false}};
        stream->finish();
    } else if (end == QLatin1String("stop")) {
        QTest::mouseClick(static_cast<QWidget*>(screen_->composer()->stopButton()), Qt::LeftButton);
    } else {
        // Away (the reply runs on in the background), and back while it still runs.
        QCoro::waitFor(
            state().selectDE(WorkbenchSession::de(state(), demo::kPlatformAssistantXiaoxing)));
        QTRY_VERIFY(field->isEnabled());
        QCOMPARE(QApplication::focusWidget(), field);
        QCoro::waitFor(
            state().selectDE(WorkbenchSession::de(state(), demo::kSalesAssistantXiaolin)));
        QTRY_VERIFY(state().busy());
        QVERIFY(!field->isEnabled());
        stream->push(chat_frames::done(Json{{"reply", "先说结论：一切正常。"}}));
    }
    QTRY_VERIFY(!state().busy());
    QTRY_VERIFY(field->isEnabled());
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), userMovesIt ? elsewhere : field);
    if (userMovesIt)
        return;
    // What the user types next goes into the field, and Enter sends it.
    typeText(field, QStringLiteral("好"));
    QCOMPARE(field->toPlainText(), QStringLiteral("好"));
}

void ChatPanelTest::panelKeepsItsBackgroundUnderStyleSheets() {
    // The screen's style sheets polish the list's viewport, which used to reset its colour
    // to the default grey.
    QVERIFY(openHistory({text(1, "assistant", QStringLiteral("好的。"))}));
    QTRY_VERIFY(chat()->chatChildAt(0));
    QWidget* viewport = list()->viewport();
    const QImage shown = viewport->grab().toImage();
    const QPoint belowRows(viewport->width() / 2, viewport->height() - 4);
    QVERIFY(!list()->itemRect(0).contains(belowRows));
    QCOMPARE(shown.pixelColor(belowRows), QColor(0xFFF5F7FAu));
}

void ChatPanelTest::rowTextsKeepTheirColoursUnderStyleSheets() {
    // The chat view's style sheet resets the palettes of the labels in its rows: the user's own
    // text was drawn black on blue, the report header and the approval's description black.
    struct Case {
        const char* what;
        QLabel* label;
        QColor colour;
    };
    const auto check = [](const QList<Case>& cases) {
        for (const Case& c : cases) {
            QVERIFY2(c.label, c.what);
            QVERIFY2(drawnTextColour(c.label).name() == c.colour.name(),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what),
                                                             drawnTextColour(c.label).name())));
        }
    };
    const auto rowAt = [&](int i) {
        return qobject_cast<ChatRowView*>(chat()->chatChildAt(i))->bubbleBlock();
    };

    QVERIFY(openHistory(
        {text(1, "user", "今天的汇报呢？", demo::kAdminWang), report(2, "早报：一切正常")}));
    state().onDeSSE(demo::kSalesAssistantXiaolin,
                    sseEvent("approval", approvalJson(demo::kLaptopPurchaseApproval)));
    QTRY_COMPARE(chat()->chatChildrenCount(), 3);
    QTRY_VERIFY(chat()->chatChildAt(0) && chat()->chatChildAt(1) && chat()->chatChildAt(2));
    check({
        {"own text", rowAt(0)->plainText(), Qt::white},
        {"report header",
         qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(1))->cards()[0]->header(),
         QColor(0xFF33567Cu)},
        {"approval description", chat()->chatChildAt(2)->findChild<QLabel*>("approvalDescription"),
         QColor(0xFF5B6B7Bu)},
    });
    if (QTest::currentTestFailed())
        return;

    s_->chat->historyOf("group", demo::kStarProjectGroup) = {
        text(40, "user", "我发的消息", demo::kAdminWang),
        text(41, "", "同事的话", demo::kLina, "李娜")};
    QCoro::waitFor(state().selectGroup(WorkbenchSession::group(state(), demo::kStarProjectGroup)));
    QTRY_COMPARE(chat()->chatChildrenCount(), 2);
    QTRY_VERIFY(chat()->chatChildAt(0) && chat()->chatChildAt(1));
    check({
        {"own sender label", rowAt(0)->senderLabel(), QColor(0xFF5B6B7Bu)},
        {"colleague's sender label", rowAt(1)->senderLabel(), QColor(0xFF5B6B7Bu)},
    });
}

void ChatPanelTest::selectedRowTextIsCopiedByKeyboard_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("selected");
    QTest::newRow("the user's own text") << 0 << "我的问题 alpha beta";
    QTest::newRow("a reply") << 1 << "gamma delta";
    QTest::newRow("a report card") << 2 << "zeta theta";
}

void ChatPanelTest::selectedRowTextIsCopiedByKeyboard() {
    QFETCH(int, item);
    QFETCH(QString, selected);
    FakeClipboardInstallation clipboard;
    const QString reply = QStringLiteral("回复 **gamma** delta epsilon");
    QVERIFY(openHistory({text(1, "user", "我的问题 alpha beta", demo::kAdminWang),
                         text(2, "assistant", reply), report(3, "汇报 zeta theta")}));
    QTRY_VERIFY(chat()->chatChildAt(item));
    QWidget* row = chat()->chatChildAt(item);
    // What the user drags over, and the card whose menu is the row's context menu.
    QWidget* target = nullptr;
    QColor selection;
    if (item == 0) {
        QLabel* own = qobject_cast<ChatRowView*>(row)->bubbleBlock()->plainText();
        target = own;
        selection = QColor(0xFF8AB4F8u);
        const int y = own->height() / 2;
        dragLeft(own, QPoint(1, y), QPoint(own->width() - 1, y));
    } else {
        MarkdownView* view =
            item == 1 ? qobject_cast<ChatRowView*>(row)->body()->markdown()->markdownView()
                      : qobject_cast<ReportFoldGroup*>(row)->cards()[0]->markdown()->markdownView();
        target = view;
        selection = view->palette().color(QPalette::Highlight);
        const QString first = selected.section(QLatin1Char(' '), 0, 0);
        const QString last = selected.section(QLatin1Char(' '), -1);
        dragLeft(view, pointAtText(*view->document(), first),
                 pointAtText(*view->document(), last, true));
    }
    QCOMPARE(ActiveSelection::view(), target);
    QCOMPARE(ActiveSelection::text(), selected);
    // Drawn in the selection colours: the user's own text in light blue.
    const QImage drawn =
        screen_->grab(QRect(target->mapTo(screen_.get(), QPoint()), target->size())).toImage();
    bool coloured = false;
    for (int y = 0; y < drawn.height() && !coloured; ++y) {
        for (int x = 0; x < drawn.width() && !coloured; ++x)
            coloured = drawn.pixelColor(x, y).rgb() == selection.rgb();
    }
    QVERIFY(coloured);

    // The click left the keyboard with the list: the copy key copies the selection.
    QVERIFY(list()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->texts, QStringList{selected});

    // The context menu is still the row's own, and its "复制" takes the whole message.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2),
                                target->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(target, &menuEvent);
    QMenu* menu = row->findChild<QMenu*>(QStringLiteral("bubbleMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("复制"));
    menu->actions().first()->trigger();
    menu->close();
    QCOMPARE(clipboard->texts.last(), state().conversation().entries[item]->message->content);
}

void ChatPanelTest::selectionInARowKeepsTheArrowKeysAndSurvivesScrolling() {
    FakeClipboardInstallation clipboard;
    QVERIFY(openHistory(chatter(200, 1), 600));
    scrollTo(0);
    QTRY_VERIFY(qobject_cast<ChatRowView*>(chat()->chatChildAt(1)));
    auto* row = qobject_cast<ChatRowView*>(chat()->chatChildAt(1));
    MarkdownView* view = row->body()->markdown()->markdownView();
    const QPoint word = pointAtText(*view->document(), QStringLiteral("回复")) + QPoint(6, 0);
    QTest::mouseDClick(view, Qt::LeftButton, {}, word);
    const QString selected = view->selectedText();
    QVERIFY(!selected.isEmpty());
    QVERIFY(list()->hasFocus());
    // The arrow keys scroll the list, not a cursor in the text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTRY_COMPARE(list()->offset(), 90);
    QCOMPARE(view->selectedText(), selected);
    // Scrolled far away, the row with the selection is kept (and copied).
    const QPointer<MarkdownView> kept(view);
    scrollTo(list()->maxOffset());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(kept);
    QCOMPARE(ActiveSelection::view(), view);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->texts, QStringList{selected});
    // A press elsewhere in the list ends it; the row may then go.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(ActiveSelection::view(), nullptr);
    QVERIFY(view->selection().isEmpty());
}

namespace {

// Makes the builds and steps of `site` throw while `failing` is set.
void failWhile(const bool& failing, std::string_view site) {
    RenderErrorView::setSiteHookForTesting([&failing, site](const char* entered) {
        if (failing && entered == site)
            throw std::runtime_error("row broke");
    });
}

// The text of the error view (the red one: nothing was rendered before), or null.
std::optional<QString> errorViewText(QWidget* widget) {
    auto* area = qobject_cast<QScrollArea*>(widget);
    auto* label = area ? qobject_cast<QLabel*>(area->widget()) : nullptr;
    return label ? std::optional(label->text()) : std::nullopt;
}

// The text of the error view that shows the last markdown source, or null.
std::optional<QString> shownSource(QWidget* widget) {
    auto* label = qobject_cast<QLabel*>(widget);
    return label ? std::optional(label->text()) : std::nullopt;
}

} // namespace

void ChatPanelTest::rowsThatFailToBuildShowTheErrorView() {
    bool failing = true;
    failWhile(failing, "chat row");
    QVERIFY(
        openHistory({text(1, "user", "问题", demo::kAdminWang), text(2, "assistant", "**回答**")}));
    QTRY_VERIFY(chat()->chatChildAt(0) && chat()->chatChildAt(1));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(errorViewText(chat()->chatChildAt(i)), kRenderErrorPrefix + "row broke");
    QCOMPARE(list()->itemRect(1).height(), chat()->chatChildAt(1)->height());
    // In its colours, under the chat view's style sheet.
    auto* red = qobject_cast<QLabel*>(qobject_cast<QScrollArea*>(chat()->chatChildAt(1))->widget());
    QCOMPARE(drawnTextColour(red).name(), QColor(0xFFB00020u).name());

    // The list goes on: a row that builds shows as usual beside the broken ones.
    failing = false;
    Json live{{"type", "de_dm"},
              {"deId", kSalesDeText},
              {"sessionId", kSalesSessionText},
              {"content", "后来的消息"}};
    state().onServerEvent(sseEvent("message", live));
    QTRY_COMPARE(chat()->chatChildrenCount(), 3);
    QTRY_VERIFY(qobject_cast<ChatRowView*>(chat()->chatChildAt(2)));
    QVERIFY(errorViewText(chat()->chatChildAt(0)));

    // A row that fails while it changes (a streamed reply) is built anew, through the guard.
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    state().setComposerText(QStringLiteral("再来"));
    QCoro::waitFor(state().send());
    QTRY_VERIFY(s_->chat->running.count(kSalesStream) > 0);
    QTRY_VERIFY(state().streamingEntry() && chat()->rowView(state().streamingEntry()->key));
    failing = true;
    s_->chat->running[kSalesStream]->push(chat_frames::token(QStringLiteral("第一段")));
    const int last = chat()->chatChildrenCount() - 1;
    // (a source was rendered by now: the error view shows the last one)
    QTRY_VERIFY(shownSource(chat()->chatChildAt(last)));
    QCOMPARE(shownSource(chat()->chatChildAt(last)), lastMarkdownSource());
    failing = false;
    s_->chat->running[kSalesStream]->push(chat_frames::token(QStringLiteral("第二段")));
    QTRY_VERIFY(qobject_cast<ChatRowView*>(chat()->chatChildAt(last)));

    // Opened again, every row is built anew.
    QCoro::waitFor(state().selectDE(WorkbenchSession::de(state(), demo::kFinanceClerkAcheng)));
    QCoro::waitFor(state().selectDE(WorkbenchSession::de(state(), demo::kSalesAssistantXiaolin)));
    QTRY_VERIFY(chat()->chatChildrenCount() >= 3 && chat()->chatChildAt(0) && settled());
    QTRY_VERIFY(qobject_cast<ChatRowView*>(chat()->chatChildAt(0)));
}

void ChatPanelTest::reportCardsThatFailToBuildShowTheErrorView() {
    bool failing = false;
    failWhile(failing, "report card");
    QVERIFY(openHistory({text(1, "user", "汇报", demo::kAdminWang), report(2, "第一份"),
                         report(3, "第二份"), report(4, "第三份")}));
    QTRY_VERIFY(qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(1)));
    auto* group = qobject_cast<ReportFoldGroup*>(chat()->chatChildAt(1));
    // Unfolded by a click, the older cards fail: their error views show in their places, and
    // the shown source is the last markdown rendered (the newest card's).
    failing = true;
    QTest::mouseClick(group->header(), Qt::LeftButton);
    QCOMPARE(group->cards().size(), 1);
    const QList<QLabel*> errors = group->findChildren<QLabel*>();
    const auto shown = std::count_if(errors.begin(), errors.end(), [](const QLabel* label) {
        return label->text() == QStringLiteral("第三份") &&
               label->textInteractionFlags() & Qt::TextSelectableByMouse;
    });
    QCOMPARE(shown, 2);
    // Folded and unfolded again, they build.
    failing = false;
    QTest::mouseClick(group->header(), Qt::LeftButton);
    QTest::mouseClick(group->header(), Qt::LeftButton);
    QCOMPARE(group->cards().size(), 3);
}

QTEST_MAIN(ChatPanelTest)
#include "tst_chat_panel.moc"
