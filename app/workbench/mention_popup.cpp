/*
 * Paints the "@" mention candidates and keeps the popup in step with the composer state. refresh()
 * copies the state's items and highlighted index into MentionRows, shows either the rows or the
 * no-match note, and sizes the popup. ensureMentionVisible() then animates the scroll bar so the
 * highlighted row is in view. A click on a row goes straight to the state's selectMention.
 * Painting, hit testing and scroll targets all share rowRect, kListPadding and kRowHeight, so
 * changing one changes all three.
 */
#include "workbench/mention_popup.h"

#include "ui/avatar_initial.h"
#include "ui/theme.h"
#include "util/text_helpers.h"
#include "workbench/model/workbench_screen_state.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace torvane {

// The candidates, painted: one row per item at 4 + 42 * index.
class MentionRows : public QWidget {
public:
    explicit MentionRows(WorkbenchScreenState& state)
        : state_(state) {
        setObjectName(QStringLiteral("mentionRows"));
        setCursor(Qt::PointingHandCursor);
        setMouseTracking(true);
    }

    // The height is fixed from the item count: padding on both sides plus one row per item. The
    // scroll area scrolls by this height. With zero items it is just the padding.
    void setItems(QList<MentionItem> items, int highlighted) {
        items_ = std::move(items);
        highlighted_ = highlighted;
        setFixedHeight(2 * MentionPopup::kListPadding +
                       MentionPopup::kRowHeight * static_cast<int>(items_.size()));
        update();
    }
    // A negative y is checked first because integer division would round it toward zero, into row
    // 0; for example, -3 / 42 is 0. A y in the bottom padding gives a row equal to the count, so
    // it returns -1.
    int rowAt(QPoint point) const {
        const int y = point.y() - MentionPopup::kListPadding;
        if (y < 0)
            return -1;
        const int row = y / MentionPopup::kRowHeight;
        return row < items_.size() ? row : -1;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont initial = theme::font(12);
        const QFont name = theme::font(13, QFont::DemiBold);
        const QFont kind = theme::font(11);
        for (int i = 0; i < items_.size(); ++i) {
            const QRect row = MentionPopup::rowRect(i, width());
            if (i == highlighted_)
                painter.fillRect(row, theme::selectedFill);
            const MentionItem& item = items_.at(i);
            const bool de = item.kindLabel == QStringLiteral("数字员工");
            const QRectF avatar(row.left() + 12, row.center().y() - 13 + 0.5, 26, 26);
            painter.setPen(Qt::NoPen);
            painter.setBrush(de ? theme::primary : theme::composer::mentionColleague);
            painter.drawEllipse(avatar);
            painter.setPen(Qt::white);
            painter.setFont(initial);
            painter.drawText(avatar, Qt::AlignCenter, avatarInitial(item.name));
            const int textLeft = int(avatar.right()) + 10;
            painter.setFont(name);
            painter.setPen(theme::textPrimary);
            const QFontMetrics nameMetrics(name);
            // The name is elided to leave 80 px for the kind label. Its rect is as wide as the
            // shown text, so the kind label sits 8 px after the name rather than at a fixed
            // column.
            const QString shown = nameMetrics.elidedText(isolatedName(item.name), Qt::ElideRight,
                                                         qMax(0, width() - textLeft - 80));
            const QRect nameRect(textLeft, row.top(), nameMetrics.horizontalAdvance(shown),
                                 row.height());
            painter.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
            painter.setFont(kind);
            painter.setPen(theme::textMuted);
            painter.drawText(QRect(nameRect.right() + 8, row.top(), 80, row.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, item.kindLabel);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const int row = rowAt(event->position().toPoint());
        if (row >= 0) {
            // A copy of the item is passed, so it stays valid even if the selection leads to
            // setItems replacing items_.
            const MentionItem item = items_.at(row);
            state_.selectMention(item);
        }
    }

private:
    WorkbenchScreenState& state_;
    QList<MentionItem> items_;
    int highlighted_ = -1;
};

MentionPopup::MentionPopup(WorkbenchScreenState& state, QWidget* parent)
    : QFrame(parent)
    , state_(state)
    , scroll_(new QScrollArea)
    , rows_(new MentionRows(state))
    , empty_(new QLabel(QStringLiteral("没有匹配的成员"))) {
    setObjectName(QStringLiteral("mentionPopup"));
    setStyleSheet(theme::styleSheet(
        QStringLiteral(
            "#mentionPopup { background: white; border: 1px solid %1; border-radius: 12px; }"
            "#mentionPopup QScrollArea, #mentionPopup #mentionRows { background: transparent; "
            "border: none; }"),
        {theme::composer::mentionBorder}));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, -3);
    shadow->setColor(theme::composer::mentionShadow);
    setGraphicsEffect(shadow);

    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(rows_);
    scroll_->viewport()->setAutoFillBackground(false);
    empty_->setObjectName(QStringLiteral("mentionEmpty"));
    empty_->setFont(theme::font(13));
    empty_->setStyleSheet(theme::styleSheet(
        QStringLiteral("color: %1; border: none; background: transparent;"), {theme::textHint}));
    empty_->setContentsMargins(14, 12, 14, 12);

    animation_ = new QPropertyAnimation(scroll_->verticalScrollBar(), "value", this);
    animation_->setDuration(kScrollMs);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0); // inside the 1 px border
    layout->setSpacing(0);
    layout->addWidget(empty_);
    layout->addWidget(scroll_);
}

