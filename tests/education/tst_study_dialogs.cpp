/*
 * Drives the study dialogs end to end against the fake HTTP server that EducationFixture holds:
 * the diagnosis modal, the wrong-question book and the bank composer, plus the flag review and
 * practice history for long-text eliding. Each test registers or overrides server routes and opens
 * a dialog through its show function. It then waits with QTRY macros for the asynchronous reply to
 * build widgets, finds them by object name, and checks their texts, enabled state and the requests
 * the fixture recorded. init builds a fresh fixture and a shown 800x700 host before every test,
 * and cleanup destroys the host first, then the fixture.
 */
#include "education/education_dialog.h"
#include "education/exercise_card.h"
#include "education/exercise_card_model.h"
#include "education/exercise_sheet.h"
#include "education/flag_review.h"
#include "education/learning_panel.h"
#include "education/paper_view.h"
#include "education/study_dialogs.h"
#include "support/demo_ids.h"
#include "support/education_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Searches all descendants recursively for the object name and returns null when none matches, so
// tests that wait for a widget to appear wrap the lookup in QTRY_VERIFY.
template <typename T> T* child(const QObject* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// The bank's tick box of an exercise.
QCheckBox* bankTick(const QObject* dialog, qint64 exercise) {
    // The object name is built from the exercise id (exercise 42 gives bankTick42), so the bank
    // tests find a row only if the dialog names its boxes this way.
    return dialog->findChild<QCheckBox*>(QStringLiteral("bankTick%1").arg(exercise));
}

} // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it; a slot with
// a _data twin runs once per row that the twin adds.
class StudyDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void diagnosisOverviewAndFocus();
    void diagnosisWithoutReport_data();
    void diagnosisWithoutReport();
    void diagnosisStart_data();
    void diagnosisStart();
    void diagnosticPaperReplacesTheDialog();
    void wrongBookRowsAndMastered();
    void wrongBookRedoStacksACard();
    void bankComposeNeedsATick();
    void bankComposeSendsTheTickOrder();
    void longTextsEndWithAnEllipsis_data();
    void longTextsEndWithAnEllipsis();

private:
    // Replaces the fixture server's handler for this method and path with one that always answers
    // the given status and body as JSON. The body is copied into a QByteArray first, so the lambda
    // owns its bytes after the caller's buffer is gone.
    void replyWith(const QByteArray& method, const QString& path, int status, const char* body) {
        const QByteArray bytes(body);
        fixture_->server.on(method, path, [status, bytes](const RecordedRequest&) {
            return FakeResponse::raw(status, bytes, {{"Content-Type", "application/json"}});
        });
    }
    // Keeps a guarded pointer to the dialog and passes the dialog through, so a test can wrap a
    // show call inline.
    EducationDialog* opened(EducationDialog* dialog) {
        dialogs_ << dialog;
        return dialog;
    }

    // Recreated for every test, so routes and recorded request counts from one test never carry
    // into the next.
    std::unique_ptr<EducationFixture> fixture_;
    // Parent for dialogs opened with context.dialogHost set; destroying it in cleanup destroys
    // those children too.
    std::unique_ptr<QWidget> host_;
    // QPointer entries turn null when their dialog is deleted, so this list never holds a dangling
    // pointer.
    QList<QPointer<QDialog>> dialogs_;
};

void StudyDialogsTest::init() {
    fixture_ = std::make_unique<EducationFixture>();
    host_ = std::make_unique<QWidget>();
    host_->resize(800, 700);
    host_->show();
}

void StudyDialogsTest::cleanup() {
    host_.reset(); // takes the dialogs with it
    // Reset after the host, so the fake server and API are torn down only once the dialogs
    // parented to the host are gone.
    fixture_.reset();
}

