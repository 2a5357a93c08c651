/*
 * Coalesces renders of a growing text on a single-shot timer. schedule() records the length and
 * starts the timer with a wait counted from the end of the last render, and renderNow() runs the
 * render. renderNow() also measures what the render cost and how much the text grew, and
 * intervalAfter() uses both to choose the next wait.
 */
#include "workbench/message_body/render_throttle.h"

#include "platform/timing.h"

#include <algorithm>

namespace torvane {

RenderThrottle::RenderThrottle(std::function<void()> render, QObject* parent)
    : QObject(parent)
    , render_(std::move(render)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RenderThrottle::renderNow);
}

// Examples: 1,000 characters / 40 = 25 ms, raised to 50; 10,000 gives 250 ms; 20,000 gives 500,
// cut to 400.
std::chrono::milliseconds RenderThrottle::intervalFor(qsizetype length) {
    return std::chrono::milliseconds(
        std::clamp<qint64>(length / kCharactersPerMs, kMinInterval.count(), kMaxInterval.count()));
}

std::chrono::milliseconds RenderThrottle::intervalAfter(qsizetype length, qint64 lastCostMs,
                                                        qsizetype lastGrowth) {
    // Example: a text 4,000 long gives 100 ms; a last render of 60 ms raises that to 180; a growth
    // of 1,500 characters (more than 1,200) doubles it to 360.
    qint64 interval =
        std::clamp<qint64>(std::max<qint64>(3 * lastCostMs, intervalFor(length).count()),
                           kMinInterval.count(), kMaxInterval.count());
    if (lastGrowth > kScreenful)
        interval *= 2;
    return std::chrono::milliseconds(interval);
}

void RenderThrottle::schedule(qsizetype length) {
    length_ = length;
    const qsizetype grown = length_ - renderedLength_;
    // No text counts as a part line before the first render. A text that shrank does not count
    // either.
    const bool partLine = sinceRender_.isValid() && grown >= 0 && grown < kLine;
    // A render held for the rest of a line is brought forward once the line is there.
    if (timer_.isActive() && (partLine || !heldForLine_))
        return;
    qint64 wait = 0;
    if (sinceRender_.isValid()) {
        const auto interval =
            partLine ? kMaxInterval : intervalAfter(length, lastCostMs_, lastGrowth_);
        // When more than the interval has already passed since the last render, the wait is zero
        // and the render happens on the next turn of the event loop.
        wait = std::max<qint64>(0, Timing::scaled(interval).count() - sinceRender_.elapsed());
    }
    heldForLine_ = partLine;
    timer_.start(int(wait));
}

void RenderThrottle::scheduleNext() {
    timer_.start(0);
}

void RenderThrottle::flush() {
    // Does nothing when no render is scheduled.
    if (timer_.isActive())
        renderNow();
}

void RenderThrottle::renderNow() {
    timer_.stop();
    heldForLine_ = false;
    QElapsedTimer cost;
    cost.start();
    ++renders_;
    render_();
    lastCostMs_ = cost.elapsed();
    // The further slices of one jump (scheduleNext) leave what the jump added as it was.
    if (length_ != renderedLength_) {
        // A text that shrank counts as zero growth.
        lastGrowth_ = std::max<qsizetype>(0, length_ - renderedLength_);
        renderedLength_ = length_;
    }
    sinceRender_.start();
}

void RenderThrottle::cancel() {
    timer_.stop();
    // Clearing the hold lets the next schedule() start a normal timer.
    heldForLine_ = false;
}

} // namespace torvane
