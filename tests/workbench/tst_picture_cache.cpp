// The process's decoded pictures: what one holder and the whole process keep, which go first,
// and the decodes that run in the background.

#include "support/test_images.h"
#include "workbench/message_body/image_source.h"
#include "workbench/message_body/picture_cache.h"

#include <QSignalSpy>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// A cheap picture (decoded at once) that is 4 MB when drawn at 1024 x 1024.
PicturePtr smallPicture(int n) {
    return Picture::fromRaster(pngBytes(16, 16, QColor::fromHsv(n % 360, 200, 100 + n % 150)));
}
const QSize kFourMegabytes(1024, 1024);

// A picture that is decoded in the background.
PicturePtr largePicture(QColor colour = QColor(40, 90, 200)) {
    return Picture::fromRaster(pngBytes(1500, 1500, colour));
}

} // namespace

class PictureCacheTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void aHolderKeepsAtMostItsBudget();
    void theProcessKeepsAtMostItsBudget();
    void aReleasedHoldersPicturesGoFirst();
    void backgroundDecodesAreSharedByTheirHolders();
    void aDecodeNobodyWaitsForIsDropped();
    void aPictureThatCannotBeDecodedIsMarked();
    void roundedCornersAreCutOnce();
};

void PictureCacheTest::init() {
    PictureCache::instance().clear();
}

void PictureCacheTest::aHolderKeepsAtMostItsBudget() {
    PictureCache& cache = PictureCache::instance();
    QObject view;
    std::vector<PicturePtr> pictures;
    for (int i = 0; i < 12; ++i) {
        pictures.push_back(smallPicture(i));
        QVERIFY(!cache.image(&view, pictures.back(), kFourMegabytes).isNull());
    }
    QVERIFY(cache.keptBytes(&view) <= PictureCache::kHolderBytes);
    QVERIFY(cache.keptBytes(&view) > PictureCache::kHolderBytes - 5 * 1024 * 1024);
    // The one drawn last is still there; the first one went.
    const qint64 decodes = Picture::decodesRun();
    cache.image(&view, pictures.back(), kFourMegabytes);
    QCOMPARE(Picture::decodesRun(), decodes);
    cache.image(&view, pictures.front(), kFourMegabytes);
    QCOMPARE(Picture::decodesRun(), decodes + 1);
    // Another size of a picture is another decode, kept beside it.
    cache.image(&view, pictures.back(), QSize(512, 512));
    QCOMPARE(Picture::decodesRun(), decodes + 2);
    cache.image(&view, pictures.back(), kFourMegabytes);
    QCOMPARE(Picture::decodesRun(), decodes + 2);
}

void PictureCacheTest::theProcessKeepsAtMostItsBudget() {
    PictureCache& cache = PictureCache::instance();
    std::vector<std::unique_ptr<QObject>> views;
    for (int v = 0; v < 5; ++v) {
        views.push_back(std::make_unique<QObject>());
        for (int i = 0; i < 7; ++i)
            cache.image(views.back().get(), smallPicture(v * 10 + i), kFourMegabytes);
        QVERIFY(cache.keptBytes() <= PictureCache::kProcessBytes);
    }
    QVERIFY(cache.keptBytes() > PictureCache::kProcessBytes - 5 * 1024 * 1024);
    // The views drawn first lost their pictures first.
    QCOMPARE(cache.keptBytes(views.front().get()), 0);
    QCOMPARE(cache.keptBytes(views.back().get()), 7 * 1024 * 1024 * 4);
}

void PictureCacheTest::aReleasedHoldersPicturesGoFirst() {
    PictureCache& cache = PictureCache::instance();
    QObject first;
    QObject second;
    const PicturePtr shared = smallPicture(1);
    const PicturePtr own = smallPicture(2);
    cache.image(&first, shared, kFourMegabytes);
    cache.image(&first, own, kFourMegabytes);
    cache.image(&second, smallPicture(3), kFourMegabytes);
    cache.release(&first);
    QCOMPARE(cache.keptBytes(&first), 0);
    // Another holder that draws the same picture takes it over.
    const qint64 decodes = Picture::decodesRun();
    cache.image(&second, shared, kFourMegabytes);
    QCOMPARE(Picture::decodesRun(), decodes);
    QCOMPARE(cache.keptBytes(&second), 2 * 4 * 1024 * 1024);
    // Filling the process: the released picture goes before any held one.
    std::vector<std::unique_ptr<QObject>> fillers;
    for (int i = 0; cache.keptBytes() + 4 * 1024 * 1024 <= PictureCache::kProcessBytes; ++i) {
        if (i % 4 == 0)
            fillers.push_back(std::make_unique<QObject>());
        cache.image(fillers.back().get(), smallPicture(100 + i), kFourMegabytes);
    }
    cache.image(fillers.back().get(), smallPicture(99), kFourMegabytes);
    const qint64 before = Picture::decodesRun();
    cache.image(&second, shared, kFourMegabytes);
    QCOMPARE(Picture::decodesRun(), before); // held: kept
    cache.image(&second, own, kFourMegabytes);
    QCOMPARE(Picture::decodesRun(), before + 1); // released: gone
}

