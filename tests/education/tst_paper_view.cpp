/*
 * Tests PaperView and its PaperModel, the widget for one exercise paper: loading it from the fake
 * server, running a timed exam against the server's clock, handing it in, starting an exam,
 * growing it from PaperAppendedBus events, prompting for more exercises, and bounding and eliding
 * what it shows. init() makes a fresh fixture and points Clock at gClockMs, so time moves only
 * through advanceClock(); cleanup() restores the default source. viewFor() builds the model and
 * newView() puts a new view over the current model_, so a test can rebuild the view over the same
 * paper or replace the model. Hand-ins are checked by counting the submit POSTs the fake server
 * recorded.
 */
#include "education/education_widgets.h"
#include "education/exercise_card.h"
#include "education/exercise_card_model.h"
#include "education/paper_appended_bus.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "platform/clock.h"
#include "support/demo_ids.h"
#include "support/education_fixture.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Set to the real current time in init(); the Clock source reads it, multiplied by 1000, so it
// moves only when a test calls advanceClock().
qint64 gClockMs = 0; // the client's clock in these tests

// Builds the JSON text of a paper reply. The paperType fragment is spliced in as given, trailing
// comma included; items default to one exercise with id 21 of type "single"; and an "exam" object
// is added only when exam is non-null. For example paperReply(R"("paperType":"practice",)",
// nullptr) gives the title, the type, durationMin 40 and the default items, closed by the final
// brace.
QString paperReply(const char* paperType, const char* exam, const char* items = nullptr) {
    QString reply = QStringLiteral(R"({"ok":true,"paper":{"title":"小测",%1"durationMin":40},)")
                        .arg(QString::fromUtf8(paperType));
    reply += QStringLiteral(R"("items":%1)").arg(items ? items : R"([{"id":21,"type":"single"}])");
    if (exam)
        reply += QStringLiteral(R"(,"exam":%1)").arg(QString::fromUtf8(exam));
    return reply + QLatin1Char('}');
}

// A "paper_appended" event as the server writes it, with `ids` put in for %1, %2 and on.
Json appended(const char* json, std::initializer_list<qint64> ids) {
    QString text = QString::fromUtf8(json);
    // Each arg() fills the lowest-numbered marker left, so the ids go into %1, %2 and on in order,
    // and a marker written twice, such as %3, gets the same id both times.
    for (const qint64 id : ids)
        text = text.arg(id);
    return Json::parse(text.toStdString());
}

} // namespace

class PaperViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void remainingTexts_data();
    void remainingTexts();
    void examFollowsTheServerClockAndHandsInOnce();
    void examRunningOutWhileItsViewIsRebuiltAndReopened();
    void examOverdueAtLoadIsHandedInAtOnce();
    void failedHandInStaysAnswerable();
    void handInNotOkLocksAnExamButNotAPractice();
    void startFailures_data();
    void startFailures();
    void examTypeFromEitherKey();
    void everyExerciseOfARunningExamIsInExamMode();
    void paperGrowsFromTheBus();
    void continuePrompts_data();
    void continuePrompts();
    void unreadableLoadKeepsTheGivenExercises();
    void hugePaperBuildsABoundedNumberOfCards();
    void longKnowledgePointEndsWithAnEllipsis();

private:
    // Removing onContinue from the context leaves the view with no one to ask for more exercises,
    // which unreadableLoadKeepsTheGivenExercises relies on.
    PaperView* viewFor(qint64 paperId, const QList<Exercise>& given = {},
                       bool withContinue = true) {
        EducationContext context = fixture_->context();
        if (!withContinue)
            context.onContinue = nullptr;
        model_ = std::make_shared<PaperModel>(paperId, given, context);
        return newView();
    }
    // view_ is reset before host_ is replaced because the view is both owned by view_ and a child
    // of the host; deleting the old host first would delete the view under view_.
    PaperView* newView() {
        view_.reset();
        host_ = std::make_unique<QWidget>();
        host_->resize(640, 900);
        view_ = std::make_unique<PaperView>(model_, host_.get());
        view_->resize(640, 900);
        host_->show();
        return view_.get();
    }
    void advanceClock(qint64 ms) { gClockMs += ms; }
    int handIns(qint64 paperId) const {
        return fixture_->requests("POST",
                                  QStringLiteral("/api/exercise/paper/%1/submit").arg(paperId));
    }
    // Answers every GET for the paper with status 200 and the body sent as raw text, so a test can
    // send text that is not JSON, such as "oops".
    void replyPaper(qint64 paperId, const QString& body) {
        fixture_->server.on("GET", QStringLiteral("/api/exercise/paper/%1").arg(paperId),
                            [body](const RecordedRequest&) {
                                return FakeResponse::raw(200, body.toUtf8(),
                                                         {{"Content-Type", "application/json"}});
                            });
    }

    std::unique_ptr<EducationFixture> fixture_;
    std::shared_ptr<PaperModel> model_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<PaperView> view_;
};

