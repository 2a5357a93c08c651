/*
 * Fills a FakeEducationApi with a fixed math demo: exercises with answer keys, a practice paper
 * and a timed exam built from them, a bank list, recent attempts, wrong questions, progress and
 * diagnosis figures, suggestions and pending flags. loadDemoData clears its containers before
 * refilling them, so calling it again restores the same state. addTeacherTo then seeds a
 * FakeChatApi with a teacher, a session, a chat history whose assistant messages embed exercises
 * looked up from this data, and a scripted streamed reply that appends two bank exercises to the
 * practice paper. addTeacherTo reads exercises with at(), so loadDemoData has to run first.
 */
#include "support/fake_education_api.h"

#include "support/demo_ids.h"
#include "support/fake_chat_api.h"
#include "support/fake_stream.h"
#include "support/fake_times.h"

namespace torvane::testing {

using namespace demo;

namespace {

// One option object; answer keys name options by this key, for example "C" or the array ["A",
// "C"].
Json choice(const char* key, const char* text) {
    return Json{{"key", key}, {"text", text}};
}

// Wraps a type-specific content object (stem, options, svg) with the fields every exercise shares;
// the subject is always "math" here.
Json exercise(qint64 id, const char* type, const char* point, const char* difficulty,
              Json content) {
    return Json{{"id", id},
                {"type", type},
                {"subject", "math"},
                {"knowledgePoint", point},
                {"difficulty", difficulty},
                {"content", std::move(content)}};
}

// Triangle ABC drawn with its 40° and 30° angle labels, embedded in the triangle-angles exercise's
// content beside the stem.
const char* const kTriangleSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="150" viewBox="0 0 240 150">)"
    R"(<polygon points="20,130 220,130 80,20" fill="#EEF4FF" stroke="#2F6DF6" stroke-width="2"/>)"
    R"(<text x="10" y="145" font-size="14">B</text><text x="222" y="145" font-size="14">C</text>)"
    R"(<text x="74" y="16" font-size="14">A</text>)"
    R"(<text x="40" y="124" font-size="12">40°</text><text x="180" y="124" font-size="12">)"
    R"(30°</text></svg>)";

} // namespace