void PictureCacheTest::backgroundDecodesAreSharedByTheirHolders() {
    PictureCache& cache = PictureCache::instance();
    const QColor colour(40, 90, 200);
    const PicturePtr picture = largePicture(colour);
    QVERIFY(picture);
    QObject a;
    QObject b;
    QSignalSpy decoded(&cache, &PictureCache::decoded);
    const qint64 decodes = Picture::decodesRun();
    QVERIFY(cache.image(&a, picture, QSize(300, 300)).isNull());
    QVERIFY(cache.image(&b, picture, QSize(300, 300)).isNull());
    QCOMPARE(cache.pendingDecodes(), 1);
    QTRY_COMPARE(decoded.size(), 1);
    QCOMPARE(decoded.first().first().toULongLong(), picture->id());
    const QImage image = cache.image(&b, picture, QSize(300, 300));
    QCOMPARE(image.size(), QSize(300, 300));
    QCOMPARE(QColor(image.pixel(150, 150)), colour);
    QCOMPARE(Picture::decodesRun(), decodes + 1);
    QCOMPARE(cache.pendingDecodes(), 0);
}

void PictureCacheTest::aDecodeNobodyWaitsForIsDropped() {
    PictureCache& cache = PictureCache::instance();
    std::vector<PicturePtr> pictures;
    pictures.reserve(4);
    for (int i = 0; i < 4; ++i)
        pictures.push_back(largePicture(QColor::fromHsv(i * 60, 200, 200)));
    QSignalSpy decoded(&cache, &PictureCache::decoded);
    const qint64 decodes = Picture::decodesRun();
    // The decoder takes one picture at a time: the others wait behind the first.
    auto view = std::make_unique<QObject>();
    for (const PicturePtr& picture : pictures)
        cache.image(view.get(), picture, QSize(200, 200));
    QCOMPARE(cache.pendingDecodes(), 4);
    // The view went (its row scrolled away) before they were done.
    cache.release(view.get());
    view.reset();
    QCOMPARE(cache.pendingDecodes(), 0);
    // Once the decoder has worked through its queue: the waiting ones never ran, and what the
    // running one gave is not kept.
    bool done = false;
    cache.decodeOnce(pictures.front(), QSize(10, 10), &cache, [&](const QImage&) { done = true; });
    QTRY_VERIFY(done);
    QVERIFY2(Picture::decodesRun() - decodes <= 2,
             qPrintable(QString::number(Picture::decodesRun() - decodes)));
    QCOMPARE(cache.keptBytes(), 0);
    QVERIFY(decoded.isEmpty());
}

void PictureCacheTest::aPictureThatCannotBeDecodedIsMarked() {
    // A header that is fine, then nothing: only decoding finds out.
    QByteArray png = pngBytes(1500, 1500);
    png.truncate(200);
    const PicturePtr damaged = Picture::fromRaster(png);
    QVERIFY(damaged);
    QCOMPARE(damaged->naturalSize(), QSize(1500, 1500));
    PictureCache& cache = PictureCache::instance();
    QSignalSpy decoded(&cache, &PictureCache::decoded);
    QObject view;
    QVERIFY(cache.image(&view, damaged, QSize(300, 300)).isNull());
    QTRY_COMPARE(decoded.size(), 1);
    QVERIFY(damaged->isUndecodable());
    // It is never tried again.
    const qint64 decodes = Picture::decodesRun();
    QVERIFY(cache.image(&view, damaged, QSize(300, 300)).isNull());
    QCOMPARE(cache.pendingDecodes(), 0);
    QCOMPARE(Picture::decodesRun(), decodes);
    // A small damaged picture is found out when it is checked.
    QByteArray small = pngBytes(40, 40);
    small.truncate(small.size() / 2);
    QCOMPARE(Picture::fromRaster(small), nullptr);
}

void PictureCacheTest::roundedCornersAreCutOnce() {
    PictureCache& cache = PictureCache::instance();
    QObject view;
    const PicturePtr picture = Picture::fromRaster(pngBytes(60, 60, QColor(220, 30, 30)));
    const QImage rounded = cache.image(&view, picture, QSize(60, 60), 10);
    QCOMPARE(QColor(rounded.pixel(30, 30)), QColor(220, 30, 30));
    QCOMPARE(qAlpha(rounded.pixel(0, 0)), 0);
    const QImage square = cache.image(&view, picture, QSize(60, 60));
    QCOMPARE(qAlpha(square.pixel(0, 0)), 255);
    const qint64 decodes = Picture::decodesRun();
    cache.image(&view, picture, QSize(60, 60), 10);
    QCOMPARE(Picture::decodesRun(), decodes);
}

QTEST_MAIN(PictureCacheTest)
#include "tst_picture_cache.moc"
