/*
 * Tests the education calls of ExerciseApi against a fake tenant server with a fake education API
 * laid over it. calls() maps a row name to a coroutine that makes one call with fixed demo ids and
 * reduces its result to short text, and resultOfCall runs the named entry. requestForms checks the
 * exact method, still-encoded target, body bytes and headers of the single request sent, plus the
 * outcome the demo data gives; replies replaces a route's answer to check how odd or failing
 * replies are read and how often the session-expired hook fires. init rebuilds server, fake API,
 * token and client before each test, and cleanup clears the hook and releases them in reverse
 * order.
 */
#include "api/api_client.h"
#include "api/exercise_api.h"
#include "support/client_environment.h"
#include "support/demo_ids.h"
#include "support/fake_education_api.h"
#include "support/fake_tenant_server.h"
#include "support/reply_table.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

using ClientPtr = std::shared_ptr<ApiClient>;
using Call = EndpointCall;

// A message the fixture ties to two demo exercises.
constexpr qint64 kExercisesMessage = 42;

// An absent result prints none, so it differs from any JSON text.
QString optionalJson(const std::optional<Json>& value) {
    return value ? jsonText(*value) : QStringLiteral("none");
}

// List results are compared by size only, not by their elements.
template <typename T> QString count(const QList<T>& list) {
    return QString::number(list.size());
}

