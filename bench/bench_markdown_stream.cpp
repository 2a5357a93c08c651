// A 60,000-character reply (headings, paragraphs, lists, tables, code, one inline image sent as
// a <file> block) streamed as 2,000 tokens into a message body inside a scrolled list, with the
// event loop running, against rendering the final text once in the same run. Reports the
// process CPU time of both, their ratio (the goal: at most 3), and the longest event-loop stall
// during the stream, taken from the lateness of a 1 ms timer (the goal: at most 50 ms).
//
//   bench_markdown_stream [pace-ms]   pace 0 (default) feeds one token per event-loop turn, as
//                                     fast as possible; a pace of 10 feeds one every 10 ms.

#include "workbench/message_body/inline_file_images.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace torvane;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString inlineImageBlock() {
    QImage image(240, 140, QImage::Format_ARGB32);
    image.fill(QColor(0xFFF0F3F8u));
    QPainter painter(&image);
    painter.setBrush(QColor(0xFF2F6DF6u));
    for (int i = 0; i < 6; ++i)
        painter.drawRect(20 + i * 35, 120 - i * 15, 25, i * 15 + 10);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("<file name=\"chart.png\" type=\"image/png\">") +
           QString::fromLatin1(png.toBase64()) + QStringLiteral("</file>\n\n");
}

QString reply(int targetLength) {
    QString text = QStringLiteral("# 季度经营分析报告\n\n以下是本季度的数据整理，按部门列出。\n\n");
    for (int section = 1; text.size() < targetLength; ++section) {
        text += QStringLiteral("## %1. 部门 %1 的情况\n\n").arg(section);
        text += QStringLiteral("本部门本季度完成了 **%1 项** 重点任务，其中 *%2 项* 按期交付，"
                               "详见 `report_%1.xlsx`；相关说明请参考 "
                               "[内部文档](https://docs.example.com/%1)。\n\n")
                    .arg(section * 3)
                    .arg(section * 2);
        text += QStringLiteral("| 指标 | 目标 | 实际 | 完成率 |\n|---|--:|--:|:-:|\n");
        for (int row = 0; row < 4; ++row)
            text += QStringLiteral("| 指标 %1 | %2 | %3 | %4%% |\n")
                        .arg(row + 1)
                        .arg(100 + row * 10)
                        .arg(95 + row * 11)
                        .arg(90 + row);
        text += QStringLiteral("\n- 风险：供应周期延长\n- 措施：提前备货\n  - 负责人：张三\n\n");
        text +=
            QStringLiteral("```python\ndef rate(actual, target):\n    return actual / target\n\n"
                           "print(rate(%1, 100))\n```\n\n")
                .arg(section);
        text += QStringLiteral("> 注：数据截至本季度末。\n\n");
        if (section == 3)
            text += inlineImageBlock();
    }
    return text.left(targetLength);
}

struct Host {
    QScrollArea area;
    QWidget* content = new QWidget;
    QVBoxLayout* layout = new QVBoxLayout(content);
    Host() {
        area.setWidgetResizable(true);
        area.setWidget(content);
        // A message list grows at its end and follows it while a reply streams in.
        // An opaque list that grows at its end: scrolling moves pixels, growing paints the end.
        content->setAttribute(Qt::WA_StaticContents);
        content->setAutoFillBackground(true);
        QObject::connect(area.verticalScrollBar(), &QScrollBar::rangeChanged, &area,
                         [this](int, int max) { area.verticalScrollBar()->setValue(max); });
        area.resize(900, 700);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addStretch();
        area.show();
    }
    void add(QWidget* widget) {
        widget->setMaximumWidth(620);
        layout->insertWidget(layout->count() - 1, widget, 0, Qt::AlignLeft);
    }
    void settle() {
        QCoreApplication::processEvents();
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        area.viewport()->repaint();
    }
};

