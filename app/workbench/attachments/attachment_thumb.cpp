/*
 * Shows a message attachment as a small tile. An image-named attachment becomes a 40 px picture
 * tile, with a remove badge when it is removable; any other attachment becomes a labelled file
 * chip. An image tile first gets an address: either a ready http link, or one asked from the
 * server for its storage key through a cache shared per client. It then asks RemoteImageLoader for
 * the bytes and PictureCache for a decode at drawing size, repainting when their broadcast signals
 * concern its own address or picture. Hovering over a tile whose address is settled opens an
 * AttachmentPreview in the window, sized to the picture within 320×240. That preview is deleted on
 * leave or when the thumbnail goes, and each widget releases its decoded images from PictureCache
 * when destroyed.
 */
#include "workbench/attachments/attachment_thumb.h"

#include "api/api_client.h"
#include "ui/plain_tool_tip.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"
#include "workbench/message_body/picture_cache.h"
#include "workbench/message_body/remote_image_loader.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <map>

namespace torvane {

namespace {

constexpr int kTile = 40;
constexpr int kBadge = 18;
// A removable tile widget is 46×46, with the tile at (0,6) and the 18 px badge at (28,0), so 6 px
// of the badge lie outside the tile on the top and right.
constexpr int kBadgeOverlap = 6; // how far the badge sticks out over the tile's corner
constexpr int kPreviewMaxWidth = 320;
constexpr int kPreviewMaxHeight = 240;
// The card's height while the picture loads or after it fails, at the full 320 px width.
constexpr int kPreviewFailureHeight = 120;
constexpr int kMargin = 8;

// A close cross of `size` px in `color`, for the badge and the chip.
QIcon crossIcon(int size, const QColor& color, qreal pen) {
    QPixmap pixmap(size * 2, size * 2);
    // Drawn at twice the size with a device pixel ratio of 2, so the cross stays sharp on dense
    // screens while its logical size stays `size`.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // Each arm starts a quarter of the size in from the edges; for size 12 the lines run from
    // (3,3) to (9,9) and from (9,3) to (3,9).
    const qreal inset = size * 0.25;
    painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
    painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
    return QIcon(pixmap);
}

// The picture drawn to fill `target` (cover) or to fit inside it (contain), centred in it and
// decoded at that size once (PictureCache). False while it decodes, or when it cannot be.
bool drawPicture(QPainter& painter, const QObject* holder, const PicturePtr& picture,
                 const QRectF& target, bool cover, qreal dpr) {
    // A picture of unknown size is taken as the target's size, so it is drawn at scale 1.
    const QSizeF natural =
        picture->naturalSize().isEmpty() ? target.size() : QSizeF(picture->naturalSize());
    const qreal sx = target.width() / natural.width();
    const qreal sy = target.height() / natural.height();
    // Cover takes the larger factor and overflows the target, which the caller clips; contain
    // takes the smaller. For a 400×200 picture in a 40×40 tile, cover gives 80×40 with 20 px cut
    // off each side, and contain gives 40×20.
    const QSizeF size = natural * (cover ? qMax(sx, sy) : qMin(sx, sy));
    // The size in device pixels, never below 1×1, so the cache is never asked for an empty image.
    const QSize pixels = (size * dpr).toSize().expandedTo(QSize(1, 1));
    // Keyed by `holder`, so each widget's release(this) drops its own decodes. A null image means
    // the decode is still running or impossible, and the caller then draws the placeholder.
    const QImage image = PictureCache::instance().image(holder, picture, pixels);
    if (image.isNull())
        return false;
    const QPointF topLeft(target.center().x() - size.width() / 2,
                          target.center().y() - size.height() / 2);
    painter.drawImage(QRectF(topLeft, size), image);
    return true;
}

// Whether the loader holds a picture for `url` that can be drawn.
bool hasDrawablePicture(const QString& url) {
    const PicturePtr picture = RemoteImageLoader::instance().picture(url);
    return picture && !picture->isUndecodable();
}

// Links of storage keys, shared by the thumbnails of one client: the message list builds a
// bubble's thumbnails again when its row comes back into view, and each would ask again. Only
// links are kept; a key the server could not link is asked for again by the next thumbnail.
class LinkCache {
public:
    using Done = std::function<void(std::optional<QString>)>;

