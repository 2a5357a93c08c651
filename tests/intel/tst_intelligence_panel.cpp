/*
 * Drives the whole intelligence panel against a fake server loaded with demo cards. It covers
 * loading by category, local search, opening and marking read, bookmarks, source links, empty and
 * failed loads, teardown while a reply is held, reuse of built items across polls, lazy building
 * of a long feed, and relative times that follow the clock. init builds a fresh session, fake API
 * and recording URL launcher before each slot, and start then creates the panel on the session's
 * client or a given one. cleanup destroys the panel first, then resets the clock, the fake API and
 * the session, and unsets the launcher last.
 */
#include "api/api_client.h"
#include "intel/intel_card_item.h"
#include "intel/intelligence_panel.h"
#include "intel/intelligence_panel_model.h"
#include "panels/card_list.h"
#include "platform/clock.h"
#include "platform/native_services.h"
#include "platform/url_launcher.h"
#include "support/demo_ids.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "support/held_replies.h"
#include "support/refused_port.h"
#include "ui/elided_text.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include <qcorotask.h>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The feed path as the fake server matches it; the raw target seen on the wire carries the
// /torvane prefix, as the category test checks.
const QString kCards = QStringLiteral("/api/intel/cards");

} // namespace

class IntelligencePanelTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void categorySwitchKeepsItsListAgainstALateReply();
    void searchFiltersLocallyAndClears();
    void openMarksReadAndFollowsPolls();
    void lastTappedCardIsShown();
    void bookmarkFromListAndSourceLinkOnlyForWebAddresses();
    void loadsWithoutCardsSayWhy_data();
    void loadsWithoutCardsSayWhy();
    void failedReloadKeepsTheCardsAndSaysSo();
    void closingWhileALoadIsHeldChangesNothing();
    void pollThatChangesNothingBuildsNoItem();
    void longFeedBuildsWhatComesIntoView();
    void cardTimesFollowTheClock();
    void cardTimesMoveAtTheirOwnAge();
    void detailSummaryLinesStandApart();
    void detailPageScrollsByDragging();

private:
    // An empty api means the panel uses the session's own client.
    bool start(const std::shared_ptr<ApiClient>& api = {});
    IntelCardItem* itemWithId(qint64 id) const;
    QList<qint64> shownIds() const;
    // Waits while the list builds the cards around the view, a few per turn of the event loop.
    void settleList() const;
    FakeResponse cardsReply(const RecordedRequest& request) const;
    int cardRequests(const QString& category) const;
    bool showsDetail() const;

    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<FakePanelApi> panel_;
    std::unique_ptr<IntelligencePanel> screen_;
    // NativeServices owns the launcher; this pointer only reads what was opened and is valid until
    // cleanup.
    RecordingUrlLauncher* launcher_ = nullptr;
    // Counts calls of the panel's back callback, so a test can tell the panel's own back from the
    // detail view's back.
    int backs_ = 0;
};

void IntelligencePanelTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    panel_ = std::make_unique<FakePanelApi>(s_->server);
    panel_->loadDemoData();
    // The launcher is handed to NativeServices, and the raw pointer is kept before the move
    // empties the unique_ptr.
    auto launcher = std::make_unique<RecordingUrlLauncher>();
    launcher_ = launcher.get();
    NativeServices::setUrlLauncher(std::move(launcher));
    backs_ = 0;
}

void IntelligencePanelTest::cleanup() {
    // The panel is destroyed before the fake API and session it talks to.
    screen_.reset();
    Clock::setSource({});
    panel_.reset();
    s_.reset();
    NativeServices::setUrlLauncher(nullptr);
    launcher_ = nullptr;
}

bool IntelligencePanelTest::start(const std::shared_ptr<ApiClient>& api) {
    // The back callback only counts; the panel is sized to 1000 by 720, and the result reports
    // whether the window was exposed, for QVERIFY.
    screen_ = std::make_unique<IntelligencePanel>(api ? api : s_->app->api, [this] { ++backs_; });
    screen_->resize(1000, 720);
    screen_->show();
    return QTest::qWaitForWindowExposed(screen_.get());
}

// Linear search over built items; nullptr for a card not built, whether it lies out of view in a
// long feed or is not in the list at all.
IntelCardItem* IntelligencePanelTest::itemWithId(qint64 id) const {
    for (IntelCardItem* item : screen_->items()) {
        if (item->card().id == id)
            return item;
    }
    return nullptr;
}

