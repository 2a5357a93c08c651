// The hostile messages of tests/support/hostile_messages.h, each received into the open
// conversation of the workbench and read through (the fake server on a thread of its own),
// against a plain reply of 60,000 characters. Reports for each the longest step of the GUI
// thread and how much more memory was resident at the peak. Each case runs in a process of its
// own (memory measured from a fresh start); one that freezes for 60 s is ended and reported.
//
//   bench_hostile_messages            every case, one process each, then the table
//   bench_hostile_messages <case>     one case: plain, tooltip, table, webp5000, webp4000,
//                                     svg, frame, paragraphs
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "support/hostile_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <functional>
#include <map>

using namespace torvane;
using namespace torvane::testing;

namespace {

const std::map<QString, std::function<HostileMessage()>>& cases() {
    static const std::map<QString, std::function<HostileMessage()>> all{
        {QStringLiteral("plain"), [] { return plainReply(60000); }},
        {QStringLiteral("tooltip"), attachmentNamedLikeHtml},
        {QStringLiteral("table"), wideTable},
        {QStringLiteral("paragraphs"), oneLetterParagraphs},
        {QStringLiteral("webp5000"), [] { return webpPictures(5000); }},
        {QStringLiteral("webp4000"), [] { return webpPictures(4000); }},
        {QStringLiteral("svg"), svgWithEmbeddedPictures},
        {QStringLiteral("frame"), unendedFrame},
    };
    return all;
}
const QStringList kOrder{QStringLiteral("plain"),    QStringLiteral("tooltip"),
                         QStringLiteral("table"),    QStringLiteral("paragraphs"),
                         QStringLiteral("webp5000"), QStringLiteral("webp4000"),
                         QStringLiteral("svg"),      QStringLiteral("frame")};

// One case in this process: "CASE <name>", then "RESULT <step ms> <growth MB> <decodes>
// <wall ms>" on success or "FAILED <why>".
int runOne(const QString& key) {
    const auto found = cases().find(key);
    if (found == cases().end()) {
        std::fprintf(stderr, "no case %s\n", qPrintable(key));
        return 2;
    }
    HostileRun run(found->second(), std::chrono::seconds(60));
    std::printf("CASE %s\n", qPrintable(run.message().name));
    std::fflush(stdout);
    if (!run.open()) {
        std::printf("FAILED %s\n", qPrintable(run.failure()));
        return 1;
    }
    QElapsedTimer wall;
    wall.start();
    if (!run.receive() || !run.readThrough()) {
        std::printf("FAILED %s\n", qPrintable(run.failure()));
        return 1;
    }
    std::printf("RESULT %lld %.1f %lld %lld\n", static_cast<long long>(run.longestStepMs()),
                double(run.peakGrowth()) / double(kMiB), static_cast<long long>(run.decodes()),
                static_cast<long long>(wall.elapsed()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1)
        return runOne(QString::fromLocal8Bit(argv[1]));

    std::printf("%-44s %12s %14s %9s %9s\n", "message", "longest step", "memory growth", "decoded",
                "wall");
    double plainStep = 0;
    double plainGrowth = 0;
    for (const QString& key : kOrder) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {key});
        child.waitForFinished(-1);
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        const qsizetype named = output.indexOf(QLatin1String("CASE "));
        const QString name =
            named < 0 ? key
                      : output.mid(named + 5, output.indexOf(QLatin1Char('\n'), named) - named - 5);
        const qsizetype at = output.indexOf(QLatin1String("RESULT "));
        if (child.exitStatus() != QProcess::NormalExit || at < 0) {
            const qsizetype failed = output.indexOf(QLatin1String("FAILED "));
            std::printf("%-44s %s\n", qPrintable(name),
                        failed >= 0 ? qPrintable(output.mid(failed).trimmed())
                                    : "froze or died (ended by the watchdog after 60 s)");
            continue;
        }
        const QStringList figures = output.mid(at + 7).split(QLatin1Char(' '));
        const double step = figures.value(0).toDouble();
        const double growth = figures.value(1).toDouble();
        if (key == QLatin1String("plain")) {
            plainStep = step;
            plainGrowth = growth;
        }
        std::printf("%-44s %9.0f ms %11.1f MB %9s %6s ms", qPrintable(name), step, growth,
                    qPrintable(figures.value(2)), qPrintable(figures.value(3).trimmed()));
        if (key != QLatin1String("plain") && plainStep > 0)
            std::printf("   (x%.1f step, %+.1f MB against the plain reply)", step / plainStep,
                        growth - plainGrowth);
        std::printf("\n");
    }
    return 0;
}
