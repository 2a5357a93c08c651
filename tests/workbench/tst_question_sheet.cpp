// Questions of digital employees: reading their payloads, the sheet's choices, and the queue of
// the workbench against the fake server (events, the pending list, the three answers).
#include "device/local_tool_approval_dialog.h"
#include "device/local_tool_prompter.h"
#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"
#include "support/signed_in_session.h"
#include "ui/elided_text.h"
#include "ui/theme.h"
#include "workbench/question_payload.h"
#include "workbench/question_sheet.h"
#include "workbench/question_sheet_host.h"
#include "workbench/workbench_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The sales employee's session as questions and answers carry it.
const std::string kSalesSessionText = std::to_string(demo::kSalesSession);
// The same sales session as QString, for comparing with text read back from request bodies and
// queries; it comes from the same demo::kSalesSession as kSalesSessionText, so the two always
// agree.
const QString kSalesSid = QString::number(demo::kSalesSession);

// Builds an agent_question event as the chat stream delivers it. The conversationId defaults to
// the sales session, so the event belongs to the employee each queue test selects, and the
// toolCallId is the key the state files it under in waiting, handled and shownId.
Json question(const char* id, const Json& request,
              const std::string& conversationId = kSalesSessionText) {
    return Json{{"type", "agent_question"},
                {"toolCallId", id},
                {"request", request},
                {"conversationId", conversationId}};
}

// A one-question payload whose options carry only a label and no value. With no value the label
// itself is sent: tapping option 1 of single("选一个", {"甲", "乙"}) gives {"选一个":"乙"}, keyed by the
// question text.
Json single(const char* text, const QList<const char*>& labels) {
    Json options = Json::array();
    for (const char* label : labels)
        options.push_back(Json{{"label", label}});
    return Json{{"question", text}, {"options", options}};
}

// An answered outcome: the answers map moves in and the own-text part stays empty.
QuestionSheetOutcome answered(Json answers) {
    return {QuestionSheetOutcome::Kind::answered, std::move(answers), {}};
}

// An own-text outcome with an empty answers object; the text is passed as given, so any trimming
// the tests check has to come from the state.
QuestionSheetOutcome ownText(const QString& text) {
    return {QuestionSheetOutcome::Kind::ownText, Json::object(), text};
}

// The label an option row shows.
QString optionText(QPushButton* row) {
    // Looks the label up by object name, and gives an empty string when the row has none, so a
    // missing label fails a comparison instead of dereferencing null.
    auto* label = row->findChild<ElidedText*>(QStringLiteral("optionLabel"));
    return label ? label->text() : QString();
}

} // namespace

// The slots up to the queue tests exercise the payload functions, the model and a lone sheet over
// a plain host widget; the rest start WorkbenchScreenState from the session and drive it with
// pushed events and recorded requests.
class QuestionSheetTest : public QObject {
    Q_OBJECT
private slots:
    // Every test gets a fresh session; requested_ and the marker count start over with it.
    void init();
    // Tears down whatever state a test started before the session it came from.
    void cleanup();

    void payloadFormsAndKeys_data();
    void payloadFormsAndKeys();
    void summaryUsesLabels_data();
    void summaryUsesLabels();
    void singleChoiceSendsAtOnceOthersWaitForConfirm();
    void sheetShowsServerTextPlainly();
    void optionsCarryRoundNumberBadges();
    void longOptionsWrapWithinTheSheet();
    void sheetDimsItsWindowAndRoundsItsTop();
    void focusStartsShownOnTheFirstOption();
    void ownTextIsSentTrimmedAndOnlyWhenNotBlank();
    void emptySheetSkipsItselfAndEscapeOnlyDismisses();

    // From here on, outcomes are fed to questionSheetFinished by toolCallId, and what reaches the
    // server is read back from its recorded requests.
    void burstWhileASheetIsOpenIsAnsweredInOrder();
    void lateCloseOfAResolvedSheetKeepsTheNextOne();
    void pendingListQueuesAndDismissedComesBack();
    void pendingQuestionsNeedAnIntegerConversation();
    void blockAnswersGoIntoTheConversation();
    void ownTextWhileAReplyStreamsIsKept();
    void failedAnswerShowsInTheChat();
    void resolvedElsewhereClosesOnlyItsOwnSheet();

private:
    // Events are handled in order: once a marker after them shows, the earlier ones are done.
    void pushAndSettle(const QList<Json>& events);
    // The toolCallIds for which questionSheetRequested fired, in the order the sheets were asked
    // for.
    QStringList requested() const { return requested_; }

