#pragma once

#include <QObject>

namespace torvane {

// One run of a load that several callers wait for. It finishes once; whoever awaits `finished`
// resumes then (a coroutine checks isDone() first: a finished round does not signal again).
class LoadRound : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return done_; }
    void finish() {
        if (done_)
            return;
        done_ = true;
        emit finished();
    }

signals:
    void finished();

private:
    bool done_ = false;
};

} // namespace torvane
