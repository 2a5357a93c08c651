/*
 * Builds test pictures whose every pixel encodes its own position, and writes them as PNG, WebP or
 * header-only PNG and BMP bytes. A single scaling function maps a coordinate to 0–255, and
 * `gradientColourAt`, `gradientPicture` and the PNG writer all share it, so a decoded pixel can be
 * compared with `gradientColourAt`. The PNG writer emits the signature, IHDR (and PLTE for
 * palette), streams Sub-filtered rows through zlib's deflate as IDAT chunks, then ends with IEND.
 * The header-only builders declare a size while carrying almost no pixel data.
 */
#include "support/big_pictures.h"

#include <QFile>
#include <QtEndian>

#include <webp/encode.h>
#include <zlib.h>

#include <vector>

namespace torvane::testing {

namespace {

constexpr int kBlue = 64;

// Scales a position from 0..length-1 linearly onto 0..255, truncating. For example, length 5 and
// position 2 give 2*255/4 = 127. A length of 1 or less gives 0, so there is no division by zero.
int channel(double at, int length) {
    return length > 1 ? int(at * 255 / (length - 1)) : 0;
}

void appendBigEndian(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// The length counts the data only, while the CRC-32 covers type plus data but not the length, as
// PNG requires; zlib's crc32 seeded with 0 is that CRC.
QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray out;
    appendBigEndian(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out += typed;
    appendBigEndian(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()),
                                       uInt(typed.size()))));
    return out;
}

// Bytes a pixel of `kind` takes.
int pixelBytes(PngKind kind) {
    switch (kind) {
    case PngKind::rgb8:
        return 3;
    case PngKind::rgb16:
        return 6;
    case PngKind::grey8:
    case PngKind::palette:
        break;
    }
    return 1;
}

QByteArray pngSignatureAndHeader(QSize size, PngKind kind) {
    QByteArray header;
    appendBigEndian(header, quint32(size.width()));
    appendBigEndian(header, quint32(size.height()));
    // Colour type 0 is grey, 3 is palette and 2 is truecolour; only rgb16 uses 16-bit samples.
    const char depth = kind == PngKind::rgb16 ? 16 : 8;
    const char colourType = kind == PngKind::grey8 ? '\0' : kind == PngKind::palette ? '\3' : '\2';
    header += depth;
    header += colourType;
    header += QByteArray("\x00\x00\x00", 3); // deflate, adaptive filters, no interlace
    QByteArray out = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    if (kind == PngKind::palette) {
        QByteArray colours;
        for (int i = 0; i < 256; ++i) {
            // With size 256 and point (i, i), each channel gives i*255/255 = i, so entry i is the
            // colour of a pixel whose diagonal value is i; for example, i = 10 gives (10, 245,
            // 64).
            const QRgb colour = gradientColourAt({256, 256}, QPointF(i, i), PngKind::palette);
            colours += char(qRed(colour));
            colours += char(qGreen(colour));
            colours += char(qBlue(colour));
        }
        out += pngChunk("PLTE", colours);
    }
    return out;
}

// The one value of a grey or palette pixel: its place between the corners.
int diagonal(QSize size, QPointF point) {
    // Top left gives 0 and bottom right 255; for example, in a 3×3 picture the point (1, 2) gives
    // (127 + 255) / 2 = 191.
    return (channel(point.x(), size.width()) + channel(point.y(), size.height())) / 2;
}

} // namespace

QRgb gradientColourAt(QSize size, QPointF point, PngKind kind) {
    switch (kind) {
    case PngKind::rgb8:
    case PngKind::rgb16:
        break;
    case PngKind::grey8: {
        const int grey = diagonal(size, point);
        return qRgb(grey, grey, grey);
    }
    case PngKind::palette: {
        const int index = diagonal(size, point);
        // A palette pixel stores this index, so its decoded colour is PLTE entry `index`, which
        // matches the table built in the header.
        return qRgb(index, 255 - index, kBlue);
    }
    }
    // rgb16 samples are stored as v*257, which scales back to exactly v at 8 bits, so both kinds
    // expect the same colour.
    return qRgb(channel(point.x(), size.width()), channel(point.y(), size.height()), kBlue);
}

QImage gradientPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // Red and blue depend only on x, so one row is computed once; green depends only on y and is
    // ORed into bits 8–15 of each pixel.
    std::vector<QRgb> row(size_t(size.width()));
    for (int x = 0; x < size.width(); ++x)
        row[size_t(x)] = qRgb(channel(x, size.width()), 0, kBlue);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const QRgb green = QRgb(channel(y, size.height())) << 8;
        for (int x = 0; x < size.width(); ++x)
            line[x] = row[size_t(x)] | green;
    }
    return image;
}

