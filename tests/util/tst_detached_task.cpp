/*
 * Checks that startDetached turns a task's escaping failure into exactly one log line and stays
 * silent when the task finishes. Each row runs task() inside a wrapper coroutine whose scope guard
 * sets a flag on every way out. The test then runs the event loop until that flag is set, reads
 * the captured lines for the torvane.workbench category and requires that no other category logged
 * anything.
 */
#include "api/api_error.h"
#include "support/debug_capture.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QCoroTimer>
#include <QScopeGuard>
#include <QTest>

#include <chrono>
#include <stdexcept>

using namespace torvane;
using namespace torvane::testing;
using namespace std::chrono_literals;

namespace {

enum class Ending { Finishes, RaisesClientFailure, RaisesStdException, RaisesNonException };

// A task as the application starts them: it may end before its first await or after one.
QCoro::Task<void> task(Ending ending, bool awaitsFirst) {
    // With awaitsFirst false the ending happens while the coroutine is first started, before it
    // ever suspends. With true it happens after resuming from a 5 ms timer, so both ways a
    // detached task can end are covered.
    if (awaitsFirst)
        co_await QCoro::sleepFor(5ms);
    switch (ending) {
    case Ending::Finishes:
        co_return;
    case Ending::RaisesClientFailure:
        throw ApiError(QStringLiteral("HTTP 502: 网关错误"));
    case Ending::RaisesStdException:
        throw std::runtime_error("bad state");
    case Ending::RaisesNonException:
        throw 7;
    }
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class DetachedTaskTest : public QObject {
    Q_OBJECT
private slots:
    void anEscapingFailureIsLoggedNotLost_data();
    void anEscapingFailureIsLoggedNotLost();
};

void DetachedTaskTest::anEscapingFailureIsLoggedNotLost_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("awaitsFirst");
    QTest::addColumn<QString>("expected"); // the line's text, empty for none

    QTest::newRow("finishes") << Ending::Finishes << true << QString();
    QTest::newRow("finishes at once") << Ending::Finishes << false << QString();
    // The expected line is the description given to startDetached, then "failed with nobody
    // waiting: ", then the exception's text; the ApiError message must come through unchanged,
    // non-ASCII text included.
    QTest::newRow("client failure after an await")
        << Ending::RaisesClientFailure << true
        << QStringLiteral("reloading the lists failed with nobody waiting: HTTP 502: 网关错误");
    QTest::newRow("client failure before any await")
        << Ending::RaisesClientFailure << false
        << QStringLiteral("reloading the lists failed with nobody waiting: HTTP 502: 网关错误");
    QTest::newRow("std exception")
        << Ending::RaisesStdException << true
        << QStringLiteral("reloading the lists failed with nobody waiting: bad state");
    // A thrown int has no message, so fixed wording stands in its place.
    QTest::newRow("not an exception")
        << Ending::RaisesNonException << true
        << QStringLiteral("reloading the lists failed with nobody waiting: (not a std::exception)");
}

void DetachedTaskTest::anEscapingFailureIsLoggedNotLost() {
    QFETCH(Ending, ending);
    QFETCH(bool, awaitsFirst);
    QFETCH(QString, expected);

    DebugCapture capture;
    bool ended = false;
    auto watched = [](Ending e, bool first, bool* done) -> QCoro::Task<void> {
        // (a flag set on every way out, so the test knows the task is over)
        const auto setDone = qScopeGuard([done] { *done = true; });
        co_await task(e, first);
    };
    startDetached(lcWorkbench, "reloading the lists", watched(ending, awaitsFirst, &ended));
    // QTRY_VERIFY keeps processing events until the flag is set or its timeout passes, which lets
    // the 5 ms timer fire and the task resume.
    QTRY_VERIFY(ended);
    QCoreApplication::processEvents();

    const QStringList lines = capture.textsIn("torvane.workbench");
    if (expected.isEmpty())
        QCOMPARE(lines, QStringList());
    else
        QCOMPARE(lines, QStringList{expected});
    // Only its own category.
    QCOMPARE(capture.lines().size(), lines.size());
}

QTEST_MAIN(DetachedTaskTest)
#include "tst_detached_task.moc"
