/*
 * Builds the cards of the intelligence list and the coloured pills that the cards and the detail
 * page share. The card constructor lays out pills with a live age, a two-line title, an optional
 * summary, and a bottom row of source, star and source link. The two buttons emit their own
 * signals, while the frame's press and release handlers turn any other click into `opened`. Each
 * signal carries the card copy the item was built from.
 */
#include "intel/intel_card_item.h"

#include "intel/intel_labels.h"
#include "platform/clock_tick.h"
#include "ui/elided_text.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

QLabel* makeIntelPill(const IntelPill& pill, QWidget* parent) {
    auto* label = new QLabel(pill.label, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(12, QFont::Medium));
    label->setStyleSheet(theme::styleSheet(
        QStringLiteral(
            "QLabel { color: %1; background: %2; border-radius: 8px; padding: 1px 7px; }"),
        {pill.text, pill.fill}));
    label->setObjectName(QStringLiteral("intelPill"));
    return label;
}

// Only these fields count: two cards that differ only elsewhere compare equal, and the built item
// is kept.
bool sameIntelCard(const IntelCard& a, const IntelCard& b) {
    return a.id == b.id && a.category == b.category && a.source == b.source &&
           a.sourceUrl == b.sourceUrl && a.title == b.title && a.summary == b.summary &&
           a.sentiment == b.sentiment && a.impactLevel == b.impactLevel &&
           a.publishedAt == b.publishedAt && a.isRead == b.isRead &&
           a.isBookmarked == b.isBookmarked;
}

namespace {

// Flat, borderless buttons with a pointing hand, used for the star and for the source link.
QPushButton* linkButton(const QString& text, const QColor& colour, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::font(12));
    button->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0 2px; }"), {colour}));
    return button;
}

} // namespace

IntelCardItem::IntelCardItem(const IntelCard& card, QWidget* parent)
    : QFrame(parent)
    , card_(card) {
    setObjectName(QStringLiteral("intelCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    // An unread card gets an accent left edge 3px wide; a read one gets the plain edge colour at
    // 1px. The width is filled into %4 after theme::styleSheet has filled in the colours.
    setStyleSheet(theme::styleSheet(QStringLiteral("#intelCard { background: %1; border: 1px solid "
                                                   "%2; border-left: %4px solid %3; "
                                                   "border-radius: 10px; }"),
                                    {theme::intel::card, theme::intel::cardEdge,
                                     card.isRead ? theme::intel::cardEdge : theme::intel::accent})
                      .arg(card.isRead ? 1 : 3));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    pills->addWidget(makeIntelPill(intelCategoryPill(card.category), this));
    if (card.sentiment)
        pills->addWidget(makeIntelPill(intelSentimentPill(*card.sentiment), this));
    if (card.impactLevel)
        pills->addWidget(makeIntelPill(intelImpactPill(*card.impactLevel), this));
    pills->addStretch(1);
    if (card.publishedAt) {
        auto* time = new QLabel(this);
        time->setObjectName(QStringLiteral("intelTime"));
        time->setTextFormat(Qt::PlainText);
        time->setFont(theme::font(12));
        time->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textMuted}));
        pills->addWidget(time);
        // "42分钟前" is "43分钟前" once the card is 43 minutes old.
        ClockTick::followAge(time, [time, when = card.publishedAt] {
            const AgeText age = intelTimeAge(when);
            time->setText(age.text);
            return age.changesAt;
        });
    }
    column->addLayout(pills);

    auto* title = new ElidedText(2, this);
    title->setObjectName(QStringLiteral("intelTitle"));
    title->setFont(theme::font(15, QFont::Bold));
    title->setText(card.title.value_or(QString()));
    column->addWidget(title);

    // An empty summary is skipped like an absent one, so the card holds no blank two-line gap.
    if (card.summary && !card.summary->isEmpty()) {
        auto* summary = new ElidedText(2, this);
        summary->setObjectName(QStringLiteral("intelSummary"));
        summary->setFont(theme::font(13));
        summary->setText(*card.summary);
        column->addWidget(summary);
    }

    auto* bottom = new QHBoxLayout;
    auto* source = new QLabel(card.source.value_or(QString()), this);
    source->setObjectName(QStringLiteral("intelSource"));
    source->setTextFormat(Qt::PlainText);
    source->setFont(theme::font(12));
    source->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
    // Ignored width with a zero minimum lets a long source shrink instead of widening the card.
    // Its stretch of 1 pushes the star and the link to the right edge.
    source->setMinimumWidth(0);
    source->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom->addWidget(source, 1);
    auto* star = linkButton(
        card.isBookmarked ? QStringLiteral("★") : QStringLiteral("☆"),
        card.isBookmarked ? theme::intel::bookmarked : theme::intel::notBookmarked, this);
    star->setObjectName(QStringLiteral("intelStar"));
    // Both lambdas emit card_, the copy held by this item, so a receiver sees the card as it was
    // when the item was built.
    connect(star, &QPushButton::clicked, this, [this] { emit bookmarkToggled(card_); });
    bottom->addWidget(star);
    auto* link = linkButton(QStringLiteral("查看原文 ›"), theme::intel::accent, this);
    link->setObjectName(QStringLiteral("intelSourceLink"));
    connect(link, &QPushButton::clicked, this, [this] { emit sourceOpened(card_); });
    bottom->addWidget(link);
    column->addLayout(bottom);
}

void IntelCardItem::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted so that the release is delivered here; only a left press arms the
    // tap.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void IntelCardItem::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the frame cancels: pressing on a card and letting go elsewhere opens
    // nothing.
    const bool tapped = pressed_ && event->button() == Qt::LeftButton &&
                        rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // pressed_ is cleared before the emit, so the handler runs with the item already back at rest.
    if (tapped)
        emit opened(card_);
}

} // namespace torvane
