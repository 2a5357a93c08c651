// The task board and the task detail, clicked and typed through against the fake server's
// panel data.

#include "panels/card_list.h"
#include "panels/panel_widgets.h"
#include "panels/task_board_dialog.h"
#include "panels/task_detail_dialog.h"
#include "support/demo_ids.h"
#include "support/panel_session.h"
#include "ui/message_dialog.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/message_bar_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// An approval's route: "/api/approvals/<id>" and then `rest`.
QString approvalPath(qint64 id, const char* rest = "") {
    // For example, approvalPath(12, "/resolve") gives "/api/approvals/12/resolve".
    return QStringLiteral("/api/approvals/%1").arg(id) + QLatin1String(rest);
}

QString taskCancelPath(qint64 id) {
    return QStringLiteral("/api/tasks/%1/cancel").arg(id);
}

QList<qint64> idsOf(const QList<TaskCard>& cards) {
    QList<qint64> ids;
    for (const TaskCard& card : cards)
        ids << card.id;
    return ids;
}

// Reads the taskId property of each card in that column's list. columnList returns null for a
// column shown as empty, and the loop condition then gives an empty list.
QList<qint64> columnIds(TaskBoardDialog& board, const QString& key) {
    QList<qint64> ids;
    CardList* list = board.columnList(key);
    for (int i = 0; list && i < list->count(); ++i)
        ids << list->card(i)->property("taskId").toLongLong();
    return ids;
}

// Each chip's accessible name holds its label and value separated by two spaces; the tests compare
// against that text.
QStringList chipTexts(QWidget* root) {
    QStringList texts;
    for (QWidget* chip : root->findChildren<QWidget*>("metaChip"))
        texts << chip->accessibleName();
    return texts;
}

} // namespace

// A fresh PanelSession is made for each test. openedSessions_ records the ids the board's
// open-chat callback receives, so tests can check that a chat was asked for without opening one.
class TaskBoardTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void columnsHoldTheirCards();
    void searchLoadsOnceAfterTheLastKeystroke();
    void anOlderSearchAnsweredLastIsDropped();
    void quickDecisionOnlyOnApprovalCards();
    void quickDecisionWithAnUnreadableApprovalId();
    void boardFailuresAreShownAsFailures_data();
    void boardFailuresAreShownAsFailures();
    void detailShowsFactsPayloadAndApproval();
    void detailNotesTheUsersRight_data();
    void detailNotesTheUsersRight();
    void detailDecidesWithoutReason();
    void detailApprovalFailure();
    void cancelAsksFirst();
    void cancelErrors_data();
    void cancelErrors();
    void openingTheChatClosesBothDialogs();

private:
    TaskBoardDialog* openBoard();
    TaskDetailDialog* openDetail(TaskBoardDialog& board, qint64 taskId);

    std::unique_ptr<PanelSession> s_;
    std::unique_ptr<TaskBoardDialog> board_;
    QList<qint64> openedSessions_;
};

void TaskBoardTest::init() {
    s_ = std::make_unique<PanelSession>();
    openedSessions_.clear();
}

// The board was built from s_->app(), so it is released before the session.
void TaskBoardTest::cleanup() {
    board_.reset();
    s_.reset();
}

// Opens the board and waits up to 10 seconds for the first load to finish. On timeout it returns
// nullptr, so the caller's QVERIFY fails.
TaskBoardDialog* TaskBoardTest::openBoard() {
    board_ = std::make_unique<TaskBoardDialog>(s_->app(),
                                               [this](qint64 id) { openedSessions_.append(id); });
    board_->open();
    if (!QTest::qWaitFor([&] { return !board_->isLoading(); }, 10000))
        return nullptr;
    return board_.get();
}

// Searches each column for the task's card and clicks it. The detail dialog it opens is found as a
// child of the board. Returns nullptr when no column holds the task.
TaskDetailDialog* TaskBoardTest::openDetail(TaskBoardDialog& board, qint64 taskId) {
    for (const TaskBoardDialog::Column& column : TaskBoardDialog::columns()) {
        if (QWidget* tile = cardWith(board.columnList(column.key), "taskId", taskId)) {
            clickWidget(tile);
            return board.findChild<TaskDetailDialog*>();
        }
    }
    return nullptr;
}

