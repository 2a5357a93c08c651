/*
 * Shows a PreviewPicture zoomed by the wheel, by keys or by zoomBy(), and panned by dragging. The
 * state is zoom_, screen pixels per shown picture pixel, and centre_, the picture point at the
 * view's centre; pictureArea() and visiblePart() derive what is drawn from them. Paint draws an
 * overview of the whole, decoded at the first paint after load, and an optional detail of the
 * visible part plus a margin. sharpenNow() decodes that detail once a zoom or pan has rested
 * kSharpenDelayMs. A failed overview shows its text and is reported through unreadable().
 */
#include "preview/zoomable_image_view.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace torvane {

namespace {
constexpr double kWheelStep = 1.15;
constexpr double kLowestZoom = 0.05;
// A zoom or a pan is decoded anew once it has rested this long.
constexpr int kSharpenDelayMs = 250;
// A sharper decode reaches this far beyond the visible part on each side (of its size), so that
// a small pan needs none.
constexpr double kDetailMargin = 0.25;
} // namespace

ZoomableImageView::ZoomableImageView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("imageView"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Each start() restarts the countdown, so sharpenNow runs once, kSharpenDelayMs after the last
    // change.
    sharpen_.setSingleShot(true);
    sharpen_.setInterval(kSharpenDelayMs);
    connect(&sharpen_, &QTimer::timeout, this, &ZoomableImageView::sharpenNow);
}

// `error` is written only on failure and must then be non-null; both decoded images are dropped
// for the new picture.
bool ZoomableImageView::load(const QString& path, QString* error) {
    OpenedPicture opened = PreviewPicture::open(path);
    if (!opened.picture) {
        *error = opened.failure;
        return false;
    }
    picture_ = std::move(opened.picture);
    overview_ = {};
    detail_ = {};
    fitToView();
    return true;
}

double ZoomableImageView::fitZoom() const {
    // With no picture or no area yet, 1.0. A 4000×3000 picture in an 800×600 view fits at min(0.2,
    // 0.2) = 0.2.
    if (!picture_ || width() <= 0 || height() <= 0)
        return 1.0;
    const QSize size = picture_->size();
    return std::min(double(width()) / size.width(), double(height()) / size.height());
}

double ZoomableImageView::minZoom() const {
    // At most kLowestZoom, and lower only when fitting needs it, so the fitted zoom is always
    // reachable: 32768 pixels wide in 800 fits at about 0.024.
    return std::min(kLowestZoom, std::min(1.0, fitZoom()));
}

void ZoomableImageView::fitToView() {
    fitted_ = true;
    zoom_ = std::min(1.0, fitZoom());
    if (picture_)
        centre_ = QRectF(picture_->rect()).center();
    sharpen_.start();
    update();
}

void ZoomableImageView::zoomBy(double factor) {
    zoomAround(factor, QRectF(rect()).center());
}

void ZoomableImageView::zoomAround(double factor, QPointF anchor) {
    if (!picture_)
        return;
    // A step that changes nothing at a bound neither recentres nor restarts the timer.
    const double next = std::clamp(zoom_ * factor, minZoom(), kMaxZoom);
    if (next == zoom_)
        return;
    // Keeps the picture point under `anchor` in place: with the anchor 100 px right of centre and
    // zoom going from 1 to 2, that point is centre_.x + 100, and the new centre is 50 to its left,
    // which puts it 100 screen px right again.
    const QPointF offset = anchor - QRectF(rect()).center();
    const QPointF under = centre_ + offset / zoom_;
    zoom_ = next;
    fitted_ = false;
    setCentre(under - offset / zoom_);
}

void ZoomableImageView::setCentre(QPointF centre) {
    const QSizeF size = QSizeF(picture_->size()) * zoom_;
    // A side smaller than the view stays centred; a larger one never leaves a gap at its edge.
    const auto clampAxis = [this](double value, double shown, double view, double length) {
        // margin is half the view in picture pixels: a 4000-wide picture at zoom 0.5 shows 2000 px
        // in an 800 view, so the centre stays between 800 and 3200.
        if (shown <= view)
            return length / 2;
        const double margin = view / 2 / zoom_;
        return std::clamp(value, margin, length - margin);
    };
    centre_ = QPointF(clampAxis(centre.x(), size.width(), width(), picture_->size().width()),
                      clampAxis(centre.y(), size.height(), height(), picture_->size().height()));
    sharpen_.start();
    update();
}

QRectF ZoomableImageView::pictureArea() const {
    if (!picture_)
        return {};
    const QPointF topLeft = QRectF(rect()).center() - centre_ * zoom_;
    return {topLeft, QSizeF(picture_->size()) * zoom_};
}

QRectF ZoomableImageView::visiblePart() const {
    const QRectF area = pictureArea();
    const QRectF shown = area & QRectF(rect());
    return {(shown.topLeft() - area.topLeft()) / zoom_, shown.size() / zoom_};
}

double ZoomableImageView::wantedResolution() const {
    // Decoded pixels per picture pixel for a sharp result on this screen: zoom 0.3 at device pixel
    // ratio 2 asks 0.6. The cap of 1 is set because a decode beyond the stored pixels adds
    // nothing.
    return std::min(1.0, zoom_ * devicePixelRatioF());
}

