/*
 * Tests the learning dashboard, the practice history and the flag-review dialogs against the fake
 * tenant server held by an EducationFixture, along with the pure formatting helpers those dialogs
 * use. init gives each slot a fresh fixture and a shown 900x800 host widget. cleanup destroys both
 * and resets the shared Clock source and time zone, so one slot's clock settings never reach the
 * next. Each test opens a dialog through showLearningPanel, showPracticeHistory or showFlagReview
 * and waits with QTRY_ macros for its named child widgets to appear. It then checks label texts
 * and the requests the server recorded: their count, order and raw query. Object names such as
 * "recentRow" or "flagItem" are what ties these tests to the widgets.
 */
#include "education/education_dialog.h"
#include "education/education_format.h"
#include "education/exercise_card.h"
#include "education/exercise_card_model.h"
#include "education/exercise_sheet.h"
#include "education/flag_review.h"
#include "education/learning_panel.h"
#include "education/mastery_bar.h"
#include "education/practice_history.h"
#include "platform/clock.h"
#include "support/demo_ids.h"
#include "support/education_fixture.h"
#include "support/held_replies.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Builds the unprefixed path of the POST that decides one flag, in the same form the tests pass to
// requestsTo and server.on.
QString flagReviewPath(qint64 flag) {
    return QStringLiteral("/api/education/exercise-flags/%1/review").arg(flag);
}

// findChild searches recursively and returns null when nothing has that name, so
// QTRY_VERIFY(child(...)) also waits for a dialog to finish loading a section.
template <typename T> T* child(const QObject* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Counts every descendant with that object name, at any depth.
template <typename T> qsizetype childCount(const QObject* parent, const char* name) {
    return parent->findChildren<T*>(QString::fromLatin1(name)).size();
}

// A history page of `count` attempts numbered from `first`, every third one wrong.
Json historyPage(int first, int count, bool hasMore, int total, bool onlyWrong = false) {
    // Example: historyPage(0, 3, ...) yields ids 0, 1 and 2, and only id 0 is wrong because 0 % 3
    // == 0; a count of 0 yields an empty items array.
    Json items = Json::array();
    // With onlyWrong every attempt is wrong and its prompt takes the "错题 " prefix, which lets a
    // test tell filtered rows from unfiltered "题 " rows.
    for (int i = first; i < first + count; ++i)
        items.push_back(Json{{"exerciseId", i},
                             {"subject", "math"},
                             {"type", "single"},
                             {"isCorrect", onlyWrong ? false : i % 3 != 0},
                             {"createdAt", "2030-05-01T08:00:00Z"},
                             {"prompt", (onlyWrong ? "错题 " : "题 ") + std::to_string(i)}});
    // hasMore and total are passed through whatever count is, so a test can stage a server that
    // promises more than it sends.
    return Json{{"items", items}, {"hasMore", hasMore}, {"total", total}};
}

// Returns, in arrival order, the text after the first '?' of every recorded history GET; a target
// without '?' gives indexOf -1, and mid(0) then keeps the whole target.
QStringList historyTargets(const FakeTenantServer& server) {
    QStringList targets;
    for (const RecordedRequest& r : server.requestsTo("GET", "/api/learning/history"))
        targets << QString::fromUtf8(r.rawTarget.mid(r.rawTarget.indexOf('?') + 1));
    return targets;
}

} // namespace

// QTest runs each private slot between init and cleanup; a slot ending in _data supplies rows to
// the slot of the same name without the suffix, which QFETCH then reads.
class LearningPanelTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void formats();
    void masteryColours();
    void dashboardOfAllSubjects();
    void dashboardFolds();
    void longTextsKeepToTheDialogWidth_data();
    void longTextsKeepToTheDialogWidth();
    void pressOutsideClosesTheDashboard();
    void onlyReviewDueStillShowsWeakPoints();
    void subjectDashboardWithoutSubjects();
    void subjectTileOpensItsDashboard();
    void suggestionGoesToTheTeacher();
    void failedLoadShowsItsError();
    void recentAttemptIsRedoneInPlace();
    void dayLabelsAndTitles_data();
    void dayLabelsAndTitles();
    void historyPagesUntilTheServerHasNoMore();
    void shortPageLoadsTheNextOne();
    void filterChangeDropsTheOldPage();
    void reviewQueue_data();
    void reviewQueue();
    void approveWithBrokenCorrectionSendsNothing();
    void approveWithCorrectionSendsItInOrder();
    void rejectAndFailedDecision();

