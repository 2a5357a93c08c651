#pragma once

#include "api/chat_records.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace torvane {

class ApiClient;
class AttachmentPreview;

// Whether an attachment is shown as a picture: its name (else its URL) ends in ".png", ".jpg",
// ".jpeg", ".gif", ".webp", ".bmp" or ".svg", in any letter case. A name without a "." is not a
// picture whatever its URL says, and a URL with a query after the extension is not one either.
bool isImageAttachment(const Attachment& attachment);

// Where the hover preview of a tile goes, in the coordinates of a window `windowWidth` wide
// whose tile occupies `tile`: centred over the tile, at least 8 px from both window edges,
// above the tile (240 px of preview, 8 px of gap) unless that leaves less than 8 px at the top,
// then 8 px below it. A window narrower than 336 px has no room for both margins: the preview
// then keeps its left margin and runs past the right edge (the picture's left part, where
// reading starts, stays visible).
QPoint hoverPreviewPosition(const QRect& tile, int windowWidth);

// One attachment, small: a 40 x 40 tile for pictures (with a bigger preview while the pointer
// rests on it) or a "📎 name" chip for other files. In the composer it is removable: a badge
// (tile) or a delete button (chip) calls `onRemove`.
//
// The picture's address is resolved once per thumbnail: an address starting with "http" is used
// as it is, else the storage key is turned into a link by the server, else there is none and the
// tile keeps its placeholder. Pictures load only over http(s), without credentials.
class AttachmentThumb : public QWidget {
    Q_OBJECT
public:
    AttachmentThumb(Attachment attachment, std::shared_ptr<ApiClient> client, bool removable,
                    std::function<void()> onRemove, QWidget* parent = nullptr);
    ~AttachmentThumb() override;

    const Attachment& attachment() const { return attachment_; }
    bool isImage() const { return image_; }
    bool isRemovable() const { return removable_; }
    // The resolved address; nothing while resolving or when there is none.
    const std::optional<QString>& resolvedUrl() const { return url_; }
    bool isResolved() const { return resolved_; }
    // Whether the tile shows the picture (not the placeholder).
    bool showsPicture() const;
    // The open hover preview, if any.
    AttachmentPreview* preview() const { return preview_; }
    // The tile's rectangle in this widget.
    QRect tileRect() const;

    // The placeholder of picture tiles: the framed picture.
    static QString placeholderEmoji();

signals:
    // The address is known (or known to be missing).
    void resolvedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void resolve();
    void onResolved(std::optional<QString> url);
    void openPreview();
    void closePreview();

    Attachment attachment_;
    std::shared_ptr<ApiClient> client_;
    bool removable_;
    std::function<void()> onRemove_;
    bool image_ = false;
    bool resolved_ = false;
    std::optional<QString> url_;
    // The pointer is over the tile: the preview opens once the address is known.
    bool hovering_ = false;
    QPointer<AttachmentPreview> preview_;
    QToolButton* remove_ = nullptr;
};

// The hover preview of a picture: a raised card over the whole window, the picture fitted into
// 320 x 240, or "图片加载失败" when it cannot be loaded. It never takes the pointer (the tile
// under it keeps its hover).
class AttachmentPreview : public QWidget {
    Q_OBJECT
public:
    AttachmentPreview(QString url, QWidget* window);
    ~AttachmentPreview() override;

    bool hasFailed() const;
    bool hasPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString url_;
    QLabel* failure_;
};

} // namespace torvane
