#include "workbench/message_body/image_source.h"

#include "session/app_state.h"
#include "workbench/message_body/inline_file_images.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <optional>

namespace torvane {

namespace {

// A small picture is decoded once when it is checked: a damaged one then takes no space from
// the start. Larger ones are only decoded where and as large as they are drawn.
constexpr qint64 kCheckedByDecodingPixels = 512 * 512;

std::atomic<qint64> decodes{0};
std::atomic<quint64> nextPictureId{1};

// Raster formats we decode; everything else (SVG through the image plug-in above all) is refused.
bool isAllowedRasterFormat(const QByteArray& format) {
    static const QByteArrayList allowed = {"png", "jpeg", "jpg", "gif", "webp", "bmp"};
    return allowed.contains(format.toLower());
}

struct RasterHeader {
    QByteArray format;
    QSize size; // as shown, after the orientation the file asks for
};

// What a raster file's header says, without decoding it; nothing when the format is not
// allowed or the size is missing or beyond the caps.
std::optional<RasterHeader> readRasterHeader(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    RasterHeader header{reader.format(), reader.size()};
    if (!isAllowedRasterFormat(header.format) || header.size.isEmpty())
        return std::nullopt;
    const qint64 maxPixels = reader.supportsOption(QImageIOHandler::ScaledSize)
                                 ? kMaxPicturePixels
                                 : kMaxWholeDecodePixels;
    if (header.size.width() > kMaxPictureSide || header.size.height() > kMaxPictureSide ||
        qint64(header.size.width()) * header.size.height() > maxPixels)
        return std::nullopt;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        header.size.transpose();
    return header;
}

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

// What the check of an SVG found.
struct SvgFacts {
    int pictures = 0;
    qint64 picturePixels = 0;
    // An SVG of the root's width, height and view box only: QtSvg tells its size without
    // parsing the whole (and decoding its embedded pictures).
    QByteArray sizeOnly;
};

QByteArray sizeOnlySvg(const QXmlStreamAttributes& root) {
    QByteArray out = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    for (const QLatin1String name :
         {QLatin1String("width"), QLatin1String("height"), QLatin1String("viewBox")}) {
        if (root.hasAttribute(name))
            out += ' ' + QByteArray(name.data(), name.size()) + "=\"" +
                   root.value(name).toString().toHtmlEscaped().toUtf8() + '"';
    }
    return out + "/>";
}

// A reference in an SVG: "#id", or a raster "data:" picture within what is left of the caps (a
// nested SVG would be loaded by the image plug-in without our checks).
bool isAllowedReference(QStringView value, SvgFacts& facts) {
    const QString href = value.trimmed().toString();
    if (href.isEmpty() || href.startsWith(QLatin1Char('#')))
        return true;
    if (!href.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return false;
    const auto bytes = dataPayload(QString(QStringLiteral("data:") + href.mid(5)), nullptr);
    if (!bytes)
        return false;
    const auto header = readRasterHeader(*bytes);
    if (!header)
        return false;
    facts.pictures += 1;
    facts.picturePixels += qint64(header->size.width()) * header->size.height();
    return facts.pictures <= kMaxSvgPictures && facts.picturePixels <= kMaxSvgPicturePixels;
}

std::optional<SvgFacts> inspectSvg(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxSvgBytes)
        return std::nullopt;
    SvgFacts facts;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // A public DTD name is common and never fetched; declared entities are refused.
            if (!xml.entityDeclarations().isEmpty())
                return std::nullopt;
            break;
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        case QXmlStreamReader::ProcessingInstruction:
            if (xml.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"),
                                                          Qt::CaseInsensitive) == 0)
                return std::nullopt;
            break;
        case QXmlStreamReader::StartElement:
            if (facts.sizeOnly.isEmpty()) {
                if (xml.name() != QLatin1String("svg"))
                    return std::nullopt;
                facts.sizeOnly = sizeOnlySvg(xml.attributes());
            }
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name().endsWith(QLatin1String("href"), Qt::CaseInsensitive) &&
                    !isAllowedReference(attribute.value(), facts))
                    return std::nullopt;
            }
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || facts.sizeOnly.isEmpty())
        return std::nullopt;
    return facts;
}

struct CachedPicture {
    PicturePtr picture;
};

QUrl sessionServer() {
    const AppState* session = AppState::shared();
    return session ? QUrl(session->server) : QUrl();
}

} // namespace

// --- Picture

// Before the first picture: the decoders refuse anything larger than the pixel cap, whoever
// calls them (QtSvg decodes embedded pictures through QImage, the image plug-ins, ...).
void Picture::applyDecoderLimits() {
    static const bool applied = [] {
        constexpr qint64 bytes = kMaxPicturePixels * 4;
        QImageReader::setAllocationLimit(int((bytes + (1 << 20) - 1) >> 20));
        return true;
    }();
    Q_UNUSED(applied);
}

PicturePtr Picture::fromRaster(QByteArray bytes) {
    applyDecoderLimits();
    const auto header = readRasterHeader(bytes);
    if (!header)
        return nullptr;
    std::shared_ptr<Picture> picture(new Picture);
    picture->bytes_ = std::move(bytes);
    picture->format_ = header->format;
    picture->natural_ = header->size;
    picture->id_ = nextPictureId++;
    if (qint64(header->size.width()) * header->size.height() <= kCheckedByDecodingPixels &&
        picture->render(header->size).isNull())
        return nullptr;
    return picture;
}

