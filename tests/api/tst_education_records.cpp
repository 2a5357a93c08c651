/*
 * Checks how the education record readers turn loosely typed JSON into typed fields. eduInt,
 * eduDouble and eduMap coerce numbers, numeric text and JSON held in text, and the fromJson
 * factories of Exercise, ExerciseResult, Paper, LearningProgress, WrongQuestion and ExerciseFlag
 * apply defaults, camelCase then snake_case key fallbacks, and optional fields. Each _data slot
 * fills a table of input JSON text and an expected value or summary string, and the slot of the
 * same name without the suffix parses each row, runs the reader and compares. Most cases expect a
 * quiet fallback to a default or an absent value, while listsOfRecords expects RecordFormatError
 * for malformed lists.
 */
#include "api/education_read.h"
#include "api/education_records.h"
#include "support/client_environment.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace torvane;

namespace {

// Shorthand for the tests that parse a fixed literal rather than a table column.
Json parsed(const char* text) {
    return Json::parse(text);
}

// Renders an optional integer so that absent and present values share one string column. For
// example, 60 gives "60", a present 0 gives "0", and nullopt gives "absent", which keeps "present
// but zero" apart from "missing".
QString optionalInt(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("absent");
}

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name without the suffix, and
// runs that slot once per table row.
class EducationRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void integers_data();
    void integers();
    void numbers_data();
    void numbers();
    void maps_data();
    void maps();
    void verdicts_data();
    void verdicts();
    void paperIds_data();
    void paperIds();
    void paperHeader_data();
    void paperHeader();
    void exerciseOptionsSkipMalformedOnes();
    void exerciseStemAndCopy();
    void gradingResult();
    void listsOfRecords_data();
    void listsOfRecords();
    void wrongQuestionAndFlagStems();
};

// Integer coercion: JSON numbers truncate toward zero, so -12.7 gives -12 and not -13. Decimal
// text is read after trimming, while text with a fraction, hex text, null and bools give 0. Values
// out of range clamp to the qint64 bounds instead of wrapping.
void EducationRecordsTest::integers_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<qint64>("value");
    QTest::newRow("integer") << "12" << qint64(12);
    QTest::newRow("whole float") << "12.0" << qint64(12);
    QTest::newRow("fraction truncated") << "12.7" << qint64(12);
    QTest::newRow("negative fraction towards zero") << "-12.7" << qint64(-12);
    QTest::newRow("decimal text") << R"(" -7 ")" << qint64(-7);
    // The same value as a JSON number would truncate to 12, but as text the whole string must be
    // an integer or the result is 0.
    QTest::newRow("fraction text") << R"("12.5")" << qint64(0);
    QTest::newRow("hex text") << R"("0x10")" << qint64(0);
    QTest::newRow("null") << "null" << qint64(0);
    QTest::newRow("bool") << "true" << qint64(0);
    QTest::newRow("huge float clamped") << "1e300" << std::numeric_limits<qint64>::max();
    QTest::newRow("huge negative clamped") << "-1e300" << std::numeric_limits<qint64>::min();
    // This value only fits an unsigned 64-bit integer, so it must clamp to the qint64 maximum
    // rather than wrap to a negative number.
    QTest::newRow("huge unsigned clamped")
        << "18446744073709551615" << std::numeric_limits<qint64>::max();
    QTest::newRow("huge text clamped")
        << R"("99999999999999999999")" << std::numeric_limits<qint64>::max();
}

void EducationRecordsTest::integers() {
    QFETCH(QString, json);
    QFETCH(qint64, value);
    // The table holds QString, so each row is converted to std::string before Json::parse.
    QCOMPARE(eduInt(Json::parse(json.toStdString())), value);
}

// Double coercion: numbers and trimmed numeric text, including exponent form, are read. Text
// naming NaN or infinity, text that overflows a double (1e400), hex text and non-scalars all give
// 0.0.
void EducationRecordsTest::numbers_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "3" << 3.0;
    QTest::newRow("float") << "0.8567" << 0.8567;
    QTest::newRow("text") << R"(" 0.5 ")" << 0.5;
    QTest::newRow("exponent text") << R"("1e-1")" << 0.1;
    QTest::newRow("nan text") << R"("nan")" << 0.0;
    QTest::newRow("inf text") << R"("inf")" << 0.0;
    QTest::newRow("infinity text") << R"("-Infinity")" << 0.0;
    QTest::newRow("overflowing text") << R"("1e400")" << 0.0;
    QTest::newRow("hex text") << R"("0x10")" << 0.0;
    QTest::newRow("list") << "[1]" << 0.0;
}