void StudyDialogsTest::diagnosisOverviewAndFocus() {
    // The overview mixes JSON numbers and strings so each kind's formatting is checked: coverage
    // 0.666 must render as 67%, accuracy "0.5" as 50%, attempts "42" as 42 and kpStrong 9.0 as 9.
    // No weak count is sent, and it is expected as 0.
    Json report = Json::parse(R"({"overview":{"kpTotal":18,"coverage":0.666,"attempts":"42",)"
                              R"("accuracy":"0.5","kpStrong":9.0},"focus":[]})");
    // Twelve focus entries are made so the dialog's cap shows, since only 10 chips are expected.
    // Entry 0 has reason weak, entry 1 observing, the rest an unknown reason, and each mastery of
    // 0.425 is expected rounded to 43%.
    for (int i = 0; i < 12; ++i)
        report["focus"].push_back(Json{{"subject", "math"},
                                       {"knowledgePoint", "点" + std::to_string(i)},
                                       {"reason", i == 0   ? "weak"
                                                  : i == 1 ? "observing"
                                                           : "x"},
                                       {"mastery", 0.425}});
    // Entry 2 loses its mastery, so its chip must show the not-practised text in place of a
    // percentage.
    report["focus"][2].erase("mastery");
    fixture_->server.on("GET", "/api/exercise/diagnosis", [report](const RecordedRequest&) {
        return FakeResponse::json(200, Json{{"ok", true}, {"report", report}});
    });
    EducationContext context = fixture_->context();
    // Setting dialogHost makes host_ the dialog's parent; most other tests leave the fixture's
    // default context.
    context.dialogHost = host_.get();
    EducationDialog* dialog = opened(showDiagnosisModal(context));
    // The overview widget exists only after the GET reply has been parsed, so the test waits for
    // it rather than checking at once.
    QTRY_VERIFY(child<QWidget>(dialog, "diagnosisOverview"));
    // Values and captions come in pairs, value first, in the order the overview lays them out.
    QCOMPARE(labelTexts(child<QWidget>(dialog, "diagnosisOverview")),
             (QStringList{"18", "知识点总数", "0", "薄弱知识点", "67%", "已练习覆盖", "42",
                          "累计作答", "50%", "总正确率", "9", "已掌握"}));
    const QStringList chips = labelTexts(child<QWidget>(dialog, "diagnosisFocus"));
    QCOMPARE(chips.size(), 10);
    QCOMPARE(chips[0], QStringLiteral("数学·点0 薄弱 43%"));
    QCOMPARE(chips[1], QStringLiteral("数学·点1 待观察 43%"));
    QCOMPARE(chips[2], QStringLiteral("数学·点2 未练"));
    // A report was loaded, so starting a diagnosis is allowed.
    QVERIFY(child<QPushButton>(dialog, "startDiagnosis")->isEnabled());
}

// Two ways of having no report: a 200 with ok false, where the notice is expected empty, and a
// 500, where the notice carries the status and the raw body.
void StudyDialogsTest::diagnosisWithoutReport_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("notice");
    // The report still holds a focus entry, which must be ignored because ok is false.
    QTest::newRow("not ok") << 200 << QByteArray(R"({"ok":false,"report":{"focus":[{}]}})") << "";
    QTest::newRow("failure") << 500 << QByteArray("boom") << "加载诊断报告失败：HTTP 500: boom";
}

void StudyDialogsTest::diagnosisWithoutReport() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, notice);
    replyWith("GET", "/api/exercise/diagnosis", status, body.constData());
    EducationDialog* dialog = opened(showDiagnosisModal(fixture_->context()));
    QTRY_VERIFY(labelTexts(dialog).contains(
        QStringLiteral("暂无数据：先做几道题或让老师出题，再来诊断吧～")));
    QVERIFY(!child<QWidget>(dialog, "diagnosisOverview"));
    QVERIFY(!child<QPushButton>(dialog, "startDiagnosis")->isEnabled());
    auto* shown = child<QLabel>(dialog, "diagnosisNotice");
    // A missing notice label counts as empty text, so the ok-false row passes whether the label is
    // absent or blank.
    QCOMPARE(shown ? shown->text() : QString(), notice);
    dialog->close();
}