void TaskBoardTest::columnsHoldTheirCards() {
    // This queued task is counted in the pill (8), but it lies in no column.
    s_->panels.tasks.append(Json{{"id", 299}, {"title", "排队中"}, {"status", "queued"}});
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    QCOMPARE(columnIds(*board, "running"),
             (QList<qint64>{demo::kSalesLeadsTask, demo::kContractPaymentTask}));
    QCOMPARE(columnIds(*board, "waiting_approval"),
             (QList<qint64>{demo::kLaptopPurchaseTask, demo::kContractSealTask}));
    QCOMPARE(columnIds(*board, "done"), QList<qint64>{demo::kWeeklyBriefTask});
    QCOMPARE(columnIds(*board, "cancelled"),
             (QList<qint64>{demo::kPriceWatchTask, demo::kCrmSyncTask}));
    // In no column, yet counted.
    QCOMPARE(board->findChild<QLabel*>("countPill")->text(), QStringLiteral("8 条"));
    QWidget* failed = cardWith(board->columnList("cancelled"), "taskId", demo::kCrmSyncTask);
    // Failed tasks share the cancelled column but carry their own tag.
    QCOMPARE(failed->findChild<QLabel*>("statusTag")->text(), QStringLiteral("失败"));
    QWidget* cancelled = cardWith(board->columnList("cancelled"), "taskId", demo::kPriceWatchTask);
    QCOMPARE(cancelled->findChild<QLabel*>("statusTag")->text(), QStringLiteral("已取消"));
    QWidget* running = cardWith(board->columnList("running"), "taskId", demo::kSalesLeadsTask);
    QCOMPARE(running->findChild<QLabel*>("priorityChip")->text(), QStringLiteral("优先级 高"));
    QCOMPARE(running->findChild<ElidedLabel*>("taskSource")->text(),
             QStringLiteral("数字员工目标 · DE#%1").arg(demo::kSalesAssistantXiaolin));
    // The bar's scale is 0..1000. A progress of 150 reaches 1000 in the detail test, consistent
    // with progressShare times 1000.
    QCOMPARE(running->findChild<QProgressBar*>("taskProgress")->value(), 600);

    // New data holding one done task. Typing then clearing the field starts a reload with empty
    // text. The running column then shows its empty label and has no CardList.
    s_->panels.tasks = {Json{{"id", 1}, {"status", "done"}}};
    board->searchField()->setText(QStringLiteral("x"));
    board->searchField()->clear();
    QTRY_COMPARE(idsOf(board->cards()), QList<qint64>{1});
    QTRY_VERIFY(!board->isLoading());
    auto* none = board->findChild<QWidget*>("column-running")->findChild<QLabel*>("columnEmpty");
    QCOMPARE(none->text(), QStringLiteral("暂无"));
    QVERIFY(none->isVisibleTo(board));
    QVERIFY(!board->columnList("running"));
}

void TaskBoardTest::searchLoadsOnceAfterTheLastKeystroke() {
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    s_->server().clearRequests();
    // Three quick edits lead to a single GET, sent after the last one. The query is trimmed before
    // it is sent.
    for (const QString& text :
         {QStringLiteral("采"), QStringLiteral("采购"), QStringLiteral(" 采购 ")})
        board->searchField()->setText(text);
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/tasks", 1));
    QTRY_VERIFY(!board->isLoading());
    QTest::qWait(100);
    const QList<RecordedRequest> sent = s_->server().requestsTo("GET", "/api/tasks");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].queryValue("q"), QStringLiteral("采购")); // trimmed
    QCOMPARE(idsOf(board->cards()), QList<qint64>{demo::kLaptopPurchaseTask});

    // Blanks search nothing: every task, without a query.
    s_->server().clearRequests();
    // Whitespace-only text sends no query string at all, and all seven default tasks return.
    board->searchField()->setText(QStringLiteral("   "));
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/tasks", 1));
    QVERIFY(!s_->server().requestsTo("GET", "/api/tasks")[0].rawTarget.contains('?'));
    QTRY_COMPARE(board->cards().size(), 7);
}

