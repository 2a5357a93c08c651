#pragma once

#include <QObject>
#include <QPoint>

class QScrollArea;

namespace torvane {

// Drag scrolling of a scroll area: a press of the left button (a mouse, or a touch or stylus
// that the system turns into one) on a part of the page that takes no press itself, then a move
// beyond the drag distance, scrolls the page along with the pointer until the release. Text
// that can be selected takes its presses, so a drag there still selects. Lives as long as the
// scroll area.
class DragScroll : public QObject {
    Q_OBJECT
public:
    explicit DragScroll(QScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* area_; // its parent
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressAt_;     // global position of the press
    int pressValue_ = 0; // scroll bar value at the press
};

} // namespace torvane
