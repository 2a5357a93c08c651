/*
 * Drives ExerciseCard widgets end to end with Qt Test: each test builds an ExerciseCardModel over
 * the fixture's context, shows a card for it, clicks and types into it, then checks the widgets
 * and the requests the fixture's fake server recorded. Helpers in the anonymous namespace find
 * option rows by their "optionKey" property, click them at fixed points and flatten the result
 * panel's labels into one '|'-joined string. init makes a fresh EducationFixture before every test
 * function and every data row, and cleanup destroys the card, then the model, then the fixture.
 * Data-driven tests pair a _data function that adds rows with a body that fetches them by column
 * name.
 */
#include "education/exercise_card.h"
#include "education/exercise_card_model.h"
#include "education/exercise_figure.h"
#include "support/demo_ids.h"
#include "support/education_fixture.h"
#include "ui/elided_text.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Inline exercises built here all use id 1, so their submit requests go to /api/exercise/1/submit.
Exercise exerciseFrom(const char* json) {
    return Exercise::fromJson(Json::parse(json));
}

// Returns the first descendant of type Button whose "optionKey" property equals key, or nullptr. A
// button without the property reads as an empty string, so an empty key would also match such
// buttons.
template <typename Button> Button* optionButton(const ExerciseCard& card, const QString& key) {
    const auto buttons = card.findChildren<Button*>();
    for (Button* button : buttons) {
        if (button->property("optionKey").toString() == key)
            return button;
    }
    return nullptr;
}

// The text an option row shows beside its indicator.
QString optionText(const QAbstractButton* row) {
    // A missing label yields "(no text)" rather than a null dereference, so the caller's
    // comparison fails with a readable value.
    const auto* text = row->findChild<ElidedText*>(QStringLiteral("optionText"));
    return text ? text->text() : QStringLiteral("(no text)");
}

// Clicks an option row on its indicator (the row is wider than what it hits).
void clickOption(QAbstractButton* button) {
    // A failing QVERIFY returns only from this helper; the failure is still recorded against the
    // running test, which keeps going.
    QVERIFY(button);
    // Eight pixels from the left edge, halfway down, is where the indicator sits, so this press
    // lands on it rather than on the text.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Clicks an option row on its text.
void clickOptionText(QAbstractButton* button) {
    QVERIFY(button);
    const auto* text = button->findChild<QWidget*>(QStringLiteral("optionText"));
    QVERIFY(text);
    // The label's geometry is in its parent's coordinates, so its centre is a point on the row
    // only when the label is a direct child of the row.
    QTest::mouseClick(button, Qt::LeftButton, {}, text->geometry().center());
}

// Types `text` into a field as one key event (QTest's key clicks take only ASCII).
void typeText(QWidget* field, const QString& text) {
    // Key_unknown with a text payload makes the widget insert the whole string, non-ASCII
    // characters included, in one event.
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text, Qt::NoModifier);
}

// Labels are joined in findChildren order, which is the order the expected strings in
// resultPanelLines depend on.
QString resultText(const ExerciseCard& card) {
    QStringList lines;
    const auto labels = card.resultPanel()->findChildren<QLabel*>();
    for (const QLabel* label : labels)
        lines << label->text();
    return lines.join(QLatin1Char('|'));
}

} // namespace

// One card, one model and one fixture exist at a time; cardFor replaces the first two, and cleanup
// clears all three between runs.
class ExerciseCardTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void singleChoiceIsGraded();
    void multipleChoiceKeepsTickOrder();
    void judgeChipKeepsItsValue();
    void blanksAreTypedAndTrimmed();
    void freeTextIsAnsweredAndShowsItsReference();
    void incompleteAnswersSendNothing_data();
    void incompleteAnswersSendNothing();
    void blankCounts_data();
    void blankCounts();
    void examModeRecordsWithoutGrading_data();
    void examModeRecordsWithoutGrading();
    void lockedCardTakesNoAnswer();
    void reportWithReason();
    void failedReportShowsItsError();
    void askPromptCarriesTheMarker();
    void answersSurviveARebuiltCard();
    void resultPanelLines();
    void malformedOptionIsSkipped();
    void optionWithoutKeyIsNeverChosen_data();
    void optionWithoutKeyIsNeverChosen();
    void figuresRenderNothingUnsafe_data();
    void figuresRenderNothingUnsafe();

