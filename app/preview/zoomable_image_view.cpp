#include "preview/zoomable_image_view.h"

#include "ui/theme.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImageReader>
#include <QKeyEvent>
#include <QWheelEvent>

namespace torvane {

namespace {
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr double kWheelStep = 1.15;
} // namespace

ZoomableImageView::ZoomableImageView(QWidget* parent)
    : QGraphicsView(parent) {
    setObjectName(QStringLiteral("imageView"));
    setScene(new QGraphicsScene(this));
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setAlignment(Qt::AlignCenter);
    setRenderHint(QPainter::SmoothPixmapTransform);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(theme::scaffoldBackground);
}

bool ZoomableImageView::load(const QString& path, QString* error) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Read the size first: a small file may decode to a huge picture.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide))
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return false;
    }
    item_ = scene()->addPixmap(QPixmap::fromImage(image));
    item_->setTransformationMode(Qt::SmoothTransformation);
    scene()->setSceneRect(item_->boundingRect());
    return true;
}

QSize ZoomableImageView::pictureSize() const {
    return item_ ? item_->pixmap().size() : QSize();
}

void ZoomableImageView::zoomBy(double factor) {
    const double next = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
    if (next == zoom_)
        return;
    scale(next / zoom_, next / zoom_);
    zoom_ = next;
}

void ZoomableImageView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(kWheelStep, steps));
    event->accept();
}

void ZoomableImageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
        zoomBy(kWheelStep);
    else if (event->key() == Qt::Key_Minus)
        zoomBy(1 / kWheelStep);
    else
        QGraphicsView::keyPressEvent(event);
}

} // namespace torvane
