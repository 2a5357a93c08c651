#pragma once

#include <QTimer>

#include <functional>
#include <optional>

namespace torvane {

// Brings the open reply's row up to date with its raw text at the cadence of the row's renders
// (RenderThrottle::intervalAfter()), not at every token: each fill cleans the whole text, so a
// fill per token would cost the square of the reply's length. Whoever reads the row or replaces
// its text first calls settle(); a wait that finds nothing new fills nothing.
class StreamTextSettling {
public:
    // Cleans the raw text into the row and gives the raw length it took, or nothing when no
    // row takes it.
    using Fill = std::function<std::optional<qsizetype>()>;
    explicit StreamTextSettling(Fill fill);

    // The raw text grew to `rawLength`: the row is filled within the wait that follows the
    // last fill, unless a reader settles it first.
    void markDirty(qsizetype rawLength);
    // Fills the row now when the text changed since the last fill.
    void settle() {
        if (dirty_)
            settleNow();
    }
    // Ends the wait (disposal); a later settle() still fills what is pending.
    void stop();

private:
    void settleNow();

    Fill fill_;
    QTimer cadence_;
    bool dirty_ = false;
    qsizetype settledRawLength_ = 0; // of the raw text, at the last fill
    qsizetype settleGrowth_ = 0;     // what that fill added
};

} // namespace torvane
