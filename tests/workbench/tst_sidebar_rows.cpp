// The sidebar's panes as built from the workbench's lists: which rows, in which order, with
// which counts, and where the arrow keys go.

#include "workbench/sidebar/sidebar_rows.h"

#include <QTest>

using namespace torvane;

namespace {

// Builds an employee with only id, name and last-activity time set; every other field keeps its
// default, so a test sets grade, track, description or prompt afterwards when a case needs them.
DigitalEmployee employee(qint64 id, const QString& name, std::optional<QString> lastAt = {}) {
    DigitalEmployee de;
    de.id = id;
    de.name = name;
    de.lastAt = std::move(lastAt);
    return de;
}

// The lists and state a pane is built from, with defaults a test changes.
struct Fixture {
    WorkbenchLists lists;
    OpenConversation conv;
    SidebarState sidebar;
    EduSettings edu;
    // Ids of employees whose reply is streaming. build hands the pane a predicate over this set,
    // and because the lambda reads it through this, ids inserted after construction are seen by
    // the next build.
    QSet<qint64> streaming;
    bool education = false;
    std::optional<User> user;
    // Passed as both of the last two SidebarSource flags; the tests expect the 官网接待 and 行业情报 entry
    // rows to be left out while it is false.
    bool panels = true;

    // The lists start out loaded, so every build yields rows or an empty text from the lists a
    // test fills in.
    Fixture() { lists.listsLoading = false; }

    SidebarPane build() const {
        return buildSidebarPane(SidebarSource{lists, conv, sidebar, edu,
                                              [this](qint64 id) { return streaming.contains(id); },
                                              education, user ? &*user : nullptr, panels, panels});
    }
    // Builds a fresh pane on every call, so titles read after changing the lists, pane mode or
    // search text reflect the change.
    QStringList titles() const {
        QStringList out;
        for (const SidebarRow& row : build().rows)
            out << row.title;
        return out;
    }
};

// The peer id is derived from the conversation id (conversation 11 gives peer 111), so the two ids
// never coincide within a test.
Peer peer(qint64 conversationId, const QString& name, qint64 unread,
          std::optional<QString> lastAt = {}) {
    Peer p;
    p.conversationId = conversationId;
    p.peerId = conversationId + 100;
    p.name = name;
    p.unread = unread;
    p.lastAt = std::move(lastAt);
    return p;
}

Group group(qint64 id, const QString& name, std::optional<QString> lastAt = {}) {
    Group g;
    g.id = id;
    g.name = name;
    g.lastAt = std::move(lastAt);
    return g;
}

// Returns the first row with that title, or nullptr. The pointer points into pane.rows, so callers
// use it only while that pane exists; calls on a temporary pane test the pointer within the same
// expression.
const SidebarRow* rowTitled(const SidebarPane& pane, const QString& title) {
    for (const SidebarRow& row : pane.rows) {
        if (row.title == title)
            return &row;
    }
    return nullptr;
}

} // namespace

class SidebarRowsTest : public QObject {
    Q_OBJECT
private slots:
    void mainPaneOrder_data();
    void mainPaneOrder();
    void governanceSwitches_data();
    void governanceSwitches();
    void teachersFollowGradeAndTrack_data();
    void teachersFollowGradeAndTrack();
    void searchMatchesEmployeesHitsAndGroups();
    void entryCountsAndBadges_data();
    void entryCountsAndBadges();
    void emptyPanesSayWhy_data();
    void emptyPanesSayWhy();
    void arrowKeys_data();
    void arrowKeys();
    void keyboardRowFollowsItsKey_data();
    void keyboardRowFollowsItsKey();
};

