#pragma once

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace torvane {

// The pool that reads long server replies (list bodies of megabytes) away from the GUI thread,
// whose every step must stay short. Two threads: the lists of one refresh arrive together.
QThreadPool& replyReaderPool();

// Runs `work` on the reply reader's pool and resumes the awaiting coroutine on its own thread
// with the result, or raises there what `work` raised. `work` owns what it reads: it must not
// touch objects of the GUI thread, which may change or go while it runs.
template <typename T> QCoro::Task<T> offThread(std::function<T()> work) {
    struct Result {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    replyReaderPool().start([promise, work = std::move(work)] {
        Result result;
        try {
            result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
    Result result = co_await future;
    if (result.error)
        std::rethrow_exception(result.error);
    co_return std::move(*result.value);
}

} // namespace torvane