    // Recreated in init; the tests reach its chat stream, its recorded server requests and its
    // messages through it.
    std::unique_ptr<WorkbenchSession> s_;
    // Set only by tests that call startState; the others leave it null.
    std::unique_ptr<WorkbenchScreenState> state_;
    // Filled by the lambda each queue test connects to questionSheetRequested.
    QStringList requested_;
    // Counts the markers sent, so each call of pushAndSettle waits for a marker of its own.
    int markers_ = 0;
};

void QuestionSheetTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    requested_.clear();
    markers_ = 0;
}

// state_ goes first, while the session it was started from still exists.
void QuestionSheetTest::cleanup() {
    state_.reset();
    s_.reset();
}

void QuestionSheetTest::pushAndSettle(const QList<Json>& events) {
    for (const Json& event : events)
        s_->chat->pushEvent(event);
    // Numbered names keep a marker already in handled from an earlier call from satisfying this
    // wait at once.
    const QString marker = QStringLiteral("marker%1").arg(++markers_);
    // The marker is a resolution for an id that was never asked, and the wait relies on the state
    // recording it as handled anyway.
    s_->chat->pushEvent(Json{{"type", "agent_question_resolved"}, {"toolCallId", utf8(marker)}});
    // QTRY_VERIFY keeps running the event loop until the marker shows or the default timeout
    // passes.
    QTRY_VERIFY(state_->questions().handled.contains(marker));
}

// Each expected entry is questionKey, a colon, then label=value for each option joined by '|'. In
// the first row the string "skipped" is dropped while the object with empty options is kept. As
// the second entry it takes the key q1, because it has neither header nor question.
void QuestionSheetTest::payloadFormsAndKeys_data() {
    QTest::addColumn<Json>("payload");
    QTest::addColumn<QStringList>("read"); // key: label=value|… per question
    // Option reading in this row: "text" stands as a label and "id" as a value, giving 上海=3; a
    // value alone serves as both, giving 7=7; an option that is not an object reads as empty on
    // both sides, giving "=".
    QTest::newRow("list of questions")
        << Json{{"questions",
                 Json::array({Json{{"header", "城市"},
                                   {"question", "去哪？"},
                                   {"options", Json::array({Json{{"text", "上海"}, {"id", 3}},
                                                            Json{{"value", 7}}, "not an object"})}},
                              "skipped", Json{{"options", Json::array()}}})}}
        << QStringList{"城市:上海=3|7=7|=", "q1:"};
    // An object with a top-level "question" is itself the single question, keyed by its text
    // because it has no header.
    QTest::newRow("single question")
        << Json{{"question", "确认？"},
                {"options", Json::array({Json{{"label", "是"}, {"value", "yes"}}})}}
        << QStringList{"确认？:是=yes"};
    // A question without options still counts, with an empty option list.
    QTest::newRow("question without options")
        << Json{{"question", "说说看"}} << QStringList{"说说看:"};
    // A null question, an object of neither form and a bare string all give no questions.
    QTest::newRow("null question") << Json{{"question", nullptr}} << QStringList{};
    QTest::newRow("neither form") << Json{{"title", "x"}} << QStringList{};
    QTest::newRow("not an object") << Json("问题") << QStringList{};
}

void QuestionSheetTest::payloadFormsAndKeys() {
    QFETCH(Json, payload);
    QFETCH(QStringList, read);
    QStringList out;
    // Both payload forms go through normalizeQuestions, and the index passed to questionKey is the
    // position in its result, not in the raw array.
    const QList<Json> questions = normalizeQuestions(payload);
    for (int i = 0; i < questions.size(); ++i) {
        QStringList options;
        for (const Json& option : questionOptions(questions[i]))
            options << optionLabel(option) + '=' + optionValue(option);
        out << questionKey(questions[i], i) + ':' + options.join('|');
    }
    QCOMPARE(out, read);
}

// Answers are keyed as questionKey gives them; each value becomes its option's label, a list's
// labels are joined with "、" and questions with "；".
void QuestionSheetTest::summaryUsesLabels_data() {
    QTest::addColumn<Json>("answers");
    QTest::addColumn<QString>("summary");
    QTest::newRow("multiple and single") << Json{{"多选", {"a", "b"}}, {"q1", "c"}} << "A、B；C";
    QTest::newRow("unknown value stands for itself") << Json{{"q1", "z"}} << "z";
    // An empty list adds no part and no separator, so the result is "C", not "；C".
    QTest::newRow("empty list gives nothing") << Json{{"多选", Json::array()}, {"q1", "c"}} << "C";
    QTest::newRow("nothing answered") << Json::object() << "";
}