void PaperViewTest::init() {
    fixture_ = std::make_unique<EducationFixture>();
    gClockMs = QDateTime::currentMSecsSinceEpoch();
    Clock::setSource([] { return gClockMs * 1000; });
}

// The view goes before its host and model, and Clock's source is cleared last so later tests read
// the real clock.
void PaperViewTest::cleanup() {
    view_.reset();
    host_.reset();
    model_.reset();
    fixture_.reset();
    Clock::setSource({});
}

void PaperViewTest::remainingTexts_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // 3725 s is 1 h 2 min 5 s: with an hour or more the hours are unpadded, and under an hour only
    // mm:ss shows, two digits each.
    QTest::newRow("over an hour") << qint64(3725) << "⏱ 剩余 1:02:05";
    QTest::newRow("minutes") << qint64(65) << "⏱ 剩余 01:05";
    QTest::newRow("seconds") << qint64(9) << "⏱ 剩余 00:09";
    QTest::newRow("ten hours") << qint64(36000) << "⏱ 剩余 10:00:00";
}

void PaperViewTest::remainingTexts() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(PaperModel::remainingText(seconds), text);
}

void PaperViewTest::examFollowsTheServerClockAndHandsInOnce() {
    // The server's clock is two hours ahead of ours; the time left is the server's.
    fixture_->education->serverClockAheadMs = 2 * 3600 * 1000;
    PaperView* view = viewFor(demo::kUnitExamPaper);
    QTRY_VERIFY(!model_->loading());
    QVERIFY(model_->notStarted());
    QCOMPARE(view->startButton()->text(), QStringLiteral("▶ 开始考试（限时 40 分钟）"));
    QVERIFY(view->startButton()->isVisible());
    QVERIFY(view->findChildren<ExerciseCard*>().isEmpty() ||
            !view->findChild<ExerciseCard*>()->isVisible());
    QVERIFY(view->handInButton()->isVisible());

    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    QTRY_VERIFY(model_->ongoing());
    // The countdown starts at the paper's full 40 minutes despite the two-hour offset, since the
    // time left is measured against the server's clock.
    QCOMPARE(view->countdownLabel()->text(), QStringLiteral("⏱ 剩余 40:00"));
    QVERIFY(view->countdownLabel()->isVisible());
    const auto cards = view->findChildren<ExerciseCard*>();
    QCOMPARE(cards.size(), 3);
    for (ExerciseCard* card : cards)
        QCOMPARE(card->submitButton()->text(), QStringLiteral("记录答案"));

    // 25 min 0.5 s after the start leaves 14 min 59.5 s, shown as 14:59, so a partial second is
    // cut off.
    advanceClock(25 * 60 * 1000 + 500);
    QTRY_COMPARE(view->countdownLabel()->text(), QStringLiteral("⏱ 剩余 14:59"));
    QCOMPARE(handIns(demo::kUnitExamPaper), 0);
    // Fifteen more minutes passes the deadline by half a second, which hands the exam in and locks
    // it.
    advanceClock(15 * 60 * 1000);
    QTRY_VERIFY(model_->locked());
    QCOMPARE(view->statusLabel()->text(), QStringLiteral("✅ 本卷已交卷。"));
    QVERIFY(view->reportPanel()->isVisible());
    QVERIFY(!view->handInButton()->isVisible());
    // Another minute of clock time over several ticks must not hand it in again: the count stays
    // at 1.
    advanceClock(60 * 1000);
    QTest::qWait(60); // several more ticks' worth
    QCOMPARE(handIns(demo::kUnitExamPaper), 1);
    for (ExerciseCard* card : view->findChildren<ExerciseCard*>())
        QCOMPARE(card->submitButton()->text(), QStringLiteral("已收卷"));
}

