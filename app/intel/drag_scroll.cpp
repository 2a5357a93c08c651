/*
 * Turns left-button drags on a scroll area's viewport into vertical scrolling, through an event
 * filter the constructor installs on the viewport. A press records where it began and the scroll
 * value at that moment. Moves past the system drag distance scroll by the pointer's offset from
 * that press. The release ends the drag and restores the cursor.
 */
#include "intel/drag_scroll.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace torvane {

DragScroll::DragScroll(QScrollArea* area)
    : QObject(area)
    , area_(area) {
    area->viewport()->installEventFilter(this);
}

bool DragScroll::eventFilter(QObject* watched, QEvent* event) {
    // Only the pointer's events are looked at: the others come also while the area is being
    // taken down.
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
         type != QEvent::MouseButtonRelease) ||
        watched != area_->viewport())
        return QObject::eventFilter(watched, event);
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            break;
        // A new press clears any drag state left from an earlier press whose release never came
        // here.
        pressed_ = true;
        dragging_ = false;
        pressAt_ = press->globalPosition().toPoint();
        pressValue_ = area_->verticalScrollBar()->value();
        return true; // the moves come here too
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (!pressed_ || !(move->buttons() & Qt::LeftButton))
            break;
        // Offsets are measured from the press, not from the last move: pressed at y 300 with value
        // 120, a pointer at y 260 gives moved.y -40 and sets the value to 160.
        const QPoint moved = move->globalPosition().toPoint() - pressAt_;
        if (!dragging_ && moved.manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            area_->viewport()->setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_)
            area_->verticalScrollBar()->setValue(pressValue_ - moved.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!pressed_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        pressed_ = false;
        if (dragging_)
            area_->viewport()->unsetCursor();
        dragging_ = false;
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace torvane