// Settles first, so the ids are those of built items visible within the panel, in list order.
QList<qint64> IntelligencePanelTest::shownIds() const {
    settleList();
    QList<qint64> ids;
    for (IntelCardItem* item : screen_->items()) {
        if (item->isVisibleTo(screen_.get()))
            ids.append(item->card().id);
    }
    return ids;
}

// Reads itemsBuilt every 20 ms until two reads agree, giving up after 100 rounds, about two
// seconds; starting at -1 makes the first round always wait.
void IntelligencePanelTest::settleList() const {
    int built = -1;
    for (int i = 0; i < 100 && built != screen_->itemsBuilt(); ++i) {
        built = screen_->itemsBuilt();
        QTest::qWait(20);
    }
}

// Serves the demo cards whose category equals the request's category query, or all of them when it
// is absent or empty, as a 200 with an items array.
FakeResponse IntelligencePanelTest::cardsReply(const RecordedRequest& request) const {
    const QString category = request.queryValue(QStringLiteral("category"));
    Json items = Json::array();
    for (const Json& card : panel_->intelCards) {
        if (category.isEmpty() || QString::fromStdString(card.value("category", "")) == category)
            items.push_back(card);
    }
    return FakeResponse::json(200, Json{{"items", items}});
}

// Counts recorded feed GETs whose category query equals category; an empty category counts the
// requests for all.
int IntelligencePanelTest::cardRequests(const QString& category) const {
    int count = 0;
    for (const RecordedRequest& request : s_->server.requestsTo("GET", kCards)) {
        if (request.queryValue(QStringLiteral("category")) == category)
            ++count;
    }
    return count;
}

bool IntelligencePanelTest::showsDetail() const {
    // The detail view counts as shown while its title label exists and is visible.
    auto* title = screen_->findChild<QLabel*>(QStringLiteral("intelDetailTitle"));
    return title && title->isVisible();
}

void IntelligencePanelTest::categorySwitchKeepsItsListAgainstALateReply() {
    // The first load, of "all", is on its way when the user picks "public", whose reply is
    // slower.
    HeldReplies held(s_->server);
    // Only requests without a category, the first load of all, are held until releaseAll; the
    // others are answered after 300 ms.
    held.hold(
        "GET", kCards,
        [this](const RecordedRequest& r) {
            FakeResponse reply = cardsReply(r);
            if (!r.queryValue(QStringLiteral("category")).isEmpty())
                reply.delayMs = 300;
            return reply;
        },
        [](const RecordedRequest& r) {
            return r.queryValue(QStringLiteral("category")).isEmpty();
        });
    QVERIFY(start());
    QTRY_VERIFY(held.pending() >= 1);
    // "all" asks for every card: no category at all, not an empty one.
    QCOMPARE(s_->server.requestsTo("GET", kCards).first().rawTarget,
             QByteArray("/torvane/api/intel/cards"));
    bool otherCategoryShown = false;
    // Flags any change where, loaded and on public, a card of another category is listed, as a
    // late reply for all would cause.
    connect(&screen_->model(), &IntelligencePanelModel::changed, this, [&] {
        for (const IntelCard& card : screen_->model().cards()) {
            if (!screen_->model().loading() &&
                screen_->model().category() == QLatin1String("public") &&
                card.category != QLatin1String("public"))
                otherCategoryShown = true;
        }
    });
    QTest::mouseClick(screen_->findChild<QPushButton*>(QStringLiteral("intelChip_public")),
                      Qt::LeftButton);
    // The chip click shows the spinner at once.
    QVERIFY(screen_->findChild<QWidget*>(QStringLiteral("intelSpinner"))->isVisible());
    // (The poll, every half second at this time scale, may have asked again by now.)
    QTRY_VERIFY(cardRequests(QStringLiteral("public")) >= 1);
    // The reply for all is let go only after public was asked for, so it arrives late.
    held.releaseAll();
    // The public demo cards, and only they, end up listed.
    QTRY_COMPARE(shownIds(), (QList<qint64>{demo::kServicePraiseCard, demo::kManualComplaintCard}));
    // A short wait lets any later change reach the watcher before it is checked.
    QTest::qWait(100);
    QVERIFY(!otherCategoryShown);
    QVERIFY(!screen_->findChild<QWidget*>(QStringLiteral("intelSpinner"))->isVisible());

    // The chip already selected sends nothing and shows no spinner.
    QTest::mouseClick(screen_->findChild<QPushButton*>(QStringLiteral("intelChip_public")),
                      Qt::LeftButton);
    QVERIFY(!screen_->findChild<QWidget*>(QStringLiteral("intelSpinner"))->isVisible());
    QCOMPARE(screen_->model().category(), QStringLiteral("public"));
}

