// The card behind bubbles, report and approval cards: a tall card painted from its cached
// pieces, whole or in strips as a growing reply exposes it, gives the same pixels as painting
// it outright, for every kind of look.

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

    QImage outright = blank(card.size());
    {
        QPainter painter(&outright);
        card.paintOutright(painter, card.rect());
    }
    // Antialiased outlines differ by a level or two with where on the page the path lies.
    const auto compare = [&](const QImage& painted, const char* how) {
        const Difference d = largestDifference(outright, painted);
        QVERIFY2(d.largest <= 2,
                 qPrintable(QStringLiteral("%1: %2 at %3,%4: %5 against %6")
                                .arg(QLatin1String(how))
                                .arg(d.largest)
                                .arg(d.at.x())
                                .arg(d.at.y())
                                .arg(outright.pixelColor(d.at).name(QColor::HexArgb))
                                .arg(painted.pixelColor(d.at).name(QColor::HexArgb))));
    };
    QImage whole = blank(card.size());
    card.render(&whole, QPoint(), QRegion(), {});
    compare(whole, "whole");
    if (QTest::currentTestFailed())
        return;
    // Strips of a few rows, which cut through the corners and the edges.
    QImage strips = blank(card.size());
    for (int y = 0; y < card.height(); y += 5) {
        const QRegion strip(0, y, card.width(), 5);
        card.render(&strips, QPoint(0, y), strip, {});
    }
    compare(strips, "strips");
    if (QTest::currentTestFailed())
        return;
    // A card narrower than the last one (the sample is cut again).
    card.resize(173, 60);
    outright = blank(card.size());
    {
        QPainter painter(&outright);
        card.paintOutright(painter, card.rect());
    }
    QImage narrow = blank(card.size());
    card.render(&narrow, QPoint(), QRegion(), {});
    compare(narrow, "narrower");
    if (QTest::currentTestFailed())
        return;
    card.resize(301, 1203);
    card.render(&whole, QPoint(), QRegion(), {});

    // The middle really is the card's fill, and its corners are cut off.
    QCOMPARE(whole.pixelColor(150, 600), fill);
    QCOMPARE(whole.pixelColor(0, 0), QColor(0xF5, 0xF7, 0xFA));
}

QTEST_MAIN(CardFrameTest)
#include "tst_card_frame.moc"