void TaskBoardTest::anOlderSearchAnsweredLastIsDropped() {
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    // A query for the older text answers after 600 ms with task 1. Any other query answers at once
    // with task 2, so the second search's reply arrives first.
    s_->server().on("GET", "/api/tasks", [](const RecordedRequest& request) {
        const bool older = request.queryValue("q") == QStringLiteral("远航");
        const qint64 id = older ? 1 : 2;
        FakeResponse response = FakeResponse::json(
            200, Json{{"cards", Json::array({Json{{"id", id}, {"status", "running"}}})}});
        return older ? response.withDelay(600) : response;
    });
    s_->server().clearRequests();
    board->searchField()->setText(QStringLiteral("远航"));
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/tasks", 1));
    board->searchField()->setText(QStringLiteral("周报"));
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/tasks", 2));
    QTRY_COMPARE(idsOf(board->cards()), QList<qint64>{2});
    // After 900 ms the delayed reply has come, but the board still shows task 2. Only the reply to
    // the latest search is applied.
    QTest::qWait(900); // the older reply has come by now
    QCOMPARE(idsOf(board->cards()), QList<qint64>{2});
    QCOMPARE(columnIds(*board, "running"), QList<qint64>{2});
}

void TaskBoardTest::quickDecisionOnlyOnApprovalCards() {
    // A goal that waits with a source id of its own, which is also an approval's id.
    s_->panels.tasks.append(Json{{"id", 290},
                                 {"source_type", "goal"},
                                 {"source_id", std::to_string(demo::kContractSealApproval)},
                                 {"title", "等待确认的目标"},
                                 {"status", "waiting_approval"}});
    // The goal's source_id equals a real approval id. It still gets no quick buttons, and calling
    // resolve directly sends nothing for that approval.
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    QWidget* goal = cardWith(board->columnList("waiting_approval"), "taskId", 290);
    QVERIFY(goal);
    QVERIFY(!goal->findChild<QPushButton*>("quickApprove"));
    QVERIFY(!goal->findChild<QPushButton*>("quickReject"));
    // Sent anyway (a stale card), it resolves nothing.
    TaskCard card;
    card.id = 290;
    card.sourceType = QStringLiteral("goal");
    card.sourceId = QString::number(demo::kContractSealApproval);
    card.status = QStringLiteral("waiting_approval");
    // QCoro::waitFor drives the resolve coroutine to completion before the assertion.
    QCoro::waitFor(board->resolve(card, QStringLiteral("approved")));
    QVERIFY(s_->server()
                .requestsTo("POST", approvalPath(demo::kContractSealApproval, "/resolve"))
                .isEmpty());

    QWidget* approval =
        cardWith(board->columnList("waiting_approval"), "taskId", demo::kLaptopPurchaseTask);
    // The quick button posts exactly {"decision":"approved"} to the task's approval, shows the
    // message bar and reloads the board.
    approval->findChild<QPushButton*>("quickApprove")->click();
    QVERIFY(s_->server().waitForRequestsTo(
        "POST", approvalPath(demo::kLaptopPurchaseApproval, "/resolve"), 1));
    QCOMPARE(jsonText(*s_->server()
                           .requestsTo("POST",
                                       approvalPath(demo::kLaptopPurchaseApproval, "/resolve"))[0]
                           .json()),
             QStringLiteral(R"({"decision":"approved"})"));
    QTRY_VERIFY(board->messageBar()->isShowing());
    QCOMPARE(board->messageBar()->text(), QStringLiteral("已通过"));
    // Loaded again: the approved task is done.
    QTRY_COMPARE(columnIds(*board, "done"),
                 (QList<qint64>{demo::kLaptopPurchaseTask, demo::kWeeklyBriefTask}));
    // Even after the reload, nothing was ever posted for the goal's look-alike approval id.
    QVERIFY(s_->server()
                .requestsTo("POST", approvalPath(demo::kContractSealApproval, "/resolve"))
                .isEmpty());
}

void TaskBoardTest::quickDecisionWithAnUnreadableApprovalId() {
    // "ap-9" is not decimal. The quick buttons still appear, but a click only shows the bar
    // message and sends no request.
    s_->panels.tasks = {Json{{"id", 1},
                             {"source_type", "approval"},
                             {"source_id", "ap-9"},
                             {"status", "waiting_approval"}}};
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    s_->server().clearRequests();
    cardWith(board->columnList("waiting_approval"), "taskId", 1)
        ->findChild<QPushButton*>("quickReject")
        ->click();
    QTRY_VERIFY(board->messageBar()->isShowing());
    QCOMPARE(board->messageBar()->text(), QStringLiteral("无法解析审批 ID"));
    QTest::qWait(100);
    QVERIFY(s_->server().requests().isEmpty());
}

