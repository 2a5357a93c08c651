/*
 * Tests the strip shown under a chat message for the exercises attached to it. Each test builds a
 * MessageExercisesModel from a Message, feeds it through update(), and checks what a
 * MessageExercisesView over it shows: a chip counting the exercises, an embedded PaperView when
 * they all belong to one paper, or nothing. The EducationFixture made in init() serves the fake
 * server and records its requests, which the tests count to see when the model fetches exercises
 * by message id. cleanup() tears down any open sheet first, then the host holding the view, then
 * the model, then the fixture its context came from.
 */
#include "education/exercise_card.h"
#include "education/exercise_sheet.h"
#include "education/message_exercises.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "support/demo_ids.h"
#include "support/education_fixture.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Builds an assistant message with the given optional id and appends each element of the parsed
// JSON array as it stands, so dropping bad ids is left to the model; the default "[]" gives no
// exercises.
Message reply(std::optional<qint64> id, const char* exercises = "[]") {
    Message m;
    m.id = id;
    m.role = QStringLiteral("assistant");
    for (const Json& e : Json::parse(exercises))
        m.exercises.append(e);
    return m;
}

} // namespace

class MessageExercisesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void whatShowsUnderAMessage_data();
    void whatShowsUnderAMessage();
    void fetchesOnceByMessage();
    void messageWithoutIdNeverFetches();
    void finishedReplyShowsItsPaper();
    void chipOpensTheSheet();
    void sheetClosesOnAPressOutside();

private:
    // Replaces model and host on each call. The model is updated with the message before the view
    // exists, so the view first sees the state that update() produced, and host_ is its parent and
    // owner.
    MessageExercisesView* viewFor(const Message& message, EducationContext context) {
        model_ = std::make_shared<MessageExercisesModel>(std::move(context));
        model_->update(message);
        host_ = std::make_unique<QWidget>();
        host_->resize(600, 400);
        auto* view = new MessageExercisesView(model_, host_.get());
        host_->show();
        return view;
    }
    // Counts the GET requests the fake server recorded for one message's by-message endpoint; most
    // tests expect 0 for id 42, the only id the fixture has exercises for.
    int byMessageRequests(qint64 id) const {
        return fixture_->requests("GET", QStringLiteral("/api/exercise/by-message/%1").arg(id));
    }

    std::unique_ptr<EducationFixture> fixture_;
    std::shared_ptr<MessageExercisesModel> model_;
    std::unique_ptr<QWidget> host_;
};

// Message 42 has two exercises on the fake server, which is why fetchesOnceByMessage expects a
// chip counting 2 although its own payload holds only an exercise with id 0.
void MessageExercisesTest::init() {
    fixture_ = std::make_unique<EducationFixture>();
    fixture_->education->messageExercises[42] = {demo::kLinearFunctionExercise,
                                                 demo::kQuadraticExercise};
}

// The sheet is looked up through openExerciseSheet() and deleted first, since a test may leave it
// open over host_; host_ goes before model_ and fixture_, so the view is removed while its model
// and the fixture behind its context still exist.
void MessageExercisesTest::cleanup() {
    if (ExerciseCardsDialog* sheet = openExerciseSheet())
        delete sheet;
    host_.reset();
    model_.reset();
    fixture_.reset();
}

void MessageExercisesTest::whatShowsUnderAMessage_data() {
    QTest::addColumn<QString>("exercises");
    QTest::addColumn<QString>("shown"); // the chip's text, "paper", or "nothing"
    QTest::newRow("one") << R"([{"id":1}])"
                         << "📝 老师出了一道题 · 点击作答 ›";
    // Two exercises share paper 5 but the third has none, so no single paper covers them and the
    // chip counts all 3.
    QTest::newRow("papers 5, 5 and none")
        << R"([{"id":1,"paperId":5},{"id":2,"paperId":5},{"id":3}])"
        << "📝 老师出了 3 道题 · 点击作答 ›";
    QTest::newRow("first without a paper") << R"([{"id":1},{"id":2,"paperId":5}])"
                                           << "📝 老师出了 2 道题 · 点击作答 ›";
    // Both exercises name the same paper, the second through the key paper_id with the id as a
    // string, so the view embeds that paper instead of a chip.
    QTest::newRow("one paper") << QStringLiteral(
                                      R"([{"id":%1,"paperId":%3},{"id":%2,"paper_id":"%3"}])")
                                      .arg(demo::kParallelLinesExercise)
                                      .arg(demo::kPythagorasExercise)
                                      .arg(demo::kGeometryPracticePaper)
                               << "paper";
    // A paperId of 0 counts as no paper, so these two exercises fall back to the chip.
    QTest::newRow("paper 0 is none") << R"([{"id":1,"paperId":0},{"id":2,"paperId":0}])"
                                     << "📝 老师出了 2 道题 · 点击作答 ›";
    // Ids of 0 and -1 and a non-number are all dropped, leaving no exercises, no chip and a hidden
    // view.
    QTest::newRow("ids of 0 and less dropped") << R"([{"id":0},{"id":-1},{"id":"x"}])"
                                               << "nothing";
}

