#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace torvane::png_rows {

// What a PNG file's header says about its pixels.
struct Header {
    QSize size;
    int bitDepth = 0;
    int colourType = 0; // PNG_COLOR_TYPE_*
    bool interlaced = false;
};
// The header of the PNG file at `path`; none when it is not one.
std::optional<Header> readHeader(const QString& path);

// Who decodes a PNG file at a smaller size without decoding it whole. Qt 6.4 scales 8-bit RGB
// and RGBA files row by row, but decodes every other kind (grey, palette, 16 bits a channel)
// whole at four bytes a pixel first, which its allocation limit refuses from about 25
// megapixels on: those are read here, one row at a time. An interlaced file of those kinds
// completes its rows only in its last pass, so it can only be decoded whole.
enum class Rows { byQt, here, wholeOnly };
Rows rowsOf(const Header& header);

struct Decoded {
    QImage image;  // null on failure
    QString error; // the decoder's own text
};
// `clip` of the stored picture (within its size) at `pixels` (at most the clip's size), reading
// the file row by row: what it costs is the picture returned and a few rows.
Decoded decode(const QString& path, const Header& header, const QRect& clip, QSize pixels);

} // namespace torvane::png_rows
