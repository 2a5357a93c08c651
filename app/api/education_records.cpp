/*
 * Builds the education value records from server JSON, each fromJson reading its fields through
 * the education readers, so a missing, null or mistyped field falls back to a default or an absent
 * value instead of failing. Where two keys are listed, the camelCase key is tried first and the
 * snake_case key second. The list fields of LearningProgress and HistoryPage go through
 * eduRecords, which throws RecordFormatError on a value that is neither a list nor null, or on an
 * element that is not an object. Accessors such as options, stem and the LearningProgress figures
 * read again from the kept content or overview object on every call.
 */
#include "api/education_records.h"

#include "api/education_read.h"

namespace torvane {

namespace {

QString stemOf(const Json& content) {
    return eduText(content, {"stem", "prompt"});
}

// A null or absent value gives nothing; any other value is passed to textOf, so a present empty
// string still counts as present.
std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json& value = eduValue(object, {key});
    if (value.is_null())
        return std::nullopt;
    return textOf(value);
}

// Unlike optionalText, a present but unreadable value is not absent: eduDouble turns, for example,
// "abc" into 0.
std::optional<double> optionalNumber(const Json& object, const char* key) {
    const Json& value = eduValue(object, {key});
    if (value.is_null())
        return std::nullopt;
    return eduDouble(value);
}

// Any value that is not an array, an object or a text included, gives nothing rather than an empty
// list; elements are copied whatever their type.
std::optional<QList<Json>> optionalList(const Json& object, const char* key) {
    const Json& value = eduValue(object, {key});
    if (!value.is_array())
        return std::nullopt;
    QList<Json> out;
    for (const Json& element : value)
        out.append(element);
    return out;
}

} // namespace

Exercise Exercise::fromJson(const Json& value) {
    Exercise e;
    e.id = eduInt(eduValue(value, {"id"}));
    // The member's own default ("single") is the fallback, so a record without a type keeps it;
    // difficulty below keeps "medium" the same way.
    e.type = eduText(value, {"type"}, e.type);
    e.subject = eduText(value, {"subject"});
    e.knowledgePoint = eduText(value, {"knowledgePoint", "knowledge_point"});
    e.difficulty = eduText(value, {"difficulty"}, e.difficulty);
    e.content = eduMap(eduValue(value, {"content"}));
    e.paperId = eduPaperId(value, {"paperId", "paper_id"});
    const Json& exam = eduValue(value, {"examMode"});
    // Only a JSON boolean true switches exam mode on; 1 or the text "true" leave it off.
    e.examMode = exam.is_boolean() && exam.get<bool>();
    return e;
}

QList<ExerciseOption> Exercise::options() const {
    QList<ExerciseOption> out;
    const Json& list = eduValue(content, {"options"});
    if (!list.is_array())
        return out;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        // A missing "key" or "text" reads as an empty string, so the option is still listed.
        out.append({eduText(element, {"key"}), eduText(element, {"text"})});
    }
    return out;
}

QString Exercise::stem() const {
    return stemOf(content);
}

// Copies every field, content included, and changes only examMode.
Exercise Exercise::copyWith(bool examModeOn) const {
    Exercise copy = *this;
    copy.examMode = examModeOn;
    return copy;
}

ExerciseResult ExerciseResult::fromJson(const Json& value) {
    ExerciseResult r;
    // eduVerdict keeps null as absent (ungraded); true or 1 give true, and anything else, such as
    // 0 or "yes", gives false.
    r.isCorrect = eduVerdict(eduValue(value, {"isCorrect"}));
    r.score = optionalNumber(value, "score");
    const Json& explanation = eduValue(value, {"explanation"});
    // A text explanation is dropped here, so explanationText then gives nothing.
    if (explanation.is_object())
        r.explanation = explanation;
    r.reference = optionalText(value, "reference");
    r.keyPoints = optionalList(value, "keyPoints");
    r.referenceSteps = optionalList(value, "referenceSteps");
    r.finalAnswer = optionalText(value, "finalAnswer");
    return r;
}

std::optional<QString> ExerciseResult::explanationText() const {
    if (!explanation)
        return std::nullopt;
    // Absent when there is no explanation object or its "general" is null.
    return optionalText(*explanation, "general");
}

Paper Paper::fromJson(const Json& value) {
    Paper p;
    p.title = eduText(value, {"title"}, p.title);
    p.subject = optionalText(value, "subject");
    p.grade = optionalText(value, "grade");
    // A number 45.5 is truncated to 45, the text "45" gives 45, and the text "45.5" or a boolean
    // gives no limit.
    p.durationMin = eduWholeNumber(eduValue(value, {"durationMin", "duration_min"}));
    const qint64 total = eduInt(eduValue(value, {"totalScore", "total_score"}));
    // eduInt gives 0 for absent, null or unreadable values, so all of these become 100; a negative
    // total is kept as it is.
    p.totalScore = total == 0 ? 100 : total;
    // Absent only when both keys are null; a present unreadable value reads as 0.
    p.passScore = eduOptInt(value, {"passScore", "pass_score"});
    p.paperType = eduText(value, {"paperType", "paper_type"}, p.paperType);
    return p;
}

SubjectMastery SubjectMastery::fromJson(const Json& value) {
    return {eduText(value, {"subject"}), eduDouble(eduValue(value, {"mastery"}))};
}

