/*
 * Animates a scroll bar's value with QPropertyAnimation, keeping the running animation in a
 * dynamic property on the bar so that the next call can stop it before starting its own.
 */
#include "reception/reception_scrolling.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>

namespace torvane {

namespace {

const char* const kRunningProperty = "receptionScrollAnimation";

QEasingCurve easeCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

QPropertyAnimation* animateScroll(QScrollBar* bar, int target, int durationMs) {
    // A call made mid-animation stops the old animation, and the new one starts from the bar's
    // current value, so the motion carries on without a jump.
    if (auto* running = bar->property(kRunningProperty).value<QPropertyAnimation*>())
        running->stop(); // deletes itself
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(durationMs);
    animation->setEasingCurve(easeCurve());
    animation->setStartValue(bar->value());
    // The target is clamped once, against the range the bar has at the start.
    animation->setEndValue(std::clamp(target, bar->minimum(), bar->maximum()));
    bar->setProperty(kRunningProperty, QVariant::fromValue(animation));
    // The property is cleared when the animation is destroyed, so the bar never holds a pointer to
    // a deleted animation.
    QObject::connect(animation, &QObject::destroyed, bar,
                     [bar] { bar->setProperty(kRunningProperty, QVariant()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace torvane
