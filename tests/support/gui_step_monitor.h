#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace torvane::testing {

// Times the steps of the thread it is made on (the GUI thread): the longest stretch in which
// that thread's event loop did not come back to run a 5 ms timer, which is how long the user's
// input would have waited. It also keeps the most CPU time the thread spent in one such step:
// the client's own work, which a busy machine stretches less than the wall clock (a test on a
// shared machine bounds that, and keeps a looser bound on the wall clock for a step that waits
// on something). A watchdog ends the process when the loop has not come back for
// `stallLimit`: a client that freezes fails at once, with `what` said, instead of holding the
// test run until its time-out.
class GuiStepMonitor : public QObject {
public:
    explicit GuiStepMonitor(QString what,
                            std::chrono::milliseconds stallLimit = std::chrono::seconds(60));
    ~GuiStepMonitor() override;

    // The longest step since construction or restart(), in milliseconds.
    qint64 longestStepMs() const;
    // The most CPU time of this thread in one step, in milliseconds; a step still running
    // counts when asked on this thread.
    qint64 longestStepCpuMs() const;
    // "longest step X ms (Y ms of CPU)", for a failure's message.
    QString summary() const;
    void restart();

private:
    void beat();
    void watch();

    QString what_;
    std::chrono::milliseconds stallLimit_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastBeatMs_ = 0;
    qint64 longestMs_ = 0;
    qint64 lastBeatCpuUs_ = 0;
    qint64 longestCpuUs_ = 0;
    std::atomic<qint64> lastBeatForWatchdog_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watchdog_;
};

} // namespace torvane::testing
