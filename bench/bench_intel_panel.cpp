// The intelligence panel with a large feed: 5,000 cards against 50 in the same run. Reports
//  (1) the first painted frame: from the panel's creation to its first paint with the cards
//      in, in wall time (the fake server answers on its own thread); 5,000 cards at most three
//      times 50;
//  (2) the worst frame while scrolling the 5,000 cards to the end, a page a frame, in CPU time
//      of the client's thread (at most 16 ms; BENCH_TRACE=1 lists the frames over 8 ms);
//  (3) a quiet poll that changes nothing: the card items it builds (none);
//  (4) once scrolled to the end, the whole feed again through an empty category value: no
//      slower than the first frame's limit.
// It also times the large reply alone (fetched and read, no panel), the floor of (1), the same
// reply parsed into one JSON tree before its records are read, and the same reply by a bare curl
// handle (the fake server's and the connection's share).
// The best of three rounds each. Exits with 2 when a limit or a check fails.
//
//   bench_intel_panel [cards=5000] [baseline=50]
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "api/api_client.h"
#include "api/panel_records.h"
#include "bench_session.h"
#include "intel/intelligence_panel.h"
#include "intel/intelligence_panel_model.h"
#include "panels/card_list.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_panel_api.h"
#include "support/fake_server_thread.h"
#include "support/fake_times.h"
#include "support/thread_cpu_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>

using namespace torvane;
using namespace torvane::testing;

