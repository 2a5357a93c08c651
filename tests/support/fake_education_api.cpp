/*
 * Serves the education routes of the fake tenant server from public maps and lists that tests
 * fill, and mutates that state as requests come in. Four prefix routes each receive every path
 * below their prefix and split the remainder into segments to pick an action; unmatched shapes
 * answer 404. Grading compares the submitted answer with the exercise's key and prepends an
 * attempt, and paper reports later read those attempts back newest first. Exam timing uses
 * serverNow, the real UTC clock shifted by serverClockAheadMs, for both the deadline set at start
 * and the later checks against it.
 */
#include "support/fake_education_api.h"

#include "support/fake_panel_api.h"
#include "support/fake_tenant_server.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace torvane::testing {

namespace {

// An HTTP error status with a JSON error text.
FakeResponse failure(int status, const QString& text) {
    return FakeResponse::json(status, Json{{"error", utf8(text)}});
}

// A refusal delivered as status 200 with ok false, distinct from failure's HTTP error status.
FakeResponse refused(const QString& text) {
    return FakeResponse::json(200, Json{{"ok", false}, {"error", utf8(text)}});
}

Json listOf(const QList<Json>& items) {
    Json list = Json::array();
    for (const Json& item : items)
        list.push_back(item);
    return list;
}

// Non-numeric text gives nullopt; callers turn that into id 0 with value_or, so a malformed id
// simply finds nothing unless id 0 exists.
std::optional<qint64> idIn(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Accepts numbers and numeric strings; a non-object, a missing key or unparsable text all give 0.
qint64 intIn(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key))
        return 0;
    const Json& v = object[key];
    if (v.is_number())
        return v.get<qint64>();
    return idIn(textOf(v)).value_or(0);
}

// Whether a submitted answer matches the key: choices compare as sets, texts trimmed.
bool matches(const Json& key, const Json& answer) {
    // Both arrays: items are compared as trimmed text; for example key ["A","C"] and answer
    // ["C","A"] match after sorting. Sorting happens only when the key has more than one item and
    // the sizes agree; differing sizes are unequal anyway.
    if (key.is_array() && answer.is_array()) {
        QStringList a;
        QStringList b;
        for (const Json& v : key)
            a << textOf(v).trimmed();
        for (const Json& v : answer)
            b << textOf(v).trimmed();
        if (key.size() > 1 && a.size() == b.size()) {
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
        }
        return a == b;
    }
    // A boolean on either side is compared as JSON, so key true and answer "true" (a string) do
    // not match.
    if (key.is_boolean() || answer.is_boolean())
        return key == answer;
    // Everything else compares as trimmed text, so answer " 12 " matches key 12.
    return textOf(key).trimmed() == textOf(answer).trimmed();
}

} // namespace

// The flags route takes any method; flagsRoute itself tells GET from POST.
FakeEducationApi::FakeEducationApi(FakeTenantServer& server)
    : server_(&server) {
    route("GET", "/api/exercise/", [this](const RecordedRequest& r) { return exerciseGet(r); });
    route("POST", "/api/exercise/", [this](const RecordedRequest& r) { return exercisePost(r); });
    route("GET", "/api/learning/", [this](const RecordedRequest& r) { return learningGet(r); });
    route("*", "/api/education/exercise-flags",
          [this](const RecordedRequest& r) { return flagsRoute(r); });
}

FakeEducationApi::~FakeEducationApi() {
    if (server_) {
        for (const auto& [method, path] : routes_)
            server_->removeRoute(method, path);
    }
}

void FakeEducationApi::route(const QByteArray& method, const QString& prefix, FakeHandler handler) {
    server_->onPrefix(method, prefix, std::move(handler));
    routes_.emplace_back(method, prefix);
}

bool FakeEducationApi::authed(const RecordedRequest& request) const {
    return server_ && server_->sessionOf(request).has_value();
}

QDateTime FakeEducationApi::serverNow() const {
    // A negative serverClockAheadMs makes the server run behind the client.
    return QDateTime::currentDateTimeUtc().addMSecs(serverClockAheadMs);
}