void TaskBoardTest::boardFailuresAreShownAsFailures_data() {
    addLoadFailureRows("board_disabled");
}

void TaskBoardTest::boardFailuresAreShownAsFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    // The tasks GET fails with the row's status and body. The board must have no cards, no running
    // list and a notice matching the row.
    s_->failLoads("/api/tasks", status, body);
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    QVERIFY(board->cards().isEmpty());
    QVERIFY(!board->columnList("running"));
    const QString mismatch = loadFailureMismatch(board->noticeText(), shown);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TaskBoardTest::detailShowsFactsPayloadAndApproval() {
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    TaskDetailDialog* detail = openDetail(*board, demo::kLaptopPurchaseTask);
    QVERIFY(detail);
    QCOMPARE(detail->titleLabel()->text(),
             QStringLiteral("🗂 任务 #%1").arg(demo::kLaptopPurchaseTask));
    // The approval is fetched after the detail opens, so the test polls until it arrives.
    QTRY_VERIFY(detail->approval());
    QWidget* body = detail->body();
    const QStringList chips = chipTexts(body->findChild<QWidget*>("taskSummary"));
    QCOMPARE(chips.mid(0, 4),
             (QStringList{QStringLiteral("来源  审批任务"), QStringLiteral("优先级  高"),
                          QStringLiteral("数字员工  DE#%1").arg(demo::kFinanceClerkAcheng),
                          QStringLiteral("负责人  U#%1").arg(demo::kLina)}));
    // The first four chips come in a fixed order. With no due time, the fifth and last is the
    // creation time, whose year starts with 20.
    QCOMPARE(chips.size(), 5); // no due time; created
    QVERIFY(chips[4].startsWith(QStringLiteral("创建  20")));
    QStringList payload;
    for (QLabel* value : body->findChildren<QLabel*>("payloadValue"))
        payload << value->accessibleName();
    QCOMPARE(payload,
             (QStringList{QStringLiteral("原因  销售新人入职"), QStringLiteral("优先级  高")}));
    const QStringList approvalChips = chipTexts(body->findChild<QWidget*>("approvalSection"));
    QCOMPARE(approvalChips,
             (QStringList{QStringLiteral("动作  创建订单"), QStringLiteral("状态  pending"),
                          QStringLiteral("发起  采购助理小智")}));
    // A pending approval the user may decide shows no note, and all three action buttons are
    // visible.
    QVERIFY(!body->findChild<QLabel*>("approvalNote"));
    QVERIFY(detail->approveButton()->isVisible());
    QVERIFY(detail->rejectButton()->isVisible());
    QVERIFY(detail->cancelButton()->isVisible());

    // A card whose progress lies outside 0..100, without a created time, with a JSON text payload.
    detail->reject();
    s_->panels.tasks = {Json{{"id", 5},
                             {"status", "done"},
                             {"progress", 150},
                             {"due_at", ""},
                             {"canCancel", true},
                             {"payload", R"({"priority":"high","note":"null","owner":"x"})"}}};
    board->searchField()->setText(QStringLiteral(" "));
    QTRY_COMPARE(idsOf(board->cards()), QList<qint64>{5});
    QTRY_VERIFY(!board->isLoading());
    TaskDetailDialog* second = openDetail(*board, 5);
    QVERIFY(second);
    QTRY_VERIFY(second->isVisible());
    // The bar is clamped to 1000, while the percent label shows the raw 150%.
    QCOMPARE(second->body()->findChild<QProgressBar*>("taskProgress")->value(), 1000);
    QCOMPARE(second->body()->findChild<QLabel*>("taskPercent")->text(), QStringLiteral("150%"));
    const QStringList facts = chipTexts(second->body());
    // An empty due_at gives no due chip, and a missing created time shows a placeholder.
    QVERIFY(!facts.join('|').contains(QStringLiteral("截止")));
    QVERIFY(facts.contains(QStringLiteral("创建  —")));
    // The text payload is parsed; only the priority row survives, as in the payload-rows test.
    QCOMPARE(second->body()->findChildren<QLabel*>("payloadValue").size(), 1);
    // A done task hides the cancel button even though canCancel is true.
    QVERIFY(!second->cancelButton()->isVisible()); // done
    QVERIFY(!second->approveButton()->isVisible());
}

