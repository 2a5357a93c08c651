// The approvals list and the approval thread, clicked and typed through against the fake
// server's panel data.

#include "api/panel_records.h"
#include "panels/approval_thread_dialog.h"
#include "panels/approvals_dialog.h"
#include "panels/card_list.h"
#include "panels/panel_widgets.h"
#include "support/demo_ids.h"
#include "support/panel_session.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/message_bar_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// An approval's route: "/api/approvals/<id>" and then `rest`.
QString approvalPath(qint64 id, const char* rest = "") {
    return QStringLiteral("/api/approvals/%1").arg(id) + QLatin1String(rest);
}

// Collects the text of every ElidedLabel with that object name under root, in findChildren order.
// The list is empty when there are none.
QStringList elidedTexts(QWidget* root, const QString& name) {
    QStringList texts;
    for (ElidedLabel* label : root->findChildren<ElidedLabel*>(name))
        texts << label->text();
    return texts;
}

// The ids of the approvals the dialog loaded, in list order. Tests compare these instead of
// reading card widgets.
QList<qint64> cardIds(ApprovalsDialog& dialog) {
    QList<qint64> ids;
    for (const Approval& approval : dialog.approvals())
        ids << approval.id;
    return ids;
}

// Same as elidedTexts, but for QLabel children.
QStringList labelTexts(QWidget* root, const QString& name) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>(name))
        texts << label->text();
    return texts;
}

} // namespace

// Each test gets a fresh PanelSession from init. list_ and thread_ hold the dialogs a test opens
// itself, and cleanup releases them before the session they were built from.
class ApprovalsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void tabsListTheirApprovals();
    void emptyTabsShowTheirTexts();
    void cardsShowStatusAndTitle();
    void quickDecisionSendsNoReasonAndReloads();
    void aSlowTabReplyNeverReplacesTheNewerTab();
    void listFailuresAreShownAsFailures_data();
    void listFailuresAreShownAsFailures();
    void quickDecisionFailureShowsTheMessage();
    void replyAfterCloseChangesNothing();
    void threadShowsBlocksByStatus_data();
    void threadShowsBlocksByStatus();
    void threadCommentsAndDecides();
    void blankCommentSendsNothing();
    void commentButtonIsGuardedWhileSending();
    void failedCommentKeepsItsText();
    void postedCommentStaysInView();
    void attachmentsOpenOnlyWebLinks_data();
    void attachmentsOpenOnlyWebLinks();
    void attachmentSizes();
    void threadLoadFailureReplacesTheBody();
    void closingTheThreadReloadsTheList();

private:
    ApprovalsDialog* openList();
    ApprovalThreadDialog* openThread(qint64 id);

    // Owns the fake server, its panel data and the app the dialogs are built on. It is reset last
    // in cleanup.
    std::unique_ptr<PanelSession> s_;
    std::unique_ptr<ApprovalsDialog> list_;
    std::unique_ptr<ApprovalThreadDialog> thread_;
};

void ApprovalsDialogTest::init() {
    s_ = std::make_unique<PanelSession>();
}

void ApprovalsDialogTest::cleanup() {
    thread_.reset();
    list_.reset();
    s_.reset();
}

// Opens the list and waits up to 10 s for its first load to finish. It returns null on timeout, so
// callers QVERIFY the result.
ApprovalsDialog* ApprovalsDialogTest::openList() {
    list_ = std::make_unique<ApprovalsDialog>(s_->app());
    list_->open();
    if (!QTest::qWaitFor([&] { return !list_->isLoading(); }, 10000))
        return nullptr;
    return list_.get();
}

// Same as openList for the thread of one approval, identified by id.
ApprovalThreadDialog* ApprovalsDialogTest::openThread(qint64 id) {
    thread_ = std::make_unique<ApprovalThreadDialog>(s_->app(), id);
    thread_->open();
    if (!QTest::qWaitFor([&] { return !thread_->isLoading(); }, 10000))
        return nullptr;
    return thread_.get();
}

