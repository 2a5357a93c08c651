/*
 * Drives the message list through a ScrollController with timer steps. scrollToBottom starts a
 * chain of scrollStep calls that jump to maxExtent until it stops growing. restoreAnchor schedules
 * four jumps back to a kept offset. autoScrolling is true while either of these drives the list,
 * and onScrollChanged leaves the jump-button flag alone during that time.
 */
#include "workbench/model/message_list_scroll.h"

#include "platform/timing.h"

#include <QTimer>

#include <cmath>

namespace torvane {

namespace {

constexpr int kScrollStepMs = 90;
constexpr int kScrollLimitMs = 4000;
constexpr int kScrollSettledSteps = 3;
constexpr double kJumpButtonDistance = 300;

int scaledMs(int ms) {
    // Delays are scaled, but elapsedMs counts unscaled 90 ms steps, so the 4000 ms limit is 45
    // steps (45 × 90 = 4050) whatever the scale.
    return Timing::scaledMs(std::chrono::milliseconds(ms));
}

} // namespace

MessageListScroll::MessageListScroll(std::function<bool()> active, QObject* parent)
    : QObject(parent)
    , active_(std::move(active)) {}

double MessageListScroll::offset() const {
    return controller_ && controller_->hasPosition() ? controller_->offset() : 0;
}

void MessageListScroll::scrollToBottom() {
    if (!active_())
        return;
    state_.autoScrolling = true;
    // A call while the loop runs only resets its counts, giving it fresh settle and time limits
    // without a second chain of timers.
    bottomLoop_.unchanged = 0;
    bottomLoop_.elapsedMs = 0;
    if (bottomLoop_.running)
        return;
    bottomLoop_.running = true;
    // -1 makes the first measured extent always count as growth.
    bottomLoop_.lastExtent = -1;
    QTimer::singleShot(0, this, &MessageListScroll::scrollStep);
}

void MessageListScroll::scrollStep() {
    if (!active_()) {
        bottomLoop_.running = false;
        state_.autoScrolling = false;
        return;
    }
    if (controller_ && controller_->hasPosition()) {
        const double extent = controller_->maxExtent();
        controller_->jumpTo(extent);
        // A non-finite extent counts as growth. For example, extents 500, 800, 800, 800, 800 reset
        // the count twice and then reach three unchanged steps on the fifth step.
        if (!std::isfinite(extent) || extent > bottomLoop_.lastExtent) {
            bottomLoop_.lastExtent = extent;
            bottomLoop_.unchanged = 0;
        } else {
            ++bottomLoop_.unchanged;
        }
    }
    bottomLoop_.elapsedMs += kScrollStepMs;
    // Without a controller the unchanged count never rises, so only the time limit ends the loop.
    if (bottomLoop_.unchanged >= kScrollSettledSteps || bottomLoop_.elapsedMs >= kScrollLimitMs) {
        bottomLoop_.running = false;
        // The flag is recomputed rather than cleared, since an anchor restore may still be
        // running.
        updateAutoScrolling();
        onScrollChanged();
        return;
    }
    QTimer::singleShot(scaledMs(kScrollStepMs), this, &MessageListScroll::scrollStep);
}

void MessageListScroll::restoreAnchor(double offset) {
    if (!active_())
        return;
    state_.autoScrolling = true;
    // The count lets restores overlap: each is ended by its own 600 ms step, so autoScrolling
    // stays on until the last one ends.
    ++anchorRestores_;
    QTimer::singleShot(0, this, [this, offset] { anchorJump(offset); });
    for (const int ms : {120, 300}) {
        QTimer::singleShot(scaledMs(ms), this, [this, offset] { anchorJump(offset); });
    }
    QTimer::singleShot(scaledMs(600), this, [this, offset] {
        anchorJump(offset);
        endAnchorRestore();
    });
}

void MessageListScroll::anchorJump(double offset) {
    if (active_() && controller_ && controller_->hasPosition())
        controller_->jumpTo(offset);
}

void MessageListScroll::endAnchorRestore() {
    --anchorRestores_;
    updateAutoScrolling();
    onScrollChanged();
}

void MessageListScroll::updateAutoScrolling() {
    state_.autoScrolling = bottomLoop_.running || anchorRestores_ > 0;
}

void MessageListScroll::onScrollChanged() {
    if (!controller_ || !controller_->hasPosition())
        return;
    // For example, maxExtent 2000 and offset 1650 is 350 px from the end, so the button shows.
    const bool far = controller_->maxExtent() - controller_->offset() > kJumpButtonDistance;
    // Emits only when the flag actually flips.
    if (state_.autoScrolling || far == state_.showJumpToBottom || !active_())
        return;
    state_.showJumpToBottom = far;
    emit jumpButtonChanged();
}

} // namespace torvane
