#include "util/one_at_a_time.h"

#include <QCoroSignal>

#include <memory>

namespace torvane {

OneAtATime::Turn& OneAtATime::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        if (gate_)
            gate_->release();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

OneAtATime::Turn::~Turn() {
    if (gate_)
        gate_->release();
}

QCoro::Task<OneAtATime::Turn> OneAtATime::acquire() {
    if (!busy_) {
        busy_ = true;
        co_return Turn(this);
    }
    auto signal = std::make_unique<detail::TurnSignal>();
    waiters_.emplace_back(signal.get());
    co_await qCoro(signal.get(), &detail::TurnSignal::go);
    co_return Turn(this);
}

void OneAtATime::release() {
    while (!waiters_.empty()) {
        const QPointer<QObject> next = waiters_.front();
        waiters_.pop_front();
        if (!next)
            continue;
        // The turn passes on from the event loop: the one letting go finishes first. busy_
        // stays set, so nobody slips in between.
        QMetaObject::invokeMethod(
            next, [next] { emit static_cast<detail::TurnSignal*>(next.data())->go(); },
            Qt::QueuedConnection);
        return;
    }
    busy_ = false;
}

} // namespace torvane
