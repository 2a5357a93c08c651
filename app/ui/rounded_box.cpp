/*
 * Paints RoundedBox's single fill with antialiased rounded corners and no outline.
 */
#include "ui/rounded_box.h"

#include <QPainter>

namespace torvane {

RoundedBox::RoundedBox(const QColor& fill, int radius, QWidget* parent)
    : QWidget(parent)
    , fill_(fill)
    , radius_(radius) {}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    // One radius for both axes; QRectF keeps the curve on the widget's exact bounds.
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

} // namespace torvane