bool writeGradientPng(const QString& path, QSize size, PngKind kind) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(pngSignatureAndHeader(size, kind));
    z_stream stream{};
    // Level 1 is zlib's fastest compression.
    if (deflateInit(&stream, 1) != Z_OK)
        return false;
    // Each row filtered by its left neighbour ("Sub"): the gradient becomes almost all zeros.
    const int bytes = pixelBytes(kind);
    QByteArray raw(qsizetype(size.width()) * bytes, '\0');
    QByteArray row(1 + raw.size(), '\0');
    // Filter byte 1 (Sub) starts every row, and it never changes.
    row[0] = 1;
    // A 1 MiB output buffer; each time it fills, and at the end, its contents become one IDAT
    // chunk.
    QByteArray out(1 << 20, '\0');
    bool ok = true;
    // Deflate returns with space left in `out` only once it has taken all input (or finished), so
    // the loop ends there and the shared `row` can be refilled; one failed write leaves `ok`
    // false.
    const auto drain = [&](int flush) {
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            const qsizetype produced = out.size() - qsizetype(stream.avail_out);
            if (produced > 0)
                ok = file.write(pngChunk("IDAT", out.left(produced))) > 0 && ok;
        } while (stream.avail_out == 0);
    };
    for (int y = 0; y < size.height(); ++y) {
        char* pixel = raw.data();
        for (int x = 0; x < size.width(); ++x, pixel += bytes) {
            switch (kind) {
            case PngKind::rgb8:
                pixel[0] = char(channel(x, size.width()));
                pixel[1] = char(channel(y, size.height()));
                pixel[2] = char(kBlue);
                break;
            case PngKind::rgb16: {
                // The 8-bit gradient's value in the high byte; the low byte keeps it exact.
                const int values[3] = {channel(x, size.width()), channel(y, size.height()), kBlue};
                for (int c = 0; c < 3; ++c) {
                    // For example, 127 becomes 0x7F7F = 32639 = 127*257.
                    pixel[2 * c] = char(values[c]);
                    pixel[2 * c + 1] = char(values[c]);
                }
                break;
            }
            case PngKind::grey8:
            case PngKind::palette:
                pixel[0] = char(diagonal(size, QPointF(x, y)));
                break;
            }
        }
        for (qsizetype i = 0; i < raw.size(); ++i)
            row[1 + i] = char((raw[i] - (i >= bytes ? raw[i - bytes] : 0)) & 0xff);
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        drain(Z_NO_FLUSH);
    }
    // Z_FINISH flushes what deflate still holds; the loop repeats while the buffer keeps filling.
    drain(Z_FINISH);
    deflateEnd(&stream);
    file.write(pngChunk("IEND", {}));
    return ok && file.error() == QFileDevice::NoError;
}

bool writeWebp(const QImage& image, const QString& path) {
    // RGB32 gives the 4-byte BGRX layout that the import expects.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    WebPConfig config;
    // Quality 50; method 0 is the fastest.
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 50))
        return false;
    config.method = 0;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return false;
    picture.width = rgb.width();
    picture.height = rgb.height();
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // QImage's RGB32 is B, G, R, X in memory on little-endian machines.
    const bool imported =
        WebPPictureImportBGRX(&picture, rgb.constBits(), int(rgb.bytesPerLine())) != 0;
    const bool encoded = imported && WebPEncode(&config, &picture) != 0;
    // The encoded bytes are held by the writer, not the picture, so the picture can be freed
    // first.
    WebPPictureFree(&picture);
    bool written = false;
    if (encoded) {
        QFile file(path);
        written = file.open(QIODevice::WriteOnly) &&
                  file.write(reinterpret_cast<const char*>(writer.mem), qint64(writer.size)) ==
                      qint64(writer.size);
    }
    WebPMemoryWriterClear(&writer);
    return written;
}

QByteArray pngHeaderOnly(QSize size, PngKind kind) {
    // Readers read the header up to the first data chunk: one row's worth stands for the rest.
    QByteArray row(1, '\0');
    // compressBound gives the largest possible output; the buffer is trimmed to the real length
    // after compressing.
    uLongf length = compressBound(uLong(row.size()));
    QByteArray data(qsizetype(length), '\0');
    compress(reinterpret_cast<Bytef*>(data.data()), &length,
             reinterpret_cast<const Bytef*>(row.constData()), uLong(row.size()));
    data.truncate(qsizetype(length));
    return pngSignatureAndHeader(size, kind) + pngChunk("IDAT", data) + pngChunk("IEND", {});
}

QByteArray bmpHeaderOnly(QSize size) {
    // 14-byte file header plus 40-byte info header; `put` writes little-endian.
    QByteArray out(54, '\0');
    const auto put = [&out](int at, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = char((value >> (8 * i)) & 0xff);
    };
    out[0] = 'B';
    out[1] = 'M';
    // 24-bit pixels without row padding; 10000×10000 gives 300000054, while 40000×40000 would
    // exceed 32 bits and is clamped.
    const quint64 pixels = quint64(size.width()) * quint64(size.height()) * 3;
    put(2, quint32(std::min<quint64>(54 + pixels, 0xffffffffu)), 4);
    // Pixel data offset 54, info header size 40, width, height (positive), one plane, 24 bits per
    // pixel; compression and the rest stay 0.
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(size.width()), 4);
    put(22, quint32(size.height()), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return out;
}

} // namespace torvane::testing
