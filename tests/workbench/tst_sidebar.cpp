// The sidebar and the top bar on a workbench signed in to the fake server: typing a search,
// the intelligence marker's file, the reception entry, the keyboard, the education grade and
// track, and the controls of the panels.

#include "platform/clock.h"
#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"
#include "support/temp_app_directories.h"
#include "support/temp_preferences.h"
#include "ui/theme.h"
#include "workbench/chat_list/bubble_block.h"
#include "workbench/chat_list/chat_widgets.h"
#include "workbench/conversation_list_view.h"
#include "workbench/message_bar_view.h"
#include "workbench/sidebar/intel_seen_store.h"
#include "workbench/sidebar/sidebar_row_list.h"
#include "workbench/sidebar/sidebar_row_view.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace torvane;
using namespace torvane::testing;

class SidebarTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void staleSearchReplyIsDropped();
    void intelligenceMarkerFollowsTheSeenFile();
    void intelligenceEntryOutlastsAFailure_data();
    void intelligenceEntryOutlastsAFailure();
    void seenFileNamesStayInTheDirectory_data();
    void seenFileNamesStayInTheDirectory();
    void receptionEntryShowsTheWaitingVisitors();
    void receptionEntryOutlastsAnOutage_data();
    void receptionEntryOutlastsAnOutage();
    void arrowKeysMoveAndOpen();
    void highlightFollowsTheOpenConversation_data();
    void highlightFollowsTheOpenConversation();
    void highlightLeavesAnEntryRowForAConversationOpenedElsewhere_data();
    void highlightLeavesAnEntryRowForAConversationOpenedElsewhere();
    void gradeAndTrackFilterTheTeachers();
    void storedGradeOutsideTheListShowsAsUsed();
    void topBarControlsFollowEditionAndPanels_data();
    void topBarControlsFollowEditionAndPanels();
    void inboxBadgeNeverCoversTheWord_data();
    void inboxBadgeNeverCoversTheWord();
    void closingAPanelDialogReloadsTheListsOnce();
    void helpAndFeedbackOpensAFreshSession();
    void relativeTimesFollowTheClock();
    void ownerFollowsTheTitle_data();
    void ownerFollowsTheTitle();
    void ownerStartsWhereTheShownTitleEnds_data();
    void ownerStartsWhereTheShownTitleEnds();

private:
    bool startScreen();
    // The screen with a stand-in reception panel, so that the entry can open it.
    void showWithReceptionPanel();
    ConversationListView* sidebar() const { return screen_->conversationList(); }
    int rowTitled(const QString& title) const;
    QStringList titles() const;
    QLabel* rowLabel(int row, const char* name) const;
    void click(int row);
    // The rows drawn with the highlight's fill, of those in view.
    QList<int> drawnHighlights() const;
    // The keyboard row among the rows shown, as the model holds it (-1: none).
    int keyboardRow() const;

    std::unique_ptr<TempPreferences> prefs_;
    std::unique_ptr<TempAppDirectories> dirs_;
    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<WorkbenchScreen> screen_;
};

void SidebarTest::init() {
    prefs_ = std::make_unique<TempPreferences>();
    dirs_ = std::make_unique<TempAppDirectories>();
    s_ = std::make_unique<WorkbenchSession>();
}

void SidebarTest::cleanup() {
    screen_.reset();
    Clock::setSource({});
    Clock::setTimeZone(QTimeZone());
    s_.reset();
    dirs_.reset();
    prefs_.reset();
}

bool SidebarTest::startScreen() {
    screen_ = std::make_unique<WorkbenchScreen>();
    screen_->resize(1100, 760);
    screen_->show();
    return QTest::qWaitFor(
        [&] {
            return !screen_->state().lists().listsLoading &&
                   !screen_->state().replies().reconciling && sidebar()->list()->isVisible();
        },
        10000);
}

void SidebarTest::showWithReceptionPanel() {
    screen_ = std::make_unique<WorkbenchScreen>();
    screen_->setPanelMaker(WorkbenchPanel::reception, [](WorkbenchScreen&) {
        auto* panel = new QLabel(QStringLiteral("接待"));
        panel->setObjectName(QStringLiteral("receptionPanel"));
        return panel;
    });
    screen_->resize(1100, 760);
    screen_->show();
}

int SidebarTest::rowTitled(const QString& title) const {
    const QList<SidebarRow>& rows = sidebar()->list()->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).title == title)
            return i;
    }
    return -1;
}

QStringList SidebarTest::titles() const {
    QStringList out;
    for (const SidebarRow& row : sidebar()->list()->rows())
        out << row.title;
    return out;
}

QLabel* SidebarTest::rowLabel(int row, const char* name) const {
    SidebarRowView* view = sidebar()->rowWidget(row);
    return view ? view->findChild<QLabel*>(QLatin1String(name)) : nullptr;
}

void SidebarTest::click(int row) {
    QTest::mouseClick(sidebar()->list()->viewport(), Qt::LeftButton, {},
                      sidebar()->list()->rowRect(row).center());
}

QList<int> SidebarTest::drawnHighlights() const {
    SidebarRowList* list = sidebar()->list();
    const QImage drawn = list->viewport()->grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    QList<int> out;
    for (int i = 0; i < list->count(); ++i) {
        const QRect row = list->rowRect(i);
        // Above the title, inside the highlight's rounded box: only the row's fill is drawn.
        const QPoint probe(row.center().x(), row.top() + 4);
        if (!list->viewport()->rect().contains(probe))
            continue;
        if (drawn.pixelColor(probe * ratio) == theme::sidebar::highlightFill)
            out << i;
    }
    return out;
}

int SidebarTest::keyboardRow() const {
    return sidebarNavIndex(sidebar()->list()->rows(), screen_->state().sidebar().navRowKey,
                           screen_->state().conversation());
}

void SidebarTest::ownerFollowsTheTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("titleCut");
    QTest::newRow("short title") << QStringLiteral("销售助理") << false;
    QTest::newRow("long title") << QStringLiteral("华东区域市场部季度经营分析与预算编制数字助理")
                                << true;
}

