#include "support/fixed_advances.h"
#include "support/test_images.h"
#include "support/thread_cpu_clock.h"
#include "ui/theme.h"
#include "util/text_helpers.h"
#include "workbench/message_body/markdown_document_builder.h"
#include "workbench/message_body/markdown_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

using namespace torvane;
using torvane::testing::pngDataUri;
using torvane::testing::ThreadCpuClock;

namespace {

namespace style = markdown_style;

// A document built by the builder alone; every image gets the next id.
struct Built : MarkdownImageRegistry {
    QTextDocument document;
    MarkdownDocumentBuilder builder{&document, this};
    QStringList sources;
    int registerImage(const QString& source) override {
        const qsizetype known = sources.indexOf(source);
        if (known >= 0)
            return int(known);
        sources.append(source);
        return int(sources.size() - 1);
    }
};

// The first text fragment that contains `text`.
std::optional<QTextFragment> fragmentWith(const QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(text))
                return it.fragment();
        }
    }
    return std::nullopt;
}

QTextBlock blockWith(const QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(text))
            return block;
    }
    return {};
}

QList<QTextBlock> contentBlocks(const QTextDocument& document) {
    QList<QTextBlock> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty())
            out.append(block);
    }
    return out;
}

QTextFormat withoutObjectIndex(QTextFormat format) {
    format.clearProperty(QTextFormat::ObjectIndex);
    return format;
}

QString describe(const MarkdownDecoration& d) {
    return QStringLiteral("%1@%2-%3 x%4 t%5 b%6 %7")
        .arg(int(d.kind))
        .arg(d.firstPosition)
        .arg(d.lastPosition)
        .arg(d.x)
        .arg(d.topPad)
        .arg(d.bottomPad)
        .arg(d.marker);
}

// Compares two documents block by block: text, block format, every fragment with its format,
// the tables, and the painted decorations. Empty string when they are the same.
QString differences(const Built& a, const Built& b) {
    if (a.document.blockCount() != b.document.blockCount())
        return QStringLiteral("block count %1 vs %2")
            .arg(a.document.blockCount())
            .arg(b.document.blockCount());
    if (a.document.toPlainText() != b.document.toPlainText())
        return QStringLiteral("plain text differs");
    QTextBlock x = a.document.begin();
    QTextBlock y = b.document.begin();
    for (; x.isValid() && y.isValid(); x = x.next(), y = y.next()) {
        if (x.text() != y.text())
            return QStringLiteral("block %1 text").arg(x.blockNumber());
        if (withoutObjectIndex(x.blockFormat()) != withoutObjectIndex(y.blockFormat()))
            return QStringLiteral("block %1 (%2) format").arg(x.blockNumber()).arg(x.text());
        auto i = x.begin();
        auto j = y.begin();
        for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
            if (i.fragment().text() != j.fragment().text() ||
                withoutObjectIndex(i.fragment().charFormat()) !=
                    withoutObjectIndex(j.fragment().charFormat()))
                return QStringLiteral("block %1 fragment '%2'")
                    .arg(x.blockNumber())
                    .arg(i.fragment().text());
        }
        if (i.atEnd() != j.atEnd())
            return QStringLiteral("block %1 fragment count").arg(x.blockNumber());
    }
    const auto framesA = a.document.rootFrame()->childFrames();
    const auto framesB = b.document.rootFrame()->childFrames();
    if (framesA.size() != framesB.size())
        return QStringLiteral("tables %1 vs %2").arg(framesA.size()).arg(framesB.size());
    for (qsizetype k = 0; k < framesA.size(); ++k) {
        if (framesA[k]->firstPosition() != framesB[k]->firstPosition() ||
            withoutObjectIndex(framesA[k]->frameFormat()) !=
                withoutObjectIndex(framesB[k]->frameFormat()))
            return QStringLiteral("table %1").arg(k);
    }
    QStringList decorationsA, decorationsB;
    for (const auto& d : a.builder.decorations())
        decorationsA.append(describe(d));
    for (const auto& d : b.builder.decorations())
        decorationsB.append(describe(d));
    decorationsA.sort();
    decorationsB.sort();
    if (decorationsA != decorationsB)
        return QStringLiteral("decorations:\n%1\nvs\n%2")
            .arg(decorationsA.join(u'\n'), decorationsB.join(u'\n'));
    return {};
}

// A long reply of the kind digital employees write: headings, lists, tables, code, quotes.
QString longReply(int sections) {
    QString text;
    for (int i = 0; i < sections; ++i) {
        text += QStringLiteral("## 第 %1 部分\n\n这是一段说明文字，包含 **加粗**、`代码` 和 "
                               "[链接](https://example.com/%1)。\n\n")
                    .arg(i);
        text += QStringLiteral("1. 步骤一\n2. 步骤二\n\n");
        text += QStringLiteral("| 项目 | 数量 |\n|---|--:|\n| A%1 | %2 |\n| B | 7 |\n\n")
                    .arg(i)
                    .arg(i * 3);
        text += QStringLiteral("```cpp\nint f%1() {\n\n    return %1;\n}\n```\n\n").arg(i);
        text += QStringLiteral("> 引用 %1\n\n---\n\n").arg(i);
    }
    return text;
}

// A table of `columns` header cells, its delimiter row and `rows` body rows of `filled` cells
// each (all by default; md4c fills a short row up to the header's width).
QString markdownTable(int columns, int rows, int filled = -1) {
    const QString head = QStringLiteral("| h ").repeated(columns) + QStringLiteral("|\n");
    const QString delimiter = QStringLiteral("|---").repeated(columns) + QStringLiteral("|\n");
    const QString row =
        QStringLiteral("| c ").repeated(filled < 0 ? columns : filled) + QStringLiteral("|\n");
    return head + delimiter + row.repeated(rows);
}

int tableCount(const QTextDocument& document) {
    int tables = 0;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        tables += qobject_cast<QTextTable*>(frame) ? 1 : 0;
    return tables;
}

} // namespace

class MarkdownBuilderTest : public QObject {
    Q_OBJECT
private slots:
    void inlineStyles_data();
    void inlineStyles();
    void headings_data();
    void headings();
    void blockSpacingAndIndent();
    void listMarkers_data();
    void listMarkers();
    void codeBlockIsOneBoxedBlock();
    void codeBoxIsPainted();
    void quoteHasRuleAndPadding();
    void tableIsBuilt();
    void tableGridIsPainted();
    void blockAfterATableKeepsItsGap_data();
    void blockAfterATableKeepsItsGap();
    void rawHtmlStaysText();
    void entitiesAreDecoded();
    void emptyAltImagesAreKept();
    void streamingEqualsOneBuild_data();
    void streamingEqualsOneBuild();
    void streamingCostIsLinear();
    void streamingWithClosedOpenFences();
    void rewrittenSourceIsBuiltAnew();
    void referenceDefinitionLaterInTheStream();
    void referenceDefinitionInOneStep_data();
    void referenceDefinitionInOneStep();
    void tablesAreBounded_data();
    void tablesAreBounded();
    void streamedTablesCountOnce();
    void textBlocksAreBounded();
    void growingTableKeepsItsFinishedRows();
    void blocksWithoutTextCostLinearTime_data();
    void blocksWithoutTextCostLinearTime();
    void overlongWordsWrapAnywhere_data();
    void overlongWordsWrapAnywhere();
    void wrapModeFollowsTheBlocksShown();
    void overlongWordIsLaidOutQuickly_data();
    void overlongWordIsLaidOutQuickly();
    void formattedSpansCostAboutAsMuchAsPlainText_data();
    void formattedSpansCostAboutAsMuchAsPlainText();
    void formattedSpansKeepFragmentsBounded_data();
    void formattedSpansKeepFragmentsBounded();
    void unbalancedSpansOfTheParser_data();
    void unbalancedSpansOfTheParser();
};

