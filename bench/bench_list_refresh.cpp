// One refresh of the workbench's lists (the quiet reload of the 10 s tick) with a digital-employee
// list of 3,000 rows against one of 300,000 (about 10 MB), each changed (every row differs from
// the list shown) and unchanged (the same bytes again), on the workbench shown. Reports per
// refresh, as the median over the rounds: the wall time to the list shown, the CPU of the
// client's GUI thread, the CPU of the whole process (the reading's own thread and the fake
// server's sending of fixed bytes included), its CPU per row, and the longest step of the GUI
// thread; then what is resident after the rounds. Exits with 2 when a limit fails:
//  - the changed refresh's process CPU per row at 300,000 rows more than twice that at 3,000
//    (cost grows at most linearly with the rows);
//  - an unchanged refresh of 300,000 rows costing the process more than a tenth of a changed
//    one, or its GUI thread more than 20 ms;
//  - any step of the GUI thread of 100 ms or more.
// The fake server runs on a thread of its own.
//
//   bench_list_refresh [rounds=5] [small=3000] [large=300000]
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "bench_session.h"
#include "bench_spread.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_server_thread.h"
#include "support/gui_step_monitor.h"
#include "support/long_list_replies.h"
#include "support/resident_memory.h"
#include "support/thread_cpu_clock.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace torvane;
using namespace torvane::testing;

namespace {

const QString kEmployees = QStringLiteral("/api/chat/digital-employees");

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Figures {
    std::vector<double> wallMs, guiCpuMs, processCpuMs, longestStepMs;
};

// One quiet reload, measured until it has ended and its change is shown.
void refreshOnce(WorkbenchScreen& screen, Figures& into) {
    GuiStepMonitor steps(QStringLiteral("a list refresh"));
    QElapsedTimer wall;
    wall.start();
    const double processStart = processCpuMs();
    const ThreadCpuClock gui;
    QCoro::waitFor(screen.state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    QCoreApplication::processEvents();
    into.guiCpuMs.push_back(double(gui.elapsedMs()));
    into.processCpuMs.push_back(processCpuMs() - processStart);
    into.wallMs.push_back(double(wall.elapsed()));
    into.longestStepMs.push_back(double(steps.longestStepMs()));
}

double median(const std::vector<double>& values) {
    return bench::spreadOf(values).median;
}

void print(const char* what, const Figures& figures, int rows) {
    std::printf("%s\n", what);
    bench::printRow("wall", figures.wallMs, "ms");
    bench::printRow("GUI thread CPU", figures.guiCpuMs, "ms");
    bench::printRow("process CPU", figures.processCpuMs, "ms");
    std::printf("  %-22s %8.2f us\n", "process CPU per row",
                median(figures.processCpuMs) * 1e3 / rows);
    bench::printRow("longest GUI step", figures.longestStepMs, "ms");
}

struct Size {
    Figures changed;
    Figures unchanged;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int small = argc > 2 ? std::atoi(argv[2]) : 3000;
    const int large = argc > 3 ? std::atoi(argv[3]) : 300000;
    ClientEnvironment env(1.0);
    auto employees = std::make_shared<ServedBody>();
    employees->set(employeeListReply(small, 0));
    FakeServerThread server([employees](FakeTenantServer& on, FakeChatApi&) {
        ServedBody::serve(employees, on, kEmployees);
    });
    if (!server.startServer())
        return 1;

    AppState session;
    bench::signIn(session, server.serverUrl(), server.token());
    WorkbenchScreen screen;
    if (!bench::showWorkbench(screen))
        return 1;
    // Only the refreshes measured run.
    if (auto* poll = screen.state().findChild<QTimer*>(QStringLiteral("workbenchPoll")))
        poll->stop();
    const qint64 residentAtStart = ResidentMemory::currentBytes();

    int version = 0;
    bool shownRight = true;
    std::vector<Size> sizes(2);
    const int rowsOf[] = {small, large};
    for (int size = 0; size < 2; ++size) {
        const int rows = rowsOf[size];
        // Built before the measure: the server only sends them.
        const int versions[] = {version + 1, version + 2};
        version += 2;
        const QByteArray bodies[] = {employeeListReply(rows, versions[0]),
                                     employeeListReply(rows, versions[1])};
        employees->set(bodies[1]);
        Figures warmUp;
        refreshOnce(screen, warmUp); // the first of this size: not counted
        for (int round = 0; round < rounds; ++round) {
            employees->set(bodies[round % 2]);
            refreshOnce(screen, sizes[size].changed);
            refreshOnce(screen, sizes[size].unchanged);
            const QList<DigitalEmployee>& des = screen.state().lists().des;
            shownRight = shownRight && !des.isEmpty() &&
                         des.first().name == QStringLiteral("员工1.%1").arg(versions[round % 2]);
        }
    }
    const qint64 residentAtEnd = ResidentMemory::currentBytes();

    std::printf("list refresh, %d rounds\n", rounds);
    for (int size = 0; size < 2; ++size) {
        const QByteArray name = QByteArray::number(rowsOf[size]) + " employees";
        print((name + ", changed").constData(), sizes[size].changed, rowsOf[size]);
        print((name + ", unchanged").constData(), sizes[size].unchanged, rowsOf[size]);
    }
    std::printf("rows the list holds: %lld\n", qlonglong(screen.state().lists().des.size()));
    std::printf("resident: %.1f MB after sign-in, %.1f MB after the rounds\n",
                double(residentAtStart) / (1 << 20), double(residentAtEnd) / (1 << 20));

    const double perRowSmall = median(sizes[0].changed.processCpuMs) / small;
    const double perRowLarge = median(sizes[1].changed.processCpuMs) / large;
    const double unchangedShare =
        median(sizes[1].unchanged.processCpuMs) / median(sizes[1].changed.processCpuMs);
    double longestStep = 0;
    for (const Size& s : sizes) {
        for (const Figures* f : {&s.changed, &s.unchanged})
            for (double step : f->longestStepMs)
                longestStep = std::max(longestStep, step);
    }
    std::printf("per row, %d against %d: %.2f x; unchanged against changed at %d: %.3f\n", large,
                small, perRowLarge / perRowSmall, large, unchangedShare);
    bool ok = shownRight;
    if (!shownRight)
        std::printf("FAIL: a refresh did not show its list\n");
    if (perRowLarge > 2 * perRowSmall) {
        std::printf("FAIL: the cost per row grows with the rows\n");
        ok = false;
    }
    if (unchangedShare > 0.1 || median(sizes[1].unchanged.guiCpuMs) > 20) {
        std::printf("FAIL: an unchanged refresh costs too much\n");
        ok = false;
    }
    if (longestStep >= 100) {
        std::printf("FAIL: a GUI step of %.0f ms\n", longestStep);
        ok = false;
    }
    return ok ? 0 : 2;
}