void SidebarTest::ownerFollowsTheTitle() {
    // " -owner" is drawn right after the title's last glyph, whatever room the line has: no
    // wider blank between them than the labels' spacing and the suffix's leading space.
    QFETCH(QString, title);
    QFETCH(bool, titleCut);
    SidebarRowView view;
    SidebarRow row;
    row.avatar = QStringLiteral("销");
    row.title = title;
    row.ownerSuffix = QStringLiteral("zhang");
    row.preview = QStringLiteral("好的");
    view.setRow(row, false);
    view.resize(280, SidebarRowView::kHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* titleLabel = view.findChild<QLabel*>(QStringLiteral("rowTitle"));
    auto* ownerLabel = view.findChild<QLabel*>(QStringLiteral("rowOwner"));
    QVERIFY(titleLabel && ownerLabel);
    QCOMPARE(titleLabel->text().endsWith(QStringLiteral("…")), titleCut);
    const QImage drawn = view.grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    const QRect band = titleLabel->geometry();
    const QColor background = drawn.pixelColor(QPoint(view.width() - 4, band.center().y()) * ratio);
    QList<int> inked; // the columns of the title's line with any stroke
    for (int x = band.left(); x < view.width() - 12; ++x) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            const QColor pixel = drawn.pixelColor(QPoint(x, y) * ratio);
            if (std::abs(pixel.lightness() - background.lightness()) > 40) {
                inked << x;
                break;
            }
        }
    }
    QVERIFY(!inked.isEmpty());
    // The owner is drawn: strokes inside its label.
    const QRect owner = ownerLabel->geometry();
    QVERIFY(std::any_of(inked.begin(), inked.end(),
                        [&](int x) { return x > owner.left() && x < owner.right(); }));
    int widestBlank = 0;
    for (int i = 1; i < inked.size(); ++i)
        widestBlank = std::max(widestBlank, inked[i] - inked[i - 1] - 1);
    // A cut title may leave up to a glyph's width unused at its end.
    const int slack =
        titleCut ? titleLabel->fontMetrics().horizontalAdvance(QStringLiteral("经")) : 0;
    QVERIFY2(widestBlank <= 12 + slack, qPrintable(QString::number(widestBlank)));
}

void SidebarTest::ownerStartsWhereTheShownTitleEnds_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("width");
    const QString longTitle = QStringLiteral("华东区域市场部季度经营分析与预算编制数字助理");
    QTest::newRow("short title") << QStringLiteral("销售助理") << QStringLiteral("zhang") << 280;
    QTest::newRow("short title, latin") << QStringLiteral("HR bot") << QStringLiteral("li") << 300;
    // A cut title leaves a different part of a glyph unused at each width.
    for (const int width : {236, 241, 247, 252, 258, 263, 269, 280, 320})
        QTest::addRow("cut title at %d px", width) << longTitle << QStringLiteral("zhang") << width;
    QTest::newRow("cut title, cut owner")
        << longTitle << QStringLiteral("zhangsanfeng.marketing") << 280;
}

