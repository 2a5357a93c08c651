#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace torvane::testing {

// Whether runs of narrow and wide characters come out equally long in `font`: what a reader of
// a fixed font sees, whatever fontconfig's spacing flag says (Noto Sans Mono carries none).
inline bool drawsFixedAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal wide = metrics.horizontalAdvance(QString(10, QLatin1Char('M')));
    for (const char narrow : {'i', 'l', '.', '0', 'W'})
        if (!qFuzzyCompare(metrics.horizontalAdvance(QString(10, QLatin1Char(narrow))), wide))
            return false;
    return wide > 0;
}

} // namespace torvane::testing
