#pragma once

#include <QFont>

namespace torvane {

// The look of message bodies, in logical pixels (their colours are theme::markdown).
namespace markdown_style {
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