void EducationRecordsTest::numbers() {
    QFETCH(QString, json);
    QFETCH(double, value);
    const double read = eduDouble(Json::parse(json.toStdString()));
    // Finiteness is checked first so that a NaN or infinity is reported as such, not only as a
    // mismatch.
    QVERIFY(std::isfinite(read));
    // QCOMPARE on doubles is fuzzy, so the 0.1 read from "1e-1" matches the literal 0.1.
    QCOMPARE(read, value);
}

// eduMap accepts an object, or text that parses to an object. A list, text holding a list, text
// that is not JSON, and null all give an empty object.
void EducationRecordsTest::maps_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("map");
    QTest::newRow("object") << R"({"stem":"x"})"
                            << R"({"stem":"x"})";
    QTest::newRow("text of an object") << R"("{\"stem\":\"x\"}")"
                                       << R"({"stem":"x"})";
    QTest::newRow("text of a list") << R"("[1,2]")"
                                    << "{}";
    QTest::newRow("list") << "[1,2]"
                          << "{}";
    QTest::newRow("text that is no JSON") << R"("stem")"
                                          << "{}";
    QTest::newRow("null") << "null"
                          << "{}";
}

void EducationRecordsTest::maps() {
    QFETCH(QString, json);
    QFETCH(QString, map);
    QCOMPARE(testing::jsonText(eduMap(Json::parse(json.toStdString()))), map);
}

// isCorrect: true, 1 and 1.0 count as correct. Any other present value, including 2 and the text
// "true", counts as wrong. Null or a missing key leaves the optional empty.
void EducationRecordsTest::verdicts_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("true") << R"({"isCorrect":true})"
                          << "correct";
    QTest::newRow("one") << R"({"isCorrect":1})"
                         << "correct";
    QTest::newRow("one point zero") << R"({"isCorrect":1.0})"
                                    << "correct";
    QTest::newRow("two") << R"({"isCorrect":2})"
                         << "wrong";
    QTest::newRow("text true") << R"({"isCorrect":"true"})"
                               << "wrong";
    QTest::newRow("false") << R"({"isCorrect":false})"
                           << "wrong";
    QTest::newRow("null") << R"({"isCorrect":null})"
                          << "absent";
    QTest::newRow("missing") << "{}"
                             << "absent";
}

void EducationRecordsTest::verdicts() {
    QFETCH(QString, json);
    QFETCH(QString, verdict);
    const ExerciseResult r = ExerciseResult::fromJson(Json::parse(json.toStdString()));
    // Folds the optional bool into one of three words so that all outcomes fit one column.
    const QString read = !r.isCorrect   ? QStringLiteral("absent")
                         : *r.isCorrect ? QStringLiteral("correct")
                                        : QStringLiteral("wrong");
    QCOMPARE(read, verdict);
}

// paperId is read from the camelCase key first and falls back to snake_case when that is null or
// missing, so {"paperId":null,"paper_id":7} gives 7. Numeric text is read, and a value that is
// zero, negative or unreadable leaves the id absent.
void EducationRecordsTest::paperIds_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("paperId");
    QTest::newRow("camel") << R"({"paperId":7})"
                           << "7";
    QTest::newRow("snake text") << R"({"paper_id":"7"})"
                                << "7";
    QTest::newRow("null first") << R"({"paperId":null,"paper_id":7})"
                                << "7";
    QTest::newRow("both null") << R"({"paperId":null,"paper_id":null})"
                               << "absent";
    QTest::newRow("missing") << "{}"
                             << "absent";
    QTest::newRow("zero is no paper") << R"({"paperId":0})"
                                      << "absent";
    QTest::newRow("negative is no paper") << R"({"paperId":-3})"
                                          << "absent";
    QTest::newRow("unreadable is no paper") << R"({"paperId":"abc"})"
                                            << "absent";
}

void EducationRecordsTest::paperIds() {
    QFETCH(QString, json);
    QFETCH(QString, paperId);
    QCOMPARE(optionalInt(Exercise::fromJson(Json::parse(json.toStdString())).paperId), paperId);
}

