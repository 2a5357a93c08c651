#include "workbench/message_body/image_source.h"

#include "platform/timing.h"
#include "workbench/message_body/inline_file_images.h"

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>

namespace torvane {

namespace {

// Raster formats we decode; everything else (SVG through the image plug-in above all) is refused.
bool isAllowedRasterFormat(const QByteArray& format) {
    static const QByteArrayList allowed = {"png", "jpeg", "jpg", "gif", "webp", "bmp"};
    return allowed.contains(format.toLower());
}

// Decompression bombs: a few kilobytes of PNG can claim gigabytes of pixels.
constexpr int kMaxRasterSide = 16384;
constexpr qint64 kMaxRasterPixels = 25'000'000;
constexpr qsizetype kMaxSvgBytes = 4 * 1024 * 1024;

std::optional<QByteArray> dataPayload(QStringView source, QString* media) {
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    if (!source.startsWith(QLatin1String("data:")) || comma < 0)
        return std::nullopt;
    if (media)
        *media = source.mid(5, comma - 5).toString().toLower();
    // Characters outside Latin-1 become '?', which strict base64 refuses as well.
    const QByteArray payload = removeSpaces(source.mid(comma + 1)).toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QByteArray rasterFormatOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

// A picture embedded in an SVG must itself be a raster "data:" picture: a nested SVG would be
// loaded by the image plug-in without our checks.
bool isEmbeddedRaster(const QString& href) {
    const auto bytes = dataPayload(href, nullptr);
    return bytes && isAllowedRasterFormat(rasterFormatOf(*bytes));
}

bool isAllowedReference(QStringView value) {
    const QString href = value.trimmed().toString();
    if (href.isEmpty() || href.startsWith(QLatin1Char('#')))
        return true;
    if (href.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return isEmbeddedRaster(QStringLiteral("data:") + href.mid(5));
    return false;
}

struct CachedDecode {
    DecodedImagePtr image;
};

} // namespace

QImage DecodedImage::render(QSize pixelSize) const {
    if (pixelSize.isEmpty())
        return {};
    if (!isSvg()) {
        if (raster.size() == pixelSize)
            return raster;
        return raster.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage out(pixelSize, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&out);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
    return out;
}

ImageSourceKind imageSourceKind(const QString& source) {
    if (source.startsWith(QLatin1String("data:")))
        return ImageSourceKind::Data;
    if (!isFetchableImageUrl(QUrl(source)))
        return ImageSourceKind::Refused;
    return isSvgUrl(source) ? ImageSourceKind::SvgUrl : ImageSourceKind::NetworkUrl;
}

bool isFetchableImageUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

DecodedImagePtr decodeDataImage(const QString& source) {
    // Streamed replies render again and again: decode each picture once.
    static QCache<QString, CachedDecode> cache(64 * 1024 * 1024);
    if (const CachedDecode* hit = cache.object(source))
        return hit->image;
    DecodedImagePtr image;
    QString media;
    if (const auto bytes = dataPayload(source, &media)) {
        image = media.contains(QLatin1String("svg")) ? decodeSvgImage(*bytes)
                                                     : decodeRasterImage(*bytes);
    }
    const qsizetype cost =
        source.size() * 2 + (image ? image->raster.sizeInBytes() + image->svg.size() : 0);
    cache.insert(source, new CachedDecode{image}, std::max<qsizetype>(1, cost));
    return image;
}

DecodedImagePtr decodeRasterImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!isAllowedRasterFormat(reader.format()))
        return nullptr;
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxRasterSide || size.height() > kMaxRasterSide ||
                           qint64(size.width()) * size.height() > kMaxRasterPixels))
        return nullptr;
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    auto decoded = std::make_shared<DecodedImage>();
    decoded->naturalSize = image.size();
    decoded->raster = std::move(image);
    return decoded;
}

bool isSelfContainedSvg(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxSvgBytes)
        return false;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // A public DTD name is common and never fetched; declared entities are refused.
            if (!xml.entityDeclarations().isEmpty())
                return false;
            break;
        case QXmlStreamReader::EntityReference:
            return false;
        case QXmlStreamReader::ProcessingInstruction:
            if (xml.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"),
                                                          Qt::CaseInsensitive) == 0)
                return false;
            break;
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name().endsWith(QLatin1String("href"), Qt::CaseInsensitive) &&
                    !isAllowedReference(attribute.value()))
                    return false;
            }
            break;
        default:
            break;
        }
    }
    return !xml.hasError();
}

DecodedImagePtr decodeSvgImage(const QByteArray& bytes) {
    if (!isSelfContainedSvg(bytes))
        return nullptr;
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid())
        return nullptr;
    const QSize size = renderer.defaultSize();
    if (size.isEmpty())
        return nullptr;
    auto decoded = std::make_shared<DecodedImage>();
    decoded->svg = bytes;
    decoded->naturalSize = size;
    return decoded;
}

