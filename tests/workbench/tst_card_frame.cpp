// The card behind bubbles, report and approval cards: painting a tall card in one go (its rows
// between the corners repeated from one drawn row) gives the same pixels as painting it in
// strips too short for that, for every kind of look.

#include "workbench/chat_list/chat_widgets.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cstdlib>

using namespace torvane;

namespace {

QImage blank(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xF5, 0xF7, 0xFA));
    return image;
}

struct Difference {
    int largest = 0; // of one colour channel
    QPoint at;
};

Difference largestDifference(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int here = std::max(
                {std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                 std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
            if (here > d.largest)
                d = Difference{here, QPoint(x, y)};
        }
    }
    return d;
}

} // namespace

class CardFrameTest : public QObject {
    Q_OBJECT
private slots:
    void tallCardPaintsAsInStrips_data();
    void tallCardPaintsAsInStrips();
};

void CardFrameTest::tallCardPaintsAsInStrips_data() {
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<bool>("border");
    QTest::addColumn<bool>("leftBar");
    QTest::addColumn<bool>("shadow");
    QTest::newRow("bubble") << QColor(Qt::white) << false << false << true;
    QTest::newRow("own bubble") << QColor(0x2F, 0x6D, 0xF6) << false << false << true;
    QTest::newRow("report card") << QColor(0xFA, 0xFB, 0xFF) << true << true << false;
    QTest::newRow("everything") << QColor(Qt::white) << true << true << true;
}

void CardFrameTest::tallCardPaintsAsInStrips() {
    QFETCH(QColor, fill);
    QFETCH(bool, border);
    QFETCH(bool, leftBar);
    QFETCH(bool, shadow);
    CardFrame::Look look;
    look.fill = fill;
    if (border)
        look.border = QColor(0xE5, 0xE7, 0xEB);
    if (leftBar)
        look.leftBar = QColor(0x7C, 0x3A, 0xED);
    look.shadow = shadow;
    CardFrame card(look);
    card.resize(301, 1203);

    QImage whole = blank(card.size());
    card.render(&whole, QPoint(), QRegion(), {});

    // Strips shorter than the repeated run, so each is drawn outright.
    QImage strips = blank(card.size());
    const int step = CardFrame::kRepeatedFrom - 1;
    for (int y = 0; y < card.height(); y += step) {
        const QRegion strip(0, y, card.width(), step);
        card.render(&strips, QPoint(0, y), strip, {});
    }
    const Difference d = largestDifference(whole, strips);
    QVERIFY2(d.largest <= 1, qPrintable(QStringLiteral("%1 at %2,%3: %4 against %5")
                                            .arg(d.largest)
                                            .arg(d.at.x())
                                            .arg(d.at.y())
                                            .arg(whole.pixelColor(d.at).name(QColor::HexArgb))
                                            .arg(strips.pixelColor(d.at).name(QColor::HexArgb))));

    // The middle really is the card's fill, and its corners are cut off.
    QCOMPARE(whole.pixelColor(150, 600), fill);
    QCOMPARE(whole.pixelColor(0, 0), QColor(0xF5, 0xF7, 0xFA));
}

QTEST_MAIN(CardFrameTest)
#include "tst_card_frame.moc"