void ApprovalsDialogTest::tabsListTheirApprovals() {
    ApprovalsDialog* list = openList();
    QVERIFY(list);
    // The dialog opens on the pending tab, whose load gave these three in this order. The count
    // pill matches them.
    QCOMPARE(cardIds(*list),
             (QList<qint64>{demo::kLaptopPurchaseApproval, demo::kContractSealApproval,
                            demo::kCustomerEmailApproval}));
    QCOMPARE(list->findChild<QLabel*>("countPill")->text(), QStringLiteral("3 条"));
    const struct {
        const char* tab;
        QList<qint64> ids;
        const char* path;
    } tabs[] = {
        {"approved", {demo::kTravelExpenseApproval}, "/approvals?status=approved"},
        {"rejected", {demo::kEventBudgetApproval}, "/approvals?status=rejected"},
        {"mine",
         {demo::kContractSealApproval, demo::kCustomerEmailApproval, demo::kArticleApproval},
         "/approvals/mine"},
        {"mine",
         {demo::kContractSealApproval, demo::kCustomerEmailApproval, demo::kArticleApproval},
         "/approvals/mine"}}; // the selected tab loads again
    int mineLoads = 0;
    for (const auto& tab : tabs) {
        // Clearing first leaves only this click's request to count and check.
        s_->server().clearRequests();
        list->findChild<QPushButton*>(QStringLiteral("tab-") + tab.tab)->click();
        // Loading starts during the click itself, before any event loop turn.
        QVERIFY(list->isLoading());
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(cardIds(*list), tab.ids);
        const QList<RecordedRequest> sent = s_->server().requests();
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent[0].rawTarget.endsWith(tab.path), sent[0].rawTarget.constData());
        mineLoads += QLatin1String(tab.tab) == QLatin1String("mine");
    }
    QCOMPARE(mineLoads, 2);
    QCOMPARE(list->selectedTab(), QStringLiteral("mine"));
}

void ApprovalsDialogTest::emptyTabsShowTheirTexts() {
    // With no approvals, every tab must show its own empty text and a count of 0.
    s_->panels.approvals.clear();
    ApprovalsDialog* list = openList();
    QVERIFY(list);
    for (const ApprovalsDialog::Tab& tab : ApprovalsDialog::tabs()) {
        list->selectTab(tab.key);
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(list->noticeText(), tab.emptyText);
        QCOMPARE(list->findChild<QLabel*>("countPill")->text(), QStringLiteral("0 条"));
    }
}

void ApprovalsDialogTest::cardsShowStatusAndTitle() {
    s_->server().reply(
        "GET", "/api/approvals", 200,
        Json::array({Json{{"id", 1}, {"action", "send_email"}, {"de_name", "销售助理"}},
                     Json{{"id", 2}, {"title", "<b>加粗</b>"}, {"description", ""}},
                     Json{{"id", 3}, {"title", "年度合同"}, {"description", "说明"}}}));
    ApprovalsDialog* list = openList();
    QVERIFY(list);
    CardList* cards = list->cardList();
    QVERIFY(cards);
    QCOMPARE(cards->count(), 3);
    // No status reads as pending: its tag and the quick buttons.
    QWidget* first = cards->card(0);
    QCOMPARE(first->findChild<QLabel*>("statusTag")->text(), QStringLiteral("待审批"));
    QVERIFY(first->findChild<QPushButton*>("quickApprove"));
    QCOMPARE(elidedTexts(first, "approvalHeading"), QStringList{QStringLiteral("#1  审批任务")});
    QCOMPARE(
        elidedTexts(first, "approvalMeta").value(0).endsWith(QStringLiteral(" · 发起：销售助理")),
        true);
    QVERIFY(elidedTexts(first, "approvalDescription").isEmpty());
    // Server text is drawn as it is, never as markup.
    QCOMPARE(elidedTexts(cards->card(1), "approvalHeading"),
             QStringList{QStringLiteral("#2  <b>加粗</b>")});
    QVERIFY(elidedTexts(cards->card(1), "approvalDescription").isEmpty());
    QCOMPARE(elidedTexts(cards->card(2), "approvalDescription"),
             QStringList{QStringLiteral("说明")});
    // Item 2 has no date or initiator, so each part of the meta line shows a dash.
    QCOMPARE(elidedTexts(cards->card(1), "approvalMeta"),
             QStringList{QStringLiteral("— · 发起：—")});
}

