/*
 * Caches rendered pictures by picture, pixel size and corner radius, and decodes them on one
 * background thread. image() answers a painting view from the cache or with a cheap render done at
 * once; a costly render is queued, and finish() later stores it on the cache's thread and emits
 * decoded() so views repaint. Entries form a most-recently-used list charged to the holder that
 * asked; keep() trims each holder and the whole process, and release() gives a holder's entries up
 * for eviction first.
 */
#include "workbench/message_body/picture_cache.h"

#include <QCoreApplication>
#include <QPainter>

#include <vector>

namespace torvane {

PictureCache::PictureCache(QObject* parent)
    : QObject(parent) {
    decoder_.setObjectName(QStringLiteral("picture decoder"));
    decoder_.setMaxThreadCount(1);
    Picture::applyDecoderLimits(); // before any picture is made on the decoding thread
}

// Queued tasks capture `this`: those not yet started are dropped and the running one is awaited
// before the members go.
PictureCache::~PictureCache() {
    decoder_.clear();
    decoder_.waitForDone();
}

// Parented to the application object, so it is deleted with it; the first call needs a
// QCoreApplication.
PictureCache& PictureCache::instance() {
    static PictureCache* cache = new PictureCache(QCoreApplication::instance());
    return *cache;
}

// A null image means nothing to draw yet: no picture, an empty size, a picture known undecodable,
// or a decode still queued.
QImage PictureCache::image(const QObject* holder, const PicturePtr& picture, QSize pixels,
                           qreal cornerRadius) {
    if (!picture || pixels.isEmpty() || picture->isUndecodable())
        return {};
    // The radius is keyed in hundredths: 8.0 and 8.004 both give 800 and share one entry.
    const Key key{picture->id(), pixels, qRound(cornerRadius * 100)};
    if (const auto known = index_.constFind(key); known != index_.constEnd()) {
        const auto entry = *known;
        // A hit moves to the front, since eviction takes from the back; an unheld entry is adopted
        // by the holder now asking.
        entries_.splice(entries_.begin(), entries_, entry);
        if (!entry->holder && holder) {
            entry->holder = holder;
            heldBytes_[holder] += entry->bytes;
        }
        return entry->image;
    }
    // A cheap render is done inside the paint; a failure marks the picture undecodable so it is
    // not tried again.
    if (picture->decodeCost(pixels) <= kImmediateCost) {
        QImage image = picture->render(pixels);
        if (image.isNull()) {
            failed(picture);
            return {};
        }
        if (cornerRadius > 0)
            image = roundedCorners(image, cornerRadius);
        keep(key, holder, image);
        return image;
    }
    // The key is already queued: one decode serves every holder waiting for it.
    if (const auto waiting = pending_.find(key); waiting != pending_.end()) {
        waiting->holders.insert(holder);
        return {};
    }
    Pending pending;
    pending.holders.insert(holder);
    // release() sets this token: a task not yet started then skips the render, and finish() drops
    // any result whose token is not the pending one.
    pending.dropped = std::make_shared<std::atomic<bool>>(false);
    pending_.insert(key, pending);
    decoder_.start([this, key, token = pending.dropped, picture, pixels, cornerRadius] {
        QImage image;
        if (!token->load()) {
            image = picture->render(pixels);
            if (!image.isNull() && cornerRadius > 0)
                image = roundedCorners(image, cornerRadius);
        }
        QMetaObject::invokeMethod(
            this, [this, key, token, image, picture] { finish(key, token, image, picture); },
            Qt::QueuedConnection);
    });
    return {};
}

void PictureCache::finish(const Key& key, const std::shared_ptr<std::atomic<bool>>& token,
                          QImage image, const PicturePtr& picture) {
    const auto it = pending_.find(key);
    if (it == pending_.end() || it->dropped != token)
        return; // nobody waits for it any more
    const QSet<const QObject*> holders = it->holders;
    pending_.erase(it);
    if (image.isNull()) {
        failed(picture);
        return;
    }
    // Charged to one of the holders still waiting, or to none.
    keep(key, holders.isEmpty() ? nullptr : *holders.begin(), std::move(image));
    emit decoded(picture->id());
}

void PictureCache::failed(const PicturePtr& picture) {
    picture->markUndecodable();
    // Views ask while they paint: they hear of it once the paint is over.
    QMetaObject::invokeMethod(
        this, [this, id = picture->id()] { emit decoded(id); }, Qt::QueuedConnection);
}

// The per-holder walk goes from the back and stops at the front, so the entry just kept stays even
// when it alone exceeds kHolderBytes; `it++` steps past the victim before it is erased.
void PictureCache::keep(const Key& key, const QObject* holder, QImage image) {
    const qint64 bytes = image.sizeInBytes();
    entries_.push_front(Entry{key, holder, std::move(image), bytes});
    index_.insert(key, entries_.begin());
    keptBytes_ += bytes;
    if (holder) {
        heldBytes_[holder] += bytes;
        // The holder's own least recently drawn pictures, never the one just kept.
        auto it = entries_.end();
        while (heldBytes_.value(holder) > kHolderBytes) {
            --it;
            if (it == entries_.begin())
                break;
            if (it->holder == holder) {
                const auto victim = it++;
                evictEntry(victim);
            }
        }
    }
    // One entry always stays, however large.
    while (keptBytes_ > kProcessBytes && entries_.size() > 1)
        evictEntry(std::prev(entries_.end()));
}

void PictureCache::evictEntry(std::list<Entry>::iterator entry) {
    keptBytes_ -= entry->bytes;
    if (entry->holder) {
        qint64& held = heldBytes_[entry->holder];
        held -= entry->bytes;
        if (held <= 0)
            heldBytes_.remove(entry->holder);
    }
    index_.remove(entry->key);
    entries_.erase(entry);
}

// The holder's entries stay cached but unheld at the back, evicted first; its queued decodes no
// one else waits for are called off.
void PictureCache::release(const QObject* holder) {
    std::vector<std::list<Entry>::iterator> theirs;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->holder == holder)
            theirs.push_back(it);
    }
    for (const auto& entry : theirs) {
        entry->holder = nullptr;
        entries_.splice(entries_.end(), entries_, entry);
    }
    heldBytes_.remove(holder);
    for (auto it = pending_.begin(); it != pending_.end();) {
        it->holders.remove(holder);
        if (it->holders.isEmpty()) {
            it->dropped->store(true);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

// Builds a Picture from the bytes on the decoding thread; `done` runs on the cache's thread only
// while `context` exists, and oneOffs_ counts jobs in flight.
void PictureCache::check(QByteArray bytes, bool svg, QObject* context,
                         const std::function<void(PicturePtr)>& done) {
    ++oneOffs_;
    QPointer<QObject> guard(context);
    decoder_.start([this, bytes = std::move(bytes), svg, guard, done] {
        const PicturePtr picture = svg ? Picture::fromSvg(bytes) : Picture::fromRaster(bytes);
        QMetaObject::invokeMethod(
            this,
            [this, guard, done, picture] {
                --oneOffs_;
                if (guard)
                    done(picture);
            },
            Qt::QueuedConnection);
    });
}

// An uncached render: cheap or trivial cases call `done` before returning, others later, guarded
// like check().
void PictureCache::decodeOnce(const PicturePtr& picture, QSize pixels, QObject* context,
                              const std::function<void(QImage)>& done) {
    if (!picture || pixels.isEmpty() || picture->decodeCost(pixels) <= kImmediateCost) {
        done(picture ? picture->render(pixels) : QImage());
        return;
    }
    ++oneOffs_;
    QPointer<QObject> guard(context);
    decoder_.start([this, picture, pixels, guard, done] {
        const QImage image = picture->render(pixels);
        QMetaObject::invokeMethod(
            this,
            [this, guard, done, image] {
                --oneOffs_;
                if (guard)
                    done(image);
            },
            Qt::QueuedConnection);
    });
}

// Pending decodes are untouched and are still kept when they finish.
void PictureCache::clear() {
    entries_.clear();
    index_.clear();
    heldBytes_.clear();
    keptBytes_ = 0;
}

// The image is painted as a brush through an antialiased rounded rectangle, leaving the corners
// transparent; a failed allocation gives a null image.
QImage roundedCorners(const QImage& image, qreal radius) {
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(image));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(image.size())), radius, radius);
    return out;
}

} // namespace torvane
