#pragma once

#include "api/api_error.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace torvane {

namespace detail {

class RaceSignal : public QObject {
    Q_OBJECT
signals:
    void decided();
};

template <typename T> struct Race {
    RaceSignal signal;
    bool decided = false;
    std::optional<T> value;
    std::exception_ptr error;
    void decide() {
        if (decided)
            return;
        decided = true;
        emit signal.decided();
    }
};

template <typename T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
    try {
        T value = co_await std::move(task);
        if (!race->decided)
            race->value = std::move(value);
    } catch (...) {
        if (!race->decided)
            race->error = std::current_exception();
    }
    race->decide();
}

} // namespace detail

// Gives `task` at most `limit` to complete, else raises CallTimeout. The task is not cancelled:
// it runs on and its late result is dropped.
template <typename T>
QCoro::Task<T> withCallLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto race = std::make_shared<detail::Race<T>>();
    QTimer::singleShot(limit, &race->signal, [weak = std::weak_ptr(race)] {
        if (auto r = weak.lock())
            r->decide();
    });
    detail::runInto(std::move(task), race); // runs on by itself; holds the race alive
    if (!race->decided)
        co_await qCoro(&race->signal, &detail::RaceSignal::decided);
    if (race->error)
        std::rethrow_exception(race->error);
    if (!race->value)
        throw CallTimeout();
    co_return std::move(*race->value);
}

} // namespace torvane
