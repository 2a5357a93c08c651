#include "workbench/message_body/text_selection.h"

#include "workbench/message_body/document_band.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <optional>

namespace torvane {

namespace {

// How far above and below a point a block is looked for when the point lies between blocks
// (the spacing between blocks and the padding of code boxes and cells are smaller).
constexpr qreal kReach = 40;

qreal distance(qreal value, qreal from, qreal to) {
    if (value < from)
        return from - value;
    if (value > to)
        return value - to;
    return 0;
}

// The table cell that holds the block, if any: its table and row.
std::optional<std::pair<const QTextTable*, int>> cellOf(const QTextBlock& block) {
    const QTextCursor cursor(block);
    const QTextTable* table = cursor.currentTable();
    if (!table)
        return std::nullopt;
    return std::pair{table, table->cellAt(block.position()).row()};
}

// The empty blocks that MarkdownDocumentBuilder puts at either end and before tables: they take
// no height, and their lines overlap the next block.
bool takesNoSpace(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    return format.lineHeightType() == QTextBlockFormat::FixedHeight && format.lineHeight() == 0;
}

} // namespace

int TextSelection::positionAt(const QPointF& point) const {
    const QTextDocument& document = *document_;
    if (document.isEmpty())
        return 0;
    // The nearest block: first by height, then across (cells of one table row stand side by
    // side).
    QTextBlock nearest;
    QRectF nearestRect;
    qreal bestY = 0;
    qreal bestX = 0;
    forEachBlockIn(document, point.y() - kReach, point.y() + kReach,
                   [&](const QTextBlock& block, const QRectF& rect) {
                       if (takesNoSpace(block))
                           return;
                       const qreal dy = distance(point.y(), rect.top(), rect.bottom());
                       const qreal dx = distance(point.x(), rect.left(), rect.right());
                       if (!nearest.isValid() || dy < bestY || (dy == bestY && dx < bestX)) {
                           nearest = block;
                           nearestRect = rect;
                           bestY = dy;
                           bestX = dx;
                       }
                   });
    if (!nearest.isValid()) {
        // Far above or below every block.
        if (point.y() < document.documentLayout()->blockBoundingRect(document.firstBlock()).top())
            return 0;
        return document.characterCount() - 1;
    }
    const QTextLayout* layout = nearest.layout();
    if (!layout || layout->lineCount() == 0)
        return nearest.position();
    // The block's lines are drawn relative to its rect (see drawDocumentBand()).
    const QPointF origin = nearestRect.topLeft();
    QTextLine line = layout->lineAt(0);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine candidate = layout->lineAt(i);
        if (origin.y() + candidate.y() > point.y())
            break;
        line = candidate;
    }
    return nearest.position() + line.xToCursor(point.x() - origin.x());
}

void TextSelection::begin(const QPointF& point) {
    anchor_ = position_ = positionAt(point);
}

void TextSelection::extendTo(const QPointF& point) {
    position_ = positionAt(point);
}

void TextSelection::selectWordAt(const QPointF& point) {
    QTextCursor cursor(document_);
    cursor.setPosition(positionAt(point));
    cursor.select(QTextCursor::WordUnderCursor);
    anchor_ = cursor.anchor();
    position_ = cursor.position();
}

void TextSelection::keepWithin(int characterCount) {
    const int last = std::max(0, characterCount - 1);
    anchor_ = std::min(anchor_, last);
    position_ = std::min(position_, last);
}

QString TextSelection::text() const {
    QString out;
    if (isEmpty())
        return out;
    const int from = start();
    const int to = end();
    QTextBlock previous;
    for (QTextBlock block = document_->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        if (takesNoSpace(block))
            continue;
        if (previous.isValid()) {
            const auto before = cellOf(previous);
            out += before && before == cellOf(block) ? QLatin1Char('\t') : QLatin1Char('\n');
        }
        const int first = std::max(from, block.position()) - block.position();
        const int last = std::min(to, block.position() + block.length() - 1) - block.position();
        out += block.text().mid(first, std::max(0, last - first));
        previous = block;
    }
    out.remove(QChar::ObjectReplacementCharacter); // pictures
    out.remove(QChar(0x200B));                     // where plain text may break an overlong word
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    out.replace(QChar::Nbsp, QLatin1Char(' '));
    return out;
}

QList<QTextLayout::FormatRange> TextSelection::rangesIn(const QTextBlock& block,
                                                        const QTextCharFormat& format) const {
    if (isEmpty())
        return {};
    // A block's length counts its line break: a selection that goes on past the text takes it.
    const int from = std::max(start(), block.position());
    const int to = std::min(end(), block.position() + block.length());
    if (to <= from)
        return {};
    QTextLayout::FormatRange range;
    range.start = from - block.position();
    range.length = to - from;
    range.format = format;
    return {range};
}

QRectF TextSelection::area(int from, int to) const {
    QRectF out;
    QAbstractTextDocumentLayout* layout = document_->documentLayout();
    for (QTextBlock block = document_->findBlock(from); block.isValid(); block = block.next()) {
        out |= layout->blockBoundingRect(block);
        if (block.position() + block.length() > to)
            break;
    }
    return out;
}

} // namespace torvane