private:
    // Default arguments open the dashboard for grade 初二 with the second argument true, which the
    // tests pair with the review button being offered. Setting dialogHost to host_ makes the
    // dialog a descendant of host_, so currentDashboard can find it.
    EducationDialog* dashboard(const LearningPanelArgs& args = {
                                   QStringLiteral("初二"), true, {}, {}}) {
        EducationContext context = fixture_->context();
        context.dialogHost = host_.get();
        return showLearningPanel(context, args);
    }
    // Finds the dashboard by its object name under host_, which still works after a subject tile
    // has replaced the first dialog with a new one.
    EducationDialog* currentDashboard() const {
        return host_->findChild<EducationDialog*>(QStringLiteral("learningPanel"));
    }
    // Replaces the whole progress payload, so any field missing from the JSON is missing for the
    // panel too.
    void setProgress(const char* json) { fixture_->education->progress = Json::parse(json); }

    // Owns the fake server, the client, and the lists of shown messages and teacher questions that
    // the tests read.
    std::unique_ptr<EducationFixture> fixture_;
    // Parent of every dashboard the tests open through dashboard().
    std::unique_ptr<QWidget> host_;
};

void LearningPanelTest::init() {
    // The panels wait for nothing of their own, and these tests count the requests made: at real
    // time a loaded machine cannot make a transfer look stalled and retried.
    fixture_ = std::make_unique<EducationFixture>(1.0);
    host_ = std::make_unique<QWidget>();
    // longTextsKeepToTheDialogWidth resizes this per data row.
    host_->resize(900, 800);
    // Showing the host gives it a window handle, which pressOutsideClosesTheDashboard clicks on.
    host_->show();
}

void LearningPanelTest::cleanup() {
    // Resetting host_ first destroys the dialogs parented to it while the fixture whose context
    // they were given still exists.
    host_.reset();
    fixture_.reset();
    // An empty source and a default-constructed QTimeZone undo the zone that dayLabelsAndTitles
    // sets.
    Clock::setSource({});
    Clock::setTimeZone(QTimeZone());
}

void LearningPanelTest::formats() {
    // 0.8567 is 85.67, shown to one place as 85.7; 0.005 is 0.5 %, which rounds up to 1.
    QCOMPARE(onePlacePercent(0.8567), QStringLiteral("85.7%"));
    QCOMPARE(wholePercent(0.666), QStringLiteral("67%"));
    QCOMPARE(wholePercent(0.005), QStringLiteral("1%"));
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding half to even
    // would give 2 for 2.5.
    QCOMPARE(roundedNumber(2.5), QStringLiteral("3"));
    QCOMPARE(roundedNumber(-2.5), QStringLiteral("-3"));
}

void LearningPanelTest::masteryColours() {
    // The bands change at 0.6 and 0.75, and each boundary already belongs to the higher band.
    QCOMPARE(masteryColour(0.5999), theme::education::orange);
    QCOMPARE(masteryColour(0.6), theme::education::amber);
    QCOMPARE(masteryColour(0.75), theme::education::green);
    // The bar's fill is clamped to the range 0 to 1 at both ends.
    QCOMPARE(MasteryBar(1.7).fill(), 1.0);
    QCOMPARE(MasteryBar(-1).fill(), 0.0);
}

void LearningPanelTest::dashboardOfAllSubjects() {
    EducationDialog* panel = dashboard();
    QCOMPARE(panel->windowTitle(), QStringLiteral("📊 学情看板"));
    // The title is set at once, but the sections appear only after the replies arrive, hence the
    // wait.
    QTRY_VERIFY(child<QWidget>(panel, "learningOverview"));
    // The overview labels alternate value and caption for four tiles.
    QCOMPARE(labelTexts(child<QWidget>(panel, "learningOverview")),
             (QStringList{"42", "练习次数", "73.8%", "正确率", "66.4%", "平均掌握度", "27",
                          "已练习题"}));
    // One tile per subject in the fixture's progress.
    QCOMPARE(childCount<QPushButton>(panel, "subjectTile"), 3);
    const QStringList weak = labelTexts(child<QWidget>(panel, "learningWeakPoints"));
    QVERIFY(weak.contains(QStringLiteral("🎉 太棒了！最近攻克了 1 个知识点：数学·一次函数")));
    QVERIFY(weak.contains(QStringLiteral("⏰ 1 个知识点超过 14 天没练了，该复习啦")));
    QVERIFY(weak.contains(QStringLiteral("数学·勾股定理（42%） · 再对2题")));
    QVERIFY(weak.contains(
        QStringLiteral("👁 数学·二次函数（55%） 待观察 · 再对1题")));
    // The three cards come from the fixture's three suggestions.
    QCOMPARE(childCount<QFrame>(panel, "suggestionCard"), 3);
    QVERIFY(!child<QPushButton>(panel, "toggleSuggestions")); // three show no toggle
    // Recent rows stop at five even though there are more attempts, which is what offers the
    // history button.
    QCOMPARE(childCount<QPushButton>(panel, "recentRow"), 5);
    QVERIFY(child<QPushButton>(panel, "openHistory")); // seven attempts
    QVERIFY(child<QPushButton>(panel, "openReview"));
    // The recommendation is asked after the progress, with the same query.
    const auto progress = fixture_->server.requestsTo("GET", "/api/learning/progress");
    const auto recommend = fixture_->server.requestsTo("GET", "/api/learning/recommend");
    QCOMPARE(progress.size(), 1);
    QCOMPARE(recommend.size(), 1);
    QVERIFY(progress.first().receivedAt <= recommend.first().receivedAt);
    // The recommend query carries only the grade, percent-encoded as UTF-8.
    QVERIFY(recommend.first().rawTarget.endsWith("?grade=%E5%88%9D%E4%BA%8C"));
}

