// The education views inside the workbench, signed in to the education tenant: the teacher's
// streamed reply that grows a paper and ends with its exercises, a prompt to the teacher from
// a card in the chat, and the exercises of a reply in the standard edition; the keyboard focus
// of a paper that hands itself in, or grows, stays in the paper and arrow keys scroll the chat
// instead of moving it to another message; both messages of an append from the bank
// are seen, on the dialog in front when one is open; the dialogs stack whole inside the window,
// below its top bar.

#include "education/education_dialog.h"
#include "education/exercise_card.h"
#include "education/exercise_card_model.h"
#include "education/flag_review.h"
#include "education/message_exercises.h"
#include "education/paper_appended_bus.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "education/workbench_education.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/demo_ids.h"
#include "support/education_fixture.h"
#include "support/fake_chat_api.h"
#include "support/fake_education_api.h"
#include "support/fake_tenant_server.h"
#include "support/fake_workbench_session.h"
#include "support/temp_preferences.h"
#include "workbench/chat_list/chat_list_view.h"
#include "workbench/chat_view.h"
#include "workbench/message_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The education tenant's demo, its teacher signed in.
struct EducationWorkbench {
    EducationWorkbench() {
        server.listen();
        server.loadDemoData();
        chat.loadDemoData();
        education.loadDemoData();
        education.addTeacherTo(chat);
        for (FakeReplyScript* script : {&chat.replies[FakeEducationApi::kTeacherId]}) {
            for (FakeChunk& chunk : script->chunks)
                chunk.delayMs = 0;
        }
        const QString token = server.issueToken("bright-school", "teacher");
        app.server = server.serverUrl();
        app.api = ApiClient::create(app.server);
        app.api->setToken(token);
        app.token = token;
        app.edition = QStringLiteral("education");
        app.user = User::fromJson(*server.directory().user("bright-school", "teacher"));
    }
    ~EducationWorkbench() {
        app.api->endSession();
        app.api.reset();
        settleClients();
    }

    ClientEnvironment env{0.1};
    TempPreferences preferences; // the grade and track chosen here are stored
    FakeTenantServer server;
    FakeChatApi chat{server};
    FakeEducationApi education{server};
    AppState app;
};

bool openTeacher(WorkbenchScreenState& state) {
    if (!QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 10000))
        return false;
    QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, FakeEducationApi::kTeacherId)));
    return QTest::qWaitFor([&] { return state.conversation().entries.size() == 6; }, 10000);
}

int requestsBelow(const FakeTenantServer& server, const QString& prefix) {
    int count = 0;
    for (const RecordedRequest& r : server.requests())
        count += r.routePath.startsWith(prefix) ? 1 : 0;
    return count;
}

// What a bar shows, as runs of one text: sampled every 50 ms until two messages have shown and
// gone, or 12 s. `bar` gives the bar to look at each time (it may come into being on the way).
struct BarRun {
    QString text;
    qint64 from = 0;
    qint64 to = 0;
};

QList<BarRun> barRuns(const std::function<const MessageBarView*()>& bar) {
    QList<BarRun> runs;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 12000) {
        const MessageBarView* shownOn = bar();
        const QString shown = shownOn && shownOn->isShowing() ? shownOn->text() : QString();
        const qint64 now = clock.elapsed();
        if (runs.isEmpty() || runs.last().text != shown)
            runs.append({shown, now, now});
        runs.last().to = now;
        if (runs.size() >= 3 && shown.isEmpty())
            break; // both shown and gone
        QTest::qWait(50);
    }
    if (!runs.isEmpty() && runs.first().text.isEmpty())
        runs.removeFirst(); // before the reply
    return runs;
}

