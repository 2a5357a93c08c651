/*
 * Turns an awaited void task into an Outcome: any exception is caught and kept as its failure
 * text, never raised.
 */
#include "api/outcome.h"

namespace torvane {

QCoro::Task<Outcome<void>> outcomeOf(QCoro::Task<void> task) {
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return Outcome<void>::success();
    co_return Outcome<void>::failed(failureText(failure));
}

} // namespace torvane