void MarkdownBuilderTest::inlineStyles_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("px");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("strike");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QString>("href");

    const QColor none;
    QTest::newRow("plain") << "just text"
                           << "just text" << 14.0 << int(QFont::Normal) << false << false << false
                           << theme::markdown::text << none << QString();
    QTest::newRow("emphasis") << "a *it* b"
                              << "it" << 14.0 << int(QFont::Normal) << true << false << false
                              << theme::markdown::text << none << QString();
    QTest::newRow("strong") << "a **bo** b"
                            << "bo" << 14.0 << int(QFont::Bold) << false << false << false
                            << theme::markdown::text << none << QString();
    QTest::newRow("deleted") << "a ~~gone~~ b"
                             << "gone" << 14.0 << int(QFont::Normal) << false << true << false
                             << theme::markdown::text << none << QString();
    QTest::newRow("inline code") << "a `x = 1` b"
                                 << "x = 1" << 12.5 << int(QFont::Normal) << false << false << false
                                 << theme::markdown::codeText << theme::markdown::codeBackground
                                 << QString();
    QTest::newRow("link") << "see [docs](https://example.com/a)"
                          << "docs" << 14.0 << int(QFont::Normal) << false << false << true
                          << theme::markdown::link << none << "https://example.com/a";
    QTest::newRow("bare link") << "see https://example.com/b now"
                               << "https://example.com/b" << 14.0 << int(QFont::Normal) << false
                               << false << true << theme::markdown::link << none
                               << "https://example.com/b";
    QTest::newRow("quote") << "> quoted"
                           << "quoted" << 14.0 << int(QFont::Normal) << true << false << false
                           << theme::markdown::quoteText << none << QString();
    QTest::newRow("table head") << "| H |\n|---|\n| c |"
                                << "H" << 14.0 << int(QFont::DemiBold) << false << false << false
                                << theme::markdown::tableHead << none << QString();
    QTest::newRow("table body") << "| H |\n|---|\n| cell |"
                                << "cell" << 14.0 << int(QFont::Normal) << false << false << false
                                << theme::markdown::text << none << QString();
}

void MarkdownBuilderTest::inlineStyles() {
    QFETCH(QString, markdown);
    QFETCH(QString, text);
    QFETCH(qreal, px);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(bool, strike);
    QFETCH(bool, underline);
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);
    QFETCH(QString, href);

    Built built;
    built.builder.setSource(markdown);
    const auto fragment = fragmentWith(built.document, text);
    QVERIFY2(fragment, qPrintable(built.document.toPlainText()));
    QCOMPARE(fragment->text(), text);
    const QTextCharFormat format = fragment->charFormat();
    QCOMPARE(style::pixelSizeOf(format.font()), px);
    QCOMPARE(format.font().weight(), weight);
    QCOMPARE(format.fontItalic(), italic);
    QCOMPARE(format.fontStrikeOut(), strike);
    QCOMPARE(format.fontUnderline(), underline);
    QCOMPARE(format.foreground().color(), foreground);
    if (background.isValid())
        QCOMPARE(format.background().color(), background);
    else
        QCOMPARE(format.background().style(), Qt::NoBrush);
    QCOMPARE(format.isAnchor(), !href.isEmpty());
    QCOMPARE(format.anchorHref(), href);
}

void MarkdownBuilderTest::headings_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<qreal>("px");
    QTest::addColumn<int>("weight");
    QTest::newRow("h1") << 1 << 17.0 << int(QFont::Bold);
    QTest::newRow("h2") << 2 << 15.5 << int(QFont::Bold);
    QTest::newRow("h3") << 3 << 14.5 << int(QFont::DemiBold);
    QTest::newRow("h4") << 4 << 13.5 << int(QFont::DemiBold);
    QTest::newRow("h6") << 6 << 13.5 << int(QFont::DemiBold);
}

void MarkdownBuilderTest::headings() {
    QFETCH(int, level);
    QFETCH(qreal, px);
    QFETCH(int, weight);
    Built built;
    built.builder.setSource(QString(level, u'#') + QStringLiteral(" Title\n\nbody"));
    const QTextBlock block = blockWith(built.document, QStringLiteral("Title"));
    QVERIFY(block.isValid());
    QCOMPARE(block.blockFormat().headingLevel(), level);
    QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::MinimumHeight));
    QCOMPARE(block.blockFormat().lineHeight(), px * 1.3);
    const QTextCharFormat format =
        fragmentWith(built.document, QStringLiteral("Title"))->charFormat();
    QCOMPARE(style::pixelSizeOf(format.font()), px);
    QCOMPARE(format.font().weight(), weight);
    QCOMPARE(format.foreground().color(), QColor(0xFF222222u));
}

void MarkdownBuilderTest::blockSpacingAndIndent() {
    Built built;
    built.builder.setSource(
        QStringLiteral("first\n\nsecond\n\n- item\n  - inner\n\n  more of item"));
    QCOMPARE(blockWith(built.document, QStringLiteral("first")).blockFormat().topMargin(), 0.0);
    QCOMPARE(blockWith(built.document, QStringLiteral("second")).blockFormat().topMargin(), 6.0);
    QCOMPARE(blockWith(built.document, QStringLiteral("item")).blockFormat().topMargin(), 6.0);
    QCOMPARE(built.document.indentWidth(), 22.0);
    QCOMPARE(blockWith(built.document, QStringLiteral("item")).blockFormat().indent(), 1);
    QCOMPARE(blockWith(built.document, QStringLiteral("inner")).blockFormat().indent(), 2);
    QCOMPARE(blockWith(built.document, QStringLiteral("more of item")).blockFormat().indent(), 1);
}

void MarkdownBuilderTest::listMarkers_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("markers");
    QTest::newRow("bullets by depth")
        << "- a\n  - b\n    - c\n- d" << QStringList{"•", "◦", "▪", "•"};
    QTest::newRow("ordered from its start") << "3. a\n4. b" << QStringList{"3.", "4."};
    QTest::newRow("loose ordered list stays one")
        << "1. a\n\n1. b\n\n1. c" << QStringList{"1.", "2.", "3."};
    QTest::newRow("parenthesis delimiter") << "1) a\n2) b" << QStringList{"1)", "2)"};
    QTest::newRow("tasks") << "- [ ] open\n- [x] done" << QStringList{"☐", "☑"};
    QTest::newRow("empty item keeps its marker") << "- a\n-\n- c" << QStringList{"•", "•", "•"};
}

void MarkdownBuilderTest::listMarkers() {
    QFETCH(QString, markdown);
    QFETCH(QStringList, markers);
    Built built;
    built.builder.setSource(markdown);
    QStringList got;
    std::vector<MarkdownDecoration> ordered = built.builder.decorations();
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.firstPosition < b.firstPosition;
    });
    for (const MarkdownDecoration& d : ordered) {
        if (d.kind == MarkdownDecoration::Kind::ListMarker)
            got.append(d.marker);
    }
    QCOMPARE(got, markers);
}

