#pragma once

#include "workbench/message_body/image_source.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <list>
#include <memory>

namespace torvane {

// Pictures decoded at the size they are drawn, for every view of the process. What is kept is
// bounded twice: all holders together keep at most kProcessBytes, and one holder (a message
// view, a thumbnail) at most kHolderBytes; the pictures drawn least recently go first. A cheap
// picture (decodeCost() up to kImmediateCost) is decoded when it is first asked for; the others
// on a thread of their own, one at a time (a format that decodes only whole briefly needs up to
// 100 MB), and `decoded` then tells the holders to paint again.
class PictureCache : public QObject {
    Q_OBJECT
public:
    // Lives as long as the application object.
    static PictureCache& instance();
    ~PictureCache() override;

    // `picture` at `pixels`, its corners rounded by `cornerRadius` pixels; for `holder`. Null
    // while it is being decoded, and when it cannot be (the picture is then marked undecodable
    // and `decoded` follows from the event loop).
    QImage image(const QObject* holder, const PicturePtr& picture, QSize pixels,
                 qreal cornerRadius = 0);
    // The holder is gone (or hides its pictures): what it kept goes first, and decodes only it
    // waited for are dropped.
    void release(const QObject* holder);

    // Checks encoded bytes into a picture (Picture::fromSvg or fromRaster) on the background
    // thread: an SVG is parsed whole to be checked. `done` runs on this thread with the picture
    // (null when the bytes are refused), unless `context` is gone by then.
    void check(QByteArray bytes, bool svg, QObject* context,
               const std::function<void(PicturePtr)>& done);
    // Decodes `picture` at `pixels` for one use, without keeping it (the preview's full size):
    // at once when cheap, else in the background. `done` runs on this thread with the result
    // (null on failure), unless `context` is gone by then.
    void decodeOnce(const PicturePtr& picture, QSize pixels, QObject* context,
                    const std::function<void(QImage)>& done);

    qint64 keptBytes() const { return keptBytes_; }
    qint64 keptBytes(const QObject* holder) const { return heldBytes_.value(holder); }
    // Decodes and checks waiting for or running on the background thread.
    int pendingDecodes() const { return int(pending_.size()) + oneOffs_; }
    // Drops every picture kept (tests).
    void clear();

    static constexpr qint64 kProcessBytes = 96 * 1024 * 1024;
    static constexpr qint64 kHolderBytes = 32 * 1024 * 1024;
    static constexpr qint64 kImmediateCost = 512 * 512;

signals:
    // A background decode of the picture ended, or a decode of it failed.
    void decoded(quint64 pictureId);

private:
    explicit PictureCache(QObject* parent);

    struct Key {
        quint64 picture = 0;
        QSize pixels;
        int radius = 0; // in hundredths of a pixel
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, key.picture, key.pixels.width(), key.pixels.height(),
                              key.radius);
        }
    };
    struct Entry {
        Key key;
        const QObject* holder = nullptr;
        QImage image;
        qint64 bytes = 0;
    };
    struct Pending {
        QSet<const QObject*> holders;
        std::shared_ptr<std::atomic<bool>> dropped;
    };

    void keep(const Key& key, const QObject* holder, QImage image);
    void finish(const Key& key, const std::shared_ptr<std::atomic<bool>>& token, QImage image,
                const PicturePtr& picture);
    void evictEntry(std::list<Entry>::iterator entry);
    void failed(const PicturePtr& picture);

    std::list<Entry> entries_; // the most recently drawn first
    QHash<Key, std::list<Entry>::iterator> index_;
    QHash<const QObject*, qint64> heldBytes_;
    QHash<Key, Pending> pending_;
    qint64 keptBytes_ = 0;
    int oneOffs_ = 0;
    QThreadPool decoder_;
};

// `image` with its corners cut round by `radius` pixels (antialiased).
QImage roundedCorners(const QImage& image, qreal radius);

} // namespace torvane
