// The pure parts of the chat list: display items (report folding), the fold keys, ownership and
// sender labels, message times on the injectable clock and zone, the approval-action labels and
// the typing dots' motion.

#include "platform/clock.h"
#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"
#include "workbench/approval_action_name.h"
#include "workbench/chat_list/display_items.h"
#include "workbench/chat_list/sender_label.h"
#include "workbench/chat_list/typing_dots.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>

using namespace torvane;
using namespace torvane::testing;

namespace {

// "t" a text message, "r" a report, "a" an approval; ids 1, 2, ... in order ("R" a report
// without id).
QList<ChatEntryPtr> entriesOf(const QString& kinds) {
    // Each space-separated token makes one entry, and the counter advances on every token,
    // approvals and "R" included, so ids follow positions: "t a R" gives message 1, approval 2 and
    // an id-less report whose content is "R3".
    QList<ChatEntryPtr> entries;
    qint64 id = 0;
    for (const QString& kind : kinds.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ++id;
        if (kind == QLatin1String("a")) {
            Approval approval;
            approval.id = id;
            entries.append(makeEntry(approval));
            continue;
        }
        Message message;
        message.role = QStringLiteral("assistant");
        message.content = kind + QString::number(id);
        // Only "R" leaves the id unset; the case-insensitive check below still makes it a report.
        if (kind != QLatin1String("R"))
            message.id = id;
        if (kind.compare(QLatin1String("r"), Qt::CaseInsensitive) == 0)
            message.msgType = QStringLiteral("report");
        entries.append(makeEntry(message));
    }
    return entries;
}

// One item per part: "t" / "a" for a single row, "[s,l,id]" for a run (start, length, last id).
QString describe(const QList<DisplayItem>& items) {
    // Single rows are told apart only by whether the entry holds an approval, so a report never
    // shows as its own "t"; reports come out inside runs.
    QStringList parts;
    for (const DisplayItem& item : items) {
        if (!item.isReportRun()) {
            parts << (item.entry->approval ? QStringLiteral("a") : QStringLiteral("t"));
            continue;
        }
        // For "t r r a r t" the runs read [1,2,3] and [4,1,5]: the start is the row index, the
        // length is the count of reports, and the last id is the id of the run's final report.
        const FoldKey key = item.foldKey();
        parts << QStringLiteral("[%1,%2,%3]").arg(key.start).arg(key.length).arg(key.lastId);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Checks the chat list's logic that needs no server: folding, fold keys, ownership, sender labels,
// message times, action labels and the typing animation; cleanup runs after every test function.
class ChatListTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void reportRunsFoldIntoOneItem_data();
    void reportRunsFoldIntoOneItem();
    void runKeysChangeWhenARunGrowsOrMoves();
    void messageTimes_data();
    void messageTimes();
    void ownership_data();
    void ownership();
    void groupSenderLabels_data();
    void groupSenderLabels();
    void approvalActionNames_data();
    void approvalActionNames();
    void typingDotsBobInTurn();
};

// messageTimes pins the clock and the zone, and clearing both here keeps that fixed instant and
// the Shanghai zone from reaching later test functions.
void ChatListTest::cleanup() {
    Clock::setSource({});
    Clock::setTimeZone(QTimeZone());
}

void ChatListTest::reportRunsFoldIntoOneItem_data() {
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("items");
    QTest::newRow("text, 2 reports, approval, report, text") << "t r r a r t"
                                                             << "t [1,2,3] a [4,1,5] t";
    // An empty string splits into no tokens, so both the rows and the description are empty.
    QTest::newRow("nothing") << ""
                             << "";
    QTest::newRow("only reports") << "r r r"
                                  << "[0,3,3]";
    QTest::newRow("an approval splits a run") << "r a r"
                                              << "[0,1,1] a [2,1,3]";
    // The id-less last report still joins the run, and the expected last id is then 0.
    QTest::newRow("last report without id") << "t r R"
                                            << "t [1,2,0]";
    QTest::newRow("no reports") << "t a t"
                                << "t a t";
}

void ChatListTest::reportRunsFoldIntoOneItem() {
    QFETCH(QString, entries);
    QFETCH(QString, items);
    const QList<ChatEntryPtr> rows = entriesOf(entries);
    const QList<DisplayItem> display = displayItems(rows);
    QCOMPARE(describe(display), items);
    // A run holds its rows in order, the same objects as the row list.
    for (const DisplayItem& item : display) {
        for (int i = 0; i < item.reports.size(); ++i)
            QCOMPARE(item.reports[i], rows[item.start + i]);
    }
}

void ChatListTest::runKeysChangeWhenARunGrowsOrMoves() {
    const QList<ChatEntryPtr> rows = entriesOf(QStringLiteral("t r r"));
    // This is the key of the run "r r" at index 1: start 1, length 2, last id 3.
    const FoldKey before = displayItems(rows).last().foldKey();

    QList<ChatEntryPtr> grown = rows;
    // The appended entry is a report with id 4, so the run grows to length 3 and its last id
    // changes.
    grown.append(entriesOf(QStringLiteral("t t t r")).last()); // a fourth report, id 4
    QCOMPARE(displayItems(grown).size(), 2);
    QVERIFY(displayItems(grown).last().foldKey() != before);

    // Prepending one row shifts the run's start from 1 to 2, while its length and last id stay the
    // same.
    QList<ChatEntryPtr> moved = entriesOf(QStringLiteral("t")); // an older page before the rows
    moved.append(rows);
    QVERIFY(displayItems(moved).last().foldKey() != before);

    QList<ChatEntryPtr> same = rows;
    same.append(entriesOf(QStringLiteral("t")));
    // Index 1 is still the run, because the new text follows it as item 2.
    QCOMPARE(displayItems(same)[1].foldKey(), before); // a row after the run leaves it alone
}

void ChatListTest::messageTimes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Now: 2026-12-15 10:30 in Shanghai (UTC+8).
    QTest::newRow("today, another zone's offset") << "2026-12-15T11:20:00+09:00"
                                                  << "10:20";
    // 01:00 UTC plus Shanghai's eight hours is 09:00 on the same day, so only the time shows.
    QTest::newRow("today, UTC") << "2026-12-15T01:00:00Z"
                                << "09:00";
    // 16:30 UTC on the 14th is 00:30 on the 15th in Shanghai, which is today there; the
    // milliseconds do not change the shown minute.
    QTest::newRow("UTC yesterday is today here") << "2026-12-14T16:30:00.123Z"
                                                 << "00:30";
    // 23:59 at +08:00 on the 14th is the day before now, so the month and day come first.
    QTest::newRow("yesterday") << "2026-12-14T23:59:00+08:00"
                               << "12-14 23:59";
    // A time without an offset is read in the clock's zone and shown as 08:05.
    QTest::newRow("no zone: local") << "2026-12-15 08:05:00"
                                    << "08:05";
    QTest::newRow("another year, no year shown") << "2025-03-02T08:05"
                                                 << "03-02 08:05";
    QTest::newRow("date and time inside text") << "见 2026-12-14 18:07 的记录"
                                               << "12-14 18:07";
    // A bare time and unreadable text come back unchanged, and so does the empty string.
    QTest::newRow("local bubble time kept") << "14:05"
                                            << "14:05";
    QTest::newRow("garbage kept") << "不是时间"
                                  << "不是时间";
    QTest::newRow("empty") << ""
                           << "";
}

void ChatListTest::messageTimes() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // Now is 02:30 UTC on 15 December, which is 10:30 in the zone set here; 11:20 at +09:00 is
    // 02:20 UTC, so it shows as 10:20.
    Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    const qint64 now =
        QDateTime(QDate(2026, 12, 15), QTime(2, 30), QTimeZone::utc()).toMSecsSinceEpoch();
    // The source returns the milliseconds times 1000, so the clock reads it in a unit a thousand
    // times finer than QDateTime's.
    Clock::setSource([now] { return now * 1000; });
    QCOMPARE(fmtMsgTime(text), shown);
    // An absent time gives an empty string, and this is checked once per row.
    QCOMPARE(fmtMsgTime(std::nullopt), QString());
}