void LearningPanelTest::pressOutsideClosesTheDashboard() {
    // QPointer turns null once the dialog is deleted, so !panel later checks deletion, not just
    // hiding.
    QPointer<EducationDialog> panel = dashboard();
    QTRY_VERIFY(panel->isVisible());
    QTRY_VERIFY(child<QWidget>(panel, "learningOverview"));
    // A press inside keeps it; one on the window below closes it.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(panel && panel->isVisible());
    // The same kind of press, this time on the host window beneath the panel.
    QTest::mouseClick(host_->windowHandle(), Qt::LeftButton, {}, QPoint(6, 6));
    QTRY_VERIFY(!panel);
}

void LearningPanelTest::dashboardFolds() {
    EducationDialog* panel = dashboard({QStringLiteral("初二"), false, {}, {}});
    QTRY_VERIFY(child<QWidget>(panel, "weakChips"));
    // Only three weak-point chips show while folded.
    QCOMPARE(labelTexts(child<QWidget>(panel, "weakChips")).size(), 3);
    auto* toggle = child<QPushButton>(panel, "toggleWeakPoints");
    // The toggle's count covers every weak point, including the folded one.
    QCOMPARE(toggle->text(), QStringLiteral("查看全部薄弱点（4）"));
    toggle->click();
    const QStringList all = labelTexts(child<QWidget>(panel, "weakChips"));
    QCOMPARE(all.size(), 4);
    QVERIFY(all.contains(QStringLiteral("数学·三角形内角和（58%）"))); // no clause for 0 more
    // The toggle is looked up again rather than reused, so the check holds whether the section was
    // rebuilt or updated in place.
    QCOMPARE(child<QPushButton>(panel, "toggleWeakPoints")->text(), QStringLiteral("收起"));
    QVERIFY(!child<QPushButton>(panel, "openReview"));
}

// Knowledge points and prompts far longer than a line: the dashboard's content stays as wide
// as its dialog, every tile, button and replay mark in sight, the long texts cut with "…".
void LearningPanelTest::longTextsKeepToTheDialogWidth_data() {
    // Each row gives the host's size; "narrow" forces the tightest layout.
    QTest::addColumn<QSize>("window");
    QTest::newRow("1280x820") << QSize(1280, 820);
    QTest::newRow("1024x680") << QSize(1024, 680);
    QTest::newRow("narrow") << QSize(560, 680);
}