PicturePtr Picture::fromSvg(QByteArray bytes) {
    applyDecoderLimits();
    const auto facts = inspectSvg(bytes);
    if (!facts)
        return nullptr;
    // The whole is parsed only when it is drawn; what QtSvg cannot draw is found then.
    const QSvgRenderer renderer(facts->sizeOnly);
    if (!renderer.isValid() || renderer.defaultSize().isEmpty())
        return nullptr;
    std::shared_ptr<Picture> picture(new Picture);
    picture->natural_ = renderer.defaultSize();
    picture->bytes_ = std::move(bytes);
    picture->svg_ = true;
    picture->embeddedPixels_ = facts->picturePixels;
    picture->id_ = nextPictureId++;
    return picture;
}

qint64 Picture::decodeCost(QSize pixels) const {
    if (!svg_)
        return qint64(natural_.width()) * natural_.height();
    return qint64(pixels.width()) * pixels.height() + embeddedPixels_ + bytes_.size();
}

QImage Picture::render(QSize pixels) const {
    if (pixels.isEmpty())
        return {};
    ++decodes;
    if (svg_) {
        QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
        if (out.isNull())
            return {};
        out.fill(Qt::transparent);
        QSvgRenderer renderer(bytes_);
        if (!renderer.isValid())
            return {};
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        QPainter painter(&out);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        return out;
    }
    QBuffer buffer;
    buffer.setData(bytes_);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format_);
    reader.setAutoTransform(true);
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    reader.setScaledSize(turned ? pixels.transposed() : pixels);
    QImage image = reader.read();
    if (!image.isNull() && image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

qint64 Picture::decodesRun() {
    return decodes.load();
}

// --- sources

ImageSourceKind imageSourceKind(const QString& source) {
    if (source.startsWith(QLatin1String("data:")))
        return ImageSourceKind::Data;
    if (!isFetchableImageUrl(QUrl(source)))
        return ImageSourceKind::Refused;
    return isSvgUrl(source) ? ImageSourceKind::SvgUrl : ImageSourceKind::NetworkUrl;
}

bool isFetchableImageUrl(const QUrl& url, const QUrl& tenantServer) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") &&
           tenantServer.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

bool isFetchableImageUrl(const QUrl& url) {
    return isFetchableImageUrl(url, sessionServer());
}

PicturePtr dataPicture(const QString& source) {
    // Streamed replies render again and again: check each picture once. What is kept is the
    // encoded picture; decoded pixels live in the picture cache.
    static QCache<QString, CachedPicture> cache(32 * 1024 * 1024);
    if (const CachedPicture* hit = cache.object(source))
        return hit->picture;
    PicturePtr picture;
    QString media;
    if (auto bytes = dataPayload(source, &media)) {
        if (!media.contains(QLatin1String("svg")))
            picture = Picture::fromRaster(std::move(*bytes));
        else if (bytes->size() <= kMaxInlineSvgBytes)
            picture = Picture::fromSvg(std::move(*bytes));
    }
    const qsizetype cost = source.size() * 2 + (picture ? picture->encodedBytes() : 0);
    cache.insert(source, new CachedPicture{picture}, std::max<qsizetype>(1, cost));
    return picture;
}

bool isSelfContainedSvg(const QByteArray& bytes) {
    return inspectSvg(bytes).has_value();
}

QByteArray withoutOutsideReferences(const QByteArray& bytes) {
    const auto namesOutside = [](const QXmlStreamAttributes& attributes) {
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (!attribute.name().endsWith(QLatin1String("href"), Qt::CaseInsensitive))
                continue;
            const QStringView value = attribute.value().trimmed();
            if (!value.isEmpty() && !value.startsWith(QLatin1Char('#')) &&
                !value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    if (bytes.size() > kMaxSvgBytes)
        return bytes;
    QXmlStreamReader xml(bytes);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    int skippedDepth = 0; // inside a dropped element
    bool dropped = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid)
            break;
        if (skippedDepth > 0) {
            if (token == QXmlStreamReader::StartElement)
                ++skippedDepth;
            else if (token == QXmlStreamReader::EndElement)
                --skippedDepth;
            continue;
        }
        if (token == QXmlStreamReader::StartElement && namesOutside(xml.attributes())) {
            skippedDepth = 1;
            dropped = true;
            continue;
        }
        writer.writeCurrentToken(xml);
    }
    if (xml.hasError() || !dropped)
        return bytes;
    return out;
}

QSize rasterSizeFromHeader(const QByteArray& bytes) {
    const std::optional<RasterHeader> header = readRasterHeader(bytes);
    return header ? header->size : QSize();
}

QSize fitInlineImage(QSize natural) {
    if (natural.isEmpty())
        return {};
    const double scale = std::min({1.0, double(kInlineImageMaxWidth) / natural.width(),
                                   double(kInlineImageMaxHeight) / natural.height()});
    return (natural * scale).expandedTo(QSize(1, 1)); // (QSize rounds to the nearest pixel)
}

} // namespace torvane