// Each expected header is "type total pass duration title". The defaults are type practice, total
// 100, no pass score, no duration and a default title. A total of zero or an unreadable total
// falls back to 100.
void EducationRecordsTest::paperHeader_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("header"); // type total pass duration
    QTest::newRow("defaults") << "{}"
                              << "practice 100 absent absent 模拟卷";
    QTest::newRow("total zero") << R"({"totalScore":0})"
                                << "practice 100 absent absent 模拟卷";
    QTest::newRow("total text") << R"({"totalScore":"120"})"
                                << "practice 120 absent absent 模拟卷";
    QTest::newRow("total unreadable") << R"({"total_score":"x"})"
                                      << "practice 100 absent absent 模拟卷";
    QTest::newRow("duration integer") << R"({"paperType":"exam","durationMin":45})"
                                      << "exam 100 absent 45 模拟卷";
    // A duration written as text is read like the pass score, not as an unreadable header.
    QTest::newRow("duration text") << R"({"paper_type":"exam","duration_min":"45"})"
                                   << "exam 100 absent 45 模拟卷";
    QTest::newRow("duration unreadable") << R"({"paperType":"exam","durationMin":"long"})"
                                         << "exam 100 absent absent 模拟卷";
    QTest::newRow("pass snake null first")
        << R"({"passScore":null,"pass_score":"60","title":"期中"})"
        << "practice 100 60 absent 期中";
    // Unlike an unreadable duration or paperId, an unreadable pass score stays present with the
    // value 0.
    QTest::newRow("pass unreadable is present") << R"({"passScore":"abc"})"
                                                << "practice 100 0 absent 模拟卷";
}

void EducationRecordsTest::paperHeader() {
    QFETCH(QString, json);
    QFETCH(QString, header);
    const Paper p = Paper::fromJson(Json::parse(json.toStdString()));
    // The last three values go through one multi-argument arg() call, which fills %3 to %5 in a
    // single pass, so a "%" inside the title is not substituted again.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(p.paperType)
                 .arg(p.totalScore)
                 .arg(optionalInt(p.passScore), optionalInt(p.durationMin), p.title),
             header);
}

// Option elements that are not objects (a string, null, a list) are dropped, while an object with
// only a key is kept with empty text. A numeric text value becomes its digits, and the id given as
// text "5" is read as 5.
void EducationRecordsTest::exerciseOptionsSkipMalformedOnes() {
    const Exercise e = Exercise::fromJson(parsed(
        R"({"id":"5","content":{"options":[{"key":"A","text":1},"B",null,{"key":"C"},[1]]}})"));
    QCOMPARE(e.id, 5);
    const QList<ExerciseOption> options = e.options();
    QCOMPARE(options.size(), 2);
    QCOMPARE(options[0].key, QStringLiteral("A"));
    QCOMPARE(options[0].text, QStringLiteral("1"));
    QCOMPARE(options[1].key, QStringLiteral("C"));
    QCOMPARE(options[1].text, QString());
    // An options value that is an object rather than a list gives no options at all.
    QVERIFY(
        Exercise::fromJson(parsed(R"({"content":{"options":{"key":"A"}}})")).options().isEmpty());
}

