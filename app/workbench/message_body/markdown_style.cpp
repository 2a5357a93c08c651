/*
 * Turns the style constants into concrete fonts: heading sizes and weights by level, and fonts at
 * fractional logical-pixel sizes. pixelSizeOf() reads a size back in whichever unit font() stored
 * it. Both conversions use the primary screen's logical vertical density, or 96 when there is no
 * screen.
 */
#include "workbench/message_body/markdown_style.h"

#include "ui/theme.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace torvane {

namespace markdown_style {

qreal headingPx(int level) {
    // Levels outside 1 to 6 are clamped, so level 0 gets 17 and level 9 gets 13.5.
    static constexpr qreal sizes[] = {17, 15.5, 14.5, 13.5, 13.5, 13.5};
    return sizes[std::clamp(level, 1, 6) - 1];
}

QFont::Weight headingWeight(int level) {
    return level <= 2 ? QFont::Bold : QFont::DemiBold;
}

namespace {
qreal logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}
} // namespace

QFont font(qreal px, QFont::Weight weight, bool monospace) {
    // The size 14 asked of the theme is replaced below; only the family and style of its font are
    // kept.
    QFont f = monospace ? theme::monospaceFont(14) : theme::font(14, weight);
    f.setWeight(weight);
    // QFont takes whole pixels only; a half-pixel size goes in as points at the screen's density.
    if (px == std::round(px))
        f.setPixelSize(int(px));
    else
        f.setPointSizeF(px * 72.0 / logicalDpi());
    return f;
}

qreal pixelSizeOf(const QFont& f) {
    // A 12.5 px font stored at 96 dpi as 12.5 * 72 / 96 = 9.375 pt reads back as 9.375 * 96 / 72 =
    // 12.5.
    return f.pixelSize() > 0 ? qreal(f.pixelSize()) : f.pointSizeF() * logicalDpi() / 72.0;
}

} // namespace markdown_style

} // namespace torvane