void ApprovalsDialogTest::quickDecisionSendsNoReasonAndReloads() {
    ApprovalsDialog* list = openList();
    QVERIFY(list);
    // cardWith finds the card whose "approvalId" matches. The quick button is inside that card.
    QWidget* card = cardWith(list->cardList(), "approvalId", demo::kLaptopPurchaseApproval);
    QVERIFY(card);
    card->findChild<QPushButton*>("quickApprove")->click();
    QVERIFY(s_->server().waitForRequestsTo(
        "POST", approvalPath(demo::kLaptopPurchaseApproval, "/resolve"), 1));
    const RecordedRequest sent =
        s_->server().requestsTo("POST", approvalPath(demo::kLaptopPurchaseApproval, "/resolve"))[0];
    // A quick decision sends only the decision, with no reason key at all.
    QCOMPARE(sent.bodyKeys(), (std::vector<std::string>{"decision"}));
    QCOMPARE(jsonText(*sent.json()), QStringLiteral(R"({"decision":"approved"})"));
    // The list reloads after the resolve, and the approved item drops out of the pending tab.
    QTRY_COMPARE(cardIds(*list),
                 (QList<qint64>{demo::kContractSealApproval, demo::kCustomerEmailApproval}));
    // A quick decision that succeeded says nothing.
    QVERIFY(!list->messageBar()->isShowing());

    cardWith(list->cardList(), "approvalId", demo::kCustomerEmailApproval)
        ->findChild<QPushButton*>("quickReject")
        ->click();
    QVERIFY(s_->server().waitForRequestsTo(
        "POST", approvalPath(demo::kCustomerEmailApproval, "/resolve"), 1));
    QCOMPARE(
        jsonText(*s_->server()
                      .requestsTo("POST", approvalPath(demo::kCustomerEmailApproval, "/resolve"))[0]
                      .json()),
        QStringLiteral(R"({"decision":"rejected"})"));
    // A quick reject reloads the same way, leaving one pending item.
    QTRY_COMPARE(cardIds(*list), (QList<qint64>{demo::kContractSealApproval}));
}

void ApprovalsDialogTest::aSlowTabReplyNeverReplacesTheNewerTab() {
    // Both tabs use one route. The status query picks id 1 for pending, delayed 600 ms, and id 2
    // at once for the others.
    s_->server().on("GET", "/api/approvals", [](const RecordedRequest& request) {
        // The pending list answers late; the others at once.
        Json list = Json::array({Json{{"id", request.queryValue("status") == "pending" ? 1 : 2}}});
        FakeResponse response = FakeResponse::json(200, list);
        return request.queryValue("status") == "pending" ? response.withDelay(600) : response;
    });
    list_ = std::make_unique<ApprovalsDialog>(s_->app());
    list_->open();
    // The first load, for the pending tab, has reached the server and waits on its delayed reply.
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/approvals", 1));
    list_->findChild<QPushButton*>("tab-approved")->click();
    QTRY_VERIFY(!list_->isLoading());
    QCOMPARE(cardIds(*list_), QList<qint64>{2});
    // The pending reply arrives and is dropped.
    QTest::qWait(900);
    QCOMPARE(cardIds(*list_), QList<qint64>{2});
    QCOMPARE(list_->selectedTab(), QStringLiteral("approved"));
}

void ApprovalsDialogTest::listFailuresAreShownAsFailures_data() {
    // Shared failure rows. The text passed in is what one of the rows expects to be shown.
    addLoadFailureRows("无权查看");
}

void ApprovalsDialogTest::listFailuresAreShownAsFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    // failLoads makes the list route answer with the row's status and body.
    s_->failLoads("/api/approvals", status, body);
    ApprovalsDialog* list = openList();
    QVERIFY(list);
    QVERIFY(list->approvals().isEmpty());
    const QString mismatch = loadFailureMismatch(list->noticeText(), shown);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // A failed load must not read as an empty pending tab.
    QVERIFY(list->noticeText() != ApprovalsDialog::tabs()[0].emptyText);
}

void ApprovalsDialogTest::quickDecisionFailureShowsTheMessage() {
    ApprovalsDialog* list = openList();
    QVERIFY(list);
    // A 200 reply whose body carries an error field still counts as a failure.
    s_->server().reply("POST", approvalPath(demo::kLaptopPurchaseApproval, "/resolve"), 200,
                       Json{{"error", "该审批已处理"}});
    cardWith(list->cardList(), "approvalId", demo::kLaptopPurchaseApproval)
        ->findChild<QPushButton*>("quickApprove")
        ->click();
    QTRY_VERIFY(list->messageBar()->isShowing());
    QCOMPARE(list->messageBar()->text(), QStringLiteral("操作失败：该审批已处理"));
    // A failed decision does not reload, so all three items stay.
    QCOMPARE(cardIds(*list),
             (QList<qint64>{demo::kLaptopPurchaseApproval, demo::kContractSealApproval,
                            demo::kCustomerEmailApproval}));
}

