// The workbench opens the collaboration panels over itself, reloads its lists quietly after
// each, and follows the links the panels hand back: an approval thread, a colleague chat, a
// task's digital employee.

#include "panels/approval_thread_dialog.h"
#include "panels/approvals_dialog.h"
#include "panels/inbox_dialog.h"
#include "panels/task_board_dialog.h"
#include "panels/task_detail_dialog.h"
#include "support/demo_ids.h"
#include "support/panel_session.h"
#include "support/signed_in_session.h"
#include "workbench/workbench_screen.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

// Each test gets a fresh PanelSession from init(); cleanup() destroys the screen before the
// session, so the screen goes away while the session it was built over still exists.
class WorkbenchPanelsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void closingAPanelReloadsTheListsQuietly_data();
    void closingAPanelReloadsTheListsQuietly();
    void topBarButtonsOpenThePanels();
    void inboxApprovalLinkOpensTheThread();
    void inboxDmLinkOpensTheColleagueChat();
    void taskChatOpensTheEmployeeAndClosesTheBoard();

private:
    // Returns false if the workbench fails to show or its periodic refresh cannot be stopped. With
    // the refresh stopped, every later unread-count load can be tied to what the test did.
    bool openScreen();
    // Counts the GET requests to the unread-count endpoint that the session's server has recorded.
    // The tests use this server-side count as the sign that the workbench reloaded its lists.
    int unreadCountLoads() const {
        return int(s_->session.server.requestsTo("GET", "/api/notifications/unread-count").size());
    }

    std::unique_ptr<PanelSession> s_;
    std::unique_ptr<WorkbenchScreen> screen_;
};

void WorkbenchPanelsTest::init() {
    s_ = std::make_unique<PanelSession>();
}

void WorkbenchPanelsTest::cleanup() {
    screen_.reset();
    s_.reset();
}

bool WorkbenchPanelsTest::openScreen() {
    screen_ = std::make_unique<WorkbenchScreen>();
    if (!showWorkbench(*screen_))
        return false;
    // The refresh (every second at this time scale) would reload the lists too.
    return WorkbenchSession::stopPeriodicRefresh(screen_->state());
}

// One row per panel kind. The "thread" row falls through to the final else and opens the
// laptop-purchase approval thread.
void WorkbenchPanelsTest::closingAPanelReloadsTheListsQuietly_data() {
    QTest::addColumn<QString>("panel");
    QTest::newRow("approvals") << "approvals";
    QTest::newRow("task board") << "tasks";
    QTest::newRow("inbox") << "inbox";
    QTest::newRow("approval thread") << "thread";
}

void WorkbenchPanelsTest::closingAPanelReloadsTheListsQuietly() {
    QFETCH(QString, panel);
    QVERIFY(openScreen());
    PanelDialog* dialog = nullptr;
    if (panel == QLatin1String("approvals"))
        dialog = screen_->openApprovals();
    else if (panel == QLatin1String("tasks"))
        dialog = screen_->openTaskBoard();
    else if (panel == QLatin1String("inbox"))
        dialog = screen_->openInbox();
    else
        dialog = screen_->openApprovalThread(demo::kLaptopPurchaseApproval);
    // A QPointer turns null only when the dialog is deleted, so it tells a deleted panel apart
    // from one that is merely hidden.
    QPointer<PanelDialog> watch(dialog);
    QVERIFY(dialog->isVisible());
    // Waits for the panel's own load to finish, so the baseline below is taken once the panel has
    // settled.
    QTRY_VERIFY(!dialog->isLoadingShown());
    const int before = unreadCountLoads();
    dialog->reject();
    QTRY_VERIFY(!watch); // closed by reference, then gone
    // Closing the panel must cause exactly one more unread-count load.
    QTRY_COMPARE(unreadCountLoads(), before + 1);
    // The reload ran without setting listsLoading, so no spinner was shown.
    QVERIFY(!screen_->state().lists().listsLoading); // quiet: no spinner
    // After another 100 ms the count must not have moved. The periodic refresh is stopped, so a
    // second load could only come from the close itself.
    QTest::qWait(100);
    QCOMPARE(unreadCountLoads(), before + 1);
}