void QuestionSheetTest::summaryUsesLabels() {
    QFETCH(Json, answers);
    QFETCH(QString, summary);
    // Two questions: the first keyed by its header, the second, with neither header nor text, by
    // q1.
    const Json payload{
        {"questions",
         Json::array({Json{{"header", "多选"},
                           {"multiSelect", true},
                           {"options", Json::array({Json{{"label", "A"}, {"value", "a"}},
                                                    Json{{"label", "B"}, {"value", "b"}}})}},
                      Json{{"options", Json::array({Json{{"label", "C"}, {"value", "c"}}})}}})}};
    QCOMPARE(answerSummary(payload, answers), summary);
}

// tap(question, option) returns true when the sheet should send at once. That happens only for a
// lone single-choice question.
void QuestionSheetTest::singleChoiceSendsAtOnceOthersWaitForConfirm() {
    QuestionSheetModel one(single("选一个", {"甲", "乙"}));
    QVERIFY(!one.needConfirm());
    // Option 1 of question 0, sent on the spot.
    QVERIFY(one.tap(0, 1));
    QCOMPARE(jsonText(one.answers()), QStringLiteral(R"({"选一个":"乙"})"));

    QuestionSheetModel multi(
        Json{{"question", "多选"},
             {"multiSelect", true},
             {"options", Json::array({Json{{"label", "x"}}, Json{{"label", "y"}}})}});
    QVERIFY(multi.needConfirm());
    // Multi-select taps never send; the list keeps tap order, so y then x reads ["y","x"], not
    // option order.
    QVERIFY(!multi.tap(0, 1));
    QVERIFY(!multi.tap(0, 0));
    QCOMPARE(jsonText(multi.answers()), QStringLiteral(R"({"多选":["y","x"]})"));
    QVERIFY(multi.isChosen(0, 0));
    // Tapping a chosen option again removes it; once both are gone the key stays with an empty
    // list.
    multi.tap(0, 1);
    multi.tap(0, 0);
    QCOMPARE(jsonText(multi.answers()), QStringLiteral(R"({"多选":[]})"));
    QVERIFY(!multi.isChosen(0, 0));

    // Two questions need confirming even though each is single-choice.
    QuestionSheetModel two(
        Json{{"questions", Json::array({single("一", {"a"}), single("二", {"b"})})}});
    QVERIFY(two.needConfirm());
    // Answering only the second leaves the first out of the map entirely, not set to null.
    QVERIFY(!two.tap(1, 0)); // "确认" may send an incomplete map
    QCOMPARE(jsonText(two.answers()), QStringLiteral(R"({"二":"b"})"));
}