void IntelligencePanelTest::searchFiltersLocallyAndClears() {
    QVERIFY(start());
    QTRY_VERIFY(!screen_->items().isEmpty());
    const QList<qint64> all = shownIds();
    // Counts feed requests so far, to show that typing sends none.
    const qsizetype asked = s_->server.requestsTo("GET", kCards).size();
    auto* search = screen_->findChild<QLineEdit*>(QStringLiteral("intelSearch"));
    auto* clear = screen_->findChild<QAction*>(QStringLiteral("intelSearchClear"));
    QVERIFY(!clear->isVisible());
    QTest::keyClicks(search, QStringLiteral("mes"));
    QCOMPARE(shownIds(), QList<qint64>{demo::kMesPriceCutCard}); // the title says "MES"
    QVERIFY(clear->isVisible());
    QCOMPARE(clear->toolTip(), QStringLiteral("清空"));
    // The field now reads "meszzz", which matches nothing, so the empty label shows.
    QTest::keyClicks(search, QStringLiteral("zzz"));
    QVERIFY(screen_->findChild<QLabel*>(QStringLiteral("intelEmpty"))->isVisible());
    // Filtering asks nothing of the server (polls aside, which are "all" too).
    QVERIFY(s_->server.requestsTo("GET", kCards).size() <= asked + 1);
    // Triggering the clear action empties both the field and the model's query, brings back the
    // full list and hides the action again.
    clear->trigger();
    QCOMPARE(search->text(), QString());
    QCOMPARE(screen_->model().query(), QString());
    QCOMPARE(shownIds(), all);
    QVERIFY(!clear->isVisible());
}

