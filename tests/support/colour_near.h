#pragma once

#include <QColor>

#include <cstdlib>

namespace torvane::testing {

// Whether a drawn pixel is the colour a test expects, within what antialiasing and blending
// move it (24 per channel).
inline bool colourNear(const QColor& a, const QColor& b) {
    constexpr int kTolerance = 24;
    return std::abs(a.red() - b.red()) <= kTolerance &&
           std::abs(a.green() - b.green()) <= kTolerance &&
           std::abs(a.blue() - b.blue()) <= kTolerance;
}

} // namespace torvane::testing