void QuestionSheetTest::sheetShowsServerTextPlainly() {
    QWidget host;
    host.resize(800, 600);
    host.show();
    // The host owns the sheet, so its destructor deletes it at the end of the test.
    auto* sheet = new QuestionSheet(single("<b>选</b>哪个？", {"R&D", "<i>x</i>"}), &host);
    QList<QuestionSheetOutcome> outcomes;
    connect(sheet, &QuestionSheet::finished, this,
            [&](const QuestionSheetOutcome& o) { outcomes << o; });
    sheet->open();
    // Painted as the text it is: never read as rich text.
    auto* text = sheet->findChild<ElidedText*>(QStringLiteral("questionText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("<b>选</b>哪个？"));
    QCOMPARE(optionText(sheet->optionButtons(0)[0]), QStringLiteral("R&D"));
    // A lone single-choice sheet has no confirm button at all: the getter returns null.
    QVERIFY(!sheet->confirmButton());
    // At most seven tenths of the host: 600 * 7 / 10 = 420 pixels here.
    QVERIFY(sheet->height() <= host.height() * 7 / 10);
    // A single choice finishes at once: one outcome, with key and value keeping the markup, and
    // the sheet hidden.
    QTest::mouseClick(sheet->optionButtons(0)[1], Qt::LeftButton);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(jsonText(outcomes[0].answers), QStringLiteral(R"({"<b>选</b>哪个？":"<i>x</i>"})"));
    QVERIFY(!sheet->isVisible());
}

void QuestionSheetTest::optionsCarryRoundNumberBadges() {
    QWidget host;
    host.resize(800, 600);
    host.show();
    auto* sheet = new QuestionSheet(single("选哪天？", {"周一", "周二"}), &host);
    sheet->open();
    // grab() needs the sheet painted, so the test waits until it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    for (int o = 0; o < 2; ++o) {
        QPushButton* option = sheet->optionButtons(0)[o];
        // The badge is drawn left of the label: a round spot of the theme's blue family,
        // its corners left clear, the position's digit in its middle.
        const QImage shot = option->grab().toImage();
        // The strip searched for the badge: 26 pixels wide, starting 8 pixels in from the row's
        // left edge, over the row's full height.
        const QRect badge(option->rect().left() + 8, 0, 26, option->height());
        QPoint centre;
        int blue = 0;
        for (int y = badge.top(); y < badge.bottom(); ++y) {
            for (int x = badge.left(); x < badge.right(); ++x) {
                // Only pixels exactly equal to theme::selectedFill count; their mean position is
                // taken as the badge's centre.
                if (shot.pixelColor(x, y) == theme::selectedFill) {
                    centre += QPoint(x, y);
                    ++blue;
                }
            }
        }
        // The count rules out a thin line or a few stray pixels passing for the badge.
        QVERIFY2(blue > 150, qPrintable(QString::number(blue)));
        centre /= blue;
        // A 22 x 22 square about the centre; one pixel inside its top-left and bottom-right
        // corners must not be fill, which a round spot gives and a filled square would not.
        const QRect spot(centre - QPoint(11, 11), QSize(22, 22));
        QCOMPARE_NE(shot.pixelColor(spot.topLeft() + QPoint(1, 1)), theme::selectedFill);
        QCOMPARE_NE(shot.pixelColor(spot.bottomRight() - QPoint(1, 1)), theme::selectedFill);
        // The digit is painted, not part of the button's text.
        QVERIFY(!option->text().startsWith(QString::number(o + 1)));
    }
    sheet->close();
}

void QuestionSheetTest::longOptionsWrapWithinTheSheet() {
    QWidget host;
    host.resize(800, 600);
    host.show();
    // A long sentence with no spaces, so lines can break only between characters.
    const QString sentence = QStringLiteral("把本季度华东区全部经销商的回款明细按客户和月份汇总，"
                                            "标出逾期超过三十天的款项，并附上每笔的跟进负责人");
    // A run of 120 letters without break points, which has to wrap mid-word to fit.
    const QString word =
        QStringLiteral("https://files.example.com/") + QString(120, QLatin1Char('x'));
    // The labels are const char*, so these arrays hold the UTF-8 they point into.
    const QByteArray sentenceBytes = sentence.toUtf8();
    const QByteArray wordBytes = word.toUtf8();
    auto* sheet =
        new QuestionSheet(single("需要我先整理哪一部分？",
                                 {"短的", sentenceBytes.constData(), wordBytes.constData()}),
                          &host);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Wrapped heights are settled only after later layout passes, hence the short wait.
    QTest::qWait(50); // the layout settles
    auto* scroll = sheet->findChild<QScrollArea*>();
    QVERIFY(scroll);
    // Nothing scrolls sideways, and vertically the sheet is as tall as its content.
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0); // as high as its wrapped rows
    QVERIFY(sheet->width() <= host.width());
    const QRect visible = scroll->viewport()->rect();
    const QList<QPushButton*> rows = sheet->optionButtons(0);
    for (QPushButton* row : rows) {
        // Each row's rectangle in the viewport's coordinates, which must lie within the visible
        // width.
        const QRect at(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
        QVERIFY2(visible.left() <= at.left() && at.right() <= visible.right(),
                 qPrintable(QStringLiteral("%1..%2 in %3")
                                .arg(at.left())
                                .arg(at.right())
                                .arg(visible.width())));
    }
    auto* question = sheet->findChild<ElidedText*>(QStringLiteral("questionText"));
    // The mapped x of width is one past the last pixel, while QRect::right() is left + width - 1,
    // hence the + 1.
    QVERIFY(question->mapTo(scroll->viewport(), QPoint(question->width(), 0)).x() <=
            visible.right() + 1);
    // The long ones wrap onto more lines, whole: their rows are higher than the short one's.
    for (int o : {1, 2}) {
        auto* label = rows[o]->findChild<ElidedText*>(QStringLiteral("optionLabel"));
        QVERIFY(label);
        // Wrapped in full rather than cut short with an ellipsis: each taller than the short row,
        // with the label's bottom still inside its row.
        QVERIFY(!label->isElided());
        QVERIFY(rows[o]->height() > rows[0]->height());
        QVERIFY(label->geometry().bottom() < rows[o]->height());
    }
    sheet->close();
}

void QuestionSheetTest::sheetDimsItsWindowAndRoundsItsTop() {
    QWidget host;
    host.resize(800, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QPoint beside(10, 10);
    // A point near the host's top-left corner, sampled before the sheet opens, to compare with the
    // dimmed colour later.
    const QColor clear = host.grab().toImage().pixelColor(beside);
    auto* sheet = new QuestionSheet(single("问", {"a"}), &host);
    QList<QuestionSheetOutcome::Kind> kinds;
    connect(sheet, &QuestionSheet::finished, this,
            [&](const QuestionSheetOutcome& o) { kinds << o.kind; });
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Along the window's bottom edge, without a frame, its top corners cut round.
    QVERIFY(sheet->windowFlags() & Qt::FramelessWindowHint);
    // Its bottom edge on the host's bottom edge, centred horizontally.
    QCOMPARE(sheet->geometry().bottom(), host.geometry().bottom());
    QCOMPARE(sheet->geometry().center().x(), host.geometry().center().x());
    const QRegion shape = sheet->mask();
    const int right = sheet->width() - 1;
    const int bottom = sheet->height() - 1;
    // Only the top corners are cut: the top middle and both bottom corners lie inside the mask.
    QVERIFY(!shape.contains(QPoint(0, 0)) && !shape.contains(QPoint(right, 0)));
    QVERIFY(shape.contains(QPoint(sheet->width() / 2, 0)));
    QVERIFY(shape.contains(QPoint(0, bottom)) && shape.contains(QPoint(right, bottom)));
    // The window behind it dimmed; a press there closes the sheet without an answer.
    const QColor dimmed = host.grab().toImage().pixelColor(beside);
    // Lightness runs from 0 to 255; the point must get more than 20 darker.
    QVERIFY2(dimmed.lightness() < clear.lightness() - 20,
             qPrintable(QStringLiteral("%1 -> %2").arg(clear.name(), dimmed.name())));
    // The cover is found on the host by object name; a press on it gives one outcome, dismissed.
    auto* cover = host.findChild<QWidget*>(QStringLiteral("outsidePressCover"));
    QVERIFY(cover && cover->isVisible());
    QTest::mouseClick(cover, Qt::LeftButton, {}, beside);
    QCOMPARE(kinds, QList<QuestionSheetOutcome::Kind>{QuestionSheetOutcome::Kind::dismissed});
    // The dimming is checked again with QTRY, since it need not clear in the same turn of the
    // event loop.
    QTRY_COMPARE(host.grab().toImage().pixelColor(beside), clear);
}

void QuestionSheetTest::focusStartsShownOnTheFirstOption() {
    QWidget host;
    host.resize(800, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto* sheet = new QuestionSheet(single("选哪天？", {"周一", "周二"}), &host);
    QList<QuestionSheetOutcome> outcomes;
    connect(sheet, &QuestionSheet::finished, this,
            [&](const QuestionSheetOutcome& o) { outcomes << o; });
    sheet->open();
    // Focus goes only to an active window, so the test waits for activation and then polls for the
    // first option's focus.
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    QPushButton* first = sheet->optionButtons(0).value(0);
    QVERIFY(first);
    QTRY_VERIFY(first->hasFocus());
    // Drawn as the keyboard's focus (the application's style rings it), before any Tab.
    QStyleOptionButton option;
    // initFrom sets State_KeyboardFocusChange only when the window has keyboard-focus-change set,
    // so the sheet must set it itself without any Tab.
    option.initFrom(first);
    QVERIFY(option.state & QStyle::State_HasFocus);
    QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
    // Space presses the focused button, and a lone single-choice question sends at once.
    QTest::keyClick(first, Qt::Key_Space);
    QTRY_COMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.first().kind, QuestionSheetOutcome::Kind::answered);
}

void QuestionSheetTest::ownTextIsSentTrimmedAndOnlyWhenNotBlank() {
    QWidget host;
    host.show();
    auto* sheet = new QuestionSheet(single("问", {"a"}), &host);
    QList<QuestionSheetOutcome> outcomes;
    connect(sheet, &QuestionSheet::finished, this,
            [&](const QuestionSheetOutcome& o) { outcomes << o; });
    sheet->open();
    // isVisibleTo(sheet) checks against the sheet, apart from whether anything is on screen. The
    // send button stays hidden while the field is empty or blank, and Return sends nothing then.
    QVERIFY(!sheet->sendButton()->isVisibleTo(sheet));
    sheet->ownTextField()->setText(QStringLiteral("   "));
    QVERIFY(!sheet->sendButton()->isVisibleTo(sheet));
    QTest::keyClick(sheet->ownTextField(), Qt::Key_Return);
    QVERIFY(outcomes.isEmpty());
    sheet->ownTextField()->setText(QStringLiteral("  我想要第三种  "));
    QVERIFY(sheet->sendButton()->isVisibleTo(sheet));
    QTest::keyClick(sheet->ownTextField(), Qt::Key_Return);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].kind, QuestionSheetOutcome::Kind::ownText);
    // Leading and trailing spaces are trimmed from the sent text.
    QCOMPARE(outcomes[0].text, QStringLiteral("我想要第三种"));
}