// Replies to the start call that must not open a paper: each leaves the dialog open with a notice
// and the start button enabled again.
void StudyDialogsTest::diagnosisStart_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("notice");
    // Known points are listed in brackets; the plain string "x" in gaps has no knowledgePoint, so
    // the expected notice shows an empty bracket pair for it.
    QTest::newRow("gaps") << QByteArray(R"({"ok":true,"gaps":[{"knowledgePoint":"A"},)"
                                        R"({"knowledgePoint":"B"},"x"]})")
                          << "题库暂无匹配题目：「A」「B」「」 等，可在对话中请老师出题后再诊断";
    // An empty gaps list, and gaps without ok true, both fall back to the generic failure text.
    QTest::newRow("empty gaps") << QByteArray(R"({"ok":true,"gaps":[]})") << "开始诊断失败，请重试";
    QTest::newRow("gaps without ok")
        << QByteArray(R"({"gaps":[{"knowledgePoint":"A"}]})") << "开始诊断失败，请重试";
    // A paperId of 0 counts as no paper; the test also checks afterwards that paper 0 was never
    // fetched.
    QTest::newRow("paper 0 is no paper")
        << QByteArray(R"({"ok":true,"paperId":0})") << "开始诊断失败，请重试";
}

void StudyDialogsTest::diagnosisStart() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, notice);
    replyWith("POST", "/api/exercise/diagnosis/start", 200, reply.constData());
    EducationDialog* dialog = opened(showDiagnosisModal(fixture_->context()));
    auto* start = child<QPushButton>(dialog, "startDiagnosis");
    // The button becomes usable only after the report has loaded from the fixture's default
    // diagnosis route.
    QTRY_VERIFY(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY(child<QLabel>(dialog, "diagnosisNotice"));
    QCOMPARE(child<QLabel>(dialog, "diagnosisNotice")->text(), notice);
    // Re-enabled after the failed start, so the user can try again.
    QVERIFY(start->isEnabled());
    QCOMPARE(fixture_->requests("GET", "/api/exercise/paper/0"), 0);
    dialog->close();
}

