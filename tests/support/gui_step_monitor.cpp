#include "support/gui_step_monitor.h"

#include <cstdio>
#include <cstdlib>

namespace torvane::testing {

namespace {
constexpr int kBeatMs = 5;
}

GuiStepMonitor::GuiStepMonitor(QString what, std::chrono::milliseconds stallLimit)
    : what_(std::move(what))
    , stallLimit_(stallLimit) {
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kBeatMs);
    connect(&timer_, &QTimer::timeout, this, &GuiStepMonitor::beat);
    timer_.start();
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

void GuiStepMonitor::restart() {
    lastBeatMs_ = clock_.elapsed();
    longestMs_ = 0;
}

void GuiStepMonitor::beat() {
    const qint64 now = clock_.elapsed();
    longestMs_ = std::max(longestMs_, now - lastBeatMs_ - kBeatMs);
    lastBeatMs_ = now;
    lastBeatForWatchdog_.store(now);
}

void GuiStepMonitor::watch() {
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
