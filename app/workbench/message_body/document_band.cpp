#include "workbench/message_body/document_band.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

namespace torvane {

namespace {

// The frame right below the root that holds `position` (a table), or none.
const QTextFrame* topLevelFrameAt(const QTextDocument& document, int position) {
    const QTextFrame* root = document.rootFrame();
    const QTextFrame* frame = document.frameAt(position);
    if (!frame || frame == root)
        return nullptr;
    while (frame->parentFrame() && frame->parentFrame() != root)
        frame = frame->parentFrame();
    return frame;
}

// The rect of the top-level item that holds the block.
QRectF topLevelRect(const QTextDocument& document, const QTextBlock& block) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (const QTextFrame* frame = topLevelFrameAt(document, block.position()))
        return layout->frameBoundingRect(const_cast<QTextFrame*>(frame));
    return layout->blockBoundingRect(block);
}

// The first block whose top-level item reaches down to `y` (the last block when none does).
QTextBlock firstBlockReaching(const QTextDocument& document, qreal y) {
    int low = 0;
    int high = document.blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (topLevelRect(document, document.findBlockByNumber(middle)).bottom() < y)
            low = middle + 1;
        else
            high = middle;
    }
    return document.findBlockByNumber(low);
}

} // namespace

void forEachBlockIn(const QTextDocument& document, qreal top, qreal bottom,
                    const std::function<void(const QTextBlock&, const QRectF&)>& visit) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (QTextBlock block = firstBlockReaching(document, top); block.isValid();
         block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        if (rect.top() > bottom) {
            // Below the band: so is everything after it, unless a later cell of its table
            // starts higher (a cell of several blocks beside one of a single block).
            if (!topLevelFrameAt(document, block.position()))
                break;
            continue;
        }
        if (rect.bottom() >= top)
            visit(block, rect);
    }
}

void drawDocumentBand(QPainter& painter, const QTextDocument& document, const QRectF& clip,
                      const QColor& text, const SelectedRanges& selected) {
    painter.save();
    painter.setPen(text);
    forEachBlockIn(
        document, clip.top(), clip.bottom(), [&](const QTextBlock& block, const QRectF& rect) {
            const QTextLayout* layout = block.layout();
            // A block's lines are placed relative to its layout's position.
            layout->draw(&painter, rect.topLeft() - layout->position(),
                         selected ? selected(block) : QList<QTextLayout::FormatRange>(), clip);
        });
    painter.restore();
}

} // namespace torvane
