#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <deque>

namespace torvane {

// Lets asynchronous work run one at a time, in the order it asked: acquire() resumes when the
// holder before it has let go. The Turn it gives lets go when it is destroyed.
class OneAtATime {
public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(OneAtATime* gate)
            : gate_(gate) {}
        Turn(Turn&& other) noexcept
            : gate_(std::exchange(other.gate_, nullptr)) {}
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        OneAtATime* gate_ = nullptr;
    };

    QCoro::Task<Turn> acquire();
    bool isBusy() const { return busy_; }

private:
    void release();

    bool busy_ = false;
    std::deque<QPointer<QObject>> waiters_;
};

namespace detail {
// One waiter's own signal, so that no awaited signal ever fires twice.
class TurnSignal : public QObject {
    Q_OBJECT
signals:
    void go();
};
} // namespace detail

} // namespace torvane