// The content arrives as text holding JSON and is parsed for the stem, which falls back to the
// prompt member. Difficulty defaults to medium, and knowledge_point is read from its snake_case
// key.
void EducationRecordsTest::exerciseStemAndCopy() {
    const Exercise e = Exercise::fromJson(parsed(
        R"({"id":3,"type":"","knowledge_point":"勾股定理","content":"{\"prompt\":\"求斜边\"}"})"));
    QCOMPARE(e.type, QString()); // an empty type is kept, not defaulted
    QCOMPARE(e.difficulty, QStringLiteral("medium"));
    QCOMPARE(e.knowledgePoint, QStringLiteral("勾股定理"));
    QCOMPARE(e.stem(), QStringLiteral("求斜边"));
    QVERIFY(!e.examMode);
    // copyWith(true) gives a copy in exam mode that keeps the id and the content the stem is read
    // from.
    const Exercise exam = e.copyWith(true);
    QVERIFY(exam.examMode);
    QCOMPARE(exam.id, e.id);
    QCOMPARE(exam.stem(), e.stem());
    // examMode is not taken from the reply, even when the reply carries it as 1.
    QVERIFY(!Exercise::fromJson(parsed(R"({"examMode":1})")).examMode);
}

// The score text "2.5" is read as 2.5. An explanation object is present even when its general
// member is null, though explanationText() is then empty. The number 7 becomes the reference text
// "7", keyPoints given as text rather than a list is absent, and a null finalAnswer is absent.
void EducationRecordsTest::gradingResult() {
    const ExerciseResult r = ExerciseResult::fromJson(
        parsed(R"({"score":"2.5","explanation":{"general":null},"reference":7,)"
               R"("keyPoints":"a","referenceSteps":["s1"],"finalAnswer":null})"));
    QCOMPARE(r.score, std::optional<double>(2.5));
    QVERIFY(r.explanation);
    QVERIFY(!r.explanationText());
    QCOMPARE(r.reference, std::optional<QString>(QStringLiteral("7")));
    QVERIFY(!r.keyPoints);
    QCOMPARE(r.referenceSteps->size(), 1);
    QVERIFY(!r.finalAnswer);
    // An explanation that is plain text is not an object, so it is absent, and a missing score
    // stays absent rather than becoming 0.
    const ExerciseResult none = ExerciseResult::fromJson(parsed(R"({"explanation":"x"})"));
    QVERIFY(!none.explanation);
    QVERIFY(!none.score);
}

// Each outcome is "<subjects> <weakPoints>" counts. A null list is empty, and elements are read
// with mastery taken from text and weak points given the status "weak" by default. A list holding
// a non-object, or a member that is not a list, throws RecordFormatError.
void EducationRecordsTest::listsOfRecords_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("null lists are empty") << R"({"subjects":null})"
                                          << "0 0";
    QTest::newRow("elements read") << R"({"subjects":[{"subject":"math","mastery":"0.6"}],)"
                                      R"("weakPoints":[{"knowledge_point":"浮力"}]})"
                                   << "1 1";
    QTest::newRow("non-object element fails") << R"({"subjects":[{"subject":"math"},1]})"
                                              << "fails";
    QTest::newRow("non-list fails") << R"({"recent":{}})"
                                    << "fails";
}

void EducationRecordsTest::listsOfRecords() {
    QFETCH(QString, json);
    QFETCH(QString, outcome);
    // The failing rows are compared on the exception path. If a row expected to fail parses
    // instead, its counts do not match "fails", and the QCOMPARE above reports it.
    try {
        const LearningProgress p = LearningProgress::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(QStringLiteral("%1 %2").arg(p.subjects.size()).arg(p.weakPoints.size()), outcome);
        // Only the "elements read" row has weak points, so only that row checks the element
        // fields.
        if (!p.weakPoints.isEmpty()) {
            QCOMPARE(p.weakPoints[0].knowledgePoint, QStringLiteral("浮力"));
            QCOMPARE(p.weakPoints[0].status, QStringLiteral("weak"));
            QCOMPARE(p.subjects[0].mastery, 0.6);
        }
    } catch (const RecordFormatError&) {
        QCOMPARE(QStringLiteral("fails"), outcome);
    }
}

// The id given as text "9" is read, exercise_id is taken from its snake_case key, the stem is read
// from the content object, and wrong_count 2.0 becomes 2. A missing content gives an empty stem.
void EducationRecordsTest::wrongQuestionAndFlagStems() {
    const WrongQuestion w = WrongQuestion::fromJson(
        parsed(R"({"id":"9","exercise_id":12,"content":{"stem":"求 x"},"wrong_count":2.0})"));
    QCOMPARE(w.id, 9);
    QCOMPARE(w.exerciseId, 12);
    QCOMPARE(w.stem, QStringLiteral("求 x"));
    QCOMPARE(w.wrongCount, 2);
    QCOMPARE(WrongQuestion::fromJson(parsed("{}")).stem, QString());
    // The flag's content is text holding JSON with only a prompt, which stem() still returns.
    const ExerciseFlag f = ExerciseFlag::fromJson(
        parsed(R"({"id":4,"content":"{\"prompt\":\"只有提示\"}","status":"pending"})"));
    QCOMPARE(f.stem(), QStringLiteral("只有提示"));
    QCOMPARE(f.id, 4);
}

// The .moc include below is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(EducationRecordsTest)
#include "tst_education_records.moc"