QString FakeEducationApi::isoTime(const QDateTime& time) {
    // Always UTC with milliseconds, whatever zone the input carries.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Ids listed in the paper but absent from exercises are skipped; each exercise is a copy, so the
// added paperId never reaches the stored exercise.
Json FakeEducationApi::paperExercises(qint64 paperId) const {
    Json out = Json::array();
    const auto paper = papers.find(paperId);
    if (paper == papers.end())
        return out;
    for (const qint64 id : paper->second.items) {
        const auto it = exercises.find(id);
        if (it == exercises.end())
            continue;
        Json exercise = it->second;
        exercise["paperId"] = paperId;
        out.push_back(exercise);
    }
    return out;
}

FakeResponse FakeEducationApi::exerciseGet(const RecordedRequest& request) {
    if (!authed(request))
        return failure(401, QStringLiteral("unauthorized"));
    // A path not below the prefix yields an empty list, which matches no branch and ends in 404.
    const QStringList s =
        pathSegmentsBelow(request, QStringLiteral("/api/exercise/")).value_or(QStringList());
    // An unknown message id gives an empty list with 200, not 404; stale exercise ids are skipped.
    if (s.size() == 2 && s[0] == QLatin1String("by-message")) {
        Json list = Json::array();
        const auto found = messageExercises.find(idIn(s[1]).value_or(0));
        if (found != messageExercises.end()) {
            for (const qint64 id : found->second) {
                if (exercises.count(id))
                    list.push_back(exercises.at(id));
            }
        }
        return FakeResponse::json(200, Json{{"exercises", list}});
    }
    if (s.size() == 2 && s[0] == QLatin1String("paper"))
        return paperGet(idIn(s[1]).value_or(0));
    if (s == QStringList{QStringLiteral("bank")}) {
        Json list = Json::array();
        for (const qint64 id : bank) {
            if (exercises.count(id))
                list.push_back(exercises.at(id));
        }
        return FakeResponse::json(200, Json{{"exercises", list}});
    }
    if (s == QStringList{QStringLiteral("diagnosis")})
        return FakeResponse::json(200, Json{{"ok", true}, {"report", diagnosisReport}});
    if (s == QStringList{QStringLiteral("wrong-questions")})
        return FakeResponse::json(200, Json{{"wrongQuestions", listOf(wrongQuestions)}});
    // A single unknown or non-numeric segment answers 200 with a null exercise rather than 404.
    if (s.size() == 1) {
        const auto it = exercises.find(idIn(s[0]).value_or(0));
        if (it == exercises.end())
            return FakeResponse::json(200, Json{{"exercise", nullptr}});
        return FakeResponse::json(200, Json{{"exercise", it->second}});
    }
    return failure(404, QStringLiteral("not found"));
}

FakeResponse FakeEducationApi::exercisePost(const RecordedRequest& request) {
    if (!authed(request))
        return failure(401, QStringLiteral("unauthorized"));
    const QStringList s =
        pathSegmentsBelow(request, QStringLiteral("/api/exercise/")).value_or(QStringList());
    const Json body = request.json().value_or(Json::object());
    if (s.size() == 3 && s[0] == QLatin1String("paper"))
        return paperPost(idIn(s[1]).value_or(0), s[2], body);
    if (s == QStringList{QStringLiteral("diagnosis"), QStringLiteral("start")})
        return FakeResponse::json(200, diagnosisStart);
    if (s.size() == 3 && s[0] == QLatin1String("wrong-questions") &&
        s[2] == QLatin1String("resolve")) {
        const qint64 id = idIn(s[1]).value_or(0);
        // Removes every entry with that id; ok reports whether at least one was removed, so a
        // second resolve returns ok false.
        const auto before = wrongQuestions.size();
        wrongQuestions.removeIf([id](const Json& w) { return intIn(w, "id") == id; });
        return FakeResponse::json(200, Json{{"ok", wrongQuestions.size() < before}});
    }
    // Checked after the three-segment paper and wrong-question routes and diagnosis/start, so
    // those paths are never read as an exercise id.
    if (s.size() == 2 && s[1] == QLatin1String("submit"))
        return submitAnswer(idIn(s[0]).value_or(0), body);
    if (s.size() == 2 && s[1] == QLatin1String("flag")) {
        const qint64 exerciseId = idIn(s[0]).value_or(0);
        const auto it = exercises.find(exerciseId);
        if (it == exercises.end())
            return failure(404, QStringLiteral("习题不存在"));
        // nextFlag_ only grows, so ids stay unique even after earlier flags have been reviewed and
        // removed.
        Json flag{{"id", nextFlag_++},
                  {"exerciseId", exerciseId},
                  {"reason", body.value("reason", "")},
                  {"detail", body.value("detail", "")},
                  {"subject", it->second.value("subject", "")},
                  {"knowledgePoint", it->second.value("knowledgePoint", "")},
                  {"type", it->second.value("type", "")},
                  {"content", it->second.value("content", Json::object())},
                  {"status", "pending"}};
        flags.append(flag);
        return FakeResponse::json(200, Json{{"ok", true}, {"flagId", flag["id"]}});
    }
    return failure(404, QStringLiteral("not found"));
}

FakeResponse FakeEducationApi::submitAnswer(qint64 exerciseId, const Json& body) {
    const auto it = exercises.find(exerciseId);
    if (it == exercises.end())
        return failure(404, QStringLiteral("习题不存在"));
    // Every paper containing the exercise is checked. The exact deadline is used here, while
    // examObject adds a minute's grace only to the reported status, so during that minute a paper
    // reads ongoing yet its answers are refused.
    for (const auto& [id, paper] : papers) {
        if (paper.items.contains(exerciseId) && paper.examStatus == QLatin1String("ongoing") &&
            serverNow() >= paper.deadline)
            return refused(QStringLiteral("考试时间已到，不能再作答"));
        if (paper.items.contains(exerciseId) && paper.examStatus == QLatin1String("submitted"))
            return refused(QStringLiteral("试卷已交，不能再作答"));
    }
    const Json answer = body.value("answer", Json());
    // Without a key the default applies: a null answer, so the exercise is graded as subjective
    // with score 5.
    const AnswerKey key = keys.count(exerciseId) ? keys.at(exerciseId) : AnswerKey{};
    Json reply = Json::object();
    Json attempt{{"exerciseId", exerciseId},
                 {"subject", it->second.value("subject", "")},
                 {"knowledgePoint", it->second.value("knowledgePoint", "")},
                 {"type", it->second.value("type", "")},
                 {"createdAt", utf8(isoTime(serverNow()))},
                 {"prompt", it->second["content"].value("stem", "")}};
    if (key.answer.is_null()) {
        // Subjective answers always earn 60 percent whatever was written: score 5 gives 3.0, and
        // isCorrect stays null.
        reply["score"] = key.score * 0.6;
        reply["reference"] = utf8(key.reference);
        reply["keyPoints"] = Json::array({"写出关键步骤", "结论正确"});
        attempt["isCorrect"] = nullptr;
        attempt["score"] = reply["score"];
    } else {
        const bool correct = matches(key.answer, answer);
        reply["isCorrect"] = correct;
        reply["score"] = correct ? key.score : 0.0;
        attempt["isCorrect"] = correct;
        attempt["score"] = reply["score"];
    }
    if (!key.explanation.is_null())
        reply["explanation"] = key.explanation;
    // Prepending keeps attempts newest first, which paperReport depends on to find each exercise's
    // latest attempt.
    attempts.prepend(attempt);
    return FakeResponse::json(200, reply);
}

Json FakeEducationApi::examObject(const FakePaper& paper, const QDateTime& now) const {
    QString status = paper.examStatus;
    // Example: deadline 10:00:00 reads ongoing at 10:00:30 and expired from 10:01:00 on; a
    // submitted paper never turns expired.
    if (status == QLatin1String("ongoing") && now >= paper.deadline.addSecs(60))
        status = QStringLiteral("expired"); // a minute's grace for the automatic hand-in
    Json exam{{"status", utf8(status)}, {"serverNow", utf8(isoTime(now))}};
    if (paper.deadline.isValid())
        exam["deadlineAt"] = utf8(isoTime(paper.deadline));
    return exam;
}

FakeResponse FakeEducationApi::paperGet(qint64 paperId) {
    const auto it = papers.find(paperId);
    if (it == papers.end())
        return FakeResponse::json(200, Json{{"ok", false}, {"error", "试卷不存在"}});
    Json reply{{"ok", true}, {"paper", it->second.header}, {"items", paperExercises(paperId)}};
    // Papers never started as an exam carry no exam object.
    if (!it->second.examStatus.isEmpty())
        reply["exam"] = examObject(it->second, serverNow());
    return FakeResponse::json(200, reply);
}

Json FakeEducationApi::paperReport(const FakePaper& paper) const {
    double earned = 0;
    int correct = 0;
    Json weak = Json::array();
    for (const qint64 id : paper.items) {
        // Only the newest attempt counts. An unattempted exercise counts as wrong and adds its
        // knowledge point to the weak points, and so does a subjective one, whose isCorrect is
        // null.
        const auto latest = std::find_if(attempts.begin(), attempts.end(), [id](const Json& a) {
            return intIn(a, "exerciseId") == id;
        });
        const bool right = latest != attempts.end() && (*latest)["isCorrect"] == Json(true);
        if (latest != attempts.end() && (*latest)["score"].is_number())
            earned += (*latest)["score"].get<double>();
        if (right)
            ++correct;
        else if (exercises.count(id))
            weak.push_back(exercises.at(id).value("knowledgePoint", ""));
    }
    const qint64 total = intIn(paper.header, "totalScore");
    const qint64 pass = intIn(paper.header, "passScore");
    const auto count = paper.items.size();
    // Accuracy is a percentage to one decimal: 2 correct of 3 gives round(666.67)/10 = 66.7; an
    // empty paper gives 0.0. A missing passScore reads as 0, so such a paper always passes.
    return Json{{"ok", true},
                {"earned", earned},
                {"totalScore", total},
                {"accuracy", count ? std::round(1000.0 * correct / count) / 10 : 0.0},
                {"correctCount", correct},
                {"totalCount", count},
                {"passed", earned >= pass},
                {"weakPoints", weak}};
}

FakeResponse FakeEducationApi::paperPost(qint64 paperId, const QString& action, const Json& body) {
    const auto it = papers.find(paperId);
    if (it == papers.end())
        return FakeResponse::json(200, Json{{"ok", false}, {"error", "试卷不存在"}});
    FakePaper& paper = it->second;
    if (action == QLatin1String("start-exam")) {
        if (textAt(paper.header, "paperType") != QLatin1String("exam"))
            return refused(QStringLiteral("不是考试卷"));
        const QDateTime now = serverNow();
        // Starting again keeps the first deadline; durationMin 40 sets it 2400 seconds ahead, and
        // a missing duration makes it due at once.
        if (paper.examStatus.isEmpty()) {
            paper.examStatus = QStringLiteral("ongoing");
            paper.deadline = now.addSecs(60 * intIn(paper.header, "durationMin"));
        }
        return FakeResponse::json(200, Json{{"ok", true}, {"session", examObject(paper, now)}});
    }
    if (action == QLatin1String("submit")) {
        if (paper.examStatus == QLatin1String("submitted"))
            return refused(QStringLiteral("本卷已交卷"));
        // A paper never started as an exam keeps its empty status, so it can be submitted again
        // and again, each time returning a fresh report.
        if (!paper.examStatus.isEmpty())
            paper.examStatus = QStringLiteral("submitted");
        return FakeResponse::json(200, paperReport(paper));
    }
    if (action == QLatin1String("add-from-bank")) {
        int added = 0;
        int deduped = 0;
        // Non-numeric ids become 0. An id repeated within one request is added once and then
        // counted as deduped, because it was appended already; unknown ids count in neither
        // figure.
        for (const Json& id : body.value("exerciseIds", Json::array())) {
            const qint64 value = id.is_number() ? id.get<qint64>() : 0;
            if (paper.items.contains(value)) {
                ++deduped;
            } else if (exercises.count(value)) {
                paper.items.append(value);
                ++added;
            }
        }
        return FakeResponse::json(200, Json{{"ok", true}, {"added", added}, {"deduped", deduped}});
    }
    return failure(404, QStringLiteral("not found"));
}

FakeResponse FakeEducationApi::learningGet(const RecordedRequest& request) {
    if (!authed(request))
        return failure(401, QStringLiteral("unauthorized"));
    const QString subject = request.queryValue(QStringLiteral("subject"));
    const auto bySubject = [&subject](const Json& row) {
        return subject.isEmpty() || textAt(row, "subject") == subject;
    };
    if (request.routePath == QLatin1String("/api/learning/progress")) {
        // Filtering works on a copy; lists that are missing or not arrays pass through unchanged,
        // and an empty subject keeps every row.
        Json filtered = progress;
        for (const char* list : {"subjects", "weakPoints", "mastered", "recent"}) {
            if (!filtered.contains(list) || !filtered[list].is_array())
                continue;
            Json kept = Json::array();
            for (const Json& row : filtered[list]) {
                if (bySubject(row))
                    kept.push_back(row);
            }
            filtered[list] = kept;
        }
        return FakeResponse::json(200, Json{{"progress", filtered}});
    }
    if (request.routePath == QLatin1String("/api/learning/recommend")) {
        Json kept = Json::array();
        for (const Json& row : suggestions) {
            if (bySubject(row))
                kept.push_back(row);
        }
        return FakeResponse::json(200, Json{{"suggestions", kept}});
    }
    if (request.routePath == QLatin1String("/api/learning/history")) {
        // Only the exact value "1" enables the filter, and it keeps rows whose isCorrect is false,
        // so subjective attempts with null are left out.
        const bool onlyWrong = request.queryValue(QStringLiteral("onlyWrong")) == "1";
        QList<Json> matching;
        for (const Json& row : attempts) {
            if (bySubject(row) && (!onlyWrong || row.value("isCorrect", Json()) == Json(false)))
                matching.append(row);
        }
        // Example: offset 10 and limit 10 over 25 matching rows return rows 10 to 19 with hasMore
        // true, since 20 < 25. A missing or non-numeric value parses as 0.
        const qint64 offset = request.queryValue(QStringLiteral("offset")).toLongLong();
        const qint64 limit = request.queryValue(QStringLiteral("limit")).toLongLong();
        const QList<Json> page = matching.mid(offset, limit);
        return FakeResponse::json(200, Json{{"items", listOf(page)},
                                            {"hasMore", offset + page.size() < matching.size()},
                                            {"total", matching.size()}});
    }
    return failure(404, QStringLiteral("not found"));
}

FakeResponse FakeEducationApi::flagsRoute(const RecordedRequest& request) {
    const std::optional<FakeSession> session = server_->sessionOf(request);
    if (!session)
        return failure(401, QStringLiteral("unauthorized"));
    const std::optional<Json> user =
        server_->directory().user(session->tenantSlug, session->username);
    if (!user || textAt(*user, "role") != QLatin1String("admin"))
        return failure(403, QStringLiteral("仅管理员可审核"));
    if (request.method == "GET")
        return FakeResponse::json(200, Json{{"flags", listOf(flags)}});
    const QStringList s =
        pathSegmentsBelow(request, QStringLiteral("/api/education/exercise-flags/"))
            .value_or(QStringList());
    // Besides GET, only POST to <id>/review is served.
    if (request.method != "POST" || s.size() != 2 || s[1] != QLatin1String("review"))
        return failure(404, QStringLiteral("not found"));
    const qint64 id = idIn(s[0]).value_or(0);
    const auto before = flags.size();
    // Any review removes the flag whatever was decided; reviewing the same id again finds nothing
    // and is refused.
    flags.removeIf([id](const Json& f) { return intIn(f, "id") == id; });
    if (flags.size() == before)
        return refused(QStringLiteral("该上报已处理"));
    return FakeResponse::json(200, Json{{"ok", true}});
}

} // namespace torvane::testing