// Every keyed container is cleared first so a reload cannot leave rows from an earlier call; bank,
// progress, suggestions and the diagnosis values are reassigned as a whole further down.
void FakeEducationApi::loadDemoData() {
    exercises.clear();
    keys.clear();
    papers.clear();
    attempts.clear();
    wrongQuestions.clear();
    flags.clear();

    // The id is read before e is moved into exercises, because after the move e is empty. The key
    // holds the answer, the explanation under "general", an empty reference and the score, which
    // defaults to 5 points.
    const auto add = [this](Json e, Json answer, const char* general, double score = 5) {
        const qint64 id = e["id"].get<qint64>();
        keys[id] = AnswerKey{std::move(answer), Json{{"general", general}}, {}, score};
        exercises[id] = std::move(e);
    };
    // Loose exercises of a reply: the answer sheet.
    add(exercise(kLinearFunctionExercise, "single", "一次函数", "easy",
                 {{"stem", "一次函数 y = 2x + 1 的图像与 y 轴交点的纵坐标是？"},
                  {"options",
                   {choice("A", "-1"), choice("B", "0"), choice("C", "1"), choice("D", "2")}}}),
        "C", "令 x = 0，得 y = 1，所以交点为 (0, 1)。");
    // Multiple-choice answers are arrays of option keys, so this one is correct only as A together
    // with C.
    add(exercise(kQuadraticExercise, "multiple", "二次函数", "medium",
                 {{"stem", "下列函数中，是二次函数的有（多选）"},
                  {"options",
                   {choice("A", "y = x²"), choice("B", "y = 2x + 1"), choice("C", "y = x² − 3x"),
                    choice("D", "y = 1/x")}}}),
        Json::array({"A", "C"}), "二次函数的一般形式为 y = ax² + bx + c（a ≠ 0）。");
    // The practice paper.
    add(exercise(kParallelLinesExercise, "judge", "平行线的性质", "easy",
                 {{"stem", "两条平行线被第三条直线所截，同位角相等。"}}),
        true, "这是平行线的性质定理。");
    // Fill-in answers hold one string per blank in the order the blanks appear: "5" for the
    // hypotenuse, then "6" for the area.
    add(exercise(kPythagorasExercise, "fill", "勾股定理", "medium",
                 {{"stem", "直角三角形两条直角边分别为 3 和 4，则斜边长为 ____，面积为 ____。"}}),
        Json::array({"5", "6"}), "斜边 √(3² + 4²) = 5，面积 3 × 4 ÷ 2 = 6。");
    // The three practice-paper exercises keep the default 5 points each, so 5 + 5 + 5 = 15 matches
    // the paper's totalScore.
    add(exercise(kTriangleAnglesExercise, "single", "三角形内角和", "medium",
                 {{"stem", "如图，△ABC 中 ∠B = 40°，∠C = 30°，则 ∠A 的度数是？"},
                  {"svg", kTriangleSvg},
                  {"options",
                   {choice("A", "100°"), choice("B", "110°"), choice("C", "120°"),
                    choice("D", "70°")}}}),
        "B", "三角形内角和为 180°，∠A = 180° − 40° − 30° = 110°。");
    // The exam.
    add(exercise(kLinearEquationExercise, "single", "一元一次方程", "easy",
                 {{"stem", "方程 3x − 6 = 0 的解是？"},
                  {"options",
                   {choice("A", "x = 1"), choice("B", "x = 2"), choice("C", "x = 3"),
                    choice("D", "x = −2")}}}),
        "B", "移项得 3x = 6，x = 2。", 30);
    // Exam scores are given explicitly: 30 + 30 + 40 = 100, the exam paper's totalScore.
    add(exercise(kFactoringExercise, "fill", "因式分解", "medium",
                 {{"stem", "因式分解：x² − 9 = ______。"}}),
        Json::array({"(x+3)(x-3)"}), "平方差公式 a² − b² = (a + b)(a − b)。", 30);
    // A short-answer exercise has a null answer; its model answer is only the reference text set
    // just below.
    add(exercise(kCongruenceExercise, "short", "全等三角形", "hard",
                 {{"stem", "已知 AB = AC，D 为 BC 中点，证明 △ABD ≌ △ACD。"}}),
        nullptr, "用 SSS 判定。", 40);
    // Set after add because add always stores an empty reference, and this must run after add so
    // the key for this id already exists.
    keys[kCongruenceExercise].reference =
        QStringLiteral("AB = AC，BD = CD，AD = AD，由 SSS 得 △ABD ≌ △ACD。");
    // The bank.
    add(exercise(
            kOppositeNumberExercise, "single", "有理数", "easy",
            {{"stem", "−3 的相反数是？"},
             {"options",
              {choice("A", "3"), choice("B", "−3"), choice("C", "1/3"), choice("D", "−1/3")}}}),
        "A", "只有符号不同的两个数互为相反数。");
    // True/false ("judge") exercises take a JSON boolean as their answer.
    add(exercise(kMonomialDegreeExercise, "judge", "整式", "easy",
                 {{"stem", "单项式 −2x²y 的次数是 3。"}}),
        true, "各字母指数之和 2 + 1 = 3。");
    // Bank ids in listed order: the two bank exercises first, then the two loose exercises from
    // the chat reply, which therefore appear in both places.
    bank = {kOppositeNumberExercise, kMonomialDegreeExercise, kLinearFunctionExercise,
            kQuadraticExercise};

    // The practice paper has no durationMin; passing takes 9 of its 15 points. The last two
    // FakePaper members are left empty.
    papers[kGeometryPracticePaper] =
        FakePaper{Json{{"title", "八年级数学 · 几何基础练习"},
                       {"subject", "math"},
                       {"grade", "初二"},
                       {"totalScore", 15},
                       {"passScore", 9},
                       {"paperType", "practice"}},
                  {kParallelLinesExercise, kPythagorasExercise, kTriangleAnglesExercise},
                  {},
                  {}};
    // Only the exam carries durationMin, 40, which the chat message announces as the time limit.
    papers[kUnitExamPaper] =
        FakePaper{Json{{"title", "八年级数学 · 第二单元小测"},
                       {"subject", "math"},
                       {"grade", "初二"},
                       {"durationMin", 40},
                       {"totalScore", 100},
                       {"passScore", 60},
                       {"paperType", "exam"}},
                  {kLinearEquationExercise, kFactoringExercise, kCongruenceExercise},
                  {},
                  {}};

    // Builds one attempt record stamped daysAgoAt(days, hour, 20). isCorrect is taken as Json, so
    // the calls below pass plain booleans.
    const auto attempt = [](qint64 id, const char* point, const char* type, Json correct,
                            double score, int days, int hour, const char* prompt) {
        return Json{{"exerciseId", id},
                    {"subject", "math"},
                    {"knowledgePoint", point},
                    {"type", type},
                    {"isCorrect", std::move(correct)},
                    {"score", score},
                    {"createdAt", daysAgoAt(days, hour, 20)},
                    {"prompt", prompt}};
    };
    // Attempts run newest first: today at 9 and 8, yesterday at 20 and 19, then 2, 3 and 4 days
    // back. Wrong attempts score 0 and right ones 5, the default key score.
    attempts = {
        attempt(kPythagorasExercise, "勾股定理", "fill", false, 0, 0, 9,
                "直角三角形两条直角边分别为 3 和 4，则斜边长为 ____"),
        attempt(kParallelLinesExercise, "平行线的性质", "judge", true, 5, 0, 8,
                "两条平行线被第三条直线所截，同位角相等。"),
        attempt(kQuadraticExercise, "二次函数", "multiple", false, 0, 1, 20,
                "下列函数中，是二次函数的有（多选）"),
        attempt(kLinearFunctionExercise, "一次函数", "single", true, 5, 1, 19,
                "一次函数 y = 2x + 1 的图像与 y 轴交点的纵坐标是？"),
        attempt(kOppositeNumberExercise, "有理数", "single", true, 5, 2, 16, "−3 的相反数是？"),
        attempt(kMonomialDegreeExercise, "整式", "judge", true, 5, 3, 21,
                "单项式 −2x²y 的次数是 3。"),
        attempt(kTriangleAnglesExercise, "三角形内角和", "single", false, 0, 4, 18,
                "△ABC 中 ∠B = 40°，∠C = 30°，则 ∠A 的度数是？"),
    };

    // Each row counts attempts and misses per exercise; the Pythagoras row's 2 wrong out of 3 is
    // the figure the high-priority suggestion quotes.
    wrongQuestions = {
        Json{{"id", kPythagorasWrongQuestion},
             {"exerciseId", kPythagorasExercise},
             {"subject", "math"},
             {"type", "fill"},
             {"content", {{"stem", "直角三角形两条直角边分别为 3 和 4，则斜边长为 ____"}}},
             {"attemptCount", 3},
             {"wrongCount", 2}},
        Json{{"id", kQuadraticWrongQuestion},
             {"exerciseId", kQuadraticExercise},
             {"subject", "math"},
             {"type", "multiple"},
             {"stem", "下列函数中，是二次函数的有（多选）"},
             {"attemptCount", 1},
             {"wrongCount", 1}},
    };

    // The overview and mastery numbers are fixed values, not derived from the attempts above;
    // "recent" starts as an empty array and is filled just after.
    progress = Json{
        {"overview",
         {{"attempts", 42},
          {"accuracy", 0.7381},
          {"overallMastery", 0.664},
          {"distinctExercises", 27}}},
        {"subjects",
         {{{"subject", "math"}, {"mastery", 0.664}},
          {{"subject", "physics"}, {"mastery", 0.52}},
          {{"subject", "english"}, {"mastery", 0.81}}}},
        {"weakPoints",
         {{{"subject", "math"},
           {"knowledgePoint", "勾股定理"},
           {"mastery", 0.42},
           {"status", "weak"},
           {"correctToPass", 2}},
          {{"subject", "math"},
           {"knowledgePoint", "二次函数"},
           {"mastery", 0.55},
           {"status", "observing"},
           {"correctToPass", 1}},
          {{"subject", "physics"},
           {"knowledgePoint", "浮力"},
           {"mastery", 0.48},
           {"status", "weak"},
           {"correctToPass", 3}},
          {{"subject", "math"},
           {"knowledgePoint", "三角形内角和"},
           {"mastery", 0.58},
           {"status", "weak"},
           {"correctToPass", 0}}}},
        {"mastered", {{{"subject", "math"}, {"knowledgePoint", "一次函数"}}}},
        {"reviewDue", {{{"subject", "english"}, {"knowledgePoint", "现在完成时"}}}},
        {"recent", Json::array()},
    };
    // Copies every attempt into progress.recent in the same newest-first order, so both views list
    // the same seven rows.
    for (const Json& a : attempts)
        progress["recent"].push_back(a);

    // Suggestions are ordered high, medium, then low priority; each carries a ready chat prompt
    // for practising that knowledge point.
    suggestions = {
        Json{{"subject", "math"},
             {"knowledgePoint", "勾股定理"},
             {"priority", "high"},
             {"reason", "最近 3 次错 2 次"},
             {"prompt", "请出 3 道勾股定理的练习题，难度适中，附答案与解析。"}},
        Json{{"subject", "math"},
             {"knowledgePoint", "二次函数"},
             {"priority", "medium"},
             {"reason", "待观察，再对 1 题即可掌握"},
             {"prompt", "请出 2 道二次函数的判断与选择题，附解析。"}},
        Json{{"subject", "english"},
             {"knowledgePoint", "现在完成时"},
             {"priority", "low"},
             {"reason", "超过 14 天没练"},
             {"prompt", "Please give me 3 exercises on the present perfect tense."}},
    };

    // Fixed diagnosis figures; the last focus entry, marked "new", has no mastery value, unlike
    // the other two.
    diagnosisReport = Json{
        {"overview",
         {{"kpTotal", 18},
          {"kpWeak", 4},
          {"coverage", 0.61},
          {"attempts", 42},
          {"accuracy", 0.7381},
          {"kpStrong", 9}}},
        {"focus",
         {{{"subject", "math"},
           {"knowledgePoint", "勾股定理"},
           {"reason", "weak"},
           {"mastery", 0.42}},
          {{"subject", "math"},
           {"knowledgePoint", "二次函数"},
           {"reason", "observing"},
           {"mastery", 0.55}},
          {{"subject", "math"}, {"knowledgePoint", "相似三角形"}, {"reason", "new"}}}},
    };
    // Starting a diagnosis answers with the geometry practice paper's id.
    diagnosisStart = Json{{"ok", true}, {"paperId", kGeometryPracticePaper}};

    // The first flag copies the triangle exercise's stored content, so it depends on add having
    // filled exercises above; operator[] on an id that is not present would insert a null instead.
    flags = {
        Json{{"id", kTriangleAnglesFlag},
             {"exerciseId", kTriangleAnglesExercise},
             {"reason", "答案错误"},
             {"detail", "图中 ∠C 标的是 30°，选项里没有正确答案吧？"},
             {"subject", "math"},
             {"knowledgePoint", "三角形内角和"},
             {"type", "single"},
             {"content", exercises[kTriangleAnglesExercise]["content"]},
             {"status", "pending"}},
        Json{{"id", kMonomialDegreeFlag},
             {"exerciseId", kMonomialDegreeExercise},
             {"reason", "解析不清"},
             {"detail", ""},
             {"subject", "math"},
             {"knowledgePoint", ""},
             {"type", "judge"},
             {"content", {{"prompt", "单项式 −2x²y 的次数是 3。"}}},
             {"status", "pending"}},
    };
    // Resets the id counter for flags created later, so after a reload new flags again start from
    // kNextFlag.
    nextFlag_ = kNextFlag;
}