void MessageExercisesTest::whatShowsUnderAMessage() {
    QFETCH(QString, exercises);
    QFETCH(QString, shown);
    // A user's message: no fetch, whatever the payload.
    Message message = reply(std::nullopt, exercises.toUtf8().constData());
    message.role = QStringLiteral("user");
    MessageExercisesView* view = viewFor(message, fixture_->context());
    if (shown == QLatin1String("paper")) {
        auto* paper = view->findChild<PaperView*>();
        QVERIFY(paper);
        QCOMPARE(paper->model().paperId(), demo::kGeometryPracticePaper);
        // Waiting for loading to end lets the paper request finish before its exercises are
        // counted.
        QTRY_VERIFY(!paper->model().loading());
        QCOMPARE(paper->model().exercises().size(), 3); // the server's items replace them
    } else if (shown == QLatin1String("nothing")) {
        QVERIFY(!view->isVisible());
        QVERIFY(!view->chip());
    } else {
        QVERIFY(view->chip());
        QCOMPARE(qobject_cast<QPushButton*>(view->chip())->text(), shown);
    }
    // Whatever was shown, a user's message never triggers a fetch by message id.
    QCOMPARE(byMessageRequests(42), 0);
}

void MessageExercisesTest::fetchesOnceByMessage() {
    // The payload's only exercise has id 0 and is dropped, so the chip's count of 2 can come only
    // from the fetch for message 42, which QTRY_VERIFY waits for.
    MessageExercisesView* view = viewFor(reply(42, R"([{"id":0}])"), fixture_->context());
    QTRY_VERIFY(view->chip());
    QCOMPARE(qobject_cast<QPushButton*>(view->chip())->text(),
             QStringLiteral("📝 老师出了 2 道题 · 点击作答 ›"));
    // The row gets a new copy of its message (a sync): no second request.
    model_->update(reply(42));
    // The short wait gives a second request time to reach the fake server before the count is
    // taken.
    QTest::qWait(30);
    QCOMPARE(byMessageRequests(42), 1);
}

void MessageExercisesTest::messageWithoutIdNeverFetches() {
    MessageExercisesView* view = viewFor(reply(std::nullopt), fixture_->context());
    model_->update(reply(42)); // it receives its id later
    QTest::qWait(30);
    QCOMPARE(byMessageRequests(42), 0);
    // With no exercises and no fetch, the view stays hidden.
    QVERIFY(!view->isVisible());
}

void MessageExercisesTest::finishedReplyShowsItsPaper() {
    // The streamed reply's placeholder has neither id nor exercises; at its end it gets the
    // exercises of one paper, which show without a reload.
    MessageExercisesView* view = viewFor(reply(std::nullopt), fixture_->context());
    QVERIFY(!view->isVisible());
    const QString exercises = QStringLiteral(R"([{"id":%1,"paperId":%3},{"id":%2,"paperId":%3}])")
                                  .arg(demo::kParallelLinesExercise)
                                  .arg(demo::kPythagorasExercise)
                                  .arg(demo::kGeometryPracticePaper);
    model_->update(reply(std::nullopt, exercises.toUtf8().constData()));
    auto* paper = view->findChild<PaperView*>();
    QVERIFY(paper);
    QVERIFY(view->isVisible());
    QTRY_VERIFY(!paper->model().loading());
    // One paper request and none by message, since the message still has no id.
    QCOMPARE(fixture_->requests(
                 "GET", QStringLiteral("/api/exercise/paper/%1").arg(demo::kGeometryPracticePaper)),
             1);
    QCOMPARE(byMessageRequests(42), 0);
}

void MessageExercisesTest::chipOpensTheSheet() {
    MessageExercisesView* view =
        viewFor(reply(std::nullopt, R"([{"id":1,"type":"single"},{"id":2,"type":"judge"}])"),
                fixture_->context());
    QTest::mouseClick(view->chip(), Qt::LeftButton);
    ExerciseCardsDialog* sheet = openExerciseSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowTitle(), QStringLiteral("作答"));
    QCOMPARE(sheet->cards().size(), 2);
    // The sheet's size is capped at 560 by 520.
    QVERIFY(sheet->maximumWidth() <= 560 && sheet->maximumHeight() <= 520);
    // Asking the teacher from the sheet closes it first.
    QTest::mouseClick(sheet->cards().first()->askButton(), Qt::LeftButton);
    QTRY_VERIFY(!openExerciseSheet());
    // The fixture records the asked prompt, which names the clicked card's exercise, id 1, inside
    // the [[EX:…]] token.
    QCOMPARE(fixture_->asked, QStringList{QStringLiteral("请详细讲解这道题：\n[[EX:1]]")});
}

void MessageExercisesTest::sheetClosesOnAPressOutside() {
    MessageExercisesView* view =
        viewFor(reply(std::nullopt, R"([{"id":1,"type":"short"}])"), fixture_->context());
    // The host is made the active window so a later click on it is a press outside the sheet and
    // the focus can go back to it.
    host_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(host_.get()));
    QTest::mouseClick(view->chip(), Qt::LeftButton);
    // A QPointer turns null when the sheet is deleted, which is how the test sees it closed.
    QPointer<ExerciseCardsDialog> sheet = openExerciseSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    QVERIFY(sheet->parentWidget() == host_.get()); // over the window it was opened from
    // A press inside keeps it; one on the window below closes it and gives the focus back.
    QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(sheet && sheet->isVisible());
    // The point 590,390 lies inside the 600 by 400 host, away from the chip.
    QTest::mouseClick(host_->windowHandle(), Qt::LeftButton, {}, QPoint(590, 390));
    QTRY_VERIFY(!sheet);
    QTRY_COMPARE(host_->focusWidget(), view->chip());
}

QTEST_MAIN(MessageExercisesTest)
#include "tst_message_exercises.moc"
