#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace torvane {

// Coalesces the renders of a growing text: schedule() after every change renders at most once
// per interval, on the event loop. The interval is intervalFor() the text's length, or three
// times what the last render cost when that is more (a slow render still leaves the event loop
// most of its time), up to 400 ms. The interval counts from the end of a render.
class RenderThrottle : public QObject {
    Q_OBJECT
public:
    explicit RenderThrottle(std::function<void()> render, QObject* parent = nullptr);

    // The text changed (it is now `length` characters long): render within the interval.
    void schedule(qsizetype length = 0);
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

    // A growing text is rendered every 50 ms while it is short (2,000 characters), then once
    // per millisecond for every 40 characters, up to 400 ms (from 16,000 characters). A render
    // cleans the whole text and lays out and paints a screenful of it; an interval that grows
    // with the text keeps the cost of the whole stream close to linear in its length however
    // fast the text comes, and a long reply, which gains more than a screen between two
    // renders, is not painted more often than it can be read.
    static std::chrono::milliseconds intervalFor(qsizetype length);

    static constexpr std::chrono::milliseconds kMinInterval{50};
    static constexpr std::chrono::milliseconds kMaxInterval{400};
    static constexpr qsizetype kCharactersPerMs = 40;

private:
    std::function<void()> render_;
    QTimer timer_;
    QElapsedTimer sinceRender_;
    qint64 lastCostMs_ = 0;
    int renders_ = 0;
};

} // namespace torvane