// With the fixture's default start route, which leads to the geometry practice paper, the
// diagnosis dialog must be deleted, the paper fetched exactly once, and a paperDialog created
// under host_.
void StudyDialogsTest::diagnosticPaperReplacesTheDialog() {
    EducationContext context = fixture_->context();
    context.dialogHost = host_.get();
    // Held as a QPointer because the dialog is expected to be deleted, and the wait below relies
    // on the pointer turning null.
    QPointer<EducationDialog> dialog = opened(showDiagnosisModal(context));
    auto* start = child<QPushButton>(dialog.data(), "startDiagnosis");
    QTRY_VERIFY(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QTRY_COMPARE(
        fixture_->requests(
            "GET", QStringLiteral("/api/exercise/paper/%1").arg(demo::kGeometryPracticePaper)),
        1);
    // Searched under host_ because the context's dialogHost is host_.
    auto* paperDialog = host_->findChild<QDialog*>(QStringLiteral("paperDialog"));
    QVERIFY(paperDialog);
    auto* paper = paperDialog->findChild<PaperView*>();
    QVERIFY(paper);
    QVERIFY(!paper->continueButton()->isEnabled()); // no continuing from the diagnosis
}

void StudyDialogsTest::wrongBookRowsAndMastered() {
    // Adds a stemless physics question to the fixture's wrong questions, which with the demo ones
    // makes 3 rows.
    fixture_->education->wrongQuestions.append(
        Json{{"id", 503}, {"exerciseId", 1}, {"subject", "physics"}, {"type", "short"}});
    EducationDialog* dialog = opened(showWrongBook(fixture_->context()));
    QTRY_COMPARE(dialog->findChildren<QFrame*>(QStringLiteral("wrongQuestionRow")).size(), 3);
    const QStringList texts = labelTexts(dialog);
    QVERIFY(texts.contains(QStringLiteral("直角三角形两条直角边分别为 3 和 4，则斜边长为 ____")));
    // The meta line joins subject, question type and the wrong count over attempts, 2 of 3 for the
    // demo row.
    QVERIFY(texts.contains(QStringLiteral("数学 · 填空 · 错 2/3 次")));
    QVERIFY(texts.contains(QStringLiteral("(习题)")));
    // The server refuses once: the row stays; then it takes it.
    replyWith("POST",
              QStringLiteral("/api/exercise/wrong-questions/%1/resolve")
                  .arg(demo::kPythagorasWrongQuestion),
              200, R"({"ok":false})");
    // Rows are looked up again before each click because a resolved row is removed. The first row
    // is the demo Pythagoras wrong question, whose resolve path is the one overridden.
    auto rows = dialog->findChildren<QFrame*>(QStringLiteral("wrongQuestionRow"));
    QTest::mouseClick(child<QPushButton>(rows.first(), "resolveWrong"), Qt::LeftButton);
    QTRY_COMPARE(
        fixture_->requests("POST", QStringLiteral("/api/exercise/wrong-questions/%1/resolve")
                                       .arg(demo::kPythagorasWrongQuestion)),
        1);
    // QTRY cannot wait for something to stay unchanged, so a short fixed wait gives a wrongly
    // removed row time to vanish before the count is checked.
    QTest::qWait(30);
    QCOMPARE(dialog->findChildren<QFrame*>(QStringLiteral("wrongQuestionRow")).size(), 3);
    // Dropping the override lets the fixture's default handler answer, and that handler accepts
    // the resolve, so the row goes.
    fixture_->server.removeRoute("POST", QStringLiteral("/api/exercise/wrong-questions/%1/resolve")
                                             .arg(demo::kPythagorasWrongQuestion));
    rows = dialog->findChildren<QFrame*>(QStringLiteral("wrongQuestionRow"));
    QTest::mouseClick(child<QPushButton>(rows.first(), "resolveWrong"), Qt::LeftButton);
    QTRY_COMPARE(dialog->findChildren<QFrame*>(QStringLiteral("wrongQuestionRow")).size(), 2);
    dialog->close();
}

// Redo opens a child ExerciseCardsDialog holding one card for the row's exercise. Asking from that
// card sends a question ending in the exercise tag and closes only the child.
void StudyDialogsTest::wrongBookRedoStacksACard() {
    EducationDialog* dialog = opened(showWrongBook(fixture_->context()));
    QTRY_VERIFY(!dialog->findChildren<QFrame*>(QStringLiteral("wrongQuestionRow")).isEmpty());
    auto rows = dialog->findChildren<QFrame*>(QStringLiteral("wrongQuestionRow"));
    QTest::mouseClick(child<QPushButton>(rows.first(), "redoWrong"), Qt::LeftButton);
    QTRY_VERIFY(dialog->findChild<ExerciseCardsDialog*>(QStringLiteral("redoDialog")));
    auto* redo = dialog->findChild<ExerciseCardsDialog*>(QStringLiteral("redoDialog"));
    QCOMPARE(redo->windowTitle(), QStringLiteral("重做错题"));
    // Exactly one card: the redo covers only the clicked row's exercise.
    QCOMPARE(redo->cards().size(), 1);
    QCOMPARE(redo->cards().first()->model().exercise().id, demo::kPythagorasExercise);
    // Asking closes the redo dialog only; the book stays.
    QTest::mouseClick(redo->cards().first()->askButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog->findChild<ExerciseCardsDialog*>(QStringLiteral("redoDialog")));
    QVERIFY(dialog->isVisible());
    QCOMPARE(fixture_->asked.size(), 1);
    QVERIFY(fixture_->asked.first().endsWith(
        QStringLiteral("[[EX:%1]]").arg(demo::kPythagorasExercise)));
    dialog->close();
}

// Composing with nothing ticked shows an inline error and sends no request.
void StudyDialogsTest::bankComposeNeedsATick() {
    EducationDialog* dialog =
        opened(showBankCompose(fixture_->context(), demo::kGeometryPracticePaper, nullptr));
    auto* compose = child<QPushButton>(dialog, "composePaper");
    QTRY_VERIFY(compose->isEnabled());
    QTest::mouseClick(compose, Qt::LeftButton);
    QTRY_VERIFY(child<QLabel>(dialog, "bankError"));
    QCOMPARE(child<QLabel>(dialog, "bankError")->text(), QStringLiteral("请先勾选至少一道题"));
    // Gives a stray POST time to be recorded before its count is checked as zero.
    QTest::qWait(20);
    QCOMPARE(fixture_->requests("POST", QStringLiteral("/api/exercise/paper/%1/add-from-bank")
                                            .arg(demo::kGeometryPracticePaper)),
             0);
    dialog->close();
}

// The request lists ids in the order the rows were ticked, and the completion callback gets the
// paper id after the dialog has closed itself.
void StudyDialogsTest::bankComposeSendsTheTickOrder() {
    // Collects each paper id passed to the completion callback.
    QList<qint64> done;
    QPointer<EducationDialog> dialog = opened(showBankCompose(
        fixture_->context(), demo::kGeometryPracticePaper, [this, &done](qint64 paperId) {
            done << paperId;
            fixture_->messages << QStringLiteral("done");
        }));
    // Waits until the bank list has loaded and the first row to click exists.
    QTRY_VERIFY(bankTick(dialog.data(), demo::kMonomialDegreeExercise));
    // Each row ticks by a click on its box, on its question or on the free room at its end.
    enum class On { box, question, end };
    // The question is clicked 10 px from its left and the row 4 px from its right edge, both at
    // mid-height, so the clicks land on the label and on the row's empty end rather than on the
    // box.
    const auto clickRow = [&](qint64 exercise, On on) {
        QCheckBox* tick = bankTick(dialog.data(), exercise);
        QWidget* row = tick->parentWidget();
        auto* question = row->findChild<ElidedText*>();
        if (on == On::box)
            QTest::mouseClick(tick, Qt::LeftButton);
        else if (on == On::question)
            QTest::mouseClick(question, Qt::LeftButton, {}, QPoint(10, question->height() / 2));
        else
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
    };
    clickRow(demo::kMonomialDegreeExercise, On::box);
    clickRow(demo::kOppositeNumberExercise, On::question);
    clickRow(demo::kLinearFunctionExercise, On::end);
    // The quadratic row is ticked and then unticked, so three ticks remain in click order:
    // monomial, opposite number, linear function.
    clickRow(demo::kQuadraticExercise, On::question);
    QVERIFY(bankTick(dialog.data(), demo::kQuadraticExercise)->isChecked());
    clickRow(demo::kQuadraticExercise, On::end); // unticked again
    QCOMPARE(child<QLabel>(dialog.data(), "bankSelected")->text(), QStringLiteral("已选 3 题"));
    QTest::mouseClick(child<QPushButton>(dialog.data(), "composePaper"), Qt::LeftButton);
    // The dialog deletes itself after a successful compose, which turns the guarded pointer null.
    QTRY_VERIFY(!dialog);
    const auto sent = fixture_->server.requestsTo(
        "POST",
        QStringLiteral("/api/exercise/paper/%1/add-from-bank").arg(demo::kGeometryPracticePaper));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().body, QStringLiteral(R"({"exerciseIds":[%1,%2,%3]})")
                                    .arg(demo::kMonomialDegreeExercise)
                                    .arg(demo::kOppositeNumberExercise)
                                    .arg(demo::kLinearFunctionExercise)
                                    .toUtf8());
    // The success line comes before "done", so the dialog posts its message before it calls the
    // callback.
    QCOMPARE(fixture_->messages,
             (QStringList{QStringLiteral("已追加 3 题（去重 0 题）到当前卷"), "done"}));
    QCOMPARE(done, QList<qint64>{demo::kGeometryPracticePaper});
}

