// The message list with a long conversation: 5,000 mixed messages (plain text, markdown with
// lists, code, tables and pictures, runs of proactive reports; approval cards raised by the
// reply after the history) against 50 of the same mix, in the same run. Reports
//  (1) the time from the server's history reply to the list's first painted frame; at most 3
//      times the figure for 50 messages;
//  (2) the worst frame while scrolling through the whole list at 60 frames a second, 200 px a
//      frame (the scroll, building and measuring the rows that come into view, the repaint),
//      in CPU time of the client's thread (the wall time, which also counts other work on the
//      machine, is shown beside it); at most 16 ms, and no step of the event loop between
//      frames (rows of the margin built when idle) longer than that either;
//  (3) resident memory after opening and scrolling through each; at most 60 MB more with 5,000.
// Exits with 2 when a limit fails. The fake server runs on a thread of its own.
//
//   bench_chat_list [messages=5000] [px per frame=200]
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "bench_session.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_chat_api.h"
#include "support/fake_tenant_server.h"
#include "support/thread_cpu_clock.h"
#include "workbench/chat_list/chat_list_view.h"
#include "workbench/chat_view.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <unistd.h>

using namespace torvane;
using namespace torvane::testing;

namespace {

using SteadyClock = std::chrono::steady_clock;

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

double residentMb() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString chartBase64(int variant) {
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < 6; ++i)
        painter.fillRect(6 + i * 19, 54 - ((i + variant) % 6) * 8, 14, ((i + variant) % 6) * 8 + 4,
                         QColor(47, 109, 246));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Message i of the mix, cycling through ten kinds.
Json mixed(int i) {
    static const QStringList charts{chartBase64(0), chartBase64(1), chartBase64(2)};
    const qint64 id = i + 1;
    Json m{{"id", id}, {"created_at", "2024-05-20T09:00:00Z"}};
    QString content;
    QString role = QStringLiteral("assistant");
    switch (i % 10) {
    case 0:
        role = QStringLiteral("user");
        content = QStringLiteral("第 %1 个问题：帮我看一下华东区本周的订单情况").arg(id);
        break;
    case 1:
        content = QStringLiteral("本周**华东区**订单 %1 笔，较上周增长 6%%。\n\n- 新客户 12 家\n- "
                                 "复购率 38%%\n- 退款 2 笔，合计 0.4 万元")
                      .arg(100 + i % 50);
        break;
    case 2:
        role = QStringLiteral("user");
        content = QStringLiteral("另外，请把上个月所有逾期回款的客户列出来，按金额从高到低排序，"
                                 "并标注负责的销售和最近一次跟进的时间，明天上午的例会要用。");
        break;
    case 3:
        content = QStringLiteral("按区域汇总的查询：\n\n```sql\nSELECT region, COUNT(*) AS orders,"
                                 "\n       SUM(amount) AS total\nFROM sales_orders\nWHERE week = %1"
                                 "\nGROUP BY region\nORDER BY total DESC;\n```")
                      .arg(i % 52);
        break;
    case 4:
        content = QStringLiteral("| 区域 | 订单数 | 金额（万元） | 环比 |\n|---|---:|---:|---:|\n"
                                 "| 华东 | 128 | 356.4 | +12%% |\n| 华南 | 96 | 241.0 | +5%% |\n"
                                 "| 华北 | 74 | 188.7 | -3%% |");
        break;
    case 5:
        content = QStringLiteral("趋势示意：\n\n![](data:image/png;base64,") + charts[i % 3] +
                  QStringLiteral(")\n\n需要导出 Excel 的话告诉我。");
        break;
    case 6:
    case 7:
    case 8:
        m["msg_type"] = "report";
        content = QStringLiteral("## 主动汇报 %1\n\n今日新增线索 **%2** 条，待跟进 %3 条。")
                      .arg(id)
                      .arg(i % 17)
                      .arg(i % 5);
        break;
    default:
        content = QStringLiteral("好的，已记录。");
        break;
    }
    m["role"] = utf8(role);
    m["content"] = utf8(content);
    if (role == QLatin1String("user"))
        m["sender_id"] = 1;
    return m;
}

// The fake server on its own thread; notes when it answered a history page.
class ServerThread : public QThread {
public:
    explicit ServerThread(int messages)
        : messages_(messages) {}

