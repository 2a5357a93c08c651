// Pictures in the previewer: camera-sized and larger PNG, JPEG and WebP files open fitted and
// centred at the cost of the size shown, also after the chat's pictures lowered the decoders'
// allocation limit; pictures past the budget say so; zooming in decodes the part shown sharper.
// The large files are made once for the whole program (a few seconds).

#include "previewer_fixture.h"

#include "preview/preview_picture.h"
#include "preview/zoomable_image_view.h"
#include "support/big_pictures.h"
#include "support/resident_memory.h"
#include "support/temp_app_directories.h"
#include "workbench/message_body/image_source.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>

using namespace torvane;
using namespace torvane::testing;

Q_DECLARE_METATYPE(torvane::testing::PngKind)

namespace {

// What showing a picture may cost beyond its decoded pixels: the screen's widgets, fonts and
// window buffer, and the sanitizer's bookkeeping.
constexpr qint64 kMemoryMargin = 32 * kMiB;

const QSize kHuge(10000, 10000);
const QSize kCamera(8000, 6000);
const QSize kScan(5000, 4000);
const QSize kA4At600Dpi(5000, 7000);
const QSize kGreyHuge(10950, 10950); // just under the budget

bool colourNear(QRgb actual, QRgb expected, int tolerance) {
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance &&
           qAbs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

QString describe(QRgb colour) {
    return QStringLiteral("(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

// A JPEG file that asks to be turned a quarter clockwise when shown (EXIF orientation 6), as
// cameras held upright write them.
QByteArray turnedJpeg(const QImage& stored) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "JPEG", 90);
    // APP1 "Exif": a little-endian TIFF header and one entry, Orientation (0x0112) = 6.
    const QByteArray exif = QByteArray("\xff\xe1\x00\x22"
                                       "Exif\x00\x00"
                                       "II*\x00\x08\x00\x00\x00"
                                       "\x01\x00"
                                       "\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
                                       "\x00\x00\x00\x00",
                                       36);
    return jpeg.left(2) + exif + jpeg.mid(2);
}

// Checks that `image`, a decode of `part` of the picture shown, has the colours `expectedAt`
// gives for points of the picture shown.
void checkColours(const QImage& image, const QRect& part,
                  const std::function<QRgb(QPointF)>& expectedAt) {
    for (const QPointF at : {QPointF(0.1, 0.1), QPointF(0.5, 0.5), QPointF(0.9, 0.2),
                             QPointF(0.2, 0.9), QPointF(0.95, 0.95)}) {
        const QPoint pixel(int(at.x() * (image.width() - 1)), int(at.y() * (image.height() - 1)));
        const QPointF source(part.x() + (pixel.x() + 0.5) * part.width() / image.width(),
                             part.y() + (pixel.y() + 0.5) * part.height() / image.height());
        const QRgb expected = expectedAt(source);
        const QRgb actual = image.pixel(pixel);
        // Lossy formats and smoothing shift colours by a few steps; a misplaced part by many.
        QVERIFY2(colourNear(actual, expected, 8),
                 qPrintable(QStringLiteral("at %1,%2 of %3x%4: %5, expected %6")
                                .arg(pixel.x())
                                .arg(pixel.y())
                                .arg(image.width())
                                .arg(image.height())
                                .arg(describe(actual), describe(expected))));
    }
}

void checkGradient(const QImage& image, const QRect& part, QSize size,
                   PngKind kind = PngKind::rgb8) {
    checkColours(image, part,
                 [size, kind](QPointF at) { return gradientColourAt(size, at, kind); });
}

// Zooms `view` in to the picture's own pixels around a point off its centre.
void zoomToOwnPixels(ZoomableImageView* view) {
    const double fitted = view->zoom();
    const int steps = int(std::ceil(std::log(1 / fitted) / std::log(1.15)));
    const QRectF area = view->pictureArea();
    QWheelEvent wheel(area.topLeft() + QPointF(area.width() * 0.3, area.height() * 0.7), {}, {},
                      QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(view, &wheel);
    QVERIFY(qFuzzyCompare(view->zoom(), fitted * std::pow(1.15, steps)));
    QVERIFY(view->zoom() >= 1);
}

// The part of the picture the view shows.
QRect visiblePart(const ZoomableImageView* view) {
    return QRectF((QRectF(view->rect()).topLeft() - view->pictureArea().topLeft()) / view->zoom(),
                  QSizeF(view->size()) / view->zoom())
               .toAlignedRect() &
           QRect(QPoint(), view->pictureSize());
}

} // namespace

class PicturePreviewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensFittedAndCentred_data();
    void opensFittedAndCentred();
    void beyondTheBudget_data();
    void beyondTheBudget();
    void unreadablePixelsFailAsOtherPreviews_data();
    void unreadablePixelsFailAsOtherPreviews();
    void zoomingInSharpensThePartShown_data();
    void zoomingInSharpensThePartShown();
    void followsTheOrientationOfItsFile();

private:
    QString file(const QString& name) const { return pictures_.filePath(name); }
    QTemporaryDir pictures_;
};

void PicturePreviewTest::initTestCase() {
    // The chat's pictures lower the decoders' allocation limit for the whole process, as a
    // running client has done by the time a file is previewed.
    Picture::applyDecoderLimits();
    QVERIFY(qint64(QImageReader::allocationLimit()) * kMiB <
            qint64(kCamera.width()) * kCamera.height() * 4);
    QVERIFY(pictures_.isValid());
    QVERIFY(writeGradientPng(file("camera.png"), kCamera));
    QVERIFY(writeGradientPng(file("huge.png"), kHuge));
    {
        const QImage huge = gradientPicture(kHuge);
        QVERIFY(!huge.isNull());
        QImageWriter jpeg(file("huge.jpg"), "jpeg");
        jpeg.setQuality(85);
        QVERIFY(jpeg.write(huge));
        QVERIFY(writeWebp(huge, file("huge.webp")));
    }
    QVERIFY(writeGradientPng(file("small.png"), QSize(400, 300)));
    QVERIFY(writeGradientPng(file("scan-grey.png"), kA4At600Dpi, PngKind::grey8));
    QVERIFY(writeGradientPng(file("scan-palette.png"), kA4At600Dpi, PngKind::palette));
    QVERIFY(writeGradientPng(file("scan-16bit.png"), kA4At600Dpi, PngKind::rgb16));
    QVERIFY(writeGradientPng(file("huge-grey.png"), kGreyHuge, PngKind::grey8));
    QVERIFY(gradientPicture(kScan).save(file("scan.bmp"), "BMP"));
    // What the first screen of the process loads once (fonts, icons, plug-ins) is no picture's.
    TempAppDirectories dirs;
    Previewer warmUp(local(file("small.png")));
    QTRY_VERIFY(warmUp.shown<ZoomableImageView>("imageView") &&
                !warmUp.shown<ZoomableImageView>("imageView")->overview().isNull());
}

void PicturePreviewTest::opensFittedAndCentred_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint64>("wholeDecode"); // bytes of a format decoded only whole
    QTest::addColumn<PngKind>("kind");       // how its colours tell where a pixel lies
    const PngKind rgb = PngKind::rgb8;
    QTest::newRow("camera photo, PNG 8000x6000") << "camera.png" << kCamera << qint64(0) << rgb;
    QTest::newRow("PNG 10000x10000") << "huge.png" << kHuge << qint64(0) << rgb;
    QTest::newRow("JPEG 10000x10000") << "huge.jpg" << kHuge << qint64(0) << rgb;
    QTest::newRow("WebP 10000x10000") << "huge.webp" << kHuge << qint64(0) << rgb;
    QTest::newRow("smaller than the view, PNG 400x300")
        << "small.png" << QSize(400, 300) << qint64(0) << rgb;
    // Above the chat's limit of a whole decode, within the previewer's.
    QTest::newRow("BMP 5000x4000, decoded whole")
        << "scan.bmp" << kScan << qint64(kScan.width()) * kScan.height() * 4 << rgb;
    // Kinds of PNG that Qt's reader decodes only whole: read row by row at the size shown.
    QTest::newRow("A4 scanned at 600 dpi, grey PNG 5000x7000")
        << "scan-grey.png" << kA4At600Dpi << qint64(0) << PngKind::grey8;
    QTest::newRow("palette PNG 5000x7000")
        << "scan-palette.png" << kA4At600Dpi << qint64(0) << PngKind::palette;
    QTest::newRow("16-bit PNG 5000x7000")
        << "scan-16bit.png" << kA4At600Dpi << qint64(0) << PngKind::rgb16;
    QTest::newRow("grey PNG 10950x10950")
        << "huge-grey.png" << kGreyHuge << qint64(0) << PngKind::grey8;
}

