#include "workbench/model/stream_text_settling.h"

#include "workbench/message_body/render_throttle.h"

namespace torvane {

StreamTextSettling::StreamTextSettling(Fill fill)
    : fill_(std::move(fill)) {
    cadence_.setSingleShot(true);
    QObject::connect(&cadence_, &QTimer::timeout, &cadence_, [this] { settle(); });
}

void StreamTextSettling::markDirty(qsizetype rawLength) {
    dirty_ = true;
    if (!cadence_.isActive())
        cadence_.start(int(RenderThrottle::intervalAfter(rawLength, 0, settleGrowth_).count()));
}

void StreamTextSettling::stop() {
    cadence_.stop();
}

void StreamTextSettling::settleNow() {
    dirty_ = false;
    const std::optional<qsizetype> length = fill_();
    if (!length)
        return;
    // A text replaced by a shorter one (the server's copy) counts as grown by all of it.
    settleGrowth_ = *length >= settledRawLength_ ? *length - settledRawLength_ : *length;
    settledRawLength_ = *length;
}

} // namespace torvane