void MarkdownBuilderTest::codeBlockIsOneBoxedBlock() {
    Built built;
    built.builder.setSource(
        QStringLiteral("before\n\n```py\ndef f():\n\n    return 1\n```\n\nafter"));
    const QTextBlock code = blockWith(built.document, QStringLiteral("def f"));
    QVERIFY(code.isValid());
    QCOMPARE(code.text(), QStringLiteral("def f():") + QChar::LineSeparator + QChar::LineSeparator +
                              QStringLiteral("    return 1"));
    const QTextBlockFormat format = code.blockFormat();
    QVERIFY(format.boolProperty(kCodeBlockProperty));
    QCOMPARE(format.leftMargin(), 12.0);
    QCOMPARE(format.rightMargin(), 12.0);
    QCOMPARE(format.topMargin(), 6.0 + 10.0);
    QCOMPARE(format.bottomMargin(), 10.0);
    const QTextCharFormat chars =
        fragmentWith(built.document, QStringLiteral("def f"))->charFormat();
    QVERIFY2(testing::drawsFixedAdvances(chars.font()),
             qPrintable(QFontInfo(chars.font()).family()));
    QCOMPARE(style::pixelSizeOf(chars.font()), 12.5);
    QCOMPARE(chars.foreground().color(), theme::markdown::codeText);
    const auto boxes =
        std::count_if(built.builder.decorations().begin(), built.builder.decorations().end(),
                      [&](const MarkdownDecoration& d) {
                          return d.kind == MarkdownDecoration::Kind::CodeBox &&
                                 d.firstPosition == code.position();
                      });
    QCOMPARE(boxes, 1);
    // The text after the fence is a paragraph again.
    QVERIFY(!blockWith(built.document, QStringLiteral("after"))
                 .blockFormat()
                 .boolProperty(kCodeBlockProperty));
}

void MarkdownBuilderTest::codeBoxIsPainted() {
    // A code block first and last in the document: Qt drops the outer margins of a frame's
    // first and last block, which would cut the box's padding off.
    MarkdownView view;
    view.resize(300, 10);
    view.setSource(QStringLiteral("```\ncode line\n```"));
    view.resize(300, view.heightForWidth(300));
    const QImage image = view.grab().toImage();
    QCOMPARE(view.height(), int(std::ceil(view.document()->size().height())));
    // Inside the box, in the padding left of the text, and near its bottom edge.
    QCOMPARE(QColor(image.pixel(6, image.height() / 2)), theme::markdown::codeBackground);
    QCOMPARE(QColor(image.pixel(150, image.height() - 4)), theme::markdown::codeBackground);
    // The border runs along the top, and the rounded corner leaves the very corner blank.
    QCOMPARE(QColor(image.pixel(150, 0)).rgb() & 0xFFFFFF,
             theme::markdown::border.rgb() & 0xFFFFFF);
    QVERIFY(QColor(image.pixel(0, 0)) != theme::markdown::codeBackground);
}