void LearningPanelTest::longTextsKeepToTheDialogWidth() {
    QFETCH(QSize, window);
    // The dashboard is sized from its host, so each row gives it a different width.
    host_->resize(window);
    // A run of 120 Latin letters has no break opportunity, so it can only be elided.
    const std::string point(120, 'x');
    const std::string cjk = "二次函数图像与性质综合应用之含参问题的分类讨论与数形结合";
    // The progress is copied, edited and written back as a whole.
    Json progress = fixture_->education->progress;
    progress["weakPoints"][0]["knowledgePoint"] = point;
    progress["weakPoints"][1]["knowledgePoint"] = cjk + cjk + cjk;
    for (Json& attempt : progress["recent"])
        attempt["prompt"] = cjk + cjk + cjk + point;
    fixture_->education->progress = progress;
    fixture_->education->suggestions[0]["knowledgePoint"] = point;
    fixture_->education->suggestions[1]["reason"] = point + " " + point;
    // A fourth card, copied from the third, goes past the three that show no toggle.
    fixture_->education->suggestions.append(fixture_->education->suggestions[2]);
    EducationDialog* panel = dashboard();
    QTRY_VERIFY(child<QWidget>(panel, "weakChips"));
    // Lets pending layout requests run before any widths are measured.
    QCoreApplication::processEvents();
    auto* scroll = panel->findChild<QScrollArea*>();
    QWidget* viewport = scroll->viewport();
    // The scroll content must be no wider than the viewport; the message reports both widths when
    // it is not.
    QVERIFY2(scroll->widget()->width() <= viewport->width(),
             qPrintable(QStringLiteral("content %1 px in a view of %2 px")
                            .arg(scroll->widget()->width())
                            .arg(viewport->width())));
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // Checks only the horizontal extent: both edges are mapped into viewport coordinates. A widget
    // at x = 10 and 200 px wide ends at 210, which passes in a 500 px viewport.
    const auto inSight = [&](const QWidget* widget) {
        const int right = widget->mapTo(viewport, QPoint(widget->width(), 0)).x();
        return widget->mapTo(viewport, QPoint(0, 0)).x() >= 0 && right <= viewport->width();
    };
    QList<QWidget*> shown;
    const auto tiles = child<QWidget>(panel, "learningOverview")->findChildren<QLabel*>();
    // The last overview label is the caption of the fourth tile, the rightmost one.
    shown << tiles.last(); // "已练习题"
    for (const char* name :
         {"askSuggestion", "toggleSuggestions", "openHistory", "recentRow", "toggleWeakPoints"}) {
        for (QWidget* widget : panel->findChildren<QWidget*>(QString::fromLatin1(name)))
            shown << widget;
    }
    // Only labels that are exactly the replay mark are collected.
    for (QLabel* mark : child<QWidget>(panel, "learningRecent")->findChildren<QLabel*>()) {
        if (mark->text() == QStringLiteral("↻"))
            shown << mark;
    }
    // Guards against the loop below passing with nothing to check.
    QVERIFY(shown.size() > 10);
    for (const QWidget* widget : shown)
        QVERIFY2(
            inSight(widget),
            qPrintable(widget->objectName() + QStringLiteral(" ends at ") +
                       QString::number(widget->mapTo(viewport, QPoint(widget->width(), 0)).x())));
    const auto chips = child<QWidget>(panel, "weakChips")->findChildren<QLabel*>();
    QCOMPARE(chips.size(), 3);
    // The first two chips carry the long knowledge points.
    for (const QLabel* chip : chips.mid(0, 2)) {
        QVERIFY2(chip->text().endsWith(QStringLiteral("…")), qPrintable(chip->text()));
        QVERIFY(inSight(chip));
    }
    // The full text of an elided chip stays available in its tooltip.
    QVERIFY(chips[0]->toolTip().contains(QString::fromStdString(point)));
    QVERIFY(!chips[2]->text().endsWith(QStringLiteral("…"))); // a short one whole
}

void LearningPanelTest::onlyReviewDueStillShowsWeakPoints() {
    // Two empty entries are enough, since only the number of due points is shown.
    setProgress(R"({"reviewDue":[{}, {}]})");
    EducationDialog* panel = dashboard();
    QTRY_VERIFY(child<QWidget>(panel, "learningWeakPoints"));
    const QStringList texts = labelTexts(child<QWidget>(panel, "learningWeakPoints"));
    // Exactly a heading and the reminder: no chips at all while weakPoints is absent.
    QCOMPARE(texts, (QStringList{"薄弱点", "⏰ 2 个知识点超过 14 天没练了，该复习啦"}));
    // No recent section is built when the payload has no recent attempts.
    QVERIFY(!child<QWidget>(panel, "learningRecent"));
    QVERIFY(labelTexts(child<QWidget>(panel, "learningSubjects"))
                .contains(QStringLiteral("暂无分科掌握度数据")));
}

void LearningPanelTest::subjectDashboardWithoutSubjects() {
    setProgress(R"({"overview":{"overallMastery":0.5}})");
    fixture_->education->suggestions.clear();
    // Arguments: grade 高二, the second argument false, track 理科 and subject math.
    EducationDialog* panel =
        dashboard({QStringLiteral("高二"), false, QStringLiteral("理科"), QStringLiteral("math")});
    // The title uses the subject's display name.
    QCOMPARE(panel->windowTitle(), QStringLiteral("📊 数学 学情"));
    QTRY_VERIFY(child<QWidget>(panel, "learningSubjects"));
    QCOMPARE(labelTexts(child<QWidget>(panel, "learningSubjects")),
             (QStringList{"数学 · 掌握度", "50.0%"}));
    QVERIFY(labelTexts(child<QWidget>(panel, "learningWeakPoints"))
                .contains(QStringLiteral("暂无薄弱点 🎉")));
    QVERIFY(labelTexts(child<QWidget>(panel, "learningSuggestions"))
                .contains(QStringLiteral("暂无推荐练习")));
    const auto sent = fixture_->server.requestsTo("GET", "/api/learning/progress");
    // The raw target keeps the /torvane prefix and sends subject, grade and track in that order,
    // percent-encoded.
    QCOMPARE(sent.first().rawTarget,
             QByteArray("/torvane/api/learning/progress?subject=math&grade=%E9%AB%98%E4%BA%8C&"
                        "track=%E7%90%86%E7%A7%91"));
}