private:
    // The card is resized and shown because isVisible is only true when the widget and all its
    // ancestors are shown, and clicks need a laid-out size.
    ExerciseCard* cardFor(const Exercise& exercise) {
        model_ = std::make_shared<ExerciseCardModel>(exercise, fixture_->context());
        card_ = std::make_unique<ExerciseCard>(model_);
        card_->resize(520, 600);
        card_->show();
        return card_.get();
    }
    ExerciseCard* demoCard(qint64 id) {
        return cardFor(Exercise::fromJson(fixture_->education->exercises.at(id)));
    }
    // Yields a null QString when nothing was posted, so comparing against QString() checks that no
    // submit request was sent.
    QString lastSubmitBody(qint64 id) const {
        const auto sent =
            fixture_->server.requestsTo("POST", QStringLiteral("/api/exercise/%1/submit").arg(id));
        return sent.isEmpty() ? QString() : QString::fromUtf8(sent.last().body);
    }

    std::unique_ptr<EducationFixture> fixture_;
    std::shared_ptr<ExerciseCardModel> model_;
    std::unique_ptr<ExerciseCard> card_;
};

void ExerciseCardTest::init() {
    fixture_ = std::make_unique<EducationFixture>();
}

void ExerciseCardTest::cleanup() {
    // The card goes first because it was built on the model, and the model goes before the fixture
    // whose context it was given.
    card_.reset();
    model_.reset();
    fixture_.reset();
}

void ExerciseCardTest::singleChoiceIsGraded() {
    // Practice mode: the graded result appears after the server replies, and the submit button
    // stays usable for another try.
    ExerciseCard* card = demoCard(demo::kLinearFunctionExercise);
    QCOMPARE(card->submitButton()->text(), QStringLiteral("提交作答"));
    clickOption(optionButton<QRadioButton>(*card, "C"));
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    // QTRY_VERIFY2 polls until the reply arrives or the default timeout ends, printing the error
    // label's text on failure.
    QTRY_VERIFY2(card->resultPanel()->isVisible(), qPrintable(card->errorLabel()->text()));
    QCOMPARE(lastSubmitBody(demo::kLinearFunctionExercise), QString::fromUtf8(R"({"answer":"C"})"));
    // The headline carries the score with one decimal place, five points here.
    QVERIFY(resultText(*card).startsWith(QStringLiteral("✅ 回答正确    得分 5.0")));
    // Practice mode: the answer can be changed and graded again (a press on an option's text
    // chooses it too).
    QVERIFY(card->submitButton()->isEnabled());
    clickOptionText(optionButton<QRadioButton>(*card, "A"));
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(resultText(*card).startsWith(QStringLiteral("❌ 回答错误")));
    QCOMPARE(lastSubmitBody(demo::kLinearFunctionExercise), QString::fromUtf8(R"({"answer":"A"})"));
}

// Ticking C, A, C, B leaves C unticked again, so A and B remain and are sent in the order they
// were ticked.
void ExerciseCardTest::multipleChoiceKeepsTickOrder() {
    ExerciseCard* card = demoCard(demo::kQuadraticExercise);
    for (const char* key : {"C", "A", "C", "B"})
        clickOption(optionButton<QCheckBox>(*card, key));
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(card->resultPanel()->isVisible());
    QCOMPARE(lastSubmitBody(demo::kQuadraticExercise),
             QString::fromUtf8(R"({"answer":["A","B"]})"));
    QVERIFY(resultText(*card).startsWith(QStringLiteral("❌ 回答错误")));
}

void ExerciseCardTest::judgeChipKeepsItsValue() {
    ExerciseCard* card = demoCard(demo::kParallelLinesExercise);
    auto* right = card->findChild<QToolButton*>(QStringLiteral("judgeRight"));
    auto* wrong = card->findChild<QToolButton*>(QStringLiteral("judgeWrong"));
    QTest::mouseClick(right, Qt::LeftButton);
    // A second tap on the checked chip leaves it checked instead of clearing it; the body then
    // carries the JSON boolean true.
    QTest::mouseClick(right, Qt::LeftButton); // tapping it again keeps "对"
    QVERIFY(right->isChecked());
    QVERIFY(!wrong->isChecked());
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(card->resultPanel()->isVisible());
    QCOMPARE(lastSubmitBody(demo::kParallelLinesExercise), QString::fromUtf8(R"({"answer":true})"));
    QVERIFY(resultText(*card).contains(QStringLiteral("解析：这是平行线的性质定理。")));
}