void MarkdownBuilderTest::tableGridIsPainted() {
    // First and in a quote: Qt drops a frame's outer margins at the document's edges, and a
    // quote moves the table to the right.
    for (const QString& source :
         {QStringLiteral("| 名称 | 数量 |\n|---|--:|\n| 苹果 | 3 |\n| 梨 | 12 |"),
          QStringLiteral("lead\n\n> | 名称 | 数量 |\n> |---|--:|\n> | 苹果 | 3 |\n\nafter")}) {
        MarkdownView view;
        view.resize(320, 10);
        view.setSource(source);
        view.resize(320, view.heightForWidth(320));
        QImage image(view.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        view.render(&image);
        int at = -1;
        for (const MarkdownDecoration& d : view.builder().decorations()) {
            if (d.kind == MarkdownDecoration::Kind::TableGrid)
                at = d.firstPosition;
        }
        QVERIFY(at >= 0);
        QTextCursor cursor(view.document());
        cursor.setPosition(at);
        QTextTable* table = cursor.currentTable();
        QVERIFY(table);
        const auto cellRect = [&](int row, int column) {
            const QRectF text = view.document()->documentLayout()->blockBoundingRect(
                table->cellAt(row, column).firstCursorPosition().block());
            return text.adjusted(-style::cellPaddingH, -style::cellPaddingV, style::cellPaddingH,
                                 style::cellPaddingV);
        };
        const auto isBorder = [&](qreal x, qreal y) {
            return QColor(image.pixel(int(x), int(y))).rgb() ==
                   QColor(theme::markdown::border).rgb();
        };
        const QRectF first = cellRect(1, 0);
        const QRectF second = cellRect(1, 1);
        const qreal midY = first.center().y();
        // The lines at the table's left edge, between the columns and at its right edge.
        QVERIFY(isBorder(first.left(), midY));
        QVERIFY(isBorder(second.left(), midY));
        QVERIFY(isBorder(second.right() - 1, midY));
        // Inside the padding there is none.
        QVERIFY(!isBorder(first.left() + 3, midY));
        QVERIFY(!isBorder(second.left() + 3, midY));
        // The lines above and below the row.
        QVERIFY(isBorder(first.center().x(), first.top()));
        QVERIFY(isBorder(first.center().x(), cellRect(table->rows() - 1, 0).bottom() - 1));
        QVERIFY(!isBorder(first.center().x(), first.top() + 2));
    }
}

void MarkdownBuilderTest::blockAfterATableKeepsItsGap_data() {
    QTest::addColumn<QString>("after");
    QTest::newRow("code") << QStringLiteral("```\nlet x = 1;\n```");
    QTest::newRow("paragraph") << QStringLiteral("合计 15 件。");
    QTest::newRow("quote") << QStringLiteral("> 数据截至周五。");
    QTest::newRow("list") << QStringLiteral("- 苹果\n- 梨");
    QTest::newRow("picture") << QStringLiteral("![](data:image/png;base64,%1)")
                                    .arg(QString::fromLatin1(
                                        testing::pngBytes(40, 24, Qt::black).toBase64()));
    QTest::newRow("table") << QStringLiteral("| 区域 |\n|---|\n| 华东 |");
}

void MarkdownBuilderTest::blockAfterATableKeepsItsGap() {
    // The table's last row stays whole: its bottom line drawn, then the block spacing blank,
    // and only below it what the next block draws (a code box's border, text, a rule).
    QFETCH(QString, after);
    // Blank pixel rows at least under the table's line, whatever the next block draws.
    const int gap = int(style::blockSpacing) - 1;
    MarkdownView view;
    view.resize(320, 10);
    view.setSource(QStringLiteral("| 名称 | 数量 |\n|---|--:|\n| 苹果 | 3 |\n| 梨 | 12 |\n\n") +
                   after);
    QTRY_VERIFY(view.heightForWidth(320) > 0);
    view.resize(320, view.heightForWidth(320));
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    view.render(&image);
    int at = -1;
    for (const MarkdownDecoration& d : view.builder().decorations()) {
        if (d.kind == MarkdownDecoration::Kind::TableGrid && at < 0)
            at = d.firstPosition;
    }
    if (qEnvironmentVariableIsSet("TORVANE_SHOTS_DIR"))
        image.save(qEnvironmentVariable("TORVANE_SHOTS_DIR") + QStringLiteral("/after-table-") +
                   QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
    QTextCursor cursor(view.document());
    cursor.setPosition(at);
    QTextTable* table = cursor.currentTable();
    QVERIFY(table);
    const QRectF lastCell =
        view.document()
            ->documentLayout()
            ->blockBoundingRect(table->cellAt(table->rows() - 1, 0).firstCursorPosition().block())
            .adjusted(-style::cellPaddingH, 0, style::cellPaddingH, style::cellPaddingV);
    // The row's bottom line: the first line under its text, in its left padding.
    const int x = int(lastCell.left()) + 3;
    int bottomLine = int(lastCell.center().y());
    while (bottomLine < image.height() &&
           QColor(image.pixel(x, bottomLine)).rgb() != QColor(theme::markdown::border).rgb())
        ++bottomLine;
    QVERIFY(bottomLine >= int(lastCell.bottom()) - 1 && bottomLine < image.height());
    // Under the line, across the table, only the view's background.
    const QRgb background = image.pixel(x, bottomLine + 1);
    QVERIFY(background != QColor(theme::markdown::border).rgb());
    const auto blankRow = [&](int y) {
        for (int column = x; column < int(lastCell.right()) - 2; ++column) {
            if (image.pixel(column, y) != background)
                return column;
        }
        return -1;
    };
    for (int y = bottomLine + 1; y <= bottomLine + gap; ++y)
        QVERIFY2(blankRow(y) < 0, qPrintable(QStringLiteral("row %1 under the table's line at %2, "
                                                            "column %3")
                                                 .arg(y)
                                                 .arg(bottomLine)
                                                 .arg(blankRow(y))));
}

void MarkdownBuilderTest::quoteHasRuleAndPadding() {
    Built built;
    built.builder.setSource(QStringLiteral("lead\n\n> first\n>\n> second\n\nafter"));
    const QTextBlock first = blockWith(built.document, QStringLiteral("first"));
    const QTextBlock second = blockWith(built.document, QStringLiteral("second"));
    QCOMPARE(first.blockFormat().leftMargin(), 15.0);
    QCOMPARE(first.blockFormat().rightMargin(), 4.0);
    QCOMPARE(first.blockFormat().topMargin(), 6.0 + 4.0);
    QCOMPARE(second.blockFormat().bottomMargin(), 4.0);
    QCOMPARE(blockWith(built.document, QStringLiteral("after")).blockFormat().leftMargin(), 0.0);
    std::vector<MarkdownDecoration> rules;
    for (const auto& d : built.builder.decorations()) {
        if (d.kind == MarkdownDecoration::Kind::QuoteRule)
            rules.push_back(d);
    }
    QCOMPARE(rules.size(), size_t(1));
    QCOMPARE(rules[0].firstPosition, first.position());
    QCOMPARE(rules[0].lastPosition, second.position());
    QCOMPARE(rules[0].x, 0.0);
    QCOMPARE(rules[0].topPad, 4.0);
    QCOMPARE(rules[0].bottomPad, 4.0);
}

void MarkdownBuilderTest::tableIsBuilt() {
    Built built;
    built.builder.setSource(QStringLiteral(
        "intro\n\n| 名称 | 数量 | 备注 |\n|---|:-:|--:|\n| 苹果 | 3 | a |\n| 梨 | 12 |\n"));
    const auto frames = built.document.rootFrame()->childFrames();
    QCOMPARE(frames.size(), 1);
    auto* table = qobject_cast<QTextTable*>(frames.first());
    QVERIFY(table);
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->columns(), 3);
    const QTextTableFormat format = table->format();
    QCOMPARE(format.border(), 0.0); // the view draws the grid
    QCOMPARE(format.topMargin(), 6.0);
    const auto grids =
        std::count_if(built.builder.decorations().begin(), built.builder.decorations().end(),
                      [&](const MarkdownDecoration& d) {
                          return d.kind == MarkdownDecoration::Kind::TableGrid &&
                                 d.firstPosition == table->firstPosition() &&
                                 d.lastPosition == table->lastPosition();
                      });
    QCOMPARE(grids, 1);
    auto cellText = [&](int r, int c) {
        QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
        cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(),
                           QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    QCOMPARE(cellText(0, 0), QStringLiteral("名称"));
    QCOMPARE(cellText(1, 1), QStringLiteral("3"));
    QCOMPARE(cellText(2, 2), QString()); // a short row is filled up
    const QTextTableCellFormat cell = table->cellAt(1, 0).format().toTableCellFormat();
    QCOMPARE(cell.leftPadding(), 9.0);
    QCOMPARE(cell.rightPadding(), 9.0);
    QCOMPARE(cell.topPadding(), 6.0);
    QCOMPARE(cell.bottomPadding(), 6.0);
    QCOMPARE(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    QCOMPARE(table->cellAt(1, 2).firstCursorPosition().blockFormat().alignment() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
}

void MarkdownBuilderTest::rawHtmlStaysText() {
    Built built;
    const QString html = QStringLiteral(
        "<div style=\"color:red\">block</div>\n\ninline <b>bold</b> <img src=\"https://x/y.png\">");
    built.builder.setSource(html);
    const QString plain = built.document.toPlainText();
    QVERIFY2(plain.contains(QStringLiteral("<div style=\"color:red\">block</div>")),
             qPrintable(plain));
    QVERIFY(plain.contains(QStringLiteral("<b>bold</b>")));
    QVERIFY(plain.contains(QStringLiteral("<img src=\"https://x/y.png\">")));
    QVERIFY(built.sources.isEmpty());
    QCOMPARE(fragmentWith(built.document, QStringLiteral("<b>"))->charFormat().font().weight(),
             int(QFont::Normal));
}

void MarkdownBuilderTest::entitiesAreDecoded() {
    Built built;
    built.builder.setSource(
        QStringLiteral("a &amp; b &lt;c&gt; &#x4E2D; &#25991; &unknown; &copy;"));
    QCOMPARE(contentBlocks(built.document).first().text(),
             QStringLiteral("a & b <c> 中 文 &unknown; ©"));
}

void MarkdownBuilderTest::emptyAltImagesAreKept() {
    Built built;
    const QString png = pngDataUri(4, 4, Qt::red);
    built.builder.setSource(QStringLiteral("![](") + png +
                            QStringLiteral(")\n\n![alt](https://h/a.png) ![](x.png)"));
    QCOMPARE(built.sources, (QStringList{png, "https://h/a.png", "x.png"}));
    int objects = 0;
    for (QTextBlock block = built.document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().objectType() == kInlineImageObject)
                objects += it.fragment().length();
        }
    }
    QCOMPARE(objects, 3);
    // The alternative text is not shown.
    QVERIFY(!built.document.toPlainText().contains(QStringLiteral("alt")));
}

void MarkdownBuilderTest::streamingEqualsOneBuild_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tokenSize");
    const QString png = pngDataUri(3, 3, Qt::blue);
    QTest::newRow("paragraphs and headings")
        << "# 标题\n\n第一段 *强调*\n继续\n\n## 小节\n\n第二段 **粗体**。\n"
        << 1;
    QTest::newRow("loose ordered list") << "intro\n\n1. a\n\n2. b\n\n3. c\n\ntail" << 1;
    // Numbered "1." throughout: the list numbers its items itself, so it must stay one list.
    QTest::newRow("loose list of ones") << "1. a\n\n1. b\n\n10. c\n\ntail" << 1;
    QTest::newRow("loose bullet list then other marker") << "- a\n\n- b\n\n+ c\n\n* d\n\nend" << 1;
    QTest::newRow("fence with blank lines") << "```py\na = 1\n\n\nb = 2\n```\n\nafter\n\nmore" << 1;
    QTest::newRow("tilde fence and backtick inside") << "~~~\nx\n\n```\n\ny\n~~~\n\nz" << 1;
    QTest::newRow("fence opened earlier, fence-looking content")
        << "```\n\n```py\n\nstill code\n```\n\nout" << 1;
    QTest::newRow("unclosed fence at the end") << "text\n\n```js\nlet a;\n\nlet b;" << 1;
    QTest::newRow("fence inside a list item")
        << "1. step\n\n   ```\n   code\n\n   more\n   ```\n\n2. next\n\nend" << 1;
    QTest::newRow("table then text")
        << "| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n\n| c |\n|---|\n| 3 |" << 2;
    QTest::newRow("quotes") << "> one\n> two\n\n> > deep\n\nplain\n\n> last" << 1;
    QTest::newRow("thematic breaks") << "a\n\n---\n\nb\n\n***\n\n- x\n\n___\n\nc" << 1;
    QTest::newRow("indented code after blank") << "para\n\n    code\n\n    more code\n\nback" << 1;
    QTest::newRow("setext heading") << "Title\n=====\n\nbody\n\nSub\n---\n\nx" << 1;
    QTest::newRow("crlf") << "a\r\n\r\nb\r\n\r\n- c\r\n\r\nd\r\n" << 1;
    QTest::newRow("inline image paragraph") << "看图：\n\n![](" + png + ")\n\n后文" << 7;
    QTest::newRow("late reference definition")
        << "see [x] and [y][x]\n\nmore\n\n[x]: https://e.com/\n\nend" << 1;
    // A label may go on over the lines of its paragraph, and the parser ends lines at a lone
    // carriage return too.
    QTest::newRow("reference label over two lines")
        << "see [x y]\n\nmore\n\n[x\ny]: https://e.com/\n\nend [x y]" << 1;
    QTest::newRow("reference label over two lines of a quote")
        << "see [x y]\n\nmore\n\n> [x\n> y]: https://e.com/\n\nend [x y]" << 1;
    QTest::newRow("reference definition after a lone carriage return")
        << "see [x]\n\nmore\n\nintro\r\r[x]: https://e.com/\n\nend [x]" << 1;
    QTest::newRow("tasks and empty items") << "- [ ] a\n-\n- [x] b\n\nend" << 1;
    // An empty item, then one after a blank line that a lone carriage return ends: one list.
    QTest::newRow("list items across a lone carriage return") << "*\n\n\r* a\n\nend" << 1;
    // md4c takes "```- b" for the end of the first item's code and the start of the next item:
    // the list has no text before the line, yet began above it.
    QTest::newRow("an item of code only, then one with text") << "- ```\n\n```- b\n\nend" << 1;
    // The settled part ends in an empty block, which starts where the tail does.
    QTest::newRow("empty item before the tail") << "- a\n-\n\nafter\n\nmore\n\nend" << 1;
    QTest::newRow("empty item after a nested quote") << "x\n- > - c\n-\n\nimg\n\nimg2" << 1;
    QTest::newRow("long reply") << longReply(6) << 5;
    // A table at the end keeps its finished rows while it grows.
    const QString rows =
        QStringLiteral("| 区域 | **订单** | 备注 |\n|:--|--:|:-:|\n") +
        QStringLiteral("| 华东 | 120 | `ok` |\n| 华南 | 98 | [链接](https://e.com) |\n")
            .repeated(6);
    QTest::newRow("growing table") << "前言\n\n" + rows << 1;
    QTest::newRow("growing table, a row a token") << rows << 24;
    QTest::newRow("growing table, then text") << rows + "\n结论 *一*\n\n- 甲\n- 乙" << 2;
    QTest::newRow("growing table, then a table") << rows + "\n" + rows << 3;
    QTest::newRow("table, then a line without pipes") << rows + "末行\n\nend" << 1;
    QTest::newRow("table with short rows and an image")
        << "| a | b | c |\n|---|---|---|\n| 1 |\n| ![](" + png + ") | 2 |\n| x | y | z | w |\n"
        << 1;
    // md4c never leaves a bare link that ends at a row's closing pipe; the next row, built
    // after the kept one, must not take the left-open span for its own.
    QTest::newRow("growing table, a link left open in a kept row")
        << "| a |\n|---|\nhttp://e.example|\n~b~ c\n"
        << 1;
    QTest::newRow("growing table in a quote")
        << "> | a | b |\n> |---|---|\n> | 1 | 2 |\n> | 3 | 4 |\n"
        << 1;
    QTest::newRow("growing table in a list")
        << "- | a | b |\n  |---|---|\n  | 1 | 2 |\n  | 3 | 4 |\n"
        << 1;
    QTest::newRow("overlong word") << "intro\n\n" + QString(2100, QLatin1Char('a')) +
                                          "\n\nafter\n\n" + QStringLiteral("aб").repeated(40)
                                   << 50;
    // Past the bound on formatted spans, in paragraphs and in a table that grows row by row (its
    // finished rows keep their spans counted).
    const qsizetype spanBound = markdown_limits::maxDocumentSpans;
    QTest::newRow("spans past the bound")
        << QStringLiteral("`a` **b** *c*\n\n").repeated(spanBound / 3 + 20) << 97;
    QTest::newRow("a table's spans past the bound")
        << "| x | y |\n|---|---|\n" +
               QStringLiteral("| `a` `b` | **c** *d* |\n").repeated(spanBound / 4 + 20)
        << 24;
}

void MarkdownBuilderTest::streamingEqualsOneBuild() {
    QFETCH(QString, text);
    QFETCH(int, tokenSize);
    Built streamed;
    for (qsizetype end = 1; end <= text.size(); end += tokenSize)
        streamed.builder.setSource(text.left(end));
    streamed.builder.setSource(text);
    Built once;
    once.builder.rebuild(text);
    QCOMPARE(streamed.builder.source(), text);
    const QString diff = differences(streamed, once);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(streamed.document.toPlainText(), once.document.toPlainText());
    QCOMPARE(streamed.document.blockCount(), once.document.blockCount());
    QCOMPARE(streamed.builder.wrapsAnywhere(), once.builder.wrapsAnywhere());
    // The same height: nothing is left over from earlier tails.
    streamed.document.setTextWidth(400);
    once.document.setTextWidth(400);
    QCOMPARE(streamed.document.size().height(), once.document.size().height());
}

void MarkdownBuilderTest::streamingCostIsLinear() {
    const QString text = longReply(60);
    QVERIFY(text.size() > 8000);
    Built built;
    const int tokenSize = 4;
    int steps = 0;
    for (qsizetype end = tokenSize; end <= text.size(); end += tokenSize, ++steps)
        built.builder.setSource(text.left(end));
    built.builder.setSource(text);
    // Rebuilding the whole prefix every time would parse about n * steps / 2 characters.
    const qint64 utf8Size = text.toUtf8().size();
    qInfo("parsed %lld of %lld bytes", built.builder.parsedCharacters(), utf8Size);
    QVERIFY2(built.builder.parsedCharacters() < 20 * utf8Size,
             qPrintable(QString::number(built.builder.parsedCharacters())));
    QCOMPARE(built.builder.fullBuilds(), 1);
    QVERIFY(built.builder.settledLength() > text.size() * 9 / 10);
    QVERIFY(steps > 2000);
}

void MarkdownBuilderTest::streamingWithClosedOpenFences() {
    // The shown text of a reply closes a fence that is still open, so each token moves the
    // closing fence: not a pure extension, yet the blocks before the code stay settled.
    const QString text = QStringLiteral("intro\n\n```py\na = 1\n\nb = 2\n```\n\nmiddle\n\n"
                                        "~~~\nraw\n~~~\n\n```\nlast open\n\nstill code");
    Built streamed;
    for (qsizetype end = 1; end <= text.size(); ++end)
        streamed.builder.setSource(stripBase64(text.left(end)));
    Built once;
    once.builder.rebuild(stripBase64(text));
    const QString diff = differences(streamed, once);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(streamed.document.toPlainText(), once.document.toPlainText());
    QCOMPARE(streamed.builder.fullBuilds(), 1);
    QVERIFY(streamed.builder.settledLength() > text.indexOf(QStringLiteral("~~~")));
}

void MarkdownBuilderTest::rewrittenSourceIsBuiltAnew() {
    Built built;
    built.builder.setSource(QStringLiteral("first version\n\nwith two blocks"));
    built.builder.setSource(QStringLiteral("replaced text"));
    QCOMPARE(built.builder.fullBuilds(), 2);
    QCOMPARE(contentBlocks(built.document).size(), 1);
    QCOMPARE(contentBlocks(built.document).first().text(), QStringLiteral("replaced text"));
    // A cut of the streamed text (a hidden <file> block) is a rewrite too.
    built.builder.setSource(QStringLiteral("replaced text\n\nmore"));
    built.builder.setSource(QStringLiteral("replaced"));
    QCOMPARE(built.document.toPlainText().trimmed(), QStringLiteral("replaced"));
}

void MarkdownBuilderTest::referenceDefinitionLaterInTheStream() {
    Built built;
    const QString text =
        QStringLiteral("see [docs]\n\nmore text\n\nand more\n\n[docs]: https://e.com/d\n");
    for (qsizetype end = 1; end <= text.size(); ++end)
        built.builder.setSource(text.left(end));
    const auto link = fragmentWith(built.document, QStringLiteral("docs"));
    QVERIFY(link);
    QVERIFY(link->charFormat().isAnchor());
    QCOMPARE(link->charFormat().anchorHref(), QStringLiteral("https://e.com/d"));
}

void MarkdownBuilderTest::referenceDefinitionInOneStep_data() {
    QTest::addColumn<QString>("shown"); // streamed a character at a time
    QTest::addColumn<QString>("added"); // then in one step
    const QString table = QStringLiteral("| a |\n|---|\n| see [x] |\n| b |\n");
    const QString definition = QStringLiteral("\n[x]: https://e.com/\n");
    // The table grows at the end of the text and keeps its finished rows.
    QTest::newRow("after a growing table") << table << definition;
    QTest::newRow("after a growing table after settled blocks")
        << "intro [x]\n\nmore\n\n" + table << definition;
    QTest::newRow("after settled paragraphs")
        << QStringLiteral("see [x]\n\nmore\n\n") << definition.mid(1);
}

void MarkdownBuilderTest::referenceDefinitionInOneStep() {
    QFETCH(QString, shown);
    QFETCH(QString, added);
    Built streamed;
    for (qsizetype end = 1; end <= shown.size(); ++end)
        streamed.builder.setSource(shown.left(end));
    streamed.builder.setSource(shown + added);
    Built once;
    once.builder.rebuild(shown + added);
    const QString diff = differences(streamed, once);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    const auto link = fragmentWith(streamed.document, QStringLiteral("x"));
    QVERIFY(link);
    QCOMPARE(link->charFormat().anchorHref(), QStringLiteral("https://e.com/"));
}

namespace limits = markdown_limits;

// Tables of 50 columns: one at the cell bound, and as many of those as a document may hold,
// one after the other.
constexpr int kColumns = 50;
constexpr int kFullRows = int(limits::maxTableCells / kColumns); // header included
static_assert(limits::maxTableCells % kColumns == 0);
static_assert(limits::maxDocumentCells % limits::maxTableCells == 0);

QString fullTables(qint64 count) {
    QStringList tables;
    for (qint64 i = 0; i < count; ++i)
        tables.append(markdownTable(kColumns, kFullRows - 1));
    return tables.join(QStringLiteral("\ntext\n\n"));
}

void MarkdownBuilderTest::tablesAreBounded_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tables"); // built; -1: refused as too large
    const qint64 fitting = limits::maxDocumentCells / limits::maxTableCells;
    QTest::newRow("at the column bound") << markdownTable(limits::maxTableColumns, 2) << 1;
    QTest::newRow("a column more") << markdownTable(limits::maxTableColumns + 1, 2) << -1;
    QTest::newRow("at the cell bound") << fullTables(1) << 1;
    QTest::newRow("a row more") << markdownTable(kColumns, kFullRows) << -1;
    // A text of a few hundred characters whose rows are filled up to the header's width.
    QTest::newRow("short rows count as filled up")
        << markdownTable(limits::maxTableColumns,
                         int(limits::maxTableCells / limits::maxTableColumns), 1)
        << -1;
    QTest::newRow("tables at the document bound") << fullTables(fitting) << int(fitting);
    QTest::newRow("one cell more in a table after them")
        << fullTables(fitting) + QStringLiteral("\n") + markdownTable(1, 0) << -1;
    QTest::newRow("in a quote")
        << QStringLiteral("> ") +
               markdownTable(limits::maxTableColumns + 1, 1).replace(u'\n', QStringLiteral("\n> "))
        << -1;
}