void PicturePreviewTest::opensFittedAndCentred() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(qint64, wholeDecode);
    QFETCH(PngKind, kind);
    TempAppDirectories dirs;
    const ResidentMemory memory;
    Previewer p(local(file(name)));
    QTRY_VERIFY2(p.loaded(), qPrintable(p.message()));
    auto* view = p.shown<ZoomableImageView>("imageView");
    QVERIFY2(view, qPrintable(p.message()));
    // Decoded for its first painted frame.
    QTRY_VERIFY_WITH_TIMEOUT(!view->overview().isNull(), 30000);
    const qint64 cost = memory.peakGrowth();
    QCOMPARE(view->pictureSize(), size);

    const QRectF area = view->pictureArea();
    const QRectF bounds = QRectF(view->rect());
    QVERIFY(qAbs(area.center().x() - bounds.center().x()) < 1);
    QVERIFY(qAbs(area.center().y() - bounds.center().y()) < 1);
    if (size.width() <= bounds.width() && size.height() <= bounds.height()) {
        QCOMPARE(view->zoom(), 1.0); // never enlarged
    } else {
        // Fitted: inside the view, touching it on one side.
        QVERIFY(bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(area));
        QVERIFY(qAbs(area.width() - bounds.width()) < 1 ||
                qAbs(area.height() - bounds.height()) < 1);
    }
    // Decoded at the size shown, never at its own.
    const QImage& decoded = view->overview();
    const double ratio = view->devicePixelRatioF();
    QVERIFY2(qAbs(decoded.width() - area.width() * ratio) <= 1 &&
                 qAbs(decoded.height() - area.height() * ratio) <= 1,
             qPrintable(QStringLiteral("%1x%2").arg(decoded.width()).arg(decoded.height())));
    checkGradient(decoded, QRect(QPoint(), size), size, kind);
    QVERIFY(view->detail().isNull());

    const qint64 shownBytes = qint64(area.width() * ratio) * qint64(area.height() * ratio) * 4;
    qInfo("%s: shown %dx%d (%.1f MB), resident memory +%.1f MB at the peak", qPrintable(name),
          decoded.width(), decoded.height(), double(shownBytes) / double(kMiB),
          double(cost) / double(kMiB));
    QVERIFY2(cost <= wholeDecode + 2 * shownBytes + kMemoryMargin,
             qPrintable(QStringLiteral("%1 MB").arg(double(cost) / double(kMiB))));
}