void PaperViewTest::examRunningOutWhileItsViewIsRebuiltAndReopened() {
    fixture_->education->serverClockAheadMs = 3600 * 1000;
    viewFor(demo::kUnitExamPaper);
    QTRY_VERIFY(!model_->loading());
    QElapsedTimer serverTime; // the fake server's clock is the real one
    serverTime.start();
    model_->startExam();
    QTRY_VERIFY(model_->ongoing());
    // The chat row scrolls away and back: a new view over the same paper.
    view_.reset();
    PaperView* view = newView();
    // The rebuilt view over the same model still shows 40:00, since the client's clock has not
    // moved.
    QCOMPARE(view->countdownLabel()->text(), QStringLiteral("⏱ 剩余 40:00"));
    // The conversation is closed and opened again: a new paper loads the running exam.
    view_.reset();
    model_ =
        std::make_shared<PaperModel>(demo::kUnitExamPaper, QList<Exercise>(), fixture_->context());
    view = newView();
    QTRY_VERIFY(model_->ongoing());
    // The server's clock went on meanwhile (ours did not): the same deadline, less by what the
    // server's clock has gone on since the exam started (and a second for the rounding).
    const QString shown = view->countdownLabel()->text();
    const QRegularExpression countdown(QStringLiteral("^⏱ 剩余 (\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch left = countdown.match(shown);
    QVERIFY2(left.hasMatch(), qPrintable(shown));
    // Turns mm:ss into milliseconds; 39:58, for example, gives 2,398,000.
    const qint64 leftMs = (left.captured(1).toInt() * 60 + left.captured(2).toInt()) * 1000;
    QVERIFY2(leftMs <= 40 * 60 * 1000 && leftMs >= 40 * 60 * 1000 - serverTime.elapsed() - 1000,
             qPrintable(shown + QStringLiteral(" after %1 ms").arg(serverTime.elapsed())));
    // Forty client minutes reach the deadline however little the server's clock moved, and exactly
    // one hand-in must be recorded across both models.
    advanceClock(40 * 60 * 1000);
    QTRY_VERIFY(model_->locked());
    QTest::qWait(60);
    QCOMPARE(handIns(demo::kUnitExamPaper), 1);
}

void PaperViewTest::examOverdueAtLoadIsHandedInAtOnce() {
    // serverNow is 0.9 s past deadlineAt, so the exam is already overdue when it loads and is
    // handed in without the clock moving.
    const QString exam =
        QStringLiteral(R"({"status":"ongoing","deadlineAt":"2030-05-01T08:00:00Z",)"
                       R"("serverNow":"2030-05-01T08:00:00.900Z"})");
    replyPaper(9, paperReply(R"("paperType":"exam",)", exam.toUtf8().constData()));
    fixture_->server.on("POST", "/api/exercise/paper/9/submit", [](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"ok", true}, {"earned", 0}, {"totalScore", 100}});
    });
    PaperView* view = viewFor(9);
    QTRY_VERIFY(model_->locked());
    QTest::qWait(60);
    QCOMPARE(handIns(9), 1);
    QVERIFY(view->reportPanel()->isVisible());
}

void PaperViewTest::failedHandInStaysAnswerable() {
    fixture_->server.on("POST",
                        QStringLiteral("/api/exercise/paper/%1/submit").arg(demo::kUnitExamPaper),
                        [](const RecordedRequest&) { return FakeResponse::text(503, "维护中"); });
    PaperView* view = viewFor(demo::kUnitExamPaper);
    QTRY_VERIFY(!model_->loading());
    model_->startExam();
    QTRY_VERIFY(model_->ongoing());
    // Reaching the deadline starts the automatic hand-in, which the 503 reply makes fail.
    advanceClock(40 * 60 * 1000);
    QTRY_COMPARE(view->errorLabel()->text(), QStringLiteral("交卷失败：HTTP 503: 维护中"));
    // The countdown keeps its time-up text while the paper stays unlocked and both the hand-in
    // button and the cards' submit buttons stay usable.
    QCOMPARE(view->countdownLabel()->text(), QStringLiteral("⏰ 时间到，正在收卷…"));
    QVERIFY(!model_->locked());
    QVERIFY(view->handInButton()->isVisible());
    QVERIFY(view->handInButton()->isEnabled());
    ExerciseCard* card = view->findChild<ExerciseCard*>();
    QVERIFY(card->submitButton()->isEnabled());
    QTest::qWait(60);
    QCOMPARE(handIns(demo::kUnitExamPaper), 1); // no retry by the countdown
}