void ApprovalsDialogTest::replyAfterCloseChangesNothing() {
    // Every list load answers after 300 ms. The dialog is closed well before that.
    s_->server().on("GET", "/api/approvals", [](const RecordedRequest&) {
        return FakeResponse::json(200, Json::array({Json{{"id", 1}}})).withDelay(300);
    });
    list_ = std::make_unique<ApprovalsDialog>(s_->app());
    list_->open();
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/approvals", 1));
    list_->reject();
    // 600 ms lets the reply arrive after the close. It must leave the list empty and the loading
    // state shown.
    QTest::qWait(600);
    QVERIFY(list_->approvals().isEmpty());
    QVERIFY(list_->isLoadingShown());
    // A dialog that goes while its load runs leaves nothing waiting (the leak check sees it).
    list_->open();
    list_.reset();
    QTest::qWait(400);
}

void ApprovalsDialogTest::threadShowsBlocksByStatus_data() {
    // The block column names the widget expected in the body ("" for none), blockText is a text it
    // must contain, and decision says whether the decision section appears.
    QTest::addColumn<QByteArray>("approval");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("blockText");
    QTest::addColumn<bool>("decision");
    // With no status the item is pending, and canApprove true gives it the decision section.
    QTest::newRow("no status") << QByteArray(R"({"id":7,"canApprove":true})") << "待审批"
                               << ""
                               << "" << true;
    QTest::newRow("pending without the right")
        << QByteArray(R"({"id":7,"status":"pending","canApprove":false})") << "待审批"
        << ""
        << "" << false;
    QTest::newRow("revision with reason")
        << QByteArray(R"({"id":7,"status":"revision","meta":{"returnReason":"补充发票"}})")
        << "退回补充"
        << "revisionBlock"
        << "补充发票" << false;
    QTest::newRow("revision without reason")
        << QByteArray(R"({"id":7,"status":"revision","meta":{"returnReason":""}})") << "退回补充"
        << ""
        << "" << false;
    // An unrecognised status gets the same tag as "revision", but its reason block is not shown.
    QTest::newRow("unknown status")
        << QByteArray(R"({"id":7,"status":"archived","meta":{"returnReason":"x"}})") << "退回补充"
        << ""
        << "" << false;
    QTest::newRow("rejected with reason")
        << QByteArray(
               R"({"id":7,"status":"rejected","meta":{"rejectedBy":{"name":"admin","reason":"超预算"}}})")
        << "已拒绝"
        << "rejectionBlock"
        << "admin：超预算" << false;
    // meta sent as a JSON string is read too, but with no reason there is no rejection block.
    QTest::newRow("rejected as meta text without reason")
        << QByteArray(
               R"({"id":7,"status":"rejected","meta":"{\"rejectedBy\":{\"name\":\"admin\"}}"})")
        << "已拒绝"
        << ""
        << "" << false;
    // Without a rejecter's name, the block puts a generic approver label before the reason.
    QTest::newRow("rejected by nobody named")
        << QByteArray(R"({"id":7,"status":"rejected","meta":{"rejectedBy":{"reason":"不合规"}}})")
        << "已拒绝"
        << "rejectionBlock"
        << "审批人：不合规" << false;
}