void PicturePreviewTest::beyondTheBudget_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("PNG of 12000x12000")
        << "panorama.png" << pngHeaderOnly({12000, 12000})
        << "预览失败：图片过大（12000×12000 像素），超出应用内预览的上限（1.2 "
           "亿像素），可改用其他应用打开";
    QTest::newRow("PNG wider than any side shown")
        << "strip.png" << pngHeaderOnly({40000, 100})
        << "预览失败：图片过大（40000×100 像素），超出应用内预览的上限（1.2 "
           "亿像素），可改用其他应用打开";
    // BMP is decoded whole: its budget is what a whole decode may cost.
    QTest::newRow("BMP of 6000x5000")
        << "scan.bmp" << bmpHeaderOnly({6000, 5000})
        << "预览失败：图片过大（6000×5000 像素），超出应用内预览的上限（2400 "
           "万像素），可改用其他应用打开";
}

void PicturePreviewTest::beyondTheBudget() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TempAppDirectories dirs;
    const ResidentMemory memory;
    Previewer p(local(writeFile(dirs.root() + "/" + name, bytes)));
    QTRY_VERIFY(p.loaded());
    QCOMPARE(p.message(), message);
    QVERIFY(!p.shown("imageView"));
    QVERIFY(memory.peakGrowth() < kMemoryMargin); // told from the header, nothing decoded
}

void PicturePreviewTest::unreadablePixelsFailAsOtherPreviews_data() {
    // Headers that promise pixels the files do not hold.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("RGB PNG, Qt's reader") << "cut.png" << pngHeaderOnly({2000, 2000});
    QTest::newRow("grey PNG, read row by row")
        << "cut-grey.png" << pngHeaderOnly({2000, 2000}, PngKind::grey8);
    QTest::newRow("palette PNG without its rows")
        << "cut-palette.png" << pngHeaderOnly({2000, 2000}, PngKind::palette);
}

void PicturePreviewTest::unreadablePixelsFailAsOtherPreviews() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    TempAppDirectories dirs;
    Previewer p(local(writeFile(dirs.root() + "/" + name, bytes)));
    QTRY_VERIFY(p.loaded());
    // Found when its pixels are first decoded for the screen: the card of every failure
    // follows, with its icon and its "预览失败：".
    QTRY_VERIFY_WITH_TIMEOUT(p.shown("fallbackCard"), 10000);
    QVERIFY2(p.message().startsWith(QStringLiteral("预览失败：无法读取图片：")),
             qPrintable(p.message()));
    QVERIFY(p.message().size() > QStringLiteral("预览失败：无法读取图片：").size());
    QVERIFY(!p.shown("imageView"));
}