void LearningPanelTest::subjectTileOpensItsDashboard() {
    QPointer<EducationDialog> panel = dashboard();
    QTRY_COMPARE(childCount<QPushButton>(panel.data(), "subjectTile"), 3);
    const auto tiles = panel->findChildren<QPushButton*>(QStringLiteral("subjectTile"));
    // Clicking the first tile closes this dashboard and opens one for that subject.
    QTest::mouseClick(tiles.first(), Qt::LeftButton);
    QTRY_VERIFY(!panel);
    QTRY_VERIFY(currentDashboard());
    QCOMPARE(currentDashboard()->windowTitle(), QStringLiteral("📊 数学 学情"));
    // The new dashboard makes its own progress request, the second one in this test.
    QTRY_COMPARE(fixture_->requests("GET", "/api/learning/progress"), 2);
    const auto sent = fixture_->server.requestsTo("GET", "/api/learning/progress");
    QVERIFY(sent.last().rawTarget.contains("?subject=math&grade="));
    QTRY_VERIFY(child<QPushButton>(currentDashboard(), "openReview")); // the same canReview
}

void LearningPanelTest::suggestionGoesToTheTeacher() {
    QPointer<EducationDialog> panel = dashboard();
    QTRY_VERIFY(child<QPushButton>(panel.data(), "askSuggestion"));
    // The suggestion's ask button closes the dashboard and hands a question to the teacher.
    child<QPushButton>(panel.data(), "askSuggestion")->click();
    QTRY_VERIFY(!panel);
    // The question is built from the suggestion's count and knowledge point.
    QCOMPARE(fixture_->asked,
             QStringList{QStringLiteral("请出 3 道勾股定理的练习题，难度适中，附答案与解析。")});
}

void LearningPanelTest::failedLoadShowsItsError() {
    // subjects given as an object instead of a list fails the parse.
    setProgress(R"({"subjects":{"math":1}})");
    EducationDialog* panel = dashboard();
    QTRY_VERIFY(child<QLabel>(panel, "learningError"));
    QCOMPARE(child<QLabel>(panel, "learningError")->text(),
             QStringLiteral("加载学情失败：服务器数据格式有误：subjects 应为列表"));
    // After a failed progress load, no recommendation is requested.
    QCOMPARE(fixture_->requests("GET", "/api/learning/recommend"), 0);
    // The close button stays usable while the error is shown.
    QVERIFY(child<QPushButton>(panel, "closeLearningPanel")->isVisible());
}

void LearningPanelTest::recentAttemptIsRedoneInPlace() {
    EducationDialog* panel = dashboard();
    QTRY_COMPARE(childCount<QPushButton>(panel, "recentRow"), 5);
    // The first row is the newest attempt.
    panel->findChildren<QPushButton*>(QStringLiteral("recentRow")).first()->click();
    // The redo dialog is a child of the dashboard, not of the host.
    QTRY_VERIFY(panel->findChild<ExerciseCardsDialog*>(QStringLiteral("redoDialog")));
    auto* redo = panel->findChild<ExerciseCardsDialog*>(QStringLiteral("redoDialog"));
    QCOMPARE(redo->windowTitle(), QStringLiteral("重做练习"));
    QCOMPARE(redo->cards().first()->model().exercise().id,
             demo::kPythagorasExercise); // the newest attempt
    // An unlocked card can be answered again.
    QVERIFY(!redo->cards().first()->model().locked());
    // Asking from the card closes the redo dialog and sends one question.
    redo->cards().first()->askButton()->click();
    QTRY_VERIFY(!panel->findChild<ExerciseCardsDialog*>(QStringLiteral("redoDialog")));
    QVERIFY(panel->isVisible()); // the dashboard stays
    QCOMPARE(fixture_->asked.size(), 1);
    // An exercise the server no longer has opens nothing.
    fixture_->education->exercises.erase(demo::kParallelLinesExercise);
    panel->findChildren<QPushButton*>(QStringLiteral("recentRow"))[1]->click();
    // Waits until the failing exercise GET has been made exactly once.
    QTRY_COMPARE(fixture_->requests(
                     "GET", QStringLiteral("/api/exercise/%1").arg(demo::kParallelLinesExercise)),
                 1);
    // Gives the failed reply time to open a dialog if it ever did.
    QTest::qWait(30);
    QVERIFY(!panel->findChild<ExerciseCardsDialog*>(QStringLiteral("redoDialog")));
}

void LearningPanelTest::dayLabelsAndTitles_data() {
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("day");
    // The reference day is 2 May 2030 in Asia/Shanghai (UTC+8).
    QTest::newRow("today") << "2030-05-02T09:00:00+08:00"
                           << "今天";
    // 15:50 UTC is 23:50 on 1 May in UTC+8, so the label is "yesterday" rather than the UTC date.
    QTest::newRow("23:50 the evening before") << "2030-05-01T15:50:00Z"
                                              << "昨天";
    // A time without an offset is read in the Clock's zone: 23:50 on 1 May, again yesterday.
    QTest::newRow("without zone: local") << "2030-05-01T23:50:00"
                                         << "昨天";
    // Older days show month and day.
    QTest::newRow("earlier") << "2030-04-09T10:00:00+08:00"
                             << "4月9日";
    // A text that does not parse as a date falls back to 更早.
    QTest::newRow("unparsable") << "昨天下午"
                                << "更早";
}

