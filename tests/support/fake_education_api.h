#pragma once

#include "support/demo_ids.h"
#include "support/fake_request.h"
#include "support/fake_response.h"
#include "support/fake_router.h"

#include "util/json.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace torvane::testing {

class FakeChatApi;
class FakeTenantServer;

// The education endpoints of the fake tenant server: exercises and their grading, papers with
// timed exams, the wrong-question book, the question bank, the diagnosis, the learning figures
// and the review queue of reported exercises.
//
// State is the JSON the server sends, public so that a test can put odd values in. Grading
// compares an answer with the exercise's key and records an attempt; an exam's deadline is the
// server's: once it has passed, answers to its exercises are refused and the paper reads as
// expired until it is handed in. The server's clock may run ahead of the client's
// (serverClockAheadMs). Every route wants a valid bearer token; the review queue also wants a
// user whose role is "admin" (403 otherwise).
class FakeEducationApi {
public:
    explicit FakeEducationApi(FakeTenantServer& server);
    ~FakeEducationApi();
    FakeEducationApi(const FakeEducationApi&) = delete;
    FakeEducationApi& operator=(const FakeEducationApi&) = delete;

    // A junior-high maths teacher's material for the tenant "bright-school": exercises of every
    // type (one with a figure), a practice paper, a 40-minute exam, a wrong-question book, a
    // bank, figures for the dashboard and two reported exercises.
    void loadDemoData();
    // The tenant's maths teacher in the chat: a conversation whose replies carry loose
    // exercises, the practice paper and the exam, and a streamed reply that adds two exercises
    // to the practice paper ("paper_appended") and ends with the paper's exercises.
    void addTeacherTo(FakeChatApi& chat) const;
    static constexpr qint64 kTeacherId = demo::kMathTeacherWang;
    static constexpr qint64 kTeacherSession = demo::kMathTeacherSession;
    // The teacher's grade: the workbench lists the teacher only while it is selected.
    static constexpr char kTeacherGrade[] = "初二";

    struct AnswerKey {
        Json answer;       // compared with a submitted answer; null: a subjective question
        Json explanation;  // {"general": ...}
        QString reference; // shown for subjective questions
        double score = 5;  // for a correct answer
    };
    struct FakePaper {
        Json header; // the "paper" object
        QList<qint64> items;
        QString examStatus; // empty, "ongoing", "submitted"
        QDateTime deadline; // the server's, while ongoing
    };

    std::map<qint64, Json> exercises; // by id, as sent
    std::map<qint64, AnswerKey> keys;
    std::map<qint64, QList<qint64>> messageExercises; // by chat message id
    std::map<qint64, FakePaper> papers;
    QList<Json> attempts; // the practice history, newest first
    QList<Json> wrongQuestions;
    QList<qint64> bank;
    QList<Json> flags; // pending reports
    Json progress = Json::object();
    QList<Json> suggestions;
    Json diagnosisReport = Json::object();
    Json diagnosisStart = Json{{"ok", true}, {"gaps", Json::array()}};
    qint64 serverClockAheadMs = 0;

    QDateTime serverNow() const;
    // The exercises of a paper as the chat sends them (with their "paperId").
    Json paperExercises(qint64 paperId) const;
    static QString isoTime(const QDateTime& time);

private:
    FakeResponse exerciseGet(const RecordedRequest& request);
    FakeResponse exercisePost(const RecordedRequest& request);
    FakeResponse learningGet(const RecordedRequest& request);
    FakeResponse flagsRoute(const RecordedRequest& request);
    FakeResponse paperGet(qint64 paperId);
    FakeResponse paperPost(qint64 paperId, const QString& action, const Json& body);
    FakeResponse submitAnswer(qint64 exerciseId, const Json& body);
    Json examObject(const FakePaper& paper, const QDateTime& now) const;
    Json paperReport(const FakePaper& paper) const;
    bool authed(const RecordedRequest& request) const;
    void route(const QByteArray& method, const QString& prefix, FakeHandler handler);

    QPointer<FakeTenantServer> server_;
    std::vector<std::pair<QByteArray, QString>> routes_;
    qint64 nextFlag_ = 1;
};

} // namespace torvane::testing