WeakPoint WeakPoint::fromJson(const Json& value) {
    WeakPoint w;
    w.subject = eduText(value, {"subject"});
    w.knowledgePoint = eduText(value, {"knowledgePoint", "knowledge_point"});
    w.mastery = eduDouble(eduValue(value, {"mastery"}));
    w.status = eduText(value, {"status"}, w.status);
    w.correctToPass = eduInt(eduValue(value, {"correctToPass"}));
    return w;
}

MasteredPoint MasteredPoint::fromJson(const Json& value) {
    return {eduText(value, {"subject"}), eduText(value, {"knowledgePoint", "knowledge_point"})};
}

RecommendSuggestion RecommendSuggestion::fromJson(const Json& value) {
    RecommendSuggestion s;
    s.subject = eduText(value, {"subject"});
    // Only the camelCase key is read here, and a null value stays absent instead of becoming empty
    // text.
    s.knowledgePoint = optionalText(value, "knowledgePoint");
    s.priority = eduText(value, {"priority"}, s.priority);
    s.reason = eduText(value, {"reason"});
    s.prompt = eduText(value, {"prompt"});
    return s;
}

RecentAttempt RecentAttempt::fromJson(const Json& value) {
    RecentAttempt a;
    a.exerciseId = eduInt(eduValue(value, {"exerciseId", "exercise_id"}));
    a.subject = eduText(value, {"subject"});
    a.knowledgePoint = eduText(value, {"knowledgePoint", "knowledge_point"});
    a.type = eduText(value, {"type"});
    a.isCorrect = eduVerdict(eduValue(value, {"isCorrect"}));
    a.score = optionalNumber(value, "score");
    a.createdAt = eduText(value, {"createdAt", "created_at"});
    a.prompt = eduText(value, {"prompt"});
    return a;
}

LearningProgress LearningProgress::fromJson(const Json& value) {
    LearningProgress p;
    // When "overview" is not an object, the default empty object stays, and every figure accessor
    // then returns 0.
    const Json& overview = eduValue(value, {"overview"});
    if (overview.is_object())
        p.overview = overview;
    // Each list throws when it is neither a list nor null, which fails the whole progress reading.
    p.subjects = eduRecords<SubjectMastery>(eduValue(value, {"subjects"}), "subjects");
    p.weakPoints = eduRecords<WeakPoint>(eduValue(value, {"weakPoints"}), "weakPoints");
    p.mastered = eduRecords<MasteredPoint>(eduValue(value, {"mastered"}), "mastered");
    // The elements carry no data, but each must still be an object; only the count of the list is
    // used.
    p.reviewDue = eduRecords<ReviewDuePoint>(eduValue(value, {"reviewDue"}), "reviewDue");
    p.recent = eduRecords<RecentAttempt>(eduValue(value, {"recent"}), "recent");
    return p;
}

// Read from the kept overview on every call; a missing or unreadable figure gives 0.
qint64 LearningProgress::attempts() const {
    return eduInt(eduValue(overview, {"attempts"}));
}

double LearningProgress::accuracy() const {
    return eduDouble(eduValue(overview, {"accuracy"}));
}

double LearningProgress::overallMastery() const {
    return eduDouble(eduValue(overview, {"overallMastery"}));
}

qint64 LearningProgress::distinctExercises() const {
    return eduInt(eduValue(overview, {"distinctExercises"}));
}

HistoryPage HistoryPage::fromJson(const Json& value) {
    HistoryPage page;
    page.items = eduRecords<RecentAttempt>(eduValue(value, {"items"}), "items");
    const Json& more = eduValue(value, {"hasMore"});
    // Only a JSON boolean true means more pages follow.
    page.hasMore = more.is_boolean() && more.get<bool>();
    page.total = eduInt(eduValue(value, {"total"}));
    return page;
}

WrongQuestion WrongQuestion::fromJson(const Json& value) {
    WrongQuestion w;
    w.id = eduInt(eduValue(value, {"id"}));
    w.exerciseId = eduInt(eduValue(value, {"exerciseId", "exercise_id"}));
    w.subject = eduText(value, {"subject"});
    w.type = eduText(value, {"type"});
    const Json& stem = eduValue(value, {"stem"});
    // A non-null "stem" wins even when it is empty text; only a null or missing one falls back to
    // the stem inside "content".
    w.stem = stem.is_null() ? eduText(eduValue(value, {"content"}), {"stem"}) : textOf(stem);
    w.attemptCount = eduInt(eduValue(value, {"attemptCount", "attempt_count"}));
    w.wrongCount = eduInt(eduValue(value, {"wrongCount", "wrong_count"}));
    return w;
}

ExerciseFlag ExerciseFlag::fromJson(const Json& value) {
    ExerciseFlag f;
    f.id = eduInt(eduValue(value, {"id"}));
    f.reason = eduText(value, {"reason"});
    f.detail = eduText(value, {"detail"});
    f.subject = eduText(value, {"subject"});
    f.knowledgePoint = eduText(value, {"knowledgePoint", "knowledge_point"});
    f.type = eduText(value, {"type"});
    // eduMap also decodes a content sent as JSON text, so stem() can read from it.
    f.content = eduMap(eduValue(value, {"content"}));
    return f;
}

QString ExerciseFlag::stem() const {
    return stemOf(content);
}

} // namespace torvane