// Both messages of an append from the bank, in turn, each long enough to be read.
void checkBothAppendMessages(const QList<BarRun>& runs) {
    QVERIFY(runs.size() >= 2);
    QCOMPARE(runs[0].text, QStringLiteral("已追加 3 题（去重 0 题）到当前卷"));
    QCOMPARE(runs[1].text, QStringLiteral("已生成模拟卷 #%1，可在对话中说「打开我的模拟卷」查看")
                               .arg(demo::kGeometryPracticePaper));
    for (const BarRun& run : runs.mid(0, 2))
        QVERIFY2(run.to - run.from >= 2000,
                 qPrintable(QStringLiteral("%1: %2 ms").arg(run.text).arg(run.to - run.from)));
}

// Ticks three exercises of the bank dialog and appends them.
void appendThreeFromTheBank(QDialog* dialog) {
    for (const qint64 id : {demo::kOppositeNumberExercise, demo::kMonomialDegreeExercise,
                            demo::kLinearFunctionExercise}) {
        QCheckBox* tick = nullptr;
        QTRY_VERIFY((tick = dialog->findChild<QCheckBox*>(QStringLiteral("bankTick%1").arg(id))));
        tick->setChecked(true);
    }
    dialog->findChild<QPushButton*>(QStringLiteral("composePaper"))->click();
}

// The bar a dialog shows its messages on, if it has one yet.
const MessageBarView* barOf(const QPointer<QDialog>& dialog) {
    return dialog ? dialog->findChild<MessageBarView*>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

} // namespace

class EducationWorkbenchTest : public QObject {
    Q_OBJECT
private slots:
    void teacherReplyGrowsThePaperAndShowsIt();
    void cardInTheChatAsksTheTeacher();
    void standardEditionShowsTheExercisesOfAReply();
    void dashboardButtonsOpenTheDashboard();
    void handedInExamKeepsTheKeyboard();
    void bankAppendShowsBothMessagesInTurn();
    void messagesOfADialogShowOnIt();
    void dialogsStayWholeInsideTheWindow();
    void dialogsFollowTheWindow();
    void grownPaperKeepsTheKeyboard();
    void exerciseChipShowsWhole_data();
    void exerciseChipShowsWhole();
};

void EducationWorkbenchTest::teacherReplyGrowsThePaperAndShowsIt() {
    EducationWorkbench demo;
    QList<Json> appended;
    const QMetaObject::Connection listening =
        QObject::connect(&PaperAppendedBus::instance(), &PaperAppendedBus::appended,
                         [&appended](const Json& event) { appended << event; });
    WorkbenchScreen screen;
    screen.resize(1100, 900);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    state.setComposerText(QStringLiteral("练习卷再追加两道题"));
    QCoro::waitFor(state.send());
    QTRY_VERIFY(!state.busy());
    QTRY_COMPARE(appended.size(), 1);
    QCOMPARE(textOf(appended.first()["paperId"]), QString::number(demo::kGeometryPracticePaper));
    QCOMPARE(appended.first()["added"].size(), 2u);
    // The finished reply shows the paper its exercises belong to, without a reload.
    const ChatEntryPtr reply = state.conversation().entries.last();
    QCOMPARE(reply->message->exercises.size(), 3);
    QTRY_VERIFY([&] {
        for (PaperView* view : screen.findChildren<PaperView*>()) {
            if (view->model().paperId() == demo::kGeometryPracticePaper && !view->model().loading())
                return true;
        }
        return false;
    }());
    // The exercises were in the payload: no look-up by message for the reply.
    QCOMPARE(requestsBelow(demo.server, QStringLiteral("/api/exercise/by-message/")), 0);
    QObject::disconnect(listening);
}