void ChatListTest::ownership_data() {
    QTest::addColumn<QString>("conversation"); // "de" or "group"
    QTest::addColumn<QString>("role");
    QTest::addColumn<qint64>("senderId"); // 0: none
    QTest::addColumn<bool>("mine");
    QTest::newRow("role user") << "de"
                               << "user" << qint64(0) << true;
    QTest::newRow("role user with own id") << "group"
                                           << "user" << demo::kAdminWang << true;
    QTest::newRow("assistant") << "de"
                               << "assistant" << demo::kAdminWang << false;
    QTest::newRow("no role, own id") << "group"
                                     << "" << demo::kAdminWang << true;
    QTest::newRow("no role, other id") << "group"
                                       << "" << demo::kLina << false;
    // With neither a role nor a sender id, nothing ties the message to the user.
    QTest::newRow("no role, no id") << "group"
                                    << "" << qint64(0) << false;
    // A group's live events give colleagues the role "user" too.
    QTest::newRow("role user, a colleague in a group") << "group"
                                                       << "user" << demo::kLina << false;
}

void ChatListTest::ownership() {
    QFETCH(QString, conversation);
    QFETCH(QString, role);
    QFETCH(qint64, senderId);
    QFETCH(bool, mine);
    WorkbenchSession s;
    auto state = s.startState();
    QVERIFY(state);
    // isMine depends on the open conversation, so the row picks a group or the sales employee's
    // direct conversation before asking.
    if (conversation == QLatin1String("group"))
        QCoro::waitFor(
            state->selectGroup(WorkbenchSession::group(*state, demo::kStarProjectGroup)));
    else
        QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    Message message;
    message.role = role;
    if (senderId)
        message.senderId = senderId;
    // In a group, role "user" with a colleague's id is not the user's own message, while in the
    // direct conversation role "user" without any id is.
    QCOMPARE(state->isMine(message), mine);
}

