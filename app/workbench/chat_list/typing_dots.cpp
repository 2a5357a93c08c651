#include "workbench/chat_list/typing_dots.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace torvane {

TypingDots::TypingDots(QColor color, QColor background, QWidget* parent)
    : QWidget(parent)
    , color_(color)
    , background_(background)
    , animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("typing"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(kCycleMs);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const int frame = int(value.toDouble() * kFramesPerCycle) % kFramesPerCycle;
        if (frame == frame_)
            return;
        frame_ = frame;
        update();
    });
    animation_->start();
}

TypingDots::Pose TypingDots::pose(double t, int index) {
    constexpr double twoPi = 2 * std::numbers::pi;
    const double s = std::sin(twoPi * t - index * twoPi / 3);
    return Pose{kLift * s, 0.4 + 0.6 * (s + 1) / 2};
}

QSize TypingDots::sizeHint() const {
    return QSize(3 * kDot + 2 * kGap, kDot + 2 * kLift);
}

bool TypingDots::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void TypingDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double t = double(frame_) / kFramesPerCycle;
    for (int i = 0; i < 3; ++i) {
        const Pose p = pose(t, i);
        QColor c = color_;
        c.setAlphaF(float(color_.alphaF() * p.opacity));
        painter.setBrush(c);
        painter.drawEllipse(QRectF(i * (kDot + kGap), kLift - p.raise, kDot, kDot));
    }
}

} // namespace torvane