void MarkdownBuilderTest::tablesAreBounded() {
    QFETCH(QString, text);
    QFETCH(int, tables);
    Built built;
    if (tables < 0) {
        QVERIFY_THROWS_EXCEPTION(MarkdownTooLarge, built.builder.setSource(text));
        // The next text is built anew.
        built.builder.setSource(QStringLiteral("short"));
        QCOMPARE(built.document.toPlainText().trimmed(), QStringLiteral("short"));
        QCOMPARE(tableCount(built.document), 0);
    } else {
        built.builder.setSource(text);
        QCOMPARE(tableCount(built.document), tables);
    }
}

void MarkdownBuilderTest::textBlocksAreBounded() {
    const qsizetype bound = limits::maxDocumentBlocks;
    const QString paragraphs = QStringLiteral("a\n\n").repeated(bound);
    {
        // At the bound, with a table besides: its cells do not count.
        Built built;
        built.builder.setSource(paragraphs + fullTables(1));
        QCOMPARE(tableCount(built.document), 1);
    }
    {
        Built built;
        QVERIFY_THROWS_EXCEPTION(MarkdownTooLarge,
                                 built.builder.setSource(paragraphs + QStringLiteral("- b")));
    }
    {
        // Streamed: the settled blocks still count when only the tail is built.
        Built built;
        built.builder.setSource(paragraphs);
        QVERIFY(built.builder.settledLength() > paragraphs.size() / 2);
        QVERIFY_THROWS_EXCEPTION(MarkdownTooLarge,
                                 built.builder.setSource(paragraphs + QStringLiteral("b")));
        QCOMPARE(built.builder.fullBuilds(), 1);
    }
    // Refused where the bound is met: the rest of a reply as long as one may be costs next to
    // nothing (the parser calls on after a refusal, and each call failed again, slowly).
    const auto refusalMs = [](const QString& text) {
        Built built;
        const ThreadCpuClock timer;
        try {
            built.builder.setSource(text);
        } catch (const MarkdownTooLarge&) {
            return timer.elapsedMs();
        }
        return qint64(-1); // not refused
    };
    const qint64 nearMs = refusalMs(paragraphs + QStringLiteral("b"));
    const qint64 farMs = refusalMs(QStringLiteral("a\n\n").repeated(kReplyTextLimit / 3));
    QVERIFY2(
        farMs < 2 * nearMs + 50,
        qPrintable(QStringLiteral("%1 ms at the bound, %2 ms far past it").arg(nearMs).arg(farMs)));
}

