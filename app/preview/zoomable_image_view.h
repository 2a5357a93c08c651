#pragma once

#include <QGraphicsView>

class QGraphicsPixmapItem;

namespace torvane {

// A picture centred in a view that zooms with the wheel (or Ctrl +/-) and pans by dragging.
class ZoomableImageView : public QGraphicsView {
    Q_OBJECT
public:
    explicit ZoomableImageView(QWidget* parent = nullptr);

    // Reads the picture, decoded at most kMaxSide pixels on a side; false with `error` set
    // when it cannot be read.
    bool load(const QString& path, QString* error);
    QSize pictureSize() const;
    double zoom() const { return zoom_; }
    void zoomBy(double factor);

    static constexpr int kMaxSide = 8192;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QGraphicsPixmapItem* item_ = nullptr;
    double zoom_ = 1.0;
};

} // namespace torvane
