/*
 * Holds the exercise cards and exam state of one paper for a paper view. The constructor takes the
 * exercises given with the message and listens to the application-wide appended bus. load() then
 * asks the server once for the header, items and exam, and replaces the cards if items come back.
 * An exam goes through startExam, then a countdown built from the server's deadline, then handIn,
 * which the countdown also triggers when time runs out. Each server call runs as a detached
 * coroutine holding a QPointer, and its finish method clears the busy flag and emits changed().
 */
#include "education/paper_model.h"

#include "api/api_client.h"
#include "api/education_read.h"
#include "api/exercise_api.h"
#include "education/education_widgets.h"
#include "education/exercise_card_model.h"
#include "education/paper_appended_bus.h"
#include "platform/clock.h"
#include "platform/timing.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QSet>

#include <chrono>

namespace torvane {

namespace {

const QString kNoSession = QStringLiteral("未登录");

// The exercises of a list read from the server, those without a positive id dropped.
QList<Exercise> exercisesIn(const Json& list) {
    QList<Exercise> out;
    if (!list.is_array())
        return out;
    for (const Json& element : list) {
        Exercise exercise = Exercise::fromJson(element.is_object() ? element : Json::object());
        if (exercise.id > 0)
            out.append(std::move(exercise));
    }
    return out;
}

// Any non-string value, or a string that does not parse as an ISO date with milliseconds, gives
// none.
std::optional<qint64> isoMs(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(textOf(value).trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

} // namespace

PaperModel::PaperModel(qint64 paperId, const QList<Exercise>& exercises, EducationContext context,
                       QObject* parent)
    : QObject(parent)
    , paperId_(paperId)
    , context_(std::move(context)) {
    setExercises(exercises);
    // The timer ticks about once a second, scaled by Timing; only startCountdown starts it.
    timer_.setInterval(Timing::scaledMs(std::chrono::milliseconds(1000)));
    connect(&timer_, &QTimer::timeout, this, &PaperModel::tick);
    connect(&PaperAppendedBus::instance(), &PaperAppendedBus::appended, this,
            &PaperModel::onAppended);
}

PaperModel::~PaperModel() = default;

void PaperModel::load() {
    // There is at most one load per model, even after a failed one.
    if (loadStarted_)
        return;
    loadStarted_ = true;
    startDetached(lcWorkbench, "loading a paper",
                  runLoad(QPointer<PaperModel>(this), context_.api(), paperId_));
}

QCoro::Task<void> PaperModel::runLoad(QPointer<PaperModel> self, std::shared_ptr<ApiClient> client,
                                      qint64 paperId) {
    std::optional<Json> reply;
    // Without a client, or when the request throws, the reply stays empty. finishLoad then keeps
    // the given exercises but still emits changed().
    if (client) {
        try {
            reply = co_await ExerciseApi::paper(client, paperId);
        } catch (...) {
            logDroppedFailure(lcWorkbench, QStringLiteral("loading a paper failed; its "
                                                          "exercises stay as given"));
        }
    }
    if (self)
        self->finishLoad(reply);
}

void PaperModel::finishLoad(const std::optional<Json>& reply) {
    loading_ = false;
    if (reply) {
        header_ = Paper::fromJson(eduValue(*reply, {"paper"}));
        const QList<Exercise> items = exercisesIn(eduValue(*reply, {"items"}));
        const Json& exam = eduValue(*reply, {"exam"});
        // The header decides whether this is an exam, whichever key spelled its type.
        if (header_->isExam() && exam.is_object())
            examStatus_ = eduText(exam, {"status"});
        else
            examStatus_.reset();
        // An empty item list leaves the current cards in place.
        if (!items.isEmpty())
            setExercises(items);
        // Mode and lock are reapplied even when no items came, since the exam status may have
        // changed.
        applyExamMode();
        applyLock();
        if (ongoing() && exam.is_object())
            startCountdown(exam);
    }
    emit changed();
}

bool PaperModel::locked() const {
    // Only an exam with a known status other than "ongoing" is locked. An unknown status leaves it
    // open, and "submitted" locks it.
    return isExam() && examStatus_ && *examStatus_ != QLatin1String("ongoing");
}

QString PaperModel::title() const {
    if (header_ && header_->isDiagnostic())
        return QStringLiteral("📈 学情诊断卷");
    if (header_ && header_->isExam())
        return QStringLiteral("📝 考试卷");
    return QStringLiteral("📄 模拟卷");
}

void PaperModel::setExercises(const QList<Exercise>& exercises) {
    QList<std::shared_ptr<ExerciseCardModel>> models;
    // At most kMaxShownRows cards are made, and the new card models replace all earlier ones.
    for (const Exercise& exercise : exercises.mid(0, kMaxShownRows))
        models << std::make_shared<ExerciseCardModel>(exercise, context_);
    exercises_ = std::move(models);
    // Fresh cards start from their defaults, so exam mode and lock are applied to them again.
    applyExamMode();
    applyLock();
    emit exercisesChanged();
}

void PaperModel::appendExercises(const QList<Exercise>& exercises) {
    // Ids already on a card or earlier in the incoming list are skipped, and adding stops at the
    // cap. For example, cards 1, 2 with incoming 2, 3, 3 add only 3.
    QSet<qint64> known;
    for (const auto& model : std::as_const(exercises_))
        known.insert(model->exercise().id);
    bool added = false;
    for (const Exercise& exercise : exercises) {
        if (known.contains(exercise.id))
            continue;
        if (exercises_.size() >= kMaxShownRows)
            break;
        known.insert(exercise.id);
        exercises_ << std::make_shared<ExerciseCardModel>(exercise, context_);
        added = true;
    }
    // When nothing new was added, no signal fires.
    if (!added)
        return;
    applyExamMode();
    applyLock();
    emit exercisesChanged();
}

void PaperModel::applyExamMode() {
    // Exam mode is only ever switched on here, never off.
    if (!ongoing())
        return;
    for (const auto& model : std::as_const(exercises_))
        model->setExamMode(true);
}

void PaperModel::applyLock() {
    const bool isLocked = locked();
    for (const auto& model : std::as_const(exercises_))
        model->setLocked(isLocked);
}

void PaperModel::startExam() {
    if (starting_)
        return;
    starting_ = true;
    emit changed();
    startDetached(lcWorkbench, "starting an exam",
                  runStart(QPointer<PaperModel>(this), context_.api(), paperId_));
}

QCoro::Task<void> PaperModel::runStart(QPointer<PaperModel> self, std::shared_ptr<ApiClient> client,
                                       qint64 paperId) {
    // Without a client, the failure goes through the same finish path as a failed request, so
    // starting_ is still cleared.
    if (!client) {
        if (self)
            self->finishStart(Outcome<std::optional<Json>>::failed(kNoSession));
        co_return;
    }
    const Outcome<std::optional<Json>> outcome =
        co_await outcomeOf(ExerciseApi::startExam(client, paperId));
    if (self)
        self->finishStart(outcome);
}

void PaperModel::finishStart(const Outcome<std::optional<Json>>& outcome) {
    starting_ = false;
    if (!outcome.ok()) {
        error_ = QStringLiteral("开始考试失败：") + outcome.failure();
    } else if (!outcome.value() || !eduValue(*outcome.value(), {"session"}).is_object()) {
        error_ = QStringLiteral("开始考试失败，请重试");
    } else {
        const Json session = eduValue(*outcome.value(), {"session"});
        examStatus_ = eduText(session, {"status"});
        applyExamMode();
        applyLock();
        if (ongoing())
            startCountdown(session);
    }
    emit changed();
}

void PaperModel::startCountdown(const Json& session) {
    // Any running countdown stops first. Without both timestamps no deadline is kept, and tick
    // then does nothing.
    timer_.stop();
    const std::optional<qint64> deadline = isoMs(eduValue(session, {"deadlineAt"}));
    const std::optional<qint64> serverNow = isoMs(eduValue(session, {"serverNow"}));
    if (!deadline || !serverNow) {
        deadlineMs_.reset();
        return;
    }
    // The time left is the server's: its deadline minus its present, from our present on.
    deadlineMs_ = Clock::nowMs() + (*deadline - *serverNow);
    timer_.start();
    // tick is called at once so the text shows before the first timer tick.
    tick();
}

void PaperModel::tick() {
    if (!deadlineMs_)
        return;
    // For example, 1,500 ms left gives 1 and is shown; 900 ms left gives 0 and ends the time.
    const qint64 remaining = (*deadlineMs_ - Clock::nowMs()) / 1000; // truncated towards zero
    if (remaining > 0) {
        countdown_ = remainingText(remaining);
        emit countdownChanged();
        return;
    }
    timer_.stop();
    countdown_ = QStringLiteral("⏰ 时间到，正在收卷…");
    emit countdownChanged();
    // The countdown hands the paper in at most once, even if tick runs again after a new
    // countdown.
    if (handedInByCountdown_)
        return;
    handedInByCountdown_ = true;
    handIn();
}

QString PaperModel::remainingText(qint64 seconds) {
    // For example, 3,725 s gives 1:02:05, and 125 s gives 02:05 with no hour part.
    const qint64 hours = seconds / 3600;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("⏱ 剩余 ") +
           (hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesSeconds
                      : minutesSeconds);
}

void PaperModel::handIn() {
    // A second hand-in while one is running is ignored. The previous error is cleared so the view
    // stops showing it.
    if (submitting_)
        return;
    submitting_ = true;
    error_.reset();
    emit changed();
    startDetached(lcWorkbench, "handing a paper in",
                  runHandIn(QPointer<PaperModel>(this), context_.api(), paperId_));
}

QCoro::Task<void> PaperModel::runHandIn(QPointer<PaperModel> self,
                                        std::shared_ptr<ApiClient> client, qint64 paperId) {
    if (!client) {
        if (self)
            self->finishHandIn(Outcome<std::optional<Json>>::failed(kNoSession));
        co_return;
    }
    const Outcome<std::optional<Json>> outcome =
        co_await outcomeOf(ExerciseApi::submitPaper(client, paperId));
    if (self)
        self->finishHandIn(outcome);
}

void PaperModel::finishHandIn(const Outcome<std::optional<Json>>& outcome) {
    submitting_ = false;
    if (!outcome.ok()) {
        error_ = QStringLiteral("交卷失败：") + outcome.failure();
    } else {
        report_ = outcome.value();
        // Only an exam stops its timer and locks; a practice paper just keeps the report.
        if (isExam()) {
            timer_.stop();
            examStatus_ = QStringLiteral("submitted");
            applyLock();
        }
    }
    emit changed();
}

QString PaperModel::continuePrompt() const {
    bool ok = false;
    // A count that does not parse as an int falls back to 3, and an empty topic leaves out the
    // topic clause.
    const int parsed = countText_.trimmed().toInt(&ok);
    const int count = ok ? parsed : 3;
    const QString topic = topicText_.trimmed();
    QString prompt =
        QStringLiteral("请再出 ") + QString::number(count) + QStringLiteral(" 道练习题");
    if (!topic.isEmpty())
        prompt += QStringLiteral("，主题为「") + topic + QStringLiteral("」");
    return prompt + QStringLiteral("，难度适中，附答案与解析。");
}

void PaperModel::askForMore() {
    // This does nothing when the context gives no onContinue.
    if (context_.onContinue)
        context_.onContinue(continuePrompt(), paperId_);
}

void PaperModel::onAppended(const Json& event) {
    // Events for other papers, and events whose added list is not an array, are ignored.
    if (eduInt(eduValue(event, {"paperId"})) != paperId_)
        return;
    const Json& added = eduValue(event, {"added"});
    if (!added.is_array())
        return;
    // Any earlier report is dropped since the paper has changed. changed() fires even when every
    // added exercise was a duplicate.
    report_.reset();
    appendExercises(exercisesIn(added));
    emit changed();
}

} // namespace torvane