// Every education call the tests make, by name, with a short text of its result.
const QMap<QString, Call>& calls() {
    // Built once on first use and shared by both test functions; each row's call column must name
    // a key of this table.
    static const QMap<QString, Call> table{
        {"byMessage",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Ids are joined with commas in the order returned; the demo row expects the two
             // exercises init ties to kExercisesMessage.
             const auto r = co_await ExerciseApi::byMessage(c, kExercisesMessage);
             QStringList ids;
             for (const Exercise& e : r)
                 ids << QString::number(e.id);
             co_return ids.join(QLatin1Char(','));
         }},
        {"byId",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::byId(c, demo::kPythagorasExercise);
             // An absent exercise prints none; a present one prints its id and type, which the
             // demo row expects to be fill.
             co_return r ? QString::number(r->id) + QLatin1Char(' ') + r->type
                         : QStringLiteral("none");
         }},
        {"submit(text)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const ExerciseResult r =
                 co_await ExerciseApi::submit(c, demo::kLinearFunctionExercise, Json("C"));
             // isCorrect has three states here: absent prints ungraded, which a replies row
             // reaches with an empty object.
             co_return r.isCorrect
                 ? (*r.isCorrect ? QStringLiteral("correct") : QStringLiteral("wrong"))
                 : QStringLiteral("ungraded");
         }},
        {"submit(list)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const Json answer = Json::array({"A", "C"});
             const ExerciseResult r =
                 co_await ExerciseApi::submit(c, demo::kQuadraticExercise, answer);
             // Here an absent verdict counts as wrong, unlike submit(text).
             co_return r.isCorrect.value_or(false) ? QStringLiteral("correct")
                                                   : QStringLiteral("wrong");
         }},
        {"submit(bool)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const ExerciseResult r =
                 co_await ExerciseApi::submit(c, demo::kParallelLinesExercise, Json(true));
             co_return r.isCorrect.value_or(false) ? QStringLiteral("correct")
                                                   : QStringLiteral("wrong");
         }},
        {"flag(both)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Reason and detail are both given; the result is the new flag id, which the demo
             // data makes demo::kNextFlag.
             const qint64 id = co_await ExerciseApi::flag(c, demo::kTriangleAnglesExercise,
                                                          QStringLiteral("答案错误"),
                                                          QStringLiteral("应为 110°"));
             co_return QString::number(id);
         }},
        {"flag(detail)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // An empty reason is left out of the body, which the request row expects to hold
             // detail alone.
             const qint64 id = co_await ExerciseApi::flag(c, demo::kTriangleAnglesExercise,
                                                          QString(), QStringLiteral("看不清"));
             co_return QString::number(id);
         }},
        {"flag(none)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // With both texts empty the body sent is {}.
             const qint64 id =
                 co_await ExerciseApi::flag(c, demo::kTriangleAnglesExercise, QString(), QString());
             co_return QString::number(id);
         }},
        {"paper",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::paper(c, demo::kGeometryPracticePaper);
             // The title is read from the paper object inside the reply; an absent reply prints
             // none.
             co_return r ? textOf((*r)["paper"]["title"]) : QStringLiteral("none");
         }},
        {"startExam",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::startExam(c, demo::kUnitExamPaper);
             co_return r ? textOf((*r)["session"]["status"]) : QStringLiteral("none");
         }},
        {"submitPaper",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::submitPaper(c, demo::kGeometryPracticePaper);
             co_return r ? QStringLiteral("report") : QStringLiteral("none");
         }},
        {"addFromBank",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Two exercises from the bank and one the paper already has.
             const QList<qint64> ids{demo::kOppositeNumberExercise, demo::kParallelLinesExercise,
                                     demo::kMonomialDegreeExercise};
             const auto r = co_await ExerciseApi::addFromBank(c, demo::kGeometryPracticePaper, ids);
             // Prints added/deduped; with one of the three ids already on the paper, the demo row
             // expects 2/1.
             co_return r ? textOf((*r)["added"]) + '/' + textOf((*r)["deduped"])
                         : QStringLiteral("none");
         }},
        {"diagnosis",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::diagnosis(c);
             co_return r ? textOf((*r)["overview"]["kpTotal"]) : QStringLiteral("none");
         }},
        {"startDiagnosis",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::startDiagnosis(c);
             co_return optionalJson(r);
         }},
        {"wrongQuestions",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::wrongQuestions(c);
             co_return count(r);
         }},
        {"resolveWrong",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const bool r = co_await ExerciseApi::resolveWrong(c, demo::kPythagorasWrongQuestion);
             co_return r ? QStringLiteral("true") : QStringLiteral("false");
         }},
        {"bank",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::bank(c);
             co_return count(r);
         }},
        {"progress(grade, track)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // std::nullopt for the middle argument leaves subject out of the query, while grade
             // and track are sent percent-encoded.
             const auto r = co_await ExerciseApi::progress(c, QStringLiteral("高二"), std::nullopt,
                                                           QStringLiteral("理科"));
             co_return QString::number(r.attempts());
         }},
        {"progress(nothing)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Empty strings are left out too, so the request row expects no query string at all.
             const auto r = co_await ExerciseApi::progress(c, QString(), QString(), QString());
             co_return QString::number(r.attempts());
         }},
        {"recommend(all three)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // The track text holds characters that need encoding; the request row expects space
             // as %20, & as %26 and = as %3D, with !*'()~ sent unchanged.
             const auto r = co_await ExerciseApi::recommend(
                 c, QStringLiteral("初二"), QStringLiteral("math"), QStringLiteral("a b!*'()~&="));
             co_return count(r);
         }},
        {"history(only wrong)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // The query adds limit=20 itself and onlyWrong=1 for Attempts::onlyWrong, in a fixed
             // key order.
             const HistoryPage p = co_await ExerciseApi::history(c, QStringLiteral("高二"), 0,
                                                                 ExerciseApi::Attempts::onlyWrong,
                                                                 QStringLiteral("math"));
             co_return QString::number(p.items.size());
         }},
        {"history(all, track)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // Attempts::all leaves onlyWrong out of the query, and the null subject leaves
             // subject out.
             const HistoryPage p = co_await ExerciseApi::history(
                 c, QStringLiteral("高二"), 40, ExerciseApi::Attempts::all, std::nullopt,
                 QStringLiteral("文科"));
             co_return QString::number(p.items.size());
         }},
        {"flags",
         [](ClientPtr c) -> QCoro::Task<QString> {
             const auto r = co_await ExerciseApi::flags(c);
             co_return count(r);
         }},
        {"review(reject)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // A review without a correction sends only the action.
             const Json r = co_await ExerciseApi::review(c, demo::kTriangleAnglesFlag,
                                                         QStringLiteral("reject"));
             co_return jsonText(r);
         }},
        {"review(correction)",
         [](ClientPtr c) -> QCoro::Task<QString> {
             // The expected body lists these keys in insertion order, not sorted, so the
             // exact-bytes check relies on Json keeping that order.
             Json correction = Json::object();
             correction["type"] = "single";
             correction["subject"] = "math";
             correction["knowledgePoint"] = "三角形内角和";
             correction["difficulty"] = "medium";
             correction["content"] = Json{{"stem", "∠A = ?"}};
             correction["correct"] = "B";
             const Json r = co_await ExerciseApi::review(c, demo::kTriangleAnglesFlag,
                                                         QStringLiteral("approve"), correction);
             co_return jsonText(r);
         }},
    };
    return table;
}

} // namespace

class EducationEndpointsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestForms_data();
    void requestForms();
    void replies_data();
    void replies();

