// Tooltips of outside text: what Qt shows is the text itself, and no picture it names is loaded.

#include "ui/plain_tool_tip.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

using namespace torvane;

namespace {

// A document that records the resources its layout asks for instead of loading them.
class RecordingDocument : public QTextDocument {
public:
    QStringList requested;

protected:
    QVariant loadResource(int, const QUrl& name) override {
        requested.append(name.toString());
        return {};
    }
};

// What a tooltip label shows for `tip`: the plain text, or the rich text Qt takes it for.
struct Shown {
    QString text;
    QStringList requested;
};

Shown shownFor(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return {tip, {}};
    RecordingDocument document;
    document.setHtml(tip);
    document.documentLayout()->documentSize(); // lays it out, pictures included
    return {document.toPlainText(), document.requested};
}

} // namespace

class PlainToolTipTest : public QObject {
    Q_OBJECT
private slots:
    void shownLiterally_data();
    void shownLiterally();
    void longTextIsCut();
};

void PlainToolTipTest::shownLiterally_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("picture tag") << "<img src='/dev/zero'>x.pdf";
    QTest::newRow("markup and an ampersand") << "<b>粗体</b> & <i>it</i>.txt";
    QTest::newRow("entity stays literal") << "a &amp; <s>b</s>";
    QTest::newRow("line breaks") << "第一行\n<u>第二行</u>\n\nend";
    QTest::newRow("runs of spaces") << "<br>a  b   c";
    QTest::newRow("ordinary name") << "季度报告 2024.pdf";
    QTest::newRow("ordinary name with a line break") << "a\nb";
}

void PlainToolTipTest::shownLiterally() {
    QFETCH(QString, text);
    const QString tip = plainToolTip(text);
    const Shown shown = shownFor(tip);
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.requested, QStringList());
    if (!Qt::mightBeRichText(text))
        QCOMPARE(tip, text); // plain text is left as it is

    QWidget widget;
    setPlainToolTip(&widget, text);
    QCOMPARE(widget.toolTip(), tip);
}

void PlainToolTipTest::longTextIsCut() {
    const QString text = QStringLiteral("<i>").repeated(2000);
    QCOMPARE(shownFor(plainToolTip(text)).text, text.left(kPlainToolTipLimit) + QChar(0x2026));
    // A character across the cut goes as a whole.
    const QString emoji = QString(kPlainToolTipLimit - 1, QLatin1Char('a')) + QStringLiteral("😀") +
                          QStringLiteral("more");
    QCOMPARE(plainToolTip(emoji), emoji.left(kPlainToolTipLimit - 1) + QChar(0x2026));
    const QString fits = QString(kPlainToolTipLimit, QLatin1Char('a'));
    QCOMPARE(plainToolTip(fits), fits);
}

QTEST_MAIN(PlainToolTipTest)
#include "tst_plain_tool_tip.moc"