    // One cache for the whole process, created on first use.
    static LinkCache& instance() {
        static LinkCache cache;
        return cache;
    }

    void resolve(const std::shared_ptr<ApiClient>& client, const QString& key,
                 const QPointer<QObject>& context, Done done) {
        // The key pairs the client's address with the storage key, so the same key under two
        // clients gets two entries.
        const Key id{client.get(), key};
        auto it = entries_.find(id);
        // The weak pointer shows whether the address still belongs to the same client; an entry of
        // an expired or different client is dropped and asked again.
        if (it != entries_.end() && it->second.client.lock() != client)
            it = entries_.erase(it); // another client at a reused address
        if (it != entries_.end()) {
            if (it->second.link) {
                // A known link answers at once, inside this call.
                done(it->second.link);
                return;
            }
            // A request is already running: the caller waits on it instead of asking the server a
            // second time.
            it->second.waiting.append({context, std::move(done)});
            return;
        }
        // At the limit only linked entries are dropped. Pending ones stay, because complete() must
        // still find them to answer their waiters.
        if (entries_.size() >= kMaxEntries)
            std::erase_if(entries_,
                          [](const auto& entry) { return entry.second.link.has_value(); });
        // The entry exists before the request starts, so later calls for the same key join its
        // waiting list.
        Entry& entry = entries_[id];
        entry.client = client;
        entry.waiting.append({context, std::move(done)});
        // Client and key are coroutine parameters taken by value, so they live in the coroutine
        // frame. The lambda captures nothing, so nothing depends on it outliving its first
        // suspension.
        auto run = [](std::shared_ptr<ApiClient> api, QString linkKey) -> QCoro::Task<void> {
            std::optional<QString> link;
            try {
                std::optional<QString> result = co_await api->attachmentUrl(linkKey);
                link = std::move(result);
            } catch (...) {
                // No address: the placeholder stays.
                logDroppedFailure(lcWorkbench, QStringLiteral("asking for an attachment's "
                                                              "address failed; no picture"));
            }
            // The entry is looked up again by key because it may have been erased while waiting;
            // if so, the result is dropped.
            LinkCache::instance().complete(Key{api.get(), linkKey}, std::move(link));
        };
        startDetached(lcWorkbench, "asking for an attachment's address", run(client, key));
    }

private:
    using Key = std::pair<const ApiClient*, QString>;
    struct Entry {
        std::weak_ptr<ApiClient> client;
        std::optional<QString> link;
        QList<std::pair<QPointer<QObject>, Done>> waiting;
    };
    static constexpr std::size_t kMaxEntries = 2048;

    void complete(const Key& id, std::optional<QString> link) {
        const auto it = entries_.find(id);
        if (it == entries_.end())
            return;
        // The waiters are taken out before the entry is changed or erased, and before any callback
        // runs.
        const auto waiting = std::exchange(it->second.waiting, {});
        // Only a non-empty link is kept; otherwise the entry goes and the next request asks again.
        // The waiters still get `link` as it came, and an empty one counts as no address in
        // onResolved.
        if (link && !link->isEmpty())
            it->second.link = link;
        else
            entries_.erase(it);
        for (const auto& [context, done] : waiting) {
            // A waiter whose context object has been destroyed is skipped.
            if (context)
                done(link);
        }
    }