private:
    std::unique_ptr<ClientEnvironment> env_;
    std::unique_ptr<FakeTenantServer> server_;
    std::unique_ptr<FakeEducationApi> edu_;
    ClientPtr client_;
    QString token_;
    // Counts calls to the session-expired hook; reset in init, and compared with each replies
    // row's hooks column.
    int expired_ = 0;
};

void EducationEndpointsTest::init() {
    env_ = std::make_unique<ClientEnvironment>();
    server_ = std::make_unique<FakeTenantServer>();
    QVERIFY(server_->listen());
    server_->loadDemoData();
    edu_ = std::make_unique<FakeEducationApi>(*server_);
    edu_->loadDemoData();
    edu_->messageExercises[kExercisesMessage] = {demo::kLinearFunctionExercise,
                                                 demo::kQuadraticExercise};
    token_ = server_->issueToken(QStringLiteral("bright-school"), QStringLiteral("teacher"));
    client_ = ApiClient::create(server_->serverUrl());
    client_->setToken(token_);
    expired_ = 0;
    // The hook is set through a static setter and captures this, so cleanup clears it before the
    // test object's state is released.
    ApiClient::setOnSessionExpired([this](const std::optional<QString>&) { ++expired_; });
}

void EducationEndpointsTest::cleanup() {
    ApiClient::setOnSessionExpired({});
    client_.reset();
    edu_.reset();
    server_.reset();
    env_.reset();
}

void EducationEndpointsTest::requestForms_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target"); // as sent, still encoded
    QTest::addColumn<QByteArray>("body");   // exact bytes
    QTest::addColumn<QString>("outcome");   // what the demo data gives

    // Targets are compared as received, with the /torvane/api prefix, while the routes in
    // replies_data are written from /api.
    auto row = [](const char* call, const char* method, const QString& target, const QString& body,
                  const QString& outcome) {
        QTest::newRow(call) << QString::fromUtf8(call) << QByteArray(method)
                            << QByteArray("/torvane/api") + target.toUtf8() << body.toUtf8()
                            << outcome;
    };
    // Every flag row expects the same id because init builds a fresh server before each row.
    const QString nextFlag = QString::number(demo::kNextFlag);
    row("byMessage", "GET", withIds("/exercise/by-message/%1", kExercisesMessage), "",
        withIds("%1,%2", demo::kLinearFunctionExercise, demo::kQuadraticExercise));
    row("byId", "GET", withIds("/exercise/%1", demo::kPythagorasExercise), "",
        withIds("%1 fill", demo::kPythagorasExercise));
    row("submit(text)", "POST", withIds("/exercise/%1/submit", demo::kLinearFunctionExercise),
        R"({"answer":"C"})", "correct");
    row("submit(list)", "POST", withIds("/exercise/%1/submit", demo::kQuadraticExercise),
        R"({"answer":["A","C"]})", "correct");
    row("submit(bool)", "POST", withIds("/exercise/%1/submit", demo::kParallelLinesExercise),
        R"({"answer":true})", "correct");
    row("flag(both)", "POST", withIds("/exercise/%1/flag", demo::kTriangleAnglesExercise),
        R"({"reason":"答案错误","detail":"应为 110°"})", nextFlag);
    row("flag(detail)", "POST", withIds("/exercise/%1/flag", demo::kTriangleAnglesExercise),
        R"({"detail":"看不清"})", nextFlag);
    row("flag(none)", "POST", withIds("/exercise/%1/flag", demo::kTriangleAnglesExercise), "{}",
        nextFlag);
    row("paper", "GET", withIds("/exercise/paper/%1", demo::kGeometryPracticePaper), "",
        "八年级数学 · 几何基础练习");
    row("startExam", "POST", withIds("/exercise/paper/%1/start-exam", demo::kUnitExamPaper), "{}",
        "ongoing");
    row("submitPaper", "POST", withIds("/exercise/paper/%1/submit", demo::kGeometryPracticePaper),
        "{}", "report");
    row("addFromBank", "POST",
        withIds("/exercise/paper/%1/add-from-bank", demo::kGeometryPracticePaper),
        withIds(R"({"exerciseIds":[%1,%2,%3]})", demo::kOppositeNumberExercise,
                demo::kParallelLinesExercise, demo::kMonomialDegreeExercise),
        "2/1");
    row("diagnosis", "GET", "/exercise/diagnosis", "", "18");
    row("startDiagnosis", "POST", "/exercise/diagnosis/start", "{}",
        withIds(R"({"ok":true,"paperId":%1})", demo::kGeometryPracticePaper));
    row("wrongQuestions", "GET", "/exercise/wrong-questions", "", "2");
    row("resolveWrong", "POST",
        withIds("/exercise/wrong-questions/%1/resolve", demo::kPythagorasWrongQuestion), "{}",
        "true");
    row("bank", "GET", "/exercise/bank", "", "4");
    // Non-ASCII grade and track values are sent as percent-encoded UTF-8.
    row("progress(grade, track)", "GET",
        "/learning/progress?grade=%E9%AB%98%E4%BA%8C&track=%E7%90%86%E7%A7%91", "", "42");
    row("progress(nothing)", "GET", "/learning/progress", "", "42");
    row("recommend(all three)", "GET",
        "/learning/recommend?subject=math&grade=%E5%88%9D%E4%BA%8C&track=a%20b!*'()~%26%3D", "",
        "2");
    // Query keys come in a fixed order: offset, limit, onlyWrong, subject, grade, track.
    row("history(only wrong)", "GET",
        "/learning/history?offset=0&limit=20&onlyWrong=1&subject=math&grade=%E9%AB%98%E4%BA%8C", "",
        "3");
    row("history(all, track)", "GET",
        "/learning/history?offset=40&limit=20&grade=%E9%AB%98%E4%BA%8C&track=%E6%96%87%E7%A7%91",
        "", "0");
    // flags takes no arguments here, yet the query carries status=pending.
    row("flags", "GET", "/education/exercise-flags?status=pending", "", "2");
    row("review(reject)", "POST",
        withIds("/education/exercise-flags/%1/review", demo::kTriangleAnglesFlag),
        R"({"action":"reject"})", R"({"ok":true})");
    row("review(correction)", "POST",
        withIds("/education/exercise-flags/%1/review", demo::kTriangleAnglesFlag),
        R"({"action":"approve","correction":{"type":"single","subject":"math",)"
        R"("knowledgePoint":"三角形内角和","difficulty":"medium","content":{"stem":"∠A = ?"},)"
        R"("correct":"B"}})",
        R"({"ok":true})");
}

