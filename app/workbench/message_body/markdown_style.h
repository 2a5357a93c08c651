#pragma once

#include <QColor>
#include <QFont>

namespace torvane {

// The look of message bodies. Sizes are logical pixels, colours ARGB.
namespace markdown_style {
// QColor(QRgb) would drop the alpha and draw solid black.
inline const QColor text = QColor::fromRgba(0xDE000000u); // black at 87 %
inline const QColor heading{0xFF222222u};
inline const QColor link{0xFF185FA5u};
inline const QColor codeText{0xFFC0392Bu};
inline const QColor codeBackground{0xFFF0F3F8u};
inline const QColor border{0xFFDDE4ECu};
inline const QColor quoteText{0xFF5B6B7Bu};
inline const QColor tableHead{0xFF0C447Cu};
inline const QColor rule{0xFFE6EBF1u}; // the theme's divider

inline constexpr qreal paragraphPx = 14;
inline constexpr qreal codePx = 12.5;
inline constexpr qreal headingLineHeight = 1.3;
inline constexpr qreal blockSpacing = 6;
inline constexpr qreal listIndent = 22;
inline constexpr qreal codeRadius = 8;
inline constexpr qreal codePaddingH = 12;
inline constexpr qreal codePaddingV = 10;
inline constexpr qreal quoteRuleWidth = 3;
inline constexpr qreal quotePaddingLeft = 12;
inline constexpr qreal quotePadding = 4;
inline constexpr qreal cellPaddingH = 9;
inline constexpr qreal cellPaddingV = 6;
inline constexpr qreal imageRadius = 10;
inline constexpr qreal imageMarginV = 8;
inline constexpr qreal ruleHeight = 5;

// Heading levels 1 to 6: size and weight.
qreal headingPx(int level);
QFont::Weight headingWeight(int level);

// The interface font (or a monospace one) at a size in logical pixels, halves included.
QFont font(qreal px, QFont::Weight weight = QFont::Normal, bool monospace = false);
// The size in logical pixels of a font made by font().
qreal pixelSizeOf(const QFont& font);
} // namespace markdown_style

} // namespace torvane