void MarkdownBuilderTest::streamedTablesCountOnce() {
    const qint64 fitting = limits::maxDocumentCells / limits::maxTableCells;
    const QString full = fullTables(fitting);
    const QString before = fullTables(fitting - 1) + QStringLiteral("\ntext\n\n");
    {
        // The last table streams in: the tail, built again at every step, counts only as it
        // stands now.
        Built built;
        built.builder.setSource(before + markdownTable(kColumns, kFullRows / 2));
        built.builder.setSource(full);
        QCOMPARE(built.builder.fullBuilds(), 1);
        QCOMPARE(tableCount(built.document), int(fitting));
    }
    {
        // The settled tables still count when only the tail is built.
        Built built;
        built.builder.setSource(full);
        QVERIFY(built.builder.settledLength() >= before.size());
        QVERIFY_THROWS_EXCEPTION(
            MarkdownTooLarge,
            built.builder.setSource(full + QStringLiteral("\n\n") + markdownTable(1, 0)));
        QCOMPARE(built.builder.fullBuilds(), 1);
    }
}

// A table streamed in row by row: each step changes the document from the table's last row on,
// never the rows finished before it (they used to be built again at every step).
void MarkdownBuilderTest::growingTableKeepsItsFinishedRows() {
    Built built;
    QString text = QStringLiteral("说明\n\n| 区域 | 订单 |\n|---|--:|\n");
    built.builder.setSource(text);
    built.document.documentLayout(); // changes are reported to a document with a layout
    int changedFrom = -1;
    connect(&built.document, &QTextDocument::contentsChange, this, [&](int from, int, int) {
        changedFrom = changedFrom < 0 ? from : std::min(changedFrom, from);
    });
    for (int row = 1; row <= 30; ++row) {
        QTextTable* table = nullptr;
        for (QTextFrame* frame : built.document.rootFrame()->childFrames())
            table = qobject_cast<QTextTable*>(frame) ? qobject_cast<QTextTable*>(frame) : table;
        const int lastRowStart = table && table->rows() > 1
                                     ? table->cellAt(table->rows() - 1, 0).firstPosition() - 1
                                     : 0;
        changedFrom = -1;
        text += QStringLiteral("| 区域 %1 | %2 |\n").arg(row).arg(row * 7);
        built.builder.setSource(text);
        if (row > 1)
            QVERIFY2(changedFrom >= lastRowStart,
                     qPrintable(QStringLiteral("row %1: changed from %2, the last row starts at %3")
                                    .arg(row)
                                    .arg(changedFrom)
                                    .arg(lastRowStart)));
    }
    Built once;
    once.builder.rebuild(text);
    const QString diff = differences(built, once);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(built.builder.fullBuilds(), 1);
}

