// A tenant whose digital-employee list is far longer than anyone reads (300,000 rows, about
// 10 MB), served by the fake server on a thread of its own to the workbench shown: what its
// refreshes cost the client's GUI thread, what the list keeps, whether the periodic refresh
// keeps its time, and what a refresh that brings the same list costs.

#include "api/list_reply.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_server_thread.h"
#include "support/gui_step_monitor.h"
#include "support/long_list_replies.h"
#include "support/resident_memory.h"
#include "support/signed_in_session.h"
#include "workbench/workbench_screen.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr int kRows = 300000;
// The client's waits at half their length: the refresh every 5 s.
constexpr double kTimeScale = 0.5;
constexpr int kRefreshMs = 5000;
// Reading 10 MB under the sanitizer on a busy machine.
constexpr int kReadTimeoutMs = 120000;

// The CPU time of the whole process: the GUI thread, the reading's own thread, and the fake
// server's, which only sends fixed bytes.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

QString firstName(const WorkbenchScreenState& state) {
    const QList<DigitalEmployee>& des = state.lists().des;
    return des.isEmpty() ? QString() : des.first().name;
}

} // namespace

class WorkbenchLongListsTest : public QObject {
    Q_OBJECT
private slots:
    void hugeListRefreshesLeaveTheGuiThreadFree();
};

void WorkbenchLongListsTest::hugeListRefreshesLeaveTheGuiThreadFree() {
    const ClientEnvironment env(kTimeScale);
    auto employees = std::make_shared<ServedBody>();
    const QByteArray first = employeeListReply(kRows, 1);
    const QByteArray second = employeeListReply(kRows, 2);
    // The workbench is shown with a short list first: what is measured is the long one.
    employees->set(employeeListReply(3, 0));
    FakeServerThread server([employees](FakeTenantServer& on, FakeChatApi&) {
        ServedBody::serve(employees, on, QStringLiteral("/api/chat/digital-employees"));
    });
    QVERIFY(server.startServer());
    AppState session;
    signInAsAdmin(session, server.serverUrl(), server.token());
    WorkbenchScreen screen;
    WorkbenchScreenState& state = screen.state();
    QVERIFY(showWorkbench(screen));
    QTRY_COMPARE(firstName(state), QStringLiteral("员工1.0"));

    // From the first long list on: every step of the GUI thread, and the refresh's ticks.
    GuiStepMonitor steps(QStringLiteral("a 300,000-row list"), std::chrono::seconds(30));
    QList<qint64> ticks;
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY(state.findChild<QTimer*>(QStringLiteral("workbenchPoll")));
    connect(state.findChild<QTimer*>(QStringLiteral("workbenchPoll")), &QTimer::timeout, this,
            [&] { ticks.append(clock.elapsed()); });
    int listChanges = 0;
    connect(&state, &WorkbenchScreenState::changed, this, [&](const WorkbenchChanges& changes) {
        if (changes.aspects.testFlag(WorkbenchAspect::Lists))
            ++listChanges;
    });
    employees->set(first);
    QTRY_COMPARE_WITH_TIMEOUT(firstName(state), QStringLiteral("员工1.1"), kReadTimeoutMs);

    // The list holds its cap, the first rows in the server's order.
    QCOMPARE(state.lists().des.size(), kMaxSidebarListRows);
    QCOMPARE(state.lists().des.last().id, qint64(kMaxSidebarListRows));
    const ResidentMemory memory;

    // A refresh that changes every row.
    employees->set(second);
    QTRY_COMPARE_WITH_TIMEOUT(firstName(state), QStringLiteral("员工1.2"), kReadTimeoutMs);

    // Refreshes that bring the same bytes: the very list stays, nothing is shown again. (One
    // load first, in whose wait the change of the list just shown is told.)
    QCoro::waitFor(state.loadLists(WorkbenchScreenState::ListLoad::quiet));
    const QList<DigitalEmployee> shown = state.lists().des;
    const int changesBefore = listChanges;
    const int servedBefore = employees->served();
    QTRY_VERIFY_WITH_TIMEOUT(employees->served() >= servedBefore + 2, kReadTimeoutMs);
    double start = processCpuMs();
    QCoro::waitFor(state.loadLists(WorkbenchScreenState::ListLoad::quiet));
    const double unchangedCpuMs = processCpuMs() - start;
    QVERIFY(state.lists().des.isSharedWith(shown));
    QCOMPARE(listChanges, changesBefore);

    // And back to the first list (a load started after the change reads it).
    employees->set(first);
    start = processCpuMs();
    QCoro::waitFor(state.loadLists(WorkbenchScreenState::ListLoad::quiet));
    const double changedCpuMs = processCpuMs() - start;
    QCOMPARE(firstName(state), QStringLiteral("员工1.1"));
    QCOMPARE(state.lists().des.size(), kMaxSidebarListRows);

    // No step of the GUI thread took 200 ms of its CPU, and an unchanged refresh cost the whole
    // client (reading included) a small part of what a changed one does: receiving the bytes.
    QVERIFY2(steps.longestStepCpuMs() < 200, qPrintable(steps.summary()));
    QVERIFY2(unchangedCpuMs * 4 < changedCpuMs,
             qPrintable(QStringLiteral("%1 ms of CPU unchanged, %2 ms changed")
                            .arg(unchangedCpuMs)
                            .arg(changedCpuMs)));
    // The refresh kept its time: no tick came later than the interval and a short step allow.
    QVERIFY(ticks.size() >= 3);
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        const qint64 gap = ticks[i] - ticks[i - 1];
        QVERIFY2(gap < kRefreshMs + 600,
                 qPrintable(QStringLiteral("tick %1 came %2 ms after the last").arg(i).arg(gap)));
    }
    // Reading and replacing the list twice more left what is resident where it was: nothing of
    // the replies is kept beyond the rows the list holds.
    QVERIFY2(memory.growth() < 64 * kMiB, qPrintable(QString::number(memory.growth() / kMiB)));
}

QTEST_MAIN(WorkbenchLongListsTest)
#include "tst_workbench_long_lists.moc"
