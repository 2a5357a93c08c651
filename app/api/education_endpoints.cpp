/*
 * Implements ExerciseApi's calls as coroutines over the client's apiGet and apiPost, building
 * paths with pathSegment and reading each JSON reply into records or optional values. The calls
 * treat the reply's "ok" member in three ways. raiseIfRefused throws only on an explicit false, so
 * a missing ok passes. isOk and whenOk require a boolean true and otherwise give false or nullopt.
 * List readers ignore ok and return an empty list when the member is not an array. Failures thrown
 * by apiGet or apiPost pass through co_await unchanged.
 */
#include "api/api_client.h"
#include "api/education_read.h"
#include "api/exercise_api.h"
#include "api/url_path.h"

#include <QUrl>

namespace torvane {

namespace {

// The message carried by ApiError when a refusal has no error text.
const QString kUnknownError = QStringLiteral("未知错误");

// Only a boolean true counts. A missing ok, the string "true" or the number 1 all read as not ok.
bool isOk(const Json& reply) {
    const Json& ok = eduValue(reply, {"ok"});
    return ok.is_boolean() && ok.get<bool>();
}

// A reply that says "ok": false is a refusal, whatever else it holds.
void raiseIfRefused(const Json& reply) {
    // A missing or non-boolean ok is not a refusal, so replies without ok pass.
    const Json& ok = eduValue(reply, {"ok"});
    if (!ok.is_boolean() || ok.get<bool>())
        return;
    const QString error = eduText(reply, {"error"});
    throw ApiError(error.isEmpty() ? kUnknownError : error);
}

// Returns the whole reply, not one of its members.
std::optional<Json> whenOk(const Json& reply) {
    if (!isOk(reply))
        return std::nullopt;
    return reply;
}

// The member of an object reply read as a list of records when it is a list, else empty.
template <typename T> QList<T> listIn(const Json& reply, const char* member) {
    const Json& value = eduValue(reply, {member});
    if (!value.is_array())
        return {};
    return eduRecords<T>(value, member);
}

// A query value as a URI component: letters, digits and - _ . ! ~ * ' ( ) stay as they are.
QString uriComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

// An absent or empty value adds no pair, so the query never carries something like "grade=" with
// nothing after it.
void addPair(QStringList& pairs, const char* key, const std::optional<QString>& value) {
    if (value && !value->isEmpty())
        pairs << QString::fromLatin1(key) + QLatin1Char('=') + uriComponent(*value);
}

// For example, paperPath(7, "submit") gives "/exercise/paper/" + pathSegment(7) + "/submit";
// without an action it is the paper's own path.
QString paperPath(qint64 paperId, const char* action = nullptr) {
    QString path = QStringLiteral("/exercise/paper/") + pathSegment(paperId);
    if (action)
        path += QLatin1Char('/') + QString::fromLatin1(action);
    return path;
}

} // namespace

// Pairs are added in the order subject, grade, track. Grade "7" with subject "math" and no track
// gives "?subject=math&grade=7". When all three are absent or empty the result is an empty string,
// with no "?".
QString ExerciseApi::learningQuery(const QString& grade, const std::optional<QString>& subject,
                                   const std::optional<QString>& track) {
    QStringList pairs;
    addPair(pairs, "subject", subject);
    addPair(pairs, "grade", grade);
    addPair(pairs, "track", track);
    return pairs.isEmpty() ? QString() : QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

QCoro::Task<QList<Exercise>> ExerciseApi::byMessage(std::shared_ptr<ApiClient> client,
                                                    qint64 messageId) {
    const Json reply =
        co_await client->apiGet(QStringLiteral("/exercise/by-message/") + pathSegment(messageId));
    co_return listIn<Exercise>(reply, "exercises");
}

QCoro::Task<std::optional<Exercise>> ExerciseApi::byId(std::shared_ptr<ApiClient> client,
                                                       qint64 exerciseId) {
    const Json reply =
        co_await client->apiGet(QStringLiteral("/exercise/") + pathSegment(exerciseId));
    // eduValue returns null for a missing member, so a missing exercise and a null one both give
    // nullopt. Any other non-object value is a format error.
    const Json& exercise = eduValue(reply, {"exercise"});
    if (exercise.is_null())
        co_return std::nullopt;
    if (!exercise.is_object())
        throw RecordFormatError(QStringLiteral("exercise"));
    co_return Exercise::fromJson(exercise);
}

QCoro::Task<ExerciseResult> ExerciseApi::submit(std::shared_ptr<ApiClient> client,
                                                qint64 exerciseId, Json answer) {
    Json body = Json::object();
    body["answer"] = std::move(answer);
    const Json reply = co_await client->apiPost(
        QStringLiteral("/exercise/") + pathSegment(exerciseId) + QStringLiteral("/submit"),
        std::move(body));
    // The object check comes first because raiseIfRefused sees no ok in a non-object and would let
    // it pass.
    if (!reply.is_object())
        throw RecordFormatError(QStringLiteral("submit"));
    raiseIfRefused(reply);
    co_return ExerciseResult::fromJson(reply);
}

QCoro::Task<qint64> ExerciseApi::flag(std::shared_ptr<ApiClient> client, qint64 exerciseId,
                                      QString reason, QString detail) {
    Json body = Json::object();
    if (!reason.isEmpty())
        body["reason"] = utf8(reason);
    if (!detail.isEmpty())
        body["detail"] = utf8(detail);
    const Json reply = co_await client->apiPost(
        QStringLiteral("/exercise/") + pathSegment(exerciseId) + QStringLiteral("/flag"),
        std::move(body));
    raiseIfRefused(reply);
    // An integer is used as it is. Any other value is rendered by textOf and parsed, so "42" gives
    // 42, and anything that does not parse gives 0.
    const Json& flagId = eduValue(reply, {"flagId"});
    if (flagId.is_number_integer())
        co_return eduInt(flagId);
    co_return eduWholeNumber(Json(utf8(textOf(flagId)))).value_or(0);
}

QCoro::Task<std::optional<Json>> ExerciseApi::paper(std::shared_ptr<ApiClient> client,
                                                    qint64 paperId) {
    const Json reply = co_await client->apiGet(paperPath(paperId));
    // Needs ok to be true and a non-null paper, and then returns the whole reply.
    if (!isOk(reply) || eduValue(reply, {"paper"}).is_null())
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<std::optional<Json>> ExerciseApi::startExam(std::shared_ptr<ApiClient> client,
                                                        qint64 paperId) {
    const Json reply = co_await client->apiPost(paperPath(paperId, "start-exam"), Json::object());
    co_return whenOk(reply);
}

QCoro::Task<std::optional<Json>> ExerciseApi::submitPaper(std::shared_ptr<ApiClient> client,
                                                          qint64 paperId) {
    const Json reply = co_await client->apiPost(paperPath(paperId, "submit"), Json::object());
    co_return whenOk(reply);
}

QCoro::Task<std::optional<Json>> ExerciseApi::addFromBank(std::shared_ptr<ApiClient> client,
                                                          qint64 paperId,
                                                          QList<qint64> exerciseIds) {
    // The ids are sent in the given order, with duplicates kept.
    Json ids = Json::array();
    for (const qint64 id : exerciseIds)
        ids.push_back(id);
    Json body = Json::object();
    body["exerciseIds"] = std::move(ids);
    const Json reply =
        co_await client->apiPost(paperPath(paperId, "add-from-bank"), std::move(body));
    co_return whenOk(reply);
}

QCoro::Task<std::optional<Json>> ExerciseApi::diagnosis(std::shared_ptr<ApiClient> client) {
    const Json reply = co_await client->apiGet(QStringLiteral("/exercise/diagnosis"));
    // Returns only the report member, and only when ok is true and the report is an object.
    const Json& report = eduValue(reply, {"report"});
    if (!isOk(reply) || !report.is_object())
        co_return std::nullopt;
    co_return report;
}

QCoro::Task<std::optional<Json>> ExerciseApi::startDiagnosis(std::shared_ptr<ApiClient> client) {
    const Json reply =
        co_await client->apiPost(QStringLiteral("/exercise/diagnosis/start"), Json::object());
    co_return whenOk(reply);
}

QCoro::Task<QList<WrongQuestion>> ExerciseApi::wrongQuestions(std::shared_ptr<ApiClient> client) {
    const Json reply = co_await client->apiGet(QStringLiteral("/exercise/wrong-questions"));
    co_return listIn<WrongQuestion>(reply, "wrongQuestions");
}

QCoro::Task<bool> ExerciseApi::resolveWrong(std::shared_ptr<ApiClient> client, qint64 wrongId) {
    const Json reply =
        co_await client->apiPost(QStringLiteral("/exercise/wrong-questions/") +
                                     pathSegment(wrongId) + QStringLiteral("/resolve"),
                                 Json::object());
    // A reply that does not throw but lacks a boolean true ok gives false.
    co_return isOk(reply);
}

QCoro::Task<QList<Exercise>> ExerciseApi::bank(std::shared_ptr<ApiClient> client) {
    const Json reply = co_await client->apiGet(QStringLiteral("/exercise/bank"));
    co_return listIn<Exercise>(reply, "exercises");
}

QCoro::Task<LearningProgress> ExerciseApi::progress(std::shared_ptr<ApiClient> client,
                                                    QString grade, std::optional<QString> subject,
                                                    std::optional<QString> track) {
    const Json reply = co_await client->apiGet(QStringLiteral("/learning/progress") +
                                               learningQuery(grade, subject, track));
    const Json& progress = eduValue(reply, {"progress"});
    // A missing or non-object progress member gives a LearningProgress read from an empty object,
    // not an error.
    co_return LearningProgress::fromJson(progress.is_object() ? progress : Json::object());
}

QCoro::Task<QList<RecommendSuggestion>> ExerciseApi::recommend(std::shared_ptr<ApiClient> client,
                                                               QString grade,
                                                               std::optional<QString> subject,
                                                               std::optional<QString> track) {
    const Json reply = co_await client->apiGet(QStringLiteral("/learning/recommend") +
                                               learningQuery(grade, subject, track));
    co_return listIn<RecommendSuggestion>(reply, "suggestions");
}

QCoro::Task<HistoryPage> ExerciseApi::history(std::shared_ptr<ApiClient> client, QString grade,
                                              qint64 offset, Attempts attempts,
                                              std::optional<QString> subject,
                                              std::optional<QString> track) {
    // offset and limit are always present, so the query after "?" is never empty. limit is always
    // kHistoryPageSize, and onlyWrong=1 is added only for Attempts::onlyWrong.
    QStringList pairs{QStringLiteral("offset=") + QString::number(offset),
                      QStringLiteral("limit=") + QString::number(kHistoryPageSize)};
    if (attempts == Attempts::onlyWrong)
        pairs << QStringLiteral("onlyWrong=1");
    addPair(pairs, "subject", subject);
    addPair(pairs, "grade", grade);
    addPair(pairs, "track", track);
    const Json reply = co_await client->apiGet(QStringLiteral("/learning/history?") +
                                               pairs.join(QLatin1Char('&')));
    // A non-object reply is read as an empty object rather than rejected.
    co_return HistoryPage::fromJson(reply.is_object() ? reply : Json::object());
}

QCoro::Task<QList<ExerciseFlag>> ExerciseApi::flags(std::shared_ptr<ApiClient> client) {
    // Only flags with pending status are requested.
    const Json reply =
        co_await client->apiGet(QStringLiteral("/education/exercise-flags?status=pending"));
    co_return listIn<ExerciseFlag>(reply, "flags");
}

QCoro::Task<Json> ExerciseApi::review(std::shared_ptr<ApiClient> client, qint64 flagId,
                                      QString action, std::optional<Json> correction) {
    // correction is sent only when one is given. After the refusal check the reply is returned
    // whole, and a non-object reply is replaced by an empty object.
    Json body = Json::object();
    body["action"] = utf8(action);
    if (correction)
        body["correction"] = std::move(*correction);
    const Json reply = co_await client->apiPost(QStringLiteral("/education/exercise-flags/") +
                                                    pathSegment(flagId) + QStringLiteral("/review"),
                                                std::move(body));
    raiseIfRefused(reply);
    co_return reply.is_object() ? reply : Json::object();
}

} // namespace torvane
