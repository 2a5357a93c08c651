/*
 * A scrolled column of fixed-height sidebar rows that builds widgets only for the rows near the
 * viewport. setRows stores the rows and their keys, updateRange sizes the scroll bar to rows ×
 * kRowHeight, and placeRows lays out the rows from the first to the last visible one, plus
 * kSpareRows on each side. placeRows runs again on every scroll and resize. Widgets are held by
 * row key: a row still in the window keeps its widget, newly visible rows reuse widgets of rows
 * that left, and surplus widgets are deleted. Left clicks map a y position to a row index, while
 * arrows and Return are passed on through keyPressed for the receiver to act on.
 */
#include "workbench/sidebar/sidebar_row_list.h"

#include "workbench/sidebar/sidebar_row_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

namespace torvane {

namespace {
// Row geometry here and the row widget's fixed height share this one value, so index × kRowHeight
// is a row's top in content coordinates.
constexpr int kRowHeight = SidebarRowView::kHeight;
// Rows built beyond each edge of the viewport, so a small scroll shows built rows.
constexpr int kSpareRows = 2;
} // namespace

SidebarRowList::SidebarRowList(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("sidebarRows"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A wheel or arrow step scrolls a third of a row (62 / 3 = 20 px).
    verticalScrollBar()->setSingleStep(kRowHeight / 3);
    viewport()->setAutoFillBackground(false);
}

// Keys are rebuilt before placeRows, which looks widgets up by keys_. updateRange runs first so
// the scroll value placeRows reads is already clamped to the new range.
void SidebarRowList::setRows(QList<SidebarRow> rows, int navIndex) {
    rows_ = std::move(rows);
    navIndex_ = navIndex;
    keys_ = sidebarRowKeys(rows_);
    updateRange();
    placeRows();
}

bool SidebarRowList::isHighlighted(int index) const {
    if (index < 0 || index >= rows_.size())
        return false;
    // With navIndex_ 3, only row 3 is highlighted, whatever the selected flags say. With -1, each
    // row whose selected flag is set is highlighted.
    return navIndex_ < 0 ? rows_.at(index).selected : index == navIndex_;
}

SidebarRowView* SidebarRowList::rowWidget(int index) const {
    if (index < 0 || index >= keys_.size())
        return nullptr;
    // widgets_ holds only the rows placeRows last built, so a row outside that window gives null.
    return widgets_.value(keys_.at(index));
}

QRect SidebarRowList::rowRect(int index) const {
    // Content y minus the scroll offset: row 5 with the list scrolled by 100 starts at 5 × 62 -
    // 100 = 210.
    return QRect(0, index * kRowHeight - verticalScrollBar()->value(), viewport()->width(),
                 kRowHeight);
}

void SidebarRowList::scrollRowIntoView(const QString& key) {
    QPointer<SidebarRowList> self(this);
    // The key is looked up when the timer fires, so rows set after this call decide the index. The
    // QPointer makes the callback do nothing if the list was destroyed in the meantime.
    QTimer::singleShot(0, this, [self, key] {
        if (!self)
            return;
        const int index = int(self->keys_.indexOf(key));
        if (index < 0)
            return;
        QScrollBar* bar = self->verticalScrollBar();
        // Centres the row: row 10 in a 300 px viewport gives 620 + 31 - 150 = 501, then clamped to
        // the bar's range.
        const int middle = index * kRowHeight + kRowHeight / 2 - self->viewport()->height() / 2;
        const int target = std::clamp(middle, bar->minimum(), bar->maximum());
        // A running scroll animation is stopped so two animations do not drive the bar at once.
        if (self->scrolling_)
            self->scrolling_->stop();
        // Animating the bar's value makes Qt call scrollContentsBy, so rows are rebuilt on each
        // frame of the animation.
        auto* animation = new QPropertyAnimation(bar, "value", self);
        animation->setDuration(kScrollMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(target);
        self->scrolling_ = animation;
        // DeleteWhenStopped frees the animation when it ends or is stopped, and scrolling_ then
        // reads null.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void SidebarRowList::updateRange() {
    const int content = int(rows_.size()) * kRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    // With 10 rows (620 px) in a 400 px viewport, the range is 0..220. Content shorter than the
    // viewport gives 0..0.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void SidebarRowList::placeRows() {
    const int offset = verticalScrollBar()->value();
    const int first = std::max(0, offset / kRowHeight - kSpareRows);
    // Scrolled to 130 in a 300 px viewport: first = max(0, 2 - 2) = 0 and last = 430 / 62 + 2 = 8,
    // capped at the last row. With no rows, last is -1 and both loops are skipped, so every widget
    // is freed.
    const int last =
        std::min(int(rows_.size()) - 1, (offset + viewport()->height()) / kRowHeight + kSpareRows);
    // A row still in view keeps its own widget; rows that came into view take the widgets of
    // rows that left it (a search or a reload that reorders builds none).
    QHash<QString, SidebarRowView*> kept;
    QList<int> incoming;
    for (int i = first; i <= last; ++i) {
        // take removes the entry, so after this loop widgets_ holds only widgets of rows that left
        // the window.
        if (SidebarRowView* view = widgets_.take(keys_.at(i)))
            kept.insert(keys_.at(i), view);
        else
            incoming.append(i);
    }
    QList<SidebarRowView*> free = widgets_.values();
    widgets_.clear();
    for (int i : std::as_const(incoming)) {
        SidebarRowView* view = nullptr;
        if (!free.isEmpty()) {
            // A reused widget is handed a different row, and setRow refills it in place.
            view = free.takeLast();
        } else {
            view = new SidebarRowView(viewport());
            ++made_;
        }
        kept.insert(keys_.at(i), view);
    }
    for (int i = first; i <= last; ++i) {
        SidebarRowView* view = kept.value(keys_.at(i));
        // setRow returns early when the row and its highlight are unchanged, so rows that stayed
        // put cost little.
        view->setRow(rows_.at(i), isHighlighted(i));
        view->setGeometry(0, i * kRowHeight - offset, viewport()->width(), kRowHeight);
        view->show();
    }
    // Widgets no row needs now.
    qDeleteAll(free);
    // From here widgets_ holds exactly the rows first..last.
    widgets_ = std::move(kept);
}

void SidebarRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    placeRows();
}

// The deltas are ignored: every built row is repositioned from the scroll value instead of being
// moved by the delta.
void SidebarRowList::scrollContentsBy(int, int) {
    placeRows();
}

void SidebarRowList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // The click's y in content coordinates, so that dividing by the row height gives the row
    // index.
    const int y = int(event->position().y()) + verticalScrollBar()->value();
    const int index = y / kRowHeight;
    // A click below the last row emits nothing.
    if (y >= 0 && index < rows_.size())
        emit rowClicked(index);
}

void SidebarRowList::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter is treated as Return, so receivers see one key.
    const int key = event->key() == Qt::Key_Enter ? int(Qt::Key_Return) : event->key();
    if (key != Qt::Key_Down && key != Qt::Key_Up && key != Qt::Key_Return)
        return QAbstractScrollArea::keyPressEvent(event);
    // A held key counts once: only the press moves the highlight (nor does it scroll).
    if (event->isAutoRepeat())
        return;
    bool handled = false;
    emit keyPressed(key, &handled);
    // An unhandled key is ignored, so it propagates to the parent widget.
    if (!handled)
        event->ignore();
}

} // namespace torvane