void MarkdownBuilderTest::blocksWithoutTextCostLinearTime_data() {
    QTest::addColumn<QString>("unit");
    QTest::newRow("empty quotes") << "> \n\n";
    QTest::newRow("rules") << "***\n\n";
    QTest::newRow("empty headings") << "#\n\n";
}

void MarkdownBuilderTest::blocksWithoutTextCostLinearTime() {
    // Every line after a blank one may start a block; none of these blocks holds text.
    QFETCH(QString, unit);
    const auto buildTime = [&](int repeats) {
        Built built;
        const ThreadCpuClock timer;
        try {
            built.builder.setSource(unit.repeated(repeats) + QStringLiteral("end"));
        } catch (const MarkdownTooLarge&) {
            // past the bound on blocks: refused, which must cost linear time as well
        }
        return timer.elapsedMs();
    };
    buildTime(100); // warm-up
    const qint64 small = buildTime(1500);
    const qint64 large = buildTime(15000);
    // Ten times the text: about ten times the time, not a hundred.
    QVERIFY2(large < 25 * small + 200,
             qPrintable(QStringLiteral("%1 ms, %2 ms").arg(small).arg(large)));
}

void MarkdownBuilderTest::overlongWordsWrapAnywhere_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("anywhere");
    QTest::newRow("a word of 2,000 letters") << QString(2000, QLatin1Char('a')) << false;
    QTest::newRow("a word of 2,001 letters") << QString(2001, QLatin1Char('a')) << true;
    QTest::newRow("letters of two scripts") << QStringLiteral("aб").repeated(20) << true;
    QTest::newRow("digits in right-to-left text") << QStringLiteral("1א").repeated(20) << true;
    QTest::newRow("formats") << QStringLiteral("~1").repeated(40) << true;
    QTest::newRow("in a table cell")
        << "| a |\n|---|\n| " + QStringLiteral("aб").repeated(20) + " |\n"
        << true;
    QTest::newRow("in a quote") << "> " + QString(2500, QLatin1Char('a')) << true;
    QTest::newRow("in code") << "```\n" + QString(2500, QLatin1Char('a')) + "\n```" << true;
    QTest::newRow("16 script changes") << QStringLiteral("aб").repeated(8) << false;
    QTest::newRow("a long link") << "see https://example.com/" + QString(1500, QLatin1Char('x')) +
                                        " here"
                                 << false;
    QTest::newRow("a Chinese paragraph")
        << QStringLiteral("中文段落，没有空格。").repeated(300) << false;
    QTest::newRow("Chinese with English words")
        << QStringLiteral("这是English和中文混排的Qt文本。").repeated(200) << false;
    QTest::newRow("words of two scripts") << QStringLiteral("abc абв ").repeated(500) << false;
    QTest::newRow("formats between spaces")
        << QStringLiteral("*a* **b** `c` ").repeated(300) << false;
    // Text layout breaks Korean at spaces only, not between syllables.
    QTest::newRow("Hangul without spaces") << QString(2001, QChar(0xAC00)) << true;
    QTest::newRow("Hangul between letters") << QStringLiteral("솆wy").repeated(20) << true;
    QTest::newRow("Hangul with a combining mark")
        << QStringLiteral("솆\u0301wy").repeated(20) << true;
    QTest::newRow("a Korean paragraph")
        << QStringLiteral("한국어 문장은 띄어쓰기를 합니다. ").repeated(300) << false;
    QTest::newRow("Korean with English words")
        << QStringLiteral("서버에서 API를 호출하면 JSON으로 답합니다. ").repeated(200) << false;
}