void QuestionSheetTest::emptySheetSkipsItselfAndEscapeOnlyDismisses() {
    QWidget host;
    host.show();
    QList<QuestionSheetOutcome::Kind> kinds;
    // A payload of neither form has no questions, and such a sheet finishes as skipped by itself
    // after open.
    auto* empty = new QuestionSheet(Json{{"title", "nothing"}}, &host);
    connect(empty, &QuestionSheet::finished, this,
            [&](const QuestionSheetOutcome& o) { kinds << o.kind; });
    empty->open();
    QTRY_COMPARE(kinds, QList<QuestionSheetOutcome::Kind>{QuestionSheetOutcome::Kind::skipped});

    auto* sheet = new QuestionSheet(single("问", {"a"}), &host);
    connect(sheet, &QuestionSheet::finished, this,
            [&](const QuestionSheetOutcome& o) { kinds << o.kind; });
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Escape gives dismissed, while the close button gives skipped, so the two are told apart.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCOMPARE(kinds.last(), QuestionSheetOutcome::Kind::dismissed);
    sheet = new QuestionSheet(single("问", {"a"}), &host);
    connect(sheet, &QuestionSheet::finished, this,
            [&](const QuestionSheetOutcome& o) { kinds << o.kind; });
    sheet->open();
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    QCOMPARE(kinds.last(), QuestionSheetOutcome::Kind::skipped);
    // Three sheets, one outcome each.
    QCOMPARE(kinds.size(), 3);
}

