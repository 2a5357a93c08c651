/*
 * Reads the clipboard's image as PNG bytes and writes text to it, through the application's
 * QClipboard.
 */
#include "platform/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace torvane {

QByteArray SystemClipboard::imagePng() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Each failed check gives an empty array, which callers read as no image: no clipboard, no
    // image, a null image, or an encoding error.
    if (!clipboard)
        return {};
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasImage())
        return {};
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return {};
    // The PNG is encoded in memory, through a QBuffer into `bytes`.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

void SystemClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace torvane
