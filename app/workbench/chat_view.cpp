/*
 * Shows the open conversation's messages in a list that builds rows lazily, inside a stacked
 * layout that switches between a spinner, a hint label and that list. ChatView is the list's item
 * source. rebuildItems() turns the conversation's entries into display items and an entry-key
 * index, and the list asks itemCount, itemKey, itemVersion, estimateHeight, createItem and
 * updateItem about them. While hasMore_ is set, list index 0 belongs to the load-earlier button.
 * refresh() picks one of three paths from the change aspects: a new list, a rebuild of the items,
 * or updates to single rows. It then resyncs the page, the names and the jump button, and the view
 * also serves the model as a ScrollController backed by the list's offsets.
 */
#include "workbench/chat_view.h"

#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/wrapped_label.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/chat_list/bubble_block.h"
#include "workbench/chat_list/chat_row_view.h"
#include "workbench/chat_list/chat_view_state.h"
#include "workbench/chat_list/chat_widgets.h"
#include "workbench/chat_list/report_fold_group.h"
#include "workbench/message_body/active_selection.h"
#include "workbench/message_body/render_error_view.h"
#include "workbench/workbench_row_context.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace torvane {

namespace {

// Indexes into stack_, in the order the constructor adds the loading widget, the hint and the
// list; syncStates(), showsSpinner() and hasPosition() rely on this order.
enum Page { LoadingPage, HintPage, ListPage };

// The kinds of ListItemKey, one per type of list item, so an entry and a report run with the same
// id never share a key.
enum ItemTag { LoadEarlierTag = 1, EntryTag = 2, RunTag = 3 };

// A round white button with a blue arrow pointing down, floating over the list.
class JumpButton : public QAbstractButton {
public:
    JumpButton() {
        setObjectName(QStringLiteral("jumpToBottom"));
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Paints in layers: a shadow ellipse shifted 2 px down, a slightly larger edge ellipse, then
    // the face, which takes the pressed colour while the button is held. The 40 px circle at (2,1)
    // leaves room for the shadow inside the 44 px widget. The arrow is a 15 px shaft through the
    // centre with a 6 px chevron at its tip.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(2, 1, 40, 40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::chat::jumpShadow);
        painter.drawEllipse(circle.translated(0, 2));
        painter.setBrush(theme::chat::jumpShadowEdge);
        painter.drawEllipse(circle.adjusted(-1, 0, 1, 2));
        painter.setBrush(isDown() ? theme::chat::jumpPressed : QColor(Qt::white));
        painter.drawEllipse(circle);
        QPen pen(theme::chat::blue, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        const QPointF c = circle.center();
        painter.drawLine(QPointF(c.x(), c.y() - 8), QPointF(c.x(), c.y() + 7));
        QPainterPath head;
        head.moveTo(c.x() - 6, c.y() + 1);
        head.lineTo(c.x(), c.y() + 7);
        head.lineTo(c.x() + 6, c.y() + 1);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(head);
    }
};

// The "ease" curve of the web: cubic-bezier(0.25, 0.1, 0.25, 1).
QEasingCurve standardEase() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// A rough height of markdown or plain text laid out `width` wide: lines from the characters'
// usual advances (wide for CJK), pictures and table rows taken as fixed sizes. Only a first
// guess: the real height replaces it when the row is built.
int estimateTextHeight(const QString& text, int width) {
    // Assumed advances per UTF-16 code unit, in pixels; lineHeight is the height of one wrapped
    // line.
    constexpr double narrow = 7.5;
    constexpr double wide = 14.5;
    constexpr int lineHeight = 22;
    // Widths under 40 count as 40, so a zero or tiny width cannot blow up the line count.
    const double avail = std::max(40, width);
    int lines = 0;
    int pictures = 0;
    double run = 0;
    // Only the first 60000 code units are scanned, which bounds the cost for huge messages;
    // anything past that adds nothing.
    const qsizetype n = std::min<qsizetype>(text.size(), 60000);
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\n') {
            // Every paragraph takes at least one line, even an empty one. For example, 100 narrow
            // characters (750 px) in 300 px give ceil(2.5) = 3 lines.
            lines += std::max(1, int(std::ceil(run / avail)));
            run = 0;
            continue;
        }
        // Each image-markdown opener counts as one picture of 160 px.
        if (c == u'!' && i + 1 < n && s[i + 1] == u'[')
            ++pictures;
        // Code units below 0x2E80 count as narrow, and all others, which include the CJK blocks,
        // count as wide.
        run += c < 0x2E80 ? narrow : wide;
    }
    // Counts the last paragraph, which has no newline after it, so even empty text gives one line
    // (22 px). Two one-line paragraphs plus one picture give 2*22 + 160 = 204.
    lines += std::max(1, int(std::ceil(run / avail)));
    return lines * lineHeight + pictures * 160;
}

} // namespace

