#include "workbench/chat_list/typing_dots.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace torvane {

TypingDots::TypingDots(QColor color, QColor background, QWidget* parent)
    : QWidget(parent)
    , color_(color)
    , background_(background) {
    setObjectName(QStringLiteral("typing"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A timer at the frame rate: an animation would wake the event loop at 60 Hz for frames
    // that show nothing new.
    ticker_.setInterval(kCycleMs / kFramesPerCycle);
    connect(&ticker_, &QTimer::timeout, this, &TypingDots::advance);
    sinceStart_.start();
    ticker_.start();
}

void TypingDots::advance() {
    // The frame follows the clock, so a late tick skips ahead rather than slowing the cycle.
    const int frame = int(sinceStart_.elapsed() % kCycleMs * kFramesPerCycle / kCycleMs);
    if (frame == frame_)
        return;
    frame_ = frame;
    update();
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
    return ticker_.isActive();
}

const QPixmap& TypingDots::frame(int index, qreal ratio) {
    if (frames_.empty() || frames_.front().devicePixelRatio() != ratio) {
        frames_.assign(kFramesPerCycle, QPixmap());
        const QSize size = sizeHint();
        for (int f = 0; f < kFramesPerCycle; ++f) {
            QPixmap pixmap(size * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(background_);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            const double t = double(f) / kFramesPerCycle;
            for (int i = 0; i < 3; ++i) {
                const Pose p = pose(t, i);
                QColor c = color_;
                c.setAlphaF(float(color_.alphaF() * p.opacity));
                painter.setBrush(c);
                painter.drawEllipse(QRectF(i * (kDot + kGap), kLift - p.raise, kDot, kDot));
            }
            painter.end();
            frames_[f] = pixmap;
        }
    }
    return frames_[index];
}

void TypingDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap& shown = frame(frame_, painter.device()->devicePixelRatioF());
    const QRect dots(QPoint(0, 0), sizeHint());
    painter.drawPixmap(dots.topLeft(), shown);
    // A widget given more room than it asked for keeps the background around the dots.
    if (rect() != dots) {
        for (const QRect& rest : QRegion(rect()) - dots)
            painter.fillRect(rest, background_);
    }
}

} // namespace torvane
