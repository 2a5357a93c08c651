#pragma once

// The median and range of a benchmark's runs, and one printed row of them.

#include <algorithm>
#include <cstdio>
#include <vector>

namespace torvane::bench {

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// "  name   median unit  (range low .. high)", the name in a column `width` wide.
inline void printRow(const char* name, const std::vector<double>& values, const char* unit,
                     int width = 22) {
    const Spread s = spreadOf(values);
    std::printf("  %-*s %8.1f %s  (range %.1f .. %.1f)\n", width, name, s.median, unit, s.low,
                s.high);
}

} // namespace torvane::bench