// Each row names an approval in the fake data and expects either a note or the decide buttons: the
// note is empty exactly when the buttons show.
void TaskBoardTest::detailNotesTheUsersRight_data() {
    QTest::addColumn<QString>("approvalId");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("buttons");
    QTest::newRow("pending, may decide")
        << QString::number(demo::kLaptopPurchaseApproval) << "" << true;
    QTest::newRow("pending, may not decide")
        << QString::number(demo::kCustomerEmailApproval) << "你没有直接审批权限" << false;
    QTest::newRow("decided") << QString::number(demo::kTravelExpenseApproval)
                             << "当前状态无需你审批" << false;
}

void TaskBoardTest::detailNotesTheUsersRight() {
    QFETCH(QString, approvalId);
    QFETCH(QString, note);
    QFETCH(bool, buttons);
    s_->panels.tasks = {Json{{"id", 1},
                             {"source_type", "approval"},
                             {"source_id", utf8(approvalId)},
                             {"status", "waiting_approval"}}};
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    // The board offers its quick buttons whatever the user's right.
    QVERIFY(cardWith(board->columnList("waiting_approval"), "taskId", 1)
                ->findChild<QPushButton*>("quickApprove"));
    TaskDetailDialog* detail = openDetail(*board, 1);
    QVERIFY(detail);
    QTRY_VERIFY(detail->approval() && !detail->isLoadingApproval());
    auto* shown = detail->body()->findChild<QLabel*>("approvalNote");
    // An absent note label counts as empty text.
    QCOMPARE(shown ? shown->text() : QString(), note);
    QCOMPARE(detail->approveButton()->isVisible(), buttons);
    QCOMPARE(detail->rejectButton()->isVisible(), buttons);
}

void TaskBoardTest::detailDecidesWithoutReason() {
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    TaskDetailDialog* detail = openDetail(*board, demo::kContractSealTask);
    QVERIFY(detail);
    QTRY_VERIFY(detail->approval());
    s_->server().clearRequests();
    // Rejecting asks for no reason. While the request is in flight, isDeciding is set and approve
    // is disabled.
    detail->rejectButton()->click();
    QVERIFY(detail->isDeciding());
    QVERIFY(!detail->approveButton()->isEnabled());
    QVERIFY(s_->server().waitForRequestsTo(
        "POST", approvalPath(demo::kContractSealApproval, "/resolve"), 1));
    QCOMPARE(
        jsonText(*s_->server()
                      .requestsTo("POST", approvalPath(demo::kContractSealApproval, "/resolve"))[0]
                      .json()),
        QStringLiteral(R"({"decision":"rejected"})"));
    // After the reply, the message shows, the approval's status is updated in place and the decide
    // buttons hide.
    QTRY_VERIFY(!detail->isDeciding());
    QCOMPARE(detail->messageBar()->text(), QStringLiteral("已拒绝"));
    QCOMPARE(detail->approval()->status, QStringLiteral("rejected"));
    QVERIFY(!detail->approveButton()->isVisible());
    // The card stays as the board handed it over.
    QCOMPARE(detail->card().status, QStringLiteral("waiting_approval"));
    // Exactly one GET of the approval: the decision does not trigger a refetch.
    QCOMPARE(s_->server().requestsTo("GET", approvalPath(demo::kContractSealApproval)).size(), 1);
}

void TaskBoardTest::detailApprovalFailure() {
    // The approval GET answers 500 with "down". The detail shows that status text in its error
    // label and hides the decide buttons.
    s_->server().replyText("GET", approvalPath(demo::kLaptopPurchaseApproval), 500, "down");
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    TaskDetailDialog* detail = openDetail(*board, demo::kLaptopPurchaseTask);
    QVERIFY(detail);
    QTRY_VERIFY(detail->body()->findChild<QLabel*>("approvalError"));
    QCOMPARE(detail->body()->findChild<QLabel*>("approvalError")->text(),
             QStringLiteral("审批信息加载失败：HTTP 500: down"));
    QVERIFY(!detail->approveButton()->isVisible());
}