// "审批", the task board's button and "事件" show and open their panel; each click opens one.
void WorkbenchPanelsTest::topBarButtonsOpenThePanels() {
    QVERIFY(openScreen());
    // Each pair is a button's objectName and the class name of the dialog it should open, without
    // the namespace.
    const QList<std::pair<const char*, const char*>> buttons{
        {"approvalsButton", "ApprovalsDialog"},
        {"taskBoardButton", "TaskBoardDialog"},
        {"inboxButton", "InboxDialog"},
    };
    for (const auto& [name, dialogName] : buttons) {
        // metaObject()->className() includes the namespace, so "torvane::" is prefixed before
        // comparing.
        const QByteArray dialogClass = QByteArray("torvane::") + dialogName;
        auto* button = screen_->findChild<QToolButton*>(QLatin1String(name));
        QVERIFY2(button && button->isVisible(), name);
        button->click();
        PanelDialog* opened = nullptr;
        // The lambda runs again on each QTRY retry and rescans the screen's child dialogs for a
        // visible one of the expected class.
        QTRY_VERIFY([&] {
            for (PanelDialog* dialog : screen_->findChildren<PanelDialog*>()) {
                if (dialog->isVisible() && dialog->metaObject()->className() == dialogClass)
                    opened = dialog;
            }
            return opened != nullptr;
        }());
        // Exactly one panel may be a child of the screen. The previous iteration's panel must
        // already have been deleted, which QTRY_VERIFY(!watch) waits for.
        QCOMPARE(screen_->findChildren<PanelDialog*>().size(), 1);
        QPointer<PanelDialog> watch(opened);
        opened->reject();
        QTRY_VERIFY(!watch);
    }
}

void WorkbenchPanelsTest::inboxApprovalLinkOpensTheThread() {
    QVERIFY(openScreen());
    InboxDialog* inbox = screen_->openInbox();
    QPointer<InboxDialog> watch(inbox);
    QTRY_VERIFY(!inbox->isLoading());
    // Clicks the inbox card whose notificationId is the new-approval notice.
    clickWidget(cardWith(inbox->cardList(), "notificationId", demo::kNewApprovalNotice));
    // Following the link closes the inbox, and the inbox is then deleted.
    QTRY_VERIFY(!watch);
    auto* thread = screen_->findChild<ApprovalThreadDialog*>();
    QVERIFY(thread);
    QCOMPARE(thread->approvalId(), demo::kLaptopPurchaseApproval);
    QVERIFY(thread->isVisible());
    // The thread loads its approval asynchronously, so the test waits for approval() to become
    // non-null.
    QTRY_VERIFY(thread->approval());
    // Following the link also marks that notification as read, with one POST to its read endpoint.
    QVERIFY(s_->session.server.waitForRequestsTo(
        "POST", QStringLiteral("/api/notifications/%1/read").arg(demo::kNewApprovalNotice), 1));
}

void WorkbenchPanelsTest::inboxDmLinkOpensTheColleagueChat() {
    QVERIFY(openScreen());
    InboxDialog* inbox = screen_->openInbox();
    QPointer<InboxDialog> watch(inbox);
    QTRY_VERIFY(!inbox->isLoading());
    clickWidget(cardWith(inbox->cardList(), "notificationId", demo::kMentionNotice));
    QTRY_VERIFY(!watch);
    const OpenConversation& conversation = screen_->state().conversation();
    QTRY_VERIFY(screen_->state().conversation().peer.has_value());
    QCOMPARE(conversation.kind, ConvKind::dm);
    QCOMPARE(conversation.peer->conversationId, demo::kMentionedChat);
    // A DM link must not open an approval thread.
    QVERIFY(!screen_->findChild<ApprovalThreadDialog*>());
}

void WorkbenchPanelsTest::taskChatOpensTheEmployeeAndClosesTheBoard() {
    QVERIFY(openScreen());
    TaskBoardDialog* board = screen_->openTaskBoard();
    QPointer<TaskBoardDialog> watchBoard(board);
    QTRY_VERIFY(!board->isLoading());
    clickWidget(cardWith(board->columnList("running"), "taskId", demo::kSalesLeadsTask));
    // The detail dialog is a child of the board, not of the screen.
    auto* detail = board->findChild<TaskDetailDialog*>();
    QVERIFY(detail);
    detail->body()->findChild<QPushButton*>("openSession")->click();
    // Opening the session closes the board, and the board is then deleted.
    QTRY_VERIFY(!watchBoard);
    // The conversation switches to the task's digital employee; only then does de hold a value to
    // compare.
    QTRY_VERIFY(screen_->state().conversation().de.has_value());
    QCOMPARE(screen_->state().conversation().de->id, demo::kSalesAssistantXiaolin);
}

QTEST_MAIN(WorkbenchPanelsTest)
#include "tst_workbench_panels.moc"
