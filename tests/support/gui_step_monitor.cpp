/*
 * A 5 ms precise timer on the constructing thread wakes `beat()`, which records the wall and CPU
 * time since the previous beat; the wall time beyond the 5 ms interval is one step. A separate
 * watchdog thread wakes every 100 ms and reads only the atomic time of the last beat. It aborts
 * the process once that time is older than the stall limit. The destructor sets the stop flag
 * under the mutex, wakes the watchdog and joins it.
 */
#include "support/gui_step_monitor.h"

#include "support/thread_cpu_clock.h"

#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace torvane::testing {

namespace {
constexpr int kBeatMs = 5;
} // namespace

GuiStepMonitor::GuiStepMonitor(QString what, std::chrono::milliseconds stallLimit)
    : what_(std::move(what))
    , stallLimit_(stallLimit) {
    clock_.start();
    // Sets the baseline so the first beat measures from construction.
    lastBeatCpuUs_ = threadCpuUs();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kBeatMs);
    connect(&timer_, &QTimer::timeout, this, &GuiStepMonitor::beat);
    timer_.start();
    // `lastBeatForWatchdog_` starts at 0, which matches a clock just started, so until the first
    // beat the watchdog measures from construction.
    watchdog_ = std::thread([this] { watch(); });
}

GuiStepMonitor::~GuiStepMonitor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    watchdog_.join();
}

qint64 GuiStepMonitor::longestStepMs() const {
    // A step still running counts too.
    return std::max(longestMs_, clock_.elapsed() - lastBeatMs_ - kBeatMs);
}

qint64 GuiStepMonitor::longestStepCpuMs() const {
    qint64 longest = longestCpuUs_;
    // CPU time is per thread, so a step still running can only be read on the monitored thread
    // itself.
    if (thread() == QThread::currentThread())
        longest = std::max(longest, threadCpuUs() - lastBeatCpuUs_);
    return longest / 1000;
}

QString GuiStepMonitor::summary() const {
    return QStringLiteral("longest step %1 ms (%2 ms of CPU)")
        .arg(longestStepMs())
        .arg(longestStepCpuMs());
}

void GuiStepMonitor::restart() {
    lastBeatMs_ = clock_.elapsed();
    longestMs_ = 0;
    lastBeatCpuUs_ = threadCpuUs();
    longestCpuUs_ = 0;
}

void GuiStepMonitor::beat() {
    const qint64 now = clock_.elapsed();
    // A beat that comes 30 ms after the last one counts as a 25 ms step; a beat on time gives 0.
    longestMs_ = std::max(longestMs_, now - lastBeatMs_ - kBeatMs);
    lastBeatMs_ = now;
    const qint64 cpu = threadCpuUs();
    longestCpuUs_ = std::max(longestCpuUs_, cpu - lastBeatCpuUs_);
    lastBeatCpuUs_ = cpu;
    lastBeatForWatchdog_.store(now);
}

void GuiStepMonitor::watch() {
    // Works on a copy of the clock, which shares the original's start, so this thread never reads
    // `clock_` while the GUI thread uses it.
    QElapsedTimer clock = clock_;
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
        const qint64 silent = clock.elapsed() - lastBeatForWatchdog_.load();
        if (silent > stallLimit_.count()) {
            std::fprintf(
                stderr,
                "FATAL: the GUI thread has not come back to its event loop for %lld ms: %s\n",
                static_cast<long long>(silent), qPrintable(what_));
            std::fflush(stderr);
            std::abort();
        }
    }
}

} // namespace torvane::testing
