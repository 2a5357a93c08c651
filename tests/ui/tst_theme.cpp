// The theme reaches the windows of their own (dialogs, menus, message boxes), which inherit
// nothing from the root widget; its fixed font draws fixed advances whatever fonts the machine
// has (ctest runs these cases again under scripts/with-fonts.sh).

#include "support/fixed_advances.h"
#include "ui/theme.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include <algorithm>

using namespace torvane;

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void windowsOfTheirOwnTakeTheTheme();
    void emojiAreDrawnInColour_data();
    void emojiAreDrawnInColour();
    void fixedFontDrawsFixedAdvances_data();
    void fixedFontDrawsFixedAdvances();
    void fixedFontIsTheSystemsWhenThatDrawsFixed();
};

void ThemeTest::windowsOfTheirOwnTakeTheTheme() {
    QWidget root;
    theme::apply(&root);
    QDialog dialog(&root);
    QMenu menu(&root);
    QMessageBox box(QMessageBox::Information, QStringLiteral("标题"), QStringLiteral("内容"),
                    QMessageBox::Ok, &root);
    const QFont expected = theme::font(14);
    for (QWidget* window : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&menu),
                            static_cast<QWidget*>(&box)}) {
        const QString name = QString::fromLatin1(window->metaObject()->className());
        QVERIFY2(window->isWindow(), qPrintable(name));
        QCOMPARE(window->font().families(), expected.families());
        QCOMPARE(window->font().pixelSize(), 14);
        QCOMPARE(window->palette().color(QPalette::Highlight), theme::primary);
        QCOMPARE(window->palette().color(QPalette::WindowText), theme::textPrimary);
    }
}

void ThemeTest::emojiAreDrawnInColour_data() {
    QTest::addColumn<QString>("text");
    // Texts of the "更多" menu and of the chat: the emoji of each, as everywhere, in colour.
    QTest::newRow("about") << QStringLiteral("ℹ️ 关于");
    QTest::newRow("profile") << QStringLiteral("👤 个人资料");
    QTest::newRow("done") << QStringLiteral("✅ 已完成");
}

void ThemeTest::emojiAreDrawnInColour() {
    QFETCH(QString, text);
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        QSKIP("no colour emoji font installed");
    const QFont font = theme::font(14);
    const int size = QFontMetrics(font).height();
    QImage image(QSize(size * 2, size), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // A text glyph is drawn in the pen's black and its grey edges; the emoji in its colours.
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < size; ++x) {
            const QColor c = image.pixelColor(x, y);
            const int chroma =
                std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            coloured += chroma > 24 ? 1 : 0;
        }
    }
    QVERIFY2(coloured > size, qPrintable(QString::number(coloured)));
}

void ThemeTest::fixedFontDrawsFixedAdvances_data() {
    QTest::addColumn<int>("pixels");
    QTest::newRow("code in a message") << 12;
    QTest::newRow("a text file") << 13;
    QTest::newRow("large") << 40;
}

void ThemeTest::fixedFontDrawsFixedAdvances() {
    QFETCH(int, pixels);
    const QFont font = theme::monospaceFont(pixels);
    QCOMPARE(font.pixelSize(), pixels);
    QVERIFY2(testing::drawsFixedAdvances(font), qPrintable(QFontInfo(font).family()));
}

void ThemeTest::fixedFontIsTheSystemsWhenThatDrawsFixed() {
    // The desktop's (or the user's) fixed font is kept whenever it is drawn fixed.
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    system.setPixelSize(40);
    const QString chosen = QFontInfo(theme::monospaceFont(40)).family();
    QCOMPARE(chosen == QFontInfo(system).family(), testing::drawsFixedAdvances(system));
}

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
