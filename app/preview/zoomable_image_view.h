#pragma once

#include "preview/preview_picture.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace torvane {

// A picture in a view that zooms (wheel, Ctrl+wheel, +/-, 0 to fit) and pans by dragging. It
// opens fitted and centred when larger than the view, at 100 % and centred otherwise, and
// decodes only what is shown at the size it is shown: the whole picture at the fitted size,
// the visible part sharper once zoomed in (a moment after the zoom stops).
class ZoomableImageView : public QWidget {
    Q_OBJECT
public:
    explicit ZoomableImageView(QWidget* parent = nullptr);

    // Reads the picture's header; false with `error` set (a Chinese text) when it cannot be
    // shown.
    bool load(const QString& path, QString* error);
    QSize pictureSize() const { return picture_ ? picture_->size() : QSize(); }
    // Logical pixels per picture pixel.
    double zoom() const { return zoom_; }
    bool isFitted() const { return fitted_; }
    void zoomBy(double factor);
    void fitToView();
    // The whole picture decoded at the size it was first fitted to (null until first painted).
    const QImage& overview() const { return overview_; }
    // A sharper decode of the part shown, once zoomed in beyond the overview; the part of the
    // picture it shows.
    const QImage& detail() const { return detail_; }
    QRect detailPart() const { return detailPart_; }
    // Where the picture lies in the view (logical pixels).
    QRectF pictureArea() const;
    // Decodes now what the view needs, instead of after the pause that follows a zoom or a pan.
    void sharpenNow();

    static constexpr double kMaxZoom = 8.0;

signals:
    // The picture's pixels cannot be read ("无法读取图片：" and the decoder's text); the view
    // says so itself until it is replaced. Emitted once, after the paint that found it.
    void unreadable(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double fitZoom() const;
    double minZoom() const;
    void zoomAround(double factor, QPointF anchor);
    void setCentre(QPointF centre);
    QRectF visiblePart() const;
    // Device pixels per picture pixel wanted for the current zoom (never above 1).
    double wantedResolution() const;
    struct Plan {
        QRect part;
        QSize pixels;
        double resolution() const { return double(pixels.width()) / part.width(); }
    };
    Plan detailPlan() const;
    bool needsDetail(const Plan& plan) const;
    void decodeOverview();

    std::optional<PreviewPicture> picture_;
    QString failure_;
    double zoom_ = 1.0;
    bool fitted_ = true;
    QPointF centre_; // the picture point at the view's centre
    QImage overview_;
    QImage detail_;
    QRect detailPart_;
    std::optional<QPoint> dragFrom_;
    QTimer sharpen_;
};

} // namespace torvane
