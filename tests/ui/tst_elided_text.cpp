// Elided text: how many lines a text takes at a width, whether it was cut, and the colour it
// is painted in.

#include "ui/elided_text.h"
#include "ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace torvane;

namespace {

constexpr int kWidth = 200;

// Whether `image` holds a pixel close to `colour` (antialiased glyphs blend at their edges).
bool holdsColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 40 &&
                qAbs(pixel.green() - colour.green()) < 40 &&
                qAbs(pixel.blue() - colour.blue()) < 40)
                return true;
        }
    }
    return false;
}

} // namespace

class ElidedTextTest : public QObject {
    Q_OBJECT
private slots:
    void linesAtAWidth_data();
    void linesAtAWidth();
    void paintsInItsOwnColourOverAStyleSheet();
};

void ElidedTextTest::linesAtAWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("elided");

    const QString longChinese =
        QStringLiteral("华东制造企业数字化改造补贴政策落地细则发布，").repeated(6);
    QTest::newRow("short") << QStringLiteral("季度报告") << 2 << 1 << false;
    QTest::newRow("empty") << QString() << 2 << 1 << false;
    QTest::newRow("long, cut on its last line") << longChinese << 2 << 2 << true;
    QTest::newRow("long, one line") << longChinese << 1 << 1 << true;
    // A word wider than the line is broken inside it, not drawn past the edge.
    QTest::newRow("one long word") << QString(120, QLatin1Char('a')) << 2 << 2 << true;
    QTest::newRow("a long word after a short one")
        << QStringLiteral("见 ") + QString(120, QLatin1Char('a')) << 3 << 3 << true;
    QTest::newRow("line breaks are spaces") << QStringLiteral("甲\n乙\n丙") << 3 << 1 << false;
}

void ElidedTextTest::linesAtAWidth() {
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(int, lines);
    QFETCH(bool, elided);

    ElidedText label(maxLines);
    label.setFont(theme::font(14));
    label.setText(text);
    const int lineHeight = QFontMetrics(label.font()).lineSpacing();
    QCOMPARE(label.heightForWidth(kWidth), lines * lineHeight);
    label.resize(kWidth, label.heightForWidth(kWidth));
    QCOMPARE(label.isElided(), elided);

    // Wider, the text takes no more lines; a new text is laid out afresh at the same width.
    QVERIFY(label.heightForWidth(kWidth * 4) <= lines * lineHeight);
    label.setText(QStringLiteral("短"));
    QCOMPARE(label.heightForWidth(kWidth), lineHeight);
    QVERIFY(!label.isElided());
}

void ElidedTextTest::paintsInItsOwnColourOverAStyleSheet() {
    const QColor red(230, 20, 20);
    const QColor blue(20, 20, 230);
    QWidget parent;
    parent.setStyleSheet(QStringLiteral("QWidget { color: rgb(230, 20, 20); background: white; }"));
    auto* plain = new ElidedText(1, &parent);
    auto* coloured = new ElidedText(1, &parent);
    for (ElidedText* label : {plain, coloured}) {
        label->setFont(theme::font(20, QFont::Bold));
        label->setText(QStringLiteral("██████"));
        label->resize(kWidth, 40);
    }
    coloured->setColor(blue);
    parent.resize(kWidth, 100);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    const QImage ofPlain = plain->grab().toImage();
    const QImage ofColoured = coloured->grab().toImage();
    QVERIFY(holdsColour(ofPlain, red));
    QVERIFY(holdsColour(ofColoured, blue));
    QVERIFY(!holdsColour(ofColoured, red));
}

QTEST_MAIN(ElidedTextTest)
#include "tst_elided_text.moc"