void ChatListTest::groupSenderLabels_data() {
    QTest::addColumn<QString>("conversation");
    QTest::addColumn<QString>("role");
    QTest::addColumn<qint64>("senderId"); // 0: none
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QString>("displayName"); // the signed-in user's
    QTest::addColumn<QString>("label");       // "-": none
    QTest::newRow("not a group") << "de"
                                 << "assistant" << demo::kSalesAssistantXiaolin << ""
                                 << "王管理"
                                 << "-";
    QTest::newRow("own") << "group"
                         << "user" << demo::kAdminWang << ""
                         << "王管理"
                         << "王管理";
    QTest::newRow("own without role") << "group"
                                      << "" << demo::kAdminWang << "x"
                                      << "王管理"
                                      << "王管理";
    // With no display name for the signed-in user, the own label falls back to a fixed word.
    QTest::newRow("own, no display name") << "group"
                                          << "user" << qint64(0) << ""
                                          << ""
                                          << "我";
    // A sender id known to the lists names the employee from the lists, ahead of the message's own
    // sender name.
    QTest::newRow("employee by id") << "group"
                                    << "assistant" << demo::kSalesAssistantXiaolin << "别名"
                                    << "王管理"
                                    << "销售助理·小林";
    QTest::newRow("employee by name only") << "group"
                                           << "assistant" << qint64(99) << "财务专员·阿诚"
                                           << "王管理"
                                           << "财务专员·阿诚";
    // Id 99 matches no employee, so the message's sender name is used; with none, a generic
    // employee label is used.
    QTest::newRow("unknown employee") << "group"
                                      << "assistant" << qint64(99) << "外部助手"
                                      << "王管理"
                                      << "外部助手";
    QTest::newRow("employee without name") << "group"
                                           << "assistant" << qint64(99) << ""
                                           << "王管理"
                                           << "数字员工";
    QTest::newRow("colleague") << "group"
                               << "" << demo::kLina << "李娜"
                               << "王管理"
                               << "李娜";
    // A colleague known only by id gets a label with that id appended; with no id either, the
    // label has no number.
    QTest::newRow("colleague, id only") << "group"
                                        << "" << qint64(7) << ""
                                        << "王管理"
                                        << "同事 #7";
    QTest::newRow("colleague, nothing") << "group"
                                        << "" << qint64(0) << ""
                                        << "王管理"
                                        << "同事";
    QTest::newRow("colleague with role user") << "group"
                                              << "user" << demo::kLina << "李娜"
                                              << "王管理"
                                              << "李娜";
}

void ChatListTest::groupSenderLabels() {
    QFETCH(QString, conversation);
    QFETCH(QString, role);
    QFETCH(qint64, senderId);
    QFETCH(QString, senderName);
    QFETCH(QString, displayName);
    QFETCH(QString, label);
    WorkbenchSession s;
    // The display name is set on the app's user before the state starts.
    s.app->user->displayName = displayName;
    auto state = s.startState();
    QVERIFY(state);
    if (conversation == QLatin1String("group"))
        QCoro::waitFor(
            state->selectGroup(WorkbenchSession::group(*state, demo::kStarProjectGroup)));
    else
        QCoro::waitFor(state->selectDE(WorkbenchSession::de(*state, demo::kSalesAssistantXiaolin)));
    Message message;
    message.role = role;
    if (senderId)
        message.senderId = senderId;
    if (!senderName.isEmpty())
        message.senderName = senderName;
    // groupSenderLabel returns no value outside groups, and value_or maps that to "-" to match the
    // data column.
    QCOMPARE(groupSenderLabel(*state, message).value_or(QStringLiteral("-")), label);
}