void ApprovalsDialogTest::threadShowsBlocksByStatus() {
    QFETCH(QByteArray, approval);
    QFETCH(QString, tag);
    QFETCH(QString, block);
    QFETCH(QString, blockText);
    QFETCH(bool, decision);
    // The panel data is replaced by this one approval, loaded as id 7.
    s_->panels.approvals = {Json::parse(approval.toStdString())};
    ApprovalThreadDialog* thread = openThread(7);
    QVERIFY(thread);
    QWidget* body = thread->body();
    QVERIFY(body);
    QCOMPARE(labelTexts(body, "statusTag").value(0), tag);
    // The title row carries the tag too, once loaded.
    QCOMPARE(thread->findChildren<QLabel*>("statusTag").size(), 2);
    QCOMPARE(labelTexts(body, "approvalTitle"), QStringList{QStringLiteral("#7")});
    // Each block is present only when the row names it. When present, one of its labels must carry
    // blockText.
    for (const char* name : {"revisionBlock", "rejectionBlock"}) {
        QWidget* found = body->findChild<QWidget*>(name);
        QCOMPARE(found != nullptr, block == QLatin1String(name));
        if (found) {
            QStringList texts;
            for (QLabel* label : found->findChildren<QLabel*>())
                texts << label->text();
            QVERIFY2(texts.contains(blockText), qPrintable(texts.join('|')));
        }
    }
    QCOMPARE(body->findChild<QWidget*>("decisionSection") != nullptr, decision);
}

void ApprovalsDialogTest::threadCommentsAndDecides() {
    ApprovalsDialog* list = openList();
    QVERIFY(list);
    // Clicking a card opens the thread as a child of the list, which findChild then finds.
    clickWidget(cardWith(list->cardList(), "approvalId", demo::kLaptopPurchaseApproval));
    auto* thread = list->findChild<ApprovalThreadDialog*>();
    QVERIFY(thread);
    QTRY_VERIFY(!thread->isLoading() && thread->body());
    QCOMPARE(labelTexts(thread->body(), "commentAuthor"), QStringList{QStringLiteral("李娜")});
    QCOMPARE(labelTexts(thread->body(), "approvalTitle"),
             QStringList{QStringLiteral("采购申请：20 台办公笔记本")});

    // The comment is sent trimmed of its outer blanks and newline, with content as its only key.
    thread->commentInput()->setPlainText(QStringLiteral("  同意 @李娜 \n"));
    thread->findChild<QPushButton*>("sendComment")->click();
    QVERIFY(s_->server().waitForRequestsTo(
        "POST", approvalPath(demo::kLaptopPurchaseApproval, "/comments"), 1));
    QCOMPARE(jsonText(*s_->server()
                           .requestsTo("POST",
                                       approvalPath(demo::kLaptopPurchaseApproval, "/comments"))[0]
                           .json()),
             QStringLiteral(R"({"content":"同意 @李娜"})"));
    // After the send, the thread reloads and shows the demo comment plus the new one. The input is
    // cleared and the button enabled again.
    QTRY_COMPARE(labelTexts(thread->body(), "commentContent").size(), 2);
    QCOMPARE(thread->commentInput()->toPlainText(), QString());
    QVERIFY(!thread->isSendingComment());
    QVERIFY(thread->findChild<QPushButton*>("sendComment")->isEnabled());

    thread->reasonInput()->setPlainText(QStringLiteral(" 预算超支 "));
    thread->findChild<QPushButton*>("reject")->click();
    QVERIFY(s_->server().waitForRequestsTo(
        "POST", approvalPath(demo::kLaptopPurchaseApproval, "/resolve"), 1));
    const RecordedRequest decided =
        s_->server().requestsTo("POST", approvalPath(demo::kLaptopPurchaseApproval, "/resolve"))[0];
    QCOMPARE(decided.bodyKeys(), (std::vector<std::string>{"decision", "reason"}));
    QCOMPARE(jsonText(*decided.json()),
             QStringLiteral(R"({"decision":"rejected","reason":"预算超支"})"));
    // Loaded again: rejected, with its block, and no decision any more.
    QTRY_VERIFY(thread->approval() && thread->approval()->status == QStringLiteral("rejected") &&
                !thread->isLoading());
    QVERIFY(!thread->body()->findChild<QWidget*>("decisionSection"));
    QVERIFY(thread->body()->findChild<QWidget*>("rejectionBlock"));
    QCOMPARE(thread->reasonInput()->toPlainText(), QStringLiteral(" 预算超支 "));

    // The list loads again once the thread closes.
    s_->server().clearRequests();
    thread->reject();
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/approvals", 1));
    QTRY_COMPARE(cardIds(*list),
                 (QList<qint64>{demo::kContractSealApproval, demo::kCustomerEmailApproval}));
}