// Each row names which dialog to open and how many text lines the elided label may use there.
void StudyDialogsTest::longTextsEndWithAnEllipsis_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("lines");
    QTest::newRow("a wrong question's stem") << "wrong book" << 2;
    QTest::newRow("a bank exercise's stem") << "bank" << 2;
    QTest::newRow("a reported exercise's stem") << "review" << 2;
    QTest::newRow("a history row's title") << "history" << 1;
}

// A server's long text shows on the lines its place allows, the last cut with "…", never
// parts of lines.
void StudyDialogsTest::longTextsEndWithAnEllipsis() {
    QFETCH(QString, dialog);
    QFETCH(int, lines);
    // Sixty repetitions of a phrase behind a leading marker make a stem far longer than two lines
    // at 480 px; the marker is what the search below looks for.
    const std::string text = "长题干" + [] {
        std::string words;
        for (int i = 0; i < 60; ++i)
            words += "勾股定理的逆定理 ";
        return words;
    }();
    FakeEducationApi& education = *fixture_->education;
    EducationDialog* shown = nullptr;
    // Each branch plants the long text where that dialog reads it in the fake API, then opens the
    // dialog.
    if (dialog == QLatin1String("wrong book")) {
        education.wrongQuestions.prepend(
            Json{{"id", 901}, {"exerciseId", 1}, {"subject", "math"}, {"stem", text}});
        shown = opened(showWrongBook(fixture_->context()));
    } else if (dialog == QLatin1String("bank")) {
        education.exercises[demo::kOppositeNumberExercise]["content"]["stem"] = text;
        shown = opened(showBankCompose(fixture_->context(), demo::kGeometryPracticePaper, nullptr));
    } else if (dialog == QLatin1String("review")) {
        education.flags.first()["content"] = Json{{"stem", text}};
        shown = opened(showFlagReview(fixture_->context()));
    } else {
        education.attempts.first()["prompt"] = text;
        shown = opened(
            showPracticeHistory(fixture_->context(), {QStringLiteral("初二"), false, {}, {}}, {}));
    }
    // Narrows the dialog so the text must wrap and be cut.
    shown->resize(480, shown->height());
    ElidedText* found = nullptr;
    // The lambda runs again on each QTRY retry and keeps the last visible label containing the
    // marker.
    QTRY_VERIFY([&] {
        for (ElidedText* candidate : shown->findChildren<ElidedText*>()) {
            if (candidate->isVisible() && candidate->text().contains(QStringLiteral("长题干")))
                found = candidate;
        }
        return found != nullptr;
    }());
    // Waits until layout has given the label real width before its height is judged.
    QTRY_VERIFY(found->width() > 100);
    QVERIFY(found->isElided());
    const QFontMetrics metrics(found->font());
    // The height must lie between lines times the font height minus 2 and lines times the line
    // spacing plus 2. For 2 lines with a spacing of 20 and a height of 18, 34 to 42 px pass, so an
    // extra partial line and a missing line both fail.
    QVERIFY2(found->height() <= lines * metrics.lineSpacing() + 2,
             qPrintable(QStringLiteral("%1 px high").arg(found->height())));
    QVERIFY(found->height() >= lines * metrics.height() - 2);
    shown->close();
}

// Supplies main, which creates the QApplication that widget tests need and runs every slot.
QTEST_MAIN(StudyDialogsTest)
#include "tst_study_dialogs.moc"
