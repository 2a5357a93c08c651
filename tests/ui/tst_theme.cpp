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
#include <QTest>

using namespace torvane;

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void windowsOfTheirOwnTakeTheTheme();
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
