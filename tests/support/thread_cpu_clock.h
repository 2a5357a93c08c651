#pragma once

#include <QtGlobal>

#include <ctime>

namespace torvane::testing {

// The CPU time of the calling thread. Tests that bound the client's own work read this instead
// of the wall clock, which other processes on a shared machine stretch more; benchmarks report
// it beside the wall clock.
inline qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline qint64 threadCpuUs() {
    return threadCpuNs() / 1000;
}

// Like QElapsedTimer, in the CPU time of the thread that started it (ask on that thread).
class ThreadCpuClock {
public:
    ThreadCpuClock() { start(); }
    void start() { startUs_ = threadCpuUs(); }
    qint64 elapsedMs() const { return (threadCpuUs() - startUs_) / 1000; }

private:
    qint64 startUs_ = 0;
};

} // namespace torvane::testing