void ApprovalsDialogTest::blankCommentSendsNothing() {
    ApprovalThreadDialog* thread = openThread(demo::kContractSealApproval);
    QVERIFY(thread);
    // Blanks and newlines only: nothing is sent, the text stays and no comment card appears.
    thread->commentInput()->setPlainText(QStringLiteral("   \n "));
    thread->findChild<QPushButton*>("sendComment")->click();
    // 200 ms for a request that would have been sent to reach the server.
    QTest::qWait(200);
    QVERIFY(s_->server()
                .requestsTo("POST", approvalPath(demo::kContractSealApproval, "/comments"))
                .isEmpty());
    QCOMPARE(thread->commentInput()->toPlainText(), QStringLiteral("   \n "));
    QCOMPARE(labelTexts(thread->body(), "commentCard").size(), 0);
}

void ApprovalsDialogTest::commentButtonIsGuardedWhileSending() {
    ApprovalThreadDialog* thread = openThread(demo::kContractSealApproval);
    QVERIFY(thread);
    // The comment reply is held back 400 ms, so the send is still running when the second call is
    // made.
    s_->server().on("POST", approvalPath(demo::kContractSealApproval, "/comments"),
                    [](const RecordedRequest&) {
                        return FakeResponse::json(200, Json{{"ok", true}}).withDelay(400);
                    });
    thread->commentInput()->setPlainText(QStringLiteral("请法务确认"));
    thread->findChild<QPushButton*>("sendComment")->click();
    QVERIFY(thread->isSendingComment());
    QVERIFY(!thread->findChild<QPushButton*>("sendComment")->isEnabled());
    // A direct second call to sendComment, started detached, must be refused while the first is
    // still sending. The request count below stays 1.
    startDetached(lcWorkbench, "a second press", thread->sendComment());
    QTRY_VERIFY(!thread->isSendingComment());
    QCOMPARE(s_->server()
                 .requestsTo("POST", approvalPath(demo::kContractSealApproval, "/comments"))
                 .size(),
             1);
}

void ApprovalsDialogTest::failedCommentKeepsItsText() {
    ApprovalThreadDialog* thread = openThread(demo::kContractSealApproval);
    QVERIFY(thread);
    s_->server().replyText("POST", approvalPath(demo::kContractSealApproval, "/comments"), 500,
                           "boom");
    thread->commentInput()->setPlainText(QStringLiteral("请法务确认"));
    thread->findChild<QPushButton*>("sendComment")->click();
    QTRY_VERIFY(thread->messageBar()->isShowing());
    // The failure text carries the status and the plain body in the form "HTTP 500: boom".
    QCOMPARE(thread->messageBar()->text(), QStringLiteral("评论发送失败：HTTP 500: boom"));
    QCOMPARE(thread->commentInput()->toPlainText(), QStringLiteral("请法务确认"));
    // The button comes back only once the failed call has ended, so this waits for it.
    QTRY_VERIFY(thread->findChild<QPushButton*>("sendComment")->isEnabled());
}

