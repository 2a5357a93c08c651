#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QEasingCurve>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QMargins>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <functional>
#include <optional>

class QAbstractButton;
class QVariantAnimation;

namespace torvane {

// Names an item of the list for its whole life: the list keeps widgets and measured heights by
// it. The source fills what its kinds of item need.
struct ListItemKey {
    int kind = 0;      // the source's own kinds of item told apart
    qint64 id = 0;     // the item within its kind: a row's key, a record's id, a run's start
    qint64 count = 0;  // records of that id before this one, or the rows of a run
    qint64 lastId = 0; // the id of a run's last message
    bool operator==(const ListItemKey&) const = default;
};
inline size_t qHash(const ListItemKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.kind, key.id, key.count, key.lastId);
}

// The items of a ChatListView, supplied by its owner.
class ChatListSource {
public:
    virtual ~ChatListSource() = default;
    virtual int itemCount() const = 0;
    virtual ListItemKey itemKey(int index) const = 0;
    // Changes whenever the item would look different (its height measured before is stale).
    virtual quint64 itemVersion(int index) const = 0;
    // A cheap guess of the item's height at `width`, for items not built yet.
    virtual int estimateHeight(int index, int width) const = 0;
    // Builds the item's widget, showing its current state.
    virtual QWidget* createItem(int index) = 0;
    // Brings a built item to its current version; false: the list builds it anew.
    virtual bool updateItem(QWidget* widget, int index) = 0;
};

// A vertical list of variable-height widgets that builds only the items in and near the
// viewport. Heights of items that were built are measured and kept per item, version and width;
// the others are estimated, so the scroll range is the estimated and measured total. When a
// measured height differs from its estimate, the first item in view keeps its place (unless the
// owner wants the end kept in view). Items that scroll far away are dropped, except the one that
// holds the keyboard focus, the mouse or the selected text; whatever a widget must remember
// across that lives with the owner.
//
// Widgets report a change of their own height through their layout (a LayoutRequest): only
// those items are measured again.
class ChatListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ChatListView(QWidget* parent = nullptr);
    ~ChatListView() override;

    void setSource(ChatListSource* source);
    // The items were added, removed, moved or changed: re-read them (widgets of items that keep
    // their key are kept and updated when their version changed). With Place::firstShown the
    // item at the top of the view keeps its place on the screen when items come or go above it
    // (unless the view is at the very top); otherwise the offset is kept.
    enum class Place { offset, firstShown };
    void itemsChanged(Place place = Place::offset);
    // These items changed in place.
    void itemsUpdated(const QList<int>& indexes);
    // Drops every widget and measurement and goes back to the top.
    void reset();

    // While this holds, a change of the content's height keeps the end in view.
    void setStickToEnd(std::function<bool()> predicate) { stickToEnd_ = std::move(predicate); }
    // Keys that reach the list (from itself or the items, which pass on what they do not use);
    // true: handled.
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler) {
        keyHandler_ = std::move(handler);
    }

    int offset() const;
    int maxOffset() const;
    void setOffset(int offset);
    // Scrolls to `target` (asked again on every frame, so a moving end is followed) over
    // `durationMs` along `curve`. A new animation or a jump replaces a running one.
    void animateTo(std::function<int()> target, int durationMs, const QEasingCurve& curve);
    bool isAnimating() const;

    // The built widget of an item, or null.
    QWidget* itemWidget(int index) const;
    int liveCount() const { return static_cast<int>(live_.size()); }
    QList<QWidget*> liveWidgets() const;
    // The item's place in the content (the top padding included), as measured or estimated.
    QRect itemRect(int index) const;
    int contentHeight() const;
    int itemCount() const { return static_cast<int>(keys_.size()); }
    // A widget that floats over the items, `right` and `bottom` pixels from the list's bottom
    // right corner. It lives in the viewport: a sibling over it would make every scroll step
    // repaint the whole viewport instead of moving what is drawn.
    void setCornerOverlay(QWidget* overlay, int right, int bottom);
    // Builds and measures what the viewport shows now (it is also done on the event loop).
    void layoutNow();
    // Items measured so far in this list, and how often they were measured (for tests and
    // benchmarks).
    int measurements() const { return measurements_; }

    // Space around the items (kPadding on each side unless told) and between two of them (none
    // unless told); the items are laid out again.
    void setInsets(const QMargins& insets, int spacing);
    // The colour behind the items and of the scroll bar's groove.
    void setBackground(const QColor& colour);

    static constexpr int kPadding = 16;
    // Rows of the margin around the viewport built per pass when the event loop is idle (other
    // passes build only what shows); the rest follow in the next idle passes.
    static constexpr int kPrebuildPerPass = 1;
    // Another count of rows built per idle pass (lists of rows that cost more to build, whose
    // margin would otherwise fill slower than a quick scroll empties it).
    void setPrebuildPerPass(int rows) { prebuildPerPass_ = std::max(1, rows); }

signals:
    void offsetChanged();
    void extentChanged();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Live {
        QWidget* widget = nullptr;
        int index = 0;
        quint64 version = 0;
    };
    struct Measured {
        int width = 0;
        quint64 version = 0;
        int height = 0;
        bool exact = false; // measured on a built widget, not estimated
    };

    int contentWidth() const;
    int viewportHeight() const;
    void scheduleLayout();
    void scheduleIdleBuild();
    // Heights of every item at `width` from what is known (measured, else estimated).
    void rebuildHeights(int width);
    void rebuildTops();
    int indexAt(int y) const;
    Live& ensureLive(int index, int width, int offset);
    void drop(const ListItemKey& key);
    bool holdsUser(QWidget* widget) const;
    // `placed`: the widget is laid out at `width` already (its height is read, not tried)
    int measure(QWidget* widget, int width, bool placed = false);
    void applyRange();
    void styleScrollBar();
    void stopAnimation();
    void placeOverlay();

    ChatListSource* source_ = nullptr;
    QList<ListItemKey> keys_;
    QVector<int> heights_;
    QVector<int> tops_; // tops_[i]: heights and spacing before item i; tops_[n]: all of them
    int heightsWidth_ = -1;
    QMargins insets_{kPadding, kPadding, kPadding, kPadding};
    int spacing_ = 0;
    QColor background_;
    QHash<ListItemKey, Measured> measured_;
    QHash<ListItemKey, Live> live_;
    QSet<QWidget*> dirty_;
    bool layoutScheduled_ = false;
    QTimer idleBuild_;
    bool idlePass_ = false; // the pass runs from idleBuild_
    int prebuildPerPass_ = kPrebuildPerPass;
    bool inLayout_ = false;
    bool layoutAgain_ = false;
    bool settingRange_ = false;
    // The offset the live widgets are placed for: a pass that ends at another offset scrolls
    // the drawn pixels along instead of repainting everything that moved.
    int placedOffset_ = 0;
    // Set by itemsChanged(Place::firstShown): the item (new index) the next pass puts back at
    // `second` pixels above the view's top.
    std::optional<QPair<int, int>> keepShown_;
    QPointer<QWidget> paintedWindow_; // watched for its paints (see showEvent)
    // The button of an item that holds the keyboard focus, watched for its arrow keys.
    QPointer<QAbstractButton> focusedButton_;
    int measurements_ = 0;
    std::function<bool()> stickToEnd_;
    std::function<bool(QKeyEvent*)> keyHandler_;
    QWidget* overlay_ = nullptr;
    QPoint overlayMargins_;
    QVariantAnimation* animation_ = nullptr;
    std::function<int()> animationTarget_;
    int animationFrom_ = 0;
};

} // namespace torvane