    std::promise<std::pair<QString, QString>> ready; // server URL, token
    std::atomic<qint64> historyAnsweredNs{0};

protected:
    void run() override {
        FakeTenantServer server;
        server.listen();
        server.loadDemoData();
        FakeChatApi chat(server);
        chat.loadDemoData();
        chat.pageSize = messages_;
        QList<Json>& big = chat.historyOf("de", 101);   // the sales employee
        QList<Json>& small = chat.historyOf("de", 102); // the platform assistant
        big.clear();
        small.clear();
        for (int i = 0; i < messages_; ++i)
            big.append(mixed(i));
        for (int i = 0; i < 50; ++i)
            small.append(mixed(i));
        QObject::connect(&server, &FakeTenantServer::requestAnswered,
                         [this](const RecordedRequest& request, int) {
                             if (request.routePath.endsWith(QLatin1String("/messages")))
                                 historyAnsweredNs = steadyNs();
                         });
        ready.set_value({server.serverUrl(), server.issueToken("star-mfg", "admin")});
        exec();
    }

private:
    int messages_;
};

// Notes the first paint of the list after its rows arrived.
class FirstPaint : public QObject {
public:
    FirstPaint(const WorkbenchScreenState& state, QWidget* viewport)
        : state_(state) {
        viewport->installEventFilter(this);
    }
    qint64 paintedNs = 0;
    void arm() { paintedNs = 0; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintedNs == 0 &&
            !state_.conversation().entries.isEmpty()) {
            // Counted once this paint has been done.
            QTimer::singleShot(0, this, [this] {
                if (paintedNs == 0)
                    paintedNs = steadyNs();
            });
        }
        return false;
    }

private:
    const WorkbenchScreenState& state_;
};

struct Figures {
    double firstPaintMs = 0;
    double worstFrameMs = 0;     // the client's CPU time
    double worstFrameWallMs = 0; // including whatever else ran on the machine
    double p99FrameMs = 0;
    double worstIdleMs = 0; // the longest step of the event loop between frames
    double residentMb = 0;
    int rows = 0;
    int frames = 0;
    int maxLive = 0;
    int measured = 0;
};

bool settle(WorkbenchScreenState& state, ChatView* chat) {
    return QTest::qWaitFor(
        [&] {
            return !state.conversation().loadingHistory && !state.scroll().autoScrolling &&
                   !chat->list()->isAnimating();
        },
        60000);
}