void SidebarTest::ownerStartsWhereTheShownTitleEnds() {
    // Whatever part of the title shows, the title's box ends with its last glyph (the "…" of a
    // cut title) and the owner's box begins one spacing after it.
    QFETCH(QString, title);
    QFETCH(QString, owner);
    QFETCH(int, width);
    SidebarRowView view;
    SidebarRow row;
    row.avatar = QStringLiteral("销");
    row.title = title;
    row.ownerSuffix = owner;
    row.preview = QStringLiteral("好的");
    row.time = QStringLiteral("2025-01-06T08:30:00Z");
    view.setRow(row, false);
    view.resize(width, SidebarRowView::kHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* titleLabel = view.findChild<QLabel*>(QStringLiteral("rowTitle"));
    auto* ownerLabel = view.findChild<QLabel*>(QStringLiteral("rowOwner"));
    auto* timeLabel = view.findChild<QLabel*>(QStringLiteral("rowTime"));
    QVERIFY(titleLabel && ownerLabel && timeLabel);
    QVERIFY(ownerLabel->isVisible() && timeLabel->isVisible());
    const int shownEnd = titleLabel->x() + titleLabel->contentsRect().left() +
                         titleLabel->fontMetrics().horizontalAdvance(titleLabel->text());
    const int gap = ownerLabel->x() - shownEnd;
    QVERIFY2(gap >= 0 && gap <= 4 + 2,
             qPrintable(QStringLiteral("%1 px after \"%2\"").arg(gap).arg(titleLabel->text())));
    // Both show on the line, clear of the time.
    QVERIFY(ownerLabel->geometry().right() < timeLabel->x());
    QVERIFY(ownerLabel->width() >
            ownerLabel->fontMetrics().horizontalAdvance(QStringLiteral(" -")));
}

// Each keystroke asks the directory; the reply for "李" comes after the one for "李娜" and is
// dropped, so the hits are those of the text in the field.
void SidebarTest::staleSearchReplyIsDropped() {
    s_->server.on("GET", "/api/directory", [](const RecordedRequest& request) {
        const QString search = request.queryValue(QStringLiteral("search"));
        FakeResponse reply = FakeResponse::json(
            200, Json::array({Json{{"id", demo::kAdminWang}, {"display_name", "我自己"}},
                              Json{{"id", search.size() == 1 ? 8 : demo::kLina},
                                   {"display_name", search.size() == 1 ? "李四" : "李娜"},
                                   {"department", "销售部"}}}));
        if (search == QStringLiteral("李"))
            reply.delayMs = 600;
        return reply;
    });
    QVERIFY(startScreen());
    // Typed one character at a time (keyClicks knows only Latin-1 keys).
    for (const QString& typed : {QStringLiteral("李"), QStringLiteral("娜")})
        QTest::sendKeyEvent(QTest::Click, sidebar()->searchField(), Qt::Key_unknown, typed,
                            Qt::NoModifier);
    QVERIFY(s_->server.waitForRequestsTo("GET", "/api/directory", 2));
    QTRY_VERIFY(rowTitled(QStringLiteral("李娜")) >= 0);
    // The late reply has come and gone.
    QTest::qWait(900);
    QCOMPARE(titles(), QStringList{QStringLiteral("李娜")}); // never the signed-in user
    QCOMPARE(rowLabel(0, "rowPreview")->text(), QStringLiteral("销售部 · 成员"));
    // Clearing the field brings the entry rows back.
    QAction* clear = sidebar()->findChild<QAction*>("sidebarSearchClear");
    QVERIFY(clear && clear->isVisible());
    clear->trigger();
    QTRY_VERIFY(rowTitled(QStringLiteral("同事")) >= 0);
    QVERIFY(!clear->isVisible());
}

void SidebarTest::intelligenceMarkerFollowsTheSeenFile() {
    s_->app->user->username = QStringLiteral("../x");
    s_->chat->intelUnread = Json{{"count", 2}, {"latestAt", "2025-03-01 10:00:00"}};
    QVERIFY(startScreen());
    // Without an intelligence panel the entry is not listed (the workbench's own goes first).
    screen_->setPanelMaker(WorkbenchPanel::intelligence, {});
    QTRY_COMPARE(rowTitled(QStringLiteral("行业情报")), -1);
    screen_->setPanelMaker(WorkbenchPanel::intelligence, [](WorkbenchScreen&) {
        auto* panel = new QLabel(QStringLiteral("情报"));
        panel->setObjectName(QStringLiteral("intelPanel"));
        return panel;
    });
    QTRY_VERIFY(rowTitled(QStringLiteral("行业情报")) >= 0);
    int row = rowTitled(QStringLiteral("行业情报"));
    QTRY_VERIFY(rowLabel(row, "rowMarker") && rowLabel(row, "rowMarker")->isVisible());
    QVERIFY(!rowLabel(row, "rowBadge")->isVisible());

    click(row);
    QTRY_VERIFY(screen_->findChild<QLabel*>("intelPanel") &&
                screen_->findChild<QLabel*>("intelPanel")->isVisible());
    // Written inside the application's directory, under the encoded name.
    const QString file = dirs_->supportDir() + QStringLiteral("/intel_seen_%2E.%2Fx.txt");
    QVERIFY(QFile::exists(file));
    QCOMPARE(QDir(dirs_->root()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(dirs_->supportDir()).entryList(QDir::Files),
             QStringList{QStringLiteral("intel_seen_%2E.%2Fx.txt")});
    QCOMPARE(IntelSeenStore::get(QStringLiteral("../x")),
             std::optional<QString>(QStringLiteral("2025-03-01 10:00:00")));
    QVERIFY(!screen_->state().sidebar().intelHasNew);

    // Back from the panel: an equal time leaves the dot away, a newer one brings it back.
    screen_->state().closeIntel();
    QTRY_VERIFY(sidebar()->isVisible());
    QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    QVERIFY(!screen_->state().sidebar().intelHasNew);
    s_->chat->intelUnread = Json{{"count", 1}, {"latestAt", "2025-03-02 08:00:00"}};
    QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    row = rowTitled(QStringLiteral("行业情报"));
    QTRY_VERIFY(rowLabel(row, "rowMarker") && rowLabel(row, "rowMarker")->isVisible());
    // An empty newest time never shows the dot.
    s_->chat->intelUnread = Json{{"count", 0}, {"latestAt", ""}};
    QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    QTRY_VERIFY(!screen_->state().sidebar().intelHasNew);
}

void SidebarTest::intelligenceEntryOutlastsAFailure_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("bad gateway") << 502 << QByteArray("Bad Gateway");
    QTest::newRow("a proxy's page") << 200 << QByteArray("<html><body>维护中</body></html>");
    QTest::newRow("refused") << 200 << QByteArray(R"({"error":"情报额度已用完"})");
}

// A failed count is no answer: the entry keeps its time (its place in the list) and its dot.
void SidebarTest::intelligenceEntryOutlastsAFailure() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    bool failing = false;
    QString latest = QStringLiteral("2025-03-01 10:00:00");
    s_->server.on("GET", "/api/intel/unread", [&](const RecordedRequest&) {
        if (failing)
            return FakeResponse::raw(status, body);
        return FakeResponse::json(200, Json{{"count", 2}, {"latestAt", latest.toStdString()}});
    });
    QVERIFY(startScreen());
    const SidebarState& state = screen_->state().sidebar();
    QTRY_COMPARE(state.latestIntelAt, latest);
    QVERIFY(state.intelHasNew);
    failing = true;
    const int before = s_->requestCount("GET", "/api/intel/unread");
    QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    QTRY_VERIFY(s_->requestCount("GET", "/api/intel/unread") > before);
    QTest::qWait(50);
    QCOMPARE(state.latestIntelAt, latest);
    QVERIFY(state.intelHasNew);
    // The next answer counts.
    failing = false;
    latest = QStringLiteral("2025-03-02 08:00:00");
    QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    QTRY_COMPARE(state.latestIntelAt, latest);
}

void SidebarTest::seenFileNamesStayInTheDirectory_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("part");
    QTest::newRow("plain") << "admin"
                           << "admin";
    QTest::newRow("with a dot and an at") << "li.na@star"
                                          << "li.na@star";
    QTest::newRow("chinese") << "王管理"
                             << "王管理";
    QTest::newRow("up a folder") << "../x"
                                 << "%2E.%2Fx";
    QTest::newRow("backslash") << "..\\x"
                               << "%2E.%5Cx";
    QTest::newRow("hidden") << ".hidden"
                            << "%2Ehidden";
    QTest::newRow("control character") << "a\nb"
                                       << "a%0Ab";
    QTest::newRow("percent stays apart from an encoding") << "%2E"
                                                          << "%252E";
    QTest::newRow("empty") << ""
                           << "";
}

void SidebarTest::seenFileNamesStayInTheDirectory() {
    QFETCH(QString, username);
    QFETCH(QString, part);
    QCOMPARE(IntelSeenStore::fileNamePart(username), part);
    const QString file = IntelSeenStore::file(username);
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(dirs_->supportDir()).absoluteFilePath());
    IntelSeenStore::set(username, QStringLiteral(" 2025-01-01 "));
    QCOMPARE(IntelSeenStore::get(username), std::optional<QString>(QStringLiteral("2025-01-01")));
    // A long name stays under the file name limit and apart from its neighbours.
    const QString longName(300, QLatin1Char('a'));
    QVERIFY(IntelSeenStore::fileNamePart(longName).toUtf8().size() < 200);
    QVERIFY(IntelSeenStore::fileNamePart(longName) !=
            IntelSeenStore::fileNamePart(longName + QLatin1Char('b')));
}