namespace {

const char* const kCategories[] = {"public", "competitor", "industry"};
const char* const kSentiments[] = {"positive", "negative", "neutral"};

void fillCards(FakePanelApi& panel, int cards) {
    panel.intelCards.clear();
    for (int i = 0; i < cards; ++i) {
        panel.intelCards.push_back(Json{
            {"id", 10000 + i},
            {"category", kCategories[i % 3]},
            {"source", "行业观察 " + std::to_string(i % 40)},
            {"sourceUrl", "https://example.com/news/" + std::to_string(i)},
            {"title",
             "第 " + std::to_string(i) + " 条：华东制造企业数字化改造补贴政策落地细则发布"},
            {"summary", "多地出台配套措施，对智能产线改造给予最高 30% 的补贴，申报窗口至季度末，"
                        "重点支持中小企业上云用数赋智。"},
            {"sentiment", kSentiments[i % 3]},
            {"impactLevel", i % 2 ? "high" : "low"},
            {"publishedAt", timeAgo(i)},
            {"isRead", i % 4 == 0}});
    }
}

// This thread's CPU time: the frames are the client's work, whatever else runs on the machine.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The same reply fetched by a bare curl handle and thrown away: what the server and the
// connection cost, without the client.
double bareCurlMs(const bench::PanelServer& server) {
    CURL* easy = curl_easy_init();
    const QByteArray url = (server.url() + QStringLiteral("/api/intel/cards")).toUtf8();
    const QByteArray bearer = "Authorization: Bearer " + server.token().toUtf8();
    curl_slist* headers = curl_slist_append(nullptr, bearer.constData());
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    QElapsedTimer clock;
    clock.start();
    const CURLcode result = curl_easy_perform(easy);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return result == CURLE_OK ? ms : -1;
}

struct Run {
    double firstFrameMs = 1e9;
    double worstScrollMs = 0;
    int pollBuilt = -1;
    double emptyCategoryMs = 0;
};

Run measure(AppState& session, int cards, bool scroll) {
    Run run;
    QElapsedTimer clock;
    clock.start();
    IntelligencePanel panel(session.api, [] {});
    panel.resize(1100, 760);
    panel.show();
    if (!QTest::qWaitFor(
            [&] {
                return !panel.model().loading() && panel.model().cards().size() == cards &&
                       !panel.items().isEmpty();
            },
            60000))
        return run;
    panel.repaint();
    run.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    if (scroll) {
        auto* list = panel.findChild<CardList*>(QStringLiteral("intelList"));
        QScrollBar* bar = list->verticalScrollBar();
        QCoreApplication::processEvents(); // the layout sets the range
        // To the end: the heights measured on the way correct the guessed ones, which moves
        // the end.
        for (int at = 0; at < bar->maximum(); at += bar->pageStep()) {
            const qint64 cpu = threadCpuNs();
            bar->setValue(at);
            list->viewport()->repaint();
            const double frameMs = double(threadCpuNs() - cpu) / 1e6;
            if (qEnvironmentVariableIsSet("BENCH_TRACE") && frameMs > 8)
                std::printf("  frame at %d of %d: %.2f ms, %d built\n", at, bar->maximum(), frameMs,
                            list->builtCount());
            run.worstScrollMs = std::max(run.worstScrollMs, frameMs);
            // The event loop's turn between two frames: the idle passes, and the cards dropped
            // go (processEvents alone leaves them, hidden, in the viewport).
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The cards around the view are built when the event loop is idle: that ends first, or
    // it would be counted for the poll.
    for (int settled = -1; settled != panel.itemsBuilt();) {
        settled = panel.itemsBuilt();
        QTest::qWait(50);
    }
    const int built = panel.itemsBuilt();
    QCoro::waitFor(panel.model().load(IntelligencePanelModel::Load::quiet));
    QCoreApplication::processEvents();
    run.pollBuilt = panel.itemsBuilt() - built;
    if (scroll) {
        // An empty category value ("?category=") answers the whole feed again: once the list
        // was scrolled to its end, that reply has to cost what a first load costs.
        QElapsedTimer reload;
        reload.start();
        QCoro::waitFor(panel.model().switchCategory(QString()));
        QCoreApplication::processEvents();
        run.emptyCategoryMs = double(reload.nsecsElapsed()) / 1e6;
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int cards = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int baseline = argc > 2 ? std::atoi(argv[2]) : 50;
    ClientEnvironment env(1.0);
    bench::PanelServer server;
    AppState session;
    if (!server.start(session))
        return 1;

    Run small;
    Run large;
    for (int round = 0; round < 3; ++round) {
        server.change([&](FakePanelApi& api) { fillCards(api, baseline); });
        const Run a = measure(session, baseline, false);
        small.firstFrameMs = std::min(small.firstFrameMs, a.firstFrameMs);
        small.pollBuilt = std::max(small.pollBuilt, a.pollBuilt);
        server.change([&](FakePanelApi& api) { fillCards(api, cards); });
        const Run b = measure(session, cards, round == 0);
        large.firstFrameMs = std::min(large.firstFrameMs, b.firstFrameMs);
        large.worstScrollMs = std::max(large.worstScrollMs, b.worstScrollMs);
        large.pollBuilt = std::max(large.pollBuilt, b.pollBuilt);
        large.emptyCategoryMs = std::max(large.emptyCategoryMs, b.emptyCategoryMs);
    }

    // Where the large first frame goes: the reply alone, fetched and read, without the panel.
    double replyMs = 1e9;
    double treeMs = 1e9;
    double bareMs = 1e9;
    for (int round = 0; round < 3; ++round) {
        bareMs = std::min(bareMs, bareCurlMs(server));
        {
            // The same reply parsed into one tree first, as the other list calls read theirs.
            QElapsedTimer clock;
            clock.start();
            const Json tree = QCoro::waitFor(session.api->apiGet(QStringLiteral("/intel/cards")));
            const QList<IntelCard> read = recordsIn<IntelCard>(tree, "items");
            treeMs = std::min(treeMs, double(clock.nsecsElapsed()) / 1e6);
            if (read.size() != cards)
                std::printf("the tree held %lld cards\n", static_cast<long long>(read.size()));
        }
        QElapsedTimer clock;
        clock.start();
        const IntelCardList reply = QCoro::waitFor(session.api->intelCards(QStringLiteral("all")));
        replyMs = std::min(replyMs, double(clock.nsecsElapsed()) / 1e6);
        if (reply.items.size() != cards)
            std::printf("the reply held %lld cards\n", static_cast<long long>(reply.items.size()));
    }

    std::printf("first painted frame: %d cards %.1f ms, %d cards %.1f ms, ratio %.1f (limit 3)\n",
                baseline, small.firstFrameMs, cards, large.firstFrameMs,
                large.firstFrameMs / std::max(small.firstFrameMs, 0.001));
    std::printf("  of which the reply of %d cards alone, fetched and read: %.1f ms (parsed into "
                "one tree first: %.1f ms); by bare curl, thrown away: %.1f ms\n",
                cards, replyMs, treeMs, bareMs);
    std::printf("scrolling %d cards: worst frame %.2f ms (limit 16)\n", cards, large.worstScrollMs);
    std::printf("%d cards again with \"?category=\" after scrolling to the end: %.1f ms "
                "(at most the first frame's limit, %.1f ms)\n",
                cards, large.emptyCategoryMs, 3 * small.firstFrameMs);
    std::printf("poll that changes nothing: %d card items built (limit 0)\n",
                std::max(small.pollBuilt, large.pollBuilt));
    const bool ok = large.firstFrameMs <= 3 * small.firstFrameMs && large.worstScrollMs <= 16 &&
                    large.emptyCategoryMs <= 3 * small.firstFrameMs && small.pollBuilt == 0 &&
                    large.pollBuilt == 0;
    if (!ok)
        std::printf("FAILED\n");
    return ok ? 0 : 2;
}
