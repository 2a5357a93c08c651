#pragma once

#include <QColor>
#include <QRectF>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>

class QPainter;
class QTextDocument;

namespace torvane {

// Qt's document layout finds what to draw, and what lies at a point, by walking the document
// from its start: on a long reply that walk costs more on every paint than drawing what shows.
// These find the blocks of a horizontal band by bisection over the document's top-level items
// (the blocks of the root frame and the tables in it), which stand one below the other in
// document order. The document must be laid out.

// Calls `visit` with every block, in document order, whose rect meets [top, bottom]
// (document coordinates), and that rect.
void forEachBlockIn(const QTextDocument& document, qreal top, qreal bottom,
                    const std::function<void(const QTextBlock&, const QRectF&)>& visit);

// Draws what of the document meets `clip` as QAbstractTextDocumentLayout::draw() does for
// documents without a cursor, block or cell backgrounds, lists or frame borders (what
// MarkdownDocumentBuilder makes): the text of each block, its character formats and its inline
// objects, in `text` where the characters have no colour of their own. `selected`, when given,
// names the parts of a block drawn as selected.
using SelectedRanges = std::function<QList<QTextLayout::FormatRange>(const QTextBlock&)>;
void drawDocumentBand(QPainter& painter, const QTextDocument& document, const QRectF& clip,
                      const QColor& text, const SelectedRanges& selected = {});

} // namespace torvane
