/*
 * A QLabel that keeps the whole text apart from what it shows: setWholeText stores it, and
 * showElided recomputes the cut text whenever the text, size, font or style changes. The size
 * hints ask for the whole text's width, and at least for one ellipsis.
 */
#include "ui/elided_line.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace torvane {

ElidedLine::ElidedLine(const QString& text, QWidget* parent)
    : QLabel(parent) {
    // Plain text, so a tag in the text shows as characters rather than as formatting.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setWholeText(text);
}

void ElidedLine::setWholeText(const QString& text) {
    // The same text needs no new eliding and no layout request.
    if (text == whole_)
        return;
    whole_ = text;
    showElided();
    // The size hint follows the whole text, so the layout has to ask again.
    updateGeometry();
}

QSize ElidedLine::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up, and a pixel more: eliding measures the glyphs without rounding.
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(whole_))) + 1;
    return {text + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidedLine::minimumSizeHint() const {
    // The minimum is one "…" plus margins, capped at the full hint so that a short text never asks
    // for more than itself.
    return {std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QChar(0x2026)) +
                                             contentsMargins().left() + contentsMargins().right() +
                                             2 * margin()),
            sizeHint().height()};
}

void ElidedLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showElided();
}

void ElidedLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        showElided();
}

void ElidedLine::showElided() {
    QString shown = whole_;
    // Line breaks become spaces so the text stays on a single line.
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int room = contentsRect().width() - 2 * margin();
    // Until a layout gives it a width, its width is no one's: it shows the whole text.
    if (testAttribute(Qt::WA_Resized))
        shown = fontMetrics().elidedText(shown, Qt::ElideRight, std::max(0, room));
    // Set only on change, so a resize that keeps the same cut text causes no repaint.
    if (shown != text())
        setText(shown);
}

} // namespace torvane