void ApprovalsDialogTest::postedCommentStaysInView() {
    // A thread far taller than the dialog, read half way down.
    for (Json& approval : s_->panels.approvals) {
        if (approval["id"] != demo::kContractSealApproval)
            continue;
        Json comments = Json::array();
        for (int i = 0; i < 14; ++i)
            comments.push_back(
                Json{{"userId", demo::kLina},
                     {"displayName", "李娜"},
                     {"content", utf8(QStringLiteral("第 %1 条意见，").arg(i) +
                                      QStringLiteral("条款需要再看一遍。").repeated(6))},
                     {"mentions", Json::array()}});
        approval["comments"] = comments;
    }
    ApprovalThreadDialog* thread = openThread(demo::kContractSealApproval);
    QVERIFY(thread);
    thread->resize(560, 520);
    const auto scrollOf = [thread] { return qobject_cast<QScrollArea*>(thread->body()); };
    QTRY_VERIFY(scrollOf() && scrollOf()->verticalScrollBar()->maximum() > 600);
    scrollOf()->verticalScrollBar()->setValue(300);
    // The handler appends the comment to the panel data before answering after 300 ms. The reload
    // that follows then returns 15 comments.
    s_->server().on("POST", approvalPath(demo::kContractSealApproval, "/comments"),
                    [this](const RecordedRequest&) {
                        for (Json& approval : s_->panels.approvals) {
                            if (approval["id"] == demo::kContractSealApproval)
                                approval["comments"].push_back(
                                    Json{{"userId", demo::kAdminWang},
                                         {"displayName", "王管理"},
                                         {"content", "已补充附件，请再看"},
                                         {"mentions", Json::array()}});
                        }
                        return FakeResponse::json(200, Json{{"ok", true}}).withDelay(300);
                    });
    thread->commentInput()->setPlainText(QStringLiteral("已补充附件，请再看"));
    thread->findChild<QPushButton*>("sendComment")->click();
    // While it is sent the rebuilt body stays where the reader was.
    QVERIFY(thread->isSendingComment());
    // The body rebuilt during the send keeps the reader's offset of 300.
    QTRY_COMPARE(scrollOf()->verticalScrollBar()->value(), 300);
    QTRY_VERIFY(!thread->isSendingComment());
    // Loaded again, the thread shows the new comment at its end.
    QTRY_COMPARE(labelTexts(thread->body(), "commentContent").last(),
                 QStringLiteral("已补充附件，请再看"));
    // The lambda is called inside the macro's expression, so it runs again on every retry. The
    // check passes once there are 15 cards and the last one lies wholly in the viewport.
    QTRY_VERIFY([&] {
        QScrollArea* scroll = scrollOf();
        const QList<QWidget*> cards = scroll->widget()->findChildren<QWidget*>("commentCard");
        if (cards.size() != 15)
            return false;
        const QRect shown(cards.last()->mapTo(scroll->viewport(), QPoint(0, 0)),
                          cards.last()->size());
        return scroll->viewport()->rect().contains(shown);
    }());
}

