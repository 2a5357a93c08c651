#pragma once

#include "api/api_error.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace torvane {

// What an awaited call came to: its value, or the text of its failure as the user reads it
// (failureText). For the many calls whose failure is only shown, not told apart by kind.
template <typename T> class Outcome {
public:
    static Outcome success(T value) {
        Outcome out;
        out.value_.emplace(std::move(value));
        return out;
    }
    static Outcome failed(const QString& text) {
        Outcome out;
        out.failure_ = text;
        return out;
    }

    bool ok() const { return value_.has_value(); }
    // Only when ok().
    T& value() {
        Q_ASSERT(value_);
        return *value_;
    }
    const T& value() const {
        Q_ASSERT(value_);
        return *value_;
    }
    // Empty when ok(); may be empty for a failure that said nothing.
    const QString& failure() const { return failure_; }

private:
    Outcome() = default;

    std::optional<T> value_;
    QString failure_;
};

template <> class Outcome<void> {
public:
    static Outcome success() { return Outcome(true, {}); }
    static Outcome failed(QString text) { return Outcome(false, std::move(text)); }

    bool ok() const { return ok_; }
    const QString& failure() const { return failure_; }

private:
    Outcome(bool ok, QString failure)
        : ok_(ok)
        , failure_(std::move(failure)) {}

    bool ok_;
    QString failure_;
};

// Awaits `task` and gives its value or its failure's text; never raises. Use it as
//   const Outcome<X> answer = co_await outcomeOf(api->call(...));
// (awaited into a named local, like every await).
template <typename T> QCoro::Task<Outcome<T>> outcomeOf(QCoro::Task<T> task) {
    std::exception_ptr failure;
    try {
        T value = co_await task;
        co_return Outcome<T>::success(std::move(value));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Outcome<T>::failed(failureText(failure));
}

QCoro::Task<Outcome<void>> outcomeOf(QCoro::Task<void> task);

} // namespace torvane