void PaperViewTest::handInNotOkLocksAnExamButNotAPractice() {
    // Both papers' submit endpoints answer ok false: the exam locks with neither report nor error,
    // while the practice paper stays open with its hand-in button.
    for (const qint64 paper : {demo::kGeometryPracticePaper, demo::kUnitExamPaper}) {
        fixture_->server.on("POST", QStringLiteral("/api/exercise/paper/%1/submit").arg(paper),
                            [](const RecordedRequest&) {
                                return FakeResponse::json(200, Json{{"ok", false}});
                            });
    }
    PaperView* view = viewFor(demo::kUnitExamPaper);
    QTRY_VERIFY(!model_->loading());
    model_->startExam();
    QTRY_VERIFY(model_->ongoing());
    QTest::mouseClick(view->handInButton(), Qt::LeftButton);
    QTRY_VERIFY(model_->locked());
    QVERIFY(!view->reportPanel()->isVisible());
    QVERIFY(!view->errorLabel()->isVisible());

    // viewFor() replaces the model and host, so this half starts from a fresh practice paper.
    view = viewFor(demo::kGeometryPracticePaper);
    QTRY_VERIFY(!model_->loading());
    QTest::mouseClick(view->handInButton(), Qt::LeftButton);
    // Waiting for the recorded request and then for submitting to end makes sure the not-ok reply
    // was handled before the checks.
    QTRY_COMPARE(handIns(demo::kGeometryPracticePaper), 1);
    QTRY_VERIFY(!model_->submitting());
    QVERIFY(view->handInButton()->isVisible());
    QVERIFY(!model_->locked());
}

void PaperViewTest::startFailures_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("status");
    // A reply with no session, or with ok false, fails the start; an expired or any other session
    // status locks the paper with a status line and no error.
    QTest::newRow("no session") << QByteArray(R"({"ok":true})") << "开始考试失败，请重试"
                                << "";
    QTest::newRow("not ok") << QByteArray(R"({"ok":false,"session":{"status":"ongoing"}})")
                            << "开始考试失败，请重试"
                            << "";
    QTest::newRow("expired") << QByteArray(R"({"ok":true,"session":{"status":"expired"}})") << ""
                             << "⏰ 考试时间已到，试卷已自动收卷。";
    QTest::newRow("other status") << QByteArray(R"({"ok":true,"session":{"status":"graded"}})")
                                  << ""
                                  << "✅ 本卷已交卷。";
    // An empty reply makes the handler below answer 500, and the error text ends with that empty
    // body.
    QTest::newRow("server failure") << QByteArray() << "开始考试失败：HTTP 500: "
                                    << "";
}

void PaperViewTest::startFailures() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    QFETCH(QString, status);
    fixture_->server.on(
        "POST", QStringLiteral("/api/exercise/paper/%1/start-exam").arg(demo::kUnitExamPaper),
        [reply](const RecordedRequest&) {
            return FakeResponse::raw(reply.isEmpty() ? 500 : 200, reply,
                                     {{"Content-Type", "application/json"}});
        });
    PaperView* view = viewFor(demo::kUnitExamPaper);
    QTRY_VERIFY(!model_->loading());
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    QTRY_VERIFY(!model_->starting());
    QCOMPARE(view->errorLabel()->text(), error);
    // The status label shows only in the rows that give a status, and those rows also lock the
    // paper.
    QCOMPARE(view->statusLabel()->isVisible(), !status.isEmpty());
    if (!status.isEmpty()) {
        QCOMPARE(view->statusLabel()->text(), status);
        QVERIFY(model_->locked());
    }
}

void PaperViewTest::examTypeFromEitherKey() {
    const QString exam =
        QStringLiteral(R"({"status":"ongoing","deadlineAt":"2030-05-01T08:40:00Z",)"
                       R"("serverNow":"2030-05-01T08:00:00Z"})");
    // The type comes under the key paper_type, and the exam's 40 minutes between serverNow and
    // deadlineAt make it an ongoing exam on load.
    replyPaper(9, paperReply(R"("paper_type":"exam",)", exam.toUtf8().constData()));
    PaperView* view = viewFor(9);
    QTRY_VERIFY(model_->ongoing());
    QCOMPARE(view->countdownLabel()->text(), QStringLiteral("⏱ 剩余 40:00"));
    QVERIFY(model_->exercises().first()->examMode());
}

