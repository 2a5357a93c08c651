#include "workbench/sidebar/spinning_gear.h"

#include "ui/icons.h"

#include <QDateTime>
#include <QPainter>

namespace torvane {

namespace {
constexpr int kFrameMs = 50;
}

SpinningGear::SpinningGear(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("replyingGear"));
    setFixedSize(sizeHint());
    setToolTip(QStringLiteral("回复中"));
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void SpinningGear::paintEvent(QPaintEvent*) {
    // Every gear shows the same angle, from the clock: no state to keep per row.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qreal angle = 360.0 * qreal(now % kTurnMs) / kTurnMs;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle);
    const QRect box(-width() / 2, -height() / 2, width(), height());
    icons::get(QStringLiteral("gear")).paint(&painter, box);
}

void SpinningGear::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void SpinningGear::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace torvane