void MarkdownBuilderTest::overlongWordsWrapAnywhere() {
    QFETCH(QString, text);
    QFETCH(bool, anywhere);
    Built built;
    built.builder.setSource(text);
    QCOMPARE(built.builder.wrapsAnywhere(), anywhere);
    QCOMPARE(built.document.defaultTextOption().wrapMode(),
             anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void MarkdownBuilderTest::wrapModeFollowsTheBlocksShown() {
    const QString word = QString(2001, QLatin1Char('a'));
    Built built;
    built.builder.setSource(QStringLiteral("intro\n\n") + word.left(2000));
    QVERIFY(!built.builder.wrapsAnywhere());
    // The word grows in the tail past the bound.
    built.builder.setSource(QStringLiteral("intro\n\n") + word);
    QVERIFY(built.builder.wrapsAnywhere());
    QCOMPARE(built.builder.lastChangeStart(), 0); // every line may have moved
    // It stays settled while the text goes on.
    built.builder.setSource(QStringLiteral("intro\n\n") + word + QStringLiteral("\n\nnext"));
    built.builder.setSource(QStringLiteral("intro\n\n") + word +
                            QStringLiteral("\n\nnext\n\nand more"));
    QVERIFY(built.builder.settledLength() > word.size());
    QVERIFY(built.builder.wrapsAnywhere());
    QCOMPARE(built.builder.fullBuilds(), 1);
    // A text without it wraps at word boundaries again.
    built.builder.setSource(QStringLiteral("intro\n\nshort"));
    QVERIFY(!built.builder.wrapsAnywhere());
    QCOMPARE(built.document.defaultTextOption().wrapMode(),
             QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void MarkdownBuilderTest::overlongWordIsLaidOutQuickly_data() {
    QTest::addColumn<QString>("word");
    QTest::newRow("Latin and Cyrillic") << QStringLiteral("aб").repeated(20000);
    QTest::newRow("Hangul and Latin") << QStringLiteral("솆wy").repeated(20000);
}

void MarkdownBuilderTest::overlongWordIsLaidOutQuickly() {
    // Words of two scripts without a space, at a narrow bubble's width: laid out at word
    // boundaries 40,000 characters of "aб" took some 6 s (the square of the word's length),
    // 60,000 of "솆wy" some 17 s. Counted in the thread's CPU time, which other processes stretch
    // less than the wall clock.
    QFETCH(QString, word);
    Built built;
    const ThreadCpuClock timer;
    built.builder.setSource(word);
    built.document.setTextWidth(120);
    const qreal height = built.document.size().height();
    const qint64 elapsed = timer.elapsedMs();
    QVERIFY(height > 1000);
    // About 0.6 s of CPU here, three times that with the machine's other cores busy.
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
}

void MarkdownBuilderTest::formattedSpansCostAboutAsMuchAsPlainText_data() {
    QTest::addColumn<QString>("unit");
    QTest::newRow("inline code") << "`a` ";
    QTest::newRow("strong") << "**a** ";
    QTest::newRow("emphasis") << "*a* ";
    QTest::newRow("links") << "[a](https://e.example/) ";
}

void MarkdownBuilderTest::formattedSpansCostAboutAsMuchAsPlainText() {
    // A reply as long as one may be, of formatted spans in one paragraph: Qt shapes the run of
    // every span on its own, and laying this out cost 7 to 11 times as much as plain text of the
    // same length (building it 10 to 25 times). Counted in the thread's CPU time, against plain
    // text measured the same way.
    QFETCH(QString, unit);
    const auto layoutCost = [](const QString& text, Built& built) {
        built.builder.setSource(text);
        const ThreadCpuClock timer;
        built.document.setTextWidth(600);
        built.document.documentLayout()->documentSize();
        return timer.elapsedMs();
    };
    const QString plain = QStringLiteral("ab ").repeated(kReplyTextLimit / 3);
    const QString spans = unit.repeated(kReplyTextLimit / unit.size());
    {
        Built warmUp; // fonts
        layoutCost(plain.left(3000) + unit.repeated(100), warmUp);
    }
    Built plainBuilt;
    const qint64 plainMs = layoutCost(plain, plainBuilt);
    Built spansBuilt;
    const qint64 spansMs = layoutCost(spans, spansBuilt);
    qInfo("laid out: plain text in %lld ms, spans in %lld ms", plainMs, spansMs);
    QVERIFY2(spansMs < 3 * plainMs + 30,
             qPrintable(QStringLiteral("plain %1 ms, spans %2 ms").arg(plainMs).arg(spansMs)));
    // Every span's text is shown; the first ones formatted, the last ones as the text between.
    QCOMPARE(spansBuilt.document.toPlainText().count(QLatin1Char('a')),
             kReplyTextLimit / unit.size());
    const QTextBlock block = blockWith(spansBuilt.document, QStringLiteral("a a"));
    QVERIFY(block.isValid());
    std::vector<QTextCharFormat> formats;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        formats.push_back(it.fragment().charFormat());
    QVERIFY(formats.size() > 2);
    QVERIFY(formats[0] != formats[1]);
    QCOMPARE(formats.back(), formats[1]);
}

void MarkdownBuilderTest::formattedSpansKeepFragmentsBounded_data() {
    QTest::addColumn<QString>("text");
    const auto reply = [](const QString& unit) {
        return unit.repeated(kReplyTextLimit / unit.size());
    };
    QTest::newRow("inline code") << reply(QStringLiteral("`a` "));
    QTest::newRow("strong") << reply(QStringLiteral("**a** "));
    QTest::newRow("strike-through") << reply(QStringLiteral("~~a~~ "));
    QTest::newRow("bare links") << reply(QStringLiteral("www.e.example "));
    QTest::newRow("spans in many paragraphs")
        << reply(QStringLiteral("`a` **b** *c* ").repeated(20) + QStringLiteral("\n\n"));
    QTest::newRow("spans in a table")
        << "| x | y |\n|---|---|\n" + QStringLiteral("| `a` **b** | *c* `d` |\n").repeated(1200);
}

void MarkdownBuilderTest::formattedSpansKeepFragmentsBounded() {
    // Qt shapes every run of one format on its own: a reply as long as one may be, made of
    // formatted spans, must not become tens of thousands of runs. Past the bound a span's text
    // takes the format around it, which joins the text before it into one fragment.
    QFETCH(QString, text);
    Built built;
    built.builder.setSource(text);
    qsizetype fragments = 0;
    qsizetype blocks = 0;
    for (QTextBlock block = built.document.begin(); block.isValid(); block = block.next()) {
        ++blocks;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            ++fragments;
    }
    qInfo("%lld fragments in %lld blocks", fragments, blocks);
    QVERIFY2(fragments <= 2 * markdown_limits::maxDocumentSpans + blocks,
             qPrintable(QStringLiteral("%1 fragments in %2 blocks").arg(fragments).arg(blocks)));
}

void MarkdownBuilderTest::unbalancedSpansOfTheParser_data() {
    // md4c 0.4.8 leaves an emphasis it never entered after "[](**)", and enters one it never
    // leaves in "**[](**)*a**".
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("before"); // text of the first paragraph
    QTest::newRow("a leave without an enter") << "a [](**)* b"
                                              << "a  b";
    QTest::newRow("alone") << "[](**)*"
                           << "";
    QTest::newRow("an enter without a leave") << "**[](**)*a**"
                                              << "a*";
    QTest::newRow("in a table cell") << "| [](**)* | *c* |\n|---|---|\n| x | y |"
                                     << "";
    QTest::newRow("in a list item") << "- [](**)* b\n- **c**"
                                    << " b";
}

void MarkdownBuilderTest::unbalancedSpansOfTheParser() {
    QFETCH(QString, text);
    QFETCH(QString, before);
    Built built;
    built.builder.setSource(text + QStringLiteral("\n\nnext"));
    if (!before.isEmpty())
        QCOMPARE(contentBlocks(built.document).first().text(), before);
    // What follows has its own format, whatever the parser left open.
    const auto next = fragmentWith(built.document, QStringLiteral("next"));
    QVERIFY(next);
    QCOMPARE(next->charFormat().fontWeight(), int(QFont::Normal));
    QVERIFY(!next->charFormat().fontItalic());
    QVERIFY(!next->charFormat().isAnchor());
}

QTEST_MAIN(MarkdownBuilderTest)
#include "tst_markdown_builder.moc"