void EducationWorkbenchTest::cardInTheChatAsksTheTeacher() {
    EducationWorkbench demo;
    WorkbenchScreen screen;
    screen.resize(1100, 900);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    // The newest row, the exam, is in view; its cards answer in exam mode once started, and
    // before that the paper shows its start button. The practice paper above has cards.
    // Rows are laid out in later event-loop turns: wait for a card that can be asked, not only
    // for the first card to exist (on a loaded machine the two are seconds apart).
    ExerciseCard* card = nullptr;
    const auto askableCard = [&] {
        card = nullptr;
        for (ExerciseCard* candidate : screen.findChildren<ExerciseCard*>()) {
            if (candidate->askButton()->isVisible() && candidate->askButton()->isEnabled())
                card = candidate;
        }
        return card != nullptr;
    };
    QTRY_VERIFY(askableCard());
    const qint64 id = card->model().exercise().id;
    card->askButton()->click();
    QTRY_VERIFY(!demo.server.requestsTo("POST", "/api/chat").isEmpty());
    const Json body = *demo.server.requestsTo("POST", "/api/chat").last().json();
    QVERIFY(textOf(body["message"]).endsWith(QStringLiteral("[[EX:%1]]").arg(id)));
    QCOMPARE(textOf(body["grade"]), QStringLiteral("高二"));
    // The bubble shows the prompt without its marker.
    QTRY_VERIFY(state.conversation().entries.size() >= 7);
    const QString shown = state.conversation().entries[6]->message->content;
    QVERIFY(shown.startsWith(QStringLiteral("请详细讲解这道题：")));
    QVERIFY(!shown.contains(QStringLiteral("[[EX:")));
    QTRY_VERIFY(!state.busy());
}

void EducationWorkbenchTest::standardEditionShowsTheExercisesOfAReply() {
    // Every edition shows the answer cards of a reply; the sales history's reply carries none
    // in its payload, so the server is asked for them.
    WorkbenchSession session(0.1);
    FakeEducationApi education{session.server};
    education.exercises[501] = Json{{"id", 501}, {"type", "judge"}, {"stem", "1+1=2"}};
    education.messageExercises[demo::kSalesAnswerMessage] = {501};
    WorkbenchScreen screen;
    screen.resize(1100, 900);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    QVERIFY(QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 10000));
    QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, demo::kSalesAssistantXiaolin)));
    QTRY_VERIFY(!state.conversation().entries.isEmpty());
    QTRY_COMPARE(
        session.requestCount(
            "GET", QStringLiteral("/api/exercise/by-message/%1").arg(demo::kSalesAnswerMessage)),
        1);
    QTRY_VERIFY([&] {
        for (QPushButton* chip : screen.findChildren<QPushButton*>()) {
            if (chip->isVisible() && chip->text().contains(QStringLiteral("老师出了一道题")))
                return true;
        }
        return false;
    }());
    // The user's own message is not asked about.
    QCOMPARE(
        session.requestCount(
            "GET", QStringLiteral("/api/exercise/by-message/%1").arg(demo::kSalesQuestionMessage)),
        0);
}

// The top bar's dashboards: the overview with the selected grade and, for a senior grade, its
// track; the open teacher's own with its subject.
void EducationWorkbenchTest::dashboardButtonsOpenTheDashboard() {
    EducationWorkbench demo;
    WorkbenchScreen screen;
    screen.resize(1100, 900);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    state.gradeAndTrack().setGrade(QStringLiteral("高三"));
    state.gradeAndTrack().setTrack(QStringLiteral("文科"));
    auto* overview = screen.findChild<QToolButton*>(QStringLiteral("dashboardButton"));
    auto* subject = screen.findChild<QToolButton*>(QStringLiteral("subjectDashboardButton"));
    QVERIFY(overview && subject);
    QTRY_VERIFY(overview->isVisible());
    QTRY_VERIFY(subject->isVisible()); // the demo teacher teaches maths

    const auto lastProgress = [&] {
        const QList<RecordedRequest> asked =
            demo.server.requestsTo("GET", "/api/learning/progress");
        return asked.isEmpty() ? std::optional<RecordedRequest>() : asked.last();
    };
    overview->click();
    QTRY_VERIFY(screen.findChild<QDialog*>(QStringLiteral("learningPanel")));
    QTRY_VERIFY(lastProgress());
    QCOMPARE(lastProgress()->queryValue(QStringLiteral("grade")), QStringLiteral("高三"));
    QCOMPARE(lastProgress()->queryValue(QStringLiteral("track")), QStringLiteral("文科"));
    QCOMPARE(lastProgress()->queryValue(QStringLiteral("subject")), QString());
    screen.findChild<QDialog*>(QStringLiteral("learningPanel"))->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const qsizetype asked = demo.server.requestsTo("GET", "/api/learning/progress").size();
    subject->click();
    QTRY_VERIFY(demo.server.requestsTo("GET", "/api/learning/progress").size() > asked);
    QCOMPARE(lastProgress()->queryValue(QStringLiteral("subject")), QStringLiteral("math"));
    QVERIFY(screen.findChild<QDialog*>(QStringLiteral("learningPanel")));
}

