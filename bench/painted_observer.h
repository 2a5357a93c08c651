#pragma once

// The children of bench_start (the bare window and the host's own start) report their first
// painted frame the same way: the steady clock at the end of the event delivery during which the
// target widget was painted (the frame it belongs to is flushed inside that delivery), the
// resident memory and the processor time of all threads, on one line:
//   painted <ns> rss <KB> cpu <ns>
// Then the process ends at once: the run is measured, tearing the program down is not.

#include "support/resident_memory.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>

namespace torvane::bench {

inline qint64 clockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class PaintedObserver : public QApplication {
public:
    // `isTarget`: whether a paint event sent to this receiver paints the target.
    PaintedObserver(int& argc, char** argv, std::function<bool(QObject*)> isTarget)
        : QApplication(argc, argv)
        , isTarget_(std::move(isTarget)) {}

    bool notify(QObject* receiver, QEvent* event) override {
        // Only the GUI thread paints; other threads (D-Bus, the pools) deliver through here too
        // and would share the depth count unguarded.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint && isTarget_(receiver))
            painted_ = true;
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (painted_ && depth_ == 0)
            report();
        return result;
    }

private:
    static void report() {
        std::printf("painted %lld rss %ld cpu %lld\n",
                    static_cast<long long>(clockNs(CLOCK_MONOTONIC)),
                    long(torvane::testing::ResidentMemory::currentBytes() / 1024),
                    static_cast<long long>(clockNs(CLOCK_PROCESS_CPUTIME_ID)));
        std::fflush(stdout);
        std::_Exit(0);
    }

    std::function<bool(QObject*)> isTarget_;
    int depth_ = 0;
    bool painted_ = false;
};

} // namespace torvane::bench
