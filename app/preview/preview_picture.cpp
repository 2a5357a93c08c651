/*
 * Opens a picture file by its header and decodes parts of it at the size they are drawn, through
 * one of three decoders: libwebp for still WebP files, png_rows for the PNG kinds read row by row
 * here, and QImageReader for the rest. open() decides once which decoder applies and whether it
 * crops and scales, and refuses pictures beyond the side and pixel budgets. decode() clips the
 * asked part, caps its pixel count and dispatches to the decoder. Paths that decode in stored
 * orientation map the clip and the result through shownFromStored.
 */
#include "preview/preview_picture.h"

#include "preview/png_rows.h"

#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <webp/decode.h>

#include <algorithm>
#include <cmath>

namespace torvane {

namespace {

// libwebp reads a file's features from its first chunks.
constexpr qint64 kWebpHeaderBytes = 64 * 1024;

// Maps the stored picture onto the one shown, in the order QImageReader turns it: mirror and
// flip first, then a quarter turn clockwise.
QTransform shownFromStored(int transformation, QSize stored) {
    const qreal width = stored.width();
    const qreal height = stored.height();
    QTransform out;
    if (transformation & QImageIOHandler::TransformationMirror)
        out *= QTransform(-1, 0, 0, 1, width, 0);
    if (transformation & QImageIOHandler::TransformationFlip)
        out *= QTransform(1, 0, 0, -1, 0, height);
    // The turn sends (x, y) to (height − y, x): in a stored 4×3 picture, (0, 0) lands on (3, 0),
    // the top right of the shown 3×4 one. Each `*=` applies its step after those before it, and
    // mirror and flip keep the size, so the stored height still holds here.
    if (transformation & QImageIOHandler::TransformationRotate90)
        out *= QTransform(0, 1, -1, 0, height, 0);
    return out;
}

QString pixelCountText(qint64 pixels) {
    // At 100 million and over, three significant digits in 亿: 120'000'000 gives "1.2 亿". Below it,
    // whole 万 rounded down: 24'000'000 gives "2400 万".
    if (pixels >= 100'000'000)
        return QString::number(static_cast<double>(pixels) / 1e8, 'g', 3) + QStringLiteral(" 亿");
    return QString::number(pixels / 10'000) + QStringLiteral(" 万");
}

// Scales `pixels` down, keeping its aspect ratio, until its area fits kMaxDecodedPixels; an empty
// size first becomes 1×1. For 8000×6000 (48 M) the factor is √(16 777 216 / 48 000 000) ≈ 0.5912,
// giving 4729×3547, which truncation keeps below the cap.
QSize bounded(QSize pixels) {
    pixels = pixels.expandedTo({1, 1});
    const qint64 area = qint64(pixels.width()) * pixels.height();
    if (area <= PreviewPicture::kMaxDecodedPixels)
        return pixels;
    const double factor = std::sqrt(static_cast<double>(PreviewPicture::kMaxDecodedPixels) /
                                    static_cast<double>(area));
    return QSize(std::max(1, int(pixels.width() * factor)),
                 std::max(1, int(pixels.height() * factor)));
}

} // namespace

QString PreviewPicture::tooLargeText(QSize size, qint64 budget) {
    return QStringLiteral("图片过大（%1×%2 像素），超出应用内预览的上限（%3像素），"
                          "可改用其他应用打开")
        .arg(size.width())
        .arg(size.height())
        .arg(pixelCountText(budget));
}

OpenedPicture PreviewPicture::open(const QString& path) {
    OpenedPicture out;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isEmpty()) {
        out.failure = QStringLiteral("无法读取图片：") + reader.errorString();
        return out;
    }
    PreviewPicture picture;
    picture.path_ = path;
    picture.format_ = reader.format();
    picture.transformation_ = int(reader.transformation());
    picture.size_ = stored;
    // reader.size() is the stored size, so a quarter turn swaps the sides: size_ and the budgets
    // below use the shown size.
    if (picture.transformation_ & QImageIOHandler::TransformationRotate90)
        picture.size_.transpose();
    png_rows::Rows pngRows = png_rows::Rows::byQt;
    if (picture.format_ == "png") {
        const std::optional<png_rows::Header> header = png_rows::readHeader(path);
        // png_rows is considered only when its own header agrees with Qt's size; otherwise Qt
        // reads the file as any other.
        if (header && header->size == stored)
            pngRows = png_rows::rowsOf(*header);
    }
    picture.pngRows_ = pngRows == png_rows::Rows::here;
    if (picture.format_ == "webp") {
        QFile file(path);
        QByteArray head;
        // When the file cannot be opened, the empty head fails WebPGetFeatures and the file goes
        // to Qt's reader.
        if (file.open(QIODevice::ReadOnly))
            head = file.read(kWebpHeaderBytes);
        WebPBitstreamFeatures features{};
        // An animation is left to Qt's reader, which shows its first frame whole.
        picture.webp_ = WebPGetFeatures(reinterpret_cast<const uint8_t*>(head.constData()),
                                        size_t(head.size()), &features) == VP8_STATUS_OK &&
                        !features.has_animation;
    }
    // Scaled decoding comes from libwebp, from png_rows, or from Qt's reader when it offers
    // ScaledSize, but never for a PNG that can only be decoded whole.
    picture.decodesScaled_ = picture.webp_ || picture.pngRows_ ||
                             (pngRows != png_rows::Rows::wholeOnly &&
                              reader.supportsOption(QImageIOHandler::ScaledSize));
    picture.decodesPart_ =
        picture.webp_ || picture.pngRows_ ||
        (picture.decodesScaled_ && reader.supportsOption(QImageIOHandler::ClipRect));
    // A picture decoded only whole costs its full size on each decode, so it gets the smaller
    // budget; a 20000×20000 picture (400 M) exceeds both.
    const qint64 budget = picture.decodesScaled_ ? kMaxPixels : kMaxWholeDecodePixels;
    const QSize size = picture.size_;
    if (size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > budget) {
        out.failure = tooLargeText(size, budget);
        return out;
    }
    out.picture = std::move(picture);
    return out;
}

PreviewPicture::Decoded PreviewPicture::decode(const QRect& part, QSize pixels) const {
    // A part wholly outside the picture gives a null image with the text "empty part".
    const QRect within = part & rect();
    if (within.isEmpty())
        return {{}, {}, QStringLiteral("empty part")};
    const QSize target = bounded(pixels);
    if (webp_)
        return decodeWebp(within, target);
    return pngRows_ ? decodePngRows(within, target) : decodeWithReader(within, target);
}

PreviewPicture::Decoded PreviewPicture::decodePngRows(const QRect& part, QSize pixels) const {
    Decoded out;
    const bool turned = transformation_ & QImageIOHandler::TransformationRotate90;
    const QSize stored = turned ? size_.transposed() : size_;
    const QTransform toShown = shownFromStored(transformation_, stored);
    // png_rows reads in stored orientation: the part goes back through the inverse transform,
    // aligned outward to whole pixels and held within the stored rectangle.
    const QRect clip =
        toShown.inverted().mapRect(QRectF(part)).toAlignedRect() & QRect(QPoint(), stored);
    png_rows::Header header;
    header.size = stored;
    // When turned, the asked size is transposed too, so that after the turn below the image
    // matches `pixels`.
    png_rows::Decoded decoded =
        png_rows::decode(path_, header, clip, turned ? pixels.transposed() : pixels);
    if (decoded.image.isNull()) {
        out.error = decoded.error;
        return out;
    }
    QImage image = std::move(decoded.image);
    if (transformation_ != 0)
        image = image.transformed(shownFromStored(transformation_, image.size()));
    // Decoded at most at the part's own size: a part shown enlarged is enlarged here.
    if (image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.image = std::move(image);
    // The aligned clip, mapped back, can reach a pixel beyond the asked part on a side.
    out.part = toShown.mapRect(QRectF(clip)).toAlignedRect();
    return out;
}

PreviewPicture::Decoded PreviewPicture::decodeWebp(QRect part, QSize pixels) const {
    Decoded out;
    QFile file(path_);
    uchar* data = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
    if (!data) {
        out.error = file.errorString();
        return out;
    }
    // The decoder starts a crop on even coordinates; the part grows to them so that the picture
    // returned is exactly the part it names.
    const QRect asked = part;
    // Only left and top move, so the part grows by at most a pixel across and down: x 101, width
    // 200 becomes x 100, width 201.
    part.setLeft(part.left() & ~1);
    part.setTop(part.top() & ~1);
    // The size grows in the part's ratio: 100 pixels for 200 becomes lround(100 × 201 / 200) =
    // 101, then bounded() again.
    const QSize target(
        std::max(1, int(std::lround(pixels.width() * double(part.width()) / asked.width()))),
        std::max(1, int(std::lround(pixels.height() * double(part.height()) / asked.height()))));
    QImage image(bounded(target), QImage::Format_ARGB32);
    if (image.isNull()) {
        out.error = QStringLiteral("out of memory");
        return out;
    }
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    if (part != rect()) {
        config.options.use_cropping = 1;
        config.options.crop_left = part.left();
        config.options.crop_top = part.top();
        config.options.crop_width = part.width();
        config.options.crop_height = part.height();
    }
    if (image.size() != part.size()) {
        config.options.use_scaling = 1;
        config.options.scaled_width = image.width();
        config.options.scaled_height = image.height();
    }
    // QImage's ARGB32 is B, G, R, A in memory on little-endian machines.
    config.output.colorspace =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? MODE_BGRA : MODE_ARGB;
    // The decoder writes straight into the QImage's rows at its stride, within its byte size.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, size_t(file.size()), &config);
    WebPFreeDecBuffer(&config.output);
    file.unmap(data);
    if (status != VP8_STATUS_OK) {
        out.error = QStringLiteral("Unable to read image data");
        return out;
    }
    out.image = std::move(image);
    out.part = part;
    return out;
}

PreviewPicture::Decoded PreviewPicture::decodeWithReader(const QRect& part, QSize pixels) const {
    Decoded out;
    QImageReader reader(path_, format_);
    reader.setAutoTransform(true);
    if (!decodesScaled_) {
        // Held to kMaxWholeDecodePixels when opened, which stays below any allocation limit.
        const QImage whole = reader.read();
        if (whole.isNull()) {
            out.error = reader.errorString();
            return out;
        }
        out.part = part & whole.rect();
        // No copy of the whole: it is the largest thing decoded already.
        const QImage source = out.part == whole.rect() ? whole : whole.copy(out.part);
        out.image = source.size() == pixels
                        ? source
                        : source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return out;
    }
    // Clip and scaled size act in stored orientation, before the reader turns the result: the clip
    // is mapped through the inverse transform and the size transposed when turned.
    const QSize stored = reader.size();
    const QTransform toShown = shownFromStored(transformation_, stored);
    const bool turned = transformation_ & QImageIOHandler::TransformationRotate90;
    out.part = rect();
    // Otherwise the whole picture is decoded at `pixels` and reported as rect().
    if (decodesPart_ && part != rect()) {
        const QRect clip =
            toShown.inverted().mapRect(QRectF(part)).toAlignedRect() & QRect(QPoint(), stored);
        reader.setClipRect(clip);
        out.part = toShown.mapRect(QRectF(clip)).toAlignedRect();
    }
    reader.setScaledSize(turned ? pixels.transposed() : pixels);
    QImage image = reader.read();
    if (image.isNull()) {
        out.error = reader.errorString();
        return out;
    }
    if (image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.image = std::move(image);
    return out;
}

} // namespace torvane
