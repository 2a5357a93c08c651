#pragma once

#include "api/curl_library.h"
#include "api/dns_cache.h"
#include "platform/native_services.h"
#include "platform/timing.h"
#include "support/fake_resolver.h"
#include "util/json.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <exception>
#include <functional>
#include <memory>

namespace torvane::testing {

// Puts the client's process-wide state into a known shape for one test: waits scaled down,
// a scripted resolver, an empty DNS cache. Restores the defaults when it goes.
//
// libcurl is loaded here unless the test is about when it is loaded: the client loads it with
// its first transfer, and with waits scaled down that load (long under a sanitizer on a busy
// machine) would count against the first call's limits.
class ClientEnvironment {
public:
    enum class Curl { loadNow, withTheFirstTransfer };

    explicit ClientEnvironment(double timeScale = 0.01, Curl curl = Curl::loadNow) {
        if (curl == Curl::loadNow)
            CurlLibrary::get();
        Timing::setScale(timeScale);
        auto fake = std::make_unique<FakeResolver>();
        resolver = fake.get();
        NativeServices::setDnsResolver(std::move(fake));
        DnsCache::instance().clear();
    }
    ~ClientEnvironment() {
        Timing::setScale(1.0);
        NativeServices::setDnsResolver(nullptr);
        DnsCache::instance().clear();
    }
    ClientEnvironment(const ClientEnvironment&) = delete;
    ClientEnvironment& operator=(const ClientEnvironment&) = delete;

    FakeResolver* resolver;
};

// JSON as compact text, for comparing values in tests.
inline QString jsonText(const Json& value) {
    return QString::fromStdString(value.dump());
}

namespace detail {
struct Caught { // a task cannot carry exception_ptr itself: it keeps its own in the same slot
    std::exception_ptr error;
};
template <typename T> QCoro::Task<Caught> catchFailure(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Caught{std::current_exception()};
    }
    co_return Caught{};
}
} // namespace detail

// How a task started without waiting ended, and after how long.
struct TaskEnding {
    bool done = false;
    std::exception_ptr error;
    qint64 ms = 0;
};

namespace detail {
template <typename T>
QCoro::Task<void> track(QCoro::Task<T> task, std::shared_ptr<TaskEnding> ending,
                        QElapsedTimer clock) {
    try {
        co_await std::move(task);
    } catch (...) {
        ending->error = std::current_exception();
    }
    ending->ms = clock.elapsed();
    ending->done = true;
}
} // namespace detail

// Runs a task without waiting for it; the ending fills in when it is over. For tests that must
// fail, not hang, when a task never ends (wait with QTRY_VERIFY_WITH_TIMEOUT).
template <typename T> std::shared_ptr<TaskEnding> startTracked(QCoro::Task<T> task) {
    auto ending = std::make_shared<TaskEnding>();
    QElapsedTimer clock;
    clock.start();
    detail::track(std::move(task), ending, clock);
    return ending;
}

// Runs a task to its end on a nested event loop; gives the failure it raised, if any.
// (QCoro::waitFor never returns when the task it waits for throws.)
template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task) {
    return QCoro::waitFor(detail::catchFailure(std::move(task))).error;
}

// Whether the failure is a `Failure`; copies it to `out` when asked.
template <typename Failure>
bool failsWith(const std::exception_ptr& failure, Failure* out = nullptr) {
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        if (out)
            *out = f;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace torvane::testing
