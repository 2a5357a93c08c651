// A long streamed reply into the open conversation of the workbench screen: a 60,000-character
// markdown reply with tables, code and one inline picture, streamed as 2,000 tokens. Reports
//  (1) the client's CPU time for the whole stream (the main thread: transport, events, model,
//      views, painting) against rendering the final text once in a fresh message body, in the
//      same run; the stream should cost at most 2 times that;
//  (2) the longest stall of the event loop during the stream (the longest stretch without
//      going back to wait for events); at most 16 ms, one frame at 60 Hz;
//  (3) the client's CPU per second of streaming and per 1,000 characters, to compare paces: a
//      slow stream must not cost more per character than a fast one.
// The fake server runs on a thread of its own, so its work is not counted.
//
//   bench_workbench_stream [ms between tokens=5] [tokens=2000] [characters=60000]
// Paces of a fast and a slow model: "10 1500" (40 characters per 10 ms) and "10 15000" (4 per
// 10 ms, two and a half minutes).
// With TORVANE_BENCH_HIDE_CHAT=1 the chat view is hidden during the stream: what the transport,
// the events and the model cost on their own. With TORVANE_BENCH_PAINTS=1 it also lists what
// painted during the stream, by class: paint events, area and time in their handlers; with
// TORVANE_BENCH_EVENTS=1, the events the loop delivered, by type and receiver, by their time.
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "bench_session.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_chat_api.h"
#include "support/fake_server_thread.h"
#include "support/fake_tenant_server.h"
#include "support/thread_cpu_clock.h"
#include "util/text_helpers.h"
#include "workbench/chat_list/chat_list_view.h"
#include "workbench/chat_list/chat_row_view.h"
#include "workbench/chat_view.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

using namespace torvane;
using namespace torvane::testing;

namespace {

// CLOCK_MONOTONIC in seconds, to pick the stream out of a profile (perf record -k CLOCK_MONOTONIC).
double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double threadCpuMs() {
    return double(threadCpuNs()) / 1e6;
}

// A small chart as PNG, in base64.
QString chartBase64() {
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < 8; ++i)
        painter.fillRect(8 + i * 19, 80 - i * 9, 14, i * 9 + 6, QColor(47, 109, 246));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Markdown of exactly `length` characters: headings, paragraphs, many small tables, code
// blocks, and one inline picture as the employees send them (a <file> element) near the middle.
QString longReply(qsizetype length) {
    QString text;
    const QString picture = QStringLiteral("\n\n<file name=\"chart.png\" type=\"image/png\">") +
                            chartBase64() + QStringLiteral("</file>\n\n");
    for (int section = 1; text.size() < length; ++section) {
        text += QStringLiteral("## 第 %1 部分：区域销售分析\n\n").arg(section);
        text += QStringLiteral("本节汇总了**华东、华南、华北**三个区域的订单与回款情况，"
                               "并给出下周的跟进建议。数据截至本周五 18:00。\n\n");
        text += QStringLiteral("| 区域 | 订单数 | 金额（万元） | 环比 |\n|---|---:|---:|---:|\n");
        for (int row = 0; row < 4; ++row) {
            text += QStringLiteral("| 区域%1 | %2 | %3.%4 | +%5% |\n")
                        .arg(row + 1)
                        .arg(100 + section * 3 + row)
                        .arg(200 + section + row)
                        .arg(row)
                        .arg(row + 2);
        }
        text += QStringLiteral("\n```sql\nSELECT region, COUNT(*) AS orders\nFROM sales_orders\n"
                               "WHERE week = %1\nGROUP BY region;\n```\n\n")
                    .arg(section);
        text += QStringLiteral("- 跟进客户 %1 家\n- 逾期回款 %2 笔\n\n")
                    .arg(section + 10)
                    .arg(section % 4);
        if (section == 12)
            text += picture;
    }
    text.truncate(length - 1);
    text += QLatin1Char('.');
    return text;
}

// The reply script of the fake server: `reply` in `tokens` tokens, `delayMs` apart.
FakeReplyScript streamedReply(const QString& reply, int tokens, int delayMs) {
    FakeReplyScript script;
    const qsizetype per = (reply.size() + tokens - 1) / tokens;
    for (qsizetype at = 0; at < reply.size(); at += per)
        script.chunks.append({delayMs, chat_frames::token(reply.mid(at, per))});
    script.chunks.append({delayMs, chat_frames::done(Json{{"reply", utf8(reply)}})});
    return script;
}

// Watches for stalls: stretches in which the client's event loop does not come back to wait for
// events (what the user's input would wait for). Every event the loop delivers goes through
// notify(); deliveries less than half a millisecond apart belong to one stretch. Watching this
// way adds no timer of its own to the client's work.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    // An event delivered from the event loop itself, and how long it took with all it caused.
    struct Delivery {
        QEvent::Type type = QEvent::None;
        const char* receiver = "";
        qint64 ns = 0;
    };
    struct Stalls {
        bool watching = false;
        QElapsedTimer clock;
        int depth = 0;
        qint64 stretchStartNs = 0;
        qint64 lastEndNs = -1;
        qint64 longestNs = 0;
        qint64 longestMs() const { return longestNs / 1000000; }
        std::vector<Delivery> stretch; // the deliveries of the stretch under way
        std::vector<Delivery> longest; // ... and of the longest one
    } stalls;