    std::map<Key, Entry> entries_;
};

} // namespace

bool isImageAttachment(const Attachment& attachment) {
    // The name is preferred over the URL. "Scan.JPG" gives "jpg" and matches; a URL ending
    // "x.png?sig=1" gives "png?sig=1" and does not.
    const QString source = attachment.name ? *attachment.name : attachment.url.value_or(QString());
    const qsizetype dot = source.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList kinds{QStringLiteral("png"),  QStringLiteral("jpg"),
                                   QStringLiteral("jpeg"), QStringLiteral("gif"),
                                   QStringLiteral("webp"), QStringLiteral("bmp"),
                                   QStringLiteral("svg")};
    return kinds.contains(source.mid(dot + 1).toLower());
}

QPoint hoverPreviewPosition(const QRect& tile, int windowWidth) {
    // Example: a tile at x 300 of width 40 in a 500 px window gives a centre of 320 and a left of
    // min(160, 172) = 160. In a 300 px window, 300 − 328 = −28 loses to the margin of 8.
    const int centre = tile.x() + tile.width() / 2;
    // qBound would assert on an empty range: the left margin wins in a narrow window.
    const int left = qMax(
        kMargin, qMin(centre - kPreviewMaxWidth / 2, windowWidth - kPreviewMaxWidth - kMargin));
    // The preview goes 248 px above the tile; when that would leave the window's top margin, it
    // goes 8 px below the tile instead.
    int top = tile.y() - (kPreviewMaxHeight + kMargin);
    if (top < kMargin)
        top = tile.y() + tile.height() + kMargin;
    return {left, top};
}

// ---- the thumbnail

AttachmentThumb::AttachmentThumb(Attachment attachment, std::shared_ptr<ApiClient> client,
                                 bool removable, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , attachment_(std::move(attachment))
    , client_(std::move(client))
    , removable_(removable)
    , onRemove_(std::move(onRemove))
    , image_(isImageAttachment(attachment_)) {
    setObjectName(QStringLiteral("attachmentThumb"));
    const auto remove = [this] {
        // The callback usually removes this thumbnail: let the click finish first.
        if (onRemove_)
            QMetaObject::invokeMethod(this, onRemove_, Qt::QueuedConnection);
    };
    if (image_) {
        // A removable tile gets the extra room the badge sticks out into.
        setFixedSize(removable_ ? QSize(kTile + kBadgeOverlap, kTile + kBadgeOverlap)
                                : QSize(kTile, kTile));
        if (removable_) {
            remove_ = new QToolButton(this);
            remove_->setObjectName(QStringLiteral("removeBadge"));
            remove_->setCursor(Qt::PointingHandCursor);
            remove_->setIcon(crossIcon(12, Qt::white, 1.6));
            remove_->setIconSize(QSize(12, 12));
            remove_->setFixedSize(kBadge, kBadge);
            remove_->setStyleSheet(theme::styleSheet(
                QStringLiteral("QToolButton { background: %1; border: none; border-radius: 9px; "
                               "padding: 0; }"),
                {theme::attachment::removeBackground}));
            // The badge sits flush with the widget's top-right corner.
            remove_->move(width() - kBadge, 0);
            connect(remove_, &QToolButton::clicked, this, remove);
        }
        // Only image tiles resolve an address; a chip never asks the server.
        resolve();
        return;
    }
    // A file chip.
    setAttribute(Qt::WA_StyledBackground);
    // This rule paints its background only because WA_StyledBackground is set just above.
    setStyleSheet(theme::styleSheet(QStringLiteral("#attachmentThumb { background: %1; border: 1px "
                                                   "solid %2; border-radius: 8px; }"),
                                    {theme::mutedFill, theme::attachment::chipBorder}));
    auto* layout = new QHBoxLayout(this);
    // The right margin is smaller when a remove button follows the label.
    layout->setContentsMargins(8, 4, removable_ ? 4 : 8, 4);
    layout->setSpacing(4);
    // The file name is isolated left to right, and plain-text format keeps markup in a name from
    // being interpreted.
    auto* label =
        new QLabel(QStringLiteral("📎 ") + (attachment_.name ? isolatedFileName(*attachment_.name)
                                                            : QStringLiteral("附件")));
    label->setObjectName(QStringLiteral("chipLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(11));
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1; background: transparent; border: none;"),
                          {theme::attachment::chipText}));
    layout->addWidget(label);
    if (attachment_.name)
        setPlainToolTip(label, isolatedFileName(*attachment_.name));
    if (removable_) {
        // Created without a parent; addWidget then reparents it into this chip.
        remove_ = new QToolButton;
        remove_->setObjectName(QStringLiteral("removeChip"));
        remove_->setCursor(Qt::PointingHandCursor);
        remove_->setToolTip(QStringLiteral("移除"));
        remove_->setIcon(crossIcon(12, theme::textHint, 1.4));
        remove_->setIconSize(QSize(12, 12));
        remove_->setFixedSize(18, 18);
        remove_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: "
                                              "transparent; }"));
        layout->addWidget(remove_);
        connect(remove_, &QToolButton::clicked, this, remove);
    }
}

