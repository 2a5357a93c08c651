/*
 * Opens one message picture in a pan-and-zoom preview. previewInlineImage classifies the source,
 * gets a picture from the data cache or the remote loader (starting a load when none is ready),
 * and builds the dialog over the window or as a full-screen window. showPicture starts a single
 * background decode, and showImage puts the result into the scene. applyTransform scales the
 * picture to fit times zoom_, while wheel turns in ZoomView go through setZoom, which scales
 * relative to the current zoom. Resizes of the host window refit and recentre the picture.
 */
#include "workbench/message_body/image_preview_dialog.h"

#include "ui/theme.h"
#include "workbench/message_body/picture_cache.h"
#include "workbench/message_body/remote_image_loader.h"

#include <QAbstractButton>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace torvane {

namespace {

constexpr int kCloseSize = 28;
constexpr int kCloseInset = 12;
constexpr int kMaxSvgPreviewSide = 2048;

// A white cross inset 7 px in a 28 px square; it takes no focus, so keyboard focus stays on the
// dialog.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent)
        : QAbstractButton(parent) {
        setFixedSize(kCloseSize, kCloseSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("关闭"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF cross = QRectF(rect()).adjusted(7, 7, -7, -7);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
};

class ZoomView : public QGraphicsView {
public:
    ZoomView(QGraphicsScene* scene, QWidget* parent, std::function<void(qreal)> zoomBy)
        : QGraphicsView(scene, parent)
        , zoomBy_(std::move(zoomBy)) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setResizeAnchor(QGraphicsView::AnchorViewCenter);
        setAlignment(Qt::AlignCenter);
        setRenderHint(QPainter::SmoothPixmapTransform);
        setBackgroundBrush(Qt::NoBrush);
        setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        viewport()->setAutoFillBackground(false);
    }

protected:
    // One notch (120) multiplies the zoom by 1.2, e.g. a delta of 240 gives 1.2² = 1.44. The event
    // is always accepted and the base handler is never called, so the wheel only zooms and never
    // scrolls.
    void wheelEvent(QWheelEvent* event) override {
        const qreal steps = event->angleDelta().y() / 120.0;
        if (steps != 0)
            zoomBy_(std::pow(1.2, steps));
        event->accept();
    }

private:
    std::function<void(qreal)> zoomBy_;
};

} // namespace

ImagePreviewDialog::ImagePreviewDialog(QWidget* window, QString source)
    : QDialog(window, window ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint)
    , source_(std::move(source))
    , scene_(new QGraphicsScene(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (window) // QDialog makes itself a window unless told otherwise: cover the window instead
        setWindowFlags(Qt::Widget);
    else
        setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The view only proposes a factor; setZoom clamps the product and applies it.
    view_ = new ZoomView(scene_, this, [this](qreal factor) { setZoom(zoom_ * factor); });
    close_ = new CloseButton(this);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    if (window) {
        // Tracks the window's resizes (see eventFilter) so the preview keeps covering it.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
}

ImagePreviewDialog::~ImagePreviewDialog() = default;

bool ImagePreviewDialog::hasImage() const {
    return item_ != nullptr;
}

void ImagePreviewDialog::showPicture(const PicturePtr& picture) {
    // Ignored while a picture shows or a decode is running, so repeated load notices for the same
    // source start no second decode.
    if (!picture || item_ || decoding_)
        return;
    // The full size: the pixel cap bounds a raster; an SVG is drawn at most 2048 px wide or high.
    QSize size = picture->naturalSize();
    if (picture->isSvg() &&
        (size.width() > kMaxSvgPreviewSide || size.height() > kMaxSvgPreviewSide))
        size.scale(kMaxSvgPreviewSide, kMaxSvgPreviewSide, Qt::KeepAspectRatio);
    decoding_ = true;
    // A null result (failed decode) reaches showImage, which drops it and leaves the preview
    // empty.
    PictureCache::instance().decodeOnce(picture, size, this, [this](QImage image) {
        decoding_ = false;
        showImage(std::move(image));
    });
}

void ImagePreviewDialog::showImage(QImage image) {
    if (image.isNull() || item_)
        return;
    // A full-size picture can be 100 MB: handed over, not copied.
    item_ = scene_->addPixmap(QPixmap::fromImage(std::move(image)));
    item_->setTransformationMode(Qt::SmoothTransformation);
    // Bounds panning and centring to the picture itself.
    scene_->setSceneRect(item_->boundingRect());
    applyTransform();
}

void ImagePreviewDialog::remoteImageFinished(const QString& url) {
    if (url == source_)
        showPicture(RemoteImageLoader::instance().picture(url));
}

void ImagePreviewDialog::setZoom(qreal zoom) {
    // Without a picture the zoom is only stored; applyTransform uses it once the picture arrives.
    // Example: zoom_ 2, one notch up gives 2.4, and the view is scaled by 2.4 / 2 = 1.2. At 8 a
    // further notch clamps to 8, equals zoom_ and changes nothing.
    zoom = std::clamp(zoom, 1.0, kMaxZoom);
    if (!item_ || zoom == zoom_) {
        zoom_ = zoom;
        return;
    }
    const qreal factor = zoom / zoom_;
    zoom_ = zoom;
    view_->scale(factor, factor);
}

void ImagePreviewDialog::applyTransform() {
    if (!item_)
        return;
    const QSizeF picture = item_->boundingRect().size();
    // The viewport's own size follows the view's only once the view has handled its resize,
    // which a view not shown yet has not (its viewport is still Qt's default 100 x 30): the
    // area the view gives its viewport is known as soon as the view is placed.
    const QSizeF area = view_->maximumViewportSize();
    // Never above 1, so a small picture is not enlarged. Example: 4000 × 2000 in 1000 × 800 gives
    // min(1, 0.25, 0.4) = 0.25, and the transform is 0.25 × zoom_.
    qreal fit = 1;
    if (!picture.isEmpty() && !area.isEmpty())
        fit = std::min({1.0, area.width() / picture.width(), area.height() / picture.height()});
    view_->setTransform(QTransform::fromScale(fit * zoom_, fit * zoom_));
    // Recentres on every refit, so a resize undoes any panning.
    view_->centerOn(item_);
}

void ImagePreviewDialog::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), theme::imageBackdrop);
}

void ImagePreviewDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // QDialog places itself when shown; over a window it always covers the whole of it.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
}

void ImagePreviewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    view_->setGeometry(rect());
    // Top-right corner, 12 px in, raised so the view never covers it.
    close_->move(width() - kCloseInset - kCloseSize, kCloseInset);
    close_->raise();
    applyTransform();
}

bool ImagePreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the covering geometry in step with the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QDialog::eventFilter(watched, event);
}

ImagePreviewDialog* previewInlineImage(QWidget* context, const QString& source) {
    const ImageSourceKind kind = imageSourceKind(source);
    PicturePtr picture;
    // A bad "data:" source or a refused URL returns before any dialog exists; a remote source
    // gives the cached picture or null.
    switch (kind) {
    case ImageSourceKind::Data:
        picture = dataPicture(source);
        if (!picture)
            return nullptr;
        break;
    case ImageSourceKind::SvgUrl:
    case ImageSourceKind::NetworkUrl:
        picture = RemoteImageLoader::instance().picture(source);
        break;
    case ImageSourceKind::Refused:
        return nullptr;
    }
    QWidget* window = context ? context->window() : nullptr;
    auto* dialog = new ImagePreviewDialog(window, source);
    if (picture) {
        dialog->showPicture(picture);
    } else {
        RemoteImageLoader& loader = RemoteImageLoader::instance();
        // Every finished load reaches the dialog until it is deleted; remoteImageFinished keeps
        // only its own source.
        QObject::connect(&loader, &RemoteImageLoader::finished, dialog,
                         &ImagePreviewDialog::remoteImageFinished);
        loader.load(source);
    }
    if (window) {
        // open() is window-modal without a nested loop; focus lets Escape reach the dialog.
        dialog->open();
        dialog->raise();
        dialog->setFocus();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->showFullScreen();
    }
    return dialog;
}

} // namespace torvane
