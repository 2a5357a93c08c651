/*
 * Draws one feedback attachment as either a file label or a picture. Pictures are fetched through
 * the shared remote image loader and rendered through the shared picture cache. The constructor
 * works out the kind and the address once. For picture kinds it starts the load and repaints when
 * that address finishes or when any picture is decoded. sizeHint and paintEvent ask the loader
 * each time, so the tile moves from placeholder to picture, or to its name, without keeping state
 * of its own. The destructor releases what the cache holds for this tile.
 */
#include "feedback/feedback_attachment_tile.h"

#include "ui/theme.h"
#include "util/text_helpers.h"
#include "workbench/message_body/picture_cache.h"
#include "workbench/message_body/remote_image_loader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace torvane {

namespace {

constexpr int kFileTileHeight = 40;
constexpr int kFileTileWidth = 200;
constexpr int kPlaceholderWidth = 160;
constexpr qreal kCorner = 8;

} // namespace

FeedbackAttachmentTile::FeedbackAttachmentTile(Attachment attachment,
                                               std::function<void(const Attachment&)> onOpen,
                                               QWidget* parent)
    : QWidget(parent)
    , attachment_(std::move(attachment))
    , onOpen_(std::move(onOpen))
    , kind_(feedbackTileKind(attachment_))
    , url_(feedbackTileUrl(attachment_)) {
    setObjectName(QStringLiteral("feedbackTile"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (url_)
        setCursor(Qt::PointingHandCursor);
    // Only picture kinds start a load; a file tile never touches the loader or the cache.
    if (kind_ != FeedbackTileKind::file) {
        RemoteImageLoader& loader = RemoteImageLoader::instance();
        const QString url = *url_;
        connect(&loader, &RemoteImageLoader::finished, this, [this, url](const QString& done) {
            // The loader's finished signal is shared by all tiles, so each reacts only to its own
            // address. It also relayouts, because its size hint can change with the picture's
            // natural size.
            if (done == url) {
                updateGeometry();
                update();
            }
        });
        // Any decode repaints the tile, since that decode may be what this tile's image was
        // waiting for.
        connect(&PictureCache::instance(), &PictureCache::decoded, this, [this] { update(); });
        loader.load(url);
    }
}

FeedbackAttachmentTile::~FeedbackAttachmentTile() {
    PictureCache::instance().release(this);
}

bool FeedbackAttachmentTile::showsPicture() const {
    if (kind_ == FeedbackTileKind::file)
        return false;
    // An undecodable picture counts as not shown; pictureFailed reports it instead.
    const PicturePtr picture = RemoteImageLoader::instance().picture(*url_);
    return picture && !picture->isUndecodable();
}

bool FeedbackAttachmentTile::pictureFailed() const {
    if (kind_ == FeedbackTileKind::file)
        return false;
    const RemoteImageLoader& loader = RemoteImageLoader::instance();
    // A failed download counts as failed at once. Otherwise only a loaded but undecodable picture
    // fails, and a load still in progress is neither shown nor failed.
    if (loader.state(*url_) == RemoteImageLoader::State::Failed)
        return true;
    const PicturePtr picture = loader.picture(*url_);
    return picture && picture->isUndecodable();
}

QSize FeedbackAttachmentTile::sizeHint() const {
    if (kind_ == FeedbackTileKind::file)
        return {kFileTileWidth, kFileTileHeight};
    if (showsPicture()) {
        const QSize natural = RemoteImageLoader::instance().picture(*url_)->naturalSize();
        if (!natural.isEmpty()) {
            // Scales to the fixed 120 px height and keeps the aspect ratio. An 800 x 600 picture
            // gives 120 * 800 / 600 = 160 px wide, which is then clamped to between 40 and 360.
            const int width = int(qreal(natural.width()) * kPictureHeight / natural.height());
            return {qBound(40, width, kMaxPictureWidth), kPictureHeight};
        }
    }
    // The placeholder size also covers a picture still loading, a failed one, and one whose
    // natural size is empty.
    return {kPlaceholderWidth, kPictureHeight};
}

QString FeedbackAttachmentTile::fallbackName() const {
    // A name that is present but empty falls back like a missing one.
    if (attachment_.name && !attachment_.name->isEmpty())
        return isolatedFileName(*attachment_.name);
    return kind_ == FeedbackTileKind::file ? QStringLiteral("附件") : QStringLiteral("图片");
}

void FeedbackAttachmentTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the antialiased edge of the rounded rectangle stays inside the
    // widget.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(tile, kCorner, kCorner);
    painter.fillPath(clip, theme::feedback::tileFill);
    painter.setFont(theme::font(13));
    painter.setPen(theme::textSecondary);
    const QRectF inner = tile.adjusted(10, 0, -10, 0);
    if (kind_ == FeedbackTileKind::file) {
        // Names are drawn as text, never as markup; a long one is cut.
        const QString text = QStringLiteral("📄 ") + fallbackName();
        painter.drawText(
            inner, Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(text, Qt::ElideMiddle, int(inner.width())));
        return;
    }
    if (showsPicture()) {
        const PicturePtr picture = RemoteImageLoader::instance().picture(*url_);
        // Requests the image in device pixels so it stays sharp on high-DPI screens. The size is
        // at least 1 x 1, so an unsized tile still asks for a valid size.
        const QSize pixels = (size() * devicePixelRatioF()).expandedTo(QSize(1, 1));
        const QImage image = PictureCache::instance().image(this, picture, pixels, kCorner);
        // A null image from the cache falls through to the placeholder glyph.
        if (!image.isNull()) {
            painter.drawImage(QRectF(rect()), image);
            return;
        }
    }
    const QString text = pictureFailed() ? fallbackName() : QStringLiteral("🖼");
    painter.drawText(
        inner, Qt::AlignCenter | Qt::TextWordWrap,
        painter.fontMetrics().elidedText(text, Qt::ElideMiddle, int(inner.width()) * 3));
}

void FeedbackAttachmentTile::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Opens only on a left-button release inside the tile, so a press dragged out does nothing. It
    // also needs both an address and a callback.
    if (event->button() == Qt::LeftButton && url_ && rect().contains(event->position().toPoint()) &&
        onOpen_)
        onOpen_(attachment_);
}

} // namespace torvane