// Fixes the main pane's order: rows with a time come newest first, rows without one follow in
// their listed order (employees, then 同事, then 群), and a replying employee leads them all. The
// group appears only as the 群 entry carrying the group's time, never under its own name.
void SidebarRowsTest::mainPaneOrder_data() {
    QTest::addColumn<QStringList>("times"); // per employee A, B, C ("" for none)
    QTest::addColumn<QList<qint64>>("replying");
    QTest::addColumn<QString>("groupTime"); // the group entry's time
    QTest::addColumn<QStringList>("order");
    // C (03-01 10:00) and A (03-01 09:00) lead, 群 at 02-01 follows, then the timeless B and the 同事
    // entry, which has no peers and so no time.
    QTest::newRow("newest first, no time last")
        << QStringList{"2025-03-01 09:00:00", "", "2025-03-01 10:00:00"} << QList<qint64>{}
        << "2025-02-01 08:00:00" << QStringList{"C", "A", "群", "B", "同事"};
    // Employee id 2 is B: it leads although it has no time and 群's 04-01 is the newest stamp.
    QTest::newRow("a replying employee above newer rows")
        << QStringList{"2025-03-01 09:00:00", "", "2025-03-01 10:00:00"} << QList<qint64>{2}
        << "2025-04-01 08:00:00" << QStringList{"B", "群", "C", "A", "同事"};
    // Text comparison by code units, not by the instant: "2025-3-1" sorts above "2025-03-02".
    QTest::newRow("times compare as text")
        << QStringList{"2025-03-02 09:00:00", "2025-3-1 09:00", ""} << QList<qint64>{} << ""
        << QStringList{"B", "A", "C", "同事", "群"};
}

// panels is off, so the 官网接待 and 行业情报 entries cannot enter the order.
void SidebarRowsTest::mainPaneOrder() {
    QFETCH(QStringList, times);
    QFETCH(QList<qint64>, replying);
    QFETCH(QString, groupTime);
    QFETCH(QStringList, order);
    Fixture f;
    f.panels = false;
    const QStringList names{"A", "B", "C"};
    // Employees get ids 1 to 3 for A, B and C, which the replying column refers to; an empty time
    // becomes no time at all.
    for (int i = 0; i < 3; ++i) {
        f.lists.des << employee(i + 1, names[i],
                                times[i].isEmpty() ? std::nullopt : std::optional(times[i]));
    }
    f.lists.groups << group(21, "销售群",
                            groupTime.isEmpty() ? std::nullopt : std::optional(groupTime));
    for (qint64 id : replying)
        f.streaming.insert(id);
    QCOMPARE(f.titles(), order);
    // The replying employee's row turns its gear.
    for (const SidebarRow& row : f.build().rows)
        QCOMPARE(row.busy, row.digitalEmployeeId && replying.contains(*row.digitalEmployeeId));
}

// Each case gives the edition, the user's governance map, the entry rows that remain and whether
// directory hits still show while searching. Only a JSON false switches something off: the text
// "false" and the number 0 leave both switches on.
void SidebarRowsTest::governanceSwitches_data() {
    QTest::addColumn<bool>("education");
    QTest::addColumn<QString>("governance"); // JSON, "" for no map
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("hits");
    const QStringList all{"同事", "群", "官网接待", "行业情报"};
    QTest::newRow("no map") << false << "" << all << true;
    QTest::newRow("colleagues off") << false << R"({"colleagues_enabled": false})"
                                    << QStringList{"群", "官网接待", "行业情报"} << false;
    QTest::newRow("false as text counts as on")
        << false << R"({"colleagues_enabled": "false", "groups_enabled": 0})" << all << true;
    QTest::newRow("groups and intelligence off")
        << false << R"({"groups_enabled": false, "intel_enabled": false})"
        << QStringList{"同事", "官网接待"} << true;
    // The education edition keeps only 官网接待 and drops the hits even with every switch set to true.
    QTest::newRow("education edition, whatever the map")
        << true << R"({"colleagues_enabled": true, "groups_enabled": true})"
        << QStringList{"官网接待"} << false;
}