ZoomableImageView::Plan ZoomableImageView::detailPlan() const {
    const double resolution = wantedResolution();
    const QRect whole = picture_->rect();
    QRect part = whole;
    // Without part decoding the detail is the whole picture. Otherwise it is the visible part plus
    // a quarter of its size on each side, so that a small pan stays inside it.
    if (picture_->decodesPart()) {
        const QRectF visible = visiblePart();
        const QRectF around =
            visible.adjusted(-visible.width() * kDetailMargin, -visible.height() * kDetailMargin,
                             visible.width() * kDetailMargin, visible.height() * kDetailMargin);
        part = around.toAlignedRect() & whole;
    }
    QSize pixels(std::max(1, int(std::lround(part.width() * resolution))),
                 std::max(1, int(std::lround(part.height() * resolution))));
    const qint64 area = qint64(pixels.width()) * pixels.height();
    if (area > PreviewPicture::kMaxDecodedPixels) {
        const double factor =
            std::sqrt(double(PreviewPicture::kMaxDecodedPixels) / static_cast<double>(area));
        pixels = QSize(std::max(1, int(pixels.width() * factor)),
                       std::max(1, int(pixels.height() * factor)));
    }
    return {part, pixels};
}

bool ZoomableImageView::needsDetail(const Plan& plan) const {
    if (overview_.isNull())
        return false;
    const double overviewResolution = double(overview_.width()) / picture_->size().width();
    // The overview is sharp enough: any detail only costs memory.
    if (plan.resolution() <= overviewResolution * 1.1)
        return !detail_.isNull();
    if (detail_.isNull())
        return true;
    const double detailResolution = double(detail_.width()) / detailPart_.width();
    const QRect visible = visiblePart().toAlignedRect() & picture_->rect();
    // A new detail is wanted when the view leaves the old one, when it needs over 10 % more
    // sharpness, or when the old one is over 2.5 times sharper than needed: a detail at 1.0 after
    // zooming out to 0.35 is replaced, as 1.0 > 0.875.
    return !detailPart_.contains(visible) || plan.resolution() > detailResolution * 1.1 ||
           detailResolution > plan.resolution() * 2.5;
}

void ZoomableImageView::sharpenNow() {
    sharpen_.stop();
    if (!picture_ || overview_.isNull())
        return;
    const Plan plan = detailPlan();
    if (!needsDetail(plan))
        return;
    // needsDetail is true while the overview is sharp enough only so that an existing detail is
    // dropped.
    if (plan.resolution() <= double(overview_.width()) / picture_->size().width() * 1.1) {
        detail_ = {};
        detailPart_ = {};
        update();
        return;
    }
    detail_ = {}; // the old detail goes before the new one is decoded
    // A failed detail is dropped without a message; the overview still shows.
    PreviewPicture::Decoded decoded = picture_->decode(plan.part, plan.pixels);
    detail_ = std::move(decoded.image);
    detailPart_ = detail_.isNull() ? QRect() : decoded.part;
    update();
}

void ZoomableImageView::decodeOverview() {
    // Decoded at the zoom of the paint that runs it and not again as the zoom changes; sharper
    // views come from the detail, and decode() caps the pixel count.
    const double resolution = wantedResolution();
    const QSize size = picture_->size();
    const QSize pixels(std::max(1, int(std::lround(size.width() * resolution))),
                       std::max(1, int(std::lround(size.height() * resolution))));
    PreviewPicture::Decoded decoded = picture_->decode(picture_->rect(), pixels);
    if (decoded.image.isNull()) {
        failure_ = QStringLiteral("无法读取图片：") + decoded.error;
        // Found while painting: the screen replaces the view after this paint.
        QMetaObject::invokeMethod(
            this, [this] { emit unreadable(failure_); }, Qt::QueuedConnection);
        return;
    }
    overview_ = std::move(decoded.image);
    overview_.setDevicePixelRatio(1);
}

void ZoomableImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::scaffoldBackground);
    if (!picture_)
        return;
    if (overview_.isNull() && failure_.isEmpty())
        decodeOverview();
    if (!failure_.isEmpty()) {
        painter.setPen(theme::textSecondary);
        painter.setFont(theme::font(15));
        painter.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap,
                         failure_);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = pictureArea();
    painter.drawImage(area, overview_);
    if (!detail_.isNull()) {
        // detailPart_ is in picture pixels, so it is placed by zoom_ from the area's corner, over
        // the overview.
        const QRectF target(area.topLeft() + QPointF(detailPart_.topLeft()) * zoom_,
                            QSizeF(detailPart_.size()) * zoom_);
        painter.drawImage(target, detail_);
    }
}

void ZoomableImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!picture_)
        return;
    // A fitted picture refits to the new size; otherwise the centre is clamped again for it.
    if (fitted_)
        fitToView();
    else
        setCentre(centre_);
}

void ZoomableImageView::wheelEvent(QWheelEvent* event) {
    // One notch is 120 units, and finer devices give fractional steps; two notches zoom by 1.15² ≈
    // 1.32. Horizontal scrolling gives 0 and zooms nothing, yet the event is still taken.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomAround(std::pow(kWheelStep, steps), event->position());
    event->accept();
}

void ZoomableImageView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(kWheelStep);
        return;
    case Qt::Key_Minus:
        zoomBy(1 / kWheelStep);
        return;
    case Qt::Key_0:
        fitToView();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ZoomableImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragFrom_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_ || !picture_)
        return QWidget::mouseMoveEvent(event);
    const QPoint now = event->position().toPoint();
    // Screen movement over zoom is picture movement, and the centre moves against the drag so the
    // picture follows the pointer. dragFrom_ advances on each event, so each step counts only the
    // movement since the last.
    const QPointF moved = QPointF(now - *dragFrom_) / zoom_;
    dragFrom_ = now;
    const QPointF before = centre_;
    setCentre(centre_ - moved);
    // A drag that the clamp kept in place, as with a picture smaller than the view, leaves it
    // fitted.
    if (centre_ != before)
        fitted_ = false;
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent* event) {
    dragFrom_.reset();
    setCursor(Qt::OpenHandCursor);
    QWidget::mouseReleaseEvent(event);
}

} // namespace torvane