void SidebarTest::receptionEntryShowsTheWaitingVisitors() {
    const Json pending = Json{{"needs_human", true}};
    s_->server.on("GET", "/api/reception/queue", [&](const RecordedRequest&) {
        return FakeResponse::json(
            200,
            Json{{"isReceptionist", true},
                 {"items",
                  Json::array(
                      {Json{{"id", "a"},
                            {"needs_human", true},
                            {"updated_at", "2025-03-01 09:00:00"}},
                       Json{{"id", "b"}, {"status", "new"}, {"updated_at", "2025-03-01 11:00:00"}},
                       Json{{"id", "c"}, {"needs_human", 1}},
                       Json{{"id", "d"}, {"status", "closed"}}})}});
    });
    showWithReceptionPanel();
    // The row's place moves while the lists, the queue and the intelligence count come in:
    // it is looked up again at every read.
    QTRY_VERIFY(!screen_->state().lists().listsLoading);
    const auto reception = [this] { return rowTitled(QStringLiteral("官网接待")); };
    QTRY_VERIFY(reception() >= 0);
    QTRY_VERIFY(rowLabel(reception(), "rowBadge"));
    QTRY_COMPARE(rowLabel(reception(), "rowPreview")->text(), QStringLiteral("3 个访客待接待"));
    // A row is bound before the list shows it.
    QTRY_VERIFY(rowLabel(reception(), "rowBadge")->isVisible());
    const int row = reception();
    QCOMPARE(rowLabel(row, "rowBadge")->text(), QStringLiteral("3"));
    QCOMPARE(sidebar()->list()->rows().at(row).time, QStringLiteral("2025-03-01 11:00:00"));
    click(row);
    QTRY_VERIFY(screen_->findChild<QLabel*>("receptionPanel") &&
                screen_->findChild<QLabel*>("receptionPanel")->isVisible());
}

void SidebarTest::receptionEntryOutlastsAnOutage_data() {
    QTest::addColumn<QString>("outage"); // how the server fails
    QTest::addColumn<bool>("atStart");   // already failing when the workbench starts
    for (const char* outage : {"stopped", "bad gateway", "a proxy's page"}) {
        QTest::addRow("%s", outage) << QString::fromLatin1(outage) << false;
        QTest::addRow("%s at start", outage) << QString::fromLatin1(outage) << true;
    }
}

// The server goes away for longer than the retries (1 + 2 + 4 s, a tenth here) and comes back:
// the receptionist's entry keeps what it showed and is asked again on the refresh, which
// brings the visitors now waiting. Only an answer tells the user is no receptionist.
void SidebarTest::receptionEntryOutlastsAnOutage() {
    QFETCH(QString, outage);
    QFETCH(bool, atStart);
    bool failing = atStart && outage != QLatin1String("stopped");
    int waiting = 3;
    s_->server.on("GET", "/api/reception/queue", [&](const RecordedRequest&) {
        if (failing && outage == QLatin1String("bad gateway"))
            return FakeResponse::text(502, "Bad Gateway");
        if (failing)
            return FakeResponse::text(200, "<html><body>维护中</body></html>");
        Json items = Json::array();
        for (int i = 0; i < waiting; ++i)
            items.push_back(Json{{"id", QString::number(i).toStdString()}, {"needs_human", true}});
        return FakeResponse::json(200, Json{{"isReceptionist", true}, {"items", items}});
    });
    const auto preview = [this]() -> QString {
        const int row = rowTitled(QStringLiteral("官网接待"));
        QLabel* label = row >= 0 ? rowLabel(row, "rowPreview") : nullptr;
        return label ? label->text() : QStringLiteral("(no entry)");
    };
    const auto asked = [this] { return s_->requestCount("GET", "/api/reception/queue"); };
    const auto goDown = [&] {
        if (outage == QLatin1String("stopped"))
            s_->server.close();
        failing = true;
    };
    const auto comeBack = [&] {
        failing = false;
        if (outage == QLatin1String("stopped"))
            QVERIFY(s_->server.reopen());
    };

    if (!atStart) {
        showWithReceptionPanel();
        QTRY_COMPARE(preview(), QStringLiteral("3 个访客待接待"));
        goDown();
    } else if (outage == QLatin1String("stopped")) {
        s_->server.close();
        showWithReceptionPanel();
    } else {
        showWithReceptionPanel();
    }
    // Down through two refreshes at least (a tick is 1 s here), each with all its retries.
    if (outage == QLatin1String("stopped")) {
        QTest::qWait(2500);
    } else {
        const int before = asked();
        QTRY_VERIFY_WITH_TIMEOUT(asked() >= before + 2, 5000);
    }
    QCOMPARE(preview(), atStart ? QStringLiteral("(no entry)") : QStringLiteral("3 个访客待接待"));

    waiting = 2;
    comeBack();
    const int down = asked();
    // Back within a tick (and what remains of a call's retries; the rest is a busy machine's).
    QTRY_COMPARE_WITH_TIMEOUT(preview(), QStringLiteral("2 个访客待接待"), 3000);
    QVERIFY(asked() > down);
}

