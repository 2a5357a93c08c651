#include "ui/growing_field.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace torvane {

namespace {

struct FieldLines {
    int count = 0;
    qreal height = 0;
};

FieldLines measure(const QPlainTextEdit& field) {
    // The plain-text layout gives every block its height in pixels, wrapped lines included.
    QTextDocument* document = field.document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    FieldLines lines{0, qreal(field.fontMetrics().lineSpacing())};
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        const int count = qMax(1, block.layout() ? block.layout()->lineCount() : 1);
        lines.count += count;
        lines.height = qMax(lines.height, layout->blockBoundingRect(block).height() / count);
    }
    return lines;
}

} // namespace

int growingFieldHeight(const QPlainTextEdit& field, int maxLines, int frame) {
    const FieldLines lines = measure(field);
    return qBound(1, lines.count, maxLines) * qCeil(lines.height) +
           qCeil(2 * field.document()->documentMargin()) + frame;
}

int fieldLineCount(const QPlainTextEdit& field) {
    return measure(field).count;
}

} // namespace torvane