// The view state and the row context are created up front because every row built later shares
// these two pointers.
ChatView::ChatView(WorkbenchScreenState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , stack_(new QStackedLayout)
    , hint_(new WrappedLabel)
    , list_(new ChatListView)
    , jump_(new JumpButton)
    , viewState_(std::make_shared<ChatViewState>())
    , rowContext_(std::make_shared<WorkbenchRowContext>(state, this)) {
    setObjectName(QStringLiteral("chatView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(QStringLiteral("#chatView { background: %1; }"),
                                    {theme::chat::background}));

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new Spinner(22), 0, Qt::AlignHCenter);
    loadingLayout->addStretch();
    stack_->addWidget(loading);

    hint_->setObjectName(QStringLiteral("chatHint"));
    // Plain text (it holds a name), wrapped; the stack asks its height for widths on every pass.
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setFont(theme::font(14));
    hint_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::chat::hint}));
    stack_->addWidget(hint_);

    stack_->addWidget(list_);
    // The button's circle sits 18 px from the right and bottom edges (its shadow around it).
    list_->setCornerOverlay(jump_, 18 - 2, 18 - 3);
    // Stays hidden until refresh() sees a Scroll change whose showJumpToBottom is set.
    jump_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(stack_);

    list_->setKeyHandler([this](QKeyEvent* event) { return onDetailKey(event); });
    list_->setStickToEnd([this] { return state_.followingEnd(); });
    // Changes to both offset and extent let the model recompute its scroll state; that state comes
    // back as a Scroll aspect, which shows or hides the jump button.
    connect(list_, &ChatListView::offsetChanged, this, [this] { state_.onScrollChanged(); });
    connect(list_, &ChatListView::extentChanged, this, [this] { state_.onScrollChanged(); });
    connect(jump_, &QAbstractButton::clicked, this, [this] {
        // The target is given as a function of the list rather than as a number, so the jump can
        // follow a maxOffset that changes while the animation runs.
        ChatListView* list = list_;
        list_->animateTo([list] { return list->maxOffset(); }, kJumpMs,
                         QEasingCurve(QEasingCurve::OutCubic));
    });

    // Recording the key before the first rebuild keeps the first refresh() for the same
    // conversation from replacing the fresh view state.
    shownKey_ = listKey();
    rebuildItems();
    // The source is attached only after items_ is filled, so the list's first queries find the
    // current items.
    list_->setSource(this);
    state_.attachScroll(this);
    syncStates();
}

// Detaches from the model and the list first, so neither of them calls back into a view that is
// being destroyed.
ChatView::~ChatView() {
    state_.attachScroll(nullptr);
    list_->setSource(nullptr);
}

// Uses the numeric id, else the textual id, else an empty string; a numeric id of 42 gives
// "conv-<kind>_42". Every conversation of one kind with no id at all shares the key
// "conv-<kind>_".
QString ChatView::listKey() const {
    const OpenConversation& conv = state_.conversation();
    QString id;
    if (conv.convId)
        id = QString::number(*conv.convId);
    else if (conv.convIdText)
        id = *conv.convIdText;
    return QStringLiteral("conv-") + convKindText(conv.kind) + QLatin1Char('_') + id;
}