void SidebarRowsTest::governanceSwitches() {
    QFETCH(bool, education);
    QFETCH(QString, governance);
    QFETCH(QStringList, entries);
    QFETCH(bool, hits);
    Fixture f;
    f.education = education;
    // With an empty column the governance stays as User::fromJson leaves it, and the "no map" case
    // expects every entry from that.
    f.user = User::fromJson(Json{{"id", 1}, {"username", "admin"}});
    if (!governance.isEmpty())
        f.user->governance = *parseJson(governance);
    // Every case marks the user as receptionist, and 官网接待 is expected in all five.
    f.sidebar.isReceptionist = true;
    QStringList shown;
    for (const SidebarRow& row : f.build().rows) {
        if (row.entry)
            shown << row.title;
    }
    // Both lists are sorted because only which entries show is checked here; their order is
    // covered by mainPaneOrder.
    shown.sort();
    entries.sort();
    QCOMPARE(shown, entries);
    // With a search text the directory's hits show only while colleagues are on.
    f.sidebar.searchText = QStringLiteral("zz");
    f.sidebar.searchHits << Json{{"id", 7}, {"display_name", "赵六"}};
    QCOMPARE(rowTitled(f.build(), QStringLiteral("赵六")) != nullptr, hits);
}

// Under 高二 the trackless teacher shows with 理科 but not with 文科; the 初二 teacher with an empty track
// shows whatever track is chosen; the teacher without a grade never shows; the platform assistant
// always does. Rows keep the list's order because none has a time.
void SidebarRowsTest::teachersFollowGradeAndTrack_data() {
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("track");
    QTest::addColumn<QStringList>("shown");
    // Teachers: 高二 without a track, 高二 文科, 高二 理科, 初二 without a track, one without a
    // grade and the platform assistant without a grade.
    QTest::newRow("高二 文科") << "高二"
                               << "文科" << QStringList{"高二文科", "助手"};
    QTest::newRow("高二 理科") << "高二"
                               << "理科" << QStringList{"高二通用", "高二理科", "助手"};
    QTest::newRow("初二 whatever the track") << "初二"
                                             << "文科" << QStringList{"初二通用", "助手"};
    QTest::newRow("a stored grade outside the list") << "大一"
                                                     << "理科" << QStringList{"助手"};
}

// With education on and panels left on, the expected titles hold teachers only, no entry rows.
void SidebarRowsTest::teachersFollowGradeAndTrack() {
    QFETCH(QString, grade);
    QFETCH(QString, track);
    QFETCH(QStringList, shown);
    Fixture f;
    f.education = true;
    f.edu.grade = grade;
    f.edu.track = track;
    const auto teacher = [&](const QString& name, std::optional<QString> g,
                             std::optional<QString> t, bool assistant = false) {
        // Ids follow the list size: 1 for the first teacher up to 6 for the assistant.
        DigitalEmployee de = employee(f.lists.des.size() + 1, name);
        de.grade = std::move(g);
        de.track = std::move(t);
        de.isPlatformAssistant = assistant;
        f.lists.des << de;
    };
    teacher("高二通用", "高二", std::nullopt);
    teacher("高二文科", "高二", "文科");
    teacher("高二理科", "高二", "理科");
    teacher("初二通用", "初二", "");
    teacher("无年级", std::nullopt, std::nullopt);
    // The assistant's grade is the empty string, yet it shows in every case, even under a grade
    // outside the list.
    teacher("助手", "", std::nullopt, true);
    QCOMPARE(f.titles(), shown);
}

