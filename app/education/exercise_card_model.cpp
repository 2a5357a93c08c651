/*
 * Holds the answer state of one exercise card and runs its two server calls. The answer setters
 * ignore input while locked. Choice setters emit changed only when something visible changes;
 * setBlank and setAnswerText emit nothing, because the field already shows the text. submit checks
 * incompleteMessage, then starts runSubmit detached with the answer captured at that moment.
 * report starts runReport the same way. Both coroutines hold a QPointer, so a model destroyed
 * mid-call gets no callback; otherwise finishSubmit or finishReport clears the busy flag, stores
 * an error or the outcome, and emits changed.
 */
#include "education/exercise_card_model.h"

#include "api/api_client.h"
#include "api/education_read.h"
#include "api/exercise_api.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QRegularExpression>

#include <algorithm>

namespace torvane {

namespace {

// The failure text used when the context has no API client.
const QString kNoSession = QStringLiteral("未登录");

bool isType(const Exercise& e, const char* type) {
    return e.type == QLatin1String(type);
}

} // namespace

ExerciseCardModel::ExerciseCardModel(Exercise exercise, EducationContext context, QObject* parent)
    : QObject(parent)
    , exercise_(std::move(exercise))
    , context_(std::move(context)) {
    // blanks_ is sized once, here, to blankCount.
    if (isType(exercise_, "fill")) {
        for (int i = 0; i < blankCount(exercise_); ++i)
            blanks_ << QString();
    }
}

// The count comes from an integer "blanks" field, else from the length of an "answer" array, else
// from the number of underscore runs of two or more in the stem, with at least 1. For example, "A
// __ B ____" gives 2. The result is clamped to 0..kMaxBlanks, so an explicit 0 or a negative value
// gives no fields.
int ExerciseCardModel::blankCount(const Exercise& exercise) {
    const Json& blanks = eduValue(exercise.content, {"blanks"});
    qint64 count = 0;
    if (blanks.is_number_integer() || blanks.is_number_unsigned()) {
        count = eduInt(blanks);
    } else if (const Json& answer = eduValue(exercise.content, {"answer"}); answer.is_array()) {
        count = static_cast<qint64>(answer.size());
    } else {
        static const QRegularExpression runs(QStringLiteral("_{2,}"));
        const QString stem = eduText(exercise.content, {"stem"});
        for (auto it = runs.globalMatch(stem); it.hasNext(); it.next())
            ++count;
        count = std::max<qint64>(1, count);
    }
    return static_cast<int>(std::clamp<qint64>(count, 0, kMaxBlanks));
}

void ExerciseCardModel::setExamMode(bool on) {
    if (exercise_.examMode == on)
        return;
    // The exercise is replaced by copyWith(on) instead of having its flag changed in place.
    exercise_ = exercise_.copyWith(on);
    emit changed();
}

void ExerciseCardModel::setLocked(bool locked) {
    if (locked_ == locked)
        return;
    locked_ = locked;
    emit changed();
}

void ExerciseCardModel::choose(const QString& key) {
    // An empty key would read as nothing chosen.
    if (locked_ || key.isEmpty() || chosenKey_ == key)
        return;
    chosenKey_ = key;
    emit changed();
}

void ExerciseCardModel::setTicked(const QString& key, bool ticked) {
    // Nothing happens when the key's state already matches, so a key is never appended twice.
    if (locked_ || key.isEmpty() || ticked == ticked_.contains(key))
        return;
    if (ticked)
        ticked_.append(key);
    else
        ticked_.removeAll(key);
    emit changed();
}

void ExerciseCardModel::judge(bool value) {
    if (locked_)
        return;
    // Unlike choose, judging the same value again still emits changed.
    judgement_ = value;
    emit changed();
}

void ExerciseCardModel::setBlank(int index, const QString& text) {
    // Out-of-range indices are ignored, and no change is emitted.
    if (locked_ || index < 0 || index >= blanks_.size())
        return;
    blanks_[index] = text;
}

void ExerciseCardModel::setAnswerText(const QString& text) {
    if (!locked_)
        answerText_ = text;
}

// Types not listed here have no completeness rule, so submit goes ahead for them. A fill blank
// that holds only spaces counts as empty.
std::optional<QString> ExerciseCardModel::incompleteMessage() const {
    if (isType(exercise_, "single"))
        return chosenKey_.isEmpty() ? std::optional(QStringLiteral("请选择一个选项"))
                                    : std::nullopt;
    if (isType(exercise_, "multiple"))
        return ticked_.isEmpty() ? std::optional(QStringLiteral("请至少选择一个选项"))
                                 : std::nullopt;
    if (isType(exercise_, "judge"))
        return judgement_ ? std::nullopt : std::optional(QStringLiteral("请选择「对」或「错」"));
    if (isType(exercise_, "fill")) {
        const bool empty = std::any_of(blanks_.begin(), blanks_.end(),
                                       [](const QString& b) { return b.trimmed().isEmpty(); });
        return empty ? std::optional(QStringLiteral("请填写所有空")) : std::nullopt;
    }
    if (isType(exercise_, "short") || isType(exercise_, "steps"))
        return answerText_.trimmed().isEmpty() ? std::optional(QStringLiteral("请输入答案"))
                                               : std::nullopt;
    return std::nullopt;
}

// Multiple-choice keys are sent in the order they were ticked. An unset judgement sends false.
// Fill blanks are trimmed and empty ones dropped. Every other type sends the trimmed free text.
Json ExerciseCardModel::answer() const {
    if (isType(exercise_, "single"))
        return utf8(chosenKey_);
    if (isType(exercise_, "multiple")) {
        Json keys = Json::array();
        for (const QString& key : ticked_)
            keys.push_back(utf8(key));
        return keys;
    }
    if (isType(exercise_, "judge"))
        return judgement_.value_or(false);
    if (isType(exercise_, "fill")) {
        Json texts = Json::array();
        for (const QString& blank : blanks_) {
            if (!blank.trimmed().isEmpty())
                texts.push_back(utf8(blank.trimmed()));
        }
        return texts;
    }
    return utf8(answerText_.trimmed());
}

void ExerciseCardModel::submit() {
    // Completeness is checked before the busy checks, so the message is set and shown whatever the
    // lock or submit state; the busy checks then return silently.
    if (const std::optional<QString> message = incompleteMessage()) {
        error_ = *message;
        emit changed();
        return;
    }
    if (locked_ || recorded_ || submitting_)
        return;
    submitting_ = true;
    error_.reset();
    emit changed();
    // The answer, id and exam mode are taken now, so later edits or a mode change do not alter
    // this request or how its outcome is handled.
    startDetached(lcWorkbench, "submitting an answer",
                  runSubmit(QPointer<ExerciseCardModel>(this), context_.api(), exercise_.id,
                            answer(), exercise_.examMode));
}

QCoro::Task<void> ExerciseCardModel::runSubmit(QPointer<ExerciseCardModel> self,
                                               std::shared_ptr<ApiClient> client, qint64 id,
                                               Json answer, bool examMode) {
    // Without a client, the call fails at once with kNoSession.
    if (!client) {
        if (self)
            self->finishSubmit(Outcome<ExerciseResult>::failed(kNoSession), examMode);
        co_return;
    }
    const Outcome<ExerciseResult> outcome =
        co_await outcomeOf(ExerciseApi::submit(client, id, std::move(answer)));
    if (self)
        self->finishSubmit(outcome, examMode);
}

// In exam mode a success sets only recorded_, which keeps submit disabled and shows the note; the
// grading is not stored.
void ExerciseCardModel::finishSubmit(const Outcome<ExerciseResult>& outcome, bool examMode) {
    submitting_ = false;
    if (!outcome.ok())
        error_ = QStringLiteral("提交失败：") + outcome.failure();
    else if (examMode)
        recorded_ = true; // nothing of the grading shows before the paper is handed in
    else
        result_ = outcome.value();
    emit changed();
}

// The question text is followed by a marker line carrying the id; an id of 42 gives "[[EX:42]]".
QString ExerciseCardModel::askPrompt() const {
    return QStringLiteral("请详细讲解这道题：") + exercise_.stem() + QStringLiteral("\n[[EX:") +
           QString::number(exercise_.id) + QStringLiteral("]]");
}

void ExerciseCardModel::toggleReport() {
    reportOpen_ = !reportOpen_;
    emit changed();
}

void ExerciseCardModel::closeReport() {
    if (!reportOpen_)
        return;
    reportOpen_ = false;
    emit changed();
}

// A second report while one is running is ignored. Reason and detail are sent trimmed.
void ExerciseCardModel::report() {
    if (reporting_)
        return;
    reporting_ = true;
    emit changed();
    startDetached(lcWorkbench, "reporting an exercise",
                  runReport(QPointer<ExerciseCardModel>(this), context_.api(), exercise_.id,
                            reason_.trimmed(), detail_.trimmed()));
}

QCoro::Task<void> ExerciseCardModel::runReport(QPointer<ExerciseCardModel> self,
                                               std::shared_ptr<ApiClient> client, qint64 id,
                                               QString reason, QString detail) {
    if (!client) {
        if (self)
            self->finishReport(Outcome<qint64>::failed(kNoSession));
        co_return;
    }
    const Outcome<qint64> outcome =
        co_await outcomeOf(ExerciseApi::flag(client, id, std::move(reason), std::move(detail)));
    if (self)
        self->finishReport(outcome);
}

// On success the form closes and the context shows a message with the value 4000. On failure the
// text goes to error_, the same field the card's error line shows.
void ExerciseCardModel::finishReport(const Outcome<qint64>& outcome) {
    reporting_ = false;
    if (outcome.ok()) {
        reportOpen_ = false;
        context_.message(QStringLiteral("已上报，等待老师审核"), 4000);
    } else {
        error_ = QStringLiteral("上报失败：") + outcome.failure();
    }
    emit changed();
}

} // namespace torvane