QWidget* MentionPopup::rows() const {
    return rows_;
}

QRect MentionPopup::rowRect(int index, int width) {
    return QRect(0, kListPadding + kRowHeight * index, width, kRowHeight);
}

// Returns the offset that brings the row fully into view with the least movement, or nothing. For
// example, with rows at 4 + 42 * index, viewport 100 and offset 0: row 3 spans 130 to 172, so the
// target is 72. Row 1 spans 46 to 88, already fits, and gives nothing. A move of half a pixel or
// less also gives nothing.
std::optional<double> MentionPopup::scrollTargetFor(int index, double offset, double viewport) {
    if (index < 0)
        return std::nullopt;
    const double top = kListPadding + double(kRowHeight) * index;
    const double bottom = top + kRowHeight;
    double target = offset;
    if (top < offset)
        target = top;
    else if (bottom > offset + viewport)
        target = bottom - viewport;
    if (std::abs(target - offset) <= 0.5)
        return std::nullopt;
    return target;
}

bool MentionPopup::isScrolling() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void MentionPopup::refresh() {
    const ComposerState& composer = state_.composer();
    // setItems still runs when there are no candidates, so stale rows are not kept behind the
    // note.
    const bool none = composer.mentionItems.isEmpty();
    empty_->setVisible(none);
    scroll_->setVisible(!none);
    rows_->setItems(composer.mentionItems, composer.mentionIndex);
    fitHeight();
    // While the revision is unchanged, the scroll position is kept, so a running animation from
    // ensureMentionVisible goes on.
    if (composer.mentionRevision != revision_) {
        // New candidates: back to the top.
        revision_ = composer.mentionRevision;
        animation_->stop();
        scroll_->verticalScrollBar()->setValue(0);
    }
}

void MentionPopup::fitHeight() {
    // Asked of the note itself, not of what shows: the first refresh comes before the popup
    // is shown, when nothing in it is visible yet.
    const int inner = !empty_->isHidden() ? empty_->sizeHint().height() : rows_->height();
    // The extra 2 px are the 1 px border above and below. The popup stops at kMaxHeight, and the
    // rows scroll beyond it.
    setFixedHeight(qMin(kMaxHeight, inner + 2));
}

void MentionPopup::ensureMentionVisible() {
    const int index = state_.composer().mentionIndex;
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Before its first layout the viewport is what the popup's height leaves inside.
    const int laidOut = scroll_->viewport()->height();
    // When the scroll area is hidden or not yet laid out, the popup height minus its border stands
    // in, so the first move after opening still finds a target.
    const double viewport = scroll_->isVisible() && laidOut > 0 ? laidOut : height() - 2;
    const std::optional<double> target = scrollTargetFor(index, bar->value(), viewport);
    if (!target)
        return;
    // Any running animation is stopped, and the new one starts from the bar's current value, so
    // quick repeated keys continue from where the scroll reached.
    animation_->stop();
    animation_->setStartValue(bar->value());
    animation_->setEndValue(qRound(*target));
    animation_->start();
}

} // namespace torvane