void PaperViewTest::everyExerciseOfARunningExamIsInExamMode() {
    // The reply lists no items: the message's exercises stay, in exam mode.
    const QString exam =
        QStringLiteral(R"({"status":"ongoing","deadlineAt":"2030-05-01T08:40:00Z",)"
                       R"("serverNow":"2030-05-01T08:00:00Z"})");
    replyPaper(9, paperReply(R"("paperType":"exam",)", exam.toUtf8().constData(), "[]"));
    const QList<Exercise> given{Exercise::fromJson(Json{{"id", 5}, {"paperId", 9}})};
    viewFor(9, given);
    QTRY_VERIFY(model_->ongoing());
    QCOMPARE(model_->exercises().size(), 1);
    QVERIFY(model_->exercises().first()->examMode());
    // Exercises that arrive while it runs answer in exam mode too.
    PaperAppendedBus::publish(Json::parse(R"({"paperId":9,"added":[{"id":6}]})"));
    QTRY_COMPARE(model_->exercises().size(), 2);
    QVERIFY(model_->exercises().last()->examMode());
}

void PaperViewTest::paperGrowsFromTheBus() {
    PaperView* view = viewFor(demo::kGeometryPracticePaper);
    QTRY_VERIFY(!model_->loading());
    QCOMPARE(view->findChildren<ExerciseCard*>().size(), 3);
    // Handing in shows the report, which the later growth of the paper must hide.
    QTest::mouseClick(view->handInButton(), Qt::LeftButton);
    QTRY_VERIFY(view->reportPanel()->isVisible());
    // An event for another paper is ignored.
    PaperAppendedBus::publish(appended(R"({"paperId":%1,"added":[{"id":%2}]})",
                                       {demo::kUnitExamPaper, demo::kOppositeNumberExercise}));
    // An "added" value that is one object rather than a list adds nothing, so the paper keeps 3
    // exercises.
    PaperAppendedBus::publish(
        appended(R"({"paperId":%1,"added":{"id":%2}})",
                 {demo::kGeometryPracticePaper, demo::kOppositeNumberExercise}));
    QTest::qWait(20);
    QCOMPARE(model_->exercises().size(), 3);
    QVERIFY(view->reportPanel()->isVisible());
    // paperId as a string still matches. Only one of the four entries is added: the count goes
    // from 3 to 4 and the new last exercise is kOppositeNumberExercise, so id 0 and the repeated
    // id do not add more.
    PaperAppendedBus::publish(
        appended(R"({"paperId":"%1","added":[{"id":%2},{"id":%3},{"id":0},{"id":%3}]})",
                 {demo::kGeometryPracticePaper, demo::kParallelLinesExercise,
                  demo::kOppositeNumberExercise}));
    QTRY_COMPARE(model_->exercises().size(), 4);
    QCOMPARE(model_->exercises().last()->exercise().id, demo::kOppositeNumberExercise);
    // An exercise added to a practice paper is not in exam mode.
    QVERIFY(!model_->exercises().last()->examMode());
    QTRY_COMPARE(view->findChildren<ExerciseCard*>().size(), 4);
    // The report goes and the hand-in button is back.
    QVERIFY(!view->reportPanel()->isVisible());
    QVERIFY(view->handInButton()->isVisible());
}

void PaperViewTest::continuePrompts_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("defaults") << "3"
                              << ""
                              << QStringLiteral("请再出 3 道练习题，难度适中，附答案与解析。 #%1")
                                     .arg(demo::kGeometryPracticePaper);
    // A count that is not a number falls back to 3, and a topic adds a clause naming it.
    QTest::newRow("not a number")
        << "abc"
        << "三角函数"
        << QStringLiteral("请再出 3 道练习题，主题为「三角函数」，难度适中，附答案与解析。 #%1")
               .arg(demo::kGeometryPracticePaper);
    // The count is trimmed and 0 stays 0, while a topic of only spaces is left out.
    QTest::newRow("zero") << " 0 "
                          << "   "
                          << QStringLiteral("请再出 0 道练习题，难度适中，附答案与解析。 #%1")
                                 .arg(demo::kGeometryPracticePaper);
}

void PaperViewTest::continuePrompts() {
    QFETCH(QString, count);
    QFETCH(QString, topic);
    QFETCH(QString, prompt);
    PaperView* view = viewFor(demo::kGeometryPracticePaper);
    QTRY_VERIFY(!model_->loading());
    auto* countField = view->findChild<QLineEdit*>(QStringLiteral("continueCount"));
    auto* topicField = view->findChild<QLineEdit*>(QStringLiteral("continueTopic"));
    // Clearing the count field first makes the typed row text its whole content; Key_unknown with
    // a text types that text as is.
    countField->clear();
    QTest::sendKeyEvent(QTest::Click, countField, Qt::Key_unknown, count, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, topicField, Qt::Key_unknown, topic, Qt::NoModifier);
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    // One click hands exactly one prompt, ending with # and the paper id, to the fixture's
    // continue callback.
    QCOMPARE(fixture_->continued, QStringList{prompt});
}

