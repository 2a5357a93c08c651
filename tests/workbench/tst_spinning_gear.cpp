#include "ui/icons.h"
#include "workbench/sidebar/spinning_gear.h"

#include <QImage>
#include <QSet>
#include <QTest>

using namespace torvane;

class SpinningGearTest : public QObject {
    Q_OBJECT
private slots:
    void turnsWithoutReadingItsIconAgain();
};

// The gear turns for as long as a reply streams: its frames come from one reading of the icon,
// shared by every gear on screen (each reading parses and draws the SVG).
void SpinningGearTest::turnsWithoutReadingItsIconAgain() {
    QWidget window;
    SpinningGear first(&window);
    SpinningGear second(&window);
    second.move(20, 0);
    window.resize(40, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    first.grab(); // the frames are drawn
    const int made = icons::madeCount();
    QSet<QByteArray> pictures;
    for (int i = 0; i < 8; ++i) {
        const QImage image = first.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        second.grab();
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != image.pixel(0, 0);
        }
        QVERIFY2(drawn > 10, "the gear is drawn");
        pictures.insert(
            QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        QTest::qWait(SpinningGear::kTurnMs / 9);
    }
    QCOMPARE(icons::madeCount(), made);
    QVERIFY2(pictures.size() > 1, "the gear turns");
}

QTEST_MAIN(SpinningGearTest)
#include "tst_spinning_gear.moc"
