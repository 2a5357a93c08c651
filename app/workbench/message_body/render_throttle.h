#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace torvane {

// Coalesces the renders of a growing text: schedule() after every change renders at most once
// per interval, on the event loop. The interval is intervalAfter() the last render; it counts
// from the end of that render. A text that has grown by less than a line (kLine characters)
// since then waits up to kMaxInterval for the rest of the line: a slow stream is rendered line
// by line, not every couple of words (each render lays out and paints the changed lines, and
// repaints what lies below them).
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
    // How long until the scheduled render (-1: none).
    int pendingMs() const { return timer_.remainingTime(); }
    int renders() const { return renders_; }

    // A growing text is rendered every 50 ms while it is short (2,000 characters), then once
    // per millisecond for every 40 characters, up to 400 ms (from 16,000 characters). A render
    // cleans the whole text and lays out and paints a screenful of it; an interval that grows
    // with the text keeps the cost of the whole stream close to linear in its length.
    static std::chrono::milliseconds intervalFor(qsizetype length);
    // The wait after a render that cost `lastCostMs` and added `lastGrowth` characters to a
    // text now `length` long: intervalFor() the length, or three times what the render cost
    // when that is more (a slow render still leaves the event loop most of its time), up to
    // 400 ms. A text that outruns its reader, gaining more than a screenful between two
    // renders, is rendered half as often: its reader sees it jump by screens either way, and
    // each of those renders paints the whole screen.
    static std::chrono::milliseconds intervalAfter(qsizetype length, qint64 lastCostMs,
                                                   qsizetype lastGrowth);

    static constexpr std::chrono::milliseconds kMinInterval{50};
    static constexpr std::chrono::milliseconds kMaxInterval{400};
    static constexpr qsizetype kCharactersPerMs = 40;
    // About a screen of a reply at the chat's usual width: some 30 lines of 40 characters.
    static constexpr qsizetype kScreenful = 1200;
    // About a line of a reply at that width.
    static constexpr qsizetype kLine = 40;

private:
    std::function<void()> render_;
    QTimer timer_;
    QElapsedTimer sinceRender_;
    qint64 lastCostMs_ = 0;
    qsizetype length_ = 0;         // as last scheduled
    qsizetype renderedLength_ = 0; // at the last render
    qsizetype lastGrowth_ = 0;     // what the last render added
    bool heldForLine_ = false;     // the timer waits for the rest of a line
    int renders_ = 0;
};

} // namespace torvane
