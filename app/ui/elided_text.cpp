/*
 * Paints plain text on up to maxLines_ lines, the last one elided. linesAt lays the text out with
 * QTextLayout at a given width and caches the result for that width; heightForWidth, isElided and
 * paintEvent all read that cache. textChanged drops it whenever the text or font changes. The
 * height is one line spacing per laid-out line.
 */
#include "ui/elided_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace torvane {

ElidedText::ElidedText(int maxLines, QWidget* parent)
    : QWidget(parent)
    , maxLines_(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width, so the layout asks heightForWidth for the height at the width it gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    textChanged();
}

void ElidedText::setHintWidth(int pixels) {
    hintWidth_ = pixels;
    // Only the size hint changes; the cached lines depend on the width, not on the hint.
    updateGeometry();
}

void ElidedText::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ElidedText::textChanged() {
    // Resetting the cached width makes linesAt lay the new text out again instead of returning the
    // old lines.
    linesWidth_ = -1;
    updateGeometry();
    update();
}

const ElidedText::Lines& ElidedText::linesAt(int width) const {
    if (width == linesWidth_)
        return lines_;
    linesWidth_ = width;
    lines_ = {};
    // Empty text or no width gives no lines; heightForWidth still counts one.
    if (text_.isEmpty() || width <= 0)
        return lines_;
    const QFontMetrics metrics(font());
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    QTextOption option;
    // Words wrap at spaces, while a word wider than the line breaks inside it instead of running
    // past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int n = 0; n < maxLines_; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // On the last allowed line the whole rest of the text is elided, not just what fits there.
        // Example: maxLines 2 with three lines' worth of text: line one as laid out, then lines
        // two and three cut into one line ending in "…".
        if (n == maxLines_ - 1) {
            const QString rest = flat.mid(start);
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            lines_.elided = shown != rest;
            lines_.texts.append(shown);
            break;
        }
        lines_.texts.append(flat.mid(start, line.textLength()));
    }
    layout.endLayout();
    return lines_;
}

bool ElidedText::isElided() const {
    return linesAt(width()).elided;
}

int ElidedText::heightForWidth(int width) const {
    const qsizetype lines = std::max<qsizetype>(1, linesAt(width).texts.size());
    // Example: two lines at 20 px spacing give 40 px; an empty text still takes 20.
    return static_cast<int>(lines) * QFontMetrics(font()).lineSpacing();
}

QSize ElidedText::sizeHint() const {
    // The start of a long text is enough to know it is wider than the hint.
    const int natural = QFontMetrics(font()).horizontalAdvance(text_.left(200));
    const int width = std::min(natural, hintWidth_);
    // At least 1 px, since linesAt gives no lines at width zero.
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ElidedText::minimumSizeHint() const {
    // Zero width: the widget may shrink to nothing, its line cut by elision.
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.isValid() ? color_ : palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    // The first baseline sits one ascent below the top; each next line is one line spacing lower.
    int y = metrics.ascent();
    for (const QString& line : linesAt(width()).texts) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

void ElidedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        textChanged();
    QWidget::changeEvent(event);
}

} // namespace torvane