    // Paint events during the stream, by class of the widget painted.
    struct Painted {
        int events = 0;
        qint64 pixels = 0;
        qint64 ns = 0;
    };
    struct ByName {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    std::map<const char*, Painted, ByName> painted;

    // Events delivered from the event loop during the stream, by type and class of receiver,
    // with the time they took with all they caused.
    struct Delivered {
        int events = 0;
        qint64 ns = 0;
    };
    struct ByTypeAndName {
        bool operator()(const std::pair<int, const char*>& a,
                        const std::pair<int, const char*>& b) const {
            return a.first != b.first ? a.first < b.first : std::strcmp(a.second, b.second) < 0;
        }
    };
    std::map<std::pair<int, const char*>, Delivered, ByTypeAndName> delivered;

    bool notify(QObject* receiver, QEvent* event) override {
        // Only the client's thread: the fake server's thread delivers its events through here
        // too, and would join the client's stretches (and race on this record).
        if (!stalls.watching || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (!stalls.clock.isValid())
            stalls.clock.start();
        const qint64 startNs = stalls.clock.nsecsElapsed();
        const QEvent::Type type = event->type();
        const char* name = receiver->metaObject()->className();
        if (stalls.depth++ == 0) {
            if (stalls.lastEndNs < 0 || startNs - stalls.lastEndNs > 500000) {
                stalls.stretchStartNs = startNs;
                stalls.stretch.clear();
            }
        }
        qint64 pixels = 0;
        if (type == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(rect.width()) * rect.height();
        }
        const bool result = QApplication::notify(receiver, event);
        const qint64 endNs = stalls.clock.nsecsElapsed();
        if (type == QEvent::Paint) {
            Painted& p = painted[name];
            ++p.events;
            p.pixels += pixels;
            p.ns += endNs - startNs;
        }
        if (--stalls.depth == 0) {
            Delivered& d = delivered[{int(type), name}];
            ++d.events;
            d.ns += endNs - startNs;
            stalls.lastEndNs = endNs;
            stalls.stretch.push_back({type, name, endNs - startNs});
            if (endNs - stalls.stretchStartNs > stalls.longestNs) {
                stalls.longestNs = endNs - stalls.stretchStartNs;
                stalls.longest = stalls.stretch;
            }
        }
        return result;
    }
};

} // namespace

int main(int argc, char** argv) {
    BenchApplication app(argc, argv);
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int tokens = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int length = argc > 3 ? std::atoi(argv[3]) : 60000;
    ClientEnvironment env(1.0);

    const QString reply = longReply(length);
    FakeServerThread serverThread([&](FakeTenantServer&, FakeChatApi& chat) {
        chat.replies[2] = streamedReply(reply, tokens, delayMs);
    });
    if (!serverThread.startServer())
        return 1;

    AppState session;
    bench::signIn(session, serverThread.serverUrl(), serverThread.token());
    WorkbenchScreen screen;
    if (!bench::showWorkbench(screen))
        return 1;
    WorkbenchScreenState& state = screen.state();
    DigitalEmployee employee;
    for (const DigitalEmployee& de : state.lists().des) {
        if (de.id == 2)
            employee = de;
    }
    QCoro::waitFor(state.selectDE(employee));
    QTest::qWait(300); // the conversation has settled on the screen
    if (qEnvironmentVariableIsSet("TORVANE_BENCH_HIDE_CHAT"))
        screen.chatView()->hide();

    // The stream: from the send until the reply has ended and its last render is painted.
    state.setComposerText(QStringLiteral("给我一份完整的区域销售周报"));
    QElapsedTimer wall;
    wall.start();
    const double streamStart = monotonicSeconds();
    const double cpuStart = threadCpuMs();
    app.stalls.watching = true;
    QCoro::waitFor(state.send());
    const ChatEntryPtr replyRow = state.streamingEntry();
    {
        // The event loop runs as in the client: it waits in poll() between events, and nothing
        // polls for the end. (QTest's qWaitFor sleeps 10 ms between its turns, which batches
        // the tokens and is not how the client runs.)
        QEventLoop loop;
        QObject::connect(&state, &WorkbenchScreenState::changed, &loop, [&] {
            if (!state.busy())
                loop.quit();
        });
        QTimer::singleShot(600000, &loop, [&] { loop.exit(1); });
        if (state.busy() && loop.exec() != 0)
            return 1;
    }
    ChatRowView* row = screen.chatView()->rowView(replyRow->key);
    QCoreApplication::processEvents();
    if (row && row->body())
        row->body()->flush();
    screen.repaint();
    QCoreApplication::processEvents();
    app.stalls.watching = false;
    const double streamCpu = threadCpuMs() - cpuStart;
    const qint64 streamWall = wall.elapsed();
    const double streamEnd = monotonicSeconds();
    const QString shown = row && row->body() ? row->body()->text() : QString();
    const MarkdownView* streamedView =
        row && row->body() ? row->body()->markdown()->markdownView() : nullptr;
    const int fullBuilds = streamedView ? streamedView->builder().fullBuilds() : -1;
    const qint64 parsed = streamedView ? streamedView->builder().parsedCharacters() : -1;

    // The final text rendered once, in a fresh body as wide as the streamed one (a narrower
    // text has more lines to lay out and paint): the median of three.
    const int streamedWidth = streamedView ? streamedView->width() : 620;
    QWidget window;
    window.resize(1100, 760);
    auto* area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    area->setGeometry(0, 0, 1100, 760);
    window.show();
    QList<double> once;
    MessageBody* body = nullptr;
    for (int round = 0; round < 3; ++round) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        body = new MessageBody;
        body->setMaximumWidth(streamedWidth);
        layout->addWidget(body);
        layout->addStretch();
        area->setWidget(holder); // deletes the previous one
        QCoreApplication::processEvents();
        const double onceStart = threadCpuMs();
        body->setText(replyRow->message->content);
        holder->layout()->activate();
        window.repaint();
        QCoreApplication::processEvents();
        once.append(threadCpuMs() - onceStart);
    }
    std::sort(once.begin(), once.end());
    const double onceCpu = once[1];

