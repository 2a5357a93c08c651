/*
 * Animates Spinner: a 16 ms timer, running only while shown, turns the arc 8 degrees per tick and
 * repaints, so a full turn takes 45 ticks, about 0.72 s.
 */
#include "ui/spinner.h"

#include "ui/theme.h"

#include <QPainter>

namespace torvane {

Spinner::Spinner(int diameter, qreal stroke, QColor color, QWidget* parent)
    : QWidget(parent)
    , diameter_(diameter)
    , stroke_(stroke)
    , color_(color.isValid() ? color : theme::primary) {
    setFixedSize(diameter, diameter);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, stroke_);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the stroke inward keeps the round-capped pen inside the widget; stroke 2 gives an inset
    // of 1.5.
    const qreal inset = stroke_ / 2 + 0.5;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt angles count sixteenths of a degree; the negative start turns the 270-degree arc
    // clockwise as angle_ grows.
    p.drawArc(r, -angle_ * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

} // namespace torvane
