#pragma once

#include "util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace torvane {

// Plain value records of the education edition, read with the readers of education_read.h.
// Each fromJson takes an object (anything else reads as an empty one) and never fails, except
// where a list field says so: a list of records fails on an element that is not an object.

// One option of a choice exercise.
struct ExerciseOption {
    QString key;
    QString text;
};

// One exercise as the server sends it.
struct Exercise {
    qint64 id = 0;
    // "single", "multiple", "fill", "judge", "short", "steps"; another type is answered as text.
    QString type = QStringLiteral("single");
    QString subject;        // a subject key such as "math"
    QString knowledgePoint; // "knowledgePoint", then "knowledge_point"
    QString difficulty = QStringLiteral("medium");
    Json content = Json::object(); // "stem", "prompt", "options", "blanks", "answer", "svg"
    std::optional<qint64> paperId; // "paperId", then "paper_id"; absent when 0 or less
    bool examMode = false;

    static Exercise fromJson(const Json& value);
    // The options of "content"."options"; an element that is not an object is skipped, so
    // that one malformed option never fails the card that shows the rest.
    QList<ExerciseOption> options() const;
    // "content"."stem", then "prompt"; empty when neither is there.
    QString stem() const;
    Exercise copyWith(bool examModeOn) const;
};

// The grading of one submitted answer: the whole reply of the submit call.
struct ExerciseResult {
    std::optional<bool> isCorrect; // absent: a subjective question the server did not grade
    std::optional<double> score;
    std::optional<Json> explanation; // kept only when an object
    std::optional<QString> reference;
    std::optional<QList<Json>> keyPoints;      // kept only when a list
    std::optional<QList<Json>> referenceSteps; // kept only when a list
    std::optional<QString> finalAnswer;

    static ExerciseResult fromJson(const Json& value);
    // The "general" entry of the explanation in text form.
    std::optional<QString> explanationText() const;
};

// The header of a paper (the "paper" object of the paper call).
struct Paper {
    QString title = QStringLiteral("模拟卷");
    std::optional<QString> subject;
    std::optional<QString> grade;
    // "durationMin", then "duration_min"; an integer given as text counts too, and a value
    // that is no integer is absent (the exam then runs without a stated limit).
    std::optional<qint64> durationMin;
    qint64 totalScore = 100; // "totalScore", then "total_score"; 0 gives 100
    std::optional<qint64> passScore;
    QString paperType = QStringLiteral("practice"); // "practice", "exam" or "diagnostic"

    static Paper fromJson(const Json& value);
    bool isExam() const { return paperType == QLatin1String("exam"); }
    bool isDiagnostic() const { return paperType == QLatin1String("diagnostic"); }
};

struct SubjectMastery {
    QString subject;
    double mastery = 0; // 0 to 1

    static SubjectMastery fromJson(const Json& value);
};

struct WeakPoint {
    QString subject;
    QString knowledgePoint;
    double mastery = 0;
    QString status = QStringLiteral("weak"); // "observing": under observation
    qint64 correctToPass = 0;                // correct answers the point still needs

    static WeakPoint fromJson(const Json& value);
    bool observing() const { return status == QLatin1String("observing"); }
};

struct MasteredPoint {
    QString subject;
    QString knowledgePoint;

    static MasteredPoint fromJson(const Json& value);
};

// A point due for review; only their number is shown.
struct ReviewDuePoint {
    static ReviewDuePoint fromJson(const Json&) { return {}; }
};

struct RecommendSuggestion {
    QString subject;
    std::optional<QString> knowledgePoint;
    QString priority = QStringLiteral("medium"); // "high", "medium", "low"
    QString reason;
    QString prompt; // what is sent to the teacher when the user takes the suggestion

    static RecommendSuggestion fromJson(const Json& value);
};

struct RecentAttempt {
    qint64 exerciseId = 0;
    QString subject;
    QString knowledgePoint;
    QString type;
    std::optional<bool> isCorrect;
    std::optional<double> score;
    QString createdAt;
    QString prompt; // the question text

    static RecentAttempt fromJson(const Json& value);
};

// The learner's figures; the list fields fail the reading when they are neither a list nor null.
struct LearningProgress {
    Json overview = Json::object();
    QList<SubjectMastery> subjects;
    QList<WeakPoint> weakPoints;
    QList<MasteredPoint> mastered;
    QList<ReviewDuePoint> reviewDue;
    QList<RecentAttempt> recent;

    static LearningProgress fromJson(const Json& value);
    qint64 attempts() const;
    double accuracy() const;       // 0 to 1
    double overallMastery() const; // 0 to 1
    qint64 distinctExercises() const;
};

struct HistoryPage {
    QList<RecentAttempt> items;
    bool hasMore = false;
    qint64 total = 0; // attempts the server counts for the query

    static HistoryPage fromJson(const Json& value);
};

// One entry of the wrong-question book: `id` marks it mastered, `exerciseId` redoes it.
struct WrongQuestion {
    qint64 id = 0;
    qint64 exerciseId = 0;
    QString subject;
    QString type;
    QString stem; // "stem", else "content"."stem"
    qint64 attemptCount = 0;
    qint64 wrongCount = 0;

    static WrongQuestion fromJson(const Json& value);
};

// One reported exercise awaiting review.
struct ExerciseFlag {
    qint64 id = 0;
    QString reason; // the kind of fault the learner chose
    QString detail;
    QString subject;
    QString knowledgePoint;
    QString type;
    Json content = Json::object();

    static ExerciseFlag fromJson(const Json& value);
    // "content"."stem", then "prompt".
    QString stem() const;
};

} // namespace torvane