QSize fitInlineImage(QSize natural) {
    if (natural.isEmpty())
        return {};
    const double scale = std::min({1.0, double(kInlineImageMaxWidth) / natural.width(),
                                   double(kInlineImageMaxHeight) / natural.height()});
    return (natural * scale).expandedTo(QSize(1, 1)); // (QSize rounds to the nearest pixel)
}

// --- RemoteImageLoader

RemoteImageLoader::RemoteImageLoader(QObject* parent)
    : QObject(parent) {}

RemoteImageLoader& RemoteImageLoader::instance() {
    static RemoteImageLoader* loader = new RemoteImageLoader(QCoreApplication::instance());
    return *loader;
}

RemoteImageLoader::State RemoteImageLoader::state(const QString& url) const {
    const auto it = entries_.find(url);
    if (it == entries_.end())
        return State::Absent;
    it->lastUse = ++useClock_;
    return it->state;
}

DecodedImagePtr RemoteImageLoader::image(const QString& url) const {
    const auto it = entries_.find(url);
    if (it == entries_.end() || it->state != State::Ready)
        return nullptr;
    it->lastUse = ++useClock_;
    return it->image;
}

void RemoteImageLoader::load(const QString& url) {
    Entry& entry = entries_[url];
    entry.lastUse = ++useClock_;
    if (entry.state == State::Loading || entry.state == State::Ready)
        return;
    if (entry.state == State::Failed && entry.failedAt.isValid() &&
        entry.failedAt.elapsed() < Timing::scaledMs(std::chrono::minutes(1)))
        return;

    const QUrl parsed(url);
    if (!isFetchableImageUrl(parsed)) {
        entry.state = State::Failed;
        entry.failedAt.start();
        QTimer::singleShot(0, this, [this, url] { emit finished(url); });
        return;
    }
    entry.state = State::Loading;
    entry.body.clear();
    ++requestsStarted_;

    HttpRequest request;
    request.url = parsed;
    request.headers = {{"Accept", "image/*"}};
    HttpReply* reply = stack_.start(std::move(request));
    reply->setParent(this);
    entry.reply = reply;

    connect(reply, &HttpReply::readyRead, this, [this, url, reply] {
        const auto it = entries_.find(url);
        if (it == entries_.end() || it->reply != reply)
            return;
        it->body.append(reply->readAll());
        if (it->body.size() > kMaxBodyBytes) {
            reply->abort();
            fail(url);
        }
    });
    connect(reply, &HttpReply::finished, this, [this, url, reply] { complete(url, reply); });
    QTimer::singleShot(Timing::scaled(std::chrono::seconds(30)), reply, [this, url, reply] {
        const auto it = entries_.find(url);
        if (it == entries_.end() || it->reply != reply)
            return;
        reply->abort();
        fail(url);
    });
}

void RemoteImageLoader::complete(const QString& url, HttpReply* reply) {
    const auto it = entries_.find(url);
    if (it == entries_.end() || it->reply != reply)
        return;
    it->body.append(reply->readAll());
    if (reply->error() || reply->status() < 200 || reply->status() >= 300) {
        fail(url);
        return;
    }
    const QByteArray body = std::exchange(it->body, {});
    DecodedImagePtr image = isSvgUrl(url) ? decodeSvgImage(body) : decodeRasterImage(body);
    if (!image) {
        fail(url);
        return;
    }
    reply->deleteLater();
    it->reply = nullptr;
    it->state = State::Ready;
    it->cost = image->raster.sizeInBytes() + image->svg.size();
    it->image = std::move(image);
    cachedBytes_ += it->cost;
    evict(url);
    emit finished(url);
}

void RemoteImageLoader::fail(const QString& url) {
    const auto it = entries_.find(url);
    if (it == entries_.end())
        return;
    if (it->reply) {
        it->reply->deleteLater();
        it->reply = nullptr;
    }
    it->body.clear();
    it->state = State::Failed;
    it->failedAt.start();
    emit finished(url);
}

void RemoteImageLoader::evict(const QString& keep) {
    while (cachedBytes_ > kCacheBytes) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->state == State::Ready && it.key() != keep &&
                (oldest == entries_.end() || it->lastUse < oldest->lastUse))
                oldest = it;
        }
        if (oldest == entries_.end())
            break;
        cachedBytes_ -= oldest->cost;
        entries_.erase(oldest);
    }
}

void RemoteImageLoader::clear() {
    for (Entry& entry : entries_) {
        if (entry.reply) {
            entry.reply->abort();
            entry.reply->deleteLater();
        }
    }
    entries_.clear();
    cachedBytes_ = 0;
    requestsStarted_ = 0;
}

} // namespace torvane
