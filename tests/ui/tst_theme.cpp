// The theme reaches the windows of their own (dialogs, menus, message boxes), which inherit
// nothing from the root widget.

#include "ui/theme.h"

#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

using namespace torvane;

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void windowsOfTheirOwnTakeTheTheme();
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

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