// Only one of the three list paths runs per call, and a new conversation takes precedence over
// everything else. The page and the names are synced afterwards, whichever path ran.
void ChatView::refresh(const WorkbenchChanges& changes) {
    const WorkbenchAspects a = changes.aspects;
    const QString key = listKey();
    if (key != shownKey_) {
        // Another conversation: a fresh list, scrolled to the top, with nothing unfolded.
        shownKey_ = key;
        // Rows built from now on get the new state. Any old row that still holds the previous
        // pointer keeps that state alive until the row is gone.
        viewState_ = std::make_shared<ChatViewState>();
        rebuildItems();
        // reset() starts the list over (scrolled to the top), while itemsChanged() below keeps it
        // and lets it match items by key.
        list_->reset();
    } else if (a & (WorkbenchAspect::Entries | WorkbenchAspect::Conversation |
                    WorkbenchAspect::Reply | WorkbenchAspect::Loading)) {
        rebuildItems();
        list_->itemsChanged();
    } else if (a & WorkbenchAspect::Rows) {
        // Maps changed entry keys to list indexes, shifted by firstItem() for the load-earlier
        // slot, and skips keys that are not shown. Several reports of one run can add the same
        // index more than once.
        QList<int> indexes;
        for (const quint64 row : changes.rows) {
            const auto it = itemOfEntry_.constFind(row);
            if (it != itemOfEntry_.constEnd())
                indexes.append(*it + firstItem());
        }
        list_->itemsUpdated(indexes);
    }
    if (a & (WorkbenchAspect::Entries | WorkbenchAspect::Conversation | WorkbenchAspect::Loading |
             WorkbenchAspect::Lists))
        syncStates();
    if (a & WorkbenchAspect::Lists)
        followNames();
    if (a & WorkbenchAspect::Scroll)
        jump_->setVisible(state_.scroll().showJumpToBottom);
}

void ChatView::followNames() {
    // Built rows show names from the lists (sender labels, report titles): a reload that
    // renamed someone reaches them too, not only the rows built after it.
    const QString title = state_.chatTitle();
    for (QWidget* widget : list_->liveWidgets()) {
        if (auto* row = qobject_cast<ChatRowView*>(widget))
            row->refreshNames();
        else if (auto* group = qobject_cast<ReportFoldGroup*>(widget))
            group->setTitle(title);
    }
}

// Recomputes the items and the key index together so they always agree. Each report in a run maps
// to the run's item, and every other entry maps to its own item; viewState_ is then narrowed to
// the new items.
void ChatView::rebuildItems() {
    const OpenConversation& conv = state_.conversation();
    // Captured here so that itemVersion and the built rows compare against the same streaming
    // entry pointer.
    streaming_ = state_.streamingEntry();
    hasMore_ = conv.hasMore;
    items_ = torvane::displayItems(conv.entries);
    itemOfEntry_.clear();
    itemOfEntry_.reserve(conv.entries.size());
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i].isReportRun()) {
            for (const ChatEntryPtr& report : items_[i].reports)
                itemOfEntry_.insert(report->key, i);
        } else {
            itemOfEntry_.insert(items_[i].entry->key, i);
        }
    }
    viewState_->keepOnly(items_);
}

void ChatView::syncStates() {
    const OpenConversation& conv = state_.conversation();
    // Entries take precedence over loading, so a conversation that already has entries shows the
    // list even while more history loads. The spinner appears only for an empty conversation that
    // is still loading.
    if (!conv.entries.isEmpty()) {
        stack_->setCurrentIndex(ListPage);
        return;
    }
    if (conv.loadingHistory) {
        stack_->setCurrentIndex(LoadingPage);
        return;
    }
    // The hint text is recomputed each time the hint page is chosen, so it follows name and
    // failure changes.
    hint_->setText(hintText());
    stack_->setCurrentIndex(HintPage);
}

QString ChatView::hintText() const {
    // Cases are checked in order: a load failure message first, then kind de with its de field
    // set, then a dm that has no numeric id yet, then the general prompt.
    const OpenConversation& conv = state_.conversation();
    // A conversation that failed to load is not an empty one.
    if (conv.loadFailure)
        return *conv.loadFailure;
    // (the title is the partner's current name, "同事" for no colleague)
    if (conv.kind == ConvKind::de && conv.de)
        return QStringLiteral("和「") + state_.chatTitle() + QStringLiteral("」开始对话吧 👋");
    if (conv.kind == ConvKind::dm && !conv.convId)
        return QStringLiteral("输入消息开始与 ") + state_.chatTitle() + QStringLiteral(" 的对话");
    return QStringLiteral("请选择左侧会话，或发条消息开始 👋");
}

