#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace torvane {

struct OpenedPicture;

// A picture file the previewer shows, read only as far as its header until a part of it is
// decoded at the size it is drawn. Decodes never ask the image readers for more than
// kMaxDecodedPixels, so QImageReader's process-wide allocation limit (lowered by the chat's
// pictures) never refuses them; what cannot be shown within the budgets is refused when opened.
class PreviewPicture {
public:
    // A picture's pixels at most (about a 100-megapixel camera's), for formats read at a smaller
    // size row by row (PNG of every kind, JPEG, WebP): beyond it a decode takes too long to
    // wait for.
    static constexpr qint64 kMaxPixels = 120'000'000;
    static constexpr int kMaxSide = 32768;
    // Formats whose reader decodes only whole (GIF, BMP, animated WebP) cost their full size.
    static constexpr qint64 kMaxWholeDecodePixels = 24'000'000;
    // One decode's result at most (64 MB); a larger view is drawn from it enlarged.
    static constexpr qint64 kMaxDecodedPixels = 16'777'216;

    // Reads the header only.
    static OpenedPicture open(const QString& path);

    // As shown, after the orientation the file asks for.
    QSize size() const { return size_; }
    QRect rect() const { return {QPoint(0, 0), size_}; }
    // Whether a part can be decoded without decoding the whole.
    bool decodesPart() const { return decodesPart_; }
    // Whether a smaller size is decoded without first decoding the whole.
    bool decodesScaled() const { return decodesScaled_; }

    struct Decoded {
        QImage image;  // null when the file cannot be read
        QRect part;    // what it shows, in shown coordinates (a decoder may widen it a pixel)
        QString error; // the reader's own text
    };
    // `part` (in shown coordinates, within rect()) at about `pixels`, at most
    // kMaxDecodedPixels. Without decodesPart(), `part` must be the whole picture.
    Decoded decode(const QRect& part, QSize pixels) const;

    // "图片过大（20000×20000 像素），超出应用内预览的上限（1.2 亿像素），可改用其他应用打开"
    static QString tooLargeText(QSize size, qint64 budget);

private:
    Decoded decodeWebp(QRect part, QSize pixels) const;
    Decoded decodeWithReader(const QRect& part, QSize pixels) const;
    Decoded decodePngRows(const QRect& part, QSize pixels) const;

    QString path_;
    QByteArray format_;
    QSize size_;
    int transformation_ = 0; // QImageIOHandler::Transformations of the file
    bool webp_ = false;      // decoded by libwebp, which scales and crops while decoding
    bool pngRows_ = false;   // a PNG kind decoded row by row here (png_rows)
    bool decodesPart_ = false;
    bool decodesScaled_ = false;
};

struct OpenedPicture {
    std::optional<PreviewPicture> picture;
    QString failure; // the Chinese text shown instead
};

} // namespace torvane
