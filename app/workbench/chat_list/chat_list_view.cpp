#include "workbench/chat_list/chat_list_view.h"

#include "ui/content_grew_event.h"
#include "ui/theme.h"
#include "workbench/chat_list/chat_widgets.h"
#include "workbench/message_body/active_selection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

namespace torvane {

ChatListView::ChatListView(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("chatList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A click anywhere in the list that no item widget takes for itself gives the list the
    // keyboard (the arrow keys scroll it); the click itself goes on to its target.
    setFocusPolicy(Qt::ClickFocus);
    // An opaque viewport lets scrolling move the pixels already drawn and paint only the strip
    // that comes into view. It paints its own background (paintEvent): a palette set here is
    // replaced when a style sheet above polishes the viewport.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    tops_.append(0);
    idleBuild_.setSingleShot(true);
    idleBuild_.setInterval(0);
    connect(&idleBuild_, &QTimer::timeout, this, [this] {
        idlePass_ = true;
        layoutNow();
        idlePass_ = false;
    });
    background_ = theme::chat::background;
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(48);
    styleScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { emit offsetChanged(); });
    // Qt moves the focus from a push button to the next widget of the window on an arrow key,
    // which in the list is a button of another message: on a button of an item the arrow keys
    // act on the list instead (Tab still moves the focus).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        auto* button = qobject_cast<QAbstractButton*>(now);
        if (button == focusedButton_)
            return;
        if (focusedButton_)
            focusedButton_->removeEventFilter(this);
        focusedButton_ = button && viewport()->isAncestorOf(button) ? button : nullptr;
        if (focusedButton_)
            focusedButton_->installEventFilter(this);
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { emit extentChanged(); });
}

void ChatListView::styleScrollBar() {
    // A flat bar: it repaints on every scroll step, and the default style's gradients, drawn
    // down its whole height, cost more than the strip of rows that comes into view.
    verticalScrollBar()->setStyleSheet(theme::styleSheet(
        QStringLiteral(
            "QScrollBar:vertical { background: %1; width: 10px; margin: 0; border: none; }"
            "QScrollBar::handle:vertical { background: %2; border-radius: 3px; "
            "min-height: 32px; margin: 2px 2px; }"
            "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed "
            "{ background: %3; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical "
            "{ height: 0; border: none; background: none; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"),
        {background_, theme::chat::scrollHandle, theme::chat::scrollHandleHover}));
}

void ChatListView::setInsets(const QMargins& insets, int spacing) {
    insets_ = insets;
    spacing_ = std::max(0, spacing);
    heightsWidth_ = -1;
    layoutNow();
}

void ChatListView::setBackground(const QColor& colour) {
    background_ = colour;
    styleScrollBar();
    viewport()->update();
}

ChatListView::~ChatListView() {
    if (paintedWindow_)
        paintedWindow_->removeEventFilter(this);
    stopAnimation();
    for (Live& live : live_)
        live.widget->removeEventFilter(this);
}

void ChatListView::setSource(ChatListSource* source) {
    source_ = source;
    reset();
}

void ChatListView::reset() {
    stopAnimation();
    const QList<ListItemKey> keys = live_.keys();
    for (const ListItemKey& key : keys)
        drop(key);
    measured_.clear();
    dirty_.clear();
    keys_.clear();
    heights_.clear();
    tops_ = {0};
    heightsWidth_ = -1;
    settingRange_ = true;
    verticalScrollBar()->setValue(0);
    settingRange_ = false;
    placedOffset_ = 0;
    itemsChanged();
}

