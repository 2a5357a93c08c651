#pragma once

#include "api/education_records.h"
#include "api/outcome.h"
#include "education/education_context.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace torvane {

class ExerciseCardModel;

// One paper as a view shows it: its header and exercises from the server, the exam from its
// start through a countdown that follows the server's clock to the hand-in, the hand-in and
// its report, and the request for more exercises. Apart from its view, so that a chat row
// rebuilt while an exam runs keeps its answers, its countdown and its one hand-in.
//
// While the exam runs every exercise the paper holds answers in exam mode, also one that a
// reply's "paper_appended" event adds during the exam. Emits changed() for what the view shows,
// exercisesChanged() when the list of exercises changed and countdownChanged() for each tick.
// Server calls change it only while it lives.
class PaperModel : public QObject {
    Q_OBJECT
public:
    PaperModel(qint64 paperId, const QList<Exercise>& exercises, EducationContext context,
               QObject* parent = nullptr);
    ~PaperModel() override;

    // Loads the header and items (once; the view calls it when it first shows).
    void load();

    qint64 paperId() const { return paperId_; }
    const EducationContext& context() const { return context_; }
    const QList<std::shared_ptr<ExerciseCardModel>>& exercises() const { return exercises_; }
    bool loading() const { return loading_; }
    const std::optional<Paper>& header() const { return header_; }
    const std::optional<QString>& examStatus() const { return examStatus_; }
    bool isExam() const { return header_ && header_->isExam(); }
    bool locked() const;
    bool notStarted() const { return isExam() && !examStatus_; }
    bool ongoing() const { return isExam() && examStatus_ == QStringLiteral("ongoing"); }
    QString title() const;
    const QString& countdownText() const { return countdown_; }
    bool starting() const { return starting_; }
    bool submitting() const { return submitting_; }
    const std::optional<Json>& report() const { return report_; }
    const std::optional<QString>& error() const { return error_; }

    void startExam();
    void handIn();

    // The continue bar, on papers that are not exams.
    QString countText() const { return countText_; }
    void setCountText(const QString& text) { countText_ = text; }
    QString topicText() const { return topicText_; }
    void setTopicText(const QString& text) { topicText_ = text; }
    bool canContinue() const { return bool(context_.onContinue); }
    // "请再出 <n> 道练习题[，主题为「<topic>」]，难度适中，附答案与解析。"
    QString continuePrompt() const;
    void askForMore();

    // "⏱ 剩余 " and MM:SS, or H:MM:SS from an hour.
    static QString remainingText(qint64 seconds);

signals:
    void changed();
    void exercisesChanged();
    void countdownChanged();

private:
    void setExercises(const QList<Exercise>& exercises);
    void appendExercises(const QList<Exercise>& exercises);
    void applyLock();
    void applyExamMode();
    void startCountdown(const Json& session);
    void tick();
    void onAppended(const Json& event);
    void finishLoad(const std::optional<Json>& reply);
    void finishStart(const Outcome<std::optional<Json>>& outcome);
    void finishHandIn(const Outcome<std::optional<Json>>& outcome);
    static QCoro::Task<void> runLoad(QPointer<PaperModel> self, std::shared_ptr<ApiClient> client,
                                     qint64 paperId);
    static QCoro::Task<void> runStart(QPointer<PaperModel> self, std::shared_ptr<ApiClient> client,
                                      qint64 paperId);
    static QCoro::Task<void> runHandIn(QPointer<PaperModel> self, std::shared_ptr<ApiClient> client,
                                       qint64 paperId);

    qint64 paperId_;
    EducationContext context_;
    QList<std::shared_ptr<ExerciseCardModel>> exercises_;
    bool loadStarted_ = false;
    bool loading_ = true;
    std::optional<Paper> header_;
    std::optional<QString> examStatus_;
    std::optional<qint64> deadlineMs_; // on the local clock
    QString countdown_;
    QTimer timer_;
    bool handedInByCountdown_ = false;
    bool starting_ = false;
    bool submitting_ = false;
    std::optional<Json> report_;
    std::optional<QString> error_;
    QString countText_ = QStringLiteral("3");
    QString topicText_;
};

} // namespace torvane
