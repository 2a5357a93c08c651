#include "workbench/sidebar/spinning_gear.h"

#include "ui/icons.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>

#include <vector>

namespace torvane {

namespace {

constexpr int kFrameMs = 50;
constexpr int kFrames = SpinningGear::kTurnMs / kFrameMs;

// The turn's frames, drawn from the icon once per size and pixel ratio and shared by every
// gear: reading and drawing the SVG on each frame cost more than all the rest of the client's
// work on a streamed reply. Images, not pixmaps: they may outlive the application object.
const QImage& gearFrame(int index, QSize size, qreal ratio) {
    static std::vector<QImage> frames;
    static QSize framesSize;
    static qreal framesRatio = 0;
    if (frames.empty() || size != framesSize || ratio != framesRatio) {
        frames.assign(kFrames, QImage());
        framesSize = size;
        framesRatio = ratio;
        const QIcon gear = icons::get(QStringLiteral("gear"));
        const QRect box(-size.width() / 2, -size.height() / 2, size.width(), size.height());
        for (int f = 0; f < kFrames; ++f) {
            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(size.width() / 2.0, size.height() / 2.0);
            painter.rotate(360.0 * f / kFrames);
            gear.paint(&painter, box);
            painter.end();
            frames[size_t(f)] = std::move(image);
        }
    }
    return frames[size_t(index)];
}

} // namespace

SpinningGear::SpinningGear(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("replyingGear"));
    setFixedSize(sizeHint());
    setToolTip(QStringLiteral("回复中"));
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void SpinningGear::setBackground(const QColor& background) {
    if (background == background_)
        return;
    background_ = background;
    setAttribute(Qt::WA_OpaquePaintEvent, background_.isValid() && background_.alpha() == 255);
    update();
}

void SpinningGear::paintEvent(QPaintEvent*) {
    // Every gear shows the same angle, from the clock: no state to keep per row.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int frame = int(now % kTurnMs / kFrameMs) % kFrames;
    QPainter painter(this);
    if (background_.isValid())
        painter.fillRect(rect(), background_);
    painter.drawImage(QPoint(0, 0), gearFrame(frame, size(), devicePixelRatioF()));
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
