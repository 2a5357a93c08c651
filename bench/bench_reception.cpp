// The reception desk with a long queue: 2,000 waiting visitors against 50 in the same run.
// Reports
//  (1) the first painted frame: from the panel's creation to its first paint with the rows in,
//      in wall time (the fake server answers on its own thread); 2,000 rows at most three
//      times 50;
//  (2) the worst frame while scrolling the 2,000 rows page by page (at most 16 ms);
//  (3) a quiet poll that changes nothing: the rows it refreshes and repaints (none).
// The best of three rounds each. Exits with 2 when a limit or a check fails.
//
//   bench_reception [visitors=2000] [baseline=50]
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "bench_session.h"
#include "reception/reception_panel.h"
#include "reception/reception_panel_model.h"
#include "reception/reception_queue_list.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_panel_api.h"
#include "support/fake_server_thread.h"
#include "support/fake_times.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace torvane;
using namespace torvane::testing;

namespace {

const char* const kTitles[] = {"官网咨询：MES 系统报价", "售后：设备报警", "渠道合作咨询",
                               "预约线上演示"};
const char* const kMessages[] = {
    "请问你们的 MES 支持多工厂部署吗？我想和销售直接聊。", "设备报警 E-203 怎么处理？",
    "我们是做工业网关的，想谈渠道合作，方便留个联系方式吗？", "下周二下午可以安排一次线上演示吗？"};

void fillQueue(FakePanelApi& panel, int visitors) {
    panel.receptionists = {QStringLiteral("star-mfg/admin")};
    panel.receptionSessions.clear();
    for (int i = 0; i < visitors; ++i) {
        panel.receptionSessions.push_back(Json{{"id", "rs-" + std::to_string(100000 + i)},
                                               {"session_id", "v-" + std::to_string(i)},
                                               {"title", kTitles[i % 4]},
                                               {"visitor_name", "访客 " + std::to_string(i)},
                                               {"last_content", kMessages[i % 4]},
                                               {"updated_at", timeAgo(i % 600)},
                                               {"msg_count", 2 + i % 9},
                                               {"needs_human", true},
                                               {"status", "waiting"}});
    }
}

struct Run {
    double firstFrameMs = 1e9;
    double worstScrollMs = 0;
    double medianScrollMs = 0;
    qint64 pollRefreshed = -1;
    qint64 pollPainted = -1;
};

Run measure(AppState& session, int visitors, bool scroll) {
    Run run;
    QElapsedTimer clock;
    clock.start();
    ReceptionPanel panel(
        session.api, [] {}, QStringLiteral("王管理"));
    panel.resize(1100, 760);
    panel.show();
    if (!QTest::qWaitFor(
            [&] { return !panel.model().loading() && panel.queueRows().rowCount() == visitors; },
            60000))
        return run;
    panel.repaint();
    run.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    QListView* list = panel.queueView();
    if (scroll) {
        QScrollBar* bar = list->verticalScrollBar();
        QCoreApplication::processEvents(); // the layout sets the range
        std::vector<double> frames;
        for (int at = 0; at <= bar->maximum(); at += bar->pageStep()) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(at);
            list->viewport()->repaint();
            frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        }
        std::sort(frames.begin(), frames.end());
        run.worstScrollMs = frames.back();
        run.medianScrollMs = frames[frames.size() / 2];
    }
    QTest::qWait(50); // paints still due from showing and scrolling
    const qint64 refreshed = panel.queueRows().rowsRefreshed();
    const qint64 painted = panel.rowPainter().rowsPainted();
    QCoro::waitFor(panel.model().load());
    QTest::qWait(50); // a repaint the poll asked for would run now
    run.pollRefreshed = panel.queueRows().rowsRefreshed() - refreshed;
    run.pollPainted = panel.rowPainter().rowsPainted() - painted;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int visitors = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int baseline = argc > 2 ? std::atoi(argv[2]) : 50;
    ClientEnvironment env(1.0);
    bench::PanelServer server;
    AppState session;
    if (!server.start(session))
        return 1;

    Run small;
    Run large;
    for (int round = 0; round < 3; ++round) {
        server.change([&](FakePanelApi& api) { fillQueue(api, baseline); });
        const Run a = measure(session, baseline, false);
        small.firstFrameMs = std::min(small.firstFrameMs, a.firstFrameMs);
        small.pollRefreshed = std::max(small.pollRefreshed, a.pollRefreshed);
        small.pollPainted = std::max(small.pollPainted, a.pollPainted);
        server.change([&](FakePanelApi& api) { fillQueue(api, visitors); });
        const Run b = measure(session, visitors, round == 0);
        large.firstFrameMs = std::min(large.firstFrameMs, b.firstFrameMs);
        if (round == 0) {
            large.worstScrollMs = b.worstScrollMs;
            large.medianScrollMs = b.medianScrollMs;
        }
        large.pollRefreshed = std::max(large.pollRefreshed, b.pollRefreshed);
        large.pollPainted = std::max(large.pollPainted, b.pollPainted);
    }

    std::printf("first painted frame: %d visitors %.1f ms, %d visitors %.1f ms, ratio %.1f "
                "(limit 3)\n",
                baseline, small.firstFrameMs, visitors, large.firstFrameMs,
                large.firstFrameMs / std::max(small.firstFrameMs, 0.001));
    std::printf("scrolling %d visitors: worst frame %.2f ms (limit 16), median %.2f ms\n", visitors,
                large.worstScrollMs, large.medianScrollMs);
    std::printf("poll that changes nothing: %lld rows refreshed, %lld rows repainted (limit 0)\n",
                static_cast<long long>(std::max(small.pollRefreshed, large.pollRefreshed)),
                static_cast<long long>(std::max(small.pollPainted, large.pollPainted)));
    const bool ok = large.firstFrameMs <= 3 * small.firstFrameMs && large.worstScrollMs <= 16 &&
                    small.pollRefreshed == 0 && large.pollRefreshed == 0 &&
                    small.pollPainted == 0 && large.pollPainted == 0;
    if (!ok)
        std::printf("FAILED\n");
    return ok ? 0 : 2;
}
