/*
 * Pages through the user's practice attempts for one grade and an optional subject and track, and
 * formats a history row's day and title. loadNext starts a detached fetch that carries the filter
 * generation current when it left. finish then either appends the page or, when the filter changed
 * in the meantime, drops it and asks again. At most one page is in flight at a time, guarded by
 * loading_.
 */
#include "education/practice_history.h"

#include "api/api_client.h"
#include "api/exercise_api.h"
#include "education/education_labels.h"
#include "platform/clock.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

#include <QDateTime>

namespace torvane {

PracticeHistoryModel::PracticeHistoryModel(EducationContext context, QString grade,
                                           std::optional<QString> subject,
                                           std::optional<QString> track, QObject* parent)
    : QObject(parent)
    , context_(std::move(context))
    , grade_(std::move(grade))
    , subject_(std::move(subject))
    , track_(std::move(track)) {}

void PracticeHistoryModel::loadNext() {
    if (loading_ || !hasMore_ || items_.size() >= kMaxItems)
        return;
    // Without an API client nothing is asked and loading_ stays false, so a later call can try
    // again.
    const std::shared_ptr<ApiClient> client = context_.api();
    if (!client)
        return;
    loading_ = true;
    emit changed();
    startDetached(lcWorkbench, "loading a page of the practice history",
                  fetch(QPointer<PracticeHistoryModel>(this), client, grade_, offset_, onlyWrong_,
                        subject_, track_, generation_));
}

// Takes its arguments by value, so the request does not read the model while it waits. A failure
// leaves page empty, and finish still runs to clear loading_; hasMore_ is left as it was, so the
// next scroll retries.
QCoro::Task<void> PracticeHistoryModel::fetch(QPointer<PracticeHistoryModel> self,
                                              std::shared_ptr<ApiClient> client, QString grade,
                                              qint64 offset, bool onlyWrong,
                                              std::optional<QString> subject,
                                              std::optional<QString> track, int generation) {
    std::optional<HistoryPage> page;
    try {
        const ExerciseApi::Attempts attempts =
            onlyWrong ? ExerciseApi::Attempts::onlyWrong : ExerciseApi::Attempts::all;
        HistoryPage got =
            co_await ExerciseApi::history(client, grade, offset, attempts, subject, track);
        page = std::move(got);
    } catch (...) {
        logDroppedFailure(lcWorkbench, QStringLiteral("a page of the practice history failed; "
                                                      "the list waits for the next scroll"));
    }
    // The QPointer is null once the model is gone, and the result is then dropped.
    if (self)
        self->finish(generation, page);
}

void PracticeHistoryModel::finish(int generation, const std::optional<HistoryPage>& page) {
    // loading_ is cleared first, so the loadNext below, or a later scroll, is able to ask again.
    loading_ = false;
    if (generation != generation_) {
        // Asked under the filter before: the current filter's first page goes instead.
        emit changed();
        loadNext();
        return;
    }
    if (page) {
        // Items are capped at kMaxItems while the offset grows by the whole page: with 990 listed
        // and a page of 20, only 10 are added but the offset moves by 20.
        items_ += page->items.mid(0, kMaxItems - items_.size());
        offset_ += page->items.size();
        hasMore_ = page->hasMore;
        total_ = page->total;
        lastPageSize_ = page->items.size();
    }
    emit changed();
}

void PracticeHistoryModel::setOnlyWrong(bool onlyWrong) {
    if (onlyWrong == onlyWrong_)
        return;
    onlyWrong_ = onlyWrong;
    // Bumping the generation marks any page still in flight as stale. If one is out, the loadNext
    // below returns at once, and finish asks for the new filter's first page when the stale one
    // arrives.
    ++generation_;
    items_.clear();
    offset_ = 0;
    hasMore_ = true;
    total_ = 0;
    lastPageSize_ = -1;
    emit changed();
    loadNext();
}

QString attemptDayLabel(const QString& createdAt, const QDate& today) {
    QDateTime time = QDateTime::fromString(createdAt.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        return QStringLiteral("更早");
    // A time with no zone is read in the clock's zone rather than the system's. Every time is then
    // converted into that zone before its date is taken.
    if (time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), Clock::timeZone());
    const QDate day = time.toTimeZone(Clock::timeZone()).date();
    const qint64 days = day.daysTo(today);
    if (days == 0)
        return QStringLiteral("今天");
    if (days == 1)
        return QStringLiteral("昨天");
    // A day two or more days back, or any day after today, is labelled by its month and day
    // numbers.
    return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
}

// Falls back in order: prompt, then knowledge point, then the subject's label.
QString attemptTitle(const RecentAttempt& attempt) {
    if (!attempt.prompt.isEmpty())
        return cutText(attempt.prompt, 40);
    if (!attempt.knowledgePoint.isEmpty())
        return attempt.knowledgePoint;
    return subjLabel(attempt.subject);
}

} // namespace torvane