void LearningPanelTest::dayLabelsAndTitles() {
    QFETCH(QString, createdAt);
    QFETCH(QString, day);
    // Set before parsing, since the label depends on the zone; cleanup resets it.
    Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    // "Today" is passed explicitly, so the result does not depend on the real date.
    QCOMPARE(attemptDayLabel(createdAt, QDate(2030, 5, 2)), day);

    RecentAttempt a;
    a.subject = QStringLiteral("math");
    // With only a subject, the title is its display name.
    QCOMPARE(attemptTitle(a), QStringLiteral("数学"));
    a.knowledgePoint = QStringLiteral("勾股定理");
    // A knowledge point wins over the subject.
    QCOMPARE(attemptTitle(a), QStringLiteral("勾股定理"));
    a.prompt = QString(41, QLatin1Char('x'));
    // A prompt wins over the knowledge point, which is still set here. Past 40 UTF-16 units it is
    // cut to 40 and given "…".
    QCOMPARE(attemptTitle(a), QString(40, QLatin1Char('x')) + QStringLiteral("…"));
    a.prompt = QString(39, QLatin1Char('x')) + QStringLiteral("😀😀"); // unit 40 starts an emoji
    // Each emoji is a surrogate pair, so cutting at 40 units would keep a lone high surrogate; the
    // cut falls back to 39.
    QCOMPARE(attemptTitle(a), QString(39, QLatin1Char('x')) + QStringLiteral("…"));
}

void LearningPanelTest::historyPagesUntilTheServerHasNoMore() {
    // Offsets 0 and 20 get full pages of 20 that promise more, and offset 40 gets the last 5: 20 +
    // 20 + 5 = 45.
    fixture_->server.on("GET", "/api/learning/history", [](const RecordedRequest& r) {
        const int offset = r.queryValue(QStringLiteral("offset")).toInt();
        return FakeResponse::json(200, offset < 40 ? historyPage(offset, 20, true, 45)
                                                   : historyPage(offset, 5, false, 45));
    });
    EducationContext context = fixture_->context();
    context.dialogHost = host_.get();
    QList<qint64> redone;
    // The callback collects the exercise ids of rows the user chooses to redo.
    EducationDialog* history =
        showPracticeHistory(context, {QStringLiteral("初二"), false, {}, QStringLiteral("math")},
                            [&redone](qint64 id) { redone << id; });
    // Only the first page is shown before any scrolling.
    QTRY_COMPARE(childCount<QPushButton>(history, "historyRow"), 20);
    // The title count is the server's total, not the number of rows loaded.
    QCOMPARE(history->titleLabel()->text(), QStringLiteral("📚 练习历史（45）"));
    auto* list = child<QScrollArea>(history, "historyList");
    // Scrolled to its end again and again, as a user would while a page loads: each page is
    // asked for once, however often the end is reached before it arrives (a loaded machine
    // takes its time).
    const bool allShown = QTest::qWaitFor(
        [&] {
            QScrollBar* bar = list->verticalScrollBar();
            // Jumping to the bottom is what asks for the next page.
            bar->setValue(bar->maximum());
            return childCount<QPushButton>(history, "historyRow") == 45;
        },
        15000);
    // The loop reports success only when all 45 rows are shown, within 15 seconds.
    QVERIFY(allShown);
    // Exactly three requests, in the order offset, limit, subject, grade.
    QCOMPARE(historyTargets(fixture_->server),
             (QStringList{"offset=0&limit=20&subject=math&grade=%E5%88%9D%E4%BA%8C",
                          "offset=20&limit=20&subject=math&grade=%E5%88%9D%E4%BA%8C",
                          "offset=40&limit=20&subject=math&grade=%E5%88%9D%E4%BA%8C"}));
    const auto rows = history->findChildren<QPushButton*>(QStringLiteral("historyRow"));
    rows.first()->click();
    // The first row is attempt 0, the start of the first page.
    QCOMPARE(redone, QList<qint64>{0});
    history->close();
}