// Search ignores case and covers an employee's name, description and system prompt ("ABC" and "aB"
// both match "ab"), group names and directory hits, but not the owner's username. The main pane
// lists employees, then the hits in the reply's order, then groups.
void SidebarRowsTest::searchMatchesEmployeesHitsAndGroups() {
    Fixture f;
    DigitalEmployee byDescription = employee(1, "销售助理");
    byDescription.description = QStringLiteral("负责 ABC 客户");
    DigitalEmployee byPrompt = employee(2, "人事专员");
    byPrompt.systemPrompt = QStringLiteral("你熟悉 aB 流程");
    DigitalEmployee other = employee(3, "财务专员");
    other.ownerUsername = QStringLiteral("ab_owner"); // the owner is not searched
    f.lists.des << byDescription << byPrompt << other;
    f.lists.peers << peer(11, "Abby", 2);
    f.lists.groups << group(21, "Lab 群") << group(22, "其它群");
    f.sidebar.searchText = QStringLiteral("ab");
    // The first hit has no display name, so its username is the title and its first letter the
    // avatar, and its preview joins department and role with admin shown as 管理员. The second has
    // neither name: empty title, avatar "?", preview 成员.
    f.sidebar.searchHits << Json{{"id", 7},
                                 {"username", "zhao"},
                                 {"department", "销售部"},
                                 {"role", "admin"}}
                         << Json{{"id", 8}, {"display_name", ""}, {"username", ""}};
    const SidebarPane pane = f.build();
    QStringList titles;
    for (const SidebarRow& row : pane.rows)
        titles << row.title;
    // No colleague chat and no entry row; the hits in the reply's order.
    QCOMPARE(titles, (QStringList{"销售助理", "人事专员", "zhao", "", "Lab 群"}));
    const SidebarRow* hit = rowTitled(pane, QStringLiteral("zhao"));
    QCOMPARE(hit->preview, QStringLiteral("销售部 · 管理员"));
    QCOMPARE(hit->avatar, QStringLiteral("z"));
    QVERIFY(hit->previewIsPlaceholder);
    QCOMPARE(hit->target, SidebarTarget::member);
    const SidebarRow* nameless = rowTitled(pane, QString());
    QCOMPARE(nameless->avatar, QStringLiteral("?"));
    QCOMPARE(nameless->preview, QStringLiteral("成员"));

    // The colleague pane filters its chats by name and adds the hits.
    f.lists.pane = PaneMode::colleagues;
    // Abby matches by name here, though the main pane lists no colleague chats.
    QCOMPARE(f.titles(), (QStringList{"Abby", "zhao", ""}));
    // The groups pane narrows its groups by the text (its hint is "搜索群").
    f.lists.pane = PaneMode::groups;
    // The groups pane shows neither the directory hits nor 其它群.
    QCOMPARE(f.titles(), (QStringList{"Lab 群"}));
}

// The 同事 badge sums the peers' unread counts and caps at 99: 100 + 50 = 150 shows "99+", 90 + 9 =
// 99 shows "99". The reception preview counts waiting visitors and, with none, falls back to a
// placeholder.
void SidebarRowsTest::entryCountsAndBadges_data() {
    QTest::addColumn<QList<qint64>>("unread");
    QTest::addColumn<qint64>("waiting");
    QTest::addColumn<QString>("colleagueBadge");
    QTest::addColumn<QString>("receptionPreview");
    QTest::addColumn<bool>("receptionPlaceholder");
    QTest::newRow("150 unread, 3 visitors") << QList<qint64>{100, 50} << qint64(3) << "99+"
                                            << "3 个访客待接待" << false;
    QTest::newRow("99 unread, no visitor") << QList<qint64>{90, 9} << qint64(0) << "99"
                                           << "官网访客转人工会话" << true;
}

void SidebarRowsTest::entryCountsAndBadges() {
    QFETCH(QList<qint64>, unread);
    QFETCH(qint64, waiting);
    QFETCH(QString, colleagueBadge);
    QFETCH(QString, receptionPreview);
    QFETCH(bool, receptionPlaceholder);
    Fixture f;
    for (qsizetype i = 0; i < unread.size(); ++i)
        f.lists.peers << peer(11 + i, QStringLiteral("同事%1").arg(i), unread[i]);
    // Neither peer has a time; the 同事 entry takes this content as its preview, as real text rather
    // than a placeholder.
    f.lists.peers.first().lastContent = QStringLiteral("明天见");
    f.sidebar.isReceptionist = true;
    f.sidebar.waitingVisitors = waiting;
    // The reception entry's time comes from the latest visit whether or not any visitor waits.
    f.sidebar.latestVisitAt = QStringLiteral("2025-03-01 10:00:00");
    const SidebarPane pane = f.build();
    const SidebarRow* colleagues = rowTitled(pane, QStringLiteral("同事"));
    QCOMPARE(sidebarBadgeText(colleagues->count), colleagueBadge);
    QCOMPARE(colleagues->preview, QStringLiteral("明天见"));
    QVERIFY(!colleagues->previewIsPlaceholder);
    const SidebarRow* reception = rowTitled(pane, QStringLiteral("官网接待"));
    QCOMPARE(reception->preview, receptionPreview);
    QCOMPARE(reception->previewIsPlaceholder, receptionPlaceholder);
    QCOMPARE(reception->count, waiting);
    QCOMPARE(reception->time, QStringLiteral("2025-03-01 10:00:00"));
    // Without a group the group entry says what it is, as a placeholder.
    const SidebarRow* groups = rowTitled(pane, QStringLiteral("群"));
    QCOMPARE(groups->preview, QStringLiteral("群聊对话"));
    QVERIFY(groups->previewIsPlaceholder);
    // Entry rows of panels the screen cannot open are not listed.
    f.panels = false;
    QVERIFY(!rowTitled(f.build(), QStringLiteral("官网接待")));
    QVERIFY(!rowTitled(f.build(), QStringLiteral("行业情报")));
}