// The last answer of a timed exam is recorded and then the time runs out: the cards rebuild
// locked, and the keys that follow still go to the paper, not to the top bar's grade.
void EducationWorkbenchTest::handedInExamKeepsTheKeyboard() {
    EducationWorkbench demo;
    FakeEducationApi::FakePaper& exam = demo.education.papers[demo::kUnitExamPaper];
    exam.examStatus = QStringLiteral("ongoing");
    // Long enough for the answer to be typed and recorded first on a loaded machine: a hand-in
    // before that would test a different path.
    exam.deadline = demo.education.serverNow().addSecs(10);
    WorkbenchScreen screen;
    screen.resize(1100, 900);
    screen.show();
    screen.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    const QString grade = state.edu().grade;
    auto* selector = screen.findChild<QComboBox*>(QStringLiteral("gradeSelector"));
    QVERIFY(selector && selector->isVisible());

    PaperView* paper = nullptr;
    QTRY_VERIFY([&] {
        for (PaperView* view : screen.findChildren<PaperView*>()) {
            if (view->model().paperId() == demo::kUnitExamPaper && view->model().ongoing())
                paper = view;
        }
        return paper && !paper->findChildren<ExerciseCard*>().isEmpty();
    }());
    ExerciseCard* last = paper->findChildren<ExerciseCard*>().last();
    QCOMPARE(last->model().exercise().id, demo::kCongruenceExercise);
    auto* answer = last->input()->findChild<QPlainTextEdit*>();
    QVERIFY(answer);
    answer->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(answer, QStringLiteral("SSS"));
    QTest::mouseClick(last->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(last->noteLabel()->isVisible()); // recorded
    QVERIFY2(!paper->statusLabel()->isVisible(), "handed in before the answer was recorded");
    QTRY_VERIFY_WITH_TIMEOUT(paper->statusLabel()->isVisible(), 20000);
    QCOMPARE(paper->statusLabel()->text(), QStringLiteral("✅ 本卷已交卷。"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QVERIFY2(focused == paper || paper->isAncestorOf(focused), focused->metaObject()->className());
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End})
        QTest::keyClick(QApplication::focusWidget(), key);
    QCOMPARE(selector->currentText(), grade);
    QCOMPARE(state.edu().grade, grade);
    QCOMPARE(demo.preferences.preferences().getString(QStringLiteral("wbGrade")),
             std::optional<QString>());
}

// Three exercises of the bank appended to the practice paper in the chat: the dialog's count
// and then the paper's message, each on the bar long enough to be read.
void EducationWorkbenchTest::bankAppendShowsBothMessagesInTurn() {
    EducationWorkbench demo;
    WorkbenchScreen screen;
    screen.resize(1100, 900);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    QPushButton* open = nullptr;
    QTRY_VERIFY((open = paperButton(screen, QStringLiteral("openBankCompose"))));
    open->click();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = screen.findChild<QDialog*>(QStringLiteral("bankComposeDialog"))));
    appendThreeFromTheBank(dialog);
    MessageBarView* bar = screen.messageBar();
    checkBothAppendMessages(barRuns([bar] { return bar; }));
}