void EducationEndpointsTest::requestForms() {
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);

    // Exactly one request per call is allowed, so a retry or an extra fetch fails the size check.
    QCOMPARE(resultOfCall(calls(), call, client_), outcome);
    const auto sent = server_->requests();
    QCOMPARE(sent.size(), 1);
    const RecordedRequest& r = sent.first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.rawTarget, target);
    QCOMPARE(r.body, body);
    // Every call, GET included, sends the bearer token and a JSON content type.
    QCOMPARE(r.header("Authorization"), "Bearer " + token_.toUtf8());
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
}

void EducationEndpointsTest::replies_data() {
    addReplyColumns();
    const auto row = [](auto&&... columns) { addReplyRow(columns...); };
    // The text a call fails with when an element that must be an object is not; %1 takes the field
    // name, and the leading ! marks failures, as in the other error rows.
    const QString badRecord = QStringLiteral("!服务器数据格式有误：%1 应为对象");
    const QString byMessage = withIds("/api/exercise/by-message/%1", kExercisesMessage);
    const QString submit = withIds("/api/exercise/%1/submit", demo::kLinearFunctionExercise);
    const QString byId = withIds("/api/exercise/%1", demo::kPythagorasExercise);
    const QString flag = withIds("/api/exercise/%1/flag", demo::kTriangleAnglesExercise);
    const QString paper = withIds("/api/exercise/paper/%1", demo::kGeometryPracticePaper);
    const QString review =
        withIds("/api/education/exercise-flags/%1/review", demo::kTriangleAnglesFlag);

    // exercises given as an object is not a list and gives an empty result, while a list with one
    // element that is not an object fails the whole call.
    row("exercises not a list", "byMessage", "GET", byMessage, 200, R"({"exercises":{"id":1}})",
        "");
    row("an exercise element not an object fails the list", "byMessage", "GET", byMessage, 200,
        R"({"exercises":[{"id":1},3]})", badRecord.arg("exercises"));
    // A reply that is not JSON gives the empty list, not a failure.
    row("a text reply is empty", "byMessage", "GET", byMessage, 200, "oops", "");
    row("byId null", "byId", "GET", byId, 200, R"({"exercise":null})", "none");
    row("byId not an object", "byId", "GET", byId, 200, R"({"exercise":[1]})",
        badRecord.arg("exercise"));
    // ok false turns into a failure carrying the server's error text, or a fixed unknown-error
    // text when error is missing.
    row("submit refused with its error", "submit(text)", "POST", submit, 200,
        R"({"ok":false,"error":"考试已结束"})", "!考试已结束");
    row("submit refused without error", "submit(text)", "POST", submit, 200, R"({"ok":false})",
        "!未知错误");
    // Only a JSON false in ok is a refusal, so the text "false" lets grading go on; isCorrect 1
    // reads as correct, while the text "true" reads as a verdict of wrong rather than as no
    // verdict.
    row("submit ok as text is a grading", "submit(text)", "POST", submit, 200,
        R"({"ok":"false","isCorrect":1})", "correct");
    row("submit verdict as text is wrong", "submit(text)", "POST", submit, 200,
        R"({"isCorrect":"true"})", "wrong");
    row("submit without verdict", "submit(text)", "POST", submit, 200, "{}", "ungraded");
    row("submit of a non-object fails", "submit(text)", "POST", submit, 200, "[1]",
        badRecord.arg("submit"));
    // Other HTTP errors fail with status and body; 401 fails with a fixed text and fires the
    // session-expired hook once, the row's last column.
    row("submit 500", "submit(text)", "POST", submit, 500, "boom", "!HTTP 500: boom");
    row("submit 401 ends the session", "submit(text)", "POST", submit, 401, "{}",
        "!登录已失效，请重新登录", 1);
    // flagId as the text "77" is parsed; "7.5" is unreadable and gives 0.
    row("flag id as text", "flag(none)", "POST", flag, 200, R"({"flagId":"77"})", "77");
    row("flag id unreadable", "flag(none)", "POST", flag, 200, R"({"flagId":"7.5"})", "0");
    row("flag refused", "flag(none)", "POST", flag, 200, R"({"ok":false,"error":"已上报过"})",
        "!已上报过");
    // paper gives none unless ok is a JSON true and the paper object is present; ok as the text
    // "true" gives none for startExam too.
    row("paper not ok", "paper", "GET", paper, 200, R"({"ok":false,"paper":{"title":"x"}})",
        "none");
    row("paper without header", "paper", "GET", paper, 200, R"({"ok":true})", "none");
    row("start ok as text", "startExam", "POST",
        withIds("/api/exercise/paper/%1/start-exam", demo::kUnitExamPaper), 200,
        R"({"ok":"true","session":{"status":"ongoing"}})", "none");
    row("diagnosis report not an object", "diagnosis", "GET", "/api/exercise/diagnosis", 200,
        R"({"ok":true,"report":"x"})", "none");
    // resolveWrong is true only for a JSON true ok; the text "true" gives false.
    row("resolve ok as text", "resolveWrong", "POST",
        withIds("/api/exercise/wrong-questions/%1/resolve", demo::kPythagorasWrongQuestion), 200,
        R"({"ok":"true"})", "false");
    row("bank of an object", "bank", "GET", "/api/exercise/bank", 200, R"({"exercises":{}})", "0");
    // A list field inside progress that is not a list fails the call, while progress itself not
    // being an object gives zero attempts.
    row("progress list field not a list fails", "progress(nothing)", "GET",
        "/api/learning/progress", 200, R"({"progress":{"subjects":{}}})",
        QStringLiteral("!服务器数据格式有误：subjects 应为列表"));
    row("progress not an object", "progress(nothing)", "GET", "/api/learning/progress", 200,
        R"({"progress":[1]})", "0");
    row("history of a text", "history(only wrong)", "GET", "/api/learning/history", 200, "x", "0");
    row("history element not an object", "history(only wrong)", "GET", "/api/learning/history", 200,
        R"({"items":[null]})", badRecord.arg("items"));
    row("flags 403", "flags", "GET", "/api/education/exercise-flags", 403, "仅管理员可审核",
        "!HTTP 403: 仅管理员可审核");
    row("review refused", "review(reject)", "POST", review, 200,
        R"({"ok":false,"error":"该上报已处理"})", "!该上报已处理");
    // A review reply that is not JSON comes back as an empty object.
    row("review answered with text", "review(reject)", "POST", review, 200, "done", "{}");
}

void EducationEndpointsTest::replies() {
    QFETCH(QString, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(int, hooks);
    // The handler is stored by the server, so status and body are captured by copy.
    server_->on(method, route, [=](const RecordedRequest&) {
        return FakeResponse::raw(status, body, {{"Content-Type", "application/json"}});
    });
    QCOMPARE(resultOfCall(calls(), call, client_), outcome);
    // Exactly one request reached the replaced route.
    QCOMPARE(server_->requestsTo(method, route).size(), 1);
    // The hook count must equal the row's hooks column, which is 1 for the 401 row.
    QCOMPARE(expired_, hooks);
}

QTEST_MAIN(EducationEndpointsTest)
#include "tst_education_endpoints.moc"