void IntelligencePanelTest::openMarksReadAndFollowsPolls() {
    QVERIFY(start());
    QTRY_VERIFY(itemWithId(demo::kMesPriceCutCard));
    auto* dot = screen_->findChild<QLabel*>(QStringLiteral("intelUnreadDot"));
    QVERIFY(dot->isVisible());
    // Taps the card at (4, 4), the point every card tap in these tests uses.
    QTest::mouseClick(itemWithId(demo::kMesPriceCutCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(showsDetail());
    // Opening sends one read POST for the card, and the detail is already marked read.
    QCOMPARE(
        s_->server
            .requestsTo("POST", QStringLiteral("/api/intel/%1/read").arg(demo::kMesPriceCutCard))
            .size(),
        1);
    QVERIFY(screen_->model().detail()->isRead);
    auto* bookmark = screen_->findChild<QPushButton*>(QStringLiteral("intelDetailBookmark"));
    QCOMPARE(bookmark->text(), QStringLiteral("☆ 收藏"));

    // A poll with a new bookmark flag turns the star; one without the card leaves the view.
    for (Json& card : panel_->intelCards) {
        if (card.value("id", Json()) == Json(demo::kMesPriceCutCard))
            card["isBookmarked"] = true;
    }
    // A quiet load is awaited to its end, so the check does not wait for the next poll.
    QCoro::waitFor(screen_->model().load(IntelligencePanelModel::Load::quiet));
    QTRY_COMPARE(screen_->findChild<QPushButton*>(QStringLiteral("intelDetailBookmark"))->text(),
                 QStringLiteral("★ 已收藏"));
    // The first demo card, the one open, leaves the feed; the detail stays on it with its title.
    panel_->intelCards.erase(panel_->intelCards.begin());
    QCoro::waitFor(screen_->model().load(IntelligencePanelModel::Load::quiet));
    QVERIFY(showsDetail());
    QCOMPARE(screen_->findChild<QLabel*>(QStringLiteral("intelDetailTitle"))->text(),
             QStringLiteral("竞品「云智造」MES 标准版下调报价 15%"));

    // The detail view's back returns to the list without calling the panel's callback.
    QTest::mouseClick(screen_->findChild<QWidget*>(QStringLiteral("intelDetailTopBar"))
                          ->findChild<QAbstractButton*>(QStringLiteral("intelBack")),
                      Qt::LeftButton);
    QVERIFY(!showsDetail());
    QCOMPARE(backs_, 0);

    // Every card read: the red dot goes.
    for (Json& card : panel_->intelCards) {
        // is_read is removed and isRead set, so every card comes back read under one key.
        card.erase("is_read");
        card["isRead"] = true;
    }
    QCoro::waitFor(screen_->model().load(IntelligencePanelModel::Load::quiet));
    QTRY_VERIFY(!dot->isVisible());
    // The panel's own back button calls the callback, once.
    QTest::mouseClick(screen_->findChild<QWidget*>(QStringLiteral("intelTopBar"))
                          ->findChild<QAbstractButton*>(QStringLiteral("intelBack")),
                      Qt::LeftButton);
    QCOMPARE(backs_, 1);
}

void IntelligencePanelTest::lastTappedCardIsShown() {
    QVERIFY(start());
    QTRY_VERIFY(itemWithId(demo::kMesPriceCutCard) && itemWithId(demo::kFactoryPolicyCard));
    HeldReplies held(s_->server);
    // The read POST for the first card is held, so its reply comes after the second tap.
    held.hold("POST", QStringLiteral("/api/intel/%1/read").arg(demo::kMesPriceCutCard),
              [](const RecordedRequest&) {
                  return FakeResponse::json(200, Json{{"ok", true}});
              });
    QTest::mouseClick(itemWithId(demo::kMesPriceCutCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_COMPARE(held.pending(), 1);
    QTest::mouseClick(itemWithId(demo::kFactoryPolicyCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(showsDetail());
    // The detail is on the second card while the first card's read is still unanswered.
    QCOMPARE(screen_->model().detail()->id, demo::kFactoryPolicyCard);
    held.releaseAll();
    const int loads = static_cast<int>(s_->server.requestsTo("GET", kCards).size());
    // Waits up to 3 s for one more feed request after the release; the detail must still be on the
    // card tapped last.
    QVERIFY(s_->server.waitForRequestsTo("GET", kCards, loads + 1, 3000));
    QTest::qWait(100);
    QCOMPARE(screen_->model().detail()->id, demo::kFactoryPolicyCard);

    // A card gone from the reloaded list still opens, as it was tapped.
    QTest::mouseClick(screen_->findChild<QWidget*>(QStringLiteral("intelDetailTopBar"))
                          ->findChild<QAbstractButton*>(QStringLiteral("intelBack")),
                      Qt::LeftButton);
    QTRY_VERIFY(itemWithId(demo::kServicePraiseCard));
    // The card leaves the feed but is still built in the list when it is tapped.
    panel_->intelCards.erase(
        std::remove_if(panel_->intelCards.begin(), panel_->intelCards.end(),
                       [](const Json& c) { return c["id"] == Json(demo::kServicePraiseCard); }),
        panel_->intelCards.end());
    QTest::mouseClick(itemWithId(demo::kServicePraiseCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(showsDetail());
    QCOMPARE(screen_->model().detail()->id, demo::kServicePraiseCard);
    // It opens as listed, still unread.
    QVERIFY(!screen_->model().detail()->isRead);
}

void IntelligencePanelTest::bookmarkFromListAndSourceLinkOnlyForWebAddresses() {
    // The second demo card, the one the test later uses as the factory policy card, gets a file:
    // address.
    panel_->intelCards[1]["sourceUrl"] = "file:///etc/passwd";
    QVERIFY(start());
    QTRY_VERIFY(itemWithId(demo::kMesPriceCutCard) && itemWithId(demo::kFactoryPolicyCard));
    auto* star =
        itemWithId(demo::kMesPriceCutCard)->findChild<QPushButton*>(QStringLiteral("intelStar"));
    QCOMPARE(star->text(), QStringLiteral("☆"));
    // The star bookmarks the card: one bookmark POST, the star fills, and no detail opens.
    QTest::mouseClick(star, Qt::LeftButton);
    QTRY_COMPARE(itemWithId(demo::kMesPriceCutCard)
                     ->findChild<QPushButton*>(QStringLiteral("intelStar"))
                     ->text(),
                 QStringLiteral("★"));
    QCOMPARE(s_->server
                 .requestsTo("POST",
                             QStringLiteral("/api/intel/%1/bookmark").arg(demo::kMesPriceCutCard))
                 .size(),
             1);
    QVERIFY(!showsDetail()); // the star is not a tap on the card

    // The file: link opens nothing; only the MES card's https address reaches the launcher.
    QTest::mouseClick(itemWithId(demo::kFactoryPolicyCard)
                          ->findChild<QPushButton*>(QStringLiteral("intelSourceLink")),
                      Qt::LeftButton);
    QTest::mouseClick(itemWithId(demo::kMesPriceCutCard)
                          ->findChild<QPushButton*>(QStringLiteral("intelSourceLink")),
                      Qt::LeftButton);
    QCOMPARE(launcher_->opened,
             QList<QUrl>{QUrl(QStringLiteral("https://example.com/news/competitor-mes-price"))});
    // A short wait shows that neither link click opened the detail or sent a read.
    QTest::qWait(50);
    QVERIFY(!showsDetail());
    QCOMPARE(
        s_->server
            .requestsTo("POST", QStringLiteral("/api/intel/%1/read").arg(demo::kFactoryPolicyCard))
            .size(),
        0);

    // In the detail view a file: address shows no button.
    QTest::mouseClick(itemWithId(demo::kFactoryPolicyCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(showsDetail());
    auto* open = screen_->findChild<QPushButton*>(QStringLiteral("intelDetailOpen"));
    // The open button may be absent; if present, clicking it must still open nothing more.
    if (open)
        QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(launcher_->opened.size(), 1);
}

void IntelligencePanelTest::loadsWithoutCardsSayWhy_data() {
    QTest::addColumn<QString>("reply"); // what the server does
    QTest::addColumn<QString>("shown"); // the whole text, or its start for the transport's own
    // An answer without cards, in any shape the feed reads as empty, is no failure.
    const QString none = QStringLiteral("暂无情报，稍后自动采集更新");
    // These four answers carry no cards, and each is shown as an empty feed.
    QTest::newRow("items null") << QStringLiteral(R"({"items":null})") << none;
    QTest::newRow("an empty object") << QStringLiteral("{}") << none;
    QTest::newRow("items not a list") << QStringLiteral(R"({"items":{"id":1}})") << none;
    QTest::newRow("a list") << QStringLiteral("[]") << none;
    QTest::newRow("500") << QStringLiteral("500")
                         << QStringLiteral(R"(加载失败：HTTP 500: {"error":"boom"})");
    QTest::newRow("closed without reply")
        << QStringLiteral("closed") << QStringLiteral("加载失败：");
    QTest::newRow("a proxy's page")
        << QStringLiteral("page") << QStringLiteral("加载失败：服务器回复不是列表数据");
    QTest::newRow("malformed UTF-8")
        << QStringLiteral("utf8") << QStringLiteral("加载失败：服务器回复不是列表数据");
    QTest::newRow("an error field")
        << QStringLiteral("error") << QStringLiteral("加载失败：停机维护");
    QTest::newRow("refused connection")
        << QStringLiteral("refused") << QStringLiteral("加载失败：");
}

void IntelligencePanelTest::loadsWithoutCardsSayWhy() {
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    std::shared_ptr<ApiClient> api;
    // The refused row uses its own client, aimed at a port that refuses connections and given the
    // session's token, so the fake server never sees it.
    if (reply == QLatin1String("refused")) {
        api = ApiClient::create(QStringLiteral("http://127.0.0.1:%1/torvane").arg(refusedPort()));
        api->setToken(s_->token);
    } else {
        s_->server.on("GET", kCards, [reply](const RecordedRequest&) {
            if (reply == QLatin1String("500"))
                return FakeResponse::json(500, Json{{"error", "boom"}});
            if (reply == QLatin1String("closed"))
                return FakeResponse::noReply();
            if (reply == QLatin1String("utf8"))
                return FakeResponse::raw(200, "{\"items\":[{\"id\":1,\"title\":\"\xff\"}]}");
            if (reply == QLatin1String("error"))
                return FakeResponse::json(200, Json{{"error", "停机维护"}});
            // JSON rows are sent as given; what is left, the page row, gets an HTML body.
            if (reply.startsWith(QLatin1Char('{')) || reply.startsWith(QLatin1Char('[')))
                return FakeResponse::raw(200, reply.toUtf8());
            return FakeResponse::text(200, "<html><body>Bad Gateway</body></html>");
        });
    }
    QVERIFY(start(api));
    const auto* empty = screen_->findChild<QLabel*>(QStringLiteral("intelEmpty"));
    // A failure is no all-clear: its text takes the empty text's place.
    QTRY_VERIFY_WITH_TIMEOUT(empty->isVisible(), 8000);
    // A text ending in the full-width colon is a prefix, for transport errors whose wording is not
    // fixed; other texts must match whole.
    QVERIFY2(shown.endsWith(QStringLiteral("：")) ? empty->text().startsWith(shown)
                                                  : empty->text() == shown,
             qPrintable(empty->text()));
    // Either way, a reason follows the prefix.
    QVERIFY(empty->text().size() > QStringLiteral("加载失败：").size());
    // With no cards to keep, the failure uses the empty label and the failure line stays hidden.
    QVERIFY(!screen_->findChild<QLabel*>(QStringLiteral("intelLoadFailure"))->isVisible());
    QVERIFY(!screen_->findChild<QWidget*>(QStringLiteral("intelSpinner"))->isVisible());
    // The session's client keeps its token after any of these failures.
    QVERIFY(s_->app->api->token().has_value()); // the user's session stays
    // The panel is destroyed before the separate client's session ends.
    screen_.reset();
    if (api)
        api->endSession();
}

void IntelligencePanelTest::failedReloadKeepsTheCardsAndSaysSo() {
    QVERIFY(start());
    QTRY_VERIFY(!screen_->items().isEmpty());
    const QList<qint64> before = shownIds();
    const auto* line = screen_->findChild<QLabel*>(QStringLiteral("intelLoadFailure"));
    QVERIFY(line);
    QVERIFY(!line->isVisible());

    // A proxy answers the next polls with its own page.
    s_->server.on("GET", kCards, [](const RecordedRequest&) {
        return FakeResponse::text(200, "<html><body>Bad Gateway</body></html>");
    });
    // Up to 8 s for a poll to meet the page.
    QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), 8000);
    QCOMPARE(line->text(), QStringLiteral("加载失败：服务器回复不是列表数据"));
    // The earlier cards stay listed and the empty label stays hidden.
    QCOMPARE(shownIds(), before);
    QVERIFY(!screen_->findChild<QLabel*>(QStringLiteral("intelEmpty"))->isVisible());

    // The server is back: the failure goes.
    s_->server.on("GET", kCards, [this](const RecordedRequest& r) { return cardsReply(r); });
    QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), 8000);
    QCOMPARE(shownIds(), before);
}

void IntelligencePanelTest::closingWhileALoadIsHeldChangesNothing() {
    HeldReplies held(s_->server);
    held.hold("GET", kCards, [this](const RecordedRequest& r) { return cardsReply(r); });
    QVERIFY(start());
    QTRY_COMPARE(held.pending(), 1);
    // A QPointer turns null when the model is deleted, which shows the model goes with the panel
    // before the reply is released.
    QPointer<IntelligencePanelModel> model(&screen_->model());
    screen_.reset();
    QVERIFY(!model);
    held.releaseAll();
    QTest::qWait(100); // the reply lands on nothing (AddressSanitizer watches)
}

void IntelligencePanelTest::pollThatChangesNothingBuildsNoItem() {
    QVERIFY(start());
    QTRY_VERIFY(!screen_->items().isEmpty());
    settleList();
    const int built = screen_->itemsBuilt();
    const QList<IntelCard> shown = screen_->model().cards();
    int changes = 0;
    connect(&screen_->model(), &IntelligencePanelModel::changed, this, [&] { ++changes; });
    const qsizetype asked = s_->server.requestsTo("GET", kCards).size();
    // Lets one more poll pass while changes are counted; that poll and the quiet load together
    // must change nothing.
    QVERIFY(s_->server.waitForRequestsTo("GET", kCards, static_cast<int>(asked) + 1, 3000));
    QCoro::waitFor(screen_->model().load(IntelligencePanelModel::Load::quiet));
    QCOMPARE(screen_->itemsBuilt(), built);
    // The same bytes: the very list stays, and nothing is shown again.
    QVERIFY(screen_->model().cards().isSharedWith(shown));
    QCOMPARE(changes, 0);
    // A changed card is built again, alone.
    panel_->intelCards[0]["title"] = "新标题";
    QCoro::waitFor(screen_->model().load(IntelligencePanelModel::Load::quiet));
    QCOMPARE(screen_->itemsBuilt(), built + 1);
    QCOMPARE(itemWithId(demo::kMesPriceCutCard)
                 ->findChild<ElidedText*>(QStringLiteral("intelTitle"))
                 ->text(),
             QStringLiteral("新标题"));
}

void IntelligencePanelTest::longFeedBuildsWhatComesIntoView() {
    // A hundred copies of the first demo card, with ids 1000 to 1099.
    const Json model = panel_->intelCards.front();
    panel_->intelCards.clear();
    for (int i = 0; i < 100; ++i) {
        Json card = model;
        card["id"] = 1000 + i;
        panel_->intelCards.push_back(card);
    }
    QVERIFY(start());
    QTRY_VERIFY(!screen_->items().isEmpty());
    // Only part of the feed is built at first, starting from the top.
    QVERIFY(screen_->items().size() < 100);
    QCOMPARE(screen_->items().first()->card().id, 1000);
    auto* list = screen_->findChild<CardList*>(QStringLiteral("intelList"));
    QVERIFY(list);
    QScrollBar* bar = list->verticalScrollBar();
    // Heights measured on the way down correct the guessed ones: the end is reached again.
    for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i) {
        // Up to 20 rounds of jumping to the end and processing events; the bound stops the loop if
        // the maximum keeps moving.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    // One last jump, however the loop ended, must reach card 1099.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(screen_->items().last()->card().id, 1099);
    QVERIFY(screen_->items().size() < 100);
    QVERIFY(!itemWithId(1000)); // the top is out of reach
    // A poll keeps what was built, in order.
    settleList();
    const QList<IntelCardItem*> before = screen_->items();
    const int built = screen_->itemsBuilt();
    // A quiet load of the same feed keeps the very same item pointers and the same build count.
    QCoro::waitFor(screen_->model().load(IntelligencePanelModel::Load::quiet));
    QCoreApplication::processEvents();
    QCOMPARE(screen_->items(), before);
    QCOMPARE(screen_->itemsBuilt(), built);
}

// "42分钟前" on a card and on its detail view reads "43分钟前" a minute later.
void IntelligencePanelTest::cardTimesFollowTheClock() {
    const qint64 published =
        QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    // Gives a clock source fixed at the publish time plus the given minutes, in microseconds.
    const auto minutesLater = [published](int minutes) {
        return [us = (published + minutes * 60000LL) * 1000] { return us; };
    };
    // The clock is set before the panel starts, so the first list text already reads 42 minutes.
    Clock::setSource(minutesLater(42));
    for (Json& card : panel_->intelCards) {
        if (card["id"] == Json(demo::kMesPriceCutCard))
            card["publishedAt"] = "2026-03-02T09:00:00Z";
    }
    QVERIFY(start());
    QTRY_VERIFY(itemWithId(demo::kMesPriceCutCard));
    const auto listTime = [&] {
        auto* label =
            itemWithId(demo::kMesPriceCutCard)->findChild<QLabel*>(QStringLiteral("intelTime"));
        return label ? label->text() : QString();
    };
    QCOMPARE(listTime(), QStringLiteral("42分钟前"));
    Clock::setSource(minutesLater(43));
    // The label reads the new minute right after the source changes, with no turn of the event
    // loop between.
    QCOMPARE(listTime(), QStringLiteral("43分钟前"));

    QTest::mouseClick(itemWithId(demo::kMesPriceCutCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(showsDetail());
    auto* detailTime = screen_->findChild<QLabel*>(QStringLiteral("intelDetailTime"));
    QVERIFY(detailTime);
    QCOMPARE(detailTime->text(), QStringLiteral("43分钟前"));
    Clock::setSource(minutesLater(44));
    QCOMPARE(detailTime->text(), QStringLiteral("44分钟前"));
}

// A card published at 09:00:06 reads "2分钟前" from 09:02:06 on, not from the turn of the
// wall clock's minute at 09:03 (nor "1分钟前" at 2 minutes 6 seconds); so does its detail view.
void IntelligencePanelTest::cardTimesMoveAtTheirOwnAge() {
    const qint64 published =
        QDateTime(QDate(2026, 3, 2), QTime(9, 0, 6), QTimeZone::utc()).toMSecsSinceEpoch();
    // The clock runs from just before the card's next step.
    const auto runningFrom = [published](qint64 ageMs) {
        QElapsedTimer real;
        real.start();
        return [from = published + ageMs, real] { return (from + real.elapsed()) * 1000; };
    };
    // 400 ms short of an age of 2 minutes.
    constexpr qint64 beforeTwoMinutes = 2 * 60000 - 400;
    // A fixed clock at 90 s of age shows 1分钟前 to begin with.
    Clock::setSource([published] { return (published + 90000) * 1000; });
    for (Json& card : panel_->intelCards) {
        if (card["id"] == Json(demo::kMesPriceCutCard))
            card["publishedAt"] = "2026-03-02T09:00:06Z";
    }
    QVERIFY(start());
    QTRY_VERIFY(itemWithId(demo::kMesPriceCutCard));
    const auto listTime = [&] {
        auto* label =
            itemWithId(demo::kMesPriceCutCard)->findChild<QLabel*>(QStringLiteral("intelTime"));
        return label ? label->text() : QString();
    };
    QCOMPARE(listTime(), QStringLiteral("1分钟前"));
    Clock::setSource(runningFrom(beforeTwoMinutes));
    QCOMPARE(listTime(), QStringLiteral("1分钟前"));
    // Within 3 s of real time the age passes 2 minutes, and the text must change then.
    QTRY_COMPARE_WITH_TIMEOUT(listTime(), QStringLiteral("2分钟前"), 3000);
    QVERIFY(Clock::nowMs() - published < 2 * 60000 + 3000); // well before the turn of 09:03

    QTest::mouseClick(itemWithId(demo::kMesPriceCutCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(showsDetail());
    auto* detailTime = screen_->findChild<QLabel*>(QStringLiteral("intelDetailTime"));
    QVERIFY(detailTime);
    // The detail view is checked one minute further on, starting just before 3 minutes.
    Clock::setSource(runningFrom(beforeTwoMinutes + 60000));
    QCOMPARE(detailTime->text(), QStringLiteral("2分钟前"));
    QTRY_COMPARE_WITH_TIMEOUT(detailTime->text(), QStringLiteral("3分钟前"), 3000);
}

// The summary's lines stand 1.8 lines apart; its text is still plain and selectable.
void IntelligencePanelTest::detailSummaryLinesStandApart() {
    for (Json& card : panel_->intelCards) {
        if (card["id"] == Json(demo::kMesPriceCutCard))
            card["summary"] = "第一行\n第二行\n<b>第三行</b>";
    }
    QVERIFY(start());
    QTRY_VERIFY(itemWithId(demo::kMesPriceCutCard));
    QTest::mouseClick(itemWithId(demo::kMesPriceCutCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(showsDetail());
    auto* summary = screen_->findChild<QWidget*>(QStringLiteral("intelDetailSummary"));
    QVERIFY(summary);
    QTRY_VERIFY(summary->height() > 0);
    const qreal line = QFontMetricsF(summary->font()).lineSpacing();
    // Three lines at 1.8 spacing, accepted from 1.7 to 1.9 lines each, with 2 px to spare.
    QVERIFY2(
        summary->height() >= 3 * 1.7 * line && summary->height() <= 3 * 1.9 * line + 2,
        qPrintable(
            QStringLiteral("%1 px for three lines of %2 px").arg(summary->height()).arg(line)));
    auto* text = qobject_cast<QTextEdit*>(summary);
    QVERIFY(text);
    // The markup stays literal text and is not rendered.
    QCOMPARE(text->toPlainText(), QStringLiteral("第一行\n第二行\n<b>第三行</b>"));
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// A drag on the detail page beside its text scrolls it.
void IntelligencePanelTest::detailPageScrollsByDragging() {
    for (Json& card : panel_->intelCards) {
        if (card["id"] == Json(demo::kMesPriceCutCard))
            card["summary"] = utf8(QStringLiteral("很长的摘要。\n").repeated(80));
    }
    QVERIFY(start());
    QTRY_VERIFY(itemWithId(demo::kMesPriceCutCard));
    QTest::mouseClick(itemWithId(demo::kMesPriceCutCard), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(showsDetail());
    auto* scroll = screen_->findChild<QScrollArea*>(QStringLiteral("intelDetail"));
    QVERIFY(scroll);
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 300);
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    // Beside the 760 px page: the page's background, which takes no press itself.
    QWidget* viewport = scroll->viewport();
    // x = 12 lies on the page's background, left of the page.
    const QPoint from(12, 300);
    QWidget* under = viewport->childAt(from);
    QVERIFY(under);
    // Maps a viewport point into the widget under it, so the press, moves and release all go to
    // that widget.
    const auto at = [&](QPoint p) { return under->mapFrom(viewport, p); };
    QTest::mousePress(under, Qt::LeftButton, {}, at(from));
    QTest::mouseMove(under, at(from - QPoint(0, 60)));
    QTest::mouseMove(under, at(from - QPoint(0, 200)));
    QTest::mouseRelease(under, Qt::LeftButton, {}, at(from - QPoint(0, 200)));
    // A 200 px upward drag scrolls exactly 200 px.
    QCOMPARE(scroll->verticalScrollBar()->value(), 200);
}

QTEST_MAIN(IntelligencePanelTest)
#include "tst_intelligence_panel.moc"