void QuestionSheetTest::burstWhileASheetIsOpenIsAnsweredInOrder() {
    state_ = s_->startState();
    QVERIFY(state_);
    connect(state_.get(), &WorkbenchScreenState::questionSheetRequested, this,
            [this](const PendingQuestion& q) { requested_ << q.toolCallId; });
    // Questions carry the sales session, so the sales employee is selected first.
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    pushAndSettle({question("q1", single("第一", {"a"}))});
    QCOMPARE(requested(), QStringList{"q1"});
    // Three in one burst while the first sheet is open: they wait, in arrival order.
    pushAndSettle({question("q2", single("第二", {"b"})), question("q3", single("第三", {"c"})),
                   question("q4", single("第四", {"d"}))});
    QCOMPARE(requested(), QStringList{"q1"});
    QCOMPARE(state_->questions().waiting, (QStringList{"q1", "q2", "q3", "q4"}));
    // Each answer moves shownId to the next waiting id and asks for its sheet.
    for (const char* id : {"q1", "q2", "q3", "q4"}) {
        QCOMPARE(state_->questions().shownId, std::optional<QString>(id));
        state_->questionSheetFinished(id, answered(Json{{"k", id}}));
    }
    QCOMPARE(requested(), (QStringList{"q1", "q2", "q3", "q4"}));
    QVERIFY(!state_->questions().sheetOpen);
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat/answer-question", 4));
    const QList<RecordedRequest> posts = s_->server.requestsTo("POST", "/api/chat/answer-question");
    QStringList order;
    for (const RecordedRequest& post : posts) {
        // Exactly these body keys, in this order.
        QCOMPARE(post.bodyKeys(),
                 (std::vector<std::string>{"toolCallId", "answers", "conversationId"}));
        order << textAt(*post.json(), "toolCallId") + '/' + textAt(*post.json(), "conversationId");
    }
    QCOMPARE(order, (QStringList{"q1/" + kSalesSid, "q2/" + kSalesSid, "q3/" + kSalesSid,
                                 "q4/" + kSalesSid}));
    // The third post carries what q3 was answered with, so each answer goes out under its own id.
    QCOMPARE(jsonText(posts[2].json()->at("answers")), QStringLiteral(R"({"k":"q3"})"));
    // Handled questions are never asked again.
    state_->questionSheetFinished("q1", answered(Json::object()));
    QTest::qWait(50);
    QCOMPARE(s_->server.requestsTo("POST", "/api/chat/answer-question").size(), 4);
}

void QuestionSheetTest::lateCloseOfAResolvedSheetKeepsTheNextOne() {
    state_ = s_->startState();
    QVERIFY(state_);
    connect(state_.get(), &WorkbenchScreenState::questionSheetRequested, this,
            [this](const PendingQuestion& q) { requested_ << q.toolCallId; });
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // q1 is resolved in the same burst, before its sheet has reported back, and q2 follows it.
    pushAndSettle({question("q1", single("第一", {"a"})),
                   Json{{"type", "agent_question_resolved"}, {"toolCallId", "q1"}},
                   question("q2", single("第二", {"b"}))});
    QCOMPARE(state_->questions().shownId, std::optional<QString>("q2"));
    // The first sheet reports its closing only now: the second stays the one shown.
    state_->questionSheetFinished("q1", {});
    QVERIFY(state_->questions().sheetOpen);
    QCOMPARE(state_->questions().shownId, std::optional<QString>("q2"));
    QCOMPARE(state_->questions().waiting, QStringList{"q2"});
    QCOMPARE(requested(), (QStringList{"q1", "q2"})); // no second sheet for the same question
}