bool ChatView::showsSpinner() const {
    return stack_->currentIndex() == LoadingPage;
}

bool ChatView::onDetailKey(QKeyEvent* event) {
    if (event->type() == QEvent::KeyPress && event->matches(QKeySequence::Copy))
        return ActiveSelection::copy(this); // the text selected in a row, else passed on
    // Presses only: a held key scrolls once, releases are not looked at.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat() || !hasPosition())
        return false;
    int step = 0;
    if (event->key() == Qt::Key_Down)
        step = kArrowStep;
    else if (event->key() == Qt::Key_Up)
        step = -kArrowStep;
    else
        return false;
    // Clamped to [0, maxOffset]: at offset 50, Up targets max(50 - 90, 0) = 0.
    const int target = std::clamp(list_->offset() + step, 0, list_->maxOffset());
    // The target is computed from the offset at the moment of the press, so a new press starts
    // from where the list is now, not from where a running animation would end.
    list_->animateTo([target] { return target; }, kArrowMs, standardEase());
    return true;
}

// ---- ScrollController

bool ChatView::hasPosition() const {
    // Only the list page has a scroll position, so the spinner and hint pages report none, and
    // that also turns off arrow scrolling.
    return stack_->currentIndex() == ListPage;
}

double ChatView::offset() const {
    return list_->offset();
}

double ChatView::maxExtent() const {
    return list_->maxOffset();
}

void ChatView::jumpTo(double offset) {
    // Rounds to the nearest pixel, so 12.5 becomes 13.
    list_->setOffset(int(std::lround(offset)));
}

// ---- the items of the list

const DisplayItem* ChatView::itemOf(int index) const {
    // While hasMore_ is set, display item i sits at list index i + 1. Index 0, and any index
    // outside items_, give null, which callers treat as the button.
    const int i = index - firstItem();
    return i >= 0 && i < items_.size() ? &items_[i] : nullptr;
}

int ChatView::itemCount() const {
    // One more than the display items while the load-earlier button is shown.
    return static_cast<int>(items_.size()) + firstItem();
}

ListItemKey ChatView::itemKey(int index) const {
    const DisplayItem* item = itemOf(index);
    // The button's key has no id, so it keeps one key across rebuilds.
    if (!item)
        return ListItemKey{.kind = LoadEarlierTag};
    if (!item->isReportRun())
        return ListItemKey{.kind = EntryTag, .id = static_cast<qint64>(item->entry->key)};
    const FoldKey fold = item->foldKey();
    // A run is keyed by its fold's start, length and last id, so a run that gains or loses reports
    // gets a new key and a new widget.
    return ListItemKey{
        .kind = RunTag, .id = fold.start, .count = fold.length, .lastId = fold.lastId};
}

quint64 ChatView::itemVersion(int index) const {
    const DisplayItem* item = itemOf(index);
    if (!item)
        return 0;
    if (!item->isReportRun())
        return item->entry->version * 2 + (item->entry == streaming_ ? 1 : 0);
    // A run's version folds the fold flag and every report's version together with the multiplier
    // 1000003. The unsigned arithmetic wraps in a well-defined way.
    quint64 version = viewState_->expanded(item->foldKey()) ? 1 : 0;
    for (const ChatEntryPtr& report : item->reports)
        version = version * 1000003u + report->version;
    return version;
}