// Only writes into chat; this object's demo data is read, never changed.
void FakeEducationApi::addTeacherTo(FakeChatApi& chat) const {
    // Stamps every row added to the chat fake with the same tenant value.
    const auto tagged = [](Json row) {
        row["tenant"] = "bright-school";
        return row;
    };
    // last_at uses timeAgo(35), the same time as the exam message that closes the history below.
    chat.digitalEmployees.append(tagged(Json{{"id", kMathTeacherWang},
                                             {"name", "初二数学老师·王老师"},
                                             {"description", "初中数学 · 同步练习、组卷与考试"},
                                             {"role", "teacher"},
                                             {"avatar_emoji", "👩‍🏫"},
                                             {"grade", kTeacherGrade},
                                             {"last_at", timeAgo(35)},
                                             {"last_content", "下周一的单元小测已经准备好了。"}}));
    // The session points at the teacher through digital_employee_id.
    chat.sessions.append(
        tagged(Json{{"id", kMathTeacherSession}, {"digital_employee_id", kMathTeacherWang}}));
    // Collects copies of exercises by id in the given order; at() throws for an id that
    // loadDemoData has not stored.
    const auto loose = [this](std::initializer_list<qint64> ids) {
        Json list = Json::array();
        for (const qint64 id : ids)
            list.push_back(exercises.at(id));
        return list;
    };
    // historyOf hands back a reference, so assigning to history replaces that session's stored
    // messages.
    QList<Json>& history = chat.historyOf(QStringLiteral("de"), kMathTeacherSession);
    // User questions and assistant answers alternate in time order: yesterday 19:02 and 19:03,
    // today 08:40 and 08:41, then timeAgo(36) and timeAgo(35). Each answer embeds exercises: the
    // two loose ones, the practice paper, then the exam.
    history = {
        Json{{"id", kTeacherExercisesQuestionMessage},
             {"role", "user"},
             {"content", "老师，帮我出两道函数的练习题"},
             {"sender_id", kTeacherChen},
             {"created_at", daysAgoAt(1, 19, 2)}},
        Json{{"id", kTeacherExercisesMessage},
             {"role", "assistant"},
             {"content", "好的！这两道题分别考查一次函数与 y 轴的交点、二次函数的识别，"
                         "做完点「提交作答」就能看到解析。"},
             {"exercises", loose({kLinearFunctionExercise, kQuadraticExercise})},
             {"created_at", daysAgoAt(1, 19, 3)}},
        Json{{"id", kTeacherPaperQuestionMessage},
             {"role", "user"},
             {"content", "再来一套几何基础练习卷"},
             {"sender_id", kTeacherChen},
             {"created_at", daysAgoAt(0, 8, 40)}},
        Json{{"id", kTeacherPaperMessage},
             {"role", "assistant"},
             {"content", "已为你组好《八年级数学 · 几何基础练习》，共 3 题，涵盖平行线、"
                         "勾股定理和三角形内角和。"},
             {"exercises", paperExercises(kGeometryPracticePaper)},
             {"created_at", daysAgoAt(0, 8, 41)}},
        Json{{"id", kTeacherExamQuestionMessage},
             {"role", "user"},
             {"content", "下周一单元小测能先模拟一次吗？"},
             {"sender_id", kTeacherChen},
             {"created_at", timeAgo(36)}},
        Json{{"id", kTeacherExamMessage},
             {"role", "assistant"},
             {"content", "可以。这是限时 40 分钟的模拟小测，点「开始考试」后开始计时，"
                         "时间到会自动收卷。"},
             {"exercises", paperExercises(kUnitExamPaper)},
             {"created_at", timeAgo(35)}},
    };
    const QString text =
        QStringLiteral("好的，我又给几何练习卷追加了两道题：一道有理数、一道整式，已自动去重。");
    // The streamed reply spells out text and ends with a payload listing the practice paper's
    // exercises as they stand now, without the two additions.
    FakeReplyScript script =
        tokenReply(text, 40, 2, Json{{"exercises", paperExercises(kGeometryPracticePaper)}});
    // Each added exercise is tagged with the practice paper's id so the appended rows say which
    // paper they join.
    Json added = loose({kOppositeNumberExercise, kMonomialDegreeExercise});
    for (Json& exercise : added)
        exercise["paperId"] = kGeometryPracticePaper;
    // Inserted just before the script's last chunk, so the paper_appended frame streams after the
    // text and before the final chunk; this needs the script to hold at least one chunk.
    script.chunks.insert(
        script.chunks.size() - 1,
        {40, sseFrame(dumpJson(Json{{"paperId", kGeometryPracticePaper}, {"added", added}}),
                      "paper_appended")});
    // Registers the script as the teacher's reply, replacing any script already set for that id.
    chat.replies[kMathTeacherWang] = script;
}

} // namespace torvane::testing