// Longest gap between the ticks of a 1 ms timer, less the millisecond.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    std::vector<qint64> gaps;
    std::function<void()> onWorst;
    StallMeter() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            gaps.push_back(now - last);
            if (now - last > worst && onWorst)
                onWorst();
            worst = std::max(worst, now - last);
            last = now;
        });
    }
    void start() {
        clock.start();
        last = 0;
        worst = 0;
        timer.start();
    }
    double stopMs() {
        timer.stop();
        return std::max<qint64>(0, worst - 1'000'000) / 1e6;
    }
    // The gap below which `share` of the ticks stayed (0.99: the 99th percentile).
    double percentileMs(double share) {
        if (gaps.empty())
            return 0;
        std::sort(gaps.begin(), gaps.end());
        const qint64 gap = gaps[size_t(share * double(gaps.size() - 1))];
        return std::max<qint64>(0, gap - 1'000'000) / 1e6;
    }
    int over(double ms) const {
        return int(std::count_if(gaps.begin(), gaps.end(),
                                 [ms](qint64 g) { return g - 1'000'000 > qint64(ms * 1e6); }));
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int paceMs = argc > 1 ? std::atoi(argv[1]) : 0;
    const QString text = reply(60000);
    const int tokenCount = 2000;
    const qsizetype tokenSize = (text.size() + tokenCount - 1) / tokenCount;

    // Warm up once, as a running application is: fonts, glyph caches, image plug-ins.
    {
        Host warm;
        warm.add(new MessageBody(text.left(4000)));
        warm.settle();
    }

    // The stream.
    Host streamHost;
    auto* streamed = new MessageBody;
    streamHost.add(streamed);
    streamHost.settle();
    StallMeter stalls;
    qsizetype fed = 0;
    int tokens = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(paceMs);
    bool done = false;
    double halfwayCpu = 0;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        fed = std::min(text.size(), fed + tokenSize);
        ++tokens;
        if (tokens == tokenCount / 2)
            halfwayCpu = cpuSeconds();
        streamed->streamText(text.left(fed));
        if (fed >= text.size()) {
            feeder.stop();
            done = true;
        }
    });
    int worstAtRender = 0;
    stalls.onWorst = [&] { worstAtRender = streamed->renders(); };
    QElapsedTimer wall;
    wall.start();
    const double streamStart = cpuSeconds();
    stalls.start();
    feeder.start();
    // The stream has ended; the view catches up on the event loop (slices of a few thousand
    // characters per turn when it is far behind), as it does until the reply's end arrives.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QString finalMarkdown = inlineFileImages(text).trimmed();
    while (!streamed->markdown() || !streamed->markdown()->markdownView() ||
           streamed->markdown()->markdownView()->source() != finalMarkdown)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    streamed->flush();
    streamHost.settle();
    const double streamCpu = cpuSeconds() - streamStart;
    const double streamWall = wall.elapsed() / 1000.0;
    const double worstStall = stalls.stopMs();
    const double p99 = stalls.percentileMs(0.99);
    const int over50 = stalls.over(50);

    // The final text once.
    Host onceHost;
    const double onceStart = cpuSeconds();
    auto* once = new MessageBody(text);
    onceHost.add(once);
    onceHost.settle();
    const double onceCpu = cpuSeconds() - onceStart;

    const MarkdownView* a = streamed->markdown()->markdownView();
    const MarkdownView* b = once->markdown()->markdownView();
    const bool same = a && b && a->document()->toPlainText() == b->document()->toPlainText() &&
                      a->document()->blockCount() == b->document()->blockCount();

    std::printf("reply: %lld characters, %d tokens of %lld, pace %s\n",
                static_cast<long long>(text.size()), tokens, static_cast<long long>(tokenSize),
                paceMs > 0 ? qPrintable(QString::number(paceMs) + QStringLiteral(" ms"))
                           : "as fast as possible");
    std::printf("stream: %.3f s CPU (%.2f s wall), %d renders, %lld bytes parsed, %d full builds\n",
                streamCpu, streamWall, streamed->renders(),
                static_cast<long long>(a ? a->builder().parsedCharacters() : 0),
                a ? a->builder().fullBuilds() : 0);
    if (paceMs > 0)
        std::printf("        first half of the tokens %.3f s CPU, second half %.3f s\n",
                    halfwayCpu - streamStart, streamStart + streamCpu - halfwayCpu);
    std::printf("once:   %.3f s CPU\n", onceCpu);
    std::printf("ratio:  %.2f (goal <= 3)\n", streamCpu / std::max(onceCpu, 1e-6));
    std::printf("longest event-loop stall during the stream: %.1f ms (goal <= 50); 99th "
                "percentile %.1f ms; %d stalls over 50 ms\n",
                worstStall, p99, over50);
    std::printf("(the longest came just after render %d)\n", worstAtRender);
    std::printf("final documents equal: %s; pictures: %lld\n", same ? "yes" : "NO",
                static_cast<long long>(a ? a->images().size() : 0));
    return same ? 0 : 1;
}
