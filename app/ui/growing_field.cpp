#include "ui/growing_field.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <limits>

namespace torvane {

namespace {

struct FieldLines {
    int count = 0;
    qreal height = 0;
};

FieldLines measure(const QPlainTextEdit& field, int enough) {
    // The plain-text layout gives every block its height in pixels, wrapped lines included.
    QTextDocument* document = field.document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    FieldLines lines{0, qreal(field.fontMetrics().lineSpacing())};
    const auto take = [&](const QTextBlock& block) {
        // The rectangle first: the layout lays a block out only when it is painted or asked
        // for its rectangle, and until then (after a change of width, say) it counts as one
        // line, however long it is.
        const qreal height = layout->blockBoundingRect(block).height();
        const int count = qMax(1, block.layout() ? block.layout()->lineCount() : 1);
        lines.height = qMax(lines.height, height / count);
        return count;
    };
    QTextBlock block = document->firstBlock();
    for (; block.isValid() && lines.count < enough; block = block.next())
        lines.count += take(block);
    // The last block is the tallest line for its height (the layout gives it room below); past
    // `enough` the lines between are not laid out.
    if (block.isValid())
        take(document->lastBlock());
    return lines;
}

} // namespace

int growingFieldHeight(const QPlainTextEdit& field, int maxLines, int frame) {
    const FieldLines lines = measure(field, maxLines);
    return qBound(1, lines.count, maxLines) * qCeil(lines.height) +
           qCeil(2 * field.document()->documentMargin()) + frame;
}

int fieldLineCount(const QPlainTextEdit& field) {
    return measure(field, std::numeric_limits<int>::max()).count;
}

} // namespace torvane