int ChatView::estimateHeight(int index, int width) const {
    const DisplayItem* item = itemOf(index);
    // The load-earlier row is estimated at 40 px.
    if (!item)
        return 40;
    constexpr int bubbleChrome = 22 + 18 + 12; // padding, time line, space below
    // The text width inside a bubble is its share of the width minus 28 px.
    const int inner = int(width * BubbleBlock::kWidthShare) - 28;
    if (!item->isReportRun()) {
        if (item->entry->approval) {
            const Approval& a = *item->entry->approval;
            // An approval is estimated at a fixed 170 px plus its optional description laid out at
            // width - 28.
            return 170 + (a.description ? estimateTextHeight(*a.description, width - 28) : 0);
        }
        const Message& m = *item->entry->message;
        int h = bubbleChrome + estimateTextHeight(m.content, inner);
        if (!m.attachments.isEmpty())
            h += 48;
        // Group conversations add 20 px to every message row.
        if (state_.conversation().kind == ConvKind::group)
            h += 20;
        return h;
    }
    // A single report, or an expanded run, estimates every report; a folded run estimates only its
    // last report, plus 24 px when the run holds more than one. A folded run of three with a
    // one-line last report gives 24 + 60 + 22 = 106.
    const bool all = item->reports.size() == 1 || viewState_->expanded(item->foldKey());
    int h = item->reports.size() > 1 ? 24 : 0;
    for (int i = all ? 0 : int(item->reports.size()) - 1; i < item->reports.size(); ++i)
        h += 60 + estimateTextHeight(item->reports[i]->message->content, width - 30);
    return h;
}

QWidget* ChatView::createItem(int index) {
    // A row that cannot be built shows the error view in its place; the other rows go on.
    return RenderErrorView::guarded("chat row", [&] { return buildItem(index); });
}

QWidget* ChatView::buildItem(int index) {
    const DisplayItem* item = itemOf(index);
    // A null item means list index 0 while older history exists, so the load-earlier row is built
    // here.
    if (!item) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 8);
        auto* button = new QPushButton(QStringLiteral("加载更早的消息"));
        button->setObjectName(QStringLiteral("loadEarlier"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(theme::font(13));
        button->setStyleSheet(theme::styleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; padding: 6px; }"),
            {theme::chat::blue}));
        row->addWidget(button, 0, Qt::AlignHCenter);
        // The load runs as a detached task, so the click returns at once and any failure is logged
        // under lcWorkbench.
        connect(button, &QPushButton::clicked, this, [this] {
            startDetached(lcWorkbench, "loading older messages", state_.loadHistory());
        });
        return holder;
    }
    if (!item->isReportRun()) {
        auto* row = new ChatRowView(rowContext_, item->entry, viewState_);
        // The row is told at build time whether it is the streaming entry, and updateItem repeats
        // this on each version change.
        row->refresh(item->entry == streaming_);
        return row;
    }
    return new ReportFoldGroup(rowContext_, item->reports, item->foldKey(), state_.chatTitle(),
                               viewState_);
}

// Returns true when the existing widget now shows the item, and false when the list must build a
// new widget through createItem().
bool ChatView::updateItem(QWidget* widget, int index) {
    const DisplayItem* item = itemOf(index);
    // The load-earlier row never changes, so it is always kept.
    if (!item)
        return true;
    if (item->isReportRun()) {
        // A report that changed in place rebuilds the run's view (its key keeps the flag).
        auto* group = qobject_cast<ReportFoldGroup*>(widget);
        return group && group->refresh(item->reports);
    }
    auto* row = qobject_cast<ChatRowView*>(widget);
    // A widget of another type, or one bound to a different entry, cannot be reused.
    if (!row || row->entry() != item->entry)
        return false;
    // A row that fails to change is built anew (through the guard of createItem()).
    return !RenderErrorView::attempt("chat row", [&] { row->refresh(item->entry == streaming_); });
}

QWidget* ChatView::chatChildAt(int index) const {
    // Display indexes skip the load-earlier slot, so they are shifted to list indexes here.
    return list_->itemWidget(index + firstItem());
}

ChatRowView* ChatView::rowView(quint64 key) const {
    const auto it = itemOfEntry_.constFind(key);
    // Reports return null because their keys map to a run's item, whose widget is a
    // ReportFoldGroup.
    if (it == itemOfEntry_.constEnd() || items_[*it].isReportRun())
        return nullptr;
    return qobject_cast<ChatRowView*>(chatChildAt(*it));
}

QWidget* ChatView::loadEarlierButton() const {
    if (!hasMore_)
        return nullptr;
    // List item 0 is the button's holder while hasMore_ is set; it is null while the list has not
    // built it.
    QWidget* holder = list_->itemWidget(0);
    return holder ? holder->findChild<QPushButton*>(QStringLiteral("loadEarlier")) : nullptr;
}

} // namespace torvane