void ChatListView::itemsChanged(Place place) {
    std::optional<QPair<ListItemKey, int>> shown;
    if (place == Place::firstShown && offset() > 0 && !heights_.isEmpty() &&
        heights_.size() == keys_.size()) {
        const int first = indexAt(offset());
        shown = QPair<ListItemKey, int>{keys_[first], offset() - (insets_.top() + tops_[first])};
    }
    keys_.clear();
    QHash<ListItemKey, int> indexOf;
    const int n = source_ ? source_->itemCount() : 0;
    keys_.reserve(n);
    indexOf.reserve(n);
    for (int i = 0; i < n; ++i) {
        keys_.append(source_->itemKey(i));
        indexOf.insert(keys_.last(), i);
    }
    for (auto it = measured_.begin(); it != measured_.end();) {
        if (indexOf.contains(it.key()))
            ++it;
        else
            it = measured_.erase(it);
    }
    const QList<ListItemKey> liveKeys = live_.keys();
    for (const ListItemKey& key : liveKeys) {
        const auto found = indexOf.constFind(key);
        if (found == indexOf.constEnd()) {
            drop(key);
            continue;
        }
        Live& live = live_[key];
        live.index = *found;
        const quint64 version = source_->itemVersion(live.index);
        if (version == live.version)
            continue;
        if (!source_->updateItem(live.widget, live.index)) {
            drop(key);
            continue;
        }
        live.version = version;
        dirty_.insert(live.widget);
    }
    keepShown_.reset();
    if (shown) {
        const auto found = indexOf.constFind(shown->first);
        if (found != indexOf.constEnd())
            keepShown_ = QPair<int, int>{*found, shown->second};
    }
    heightsWidth_ = -1;
    layoutNow();
}

void ChatListView::itemsUpdated(const QList<int>& indexes) {
    if (!source_)
        return;
    for (const int index : indexes) {
        if (index < 0 || index >= keys_.size())
            continue;
        const auto it = live_.find(keys_[index]);
        if (it == live_.end())
            continue; // measured again when it is built
        const quint64 version = source_->itemVersion(index);
        if (version == it->version)
            continue;
        if (!source_->updateItem(it->widget, index)) {
            drop(keys_[index]);
        } else {
            it->version = version;
            dirty_.insert(it->widget);
        }
    }
    scheduleLayout();
}

int ChatListView::contentWidth() const {
    return std::max(0, viewport()->width() - insets_.left() - insets_.right());
}

int ChatListView::viewportHeight() const {
    return viewport()->height();
}

int ChatListView::contentHeight() const {
    return tops_.last() + insets_.top() + insets_.bottom();
}

int ChatListView::offset() const {
    return verticalScrollBar()->value();
}

int ChatListView::maxOffset() const {
    return std::max(0, contentHeight() - viewportHeight());
}

void ChatListView::setOffset(int offset) {
    stopAnimation();
    verticalScrollBar()->setValue(std::clamp(offset, 0, maxOffset()));
}

void ChatListView::animateTo(std::function<int()> target, int durationMs,
                             const QEasingCurve& curve) {
    stopAnimation();
    animationFrom_ = offset();
    animationTarget_ = std::move(target);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(curve);
    QVariantAnimation* animation = animation_;
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, animation](const QVariant& v) {
                if (animation != animation_)
                    return;
                const int to = animationTarget_();
                const double t = v.toDouble();
                verticalScrollBar()->setValue(std::clamp(
                    int(std::lround(animationFrom_ + (to - animationFrom_) * t)), 0, maxOffset()));
            });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        if (animation != animation_)
            return;
        verticalScrollBar()->setValue(std::clamp(animationTarget_(), 0, maxOffset()));
        animation_ = nullptr;
        animation->deleteLater();
    });
    animation->start();
}

bool ChatListView::isAnimating() const {
    return animation_ != nullptr;
}

void ChatListView::stopAnimation() {
    if (!animation_)
        return;
    QVariantAnimation* animation = animation_;
    animation_ = nullptr;
    animation->stop();
    animation->deleteLater();
}

QWidget* ChatListView::itemWidget(int index) const {
    if (index < 0 || index >= keys_.size())
        return nullptr;
    const auto it = live_.constFind(keys_[index]);
    return it == live_.constEnd() ? nullptr : it->widget;
}

QList<QWidget*> ChatListView::liveWidgets() const {
    QList<QWidget*> out;
    for (const Live& live : live_)
        out.append(live.widget);
    return out;
}

