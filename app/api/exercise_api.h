#pragma once

#include "api/education_records.h"
#include "util/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace torvane {

class ApiClient;

// The education calls of the client, on its apiGet and apiPost: no time limit, and every failure
// of the common check (401, HTTP errors, network failures after the retries) reaches the caller,
// as does a reply that breaks a record's reading rule (RecordFormatError). A reply that is not an
// object gives the call's empty value unless a call says otherwise. "ok" means the reply's "ok"
// is the boolean true.
class ExerciseApi {
public:
    // GET /exercise/by-message/<id>: the reply's "exercises" when it is a list.
    static QCoro::Task<QList<Exercise>> byMessage(std::shared_ptr<ApiClient> client,
                                                  qint64 messageId);
    // GET /exercise/<id>: the reply's "exercise"; a value that is not an object fails.
    static QCoro::Task<std::optional<Exercise>> byId(std::shared_ptr<ApiClient> client,
                                                     qint64 exerciseId);
    // POST /exercise/<id>/submit {"answer": answer}. The reply must be an object; one whose
    // "ok" is false fails with its "error" text (else "未知错误"), never reads as a grading.
    static QCoro::Task<ExerciseResult> submit(std::shared_ptr<ApiClient> client, qint64 exerciseId,
                                              Json answer);
    // POST /exercise/<id>/flag with "reason" and "detail", each only when not empty; the reply's
    // "flagId" (0 when unreadable). Refused like submit.
    static QCoro::Task<qint64> flag(std::shared_ptr<ApiClient> client, qint64 exerciseId,
                                    QString reason, QString detail);
    // GET /exercise/paper/<id>: the whole reply when ok and it has a "paper".
    static QCoro::Task<std::optional<Json>> paper(std::shared_ptr<ApiClient> client,
                                                  qint64 paperId);
    // POST /exercise/paper/<id>/start-exam {}: the reply when ok.
    static QCoro::Task<std::optional<Json>> startExam(std::shared_ptr<ApiClient> client,
                                                      qint64 paperId);
    // POST /exercise/paper/<id>/submit {}: the reply (the paper's report) when ok.
    static QCoro::Task<std::optional<Json>> submitPaper(std::shared_ptr<ApiClient> client,
                                                        qint64 paperId);
    // POST /exercise/paper/<id>/add-from-bank {"exerciseIds": [...]}: the reply when ok.
    static QCoro::Task<std::optional<Json>> addFromBank(std::shared_ptr<ApiClient> client,
                                                        qint64 paperId, QList<qint64> exerciseIds);
    // GET /exercise/diagnosis: the "report" object when ok.
    static QCoro::Task<std::optional<Json>> diagnosis(std::shared_ptr<ApiClient> client);
    // POST /exercise/diagnosis/start {}: the reply when ok.
    static QCoro::Task<std::optional<Json>> startDiagnosis(std::shared_ptr<ApiClient> client);
    // GET /exercise/wrong-questions.
    static QCoro::Task<QList<WrongQuestion>> wrongQuestions(std::shared_ptr<ApiClient> client);
    // POST /exercise/wrong-questions/<id>/resolve {}: whether the reply is ok.
    static QCoro::Task<bool> resolveWrong(std::shared_ptr<ApiClient> client, qint64 wrongId);
    // GET /exercise/bank, never with a query.
    static QCoro::Task<QList<Exercise>> bank(std::shared_ptr<ApiClient> client);
    // GET /learning/progress?subject&grade&track (each only when given and not empty).
    static QCoro::Task<LearningProgress> progress(std::shared_ptr<ApiClient> client, QString grade,
                                                  std::optional<QString> subject = std::nullopt,
                                                  std::optional<QString> track = std::nullopt);
    // GET /learning/recommend, queried like progress.
    static QCoro::Task<QList<RecommendSuggestion>>
    recommend(std::shared_ptr<ApiClient> client, QString grade,
              std::optional<QString> subject = std::nullopt,
              std::optional<QString> track = std::nullopt);
    // GET /learning/history?offset&limit=20[&onlyWrong=1]&subject&grade&track.
    enum class Attempts { all, onlyWrong };
    static QCoro::Task<HistoryPage> history(std::shared_ptr<ApiClient> client, QString grade,
                                            qint64 offset, Attempts attempts,
                                            std::optional<QString> subject = std::nullopt,
                                            std::optional<QString> track = std::nullopt);
    static constexpr int kHistoryPageSize = 20;
    // GET /education/exercise-flags?status=pending.
    static QCoro::Task<QList<ExerciseFlag>> flags(std::shared_ptr<ApiClient> client);
    // POST /education/exercise-flags/<id>/review {"action": action[, "correction": ...]};
    // action "approve" or "reject". Refused like submit; the reply object, or an empty one.
    static QCoro::Task<Json> review(std::shared_ptr<ApiClient> client, qint64 flagId,
                                    QString action, std::optional<Json> correction = std::nullopt);

    // The query of the progress and recommend calls: "?" and the pairs, or empty.
    static QString learningQuery(const QString& grade, const std::optional<QString>& subject,
                                 const std::optional<QString>& track);
};

} // namespace torvane
