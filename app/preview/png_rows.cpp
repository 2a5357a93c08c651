#include "preview/png_rows.h"

#include <QFile>
#include <QtEndian>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace torvane::png_rows {

namespace {

constexpr int kChannels = 4; // B, G, R, A in memory, as QImage's 32-bit formats on little endian

struct Source {
    QFile* file = nullptr;
    QString error;
};

void readData(png_structp png, png_bytep data, size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->file->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "Unexpected end of file");
}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    static_cast<Source*>(png_get_error_ptr(png))->error = QString::fromUtf8(message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Everything the rows are read into, made before reading: a decoder error jumps back out of
// readRows past whatever it would have built itself.
struct Work {
    QSize stored;
    QRect clip;
    QSize out;
    std::vector<png_byte> row;
    std::vector<int> columnOf;    // clip column -> output column
    std::vector<int> columnCount; // clip columns per output column
    std::vector<quint64> sums;    // per output column: premultiplied B, G, R and A
    QImage image;
};

// One band of source rows averaged into output row `y`.
void flush(Work& work, int y, int rows) {
    auto* line = reinterpret_cast<QRgb*>(work.image.scanLine(y));
    for (int x = 0; x < work.out.width(); ++x) {
        const quint64 n = quint64(work.columnCount[size_t(x)]) * quint64(rows);
        const quint64* sum = &work.sums[size_t(x) * kChannels];
        const auto mean = [n](quint64 total) { return QRgb((total + n / 2) / n); };
        // The pixel as the premultiplied format packs it: alpha, red, green, blue.
        line[x] = mean(sum[3]) << 24 | mean(sum[2]) << 16 | mean(sum[1]) << 8 | mean(sum[0]);
    }
    std::fill(work.sums.begin(), work.sums.end(), 0);
}

// Reads the rows down to the clip's last one. Only plain locals live here: png_error jumps
// back to the setjmp below.
bool readRows(png_structp png, png_infop info, Work& work) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    if (int(png_get_image_width(png, info)) != work.stored.width() ||
        int(png_get_image_height(png, info)) != work.stored.height() ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_error(png, "Unexpected header");
    // Every kind becomes 8-bit B, G, R, A: palettes and grey expanded, transparency made
    // alpha, 16 bits scaled down.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        png_set_bgr(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != work.row.size())
        png_error(png, "Unexpected row layout");
    const int top = work.clip.top();
    const int left = work.clip.left();
    const int width = work.clip.width();
    const qint64 height = work.clip.height();
    int band = -1;
    int bandRows = 0;
    for (int y = 0; y <= work.clip.bottom(); ++y) {
        png_read_row(png, work.row.data(), nullptr);
        if (y < top)
            continue;
        const int out = int(qint64(y - top) * work.out.height() / height);
        if (out != band) {
            if (band >= 0)
                flush(work, band, bandRows);
            band = out;
            bandRows = 0;
        }
        ++bandRows;
        const png_byte* pixel = work.row.data() + size_t(left) * kChannels;
        for (int x = 0; x < width; ++x, pixel += kChannels) {
            quint64* sum = &work.sums[size_t(work.columnOf[size_t(x)]) * kChannels];
            const unsigned alpha = pixel[3];
            if (alpha == 0xff) {
                sum[0] += pixel[0];
                sum[1] += pixel[1];
                sum[2] += pixel[2];
            } else {
                // Averaged premultiplied, so that clear pixels lend no colour.
                sum[0] += (pixel[0] * alpha + 127) / 255;
                sum[1] += (pixel[1] * alpha + 127) / 255;
                sum[2] += (pixel[2] * alpha + 127) / 255;
            }
            sum[3] += alpha;
        }
    }
    if (band >= 0)
        flush(work, band, bandRows);
    return true;
}

} // namespace

std::optional<Header> readHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The signature, then IHDR: its length and type, width, height, depth, colour type,
    // compression, filter and interlace method.
    const QByteArray head = file.read(29);
    if (head.size() < 29 || !head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) ||
        head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    Header header;
    header.size = QSize(int(qFromBigEndian<quint32>(bytes + 16) & 0x7fffffff),
                        int(qFromBigEndian<quint32>(bytes + 20) & 0x7fffffff));
    header.bitDepth = bytes[24];
    header.colourType = bytes[25];
    header.interlaced = bytes[28] != 0;
    return header;
}

Rows rowsOf(const Header& header) {
    if (header.bitDepth == 8 &&
        (header.colourType == PNG_COLOR_TYPE_RGB || header.colourType == PNG_COLOR_TYPE_RGB_ALPHA))
        return Rows::byQt;
    return header.interlaced ? Rows::wholeOnly : Rows::here;
}

Decoded decode(const QString& path, const Header& header, const QRect& clip, QSize pixels) {
    Decoded out;
    const QRect within = clip & QRect(QPoint(), header.size);
    if (within.isEmpty()) {
        out.error = QStringLiteral("empty part");
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    Work work;
    work.stored = header.size;
    work.clip = within;
    work.out = pixels.boundedTo(within.size()).expandedTo(QSize(1, 1));
    work.image = QImage(work.out, QImage::Format_ARGB32_Premultiplied);
    if (work.image.isNull()) {
        out.error = QStringLiteral("out of memory");
        return out;
    }
    work.row.resize(size_t(header.size.width()) * kChannels);
    work.columnOf.resize(size_t(within.width()));
    work.columnCount.assign(size_t(work.out.width()), 0);
    for (int x = 0; x < within.width(); ++x) {
        const int column = int(qint64(x) * work.out.width() / within.width());
        work.columnOf[size_t(x)] = column;
        ++work.columnCount[size_t(column)];
    }
    work.sums.assign(size_t(work.out.width()) * kChannels, 0);

    Source source{&file, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        out.error = QStringLiteral("out of memory");
        return out;
    }
    png_set_read_fn(png, &source, readData);
    // As Qt's reader: the size is checked by the caller, not against libpng's own limits.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    const bool read = readRows(png, info, work);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        out.error =
            source.error.isEmpty() ? QStringLiteral("Unable to read image data") : source.error;
        return out;
    }
    out.image = std::move(work.image);
    return out;
}

} // namespace torvane::png_rows