// The exercise has two blanks, so two line edits appear with placeholders numbered from 1; " 5 "
// is trimmed to "5" in the body.
void ExerciseCardTest::blanksAreTypedAndTrimmed() {
    ExerciseCard* card = demoCard(demo::kPythagorasExercise);
    const auto fields = card->input()->findChildren<QLineEdit*>();
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0]->placeholderText(), QStringLiteral("第 1 空"));
    QCOMPARE(fields[1]->placeholderText(), QStringLiteral("第 2 空"));
    typeText(fields[0], QStringLiteral(" 5 "));
    typeText(fields[1], QStringLiteral("6"));
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(card->resultPanel()->isVisible());
    QCOMPARE(lastSubmitBody(demo::kPythagorasExercise),
             QString::fromUtf8(R"({"answer":["5","6"]})"));
    QVERIFY(resultText(*card).startsWith(QStringLiteral("✅ 回答正确")));
}

// Free text is trimmed at both ends before sending, and the result shows the submitted headline
// with a score, then the reference and key points.
void ExerciseCardTest::freeTextIsAnsweredAndShowsItsReference() {
    ExerciseCard* card = demoCard(demo::kCongruenceExercise);
    auto* field = card->input()->findChild<QPlainTextEdit*>();
    QCOMPARE(field->placeholderText(), QStringLiteral("你的答案"));
    typeText(field, QStringLiteral("  由 SSS 可证。 "));
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(card->resultPanel()->isVisible());
    QCOMPARE(lastSubmitBody(demo::kCongruenceExercise),
             QString::fromUtf8(R"({"answer":"由 SSS 可证。"})"));
    const QString text = resultText(*card);
    QVERIFY2(text.startsWith(QStringLiteral("已提交（主观题，参考下方）    得分 24.0|")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("参考答案：AB = AC")));
    QVERIFY(text.contains(QStringLiteral("得分要点：写出关键步骤；结论正确")));
}

// Every row leaves its answer empty; the fill row's stem has one underscore run, so its single
// blank stays unfilled.
void ExerciseCardTest::incompleteAnswersSendNothing_data() {
    QTest::addColumn<QString>("exercise");
    QTest::addColumn<QString>("message");
    QTest::newRow("single") << R"({"id":1,"type":"single"})"
                            << "请选择一个选项";
    QTest::newRow("multiple") << R"({"id":1,"type":"multiple"})"
                              << "请至少选择一个选项";
    QTest::newRow("judge") << R"({"id":1,"type":"judge"})"
                           << "请选择「对」或「错」";
    QTest::newRow("fill") << R"({"id":1,"type":"fill","content":{"stem":"a __ b"}})"
                          << "请填写所有空";
    QTest::newRow("short") << R"({"id":1,"type":"short"})"
                           << "请输入答案";
    QTest::newRow("steps") << R"({"id":1,"type":"steps"})"
                           << "请输入答案";
}

void ExerciseCardTest::incompleteAnswersSendNothing() {
    QFETCH(QString, exercise);
    QFETCH(QString, message);
    ExerciseCard* card = cardFor(exerciseFrom(exercise.toUtf8().constData()));
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    QCOMPARE(card->errorLabel()->text(), message);
    QVERIFY(card->errorLabel()->isVisible());
    // The short wait gives any request a chance to go out before the count of zero is taken.
    QTest::qWait(20);
    QCOMPARE(fixture_->requests("POST", "/api/exercise/1/submit"), 0);
}

