#pragma once

class QPropertyAnimation;
class QScrollBar;

namespace torvane {

// Moves `bar` to `target` (clamped to its range) over `durationMs` on the CSS "ease" curve.
// The animation belongs to the bar and deletes itself at its end; a newer one for the same bar
// takes over from the running one.
QPropertyAnimation* animateScroll(QScrollBar* bar, int target, int durationMs);

} // namespace torvane