void QuestionSheetTest::pendingListQueuesAndDismissedComesBack() {
    // Five entries: p1 with a text conversationId, p2 with an integer one, a non-object, one with
    // an empty toolCallId, and p3.
    s_->chat->pendingQuestions[demo::kSalesSession] = {
        Json{{"toolCallId", "p1"},
             {"request", single("一", {"a"})},
             {"conversationId", kSalesSessionText}},
        Json{{"toolCallId", "p2"},
             {"request", single("二", {"b"})},
             {"conversationId", demo::kSalesSession}},
        "not an object", Json{{"toolCallId", ""}, {"request", single("空", {"c"})}},
        Json{{"toolCallId", "p3"},
             {"request", single("三", {"c"})},
             {"conversationId", kSalesSessionText}}};
    state_ = s_->startState();
    QVERIFY(state_);
    connect(state_.get(), &WorkbenchScreenState::questionSheetRequested, this,
            [this](const PendingQuestion& q) { requested_ << q.toolCallId; });
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QCOMPARE(requested(), QStringList{"p1"});
    // The non-object and the empty-id entries are dropped; both id forms are kept.
    QCOMPARE(state_->questions().waiting, (QStringList{"p1", "p2", "p3"}));
    // The default outcome is not sent anywhere, but the next question's sheet is asked for.
    state_->questionSheetFinished("p1", {}); // Escape: open, no longer waiting
    QCOMPARE(requested(), (QStringList{"p1", "p2"}));
    // Skipped cancels the question on the server, while answered posts an answer.
    state_->questionSheetFinished("p2", {QuestionSheetOutcome::Kind::skipped, Json::object(), {}});
    QCOMPARE(requested(), (QStringList{"p1", "p2", "p3"}));
    state_->questionSheetFinished("p3", answered(Json{{"三", "c"}}));
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat/cancel-question", 1));
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat/answer-question", 1));

    // Opened again: only the dismissed one is still listed, and it is asked again.
    QCoro::waitFor(
        state_->selectDE(WorkbenchSession::de(*state_, demo::kPlatformAssistantXiaoxing)));
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // A dismissed question is not marked as handled, so it is asked for again.
    QCOMPARE(requested(), (QStringList{"p1", "p2", "p3", "p1"}));
}

void QuestionSheetTest::pendingQuestionsNeedAnIntegerConversation() {
    state_ = s_->startState();
    QVERIFY(state_);
    QCoro::waitFor(state_->selectDE(
        WorkbenchSession::de(*state_, demo::kFinanceClerkAcheng))); // no session yet
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    // Only one pending-questions query was sent, for the sales session, with its id as decimal
    // text; the employee without a session caused none.
    const QList<RecordedRequest> asked =
        s_->server.requestsTo("GET", "/api/chat/pending-questions");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].queryValue("conversationId"), kSalesSid);
}

void QuestionSheetTest::blockAnswersGoIntoTheConversation() {
    state_ = s_->startState();
    QVERIFY(state_);
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    const Json payload{
        {"questions",
         Json::array({Json{{"header", "多选"},
                           {"multiSelect", true},
                           {"options", Json::array({Json{{"label", "A"}, {"value", "a"}},
                                                    Json{{"label", "B"}, {"value", "b"}}})}},
                      Json{{"options", Json::array({Json{{"label", "C"}, {"value", "c"}}})}}})}};
    // Two questions at once: the first in list form, the second single.
    pushAndSettle({question("block-1", payload), question("block-2", single("问", {"x"}))});
    state_->questionSheetFinished("block-1", answered(Json{{"多选", {"a", "b"}}, {"q1", "c"}}));
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat/resolve-block-question", 1));
    // Waits until the state is idle again, since own text given while busy is held back in the
    // composer instead of sent.
    QTRY_VERIFY(!state_->busy());
    state_->questionSheetFinished("block-2", ownText(QStringLiteral("  都不要  ")));
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat/resolve-block-question", 2));
    QStringList resolved;
    // The fake chat records each resolution. The answer text is the label summary, or the trimmed
    // own text.
    for (const auto& q : s_->chat->questionOutcomes)
        resolved << q.toolCallId + '=' + q.answerText + '@' + q.conversationId;
    QCOMPARE(resolved,
             (QStringList{"block-1=A、B；C@" + kSalesSid, "block-2=都不要@" + kSalesSid}));
    // The same texts also go out as chat messages, and no answer-question request is made.
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat", 2));
    QStringList sent;
    for (const RecordedRequest& chat : s_->server.requestsTo("POST", "/api/chat"))
        sent << textAt(*chat.json(), "message");
    QCOMPARE(sent, (QStringList{"A、B；C", "都不要"}));
    QVERIFY(s_->server.requestsTo("POST", "/api/chat/answer-question").isEmpty());
}

