#pragma once

#include <QString>

namespace torvane {

// Numbers as the education views write them.

// A fraction as a whole percentage, halves away from zero: 0.666 gives "67%".
QString wholePercent(double fraction);
// A fraction as a percentage with one decimal: 0.8567 gives "85.7%".
QString onePlacePercent(double fraction);
// A number rounded to the nearest integer, halves away from zero: 2.5 gives "3".
QString roundedNumber(double value);

} // namespace torvane