// Worked cases: an explicit blanks of 0 wins over the stem's run; in "a __ and ____ _ b" the runs
// of two and four count and the lone underscore does not; "3" as text is not used, so the
// two-entry answer list gives 2; a prompt with two runs and no stem gives 1; 100000 is clamped to
// 50; -4 gives 0; an answer list of 81 entries is clamped to 50.
void ExerciseCardTest::blankCounts_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("blanks");
    QTest::newRow("blanks 0") << R"({"blanks":0,"stem":"a __"})" << 0;
    QTest::newRow("underscore runs") << R"({"stem":"a __ and ____ _ b"})" << 2;
    QTest::newRow("blanks as text: the answer list") << R"({"blanks":"3","answer":["a","b"]})" << 2;
    QTest::newRow("only the prompt has runs") << R"({"prompt":"a __ __"})" << 1;
    QTest::newRow("huge count clamped") << R"({"blanks":100000})" << 50;
    QTest::newRow("negative count") << R"({"blanks":-4})" << 0;
    QTest::newRow("huge answer list clamped")
        << R"({"answer":[)" + QString("1,").repeated(80) + "1]}" << 50;
}

void ExerciseCardTest::blankCounts() {
    QFETCH(QString, content);
    QFETCH(int, blanks);
    // The content object from the row is spliced into a fill exercise with id 1.
    const QString json = QString::fromUtf8(R"({"id":1,"type":"fill","content":%1})").arg(content);
    ExerciseCard* card = cardFor(exerciseFrom(json.toUtf8().constData()));
    QCOMPARE(card->input()->findChildren<QLineEdit*>().size(), blanks);
    // With zero fields the answer counts as complete, so submitting sends an empty list.
    if (blanks == 0) {
        // No field: complete, and the answer is an empty list.
        QTest::mouseClick(card->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(fixture_->requests("POST", "/api/exercise/1/submit"), 1);
        QCOMPARE(lastSubmitBody(1), QString::fromUtf8(R"({"answer":[]})"));
    }
}

void ExerciseCardTest::examModeRecordsWithoutGrading_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    // An empty error means the answer was recorded; otherwise it is the exact text the error label
    // must show.
    QTest::addColumn<QString>("error"); // empty: recorded
    QTest::newRow("recorded") << 200 << QByteArray(R"({"isCorrect":true,"score":5})") << "";
    // A 500 reply shows its status and body after the prefix, while a 200 reply with ok false
    // shows the server's own error text.
    QTest::newRow("server failure") << 500 << QByteArray("boom") << "提交失败：HTTP 500: boom";
    QTest::newRow("refused") << 200 << QByteArray(R"({"ok":false,"error":"考试已结束"})")
                             << "提交失败：考试已结束";
}

void ExerciseCardTest::examModeRecordsWithoutGrading() {
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    // Replaces the submit route for this row; the lambda captures status and reply by value so it
    // stays valid after the row's locals are gone.
    fixture_->server.on(
        "POST", QStringLiteral("/api/exercise/%1/submit").arg(demo::kLinearFunctionExercise),
        [=](const RecordedRequest&) {
            return FakeResponse::raw(status, reply, {{"Content-Type", "application/json"}});
        });
    // The exercise copied with copyWith(true) makes the card behave as in exam mode, as the label
    // and hidden ask button below show.
    Exercise exercise =
        Exercise::fromJson(fixture_->education->exercises.at(demo::kLinearFunctionExercise))
            .copyWith(true);
    ExerciseCard* card = cardFor(exercise);
    QCOMPARE(card->submitButton()->text(), QStringLiteral("记录答案"));
    QVERIFY(!card->askButton()->isVisible());
    clickOption(optionButton<QRadioButton>(*card, "B"));
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    // Once the model stops submitting, the result panel must still be hidden even when the reply
    // claims a correct answer with a score.
    QTRY_VERIFY(!model_->submitting());
    QVERIFY(!card->resultPanel()->isVisible());
    if (error.isEmpty()) {
        QVERIFY(card->noteLabel()->isVisible());
        QCOMPARE(card->noteLabel()->text(), QStringLiteral("✓ 已记录（考试模式，交卷后统一评分）"));
        // After a recorded answer the submit button is disabled; after a failure it stays enabled
        // so the answer can be sent again.
        QVERIFY(!card->submitButton()->isEnabled());
    } else {
        QCOMPARE(card->errorLabel()->text(), error);
        QVERIFY(!card->noteLabel()->isVisible());
        QVERIFY(card->submitButton()->isEnabled());
    }
}

