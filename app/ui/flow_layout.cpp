/*
 * A QLayout that places its items left to right and starts a new row when the next item would pass
 * the right edge. doLayout walks the items for both jobs. heightForWidth runs it in the Measure
 * pass on a zero-height rect to learn the height a width needs, and setGeometry runs it in the
 * Place pass to move the items. The layout owns its items and deletes the ones still in it when
 * destroyed.
 */
#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace torvane {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , hSpacing_(hSpacing)
    , vSpacing_(vSpacing) {
    // No margins unless set later; the spacings come from the constructor.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt returns items until the list is empty, then null ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    // The items after it move up, so the geometry must be computed again.
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    // Never expands: items keep their size hints, and spare width stays empty at each row's end.
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return doLayout(QRect(0, 0, width, 0), Pass::Measure);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The largest minimum of any item, since any item may end up alone on its row.
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row of everything: the width it would like; the height follows from heightForWidth.
    int width = 0;
    int height = 0;
    for (int i = 0; i < items_.size(); ++i) {
        const QSize hint = items_.at(i)->sizeHint();
        // Spacing only between items, never before the first.
        width += hint.width() + (i > 0 ? hSpacing_ : 0);
        height = qMax(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, Pass::Place);
}

int FlowLayout::doLayout(const QRect& rect, Pass pass) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    bool any = false;
    for (QLayoutItem* item : items_) {
        // Hidden items take neither room nor spacing.
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the row is narrowed to it, as far as it can be.
        if (hint.width() > area.width())
            hint.setWidth(std::max(area.width(), item->minimumSize().width()));
        // Wrap unless the item is the first of its row (an item wider than the row stays alone).
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            // QRect::right() is inclusive, so right() + 1 is the first column past the area.
            // Example: width 100, items 60 wide, spacing 10: the first sits at x 0, the second
            // would end at 130, so it moves to x 0 on the next row.
            x = area.x();
            y += rowHeight + vSpacing_;
            rowHeight = 0;
        }
        if (pass == Pass::Place)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + hSpacing_;
        rowHeight = qMax(rowHeight, hint.height());
        any = true;
    }
    // From the area's top to the bottom of the last row; with no visible item only the margins
    // remain.
    const int used = any ? y + rowHeight - area.y() : 0;
    return used + margins.top() + margins.bottom();
}

} // namespace torvane
