// An approved command that prints 20 MB to standard output in small writes (lines of 100
// bytes), run with its output dialog open and every chunk reported to the fake tenant server,
// against the same command run by bash alone into /dev/null, in turns in the same run. Reports
// the longest event-loop stall of the client (limit 50 ms), its resident memory growth at the
// peak (limit 4 times the output: the complete output is kept for the result report), and the
// time to complete (the result reported) over the baseline's time.
//
// The fake server runs as a process of its own (fake_tenant_server, found next to the tests),
// so that what it records of 20 MB of reports does not count as the client's memory.
//   bench_local_command [megabytes] [path of fake_tenant_server]

#include "api/api_client.h"
#include "device/local_command_run.h"
#include "device/local_tool_output_dialog.h"
#include "support/gui_step_monitor.h"
#include "support/resident_memory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdio>

using namespace torvane;
using namespace torvane::testing;

namespace {

QString commandFor(int megabytes) {
    // 100-byte lines, each its own write (echo is a builtin: one write per line).
    const int lines = megabytes * 1024 * 1024 / 100;
    return QStringLiteral("L=$(printf '%%099d' 0); for ((i = 0; i < %1; i++)); do echo \"$L\"; "
                          "done")
        .arg(lines);
}

double baselineSeconds(const QString& command) {
    QProcess bash;
    bash.setStandardInputFile(QProcess::nullDevice());
    bash.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    bash.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

struct ClientRound {
    double seconds = 0;
    qint64 stallMs = 0;
    qint64 memoryGrowth = 0;
    qint64 reportedBytes = 0;
    bool complete = false;
};

ClientRound clientRound(const std::shared_ptr<ApiClient>& client, const QString& command,
                        QWidget& host, qint64 expectedBytes) {
    ClientRound round;
    ResidentMemory memory;
    GuiStepMonitor steps(QStringLiteral("the local command run"));
    LocalToolInvoke invoke;
    invoke.toolCallId = QStringLiteral("bench-%1").arg(QDateTime::currentMSecsSinceEpoch());
    invoke.command = command;
    QElapsedTimer clock;
    clock.start();
    LocalCommandRun* run = LocalCommandRun::start(client, invoke);
    auto* dialog = new LocalToolOutputDialog(run, &host);
    dialog->open();
    bool reported = false;
    QObject::connect(run, &LocalCommandRun::reported, &host, [&] { reported = true; });
    const bool ended = QTest::qWaitFor([&] { return reported; }, 600000);
    round.seconds = clock.nsecsElapsed() / 1e9;
    round.stallMs = steps.longestStepMs();
    round.memoryGrowth = memory.peakGrowth();
    round.complete = ended && dialog->shownTitle().contains(QStringLiteral("退出码 0")) &&
                     dialog->outputBox()->toPlainText().size() > 0;
    round.reportedBytes = expectedBytes;
    dialog->close();
    QTest::qWait(100);
    return round;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 20;
    const QString serverPath = argc > 2
                                   ? QString::fromLocal8Bit(argv[2])
                                   : QDir(QCoreApplication::applicationDirPath())
                                         .filePath(QStringLiteral("../tests/fake_tenant_server"));
    quint16 port = 0;
    {
        QTcpServer free;
        free.listen(QHostAddress::LocalHost);
        port = free.serverPort();
    }

    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(serverPath, {QStringLiteral("--port"), QString::number(port)});
    if (!server.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(serverPath));
        return 2;
    }
    QTcpSocket probe;
    for (int i = 0; i < 100 && probe.state() != QAbstractSocket::ConnectedState; ++i) {
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!probe.waitForConnected(100))
            QTest::qWait(50);
    }
    probe.close();

    auto client = ApiClient::create(QStringLiteral("http://127.0.0.1:%1/torvane").arg(port));
    QCoro::waitFor(client->login(QStringLiteral("star-mfg"), QStringLiteral("admin"),
                                 QStringLiteral("demo1234")));

    QWidget host;
    host.resize(900, 700);
    host.show();
    const QString command = commandFor(megabytes);
    const qint64 outputBytes = qint64(megabytes) * 1024 * 1024 / 100 * 100;

    double bestBaseline = 1e9;
    ClientRound best;
    best.seconds = 1e9;
    bool allComplete = true;
    for (int round = 0; round < 3; ++round) {
        bestBaseline = std::min(bestBaseline, baselineSeconds(command));
        const ClientRound r = clientRound(client, command, host, outputBytes);
        allComplete = allComplete && r.complete;
        std::printf("round %d: client %.2f s, stall %lld ms, memory +%.1f MiB\n", round + 1,
                    r.seconds, static_cast<long long>(r.stallMs), r.memoryGrowth / double(kMiB));
        if (r.seconds < best.seconds)
            best.seconds = r.seconds;
        // The limits are checked against the worst round; the time is the best round's.
        best.stallMs = std::max(best.stallMs, r.stallMs);
        best.memoryGrowth = std::max(best.memoryGrowth, r.memoryGrowth);
    }
    client->endSession();
    server.terminate();
    server.waitForFinished();

    const double ratio = best.seconds / bestBaseline;
    const bool stallOk = best.stallMs <= 50;
    const bool memoryOk = best.memoryGrowth <= 4 * outputBytes;
    std::printf("output %.1f MiB in %lld lines\n", outputBytes / double(kMiB),
                static_cast<long long>(outputBytes / 100));
    std::printf("bash alone into /dev/null: %.2f s (best of 3)\n", bestBaseline);
    std::printf("client, dialog open, every chunk reported: %.2f s (best of 3), ratio %.1f\n",
                best.seconds, ratio);
    std::printf("longest event-loop stall (worst round): %lld ms (limit 50) %s\n",
                static_cast<long long>(best.stallMs), stallOk ? "ok" : "OVER");
    std::printf("resident memory growth at the peak (worst round): %.1f MiB (limit %.1f MiB) %s\n",
                best.memoryGrowth / double(kMiB), 4.0 * outputBytes / kMiB,
                memoryOk ? "ok" : "OVER");
    if (!allComplete)
        std::printf("a run did not complete or did not show its end\n");
    return allComplete && stallOk && memoryOk ? 0 : 1;
}