void PaperViewTest::unreadableLoadKeepsTheGivenExercises() {
    // "oops" cannot be parsed as JSON, so the model keeps the one given exercise and a default
    // title.
    replyPaper(9, QStringLiteral("oops"));
    const QList<Exercise> given{Exercise::fromJson(Json{{"id", 5}, {"paperId", 9}})};
    PaperView* view = viewFor(9, given, false);
    QTRY_VERIFY(!model_->loading());
    QCOMPARE(model_->title(), QStringLiteral("📄 模拟卷"));
    QCOMPARE(model_->exercises().size(), 1);
    QVERIFY(view->continueButton()->isVisible());
    QVERIFY(!view->continueButton()->isEnabled()); // no one to ask for more
    // Without a loaded exam the start button stays hidden.
    QVERIFY(!view->startButton()->isVisible());
}

void PaperViewTest::hugePaperBuildsABoundedNumberOfCards() {
    // Builds 1001 items, far over kMaxShownRows, to check that the model and the view both stop at
    // that bound and that a bus event does not push past it.
    QString items = QStringLiteral("[");
    for (int i = 1; i <= 1000; ++i)
        items += QStringLiteral(R"({"id":%1,"type":"short"},)").arg(i);
    items += QStringLiteral(R"({"id":1001}])");
    replyPaper(9, paperReply(R"("paperType":"practice",)", nullptr, items.toUtf8().constData()));
    PaperView* view = viewFor(9);
    QTRY_VERIFY(!model_->loading());
    QCOMPARE(model_->exercises().size(), kMaxShownRows);
    QCOMPARE(view->findChildren<ExerciseCard*>().size(), kMaxShownRows);
    PaperAppendedBus::publish(Json::parse(R"({"paperId":9,"added":[{"id":9999}]})"));
    QTest::qWait(20);
    QCOMPARE(model_->exercises().size(), kMaxShownRows);
}

// A long knowledge point shows on one line cut with "…", beside the exercise's number and in
// its card's chip (whose tooltip holds all of it).
void PaperViewTest::longKnowledgePointEndsWithAnEllipsis() {
    // Thirty copies joined by spaces make a text far wider than the 640-pixel view.
    QString point;
    for (int i = 0; i < 30; ++i)
        point += QStringLiteral("二次函数图像与性质 ");
    point = point.trimmed();
    replyPaper(9, paperReply(R"("paperType":"practice",)", nullptr,
                             QStringLiteral(R"([{"id":1,"type":"short","knowledgePoint":"%1"}])")
                                 .arg(point)
                                 .toUtf8()
                                 .constData()));
    PaperView* view = viewFor(9);
    QTRY_VERIFY(!model_->loading());
    QTRY_VERIFY(!view->findChildren<ElidedText*>().isEmpty());
    ElidedText* beside = nullptr;
    // The ElidedText whose text is the whole point is the one beside the exercise's number.
    for (ElidedText* text : view->findChildren<ElidedText*>()) {
        if (text->text() == point)
            beside = text;
    }
    QVERIFY(beside);
    QTRY_VERIFY(beside->isVisible() && beside->width() > 0);
    QVERIFY(beside->isElided());
    // A height of no more than one line spacing plus 2 pixels shows the text stays on one line.
    QVERIFY(beside->heightForWidth(beside->width()) <=
            QFontMetrics(beside->font()).lineSpacing() + 2);
    QVERIFY(beside->geometry().right() < view->width());

    QLabel* chip = nullptr;
    // The chip is the card's label that starts with the point; its text ends in an ellipsis, its
    // tooltip keeps the whole point, and its width stays within kMaxChipWidth.
    for (QLabel* label : view->findChildren<ExerciseCard*>().first()->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("二次函数图像与性质")))
            chip = label;
    }
    QVERIFY(chip);
    QVERIFY(chip->text().endsWith(QStringLiteral("…")));
    QVERIFY(chip->toolTip().contains(point));
    QVERIFY(chip->sizeHint().width() <= kMaxChipWidth);
}

QTEST_MAIN(PaperViewTest)
#include "tst_paper_view.moc"
