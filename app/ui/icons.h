#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace torvane::icons {

// One of the application's own SVG icons (ui/icons), e.g. "lock". Theme icons are not used:
// platforms without an icon theme would show nothing.
QIcon get(const QString& name);

// The icon `name` at `size` logical pixels in one colour (the icons are drawn in grey).
QPixmap tinted(const QString& name, int size, const QColor& colour, qreal devicePixelRatio = 1);

// How many icons get() has made (each reads its SVG when first drawn): for tests of widgets
// that draw an icon often.
int madeCount();

} // namespace torvane::icons
