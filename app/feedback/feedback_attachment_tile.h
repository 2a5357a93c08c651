#pragma once

#include "feedback/feedback_message.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace torvane {

// One attachment of a feedback bubble: the picture (raster or SVG) loaded from its address,
// 120 px high, with its name (or "图片") in its place when it cannot be loaded; a file icon
// with the name otherwise. A click opens it through `onOpen` when it has an address (only
// http(s) counts); without one the tile does not react.
class FeedbackAttachmentTile : public QWidget {
    Q_OBJECT
public:
    FeedbackAttachmentTile(Attachment attachment, std::function<void(const Attachment&)> onOpen,
                           QWidget* parent = nullptr);
    ~FeedbackAttachmentTile() override;

    const Attachment& attachment() const { return attachment_; }
    FeedbackTileKind kind() const { return kind_; }
    bool opens() const { return url_.has_value(); }
    // Whether the picture is drawn (not the placeholder nor the failure text).
    bool showsPicture() const;
    // The picture could not be loaded: the tile shows its name.
    bool pictureFailed() const;
    QSize sizeHint() const override;

    static constexpr int kPictureHeight = 120;
    static constexpr int kMaxPictureWidth = 360;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString fallbackName() const;

    Attachment attachment_;
    std::function<void(const Attachment&)> onOpen_;
    FeedbackTileKind kind_;
    std::optional<QString> url_;
};

} // namespace torvane