// The bank over the diagnostic paper's dialog, which stays open: both messages show in turn on
// that dialog, in front, and nothing on the workbench under it, also after it closes.
void EducationWorkbenchTest::messagesOfADialogShowOnIt() {
    EducationWorkbench demo;
    WorkbenchScreen screen;
    screen.resize(1280, 820);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    QPushButton* diagnose = nullptr;
    QTRY_VERIFY((diagnose = paperButton(screen, QStringLiteral("openDiagnosis"))));
    diagnose->click();
    QPushButton* start = nullptr;
    QTRY_VERIFY((start = screen.findChild<QPushButton*>(QStringLiteral("startDiagnosis"))) &&
                start->isEnabled());
    start->click();
    QPointer<QDialog> paper;
    QPushButton* open = nullptr;
    QTRY_VERIFY((paper = screen.findChild<QDialog*>(QStringLiteral("paperDialog"))) &&
                (open = paper->findChild<QPushButton*>(QStringLiteral("openBankCompose"))));
    open->click();
    QDialog* bank = nullptr;
    QTRY_VERIFY((bank = screen.findChild<QDialog*>(QStringLiteral("bankComposeDialog"))));
    appendThreeFromTheBank(bank);
    MessageBarView* workbenchBar = screen.messageBar();
    bool underneath = false;
    checkBothAppendMessages(barRuns([&] {
        underneath = underneath || workbenchBar->isShowing();
        return barOf(paper);
    }));
    QVERIFY(paper && paper->isVisible());
    QVERIFY(!underneath);

    QTest::keyClick(paper.data(), Qt::Key_Escape);
    QTRY_VERIFY(!paper);
    QVERIFY(!workbenchBar->isShowing());

    // A decision in the review, opened over the dashboard: its message shows in the review and
    // goes with it.
    screen.findChild<QToolButton*>(QStringLiteral("dashboardButton"))->click();
    QPointer<QDialog> board;
    QPushButton* openReview = nullptr;
    QTRY_VERIFY((board = screen.findChild<QDialog*>(QStringLiteral("learningPanel"))) &&
                (openReview = board->findChild<QPushButton*>(QStringLiteral("openReview"))));
    openReview->click();
    QPointer<QDialog> review;
    QTRY_VERIFY((review = board->findChild<QDialog*>(QStringLiteral("flagReview"))) ||
                (review = screen.findChild<QDialog*>(QStringLiteral("flagReview"))));
    QPushButton* reject = nullptr;
    QTRY_VERIFY((reject = review->findChild<QPushButton*>(QStringLiteral("rejectFlag"))));
    reject->click();
    QTRY_VERIFY(barOf(review) && barOf(review)->isShowing());
    QCOMPARE(barOf(review)->text(), QStringLiteral("已驳回"));
    QVERIFY(!workbenchBar->isShowing());
    // The user closes the review after reading it: not in the event-loop turn the message came
    // in, where a closing dialog hands what it just said to the view below.
    QTest::qWait(50);
    review->close();
    QTRY_VERIFY(!review);
    QTest::qWait(MessageBarView::kReadMs);
    QVERIFY2(!workbenchBar->isShowing(), qPrintable(workbenchBar->text()));
    board->close();
    QTRY_VERIFY(!board || !board->isVisible());

    // The dashboard, which a press outside closes, is no modal dialog: in front all the same.
    screen.findChild<QToolButton*>(QStringLiteral("dashboardButton"))->click();
    QPointer<QDialog> dashboard;
    QTRY_VERIFY((dashboard = screen.findChild<QDialog*>(QStringLiteral("learningPanel"))) &&
                dashboard->isVisible() && QApplication::activeWindow() == dashboard);
    state.showError(QStringLiteral("发送失败"));
    QTRY_VERIFY(barOf(dashboard) && barOf(dashboard)->isShowing());
    QVERIFY(!workbenchBar->isShowing());
}