QRect ChatListView::itemRect(int index) const {
    if (index < 0 || index >= heights_.size())
        return {};
    return QRect(insets_.left(), insets_.top() + tops_[index], contentWidth(), heights_[index]);
}

void ChatListView::setCornerOverlay(QWidget* overlay, int right, int bottom) {
    overlay_ = overlay;
    overlayMargins_ = QPoint(right, bottom);
    overlay->setParent(viewport());
    placeOverlay();
}

void ChatListView::placeOverlay() {
    if (!overlay_)
        return;
    // Measured from the list's own corner (its scroll bar included), kept inside the viewport.
    const QPoint corner(width() - overlay_->width() - overlayMargins_.x(),
                        height() - overlay_->height() - overlayMargins_.y());
    const QPoint inView = corner - viewport()->pos();
    const QPoint at(
        std::clamp(inView.x(), 0, std::max(0, viewport()->width() - overlay_->width())),
        std::clamp(inView.y(), 0, std::max(0, viewport()->height() - overlay_->height())));
    if (overlay_->pos() != at)
        overlay_->move(at);
    overlay_->raise();
}

void ChatListView::scheduleLayout() {
    if (layoutScheduled_)
        return;
    layoutScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (layoutScheduled_)
                layoutNow();
        },
        Qt::QueuedConnection);
}

void ChatListView::scheduleIdleBuild() {
    if (idleBuild_.isActive())
        return;
    idleBuild_.start();
}

void ChatListView::rebuildHeights(int width) {
    const int n = static_cast<int>(keys_.size());
    heights_.resize(n);
    for (int i = 0; i < n; ++i) {
        Measured& m = measured_[keys_[i]];
        if (m.width == width || (m.exact && m.width > 0)) {
            // Measured at another width: the old height stands in until the item is built
            // again, which keeps the total steady while the window is resized.
            if (m.width != width)
                m.exact = false;
        } else {
            m = Measured{width, 0, source_->estimateHeight(i, width), false};
        }
        heights_[i] = m.height;
    }
    heightsWidth_ = width;
    rebuildTops();
}

void ChatListView::rebuildTops() {
    const int n = static_cast<int>(heights_.size());
    tops_.resize(n + 1);
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        tops_[i] = sum;
        sum += heights_[i] + (i + 1 < n ? spacing_ : 0);
    }
    tops_[n] = sum;
}

int ChatListView::indexAt(int y) const {
    const int n = static_cast<int>(heights_.size());
    if (n == 0)
        return -1;
    const int contentY = y - insets_.top();
    // The last item whose top is at or above contentY (the spacing below an item is its own).
    const auto it = std::upper_bound(tops_.begin(), tops_.begin() + n, contentY);
    return std::clamp(int(it - tops_.begin()) - 1, 0, n - 1);
}

void ChatListView::applyRange() {
    QScrollBar* bar = verticalScrollBar();
    settingRange_ = true;
    bar->setPageStep(std::max(1, viewportHeight()));
    bar->setRange(0, maxOffset());
    settingRange_ = false;
}

ChatListView::Live& ChatListView::ensureLive(int index, int width, int offset) {
    const ListItemKey& key = keys_[index];
    auto it = live_.find(key);
    if (it != live_.end()) {
        it->index = index;
        return *it;
    }
    QWidget* widget = source_->createItem(index);
    widget->setParent(viewport());
    widget->installEventFilter(this);
    widget->setGeometry(insets_.left(), insets_.top() + tops_[index] - offset, width,
                        std::max(1, heights_[index]));
    widget->show();
    return *live_.insert(key, Live{widget, index, source_->itemVersion(index)});
}

void ChatListView::drop(const ListItemKey& key) {
    const auto it = live_.find(key);
    if (it == live_.end())
        return;
    QWidget* widget = it->widget;
    live_.erase(it);
    dirty_.remove(widget);
    widget->removeEventFilter(this);
    widget->hide();
    // Later: the drop may come from inside an event of this very widget (a wheel turn that it
    // passed on, a click that changed the rows).
    widget->deleteLater();
}