void ApprovalsDialogTest::attachmentsOpenOnlyWebLinks_data() {
    QTest::addColumn<QByteArray>("attachment");
    // An empty value means nothing may open. The message bar must then say there is no download
    // link.
    QTest::addColumn<QString>("opened"); // "stored" for the link of the stored demo file
    QTest::newRow("https") << QByteArray(
                                  R"({"name":"a.pdf","url":"https://files.example.com/a.pdf"})")
                           << "https://files.example.com/a.pdf";
    // The upper-case scheme is accepted, and the opened URL compares equal to the lower-case form.
    QTest::newRow("http in capitals")
        << QByteArray(R"({"name":"a.pdf","url":"HTTP://files.example.com/a.pdf"})")
        << "http://files.example.com/a.pdf";
    // A relative url with a key opens the stored file's link instead of the url.
    QTest::newRow("relative with a key")
        << QByteArray(R"({"name":"q.pdf","url":"/uploads/q.pdf","key":"demo/lenovo-quote.pdf"})")
        << "stored";
    QTest::newRow("relative without a key")
        << QByteArray(R"({"name":"q.pdf","url":"/uploads/q.pdf"})") << "";
    // A scheme that only begins like http is another program's.
    QTest::newRow("httpx") << QByteArray(R"({"name":"x","url":"httpx://files.example.com/x"})")
                           << "";
    QTest::newRow("http-foo") << QByteArray(R"({"name":"x","url":"http-foo:run"})") << "";
    QTest::newRow("ftp") << QByteArray(R"({"name":"x","url":"ftp://files.example.com/x"})") << "";
    QTest::newRow("key without a link") << QByteArray(R"({"name":"x","key":"unknown/key"})") << "";
}

void ApprovalsDialogTest::attachmentsOpenOnlyWebLinks() {
    QFETCH(QByteArray, attachment);
    QFETCH(QString, opened);
    // A file the server stores: its link comes from /chat/attachment-url.
    s_->session.chat->uploads.append(FakeChatApi::Upload{
        QStringLiteral("file"), QStringLiteral("联想报价单.pdf"), "application/pdf",
        QByteArrayLiteral("%PDF-1.4\n"), QStringLiteral("demo/lenovo-quote.pdf")});
    Json approval{{"id", 7}, {"status", "pending"}};
    approval["attachments"] = Json::array({Json::parse(attachment.toStdString())});
    s_->panels.approvals = {approval};
    ApprovalThreadDialog* thread = openThread(7);
    QVERIFY(thread);
    auto* tile = thread->body()->findChild<ClickableCard*>("attachmentTile");
    QVERIFY(tile);
    clickWidget(tile);
    if (opened.isEmpty()) {
        QTRY_VERIFY(thread->messageBar()->isShowing());
        QCOMPARE(thread->messageBar()->text(), QStringLiteral("该附件暂无可下载链接"));
        QVERIFY(s_->launcher->opened.isEmpty());
        return;
    }
    QTRY_COMPARE(s_->launcher->opened.size(), 1);
    if (opened == QLatin1String("stored"))
        opened = s_->server().baseUrl() + QStringLiteral("/files/demo%2Flenovo-quote.pdf");
    QCOMPARE(s_->launcher->opened[0], QUrl(opened));
    QVERIFY(!thread->messageBar()->isShowing());
}

void ApprovalsDialogTest::attachmentSizes() {
    ApprovalThreadDialog* thread = openThread(demo::kLaptopPurchaseApproval);
    QVERIFY(thread);
    QStringList names;
    for (ElidedLabel* label : thread->body()->findChildren<ElidedLabel*>("attachmentName"))
        names << label->text();
    // Demo attachments, in order. Sizes are shown in KB with one decimal, so a very small file
    // shows 0.0 KB.
    QCOMPARE(names, (QStringList{QStringLiteral("联想报价单.pdf"), QStringLiteral("采购清单.xlsx"),
                                 QStringLiteral("供应商资质.zip")}));
    QCOMPARE(labelTexts(thread->body(), "attachmentSize"),
             (QStringList{QStringLiteral("178.1 KB"), QStringLiteral("1.5 KB"),
                          QStringLiteral("0.0 KB")}));
    // One attachment has only a name and the other is the number 3. Neither gets a size label,
    // both get a tile, and the nameless one falls back to a generic name.
    s_->panels.approvals = {
        Json{{"id", 7}, {"attachments", Json::array({Json{{"name", "a"}}, 3})}}};
    ApprovalThreadDialog* other = openThread(7);
    QVERIFY(other);
    QVERIFY(labelTexts(other->body(), "attachmentSize").isEmpty());
    QCOMPARE(other->body()->findChildren<ClickableCard*>("attachmentTile").size(), 2);
    QVERIFY(elidedTexts(other->body(), "attachmentName").contains(QStringLiteral("文件")));
}

void ApprovalsDialogTest::threadLoadFailureReplacesTheBody() {
    ApprovalThreadDialog* thread = openThread(demo::kContractSealApproval);
    QVERIFY(thread);
    QVERIFY(thread->body());
    // From here on, loading the item fails with 500 and the body "down".
    s_->server().replyText("GET", approvalPath(demo::kContractSealApproval), 500, "down");
    // A decision made elsewhere fails here, then the reload fails: the failure shows alone.
    s_->server().reply("POST", approvalPath(demo::kContractSealApproval, "/resolve"), 200,
                       Json{{"ok", true}});
    // The decision succeeds, but the reload that follows it fails. The notice then takes the place
    // of the whole body.
    thread->findChild<QPushButton*>("approve")->click();
    QTRY_COMPARE(thread->noticeText(), QStringLiteral("加载失败：HTTP 500: down"));
    QVERIFY(thread->approval()); // kept, but not shown
}

void ApprovalsDialogTest::closingTheThreadReloadsTheList() {
    ApprovalsDialog* list = openList();
    QVERIFY(list);
    // A thread opened through the list. Closing it must make the list load again.
    ApprovalThreadDialog* thread = list->openThread(demo::kCustomerEmailApproval);
    QTRY_VERIFY(!thread->isLoading());
    QPointer<ApprovalThreadDialog> watch(thread);
    s_->server().clearRequests();
    thread->reject();
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/approvals", 1));
    // The thread is deleted after closing, which clears the QPointer.
    QTRY_VERIFY(!watch); // it goes once closed
    // Closed lists do not load again when a thread they opened closes after them.
    ApprovalThreadDialog* second = list->openThread(demo::kCustomerEmailApproval);
    QTRY_VERIFY(!second->isLoading());
    // The list closes first. When its thread closes after it, no list reload may follow.
    list->reject();
    s_->server().clearRequests();
    second->reject();
    // 200 ms for any reload request to reach the server before checking that none came.
    QTest::qWait(200);
    QVERIFY(s_->server().requestsTo("GET", "/api/approvals").isEmpty());
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(ApprovalsDialogTest)
#include "tst_approvals_dialog.moc"
