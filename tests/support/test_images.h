#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QString>

namespace torvane::testing {

// The picture as PNG bytes.
inline QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A filled picture of the given size, as PNG bytes.
inline QByteArray pngBytes(int width, int height, QColor color = QColor(220, 30, 30)) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return pngBytes(image);
}

// The same picture as a data URI, the way replies carry inline pictures.
inline QString pngDataUri(int width, int height, QColor color = QColor(220, 30, 30)) {
    return QStringLiteral("data:image/png;base64,") +
           QString::fromLatin1(pngBytes(width, height, color).toBase64());
}

// A filled picture as lossless WebP bytes: tiny for any size (5000 x 5000 is about 1 KB, and
// 95 MB once decoded). Encoding a large one takes a while: keep the bytes when used often.
inline QByteArray webpBytes(int width, int height, QColor color = QColor(30, 160, 90)) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100); // lossless
    writer.write(image);
    return bytes;
}

inline QString dataUri(const QByteArray& media, const QByteArray& bytes) {
    return QStringLiteral("data:") + QString::fromLatin1(media) + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}

// An SVG of the given size, a blue rectangle with `inner` drawn over it.
inline QByteArray svgBytes(int width, int height, const QByteArray& inner = {}) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"" +
           QByteArray::number(width) + "\" height=\"" + QByteArray::number(height) +
           "\"><rect width=\"100%\" height=\"100%\" fill=\"#1E88E5\"/>" + inner + "</svg>";
}

// An <image> element of an SVG that embeds `bytes` (a raster picture) as a data: URI.
inline QByteArray svgEmbedded(const QByteArray& media, const QByteArray& bytes, int width = 10,
                              int height = 10) {
    return "<image x=\"0\" y=\"0\" width=\"" + QByteArray::number(width) + "\" height=\"" +
           QByteArray::number(height) + "\" xlink:href=\"data:" + media + ";base64," +
           bytes.toBase64() + "\"/>";
}

} // namespace torvane::testing