bool ChatListView::holdsUser(QWidget* widget) const {
    const QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == widget || widget->isAncestorOf(focus)))
        return true;
    const QWidget* grabber = QWidget::mouseGrabber();
    if (grabber && (grabber == widget || widget->isAncestorOf(grabber)))
        return true;
    // Text selected in it stays selected (and can be copied) while the list scrolls.
    const QWidget* selected = ActiveSelection::view();
    return selected && (selected == widget || widget->isAncestorOf(selected));
}

int ChatListView::measure(QWidget* widget, int width, bool placed) {
    ++measurements_;
    if (placed) {
        // A row already laid out at this width that changed (a streamed reply grew): its
        // height is asked without resizing it. It is resized where it is placed, after the
        // list has moved what is drawn.
        const int wanted = widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                                       : widget->sizeHint().height();
        if (wanted >= 0)
            return wanted;
    }
    if (widget->width() != width)
        widget->resize(width, std::max(1, widget->height()));
    // A resize lays the children out at the new width; text views then know their height,
    // which the next pass reads.
    for (int pass = 0; pass < 4; ++pass) {
        if (QLayout* layout = widget->layout())
            layout->activate();
        const int wanted = widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                                       : widget->sizeHint().height();
        if (wanted == widget->height())
            return wanted;
        widget->resize(width, std::max(0, wanted));
    }
    return widget->height();
}

void ChatListView::layoutNow() {
    if (!source_)
        return;
    if (inLayout_) {
        layoutAgain_ = true;
        return;
    }
    inLayout_ = true;
    layoutScheduled_ = false;
    const int width = contentWidth();
    if (width != heightsWidth_)
        rebuildHeights(width);
    QScrollBar* bar = verticalScrollBar();
    const auto setValue = [&](int value) {
        settingRange_ = true;
        bar->setValue(std::clamp(value, 0, maxOffset()));
        settingRange_ = false;
    };
    const bool stick = stickToEnd_ && stickToEnd_();
    applyRange();
    if (stick)
        setValue(maxOffset());
    else if (keepShown_ && keepShown_->first < tops_.size() - 1)
        setValue(insets_.top() + tops_[keepShown_->first] + keepShown_->second);
    keepShown_.reset();

    const int vh = viewportHeight();
    const int margin = std::max(200, vh / 2);
    const bool canBuild = viewport()->isVisible() && width > 0 && !keys_.isEmpty();
    if (canBuild) {
        // Rows of the margin are built by idle passes only, a few at a time: a scroll step then
        // builds only the rows that come into view, which the idle passes have mostly built
        // already. Counted over all passes (each pass after a height changed builds again).
        const int prebuildLimit = idlePass_ ? prebuildPerPass_ : 0;
        int prebuilt = 0;
        for (int pass = 0; pass < 8; ++pass) {
            const int off = bar->value();
            const int anchor = indexAt(off);
            const int anchorDelta = off - (insets_.top() + tops_[anchor]);
            const int first = indexAt(off - margin);
            const int last = indexAt(off + vh + margin);
            const int firstShown = indexAt(off);
            const int lastShown = indexAt(off + vh);
            bool changed = false;
            for (int i = first; i <= last; ++i) {
                // What shows is built now; the rows in the margin when the event loop is idle.
                if ((i < firstShown || i > lastShown) && !live_.contains(keys_[i]) &&
                    ++prebuilt > prebuildLimit) {
                    scheduleIdleBuild();
                    continue;
                }
                Live* live = &ensureLive(i, width, off);
                const quint64 version = source_->itemVersion(i);
                if (version != live->version) {
                    if (!source_->updateItem(live->widget, i)) {
                        drop(keys_[i]);
                        live = &ensureLive(i, width, off);
                    }
                    live->version = version;
                    dirty_.insert(live->widget);
                }
                Measured& m = measured_[keys_[i]];
                if (m.exact && m.width == width && m.version == version &&
                    !dirty_.contains(live->widget))
                    continue;
                dirty_.remove(live->widget);
                const bool placed = m.exact && m.width == width && live->widget->width() == width;
                const int h = measure(live->widget, width, placed);
                m = Measured{width, version, h, true};
                if (h != heights_[i]) {
                    heights_[i] = h;
                    changed = true;
                }
            }
            if (!changed)
                break;
            rebuildTops();
            applyRange();
            // What was at the top of the view stays there, unless the end is to be kept.
            setValue(stick ? maxOffset() : insets_.top() + tops_[anchor] + anchorDelta);
        }
        // Widgets that changed out of reach are measured when they come back.
        for (QWidget* widget : std::as_const(dirty_)) {
            for (const Live& live : std::as_const(live_)) {
                if (live.widget == widget)
                    measured_[keys_[live.index]].exact = false;
            }
        }
        dirty_.clear();
        const int off = bar->value();
        const int keep = 2 * margin;
        const int keepFirst = indexAt(off - keep);
        const int keepLast = indexAt(off + vh + keep);
        const QList<ListItemKey> liveKeys = live_.keys();
        for (const ListItemKey& key : liveKeys) {
            const Live& live = live_[key];
            if ((live.index < keepFirst || live.index > keepLast) && !holdsUser(live.widget))
                drop(key);
        }
    }
    const int off = bar->value();
    if (off != placedOffset_) {
        // Following the end of a growing reply moves every row up a little on each render:
        // moving the pixels already drawn leaves only the strip that comes into view to paint.
        viewport()->scroll(0, placedOffset_ - off);
        placedOffset_ = off;
    }
    for (const Live& live : std::as_const(live_)) {
        const QRect place(insets_.left(), insets_.top() + tops_[live.index] - off, width,
                          heights_[live.index]);
        if (live.widget->geometry() != place)
            live.widget->setGeometry(place);
    }
    placeOverlay();
    inLayout_ = false;
    if (layoutAgain_) {
        layoutAgain_ = false;
        scheduleLayout();
    }
}

