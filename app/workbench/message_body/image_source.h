#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

namespace torvane {

// Where the pictures of a message come from, and what we do with them. Message text is written
// by digital employees and by other people, so a picture is only ever a "data:" source or an
// http(s) URL fetched without credentials; everything else (file:, relative paths, qrc:, ...)
// is never read and shows as nothing.
//
// A few kilobytes can claim a picture of gigabytes (a 1 KB lossless WebP of 5000 x 5000 is
// 95 MB decoded, an SVG embedding four of them 400 MB), so pictures are bounded before they are
// decoded, and decoded only at the size they are drawn.

// Inline pictures are drawn at most this large (logical pixels), never enlarged.
inline constexpr int kInlineImageMaxWidth = 320;
inline constexpr int kInlineImageMaxHeight = 300;

// The largest picture shown (the preview decodes it at full size): 100 MB of pixels. The
// decoders' own allocation limit (QImageReader's, which QtSvg's embedded pictures obey too) is
// lowered to the same size.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr qint64 kMaxPicturePixels = 25'000'000;
// Formats whose reader cannot decode at a smaller size (WebP, GIF and BMP in Qt 6.4) are
// decoded whole for every size drawn: they are held to 64 MB of pixels.
inline constexpr qint64 kMaxWholeDecodePixels = 16'000'000;
// Pictures embedded in one SVG: QtSvg decodes each whole at every parse.
inline constexpr int kMaxSvgPictures = 8;
inline constexpr qint64 kMaxSvgPicturePixels = 4'000'000; // all of them together
// An SVG is read whole to be checked and to learn its size: 1 MB takes some 100 ms, so a fetched
// one is checked on the decoding thread; one inside a message is checked where it is shown and
// held to 256 KB.
inline constexpr qsizetype kMaxSvgBytes = 1024 * 1024;
inline constexpr qsizetype kMaxInlineSvgBytes = 256 * 1024;
// Pictures one message shows; those after them take no space.
inline constexpr int kMaxPicturesPerMessage = 20;

class Picture;
using PicturePtr = std::shared_ptr<const Picture>;

// A picture checked and ready to decode: its encoded bytes (raster, or a self-contained SVG)
// and its own size. Immutable but for the mark of a failed decode; safe to share with the
// decoding thread.
class Picture {
public:
    // The decoders' limits are set before the first picture; call on the GUI thread before
    // pictures are made on another.
    static void applyDecoderLimits();
    // Raster bytes (PNG, JPEG, GIF, WebP, BMP) whose header names a size within the caps; a
    // small picture is decoded once to be sure. Null otherwise.
    static PicturePtr fromRaster(QByteArray bytes);
    // SVG bytes that pass isSelfContainedSvg() and have a size of their own; null otherwise.
    // Only its root is read for the size: an SVG that QtSvg cannot draw fails to decode.
    static PicturePtr fromSvg(QByteArray bytes);

    // Process-unique: names the picture in caches.
    quint64 id() const { return id_; }
    bool isSvg() const { return svg_; }
    // Logical pixels: a raster's pixel size (after its orientation), an SVG's own size.
    QSize naturalSize() const { return natural_; }
    qsizetype encodedBytes() const { return bytes_.size(); }

    // The work of a decode at `pixels`, in pixels: a raster format decodes (nearly) the whole
    // picture whatever the size asked; an SVG draws `pixels` after decoding its embedded
    // pictures whole, and its text counts a pixel a byte.
    qint64 decodeCost(QSize pixels) const;
    // The picture at `pixels`: a raster scaled while it is decoded where the format can (JPEG,
    // PNG) and after it otherwise, an SVG drawn fitted and centred. Null when it cannot be
    // decoded. Safe on any thread.
    QImage render(QSize pixels) const;

    // A decode failed (a damaged file whose header was fine): views then give it no space.
    bool isUndecodable() const { return undecodable_.load(); }
    void markUndecodable() const { undecodable_.store(true); }

    // Decodes run since the process started (render() calls; tests and benchmarks).
    static qint64 decodesRun();

private:
    Picture() = default;
    QByteArray bytes_;
    QByteArray format_; // of a raster; empty for an SVG
    bool svg_ = false;
    QSize natural_;
    qint64 embeddedPixels_ = 0;
    quint64 id_ = 0;
    mutable std::atomic<bool> undecodable_{false};
};

enum class ImageSourceKind {
    Data,       // "data:<media>,<base64>"
    SvgUrl,     // a fetchable URL whose path ends in ".svg"
    NetworkUrl, // any other fetchable URL
    Refused,    // anything else: never loaded
};
ImageSourceKind imageSourceKind(const QString& source);

// Whether a URL may be fetched as a picture while signed in to `tenantServer`: absolute, with a
// host, over https, or over http when the tenant server itself is reached over http (a session
// over https never pulls pictures in the clear).
bool isFetchableImageUrl(const QUrl& url, const QUrl& tenantServer);
// The same for the server of the running session (without one: https only).
bool isFetchableImageUrl(const QUrl& url);

// The picture of a "data:" source: the media part (lower-cased) decides between SVG and
// raster; the payload after the first comma, whitespace removed, is strict base64. Null when
// there is no comma or the payload is not a picture within the caps (an SVG: at most
// kMaxInlineSvgBytes). Cached by source.
PicturePtr dataPicture(const QString& source);
// Whether an SVG document is self-contained and bounded: no reference other than "#id" and at
// most kMaxSvgPictures embedded raster "data:" pictures of at most kMaxSvgPicturePixels in all,
// no entity declarations, no style sheet instructions, well-formed, at most kMaxSvgBytes.
bool isSelfContainedSvg(const QByteArray& bytes);
// The SVG without the elements that name something outside it (a file or web address in an
// "href" attribute), each with everything inside it; what is left still has to pass
// isSelfContainedSvg(). Unreadable markup comes back as it is, to be refused there.
QByteArray withoutOutsideReferences(const QByteArray& bytes);

// The size an inline picture is drawn at: its natural size fitted into 320 x 300.
QSize fitInlineImage(QSize natural);

// The size a raster picture shows at, read from its header only (the start of its bytes may do):
// empty when the format is not one we decode, or the size is not known or beyond the caps.
QSize rasterSizeFromHeader(const QByteArray& bytes);

} // namespace torvane
