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

std::chrono::milliseconds RenderThrottle::intervalFor(qsizetype length) {
    return std::chrono::milliseconds(
        std::clamp<qint64>(length / kCharactersPerMs, kMinInterval.count(), kMaxInterval.count()));
}

void RenderThrottle::schedule(qsizetype length) {
    if (timer_.isActive())
        return;
    qint64 wait = 0;
    if (sinceRender_.isValid()) {
        const qint64 interval =
            std::clamp<qint64>(std::max<qint64>(3 * lastCostMs_, intervalFor(length).count()),
                               kMinInterval.count(), kMaxInterval.count());
        const qint64 scaled = Timing::scaled(std::chrono::milliseconds(interval)).count();
        wait = std::max<qint64>(0, scaled - sinceRender_.elapsed());
    }
    timer_.start(int(wait));
}

void RenderThrottle::scheduleNext() {
    timer_.start(0);
}

void RenderThrottle::flush() {
    if (timer_.isActive())
        renderNow();
}

void RenderThrottle::renderNow() {
    timer_.stop();
    QElapsedTimer cost;
    cost.start();
    ++renders_;
    render_();
    lastCostMs_ = cost.elapsed();
    sinceRender_.start();
}

void RenderThrottle::cancel() {
    timer_.stop();
}

} // namespace torvane
