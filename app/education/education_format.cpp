/*
 * Formats fractions and numbers as text, rounding with std::round, which rounds halves away from
 * zero.
 */
#include "education/education_format.h"

#include <cmath>

namespace torvane {

QString roundedNumber(double value) {
    return QString::number(std::round(value), 'f', 0);
}

QString wholePercent(double fraction) {
    return roundedNumber(fraction * 100) + QLatin1Char('%');
}

QString onePlacePercent(double fraction) {
    // The one-decimal form rounds through QString::number, not std::round.
    return QString::number(fraction * 100, 'f', 1) + QLatin1Char('%');
}

} // namespace torvane