void ExerciseCardTest::lockedCardTakesNoAnswer() {
    ExerciseCard* card = demoCard(demo::kLinearFunctionExercise);
    // Locking happens after the card was built, so the card must react to the model's change while
    // shown.
    model_->setLocked(true);
    QRadioButton* c = optionButton<QRadioButton>(*card, "C");
    clickOption(c);
    QVERIFY(!c->isChecked());
    QCOMPARE(model_->chosenKey(), QString());
    // Nor by keyboard: no input takes the focus.
    QCOMPARE(c->focusPolicy(), Qt::NoFocus);
    // A locked card relabels and disables submit, hides the flag button, and keeps the ask button
    // visible but disabled.
    QCOMPARE(card->submitButton()->text(), QStringLiteral("已收卷"));
    QVERIFY(!card->submitButton()->isEnabled());
    QVERIFY(!card->flagButton()->isVisible());
    QVERIFY(card->askButton()->isVisible());
    QVERIFY(!card->askButton()->isEnabled());
    // Unlocking restores clicks: the same press now chooses C in the model.
    model_->setLocked(false);
    clickOption(c);
    QCOMPARE(model_->chosenKey(), QStringLiteral("C"));
}

// The report body carries the reason trimmed and the detail as typed, the fixture shows one
// message, and its flag list holds three entries afterwards.
void ExerciseCardTest::reportWithReason() {
    ExerciseCard* card = demoCard(demo::kTriangleAnglesExercise);
    QVERIFY(!card->reportForm()->isVisible());
    QTest::mouseClick(card->flagButton(), Qt::LeftButton);
    QVERIFY(card->reportForm()->isVisible());
    auto* reason = card->findChild<QLineEdit*>(QStringLiteral("reportReason"));
    auto* detail = card->findChild<QPlainTextEdit*>(QStringLiteral("reportDetail"));
    typeText(reason, QStringLiteral(" 答案错误 "));
    typeText(detail, QStringLiteral("应为 110°"));
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("sendReport")), Qt::LeftButton);
    QTRY_VERIFY(!card->reportForm()->isVisible());
    const auto sent = fixture_->server.requestsTo(
        "POST", QStringLiteral("/api/exercise/%1/flag").arg(demo::kTriangleAnglesExercise));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().body, QByteArray(R"({"reason":"答案错误","detail":"应为 110°"})"));
    QCOMPARE(fixture_->messages, QStringList{QStringLiteral("已上报，等待老师审核")});
    QCOMPARE(fixture_->education->flags.size(), 3);
    // The form keeps what was typed.
    QTest::mouseClick(card->flagButton(), Qt::LeftButton);
    QCOMPARE(reason->text(), QStringLiteral(" 答案错误 "));
    QVERIFY(!card->errorLabel()->isVisible());
}

// A 200 reply with ok false counts as a failure: the error label shows the server's text after the
// prefix, the form stays open and no message is shown.
void ExerciseCardTest::failedReportShowsItsError() {
    fixture_->server.on(
        "POST", QStringLiteral("/api/exercise/%1/flag").arg(demo::kTriangleAnglesExercise),
        [](const RecordedRequest&) {
            return FakeResponse::json(200, Json{{"ok", false}, {"error", "今日上报次数已达上限"}});
        });
    ExerciseCard* card = demoCard(demo::kTriangleAnglesExercise);
    QTest::mouseClick(card->flagButton(), Qt::LeftButton);
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("sendReport")), Qt::LeftButton);
    QTRY_COMPARE(card->errorLabel()->text(), QStringLiteral("上报失败：今日上报次数已达上限"));
    QVERIFY(card->reportForm()->isVisible());
    QVERIFY(fixture_->messages.isEmpty());
}

// The ask prompt is the stem after a fixed request line, followed on its own line by an [[EX:id]]
// marker with the exercise id.
void ExerciseCardTest::askPromptCarriesTheMarker() {
    ExerciseCard* card = demoCard(demo::kLinearFunctionExercise);
    QTest::mouseClick(card->askButton(), Qt::LeftButton);
    QCOMPARE(fixture_->asked,
             QStringList{QStringLiteral("请详细讲解这道题：一次函数 y = 2x + 1 的图像与 y "
                                        "轴交点的纵坐标是？\n[[EX:%1]]")
                             .arg(demo::kLinearFunctionExercise)});
}