AttachmentThumb::~AttachmentThumb() {
    // The preview is a child of the window, not of this thumbnail, so it must be deleted here or
    // it would outlive the tile.
    closePreview();
    PictureCache::instance().release(this);
}

QString AttachmentThumb::placeholderEmoji() {
    return QStringLiteral("\U0001F5BC\uFE0F");
}

QRect AttachmentThumb::tileRect() const {
    if (!image_)
        return rect();
    // The tile sits below the badge overlap when removable; a chip's whole rectangle is its tile.
    return QRect(0, removable_ ? kBadgeOverlap : 0, kTile, kTile);
}

void AttachmentThumb::resolve() {
    const QString url = attachment_.url.value_or(QString());
    // A URL already starting with "http" is used as is, and no storage key is needed.
    if (url.startsWith(QLatin1String("http"))) {
        onResolved(url);
        return;
    }
    if (!attachment_.key || !client_) {
        // With neither a usable URL nor a key and client, the tile is settled without an address
        // and keeps its placeholder.
        onResolved(std::nullopt);
        return;
    }
    // The link may arrive after this thumbnail is gone; the guard drops it then, as the cache also
    // does with the context object.
    QPointer<AttachmentThumb> self(this);
    LinkCache::instance().resolve(client_, *attachment_.key, QPointer<QObject>(this),
                                  [self](std::optional<QString> link) {
                                      if (self)
                                          self->onResolved(std::move(link));
                                  });
}

void AttachmentThumb::onResolved(std::optional<QString> url) {
    resolved_ = true;
    url_ = std::move(url);
    if (url_ && !url_->isEmpty()) {
        RemoteImageLoader& loader = RemoteImageLoader::instance();
        // The loader's and the cache's signals fire for every address and picture, so each handler
        // checks that the signal concerns this tile's own address or picture id.
        connect(&loader, &RemoteImageLoader::finished, this, [this](const QString& done) {
            if (url_ && done == *url_)
                update();
        });
        connect(&PictureCache::instance(), &PictureCache::decoded, this, [this](quint64 id) {
            const PicturePtr picture = RemoteImageLoader::instance().picture(*url_);
            if (picture && picture->id() == id)
                update();
        });
        loader.load(*url_);
    } else {
        // An empty link is treated as no address, so showsPicture and openPreview see none.
        url_.reset();
    }
    update();
    emit resolvedChanged();
    // If the pointer entered before the address was known, enterEvent did not open the preview; it
    // opens here.
    if (hovering_)
        openPreview();
}

bool AttachmentThumb::showsPicture() const {
    return image_ && url_ && hasDrawablePicture(*url_);
}

void AttachmentThumb::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!image_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on pixel centres, fully inside the widget.
    const QRectF tile = QRectF(tileRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(tile, 8, 8);
    // White under the picture, so transparent images show against white.
    painter.fillPath(clip, Qt::white);
    bool drawn = false;
    if (showsPicture()) {
        painter.save();
        painter.setClipPath(clip);
        // The picture fills the full tile rectangle in cover mode, and the rounded clip trims what
        // overflows.
        drawn = drawPicture(painter, this, RemoteImageLoader::instance().picture(*url_),
                            QRectF(tileRect()), true, devicePixelRatioF());
        painter.restore();
    }
    // The placeholder shows while there is no address, while the picture loads or decodes, and
    // when it cannot be decoded.
    if (!drawn) {
        painter.setFont(theme::font(16));
        painter.setPen(theme::textHint);
        painter.drawText(tile, Qt::AlignCenter, placeholderEmoji());
    }
    // The border is drawn last, over the picture's edge.
    painter.setPen(QPen(theme::neutralFill, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
}

void AttachmentThumb::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Chips never preview; an image tile marks the hover and opens the preview only once its
    // address is settled.
    if (!image_)
        return;
    hovering_ = true;
    if (resolved_)
        openPreview();
}

void AttachmentThumb::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    closePreview();
}