void PicturePreviewTest::zoomingInSharpensThePartShown_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<PngKind>("kind");
    QTest::newRow("JPEG") << "huge.jpg" << kHuge << PngKind::rgb8;
    QTest::newRow("WebP") << "huge.webp" << kHuge << PngKind::rgb8;
    QTest::newRow("PNG") << "huge.png" << kHuge << PngKind::rgb8;
    QTest::newRow("grey PNG, read row by row") << "huge-grey.png" << kGreyHuge << PngKind::grey8;
}

void PicturePreviewTest::zoomingInSharpensThePartShown() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(PngKind, kind);
    TempAppDirectories dirs;
    Previewer p(local(file(name)));
    QTRY_VERIFY2(p.shown<ZoomableImageView>("imageView"), qPrintable(p.message()));
    auto* view = p.shown<ZoomableImageView>("imageView");
    QTRY_VERIFY_WITH_TIMEOUT(!view->overview().isNull(), 30000);
    const double fitted = view->zoom();
    zoomToOwnPixels(view);
    const ResidentMemory memory;
    // The sharper decode follows once the zoom rests.
    QTRY_VERIFY_WITH_TIMEOUT(!view->detail().isNull(), 30000);
    const qint64 cost = memory.peakGrowth();
    const QImage detail = view->detail();
    const QRect part = view->detailPart();
    const QRect visible = visiblePart(view);
    QVERIFY2(part.contains(visible), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                    .arg(part.x())
                                                    .arg(part.y())
                                                    .arg(part.width())
                                                    .arg(part.height())));
    checkGradient(detail, part, size, kind);
    const qint64 detailPixels = qint64(detail.width()) * detail.height();
    QVERIFY(detailPixels <= PreviewPicture::kMaxDecodedPixels);
    const double resolution = double(detail.width()) / part.width();
    const qint64 viewPixels = qint64(view->width()) * view->height();
    if (name != QLatin1String("huge.png")) {
        // A part is decoded at the pixels it is shown with, a little around the view only.
        QVERIFY2(resolution > 0.95, qPrintable(QString::number(resolution)));
        QVERIFY2(detailPixels <= viewPixels * 3, qPrintable(QString::number(detailPixels)));
    } else {
        // PNG decodes only whole: as sharp as the decode budget allows.
        QVERIFY2(detailPixels > PreviewPicture::kMaxDecodedPixels * 9 / 10,
                 qPrintable(QString::number(detailPixels)));
    }
    qInfo("%s zoomed to 100%%: %dx%d decoded of a %dx%d part, resident memory +%.1f MB",
          qPrintable(name), detail.width(), detail.height(), part.width(), part.height(),
          double(cost) / double(kMiB));
    QVERIFY(cost <= detailPixels * 4 * 2 + kMemoryMargin);

    // Back to fitted: the sharper decode is given up.
    QTest::keyClick(view, Qt::Key_0);
    QVERIFY(view->isFitted());
    QCOMPARE(view->zoom(), fitted);
    view->sharpenNow();
    QVERIFY(view->detail().isNull());
}

void PicturePreviewTest::followsTheOrientationOfItsFile() {
    const QSize stored(3000, 2000);
    TempAppDirectories dirs;
    Previewer p(
        local(writeFile(dirs.root() + "/upright.jpg", turnedJpeg(gradientPicture(stored)))));
    QTRY_VERIFY2(p.shown<ZoomableImageView>("imageView"), qPrintable(p.message()));
    auto* view = p.shown<ZoomableImageView>("imageView");
    QCOMPARE(view->pictureSize(), stored.transposed());
    QTRY_VERIFY(!view->overview().isNull());
    // A quarter turn clockwise: the stored picture's left column is the top row shown.
    const auto turned = [stored](QPointF shown) {
        return gradientColourAt(stored, QPointF(shown.y(), stored.height() - shown.x()));
    };
    checkColours(view->overview(), QRect(QPoint(), view->pictureSize()), turned);
    // The sharper part is cut from the stored picture where the turned one shows it.
    zoomToOwnPixels(view);
    view->sharpenNow();
    QVERIFY(!view->detail().isNull());
    QVERIFY(view->detailPart() != QRect(QPoint(), view->pictureSize()));
    QVERIFY(view->detailPart().contains(visiblePart(view)));
    checkColours(view->detail(), view->detailPart(), turned);
}

QTEST_MAIN(PicturePreviewTest)
#include "tst_picture_preview.moc"