void SidebarTest::arrowKeysMoveAndOpen() {
    QVERIFY(startScreen());
    SidebarRowList* list = sidebar()->list();
    list->setFocus();
    const QList<SidebarRow> rows = list->rows();
    QVERIFY(rows.size() >= 4 && !rows.first().entry); // the newest employee first
    // Down from nothing: the first row is highlighted and opened.
    QTest::keyClick(list, Qt::Key_Down);
    QTRY_VERIFY(screen_->state().conversation().de &&
                screen_->state().conversation().de->id == rows.first().id);
    QTRY_VERIFY(list->isHighlighted(0));
    // A held key counts once.
    QTest::keyEvent(QTest::KeyAction::Press, list, Qt::Key_Down, {}, -1);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(list, &repeat);
    QCOMPARE(keyboardRow(), 1);
    // Walking onto an entry row only highlights it.
    const int entry = rowTitled(QStringLiteral("同事"));
    while (keyboardRow() < entry)
        QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(screen_->state().lists().pane, PaneMode::main);
    QTRY_VERIFY(list->isHighlighted(entry));
    QTest::keyClick(list, Qt::Key_Return); // Enter does not open an entry either
    QCOMPARE(screen_->state().lists().pane, PaneMode::main);
    // Up at the top stays; Enter opens the highlighted conversation.
    for (int i = 0; i < rows.size() + 2; ++i)
        QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(keyboardRow(), 0);
    QTRY_VERIFY(list->isHighlighted(0));
    // A conversation opened elsewhere (a group, not listed here) takes the highlight along:
    // Enter has nothing to open, and Down starts from the top again.
    QCoro::waitFor(screen_->state().selectGroup(
        WorkbenchSession::group(screen_->state(), demo::kStarProjectGroup)));
    QTRY_VERIFY(!list->isHighlighted(0));
    QCOMPARE(keyboardRow(), -1);
    QTest::keyClick(list, Qt::Key_Enter);
    QCOMPARE(screen_->state().conversation().kind, ConvKind::group);
    QTest::keyClick(list, Qt::Key_Down);
    QTRY_VERIFY(screen_->state().conversation().de &&
                screen_->state().conversation().de->id == rows.first().id);
    // Enter opens the highlighted conversation again.
    const int gen = screen_->state().conversation().gen;
    QTest::keyClick(list, Qt::Key_Enter);
    QTRY_COMPARE(screen_->state().conversation().gen, gen + 1);
    // A tap on an entry row opens it and gives the highlight back to the open conversation.
    click(rowTitled(QStringLiteral("同事")));
    QTRY_COMPARE(screen_->state().lists().pane, PaneMode::colleagues);
    QCOMPARE(screen_->state().sidebar().navRowKey, QString());
    QToolButton* back = screen_->topBar()->findChild<QToolButton*>("topBarBack");
    QTRY_VERIFY(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_COMPARE(screen_->state().lists().pane, PaneMode::main);
    QTRY_VERIFY(!back->isVisible());
}

void SidebarTest::highlightLeavesAnEntryRowForAConversationOpenedElsewhere_data() {
    QTest::addColumn<QString>("from");
    QTest::newRow("the task detail") << QStringLiteral("task");
    QTest::newRow("the inbox") << QStringLiteral("inbox");
}

// The arrow keys leave the highlight on an entry row (同事); a conversation is then opened by
// another way: the highlight goes to the open conversation's row (none when the pane lists no
// row of it), and the arrow keys go on from there.
void SidebarTest::highlightLeavesAnEntryRowForAConversationOpenedElsewhere() {
    QFETCH(QString, from);
    QVERIFY(startScreen());
    SidebarRowList* list = sidebar()->list();
    list->setFocus();
    const int entry = rowTitled(QStringLiteral("同事"));
    QVERIFY(entry >= 2);
    while (keyboardRow() < entry)
        QTest::keyClick(list, Qt::Key_Down);
    QTRY_COMPARE(drawnHighlights(), QList<int>{entry});
    const SidebarRow first = list->rows().first();
    QCOMPARE(first.target, SidebarTarget::de);
    QVERIFY(screen_->state().conversation().de->id != first.id); // the walk went on past it

    WorkbenchScreenState& state = screen_->state();
    if (from == QLatin1String("task")) {
        QCoro::waitFor(state.openTaskSession(first.id));
        QTRY_VERIFY(state.conversation().de && state.conversation().de->id == first.id);
    } else {
        state.openDMByConv(demo::kLinaChat); // a colleague chat: no row of the main pane
        QTRY_VERIFY(state.conversation().peer &&
                    state.conversation().peer->conversationId == demo::kLinaChat);
    }
    QCOMPARE(keyboardRow(), -1);
    const QList<int> open = from == QLatin1String("task")
                                ? QList<int>{sidebar()->rowOf(ConvKind::de, first.id)}
                                : QList<int>{};
    QTRY_COMPARE(drawnHighlights(), open);
    QVERIFY(!list->isHighlighted(entry));

    // Down goes on from the open conversation's row, or from the top.
    QTest::keyClick(list, Qt::Key_Down);
    const int next = open.isEmpty() ? 0 : open.first() + 1;
    QCOMPARE(keyboardRow(), next);
    QTRY_COMPARE(drawnHighlights(), QList<int>{next});
}

namespace {
// What moves the tapped conversation's row.
enum class Reorder { reply, gradeKeepsIt, gradeHidesIt };
} // namespace

void SidebarTest::highlightFollowsTheOpenConversation_data() {
    QTest::addColumn<int>("reorder");
    QTest::newRow("a reply moves the employee to the top") << int(Reorder::reply);
    QTest::newRow("another grade moves the assistant") << int(Reorder::gradeKeepsIt);
    QTest::newRow("another grade hides the teacher") << int(Reorder::gradeHidesIt);
}

// A tap opens a row; when the rows are built again in another order, the highlight stays on the
// open conversation (none when its row is gone), and the arrow keys go on from there.
void SidebarTest::highlightFollowsTheOpenConversation() {
    QFETCH(int, reorder);
    const Reorder how = Reorder(reorder);
    qint64 tapped = 0;
    if (how == Reorder::reply) {
        // The demo's employees; the one furthest down replies.
        QVERIFY(startScreen());
        const QList<SidebarRow>& rows = sidebar()->list()->rows();
        for (const SidebarRow& row : rows) {
            if (row.target == SidebarTarget::de)
                tapped = row.id;
        }
        QVERIFY(sidebar()->rowOf(ConvKind::de, tapped) > 0);
        s_->chat->replies[tapped] = FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    } else {
        s_->app->edition = QStringLiteral("education");
        const auto teacher = [](qint64 id, const char* name, const char* grade,
                                const char* lastAt) {
            return Json{{"id", id}, {"name", name}, {"grade", grade}, {"last_at", lastAt}};
        };
        s_->chat->digitalEmployees = {teacher(1, "高一数学老师", "高一", "2025-03-01 11:00:00"),
                                      teacher(2, "初二语文老师", "初二", "2025-03-01 09:00:00"),
                                      teacher(3, "初二英语老师", "初二", "2025-03-01 13:00:00"),
                                      teacher(5, "初二物理老师", "初二", "2025-03-01 12:00:00"),
                                      Json{{"id", 4},
                                           {"name", "学习助手"},
                                           {"is_platform_assistant", true},
                                           {"last_at", "2025-03-01 10:00:00"}}};
        prefs_->preferences().setString(QStringLiteral("wbGrade"), QStringLiteral("高一"));
        QVERIFY(startScreen());
        QCOMPARE(titles(), (QStringList{"高一数学老师", "学习助手"}));
        tapped = how == Reorder::gradeKeepsIt ? 4 : 1;
    }
    const int before = sidebar()->rowOf(ConvKind::de, tapped);
    click(before);
    QTRY_VERIFY(screen_->state().conversation().de &&
                screen_->state().conversation().de->id == tapped);
    QTRY_COMPARE(drawnHighlights(), QList<int>{before});

    if (how == Reorder::reply) {
        QTRY_VERIFY(!screen_->state().conversation().loadingHistory);
        screen_->state().setComposerText(QStringLiteral("在吗"));
        QCoro::waitFor(screen_->state().send());
        QTRY_COMPARE(sidebar()->rowOf(ConvKind::de, tapped), 0);
    } else {
        screen_->state().gradeAndTrack().setGrade(QStringLiteral("初二"));
        QTRY_COMPARE(titles(),
                     (QStringList{"初二英语老师", "初二物理老师", "学习助手", "初二语文老师"}));
    }
    const int open = sidebar()->rowOf(ConvKind::de, tapped);
    QCOMPARE(open >= 0, how != Reorder::gradeHidesIt);
    const QList<int> highlighted = open >= 0 ? QList<int>{open} : QList<int>{};
    QTRY_COMPARE(drawnHighlights(), highlighted);
    QList<int> marked;
    for (int i = 0; i < sidebar()->list()->count(); ++i) {
        if (sidebar()->list()->isHighlighted(i))
            marked << i;
    }
    QCOMPARE(marked, highlighted);

    // Down goes on from the open conversation's row (from the top when it is gone): the next
    // conversation opens, an entry row is only highlighted.
    const int next = open + 1;
    const SidebarRow after = sidebar()->list()->rows().at(next);
    sidebar()->list()->setFocus();
    QTest::keyClick(sidebar()->list(), Qt::Key_Down);
    if (after.entry) {
        QTRY_COMPARE(drawnHighlights(), QList<int>{next});
        QCOMPARE(screen_->state().conversation().de->id, tapped);
    } else {
        QCOMPARE(after.target, SidebarTarget::de);
        QTRY_VERIFY(screen_->state().conversation().de &&
                    screen_->state().conversation().de->id == after.id);
        QTRY_COMPARE(drawnHighlights(), QList<int>{sidebar()->rowOf(ConvKind::de, after.id)});
    }
}

void SidebarTest::gradeAndTrackFilterTheTeachers() {
    prefs_->preferences().setString(QStringLiteral("wbTrack"), QStringLiteral("文科"));
    s_->app->edition = QStringLiteral("education");
    const auto teacher = [](qint64 id, const char* name, const char* grade, const char* track) {
        return Json{{"id", id}, {"name", name}, {"grade", grade}, {"track", track}};
    };
    s_->chat->digitalEmployees = {teacher(1, "高一数学老师", "高一", ""),
                                  teacher(2, "高一历史老师", "高一", "文科"),
                                  teacher(3, "初二英语老师", "初二", "")};
    s_->chat->digitalEmployees.first()["grade"] = "高一";
    prefs_->preferences().setString(QStringLiteral("wbGrade"), QStringLiteral("高一"));
    QVERIFY(startScreen());
    auto* grade = screen_->topBar()->findChild<QComboBox*>("gradeSelector");
    auto* track = screen_->topBar()->findChild<QComboBox*>("trackSelector");
    QCOMPARE(grade->currentText(), QStringLiteral("高一"));
    QVERIFY(track->isVisible());
    QCOMPARE(track->currentText(), QStringLiteral("文科"));
    QCOMPARE(titles(), QStringList{QStringLiteral("高一历史老师")});

    // Choosing 初二 (by the keyboard, as a user picks an entry) hides the track.
    grade->setFocus();
    while (grade->currentText() != QStringLiteral("初二"))
        QTest::keyClick(grade, Qt::Key_Up);
    QTRY_COMPARE(titles(), QStringList{QStringLiteral("初二英语老师")});
    QVERIFY(!track->isVisible());
    QCOMPARE(prefs_->preferences().getString(QStringLiteral("wbGrade")),
             std::optional<QString>(QStringLiteral("初二")));
    // Back to 高一: the track chosen before applies again; 理科 shows the teacher without one.
    while (grade->currentText() != QStringLiteral("高一"))
        QTest::keyClick(grade, Qt::Key_Down);
    QTRY_VERIFY(track->isVisible());
    QCOMPARE(track->currentText(), QStringLiteral("文科"));
    track->setFocus();
    QTest::keyClick(track, Qt::Key_Up);
    QTRY_COMPARE(titles(), QStringList{QStringLiteral("高一数学老师")});
    QCOMPARE(prefs_->preferences().getString(QStringLiteral("wbTrack")),
             std::optional<QString>(QStringLiteral("理科")));

    // The grade and track go with every message to a teacher.
    QCoro::waitFor(screen_->state().selectDE(WorkbenchSession::de(screen_->state(), 1)));
    screen_->state().setComposerText(QStringLiteral("讲讲函数"));
    QCoro::waitFor(screen_->state().send());
    QTRY_VERIFY(!s_->server.requestsTo("POST", "/api/chat").isEmpty());
    const Json body = *s_->server.requestsTo("POST", "/api/chat").last().json();
    QCOMPARE(textAt(body, "grade"), QStringLiteral("高一"));
    QCOMPARE(textAt(body, "track"), QStringLiteral("理科"));
}

// A stored grade outside the list is used as it is (sent and filtered by) and shown as an extra
// entry, so the selector never shows another grade than the one in use.
void SidebarTest::storedGradeOutsideTheListShowsAsUsed() {
    prefs_->preferences().setString(QStringLiteral("wbGrade"), QStringLiteral("大一"));
    prefs_->preferences().setString(QStringLiteral("wbTrack"), QStringLiteral("艺术"));
    s_->app->edition = QStringLiteral("education");
    QVERIFY(startScreen());
    auto* grade = screen_->topBar()->findChild<QComboBox*>("gradeSelector");
    auto* track = screen_->topBar()->findChild<QComboBox*>("trackSelector");
    QCOMPARE(screen_->state().edu().grade, QStringLiteral("大一"));
    QCOMPARE(grade->currentText(), QStringLiteral("大一"));
    QCOMPARE(grade->count(), 13); // the twelve grades and the stored one
    QVERIFY(!track->isVisible()); // not a senior grade
    // Choosing a listed grade moves on; the extra entry goes with it.
    grade->setFocus();
    QTest::keyClick(grade, Qt::Key_Up);
    QTRY_COMPARE(screen_->state().edu().grade, QStringLiteral("高三"));
    QTRY_COMPARE(grade->count(), 12);
    QTRY_VERIFY(track->isVisible());
    QCOMPARE(track->currentText(), QStringLiteral("艺术"));
    QCOMPARE(track->count(), 3);
}

void SidebarTest::topBarControlsFollowEditionAndPanels_data() {
    QTest::addColumn<bool>("education");
    QTest::addColumn<bool>("panels");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("enterprise, panels taken away") << false << false << QStringList{};
    QTest::newRow("enterprise with panels")
        << false << true << QStringList{"approvalsButton", "taskBoardButton", "inboxButton"};
    QTest::newRow("education with panels")
        << true << true << QStringList{"gradeBox", "dashboardButton", "subjectDashboardButton"};
}

void SidebarTest::topBarControlsFollowEditionAndPanels() {
    QFETCH(bool, education);
    QFETCH(bool, panels);
    QFETCH(QStringList, shown);
    if (education) {
        s_->app->edition = QStringLiteral("education");
        // In the sales employee's place: the same row opens below.
        s_->chat->digitalEmployees = {Json{{"id", demo::kSalesAssistantXiaolin},
                                           {"name", "高二思想政治老师"},
                                           {"grade", "高二"},
                                           {"track", "文科"}}};
        prefs_->preferences().setString(QStringLiteral("wbTrack"), QStringLiteral("文科"));
    }
    s_->app->user->governance = Json{{"topbar_primary_label", "任务中心"}};
    s_->chat->unreadCount = 120;
    QVERIFY(startScreen());
    for (WorkbenchPanel panel : {WorkbenchPanel::approvals, WorkbenchPanel::taskBoard,
                                 WorkbenchPanel::inbox, WorkbenchPanel::dashboard}) {
        if (panels)
            screen_->setDialogMaker(panel,
                                    [](WorkbenchScreen&, const QString&) { return new QDialog; });
        else
            screen_->setDialogMaker(panel, WorkbenchScreen::DialogMaker());
    }
    QCoro::waitFor(screen_->state().selectDE(
        WorkbenchSession::de(screen_->state(), demo::kSalesAssistantXiaolin)));
    TopBarView* bar = screen_->topBar();
    QStringList visible;
    for (const char* name : {"gradeBox", "approvalsButton", "taskBoardButton", "inboxButton",
                             "dashboardButton", "subjectDashboardButton"}) {
        QWidget* control = bar->findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(control, name);
        QTRY_VERIFY(true);
        if (control->isVisible())
            visible << QLatin1String(name);
    }
    QCOMPARE(visible, shown);
    QCOMPARE(bar->findChild<QToolButton*>("taskBoardButton")->text(), QStringLiteral("任务中心"));
    auto* badge = bar->findChild<QLabel*>("inboxBadge");
    QCOMPARE(badge->text(), QStringLiteral("120")); // no cap
    QCOMPARE(badge->isVisible(), shown.contains(QStringLiteral("inboxButton")));
    if (education) {
        QCOMPARE(bar->currentSubject(), QStringLiteral("politics"));
        QCOMPARE(bar->findChild<QToolButton*>("subjectDashboardButton")->toolTip(),
                 QStringLiteral("政治学情看板"));
        QCOMPARE(bar->findChild<QLabel*>("userSubtitle")->text(),
                 QStringLiteral("AI 学习辅导 · 工作台"));
    }
    // The menu: help and feedback only while its chat can be opened; never a dead entry.
    const auto menuEntries = [bar] {
        QStringList entries;
        for (QAction* action : bar->moreMenu()->actions()) {
            if (!action->isSeparator() && action->isVisible())
                entries << action->data().toString();
        }
        return entries;
    };
    QCOMPARE(menuEntries(), (QStringList{"profile", "pwd", "feedback", "check_update", "about",
                                         "switchAccount", "logout"}));
    screen_->setPanelMaker(WorkbenchPanel::feedback, WorkbenchScreen::PanelMaker());
    QTRY_COMPARE(menuEntries(), (QStringList{"profile", "pwd", "check_update", "about",
                                             "switchAccount", "logout"}));
    QCOMPARE(bar->findChild<QLabel*>("signedInAs")->text(), QStringLiteral("王管理"));
    QCOMPARE(bar->findChild<QLabel*>("userRole")->text(), QStringLiteral("管理员"));
}

void SidebarTest::inboxBadgeNeverCoversTheWord_data() {
    QTest::addColumn<qint64>("first"); // the count the bar opens with
    QTest::addColumn<qint64>("count"); // the count after a reload of the lists
    for (const qint64 count : {1, 7, 12, 99, 120, 999, 1234})
        QTest::addRow("%lld", static_cast<long long>(count)) << count << count;
    QTest::newRow("grows from 3 to 120 while shown") << qint64(3) << qint64(120);
    QTest::newRow("shrinks from 1234 to 5 while shown") << qint64(1234) << qint64(5);
}

void SidebarTest::inboxBadgeNeverCoversTheWord() {
    // The badge stands whole inside the button, right of "事件": where it is drawn, the button
    // drawn without it has none of the icon's or the word's strokes.
    QFETCH(qint64, first);
    QFETCH(qint64, count);
    s_->chat->unreadCount = first;
    QVERIFY(startScreen());
    auto* button = screen_->topBar()->findChild<QToolButton*>("inboxButton");
    auto* badge = screen_->topBar()->findChild<QLabel*>("inboxBadge");
    QVERIFY(button && badge);
    QTRY_VERIFY(badge->isVisible());
    if (count != first) {
        s_->chat->unreadCount = count;
        QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    }
    QTRY_COMPARE(badge->text(), QString::number(count));
    // Once the bar has laid the button out at its new size.
    QTRY_COMPARE(button->size(), button->sizeHint());
    QVERIFY2(button->rect().contains(badge->geometry()),
             qPrintable(QStringLiteral("badge %1,%2 %3×%4 in a button of %5×%6")
                            .arg(badge->x())
                            .arg(badge->y())
                            .arg(badge->width())
                            .arg(badge->height())
                            .arg(button->width())
                            .arg(button->height())));
    QVERIFY(badge->contentsRect().width() >= badge->fontMetrics().horizontalAdvance(badge->text()));
    // Over white: the button leaves its background transparent.
    const auto drawn = [button] {
        const QImage grabbed = button->grab().toImage();
        QImage image(grabbed.size(), QImage::Format_RGB32);
        image.setDevicePixelRatio(grabbed.devicePixelRatio());
        image.fill(Qt::white);
        QPainter(&image).drawImage(0, 0, grabbed);
        return image;
    };
    badge->hide();
    const QImage without = drawn();
    badge->show();
    const qreal ratio = without.devicePixelRatio();
    const QRect under(badge->geometry().topLeft() * ratio, badge->geometry().size() * ratio);
    int strokes = 0;
    QStringList covered;
    for (int y = 0; y < without.height(); ++y) {
        for (int x = 0; x < without.width(); ++x) {
            const QColor pixel = without.pixelColor(x, y);
            if (std::min({pixel.red(), pixel.green(), pixel.blue()}) > 255 - 48)
                continue;
            ++strokes;
            if (under.contains(x, y))
                covered << QStringLiteral("(%1,%2)").arg(x).arg(y);
        }
    }
    QVERIFY(strokes > 0);
    QVERIFY2(covered.isEmpty(), qPrintable(QStringLiteral("%1 stroke pixels under \"%2\": %3")
                                               .arg(covered.size())
                                               .arg(badge->text())
                                               .arg(covered.mid(0, 8).join(QLatin1Char(' ')))));
}

void SidebarTest::closingAPanelDialogReloadsTheListsOnce() {
    QVERIFY(startScreen());
    // The refresh (every second at this time scale) would reload the lists too.
    QVERIFY(WorkbenchSession::stopPeriodicRefresh(screen_->state()));
    QPointer<QDialog> opened;
    screen_->setDialogMaker(WorkbenchPanel::approvals, [&](WorkbenchScreen&, const QString&) {
        opened = new QDialog;
        return opened.data();
    });
    auto* button = screen_->topBar()->findChild<QToolButton*>("approvalsButton");
    QTRY_VERIFY(button->isVisible());
    const int before = s_->requestCount("GET", "/api/chat/digital-employees");
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(opened && opened->isVisible());
    // Another dialog on top is not the one that closes.
    auto* other = new QDialog(screen_.get());
    other->setAttribute(Qt::WA_DeleteOnClose);
    other->open();
    opened->reject();
    QTRY_VERIFY(!opened);
    QVERIFY(other->isVisible());
    QTRY_COMPARE(s_->requestCount("GET", "/api/chat/digital-employees"), before + 1);
    QTest::qWait(100);
    QCOMPARE(s_->requestCount("GET", "/api/chat/digital-employees"), before + 1);
    QVERIFY(screen_->messageBar() && !screen_->state().lists().listsLoading); // quiet
    other->close();
}

// "📣 帮助和反馈": a spinner over the whole workbench while a new support session is asked for,
// then the feedback chat; a failure says so and the workbench comes back.
void SidebarTest::helpAndFeedbackOpensAFreshSession() {
    int sessions = 0;
    s_->server.on("POST", "/api/feedback/session", [&](const RecordedRequest&) {
        ++sessions;
        FakeResponse reply =
            sessions == 1 ? FakeResponse::json(200, Json{{"sessionId", 77}, {"token", "guest"}})
                          : FakeResponse::json(500, Json{{"error", "暂不可用"}});
        reply.delayMs = 150;
        return reply;
    });
    QVERIFY(startScreen());
    screen_->setPanelMaker(WorkbenchPanel::feedback, [](WorkbenchScreen& screen) {
        auto* panel =
            new QLabel(QString::number(screen.state().panels().feedbackSession->sessionId));
        panel->setObjectName(QStringLiteral("feedbackPanel"));
        return panel;
    });
    QAction* entry = nullptr;
    for (QAction* action : screen_->topBar()->moreMenu()->actions()) {
        if (action->data().toString() == QLatin1String("feedback"))
            entry = action;
    }
    QVERIFY(entry);
    QTRY_VERIFY(entry->isVisible());
    QCOMPARE(entry->text(), QStringLiteral("📣 帮助和反馈"));
    entry->trigger();
    QTRY_COMPARE(screen_->state().body(), WorkbenchBody::feedbackOpening);
    QTRY_VERIFY(screen_->findChild<QLabel*>("feedbackPanel") &&
                screen_->findChild<QLabel*>("feedbackPanel")->isVisible());
    QCOMPARE(screen_->findChild<QLabel*>("feedbackPanel")->text(), QStringLiteral("77"));
    // While it is open the entry does nothing; closed, the next opening asks anew.
    entry->trigger();
    QTest::qWait(300);
    QCOMPARE(sessions, 1);
    screen_->state().feedback().close();
    QTRY_VERIFY(sidebar()->isVisible());
    entry->trigger();
    QTRY_COMPARE(screen_->messageBar()->text(),
                 QStringLiteral(R"(打开帮助和反馈失败：HTTP 500: {"error":"暂不可用"})"));
    QCOMPARE(sessions, 2);
    QTRY_VERIFY(sidebar()->isVisible());
    QCOMPARE(screen_->state().body(), WorkbenchBody::main);
}

// Times relative to now follow the clock while they are shown: the row's "刚刚" and the
// bubble's hour and minute of today, once the day has turned.
void SidebarTest::relativeTimesFollowTheClock() {
    Clock::setTimeZone(QTimeZone::utc());
    const auto at = [](int day, int hour, int minute, int second) {
        const QDateTime when(QDate(2026, 3, day), QTime(hour, minute, second), QTimeZone::utc());
        return [ms = when.toMSecsSinceEpoch()] { return ms * 1000; };
    };
    Clock::setSource(at(2, 23, 59, 30));
    s_->chat->digitalEmployees[1]["last_at"] = "2026-03-02T23:59:10Z";
    for (Json& message : s_->chat->historyOf("de", demo::kSalesSession))
        message["created_at"] = "2026-03-02T23:50:00Z";
    QVERIFY(startScreen());
    QVERIFY(WorkbenchSession::stopPeriodicRefresh(screen_->state())); // no reload redraws them
    const int row = rowTitled(QStringLiteral("销售助理·小林"));
    QVERIFY(row >= 0);
    QTRY_VERIFY(rowLabel(row, "rowTime"));
    QCOMPARE(rowLabel(row, "rowTime")->text(), QStringLiteral("刚刚"));
    QCoro::waitFor(screen_->state().selectDE(
        WorkbenchSession::de(screen_->state(), demo::kSalesAssistantXiaolin)));
    const auto bubbleTimes = [&] {
        QStringList out;
        for (BubbleBlock* block : screen_->findChildren<BubbleBlock*>())
            out << block->timeLine()->text();
        return out;
    };
    QTRY_COMPARE(bubbleTimes(), (QStringList{"23:50", "23:50"}));

    Clock::setSource(at(3, 0, 0, 20));
    QCOMPARE(rowLabel(row, "rowTime")->text(), QStringLiteral("昨天"));
    QCOMPARE(bubbleTimes(), (QStringList{"03-02 23:50", "03-02 23:50"}));
}

QTEST_MAIN(SidebarTest)
#include "tst_sidebar.moc"