// Answers live in the model, not the widgets, so a second card on the same model shows the same
// ticks and the model keeps tick order D, A.
void ExerciseCardTest::answersSurviveARebuiltCard() {
    ExerciseCard* card = demoCard(demo::kQuadraticExercise);
    clickOption(optionButton<QCheckBox>(*card, "D"));
    clickOption(optionButton<QCheckBox>(*card, "A"));
    // Assigning card_ destroys the first card, so the local pointer card must not be used after
    // this line; the checks go through card_.
    card_ = std::make_unique<ExerciseCard>(model_); // the row scrolled away and back
    card_->show();
    QVERIFY(optionButton<QCheckBox>(*card_, "D")->isChecked());
    QVERIFY(optionButton<QCheckBox>(*card_, "A")->isChecked());
    QVERIFY(!optionButton<QCheckBox>(*card_, "B")->isChecked());
    QCOMPARE(model_->tickedKeys(), (QStringList{"D", "A"}));
}

// The reply fills every optional line: key points are joined with '；', steps become bullet lines,
// and the final answer's markup is shown literally.
void ExerciseCardTest::resultPanelLines() {
    fixture_->server.on(
        "POST", QStringLiteral("/api/exercise/%1/submit").arg(demo::kParallelLinesExercise),
        [](const RecordedRequest&) {
            return FakeResponse::json(
                200,
                Json::parse(R"({"isCorrect":false,"score":2.5,"explanation":{"general":"看图"},)"
                            R"("reference":"对","keyPoints":["a","b"],)"
                            R"("referenceSteps":["第一步","第二步"],"finalAnswer":"<b>对</b>"})"));
        });
    ExerciseCard* card = demoCard(demo::kParallelLinesExercise);
    QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("judgeWrong")), Qt::LeftButton);
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(card->resultPanel()->isVisible());
    QCOMPARE(resultText(*card),
             QStringLiteral("❌ 回答错误    得分 2.5|解析：看图|参考答案：对|得分要点：a；b|"
                            "参考步骤：\n• 第一步\n• 第二步|最终答案：<b>对</b>"));
    const auto labels = card->resultPanel()->findChildren<QLabel*>();
    // Every result label uses plain text format, which is why the markup in the final answer
    // appears as characters.
    for (const QLabel* label : labels)
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

// The entries 7 and "x" are not objects and get no row, so two radio buttons remain, each showing
// "key. text" unchanged.
void ExerciseCardTest::malformedOptionIsSkipped() {
    ExerciseCard* card = cardFor(exerciseFrom(
        R"({"id":1,"type":"single","content":{"options":[{"key":"A","text":"甲"},7,"x",)"
        R"({"key":"B","text":"<img src='/etc/hostname'>"}]}})"));
    const auto radios = card->findChildren<QRadioButton*>();
    QCOMPARE(radios.size(), 2);
    // Each row shows its text as it came, painted as plain text.
    QCOMPARE(optionText(radios[0]), QStringLiteral("A. 甲"));
    QCOMPARE(optionText(radios[1]), QStringLiteral("B. <img src='/etc/hostname'>"));
}

// Each row gives the exercise type and the error text expected when nothing valid has been chosen.
void ExerciseCardTest::optionWithoutKeyIsNeverChosen_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("incomplete");
    QTest::newRow("single") << "single" << QStringLiteral("请选择一个选项");
    QTest::newRow("multiple") << "multiple" << QStringLiteral("请至少选择一个选项");
}

void ExerciseCardTest::optionWithoutKeyIsNeverChosen() {
    QFETCH(QString, type);
    QFETCH(QString, incomplete);
    // Two options lack a usable key, one empty and one absent; only the third, B, can be chosen.
    Json exercise = Json::parse(
        R"({"id":1,"content":{"options":[{"key":"","text":"5"},{"text":"6"},{"key":"B","text":"7"}]}})");
    exercise["type"] = utf8(type);
    ExerciseCard* card = cardFor(Exercise::fromJson(exercise));
    const auto rows = card->findChildren<QAbstractButton*>();
    QList<QAbstractButton*> keyless;
    for (QAbstractButton* row : rows) {
        // Checking isValid first keeps buttons without the property, such as submit, out of the
        // keyless list.
        if (row->property("optionKey").isValid() && row->property("optionKey").toString().isEmpty())
            keyless << row;
    }
    QCOMPARE(keyless.size(), 2);
    // Keyless rows show their text with no "key." prefix.
    QCOMPARE(optionText(keyless[0]), QStringLiteral("5"));
    QCOMPARE(optionText(keyless[1]), QStringLiteral("6"));
    for (QAbstractButton* row : keyless) {
        QVERIFY(!row->isChecked());
        // Clicking a keyless row must leave it unchecked, so the answer stays incomplete.
        clickOption(row);
        QVERIFY(!row->isChecked());
    }
    QTest::mouseClick(card->submitButton(), Qt::LeftButton);
    QCOMPARE(card->errorLabel()->text(), incomplete);
    // Submitting reports the incomplete answer and posts nothing, so the last body is a null
    // string.
    QCOMPARE(lastSubmitBody(1), QString());
}

