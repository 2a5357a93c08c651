#pragma once

// Mouse work on drawn text for tests: where a character of a laid-out document is drawn, and a
// drag of the left button from one point of a widget to another, as the window system sends it.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace torvane::testing {

// The middle of the line at text position `position`, just right of where that character
// starts (the document is laid out and drawn at the widget's origin).
inline QPoint pointAtPosition(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    const QTextLayout* layout = block.layout();
    const QPointF origin = document.documentLayout()->blockBoundingRect(block).topLeft();
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    const qreal x = line.cursorToX(position - block.position());
    return QPointF(origin.x() + x + 1, origin.y() + line.y() + line.height() / 2).toPoint();
}

// Where the first `text` of the document starts, or ends.
inline QPoint pointAtText(const QTextDocument& document, const QString& text, bool end = false) {
    const int at = int(document.toPlainText().indexOf(text));
    return pointAtPosition(document, end ? at + int(text.size()) : at);
}

// Presses the left button at `from`, moves to `to` in a few steps with it held, releases it.
inline void dragLeft(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

} // namespace torvane::testing