    const bool sameText = shown == replyRow->message->content && body->text() == shown;
    std::printf("reply: %lld characters (%lld after clean-up), %d tokens, %d ms apart\n",
                static_cast<long long>(reply.size()),
                static_cast<long long>(replyRow->message->content.size()), tokens, delayMs);
    std::printf("stream: %lld ms wall, %.1f ms CPU of the client\n",
                static_cast<long long>(streamWall), streamCpu);
    std::printf("stream window: %.6f,%.6f s (monotonic)\n", streamStart, streamEnd);
    std::printf("streamed body: %d renders, %d whole builds, %lld characters parsed\n",
                row && row->body() ? row->body()->renders() : -1, fullBuilds,
                static_cast<long long>(parsed));
    const BenchApplication::Painted text = app.painted[MarkdownView::staticMetaObject.className()];
    std::printf("message text painted: %d times, %.1f Mpx in all (the list shows %dx%d px)\n",
                text.events, double(text.pixels) / 1e6,
                screen.chatView()->list()->viewport()->width(),
                screen.chatView()->list()->viewport()->height());
    std::printf("final text rendered once: %.1f ms CPU (%d px wide, as streamed)\n", onceCpu,
                streamedWidth);
    std::printf("CPU per second of streaming: %.1f ms; per 1,000 characters: %.2f ms\n",
                streamCpu * 1000.0 / double(std::max<qint64>(1, streamWall)),
                streamCpu * 1000.0 / double(std::max<qsizetype>(1, reply.size())));
    std::printf("ratio: %.2f (limit 2)\n", streamCpu / onceCpu);
    std::printf("longest event-loop stall during the stream: %lld ms (limit 16)\n",
                static_cast<long long>(app.stalls.longestMs()));
    std::vector<BenchApplication::Delivery> longest = app.stalls.longest;
    std::sort(longest.begin(), longest.end(),
              [](const auto& a, const auto& b) { return a.ns > b.ns; });
    for (size_t i = 0; i < std::min<size_t>(3, longest.size()); ++i)
        std::printf("  in it: event %d to %s, %.1f ms\n", int(longest[i].type), longest[i].receiver,
                    double(longest[i].ns) / 1e6);
    if (qEnvironmentVariableIsSet("TORVANE_BENCH_PAINTS")) {
        for (const auto& [name, p] : app.painted)
            std::printf("  painted %s: %d times, %.2f Mpx, %.1f ms\n", name, p.events,
                        double(p.pixels) / 1e6, double(p.ns) / 1e6);
    }
    if (qEnvironmentVariableIsSet("TORVANE_BENCH_EVENTS")) {
        std::vector<std::pair<std::pair<int, const char*>, BenchApplication::Delivered>> rows(
            app.delivered.begin(), app.delivered.end());
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
        for (size_t i = 0; i < std::min<size_t>(12, rows.size()); ++i)
            std::printf("  delivered event %d to %s: %d times, %.1f ms\n", rows[i].first.first,
                        rows[i].first.second, rows[i].second.events,
                        double(rows[i].second.ns) / 1e6);
    }
    std::printf("final text shown as rendered once: %s\n", sameText ? "yes" : "NO");

    return sameText ? 0 : 1;
}
