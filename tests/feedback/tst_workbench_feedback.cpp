// The workbench shows the help and feedback chat in place of its body while a support session
// is open, and drops it when the chat is closed; each opening asks for a new session.

#include "feedback/feedback_chat_model.h"
#include "feedback/feedback_chat_screen.h"
#include "support/panel_session.h"
#include "support/signed_in_session.h"
#include "workbench/chat_view.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

class WorkbenchFeedbackTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void topBarOpensTheChatAndCloseDropsIt();

private:
    // Searches the workbench's descendants on every call, so it returns null once the chat is
    // destroyed and a fresh pointer after each reopening.
    FeedbackChatScreen* chat() const { return screen_->findChild<FeedbackChatScreen*>(); }

    std::unique_ptr<PanelSession> s_;
    std::unique_ptr<WorkbenchScreen> screen_;
};

// Runs after each test function and destroys the screen before the session, which is the reverse
// of their creation order.
void WorkbenchFeedbackTest::cleanup() {
    screen_.reset();
    s_.reset();
}

void WorkbenchFeedbackTest::topBarOpensTheChatAndCloseDropsIt() {
    s_ = std::make_unique<PanelSession>();
    screen_ = std::make_unique<WorkbenchScreen>();
    QVERIFY(showWorkbench(*screen_));
    const QString sessions = QStringLiteral("/api/feedback/session");
    // Two rounds show that each opening asks for its own session: the POST count must equal the
    // round number, first 1 and then 2.
    for (int opening = 1; opening <= 2; ++opening) {
        emit screen_->topBar()->feedbackRequested();
        QTRY_VERIFY(chat() && chat()->isVisible());
        QCOMPARE(s_->server().requestsTo("POST", sessions).size(), opening);
        QCOMPARE(chat()->model().session().sessionId,
                 screen_->state().panels().feedbackSession->sessionId);
        // While the chat is shown it takes the place of the workbench body, so the regular chat
        // view must be hidden.
        QVERIFY(!screen_->chatView()->isVisible());
        QTRY_VERIFY(!chat()->model().loadingHistory());
        // The guarded pointer turns null when the chat object is deleted, which lets the wait
        // below tell a dropped chat from one that is merely hidden.
        QPointer<FeedbackChatScreen> shown(chat());
        QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("feedbackClose")),
                          Qt::LeftButton);
        QTRY_VERIFY(!shown);
        QVERIFY(screen_->chatView()->isVisible());
        QVERIFY(!screen_->state().panels().feedbackOpen);
    }
}

QTEST_MAIN(WorkbenchFeedbackTest)
#include "tst_workbench_feedback.moc"
