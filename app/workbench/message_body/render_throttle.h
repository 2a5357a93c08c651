#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace torvane {

// Coalesces the renders of a growing text: schedule() after every change renders at most once
// per interval, on the event loop. The interval is 50 ms, or three times what the last render
// cost when that is more, up to 250 ms, so that a slow render still leaves the event loop most
// of its time. The interval counts from the end of a render.
class RenderThrottle : public QObject {
    Q_OBJECT
public:
    explicit RenderThrottle(std::function<void()> render, QObject* parent = nullptr);

    // The text changed: render within the interval.
    void schedule();
    // Renders on the next event-loop turn (the rest of a render that was split up).
    void scheduleNext();
    // Renders now when a render is scheduled.
    void flush();
    // Renders now (a scheduled render is done by this one).
    void renderNow();
    // Drops a scheduled render.
    void cancel();
    bool isPending() const { return timer_.isActive(); }
    int renders() const { return renders_; }

    static constexpr std::chrono::milliseconds kMinInterval{50};
    static constexpr std::chrono::milliseconds kMaxInterval{250};

private:
    std::function<void()> render_;
    QTimer timer_;
    QElapsedTimer sinceRender_;
    qint64 lastCostMs_ = 0;
    int renders_ = 0;
};

} // namespace torvane