// The shown column says whether the card builds an ExerciseFigure at all; tiny is only embedded as
// the base64 payload of a data URI in one row.
void ExerciseCardTest::figuresRenderNothingUnsafe_data() {
    QTest::addColumn<QString>("svg");
    QTest::addColumn<bool>("shown");
    const QString tiny = QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nG"
                                        "NgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==");
    QTest::newRow("plain figure")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="#abc"/></svg>)"
        << true;
    // A picture named from outside goes, with what it holds; the rest of the figure stays.
    QTest::newRow("local file image")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100"><rect width="100" height="100" fill="#abc"/><image xlink:href="/etc/hostname" width="100" height="100"/></svg>)"
        << true;
    QTest::newRow("file url image inside a group")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><rect width="100" height="100" fill="#abc"/><g><image href="file:///etc/passwd" width="100" height="100"><title>x</title></image></g></svg>)"
        << true;
    QTest::newRow("web image with the scheme in a character reference")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><rect width="100" height="100" fill="#abc"/><image href="&#104;ttp://example.com/a.png" width="100" height="100"/></svg>)"
        << true;
    // An href on the root element, entity declarations, or markup that is not SVG yields no
    // figure.
    QTest::newRow("root naming a file")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" href="file:///etc/passwd" width="100" height="100"><rect width="100" height="100" fill="#abc"/></svg>)"
        << false;
    QTest::newRow("entities")
        << R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]><svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><text>&b;&b;&b;</text></svg>)"
        << false;
    // An oversized canvas is still shown, but its picture and height stay within the figure's
    // limits.
    QTest::newRow("huge canvas")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="50000" height="50000"><circle cx="25000" cy="25000" r="20000"/></svg>)"
        << true;
    QTest::newRow("data picture inside")
        << QString::fromUtf8(
               R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10"><image xlink:href="data:image/png;base64,%1" width="10" height="10"/></svg>)")
               .arg(tiny)
        << true;
    QTest::newRow("not svg") << "<html><img src='/etc/hostname'></html>" << false;
}

void ExerciseCardTest::figuresRenderNothingUnsafe() {
    QFETCH(QString, svg);
    QFETCH(bool, shown);
    Json exercise = Json::parse(R"({"id":1,"type":"short","content":{"stem":"看图"}})");
    exercise["content"]["svg"] = utf8(svg);
    // The timer covers building the card, so a figure that takes seconds to parse or render fails
    // the three-second check.
    QElapsedTimer clock;
    clock.start();
    ExerciseCard* card = cardFor(Exercise::fromJson(exercise));
    QVERIFY2(clock.elapsed() < 3000, "building the card took too long");
    auto* figure = card->findChild<ExerciseFigure*>();
    QCOMPARE(figure != nullptr, shown);
    if (figure) {
        // What the figure draws at its centre: the shape, never a picture laid over it.
        if (svg.contains(QLatin1String("fill=\"#abc\""))) {
            const QImage drawn = figure->grab().toImage();
            QCOMPARE(drawn.pixelColor(drawn.rect().center()), QColor(QStringLiteral("#abc")));
        }
        // The picture's sides are bounded by kMaxSide and the widget's height by kMaxHeight,
        // whatever size the SVG declares.
        QVERIFY(figure->pictureSize().width() <= ExerciseFigure::kMaxSide);
        QVERIFY(figure->pictureSize().height() <= ExerciseFigure::kMaxSide);
        QVERIFY(figure->maximumHeight() <= ExerciseFigure::kMaxHeight);
    }
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(ExerciseCardTest)
#include "tst_exercise_card.moc"