void ChatListTest::approvalActionNames_data() {
    QTest::addColumn<QString>("action"); // "<none>": absent
    QTest::addColumn<QString>("label");
    QTest::newRow("absent") << "<none>"
                            << "—";
    QTest::newRow("empty") << ""
                           << "—";
    QTest::newRow("purchase_reimbursement_submit") << "purchase_reimbursement_submit"
                                                   << "采购报销提交";
    QTest::newRow("purchase_reimbursement") << "purchase_reimbursement"
                                            << "采购报销";
    QTest::newRow("travel_reimbursement") << "travel_reimbursement"
                                          << "差旅报销";
    QTest::newRow("travel_reimbursement_submit") << "travel_reimbursement_submit"
                                                 << "差旅报销提交";
    QTest::newRow("reimbursement_submit") << "reimbursement_submit"
                                          << "报销提交";
    QTest::newRow("invoice_submit") << "invoice_submit"
                                    << "发票提交";
    QTest::newRow("payment_release") << "payment_release"
                                     << "付款放行";
    QTest::newRow("order_create") << "order_create"
                                  << "创建订单";
    QTest::newRow("contract_sign") << "contract_sign"
                                   << "合同签署";
    QTest::newRow("salary_release") << "salary_release"
                                    << "工资发放";
    QTest::newRow("deliverable_review") << "deliverable_review"
                                        << "产出物审核";
    QTest::newRow("business_write") << "business_write"
                                    << "写操作审批";
    QTest::newRow("agent_permission") << "agent_permission"
                                      << "Agent 写权限";
    // For unknown keys, each underscore and each hyphen becomes a space.
    QTest::newRow("unknown with _ and -") << "foo_bar-baz"
                                          << "foo bar baz";
    QTest::newRow("unknown plain") << "send_email"
                                   << "send email";
    // The lookup is case-sensitive, so this key falls through to the plain conversion and keeps
    // its capitals.
    QTest::newRow("keys are exact") << "Contract_Sign"
                                    << "Contract Sign";
}

void ChatListTest::approvalActionNames() {
    QFETCH(QString, action);
    QFETCH(QString, label);
    const std::optional<QString> key =
        action == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(action);
    QCOMPARE(approvalActionName(key), label);
}

void ChatListTest::typingDotsBobInTurn() {
    struct Case {
        double t;
        int index;
        double raise;
        double opacity;
    };
    // s = sin(2πt − i·2π/3): raised 4·s, opacity 0.4 + 0.6·(s + 1)/2.
    const Case cases[] = {
        {0.0, 0, 0.0, 0.7},
        {0.25, 0, 4.0, 1.0},
        {0.75, 0, -4.0, 0.4},
        {1.0 / 3 + 0.25, 1, 4.0, 1.0},
        {2.0 / 3 + 0.75, 2, -4.0, 0.4},
        {0.0, 1, -3.4641, 0.4402},
    };
    // At t = 0.25 index 0 is at its sine peak, giving raise 4 and opacity 1; index 1 at t = 0 has
    // s = sin(−2π/3) ≈ −0.866, giving raise −3.464 and opacity 0.4 + 0.6·0.067 = 0.4402. Each
    // later dot peaks a third of a cycle after the one before.
    for (const Case& c : cases) {
        const TypingDots::Pose pose = TypingDots::pose(c.t, c.index);
        QVERIFY2(qAbs(pose.raise - c.raise) < 1e-3, qPrintable(QString::number(pose.raise)));
        QVERIFY2(qAbs(pose.opacity - c.opacity) < 1e-3, qPrintable(QString::number(pose.opacity)));
    }
    TypingDots dots(QColor(0xFF2F6DF6u), Qt::white);
    // The width is three dots of 7 px with two gaps of 5 px, 31 in all; the height is a dot's 7 px
    // plus 8, which matches the swing of a raise between −4 and 4.
    QCOMPARE(dots.sizeHint(), QSize(7 * 3 + 5 * 2, 7 + 8));
    // The animation already runs from construction, before the widget is shown.
    QVERIFY(dots.isAnimating());

    // Shown, the dots move, but repaint at most 30 times a second (the animation's own ticks
    // come about twice as often).
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            // The filter counts Paint events and returns false, so every event still reaches the
            // dots.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } count;
    dots.resize(dots.sizeHint());
    dots.installEventFilter(&count);
    QElapsedTimer shown;
    shown.start();
    dots.show();
    // Waiting for three paints first makes sure the animation is really repainting before the rate
    // is measured.
    QTRY_VERIFY(count.paints >= 3);
    QTest::qWait(300);
    // The bound counts from before show(): with 300 ms plus, say, 100 ms of startup wait,
    // 400·30/1000 + 2 allows at most 14 paints, the 2 giving room beyond the pure rate.
    QVERIFY2(
        count.paints <= shown.elapsed() * 30 / 1000 + 2,
        qPrintable(QStringLiteral("%1 paints in %2 ms").arg(count.paints).arg(shown.elapsed())));
}

// QTEST_MAIN builds a full widget application here, which the shown TypingDots needs.
QTEST_MAIN(ChatListTest)
#include "tst_chat_list.moc"
