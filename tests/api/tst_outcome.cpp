/*
 * Checks that outcomeOf turns an awaited QCoro task into an Outcome holding either the task's
 * value or the text of what it threw. Each row gives a thrower and the failure text expected.
 * ApiError, NetworkError and std exceptions give their messages, while CallTimeout and a thrown
 * non-exception give fixed texts, and success gives an empty text. The same thrower runs in a task
 * with a value and in void tasks that throw before and after their first await.
 */
#include "api/api_error.h"
#include "api/outcome.h"

#include <QCoroTimer>
#include <QTest>

#include <chrono>
#include <functional>
#include <stdexcept>

using namespace torvane;
using namespace std::chrono_literals;

namespace {

using Raise = std::function<void()>;

// A call that answers `answer` after an await, or raises what `raise` throws.
QCoro::Task<QString> call(Raise raise, QString answer) {
    // Awaiting before raising means the failure arrives after the task has suspended, not while it
    // is being started.
    co_await QCoro::sleepFor(1ms);
    if (raise)
        raise();
    co_return answer;
}

// With awaitsFirst false, the throw happens before the coroutine's first suspension; with it true,
// after one.
QCoro::Task<void> action(Raise raise, bool awaitsFirst) {
    if (awaitsFirst)
        co_await QCoro::sleepFor(1ms);
    if (raise)
        raise();
}

// Runs outcomeOf(task) to its end. (QCoro::waitFor wants a value it can make empty first.)
template <typename T> Outcome<T> outcomeNow(QCoro::Task<T> task) {
    std::optional<Outcome<T>> out;
    // The wrapper stores the Outcome through a pointer once outcomeOf finishes. waitFor runs until
    // the wrapper completes, so *out is set by the time it returns.
    auto run = [](QCoro::Task<T> awaited, std::optional<Outcome<T>>* into) -> QCoro::Task<void> {
        Outcome<T> outcome = co_await outcomeOf(std::move(awaited));
        into->emplace(std::move(outcome));
    };
    QCoro::waitFor(run(std::move(task), &out));
    return std::move(*out);
}

} // namespace

// Registers std::function<void()> with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Raise)

class OutcomeTest : public QObject {
    Q_OBJECT
private slots:
    void keepsTheValueOrTheFailureText_data();
    void keepsTheValueOrTheFailureText();
};

void OutcomeTest::keepsTheValueOrTheFailureText_data() {
    QTest::addColumn<Raise>("raise");
    QTest::addColumn<QString>("failure"); // empty: the call succeeds

    const QUrl url(QStringLiteral("https://a.example/api/x"));
    QTest::newRow("success") << Raise() << QString();
    QTest::newRow("server refusal") << Raise([] { throw ApiError(QStringLiteral("账号已停用")); })
                                    << QStringLiteral("账号已停用");
    QTest::newRow("network failure") << Raise([url] {
        throw NetworkError(NetworkError::Kind::Connect, QStringLiteral("连接被拒绝"), url, false);
    }) << QStringLiteral("连接被拒绝");
    QTest::newRow("call limit") << Raise([] { throw CallTimeout(); }) << QStringLiteral("请求超时");
    QTest::newRow("other std exception")
        << Raise([] { throw std::runtime_error("bad state"); }) << QStringLiteral("bad state");
    QTest::newRow("not an exception") << Raise([] { throw 7; }) << QStringLiteral("未知错误");
}

void OutcomeTest::keepsTheValueOrTheFailureText() {
    QFETCH(Raise, raise);
    QFETCH(QString, failure);
    // An empty expected text marks the success row.
    const bool fails = !failure.isEmpty();

    // The value "答复" must come back unchanged on success and be absent on failure.
    const Outcome<QString> answer = outcomeNow(call(raise, QStringLiteral("答复")));
    QCOMPARE(answer.ok(), !fails);
    QCOMPARE(answer.failure(), failure);
    if (!fails)
        QCOMPARE(answer.value(), QStringLiteral("答复"));

    // A task without a value, failing before its first await and after one.
    for (const bool awaitsFirst : {false, true}) {
        const Outcome<void> done = outcomeNow(action(raise, awaitsFirst));
        QCOMPARE(done.ok(), !fails);
        QCOMPARE(done.failure(), failure);
    }
}

QTEST_MAIN(OutcomeTest)
#include "tst_outcome.moc"
