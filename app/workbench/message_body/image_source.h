#pragma once

#include "api/http_stack.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

namespace torvane {

// Where the pictures of a message come from, and what we do with them. Message text is written
// by digital employees and by other people, so a picture is only ever a "data:" source or an
// http(s) URL fetched without credentials; everything else (file:, relative paths, qrc:, ...)
// is never read and shows as nothing.

// Inline pictures are drawn at most this large (logical pixels), never enlarged.
inline constexpr int kInlineImageMaxWidth = 320;
inline constexpr int kInlineImageMaxHeight = 300;

// A picture ready to draw: a raster image, or a self-contained SVG document.
struct DecodedImage {
    QImage raster;
    QByteArray svg;
    QSize naturalSize; // logical pixels: a raster's pixel size, an SVG's own size

    bool isSvg() const { return !svg.isEmpty(); }
    // The picture at `pixelSize`: a raster scaled smoothly, an SVG drawn fitted and centred.
    QImage render(QSize pixelSize) const;
};
using DecodedImagePtr = std::shared_ptr<const DecodedImage>;

enum class ImageSourceKind {
    Data,       // "data:<media>,<base64>"
    SvgUrl,     // an http(s) URL whose path ends in ".svg"
    NetworkUrl, // any other http(s) URL
    Refused,    // anything else: never loaded
};
ImageSourceKind imageSourceKind(const QString& source);

// Whether a URL may be fetched as a picture: absolute http or https with a host.
bool isFetchableImageUrl(const QUrl& url);

// Decodes a "data:" source: the media part (lower-cased) decides between SVG and raster; the
// payload after the first comma, whitespace removed, is strict base64. Null when there is no
// comma or the payload or picture cannot be decoded. Results are cached by source.
DecodedImagePtr decodeDataImage(const QString& source);
// Raster bytes (PNG, JPEG, GIF, WebP, BMP) with a limit on the decoded size; null otherwise.
DecodedImagePtr decodeRasterImage(const QByteArray& bytes);
// SVG bytes, refused when the document names anything outside itself; null otherwise.
DecodedImagePtr decodeSvgImage(const QByteArray& bytes);
// Whether an SVG document is self-contained: no reference other than "#id" and embedded raster
// "data:" pictures, no entity declarations, no style sheet instructions, well-formed, bounded.
bool isSelfContainedSvg(const QByteArray& bytes);

// The size an inline picture is drawn at: its natural size fitted into 320 x 300.
QSize fitInlineImage(QSize natural);

// Loads pictures from http(s) URLs for the whole process: each URL is fetched once (plain GET,
// no credentials, no cookies) and kept in a bounded cache; a failed URL is not tried again for a
// minute. Built on the client's HttpStack, so it shares the transport rules (http and https
// only, redirects never from https to http, connect limit, DNS cache, retries of GET).
class RemoteImageLoader : public QObject {
    Q_OBJECT
public:
    enum class State { Absent, Loading, Ready, Failed };

    // Lives as long as the application object.
    static RemoteImageLoader& instance();

    State state(const QString& url) const;
    // The picture once Ready; null otherwise.
    DecodedImagePtr image(const QString& url) const;
    // Starts loading unless the URL is loaded, loading, or failed within the last minute. A URL
    // that may not be fetched fails at once (`finished` is emitted from the event loop).
    void load(const QString& url);
    // Fetches started since construction (or clear()).
    int requestsStarted() const { return requestsStarted_; }
    // Drops every picture and failure; loads in flight are abandoned.
    void clear();

    static constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;
    static constexpr qint64 kCacheBytes = 96 * 1024 * 1024;

signals:
    // The URL is now Ready or Failed.
    void finished(const QString& url);

private:
    explicit RemoteImageLoader(QObject* parent);
    struct Entry {
        State state = State::Absent;
        DecodedImagePtr image;
        QByteArray body;
        HttpReply* reply = nullptr;
        QElapsedTimer failedAt;
        quint64 lastUse = 0;
        qint64 cost = 0;
    };
    void complete(const QString& url, HttpReply* reply);
    void fail(const QString& url);
    void evict(const QString& keep);

    HttpStack stack_;
    mutable QHash<QString, Entry> entries_;
    mutable quint64 useClock_ = 0;
    qint64 cachedBytes_ = 0;
    int requestsStarted_ = 0;
};

} // namespace torvane