void TaskBoardTest::cancelAsksFirst() {
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    TaskDetailDialog* detail = openDetail(*board, demo::kSalesLeadsTask);
    QVERIFY(detail);
    // The QPointer becomes null once the detail is deleted, which is how the test sees the dialog
    // go.
    QPointer<TaskDetailDialog> watch(detail);
    detail->cancelButton()->click();
    auto* box = detail->findChild<MessageDialog*>("cancelConfirmation");
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("确认取消任务？"));
    // Answering no closes the box without posting a cancel.
    box->findChild<QPushButton*>("confirmNo")->click();
    QTest::qWait(100);
    QVERIFY(s_->server().requestsTo("POST", taskCancelPath(demo::kSalesLeadsTask)).isEmpty());

    detail->cancelButton()->click();
    QTRY_VERIFY(detail->findChild<MessageDialog*>("cancelConfirmation"));
    s_->server().clearRequests();
    detail->findChild<MessageDialog*>("cancelConfirmation")
        ->findChild<QPushButton*>("confirmYes")
        ->click();
    QVERIFY(s_->server().waitForRequestsTo("POST", taskCancelPath(demo::kSalesLeadsTask), 1));
    // The cancel POST sends an empty JSON object as its body.
    QCOMPARE(s_->server().requestsTo("POST", taskCancelPath(demo::kSalesLeadsTask))[0].body,
             QByteArray("{}"));
    // The detail goes; the board says so and loads again.
    QTRY_VERIFY(!watch);
    QCOMPARE(board->messageBar()->text(), QStringLiteral("已取消任务"));
    QVERIFY(board->messageBar()->isShowing());
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/tasks", 1));
    // After the reload, the cancelled task leads the cancelled column.
    QTRY_COMPARE(columnIds(*board, "cancelled"),
                 (QList<qint64>{demo::kSalesLeadsTask, demo::kPriceWatchTask, demo::kCrmSyncTask}));
}

// An error key in a 409 body and one in a 200 body map to their messages. ok false maps to an
// unknown-error text, and 500 to a generic prefix with the status text.
void TaskBoardTest::cancelErrors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("terminal in a status")
        << 409 << QByteArray(R"({"error":"already_terminal"})") << "任务已处于终态，无法取消";
    QTest::newRow("refused in the reply")
        << 200 << QByteArray(R"({"error":"no_permission"})") << "无权限取消该任务";
    QTest::newRow("ok false") << 200 << QByteArray(R"({"ok":false})") << "取消失败：未知错误";
    QTest::newRow("500") << 500 << QByteArray("oops") << "取消失败：HTTP 500: oops";
}

void TaskBoardTest::cancelErrors() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    TaskDetailDialog* detail = openDetail(*board, demo::kContractPaymentTask);
    QVERIFY(detail);
    // The cancel reply is scripted with the row's status and body, sent as JSON.
    s_->server().replyText("POST", taskCancelPath(demo::kContractPaymentTask), status, body,
                           "application/json");
    // startDetached runs the cancel coroutine without awaiting it, so the in-flight state can be
    // checked. isCancelling is already set on return.
    startDetached(lcWorkbench, "cancelling", detail->cancel());
    QVERIFY(detail->isCancelling());
    QVERIFY(!detail->cancelButton()->isEnabled());
    QTRY_VERIFY(!detail->isCancelling());
    QCOMPARE(detail->messageBar()->text(), shown);
    // On failure the detail stays open and the cancel button is enabled again.
    QVERIFY(detail->isVisible());
    QVERIFY(detail->cancelButton()->isEnabled());
}

void TaskBoardTest::openingTheChatClosesBothDialogs() {
    TaskBoardDialog* board = openBoard();
    QVERIFY(board);
    TaskDetailDialog* detail = openDetail(*board, demo::kSalesLeadsTask);
    QVERIFY(detail);
    QPointer<TaskDetailDialog> watch(detail);
    s_->server().clearRequests();
    // The click hands the chat id to the callback synchronously, hides and closes the board, then
    // deletes the detail.
    detail->body()->findChild<QPushButton*>("openSession")->click();
    QCOMPARE(openedSessions_, QList<qint64>{demo::kSalesAssistantXiaolin});
    QVERIFY(!board->isVisible());
    QVERIFY(board->isClosed());
    QTRY_VERIFY(!watch);
    // A closing board does not load again.
    QTest::qWait(100);
    // No tasks GET is sent after the board closes.
    QVERIFY(s_->server().requestsTo("GET", "/api/tasks").isEmpty());
}

QTEST_MAIN(TaskBoardTest)
#include "tst_task_board.moc"
