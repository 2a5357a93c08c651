/*
 * Finds a markdown picture whose "data:" source is cut off at the end of streaming text and gives
 * it a placeholder size. The size is the raster size read from the first base64 characters, fitted
 * inline, or else kStreamingPicturePlace. The placeholder is named by an image source made of a
 * per-process prefix plus "WxH", which streamingPicturePlace parses back into a size.
 */
#include "workbench/message_body/streaming_picture.h"

#include "workbench/message_body/image_source.h"

#include <QUuid>

namespace torvane {

namespace {

// The prefix holds a UUID made once per process on first use, so text in a message cannot produce
// a source that starts with it.
const QString& placePrefix() {
    static const QString prefix = QStringLiteral("streaming-picture:") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                  QLatin1Char('/');
    return prefix;
}

// The place of the picture whose source, "data:" on, has arrived so far.
QSize placeOf(QStringView source) {
    // Without a comma the media type is still arriving, so no payload can be read yet.
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    if (comma < 0)
        return kStreamingPicturePlace;
    const QStringView payload = source.mid(comma + 1);
    // SVG has no raster header to read here, and fewer than kStreamingHeaderChars payload
    // characters are not read at all; both get the fixed place.
    if (source.left(comma).contains(QLatin1String("svg"), Qt::CaseInsensitive) ||
        payload.size() < kStreamingHeaderChars)
        return kStreamingPicturePlace;
    // For example, 4096 base64 characters decode to 3072 header bytes.
    const QByteArray head = QByteArray::fromBase64(payload.left(kStreamingHeaderChars).toLatin1());
    const QSize size = rasterSizeFromHeader(head);
    return size.isEmpty() ? kStreamingPicturePlace : fitInlineImage(size);
}

} // namespace

std::optional<StreamingPicture> streamingPictureAtEnd(const QString& text) {
    // Only the last "](data:" can be a destination the text ends inside.
    const qsizetype open = text.lastIndexOf(QLatin1String("](data:"));
    if (open < 0)
        return std::nullopt;
    // Skipping the two characters of "](" makes the view start at "data:".
    const qsizetype from = open + 2;
    // A ")" or white space after the source means the destination closed or the source ended, so
    // the text no longer ends inside it.
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(')') || text[i].isSpace())
            return std::nullopt;
    }
    // Its "![" on the same line, with no other link or picture between (a link to "data:"
    // after a picture is not a picture).
    const qsizetype start = text.lastIndexOf(QLatin1String("!["), open);
    // The part from "![" up to "](" is the alt text; a line break or an earlier "](" in it means
    // this "![" does not open the streaming destination.
    const QStringView alt = start < 0 ? QStringView() : QStringView(text).mid(start, open - start);
    if (start < 0 || alt.contains(QLatin1Char('\n')) || alt.contains(QLatin1String("](")))
        return std::nullopt;
    return StreamingPicture{start, placeOf(QStringView(text).mid(from))};
}

QString streamingPictureSource(QSize place) {
    return placePrefix() + QString::number(place.width()) + QLatin1Char('x') +
           QString::number(place.height());
}

std::optional<QSize> streamingPicturePlace(const QString& source) {
    if (!source.startsWith(placePrefix()))
        return std::nullopt;
    const QStringView size = QStringView(source).mid(placePrefix().size());
    // After the prefix comes "WxH", so "160x120" splits at the 'x' into width 160 and height 120.
    const qsizetype x = size.indexOf(QLatin1Char('x'));
    return QSize(size.left(x).toInt(), size.mid(x + 1).toInt());
}

} // namespace torvane