void ChatListView::scrollContentsBy(int, int dy) {
    if (settingRange_ || inLayout_)
        return; // placed at the end of the layout pass
    viewport()->scroll(0, dy);
    placedOffset_ = verticalScrollBar()->value();
    layoutNow();
}

void ChatListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), background_);
}

void ChatListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutNow();
}

void ChatListView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // A layout still waiting when the window paints runs first: the rows are then drawn once,
    // at their new places, instead of where they were and again after they moved.
    if (paintedWindow_ != window()) {
        if (paintedWindow_)
            paintedWindow_->removeEventFilter(this);
        paintedWindow_ = window();
        paintedWindow_->installEventFilter(this);
    }
    scheduleLayout();
}

void ChatListView::keyPressEvent(QKeyEvent* event) {
    if (keyHandler_ && keyHandler_(event)) {
        event->accept();
        return;
    }
    // Everything else goes on to the widgets around the list.
    event->ignore();
}

void ChatListView::wheelEvent(QWheelEvent* event) {
    stopAnimation(); // the user's own scrolling wins
    QAbstractScrollArea::wheelEvent(event);
}

bool ChatListView::eventFilter(QObject* watched, QEvent* event) {
    if (focusedButton_ && watched == focusedButton_) {
        const auto* button = focusedButton_.data();
        if (event->type() == QEvent::KeyPress && !button->autoExclusive() && !button->group()) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
                keyPressEvent(key);
                return true;
            default:
                break;
            }
        }
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    if (watched == paintedWindow_) {
        if (event->type() == QEvent::UpdateRequest && layoutScheduled_ && !inLayout_)
            layoutNow();
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
        dirty_.insert(static_cast<QWidget*>(watched));
        scheduleLayout();
    } else if (event->type() == contentGrewEventType() && watched->isWidgetType()) {
        // Placed now, before the row's own layouts move anything inside it (see
        // content_grew_event.h).
        dirty_.insert(static_cast<QWidget*>(watched));
        if (inLayout_)
            scheduleLayout();
        else
            layoutNow();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace torvane
