// Text fields that grow with their text: one line empty, a line more per line of text (wrapped
// lines too), never past their limit, and as tall as their tallest line.

#include "ui/growing_field.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

using namespace torvane;

namespace {

constexpr int kMaxLines = 4;
constexpr int kFrame = 10;

// A shown field of a fixed width holding `text`, laid out.
struct Field {
    QPlainTextEdit edit;

    explicit Field(const QString& text) {
        edit.setFont(theme::font(14));
        edit.setFixedWidth(240);
        edit.setPlainText(text);
        edit.show();
        QCoreApplication::processEvents();
    }
    int height() const { return growingFieldHeight(edit, kMaxLines, kFrame); }
};

} // namespace

class GrowingFieldTest : public QObject {
    Q_OBJECT
private slots:
    void linesOfTheText_data();
    void linesOfTheText();
    void heightGrowsByALineUpToTheLimit();
};

void GrowingFieldTest::linesOfTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("one line") << QStringLiteral("你好") << 1;
    QTest::newRow("three lines") << QStringLiteral("a\nb\nc") << 3;
    QTest::newRow("an empty last line") << QStringLiteral("a\n") << 2;
    QTest::newRow("six lines") << QStringLiteral("1\n2\n3\n4\n5\n6") << 6;
    // One line of text that the field's width wraps.
    QTest::newRow("wrapped") << QString(QStringLiteral("客服回复 ").repeated(20)) << -1;
}

void GrowingFieldTest::linesOfTheText() {
    QFETCH(QString, text);
    QFETCH(int, lines);
    Field field(text);
    if (lines < 0)
        QVERIFY2(fieldLineCount(field.edit) > 2,
                 qPrintable(QString::number(fieldLineCount(field.edit))));
    else
        QCOMPARE(fieldLineCount(field.edit), lines);
}

void GrowingFieldTest::heightGrowsByALineUpToTheLimit() {
    const int one = Field(QStringLiteral("a")).height();
    const int two = Field(QStringLiteral("a\nb")).height();
    const int line = two - one;
    QVERIFY(line >= Field(QStringLiteral("a")).edit.fontMetrics().lineSpacing());
    // The frame and the margins come once, whatever the number of lines.
    QCOMPARE(Field(QString()).height(), one);
    QCOMPARE(Field(QStringLiteral("a\nb\nc\nd")).height(), one + 3 * line);
    QCOMPARE(Field(QStringLiteral("a\nb\nc\nd\ne\nf\ng")).height(), one + 3 * line);
    // Wrapped lines count as lines, and stop at the limit too.
    const int wrappedTwice = Field(QString(QStringLiteral("客服回复 ").repeated(5))).height();
    const int wrappedLong = Field(QString(QStringLiteral("客服回复 ").repeated(60))).height();
    QVERIFY2(wrappedTwice > Field(QStringLiteral("客服回复")).height(),
             "a wrapped line is one line");
    QVERIFY(wrappedLong > wrappedTwice);
    QCOMPARE(Field(QString(QStringLiteral("客服回复 ").repeated(120))).height(), wrappedLong);
}

QTEST_MAIN(GrowingFieldTest)
#include "tst_growing_field.moc"
