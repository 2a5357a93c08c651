#include "ui/elided_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace torvane {

ElidedText::ElidedText(int maxLines, QWidget* parent)
    : QWidget(parent)
    , maxLines_(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

ElidedText::Laid ElidedText::layOut(int width) const {
    Laid laid;
    if (text_.isEmpty() || width <= 0)
        return laid;
    const QFontMetrics metrics(font());
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    layout.beginLayout();
    while (laid.lines.size() < maxLines_) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = flat.mid(line.textStart(), line.textLength());
        if (laid.lines.size() == maxLines_ - 1 &&
            line.textStart() + line.textLength() < flat.size()) {
            laid.lines.append(
                metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            laid.elided = true;
            break;
        }
        laid.lines.append(part);
    }
    layout.endLayout();
    return laid;
}

bool ElidedText::isElided() const {
    return layOut(width()).elided;
}

int ElidedText::heightForWidth(int width) const {
    const qsizetype lines = std::max<qsizetype>(1, layOut(width).lines.size());
    return static_cast<int>(lines) * QFontMetrics(font()).lineSpacing();
}

QSize ElidedText::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(text_), 400);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ElidedText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    int y = metrics.ascent();
    for (const QString& line : layOut(width()).lines) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

void ElidedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace torvane
