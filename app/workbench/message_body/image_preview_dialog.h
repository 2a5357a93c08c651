#pragma once

#include "workbench/message_body/image_source.h"

#include <QDialog>

class QAbstractButton;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;

namespace torvane {

// The full-screen preview of one picture of a message: over the whole window, black at 87 %,
// the picture centred (never enlarged to fit) in a pan-and-zoom area (zoom up to 8 times), a
// white close button 12 px from the top and right edges. Escape closes it too. It opens without
// a nested event loop and deletes itself when closed.
class ImagePreviewDialog : public QDialog {
    Q_OBJECT
public:
    ~ImagePreviewDialog() override;

    const QString& source() const { return source_; }
    // Whether a picture shows (a remote one once it has loaded).
    bool hasImage() const;
    // The zoom over the fitted picture, from 1 to kMaxZoom.
    qreal zoom() const { return zoom_; }
    void setZoom(qreal zoom);
    QAbstractButton* closeButton() const { return close_; }

    static constexpr qreal kMaxZoom = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend ImagePreviewDialog* previewInlineImage(QWidget* context, const QString& source);
    ImagePreviewDialog(QWidget* window, QString source);
    void showPicture(const PicturePtr& picture);
    void showImage(QImage image);
    void remoteImageFinished(const QString& url);
    void applyTransform();

    QString source_;
    QGraphicsScene* scene_;
    QGraphicsView* view_;
    QGraphicsPixmapItem* item_ = nullptr;
    bool decoding_ = false;
    QAbstractButton* close_;
    qreal zoom_ = 1;
};

// Opens the preview of a picture source over the window of `context` (the whole screen without
// one). Checks the source as the message view does; an undecodable "data:" source, or one that
// may not be loaded, opens nothing and gives null. The picture shows at its full size once it is
// decoded (a large one in the background) and, when remote, loaded; a failed load or decode
// leaves the preview empty.
ImagePreviewDialog* previewInlineImage(QWidget* context, const QString& source);

} // namespace torvane
