/*
 * Multiplies every wait by one process-wide factor and rounds to whole milliseconds. A factor of
 * zero or below resets it to 1.0.
 */
#include "platform/timing.h"

#include <cmath>

namespace torvane {

namespace {
double g_scale = 1.0;
}

std::chrono::milliseconds Timing::scaled(std::chrono::milliseconds wait) {
    // At scale 0.01, a 250 ms wait gives llround(2.5) = 3 ms.
    return std::chrono::milliseconds(static_cast<long long>(std::llround(wait.count() * g_scale)));
}

double Timing::scale() {
    return g_scale;
}

void Timing::setScale(double factor) {
    g_scale = factor > 0 ? factor : 1.0;
}

} // namespace torvane