void LearningPanelTest::shortPageLoadsTheNextOne() {
    // A first page too short to scroll still leads to the next one; an empty page ends it.
    fixture_->server.on("GET", "/api/learning/history", [](const RecordedRequest& r) {
        const int offset = r.queryValue(QStringLiteral("offset")).toInt();
        return FakeResponse::json(200, offset == 0 ? historyPage(0, 3, true, 9)
                                                   : historyPage(offset, 0, true, 9));
    });
    EducationDialog* history =
        showPracticeHistory(fixture_->context(), {QStringLiteral("初二"), false, {}, {}}, {});
    // The second page is requested even though the three rows are too few to scroll.
    QTRY_COMPARE(fixture_->requests("GET", "/api/learning/history"), 2);
    QTest::qWait(60);
    // After 60 ms there is still no third request: an empty page stops the paging despite hasMore.
    QCOMPARE(fixture_->requests("GET", "/api/learning/history"), 2);
    QCOMPARE(childCount<QPushButton>(history, "historyRow"), 3);
    history->close();
}

void LearningPanelTest::filterChangeDropsTheOldPage() {
    HeldReplies held(fixture_->server);
    // The final lambda matches requests with no onlyWrong parameter, that is, the unfiltered first
    // load.
    held.hold(
        "GET", "/api/learning/history",
        [](const RecordedRequest& r) {
            const bool onlyWrong = r.queryValue(QStringLiteral("onlyWrong")) == "1";
            return FakeResponse::json(200, historyPage(0, 6, false, 6, onlyWrong));
        },
        [](const RecordedRequest& r) {
            return r.queryValue(QStringLiteral("onlyWrong")).isEmpty();
        });
    EducationDialog* history =
        showPracticeHistory(fixture_->context(), {QStringLiteral("初二"), false, {}, {}}, {});
    // The unfiltered request is waiting for its reply.
    QTRY_COMPARE(held.pending(), 1);
    // The filter changes while the unfiltered reply is still outstanding.
    child<QPushButton>(history, "filterOnlyWrong")->click();
    QVERIFY(child<QPushButton>(history, "filterOnlyWrong")->isChecked());
    QVERIFY(!child<QPushButton>(history, "filterAll")->isChecked());
    // Delivers the now out-of-date unfiltered page.
    held.releaseAll();
    QTRY_COMPARE(fixture_->requests("GET", "/api/learning/history"), 2);
    // Six rows, and only the filtered ones: the late unfiltered page was dropped, not shown.
    QTRY_COMPARE(childCount<QPushButton>(history, "historyRow"), 6);
    const QStringList titles = labelTexts(history);
    QVERIFY(titles.contains(QStringLiteral("错题 3")));
    QVERIFY(!titles.contains(QStringLiteral("题 1")));
    // The filtered query has no subject parameter because the arguments give none.
    QCOMPARE(historyTargets(fixture_->server).last(),
             QStringLiteral("offset=0&limit=20&onlyWrong=1&grade=%E5%88%9D%E4%BA%8C"));
    history->close();
}

void LearningPanelTest::reviewQueue_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QStringList>("shown");
    // A teacher sees the fixture's two flags with their lines.
    QTest::newRow("admin") << "teacher" << false
                           << QStringList{"数学 · 单选",
                                          "知识点：三角形内角和",
                                          "错误类型：答案错误",
                                          "数学 · 判断",
                                          "题干：单项式 −2x²y 的次数是 3。",
                                          "错误类型：解析不清"};
    QTest::newRow("empty queue") << "teacher" << true << QStringList{"暂无待审核项"};
    // The student's 403 reply body is shown verbatim after the status.
    QTest::newRow("not an admin") << "student" << false
                                  << QStringList{"加载审核队列失败：HTTP 403: "
                                                 "{\"error\":\"仅管理员可审核\"}"};
}

void LearningPanelTest::reviewQueue() {
    QFETCH(QString, user);
    QFETCH(bool, empty);
    QFETCH(QStringList, shown);
    if (empty)
        fixture_->education->flags.clear();
    if (user != QLatin1String("teacher")) {
        // Adds a member-role user and switches the client to that user's token.
        fixture_->server.addUser("bright-school",
                                 Json{{"id", 102}, {"username", "student"}, {"role", "member"}},
                                 "demo1234");
        fixture_->client->setToken(fixture_->server.issueToken("bright-school", "student"));
    }
    EducationDialog* review = showFlagReview(fixture_->context());
    // Waits until the single queue request is done and more than one label shows, so the check
    // never runs on a half-built dialog.
    QTRY_VERIFY(fixture_->requests("GET", "/api/education/exercise-flags") == 1 &&
                !labelTexts(review).isEmpty() && labelTexts(review).size() > 1);
    const QStringList texts = labelTexts(review);
    for (const QString& text : shown)
        QVERIFY2(texts.contains(text), qPrintable(texts.join(QLatin1Char('|'))));
    // A report without knowledge point or detail shows neither line.
    QCOMPARE(texts.filter(QStringLiteral("知识点：")).size(), user == "teacher" && !empty ? 1 : 0);
    // Of the two fixture flags, only one has a knowledge point and only one has a detail; empty
    // and error views show neither line.
    QCOMPARE(texts.filter(QStringLiteral("说明：")).size(), user == "teacher" && !empty ? 1 : 0);
    review->close();
}

