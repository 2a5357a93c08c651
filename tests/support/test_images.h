#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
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

} // namespace torvane::testing