// In a window of the smallest height: the dashboard, the history over it and the diagnosis
// of a paper in the chat each show whole, below the top bar, which keeps the conversation's
// title in sight; the history covers the dashboard it was opened over.
void EducationWorkbenchTest::dialogsStayWholeInsideTheWindow() {
    EducationWorkbench demo;
    WorkbenchScreen screen;
    screen.resize(1100, 680);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    const QRect window = screen.geometry();
    auto* bar = screen.findChild<QWidget*>(QStringLiteral("topBar"));
    QVERIFY(bar && bar->isVisible());
    const int belowBar = bar->mapToGlobal(QPoint(0, bar->height())).y();
    const auto whole = [&](const QWidget* dialog) {
        const QRect placed = dialog->frameGeometry();
        return window.contains(placed) && placed.top() >= belowBar;
    };
    const auto shown = [&](const char* name) {
        QDialog* found = nullptr;
        return QTest::qWaitFor(
                   [&] {
                       found = screen.findChild<QDialog*>(QString::fromLatin1(name));
                       return found && found->isVisible();
                   },
                   5000)
                   ? found
                   : nullptr;
    };

    screen.findChild<QToolButton*>(QStringLiteral("dashboardButton"))->click();
    QDialog* dashboard = shown("learningPanel");
    QVERIFY(dashboard);
    QVERIFY2(whole(dashboard), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                              .arg(dashboard->x())
                                              .arg(dashboard->y())
                                              .arg(dashboard->width())
                                              .arg(dashboard->height())));
    QPushButton* all = nullptr;
    QTRY_VERIFY((all = dashboard->findChild<QPushButton*>(QStringLiteral("openHistory"))));
    all->click();
    QDialog* history = shown("practiceHistory");
    QVERIFY(history);
    QVERIFY(whole(history));
    QVERIFY(history->frameGeometry().contains(dashboard->frameGeometry()));
    dashboard->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QPushButton* diagnose = nullptr;
    QTRY_VERIFY((diagnose = paperButton(screen, QStringLiteral("openDiagnosis"))));
    diagnose->click();
    QDialog* diagnosis = shown("diagnosisDialog");
    QVERIFY(diagnosis);
    QVERIFY(whole(diagnosis));
}

// The dashboard and the history over it, opened in a large window that is then made smaller
// and large again: both stay whole inside it and get back the size they had.
void EducationWorkbenchTest::dialogsFollowTheWindow() {
    EducationWorkbench demo;
    WorkbenchScreen screen;
    screen.resize(1280, 820);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QVERIFY(openTeacher(screen.state()));
    screen.findChild<QToolButton*>(QStringLiteral("dashboardButton"))->click();
    QDialog* dashboard = nullptr;
    QTRY_VERIFY((dashboard = screen.findChild<QDialog*>(QStringLiteral("learningPanel"))) &&
                dashboard->isVisible());
    QPushButton* all = nullptr;
    QTRY_VERIFY((all = dashboard->findChild<QPushButton*>(QStringLiteral("openHistory"))));
    all->click();
    QDialog* history = nullptr;
    QTRY_VERIFY((history = screen.findChild<QDialog*>(QStringLiteral("practiceHistory"))) &&
                history->isVisible());
    const QSize large = history->size();
    const auto whole = [&](const QWidget* dialog) {
        const QRect placed = dialog->frameGeometry();
        return screen.geometry().contains(placed);
    };
    QVERIFY(whole(history) && whole(dashboard));

    screen.resize(1024, 680);
    QTRY_VERIFY2(whole(history) && whole(dashboard),
                 qPrintable(QStringLiteral("history %1,%2 %3x%4")
                                .arg(history->x())
                                .arg(history->y())
                                .arg(history->width())
                                .arg(history->height())));
    QVERIFY(history->frameGeometry().contains(dashboard->frameGeometry()));

    screen.resize(1280, 820);
    QTRY_COMPARE(history->size(), large);
    QVERIFY(whole(history) && whole(dashboard));
}

