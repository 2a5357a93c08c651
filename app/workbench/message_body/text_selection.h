#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <algorithm>

class QTextBlock;
class QTextCharFormat;
class QTextDocument;

namespace torvane {

// A range of selected text in a laid-out document, chosen with the mouse: a press puts both
// ends at a point, a drag moves one end, a double click takes the word at a point. Points and
// rects are in document coordinates. Finding the place under a point looks only at the blocks
// around it (a long reply has thousands), as painting does (document_band.h).
class TextSelection {
public:
    explicit TextSelection(QTextDocument* document)
        : document_(document) {}

    bool isEmpty() const { return anchor_ == position_; }
    int start() const { return std::min(anchor_, position_); }
    int end() const { return std::max(anchor_, position_); }

    void clear() { anchor_ = position_ = 0; }
    // Both ends at the place under `point`.
    void begin(const QPointF& point);
    // The moving end to the place under `point`.
    void extendTo(const QPointF& point);
    // The word under `point`.
    void selectWordAt(const QPointF& point);
    // After the document changed: both ends inside a document of `characterCount` characters.
    void keepWithin(int characterCount);

    // The selected text as plain text: blocks on lines of their own, table cells of one row
    // separated by tabs, pictures left out.
    QString text() const;
    // The selected part of a block, drawn in `format` (for QTextLayout::draw); a selection that
    // goes on past the block's end includes its line break.
    QList<QTextLayout::FormatRange> rangesIn(const QTextBlock& block,
                                             const QTextCharFormat& format) const;
    // Where the text from `from` to `to` is drawn: the rects of its blocks, joined.
    QRectF area(int from, int to) const;

private:
    int positionAt(const QPointF& point) const;

    QTextDocument* document_;
    int anchor_ = 0;
    int position_ = 0;
};

} // namespace torvane
