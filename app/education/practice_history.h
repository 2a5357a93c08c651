#pragma once

#include "api/education_records.h"
#include "education/education_context.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>

#include <optional>

namespace torvane {

// The pages of the practice history, twenty at a time, with the "only wrong" filter. A page is
// asked only when none is on its way and the server said there are more; a page asked under a
// filter that has changed since is dropped when it comes, and the first page of the current
// filter follows. Emits changed() after each change.
class PracticeHistoryModel : public QObject {
    Q_OBJECT
public:
    PracticeHistoryModel(EducationContext context, QString grade, std::optional<QString> subject,
                         std::optional<QString> track, QObject* parent = nullptr);

    void loadNext();
    bool onlyWrong() const { return onlyWrong_; }
    void setOnlyWrong(bool onlyWrong);

    const QList<RecentAttempt>& items() const { return items_; }
    bool loading() const { return loading_; }
    bool hasMore() const { return hasMore_; }
    qint64 total() const { return total_; }
    // Items the last page brought (0 after a page with none: paging then waits for a scroll).
    qsizetype lastPageSize() const { return lastPageSize_; }
    // No page is asked once this many attempts are listed.
    static constexpr qsizetype kMaxItems = 1000;

signals:
    void changed();

private:
    static QCoro::Task<void> fetch(QPointer<PracticeHistoryModel> self,
                                   std::shared_ptr<ApiClient> client, QString grade, qint64 offset,
                                   bool onlyWrong, std::optional<QString> subject,
                                   std::optional<QString> track, int generation);
    void finish(int generation, const std::optional<HistoryPage>& page);

    EducationContext context_;
    QString grade_;
    std::optional<QString> subject_;
    std::optional<QString> track_;
    QList<RecentAttempt> items_;
    bool onlyWrong_ = false;
    bool loading_ = false;
    bool hasMore_ = true;
    qint64 total_ = 0;
    qint64 offset_ = 0;
    qsizetype lastPageSize_ = -1;
    int generation_ = 0; // the filter's; a page of an older one is dropped
};

// The day an attempt is listed under: "今天", "昨天", else "<month>月<day>日" of its local date;
// "更早" when its time does not parse. A time without a zone is read as local time.
QString attemptDayLabel(const QString& createdAt, const QDate& today);
// The title of a history row: the prompt cut to 40 UTF-16 units (never inside a surrogate
// pair) with "…", else the knowledge point, else the subject's label.
QString attemptTitle(const RecentAttempt& attempt);

} // namespace torvane