// A practice paper handed in, then grown by the teacher's reply to 继续出题, which drops its
// report and rebuilds it: the keyboard stays on the paper's button, and the arrow keys scroll
// the chat instead of moving the focus on to the buttons of the next message.
void EducationWorkbenchTest::grownPaperKeepsTheKeyboard() {
    EducationWorkbench demo;
    WorkbenchScreen screen;
    screen.resize(1100, 900);
    screen.show();
    screen.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    PaperView* paper = nullptr;
    QTRY_VERIFY([&] {
        for (PaperView* view : screen.findChildren<PaperView*>()) {
            if (view->model().paperId() == demo::kGeometryPracticePaper && !view->model().loading())
                paper = view;
        }
        return paper != nullptr;
    }());
    QTest::mouseClick(paper->findChild<QPushButton*>(QStringLiteral("handInPaper")),
                      Qt::LeftButton);
    QTRY_VERIFY(paper->model().report().has_value());
    QPushButton* more = paper->continueButton();
    QTest::mouseClick(more, Qt::LeftButton);
    QTRY_VERIFY(!state.busy());
    QTRY_VERIFY(!paper->model().report().has_value()); // the reply's "paper_appended"
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(QApplication::focusWidget(), more);

    for (const Qt::Key key :
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left, Qt::Key_Down}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY2(focused == more, focused ? qPrintable(focused->objectName()) : "none");
    }
    // Tab still moves on.
    QTest::keyClick(more, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != more);
}

// The chip of a reply's loose exercises shows whole under its bubble: the next row, also the
// teacher's, starts with room below its lower border.
void EducationWorkbenchTest::exerciseChipShowsWhole_data() {
    QTest::addColumn<bool>("fetched"); // asked for by message, else in the reply
    QTest::newRow("in the reply") << false;
    QTest::newRow("fetched") << true;
}

void EducationWorkbenchTest::exerciseChipShowsWhole() {
    QFETCH(bool, fetched);
    EducationWorkbench demo;
    // The teacher's next message follows at once.
    for (Json& message :
         demo.chat.historyOf(QStringLiteral("de"), FakeEducationApi::kTeacherSession)) {
        if (message["id"] == demo::kTeacherPaperQuestionMessage) {
            message["role"] = "assistant";
            message.erase("sender_id");
        }
    }
    if (fetched) {
        for (Json& message :
             demo.chat.historyOf(QStringLiteral("de"), FakeEducationApi::kTeacherSession)) {
            if (message["id"] == demo::kTeacherExercisesMessage)
                message.erase("exercises");
        }
        demo.education.messageExercises[demo::kTeacherExercisesMessage] = {
            demo::kLinearFunctionExercise, demo::kQuadraticExercise};
        demo.server.setDefaultDelay(150);
    }
    WorkbenchScreen screen;
    screen.resize(1100, 900);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    WorkbenchScreenState& state = screen.state();
    QVERIFY(openTeacher(state));
    QPushButton* chip = nullptr;
    QTRY_VERIFY([&] {
        screen.chatView()->list()->setOffset(0);
        QCoreApplication::processEvents();
        chip = screen.findChild<QPushButton*>(QStringLiteral("exerciseChip"));
        return chip && chip->isVisible();
    }());
    QTest::qWait(100);
    QWidget* row = chip->parentWidget();
    while (row && row->parentWidget() != screen.chatView()->list()->viewport())
        row = row->parentWidget();
    QVERIFY(row);
    const int chipBottom = chip->mapTo(row->parentWidget(), QPoint(0, chip->height())).y();
    QVERIFY2(chipBottom <= row->geometry().bottom() + 1,
             qPrintable(QStringLiteral("chip ends at %1, its row at %2")
                            .arg(chipBottom)
                            .arg(row->geometry().bottom() + 1)));
    for (QWidget* other : row->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == row || !other->isVisible() || other->geometry().top() < row->geometry().top())
            continue;
        QVERIFY2(other->geometry().top() >= chipBottom + 6,
                 qPrintable(QStringLiteral("%1 starts at %2, the chip ends at %3")
                                .arg(other->objectName())
                                .arg(other->geometry().top())
                                .arg(chipBottom)));
    }
}

QTEST_MAIN(EducationWorkbenchTest)
#include "tst_education_workbench.moc"