std::optional<Figures> run(WorkbenchScreen& screen, ServerThread& server, FirstPaint& paint,
                           qint64 employeeId, int approvals, int step) {
    WorkbenchScreenState& state = screen.state();
    ChatView* chat = screen.chatView();
    ChatListView* list = chat->list();
    DigitalEmployee employee;
    for (const DigitalEmployee& de : state.lists().des) {
        if (de.id == employeeId)
            employee = de;
    }
    server.historyAnsweredNs = 0;
    paint.arm();
    QCoro::waitFor(state.selectDE(employee));
    if (!QTest::qWaitFor([&] { return paint.paintedNs != 0; }, 60000))
        return std::nullopt;
    Figures f;
    f.firstPaintMs = double(paint.paintedNs - server.historyAnsweredNs) / 1e6;
    if (!settle(state, chat))
        return std::nullopt;
    // Approval cards come with the reply, after the history, between its live messages.
    for (int i = 0; i < approvals; ++i) {
        SSEEvent approval;
        approval.event = QStringLiteral("approval");
        approval.data = Json{{"id", 500 + i},
                             {"title", "采购申请：20 台办公笔记本"},
                             {"description", "为下周入职的销售新人采购 20 台笔记本电脑。"}};
        state.onDeSSE(employeeId, approval);
        SSEEvent live;
        live.data = Json{{"type", "de_dm"},
                         {"deId", utf8(QString::number(employeeId))},
                         {"sessionId", employeeId == 2 ? "101" : "102"},
                         {"content", "已提交审批，请您确认。"}};
        state.onServerEvent(live);
    }
    if (!settle(state, chat))
        return std::nullopt;
    // Each live message also reloads the sidebar's lists: let those end before measuring.
    QElapsedTimer quiet;
    quiet.start();
    const QMetaObject::Connection listening = QObject::connect(
        &state, &WorkbenchScreenState::changed, [&](const WorkbenchChanges& changes) {
            if (changes.aspects & WorkbenchAspect::Lists)
                quiet.restart();
        });
    const bool listsQuiet = QTest::qWaitFor([&] { return quiet.elapsed() > 1000; }, 60000);
    QObject::disconnect(listening);
    if (!listsQuiet)
        return std::nullopt;
    f.rows = static_cast<int>(state.conversation().entries.size());

    // From the top to the end, one step per frame at 60 frames a second. A frame is the step's
    // own work: the scroll (building and measuring what comes into view), the posted layout
    // requests and the repaint. Between frames the event loop runs what waits for it (rows of
    // the margin built when idle, deferred deletes); its longest single step is noted too.
    list->setOffset(0);
    QCoreApplication::processEvents();
    const int measuredBefore = list->measurements();
    qint64 worstWallNs = 0;
    qint64 worstIdleNs = 0;
    QList<qint64> cpu;
    QElapsedTimer clock;
    clock.start();
    qint64 nextTickNs = 0;
    for (int offset = 0;; offset += step) {
        while (clock.nsecsElapsed() < nextTickNs) {
            const qint64 idleStart = threadCpuNs();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            worstIdleNs = std::max(worstIdleNs, threadCpuNs() - idleStart);
        }
        nextTickNs = clock.nsecsElapsed() + 16666667;
        QElapsedTimer frame;
        frame.start();
        const qint64 cpuStart = threadCpuNs();
        list->setOffset(offset);
        QCoreApplication::sendPostedEvents();
        cpu.append(threadCpuNs() - cpuStart);
        worstWallNs = std::max(worstWallNs, frame.nsecsElapsed());
        f.maxLive = std::max(f.maxLive, list->liveCount());
        ++f.frames;
        if (offset >= list->maxOffset())
            break;
    }
    f.worstIdleMs = double(worstIdleNs) / 1e6;
    f.measured = list->measurements() - measuredBefore;
    std::sort(cpu.begin(), cpu.end());
    f.worstFrameMs = double(cpu.last()) / 1e6;
    f.p99FrameMs = double(cpu[qsizetype(cpu.size() * 0.99)]) / 1e6;
    f.worstFrameWallMs = double(worstWallNs) / 1e6;
    QTest::qWait(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.residentMb = residentMb();
    return f;
}

void print(const char* name, const Figures& f) {
    std::printf("%-14s %6d rows  first paint %7.1f ms  resident %6.1f MB\n", name, f.rows,
                f.firstPaintMs, f.residentMb);
    std::printf("%-14s scrolling: %d frames, worst %.2f ms CPU (%.2f ms wall), 99th percentile "
                "%.2f ms CPU; between frames at most %.2f ms at a time; at most %d rows built, "
                "%d measurements\n",
                "", f.frames, f.worstFrameMs, f.worstFrameWallMs, f.p99FrameMs, f.worstIdleMs,
                f.maxLive, f.measured);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int step = argc > 2 ? std::atoi(argv[2]) : 200;
    ClientEnvironment env(1.0);

    ServerThread serverThread(messages);
    auto ready = serverThread.ready.get_future();
    serverThread.start();
    const auto [url, token] = ready.get();

    AppState session;
    bench::signIn(session, url, token);
    WorkbenchScreen screen;
    if (!bench::showWorkbench(screen))
        return 1;
    WorkbenchScreenState& state = screen.state();
    FirstPaint paint(state, screen.chatView()->list()->viewport());

    // Once to warm up (fonts, glyph caches, first allocations), then the two measured runs.
    if (!run(screen, serverThread, paint, 1, 1, step))
        return 1;
    const std::optional<Figures> small = run(screen, serverThread, paint, 1, 1, step);
    const std::optional<Figures> big = run(screen, serverThread, paint, 2, 100, step);
    serverThread.quit();
    serverThread.wait();
    if (!small || !big)
        return 1;
    print("50 messages", *small);
    print("5000 messages", *big);
    const double ratio = big->firstPaintMs / std::max(0.1, small->firstPaintMs);
    const double extraMb = big->residentMb - small->residentMb;
    std::printf("first paint: %.2f times the 50-message figure (limit 3)\n", ratio);
    std::printf("worst frame while scrolling: %.2f ms of the client's CPU (limit 16)\n",
                big->worstFrameMs);
    std::printf("resident memory: %.1f MB more (limit 60)\n", extraMb);
    std::printf("longest step between frames: %.2f ms (limit 16)\n", big->worstIdleMs);
    const bool ok =
        ratio <= 3 && big->worstFrameMs <= 16 && big->worstIdleMs <= 16 && extraMb <= 60;
    std::printf("%s\n", ok ? "all limits met" : "LIMIT FAILED");
    return ok ? 0 : 2;
}
