#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace torvane::testing {

// The kinds of PNG pixels a gradient is written in.
enum class PngKind {
    rgb8,    // 8 bits a channel
    rgb16,   // 16 bits a channel
    grey8,   // one grey channel
    palette, // indices into 256 colours
};

// Large pictures made at test time (never committed). Their colour tells where a pixel lies:
// red grows to the right, green downwards, blue is fixed, so a decode of a part or at another
// size can be checked pixel by pixel. Grey and palette pictures have one value to tell it by:
// it grows from the top left corner to the bottom right one.
QRgb gradientColourAt(QSize size, QPointF point, PngKind kind = PngKind::rgb8);
QImage gradientPicture(QSize size);

// The gradient straight to a PNG file, row by row (no picture of that size in memory) and
// quickly compressed: a 10000 × 10000 file takes about a second.
bool writeGradientPng(const QString& path, QSize size, PngKind kind = PngKind::rgb8);
// A picture as a lossy WebP file with the encoder's fastest settings.
bool writeWebp(const QImage& image, const QString& path);
// A PNG or BMP file that names its size in its header and holds (almost) no pixels: what a
// decompression bomb looks like to a reader that checks the size first.
QByteArray pngHeaderOnly(QSize size, PngKind kind = PngKind::rgb8);
QByteArray bmpHeaderOnly(QSize size);

} // namespace torvane::testing
