/*
 * Maps a mastery value to a colour by thresholds and paints it as a rounded bar. The constructor
 * clamps the fill and picks the colour once. paintEvent then draws the grey track and the coloured
 * part over it.
 */
#include "education/mastery_bar.h"

#include "ui/theme.h"

#include <QPainter>

#include <algorithm>

namespace torvane {

// For example, 0.5 gives orange, 0.6 amber and 0.75 green. Values are not clamped here, so -1 is
// orange and 2 is green.
QColor masteryColour(double m) {
    if (m < 0.6)
        return theme::education::orange;
    if (m < 0.75)
        return theme::education::amber;
    return theme::education::green;
}

MasteryBar::MasteryBar(double mastery, QWidget* parent)
    : QWidget(parent)
    , fill_(std::clamp(mastery, 0.0, 1.0))
    , colour_(masteryColour(mastery)) {
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MasteryBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF whole(0, 0, width(), height());
    painter.setBrush(theme::education::chipFill);
    painter.drawRoundedRect(whole, 4, 4);
    // At zero only the track is drawn. A fill of 0.5 on a 120 px bar covers 60 px.
    if (fill_ > 0) {
        painter.setBrush(colour_);
        painter.drawRoundedRect(QRectF(0, 0, width() * fill_, height()), 4, 4);
    }
}

} // namespace torvane