void AttachmentThumb::openPreview() {
    // Only while the pointer is still here: it may have left while the address resolved.
    if (preview_ || !hovering_ || !url_ || !isVisible())
        return;
    // The preview's parent is the top-level window, so it can extend beyond the thumbnail and any
    // clipping list around it.
    QWidget* host = window();
    if (!host)
        return;
    // The tile's rectangle in window coordinates, which hoverPreviewPosition places the preview
    // against.
    const QRect tile(mapTo(host, tileRect().topLeft()), tileRect().size());
    preview_ = new AttachmentPreview(*url_, host);
    preview_->move(hoverPreviewPosition(tile, host->width()));
    preview_->show();
    preview_->raise();
}

void AttachmentThumb::closePreview() {
    // Deleting the preview also removes it from the window.
    if (preview_)
        delete preview_.data();
}

// ---- the preview

AttachmentPreview::AttachmentPreview(QString url, QWidget* window)
    : QWidget(window)
    , url_(std::move(url))
    , failure_(new QLabel(QStringLiteral("图片加载失败"), this)) {
    setObjectName(QStringLiteral("attachmentPreview"));
    // Mouse events go through to the widgets beneath, so the card never takes clicks or hover.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(theme::attachment::previewShadow);
    setGraphicsEffect(shadow);
    failure_->setObjectName(QStringLiteral("previewFailure"));
    failure_->setFont(theme::font(12));
    failure_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1; background: transparent;"),
                                              {theme::textMuted}));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setTextFormat(Qt::PlainText);
    RemoteImageLoader& loader = RemoteImageLoader::instance();
    connect(&loader, &RemoteImageLoader::finished, this, [this](const QString& done) {
        if (done == url_)
            refresh();
    });
    connect(&PictureCache::instance(), &PictureCache::decoded, this, [this](quint64 id) {
        const PicturePtr picture = RemoteImageLoader::instance().picture(url_);
        if (picture && picture->id() == id)
            refresh();
    });
    // Loading starts first; refresh() then gives the card its loading size at once.
    loader.load(url_);
    refresh();
}

AttachmentPreview::~AttachmentPreview() {
    PictureCache::instance().release(this);
}

bool AttachmentPreview::hasFailed() const {
    const PicturePtr picture = RemoteImageLoader::instance().picture(url_);
    // Either the download failed, or the bytes arrived but cannot be decoded.
    return RemoteImageLoader::instance().state(url_) == RemoteImageLoader::State::Failed ||
           (picture && picture->isUndecodable());
}

bool AttachmentPreview::hasPicture() const {
    return hasDrawablePicture(url_);
}

void AttachmentPreview::refresh() {
    QSize size(kPreviewMaxWidth, kPreviewFailureHeight); // loading, or failed
    if (hasPicture()) {
        const PicturePtr picture = RemoteImageLoader::instance().picture(url_);
        // A picture of unknown size is sized as if it were 320×120.
        QSize natural = picture->naturalSize().isEmpty() ? size : picture->naturalSize();
        // Scaled to fit 320×240 with its aspect ratio: 1000×500 becomes 320×160.
        size = natural.scaled(QSize(kPreviewMaxWidth, kPreviewMaxHeight), Qt::KeepAspectRatio)
                   .expandedTo(QSize(1, 1));
        // A picture that already fits keeps its own size: 200×100 stays 200×100. An SVG is always
        // scaled to the bounds, so a 100×50 SVG becomes 320×160.
        if (natural.width() <= kPreviewMaxWidth && natural.height() <= kPreviewMaxHeight &&
            !picture->isSvg())
            size = natural; // never enlarged
    }
    // The failure text covers the whole card and shows only after a failure.
    failure_->setVisible(hasFailed());
    failure_->setGeometry(0, 0, size.width(), size.height());
    resize(size);
    update();
}

void AttachmentPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(card, Qt::white);
    if (hasPicture()) {
        painter.setClipPath(card);
        // Contain mode, so the whole picture shows; because the card has the picture's aspect
        // ratio, it fills the card inside the rounded clip.
        drawPicture(painter, this, RemoteImageLoader::instance().picture(url_), QRectF(rect()),
                    false, devicePixelRatioF());
    }
}

} // namespace torvane