void QuestionSheetTest::ownTextWhileAReplyStreamsIsKept() {
    // HoldOpen keeps the reply stream open, so the state stays busy.
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    state_ = s_->startState();
    QVERIFY(state_);
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    state_->setComposerText(QStringLiteral("你好"));
    QCoro::waitFor(state_->send());
    QTRY_VERIFY(state_->busy());
    pushAndSettle({question("q7", single("问", {"x"}))});
    state_->questionSheetFinished("q7", ownText(QStringLiteral("换个方案")));
    // Not sent now (a reply is on its way), but not lost: it waits in the composer.
    QTRY_COMPARE(state_->composer().text, QStringLiteral("换个方案"));
    QVERIFY(s_->messages.contains(QStringLiteral("回复结束后再发送你的回答（已放入输入框）")));
    // The question is still cancelled on the server, and only the original "你好" was posted to
    // /api/chat.
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat/cancel-question", 1));
    QCOMPARE(s_->server.requestsTo("POST", "/api/chat").size(), 1);
    // Ends the held stream before the test ends.
    state_->cancelStream();
}

void QuestionSheetTest::failedAnswerShowsInTheChat() {
    // The answer request never gets a reply.
    s_->server.on("POST", "/api/chat/answer-question",
                  [](const RecordedRequest&) { return FakeResponse::noReply(); });
    state_ = s_->startState();
    QVERIFY(state_);
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    pushAndSettle({question("q8", single("问", {"x"}))});
    state_->questionSheetFinished("q8", answered(Json{{"问", "x"}}));
    // Allows up to 10 s for the unanswered request to fail and the warning row to appear.
    QTRY_VERIFY_WITH_TIMEOUT(WorkbenchSession::rowTexts(*state_).last().startsWith(
                                 QStringLiteral("⚠️ 提交失败：")),
                             10000);
    // Even when the answer fails, q8 stays handled and is not asked again.
    QVERIFY(state_->questions().handled.contains("q8"));
}

void QuestionSheetTest::resolvedElsewhereClosesOnlyItsOwnSheet() {
    auto screen = std::make_unique<WorkbenchScreen>();
    QVERIFY(showWorkbench(*screen));
    WorkbenchScreenState& state = screen->state();
    // Waits for the screen's event stream to be open before pushing events.
    QTRY_COMPARE(s_->chat->openEventStreams(), 1);
    QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, demo::kSalesAssistantXiaolin)));
    s_->chat->pushEvent(question("q1", single("第一", {"a"})));
    s_->chat->pushEvent(question("q2", single("第二", {"b"})));
    QTRY_VERIFY(screen->questionSheets()->sheetFor("q1"));
    // QPointer turns null if the sheet is deleted, so the check after resolution holds whether it
    // is hidden or deleted.
    QPointer<QuestionSheet> first = screen->questionSheets()->sheetFor("q1");
    // A command request opens on top of the sheet.
    LocalToolInvoke invoke;
    invoke.toolCallId = QStringLiteral("t1");
    invoke.command = QStringLiteral("echo hi");
    QPointer<LocalToolApprovalDialog> approval = screen->localTools()->ask(invoke);
    QVERIFY(approval && approval->isVisible());

    s_->chat->pushEvent(Json{{"type", "agent_question_resolved"}, {"toolCallId", "q1"}});
    QTRY_VERIFY(!first || !first->isVisible());
    // The resolution closes the sheet that belongs to q1, not whichever dialog is on top.
    QVERIFY(approval && approval->isVisible()); // not "the dialog on top"
    // The next waiting question takes the sheet.
    QTRY_VERIFY(screen->questionSheets()->sheetFor("q2"));
    QCOMPARE(state.questions().shownId, std::optional<QString>("q2"));
    // Rejecting the approval posts a tool result; q2's sheet is then dismissed before the screen
    // goes.
    approval->reject();
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/agent/client/tool-result", 1));
    screen->questionSheets()->sheetFor("q2")->dismiss();
    screen.reset();
}

QTEST_MAIN(QuestionSheetTest)
#include "tst_question_sheet.moc"