// The pane column is an int, cast back to PaneMode in the test. In education a fruitless search
// gives 没有匹配的老师 even with a teacher of another grade hidden, while without a search that hidden
// teacher turns 暂无会话 into the grade message.
void SidebarRowsTest::emptyPanesSayWhy_data() {
    QTest::addColumn<int>("pane");
    QTest::addColumn<bool>("education");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("otherGrade"); // a teacher of 初二 while 高二 is selected
    QTest::addColumn<QString>("text");
    QTest::newRow("main, searching")
        << int(PaneMode::main) << false << "zz" << false << "没有匹配的数字员工、同事或群";
    QTest::newRow("main, education, searching")
        << int(PaneMode::main) << true << "zz" << true << "没有匹配的老师";
    QTest::newRow("main, education") << int(PaneMode::main) << true << "" << false << "暂无会话";
    QTest::newRow("main, education, the grade hides the teachers")
        << int(PaneMode::main) << true << "" << true << "当前年级/方向下暂无老师";
    QTest::newRow("colleagues") << int(PaneMode::colleagues) << false << "" << false
                                << "暂无同事会话";
    QTest::newRow("groups") << int(PaneMode::groups) << false << "" << false << "暂无群";
}

void SidebarRowsTest::emptyPanesSayWhy() {
    QFETCH(int, pane);
    QFETCH(bool, education);
    QFETCH(QString, search);
    QFETCH(bool, otherGrade);
    QFETCH(QString, text);
    Fixture f;
    f.lists.pane = PaneMode(pane);
    f.education = education;
    // With panels off and no peers or groups no case has rows; the non-education main pane is
    // tested only while searching, when its 同事 and 群 entries are not listed.
    f.panels = false;
    f.sidebar.searchText = search;
    if (otherGrade) {
        // This teacher does not match "zz" either, so in the searching case the pane is empty for
        // both reasons.
        DigitalEmployee teacher = employee(1, QStringLiteral("初二数学老师"));
        teacher.grade = QStringLiteral("初二");
        f.lists.des << teacher;
    }
    const SidebarPane built = f.build();
    QVERIFY(built.rows.isEmpty());
    QCOMPARE(built.emptyText, text);
}

// Four rows, and navIndex -1 means no keyboard row yet. Down then starts at the first row and Up
// at the last; a selected row is the start when there is no keyboard row; the keyboard row wins
// over a selection; moves stop at either end instead of wrapping.
void SidebarRowsTest::arrowKeys_data() {
    QTest::addColumn<int>("navIndex");
    QTest::addColumn<int>("selected"); // -1: none
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("next"); // -2: not the list's key
    QTest::newRow("down from nothing") << -1 << -1 << int(Qt::Key_Down) << 0;
    QTest::newRow("up from nothing") << -1 << -1 << int(Qt::Key_Up) << 3;
    QTest::newRow("down from the selected row") << -1 << 1 << int(Qt::Key_Down) << 2;
    QTest::newRow("up from the selected row") << -1 << 1 << int(Qt::Key_Up) << 0;
    QTest::newRow("the keyboard row wins") << 2 << 0 << int(Qt::Key_Down) << 3;
    QTest::newRow("down at the end stays") << 3 << -1 << int(Qt::Key_Down) << 3;
    QTest::newRow("up at the top stays") << 0 << -1 << int(Qt::Key_Up) << 0;
    QTest::newRow("another key") << 0 << -1 << int(Qt::Key_Left) << -2;
}