void LearningPanelTest::approveWithBrokenCorrectionSendsNothing() {
    EducationDialog* review = showFlagReview(fixture_->context());
    QTRY_COMPARE(childCount<QFrame>(review, "flagItem"), 2);
    QFrame* card = review->findChildren<QFrame*>(QStringLiteral("flagItem")).first();
    // Opens the correction editor without filling it, so approving has a correction that cannot be
    // parsed.
    child<QPushButton>(card, "toggleCorrection")->click();
    child<QPushButton>(card, "approveFlag")->click();
    // The parse error is reported at once, before any network activity.
    QCOMPARE(fixture_->messages.size(), 1);
    QVERIFY(fixture_->messages.first().startsWith(QStringLiteral("修正版 JSON 解析失败：")));
    // Gives any stray request time to reach the server.
    QTest::qWait(30);
    QCOMPARE(fixture_->requests("POST", flagReviewPath(demo::kTriangleAnglesFlag)), 0);
    // The flag stays in the queue.
    QCOMPARE(childCount<QFrame>(review, "flagItem"), 2);
    review->close();
}

void LearningPanelTest::approveWithCorrectionSendsItInOrder() {
    EducationDialog* review = showFlagReview(fixture_->context());
    QTRY_COMPARE(childCount<QFrame>(review, "flagItem"), 2);
    QFrame* card = review->findChildren<QFrame*>(QStringLiteral("flagItem")).first();
    child<QPushButton>(card, "toggleCorrection")->click();
    // Surrounding spaces are trimmed, as the body below shows.
    child<QLineEdit>(card, "correctionSubject")->setText(QStringLiteral(" math "));
    child<QLineEdit>(card, "correctionPoint")->setText(QStringLiteral("三角形内角和 "));
    child<QPlainTextEdit>(card, "correctionContent")
        ->setPlainText(QStringLiteral(R"({"stem":"∠A = ?","options":[]})"));
    // Parsed as JSON once trimmed, giving the string "B".
    child<QPlainTextEdit>(card, "correctionCorrect")->setPlainText(QStringLiteral(" \"B\" "));
    child<QPushButton>(card, "approveFlag")->click();
    // Approve is disabled while the request is in flight.
    QVERIFY(!child<QPushButton>(card, "approveFlag")->isEnabled()); // busy
    // The card is removed only after the server accepts the decision.
    QTRY_COMPARE(childCount<QFrame>(review, "flagItem"), 1);
    const auto sent =
        fixture_->server.requestsTo("POST", flagReviewPath(demo::kTriangleAnglesFlag));
    QCOMPARE(sent.size(), 1);
    // Type and difficulty, which the test never filled in, are still sent; the key order is fixed.
    QCOMPARE(sent.first().body,
             QByteArray(R"({"action":"approve","correction":{"type":"single","subject":"math",)"
                        R"("knowledgePoint":"三角形内角和","difficulty":"medium",)"
                        R"("content":{"stem":"∠A = ?","options":[]},"correct":"B"}})"));
    QCOMPARE(fixture_->messages, QStringList{QStringLiteral("已通过")});
    review->close();
}

void LearningPanelTest::rejectAndFailedDecision() {
    // Only the second flag's decision fails; the first keeps its normal handler.
    fixture_->server.on("POST", flagReviewPath(demo::kMonomialDegreeFlag),
                        [](const RecordedRequest&) { return FakeResponse::text(500, "db down"); });
    EducationDialog* review = showFlagReview(fixture_->context());
    QTRY_COMPARE(childCount<QFrame>(review, "flagItem"), 2);
    auto cards = review->findChildren<QFrame*>(QStringLiteral("flagItem"));
    child<QPushButton>(cards.last(), "rejectFlag")->click();
    // The message shows the HTTP status together with the reply body.
    QTRY_COMPARE(fixture_->messages, QStringList{QStringLiteral("操作失败：HTTP 500: db down")});
    QCOMPARE(childCount<QFrame>(review, "flagItem"), 2);
    // A failed decision enables the button again for another try.
    QTRY_VERIFY(child<QPushButton>(cards.last(), "rejectFlag")->isEnabled());
    child<QPushButton>(cards.first(), "rejectFlag")->click();
    QTRY_COMPARE(childCount<QFrame>(review, "flagItem"), 1);
    QCOMPARE(fixture_->messages.last(), QStringLiteral("已驳回"));
    // A rejection sends only the action, with no correction.
    QCOMPARE(
        fixture_->server.requestsTo("POST", flagReviewPath(demo::kTriangleAnglesFlag)).first().body,
        QByteArray(R"({"action":"reject"})"));
    review->close();
}

// Generates main with an application object for the widget tests.
QTEST_MAIN(LearningPanelTest)
#include "tst_learning_panel.moc"