void SidebarRowsTest::arrowKeys() {
    QFETCH(int, navIndex);
    QFETCH(int, selected);
    QFETCH(int, key);
    QFETCH(int, next);
    QList<SidebarRow> rows(4);
    if (selected >= 0)
        rows[selected].selected = true;
    // nullopt, shown as -2, means the list does not handle the key; an empty list gives nullopt
    // even for Down.
    const std::optional<int> moved = nextSidebarIndex(rows, navIndex, key);
    QCOMPARE(moved.value_or(-2), next);
    QVERIFY(!nextSidebarIndex({}, -1, Qt::Key_Down));
}

// Keys are "de:" with an employee id, "entry:colleagues:0" for the 同事 entry, and "member:" with a
// hit id where "#n" counts earlier rows of the same key from 0. A "de:" key finds its row only
// while that employee is the open conversation, wherever the row now stands; an absent row or
// unparsable id gives -1.
void SidebarRowsTest::keyboardRowFollowsItsKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index");
    // Rows: the entry "同事", employee 2, the open employee 1, a directory hit listed twice.
    QTest::newRow("none") << "" << -1;
    QTest::newRow("the open employee, where it stands now") << "de:1" << 2;
    QTest::newRow("an employee no longer open") << "de:2" << -1;
    QTest::newRow("a row that is gone") << "de:9" << -1;
    QTest::newRow("not a key") << "de:x" << -1;
    QTest::newRow("an entry row") << "entry:colleagues:0" << 0;
    QTest::newRow("a hit listed twice, the second") << "member:5#1" << 4;
}

void SidebarRowsTest::keyboardRowFollowsItsKey() {
    QFETCH(QString, key);
    QFETCH(int, index);
    Fixture f;
    // Employee 2 is newer than employee 1, and the peer at 10:00 gives the 同事 entry the newest
    // time, hence 同事, 人事, 销售.
    f.lists.des << employee(1, QStringLiteral("销售"), QStringLiteral("2025-03-01 08:00:00"))
                << employee(2, QStringLiteral("人事"), QStringLiteral("2025-03-01 09:00:00"));
    f.lists.peers << peer(7, QStringLiteral("李娜"), 0, QStringLiteral("2025-03-01 10:00:00"));
    f.user = User::fromJson(Json{{"id", 1}, {"username", "admin"}});
    // With groups switched off and panels off, 同事 at index 0 is the only entry row.
    f.user->governance = Json{{"groups_enabled", false}};
    f.panels = false;
    // Employee 1 (销售, index 2) is the open conversation, so "de:1" lands on index 2.
    f.conv.de = f.lists.des.first();
    f.sidebar.navRowKey = key;
    const SidebarPane pane = f.build();
    QCOMPARE(f.titles(), (QStringList{"同事", "人事", "销售"}));
    // The pane's own keyboard row equals what the free function finds in the pane's rows for the
    // same key and conversation.
    QCOMPARE(pane.navIndex, sidebarNavIndex(pane.rows, key, f.conv));
    // Among rows that hold a directory hit twice.
    QList<SidebarRow> rows = pane.rows;
    SidebarRow hit;
    hit.target = SidebarTarget::member;
    hit.id = 5;
    // Identical hit rows at indexes 3 and 4; the second gets the suffix #1, so their keys stay
    // distinct.
    rows << hit << hit;
    QCOMPARE(sidebarRowKeys(rows).at(4), QStringLiteral("member:5#1"));
    // Asking for one index gives the same key as building the whole list.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(sidebarRowKeyAt(rows, i), sidebarRowKeys(rows).at(i));
    QCOMPARE(sidebarNavIndex(rows, key, f.conv), index);
}

QTEST_MAIN(SidebarRowsTest)
#include "tst_sidebar_rows.moc"
