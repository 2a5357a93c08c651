/*
 * Builds the intelligence panel as two stacked pages, a list and a detail, and redraws them from
 * an IntelligencePanelModel. The constructor builds both pages, connects the model's `changed`
 * signal to refresh, draws once and then starts the model. User actions (chips, search, cards,
 * stars, the detail back button) go to the model, most as detached tasks; after the first draw,
 * the panel redraws only when `changed` arrives. refresh updates the chips, the unread dot, the
 * list body and the detail content, then shows the page the model's detail selects.
 */
#include "intel/intelligence_panel.h"

#include "intel/analyst_chat_layer.h"
#include "intel/drag_scroll.h"
#include "intel/intel_card_item.h"
#include "intel/intel_labels.h"
#include "intel/intelligence_panel_model.h"
#include "intel/spaced_text.h"
#include "panels/card_list.h"
#include "platform/clock_tick.h"
#include "ui/controls.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Pixel sizes of the top bars, the search field and the widest detail column; kMaxQueryLength caps
// the search text in characters.
constexpr int kTopBarHeight = 52;
constexpr int kSearchWidth = 200;
constexpr int kDetailMaxWidth = 760;
constexpr int kSummaryLineHeight = 180; // per cent of the font's line
constexpr int kMaxQueryLength = 200;
// A label that always shows its text literally, never as rich text, at a pixel font size.
QLabel* plainLabel(const QString& text, int pixels, QWidget* parent,
                   QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(pixels, weight));
    return label;
}

// The selected chip is filled with the accent and pill-text colours, the others with the chip
// colours; both share shape and padding.
QString chipStyle(bool selected) {
    if (selected)
        return theme::styleSheet(QStringLiteral("QPushButton { color: %1; background: %2; "
                                                "border: none; border-radius: 14px; padding: "
                                                "4px 14px; }"),
                                 {theme::intel::pillText, theme::intel::accent});
    return theme::styleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: "
                                            "none; border-radius: 14px; padding: 4px 14px; }"),
                             {theme::intel::chipText, theme::intel::chipFill});
}

} // namespace

IntelligencePanel::IntelligencePanel(std::shared_ptr<ApiClient> api, std::function<void()> onBack,
                                     QWidget* parent)
    : QWidget(parent)
    , model_(new IntelligencePanelModel(api, this))
    , onBack_(std::move(onBack)) {
    setObjectName(QStringLiteral("intelligencePanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(QStringLiteral("#intelligencePanel { background: %1; }"),
                                    {theme::intel::background}));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    listPage_ = buildListPage();
    detailPage_ = buildDetailPage();
    pages_->addWidget(listPage_);
    pages_->addWidget(detailPage_);
    layout->addWidget(pages_);
    // Parented to the list page, so it is hidden whenever the stack shows the detail page. api is
    // moved only here, after the model has taken its own copy in the initializer list.
    analystChat_ = new AnalystChatLayer(std::move(api), listPage_);

    // Connected before the first refresh and before start, so no change the model reports from
    // then on is missed.
    connect(model_, &IntelligencePanelModel::changed, this, &IntelligencePanel::refresh);
    refresh();
    model_->start();
}

IntelligencePanel::~IntelligencePanel() = default;

QList<IntelCardItem*> IntelligencePanel::items() const {
    QList<IntelCardItem*> found;
    // Only items the list has already built are found, not every filtered card.
    for (QWidget* built : list_->builtCards()) {
        if (auto* item = qobject_cast<IntelCardItem*>(built))
            found.append(item);
    }
    return found;
}

// Called once per page. The detail bar's back button closes the detail in the model, and the list
// bar's calls onBack_ when one was given; only the list bar gets the unread dot.
QWidget* IntelligencePanel::topBar(bool detail) {
    auto* bar = new QWidget;
    bar->setObjectName(detail ? QStringLiteral("intelDetailTopBar")
                              : QStringLiteral("intelTopBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(kTopBarHeight);
    // theme::styleSheet fills the colour into %1, then arg puts the object name into %2, so each
    // bar's rule matches only that bar.
    bar->setStyleSheet(
        theme::styleSheet(QStringLiteral("#%2 { background: %1; }"), {theme::intel::card})
            .arg(bar->objectName()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("intelBack"));
    back->setIcon(icons::get(QStringLiteral("arrow_back")));
    controls::setLook(back, controls::ButtonLook::icon);
    if (detail)
        connect(back, &QToolButton::clicked, model_, &IntelligencePanelModel::closeDetail);
    else
        connect(back, &QToolButton::clicked, this, [this] {
            if (onBack_)
                onBack_();
        });
    row->addWidget(back);
    row->addWidget(plainLabel(detail ? QStringLiteral("📄 情报详情") : QStringLiteral("📡 行业情报"),
                              16, bar, QFont::DemiBold));
    if (!detail) {
        unreadDot_ = new QLabel(bar);
        unreadDot_->setObjectName(QStringLiteral("intelUnreadDot"));
        unreadDot_->setFixedSize(8, 8);
        unreadDot_->setStyleSheet(theme::styleSheet(
            QStringLiteral("background: %1; border-radius: 4px;"), {theme::intel::unreadDot}));
        row->addWidget(unreadDot_);
    }
    row->addStretch(1);
    return bar;
}

QWidget* IntelligencePanel::buildListPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBar(false));

    auto* filters = new QWidget(page);
    auto* filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(16, 10, 16, 6);
    filterRow->setSpacing(8);
    // chips_ is filled in the order of intelCategoryKeys, and refreshChips pairs chips with keys
    // by that index.
    for (const QString& key : intelCategoryKeys()) {
        auto* chip = new QPushButton(intelCategoryLabel(key), filters);
        chip->setObjectName(QStringLiteral("intelChip_") + key);
        chip->setCursor(Qt::PointingHandCursor);
        // The key is captured by value, so each chip keeps its own category.
        connect(chip, &QPushButton::clicked, this, [this, key] {
            startDetached(lcWorkbench, "switching the intelligence category",
                          model_->switchCategory(key));
        });
        chips_.append(chip);
        filterRow->addWidget(chip);
    }
    filterRow->addStretch(1);
    search_ = new QLineEdit(filters);
    search_->setObjectName(QStringLiteral("intelSearch"));
    search_->setFixedWidth(kSearchWidth);
    search_->setMaxLength(kMaxQueryLength);
    controls::styleField(search_);
    search_->setFont(theme::font(13));
    search_->setPlaceholderText(QStringLiteral("搜索情报…"));
    // The leading search icon is decoration only; it has no handler.
    search_->addAction(icons::get(QStringLiteral("search")), QLineEdit::LeadingPosition);
    clear_ = new QAction(icons::get(QStringLiteral("close")), QStringLiteral("清空"), search_);
    clear_->setObjectName(QStringLiteral("intelSearchClear"));
    clear_->setToolTip(QStringLiteral("清空"));
    search_->addAction(clear_, QLineEdit::TrailingPosition);
    // The clear action starts hidden, and textChanged shows it only while the field holds text.
    // Clearing fires textChanged again, which hides the action and sets an empty query.
    clear_->setVisible(false);
    connect(clear_, &QAction::triggered, search_, &QLineEdit::clear);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        model_->setQuery(text);
    });
    filterRow->addWidget(search_);
    column->addWidget(filters);

    // The body stack holds the spinner, the empty-or-failure text and the card list; refreshList
    // picks one of them.
    body_ = new QStackedWidget(page);
    spinnerPage_ = new QWidget(body_);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage_);
    spinnerColumn->addStretch();
    auto* spinner = new Spinner(24);
    spinner->setObjectName(QStringLiteral("intelSpinner"));
    spinnerColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    spinnerColumn->addStretch();
    emptyText_ = plainLabel(QStringLiteral("暂无情报，稍后自动采集更新"), 14, body_);
    emptyText_->setObjectName(QStringLiteral("intelEmpty"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    // The failure line sits above the body, outside the stack, so it can show together with the
    // list.
    failureLine_ = plainLabel(QString(), 13, page);
    failureLine_->setObjectName(QStringLiteral("intelLoadFailure"));
    failureLine_->setWordWrap(true);
    failureLine_->setContentsMargins(16, 6, 16, 0);
    failureLine_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::panel::failureText}));
    failureLine_->hide();
    column->addWidget(failureLine_);
    list_ = new CardList(body_);
    list_->setObjectName(QStringLiteral("intelList"));
    // The floating "代阅读" button stays over the list's end: the last card scrolls clear of it.
    list_->setInsets(QMargins(16, 6, 16, AnalystChatLayer::kClearance), 10);
    list_->setBackground(theme::intel::background);
    body_->addWidget(spinnerPage_);
    body_->addWidget(emptyText_);
    body_->addWidget(list_);
    column->addWidget(body_, 1);
    return page;
}

QWidget* IntelligencePanel::buildDetailPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBar(true));
    detailScroll_ = new QScrollArea(page);
    detailScroll_->setObjectName(QStringLiteral("intelDetail"));
    detailScroll_->setFrameShape(QFrame::NoFrame);
    detailScroll_->setWidgetResizable(true);
    // With the vertical bar always shown, the content width stays the same as a rebuilt detail
    // grows or shrinks past the page height.
    detailScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A drag on the page scrolls it, one on its text selects (a gesture scroller would take the
    // drag from the selection, and Qt never frees its recognizers); wheel and trackpad scroll.
    new DragScroll(detailScroll_);
    column->addWidget(detailScroll_, 1);
    return page;
}

void IntelligencePanel::refresh() {
    refreshChips();
    unreadDot_->setVisible(model_->anyUnread());
    refreshList();
    refreshDetail();
    // The page switch comes last, after both pages already hold the model's current state.
    pages_->setCurrentWidget(model_->detail() ? detailPage_ : listPage_);
}

void IntelligencePanel::refreshChips() {
    const QList<QString>& keys = intelCategoryKeys();
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        // Exactly one chip is selected when the model's category is one of the keys; for any other
        // value, none is.
        const bool selected = keys[i] == model_->category();
        chips_[i]->setStyleSheet(chipStyle(selected));
        chips_[i]->setFont(theme::font(13, selected ? QFont::DemiBold : QFont::Normal));
    }
}

void IntelligencePanel::refreshList() {
    // While loading, the spinner replaces the body and the failure line is hidden, whatever the
    // last failure was.
    if (model_->loading()) {
        failureLine_->hide();
        body_->setCurrentWidget(spinnerPage_);
        return;
    }
    const std::optional<QString>& failure = model_->loadFailure();
    const QString failureText = failure ? intelLoadFailure(*failure) : QString();
    const QList<IntelCard> cards = model_->filtered();
    // Four cases: no failure with cards shows the list alone; a failure with cards shows the list
    // under the failure line; no cards without a failure shows the empty text; no cards with a
    // failure shows the failure in its place.
    failureLine_->setVisible(failure && !cards.isEmpty());
    if (cards.isEmpty()) {
        // A failed load is no all-clear: with no card to keep, its failure takes the place.
        emptyText_->setText(failure ? failureText : QStringLiteral("暂无情报，稍后自动采集更新"));
        emptyText_->setStyleSheet(theme::styleSheet(
            QStringLiteral("color: %1;"), {failure ? theme::panel::failureText : theme::textHint}));
        body_->setCurrentWidget(emptyText_);
        return;
    }
    failureLine_->setText(failureText);
    body_->setCurrentWidget(list_);
    // Cards that show what they showed stay built; a long feed builds what comes into view.
    list_->setCards(
        cards, [](const IntelCard& card) { return card.id; },
        [this, cards](int index) { return buildItem(cards[index]); });
}

IntelCardItem* IntelligencePanel::buildItem(const IntelCard& card) {
    // Each item is built without a parent and returned through the list's builder callback.
    auto* item = new IntelCardItem(card);
    ++itemsBuilt_;
    connect(item, &IntelCardItem::opened, this, [this](const IntelCard& tapped) {
        startDetached(lcWorkbench, "opening an intelligence card", model_->open(tapped));
    });
    connect(item, &IntelCardItem::bookmarkToggled, this, [this](const IntelCard& tapped) {
        startDetached(lcWorkbench, "toggling an intelligence bookmark",
                      model_->toggleBookmark(tapped));
    });
    // Opening the source goes straight to the static openSource, with no detached task.
    connect(item, &IntelCardItem::sourceOpened, this,
            [](const IntelCard& tapped) { IntelligencePanelModel::openSource(tapped); });
    return item;
}

void IntelligencePanel::refreshDetail() {
    const std::optional<IntelCard>& card = model_->detail();
    if (!card) {
        // Forgetting the shown card means reopening the same card builds its page afresh, without
        // restoring the old scroll position.
        shownDetail_.reset();
        return;
    }
    // An unchanged card keeps its built page, along with any text selection and the scroll
    // position.
    if (shownDetail_ && sameIntelCard(*shownDetail_, *card))
        return;
    // The value is read before the old content is deleted, since the scroll bar follows the new
    // content once that content is set.
    const int scrolled = detailScroll_->verticalScrollBar()->value();
    // A matching id means the same card with changed fields, such as a new star state after a
    // poll. A different id is another card, and its scroll position is not restored.
    const bool sameCard = shownDetail_ && shownDetail_->id == card->id;
    shownDetail_ = card;

    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("intelDetailContent"));
    outer->setAttribute(Qt::WA_StyledBackground);
    outer->setStyleSheet(theme::styleSheet(
        QStringLiteral("#intelDetailContent { background: %1; }"), {theme::intel::background}));
    auto* centre = new QHBoxLayout(outer);
    auto* page = new QWidget(outer);
    page->setMaximumWidth(kDetailMaxWidth);
    // Zero-stretch spacers around a stretch-1 page capped at kDetailMaxWidth: the page takes the
    // width up to 760 pixels, and past that the spacers share the rest and centre it.
    centre->addStretch(0);
    centre->addWidget(page, 1);
    centre->addStretch(0);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 32);
    column->setSpacing(14);

    auto* pillHolder = new QWidget(page);
    auto* pills = new FlowLayout(pillHolder, 6, 6);
    pills->addWidget(makeIntelPill(intelCategoryPill(card->category), pillHolder));
    if (card->sentiment)
        pills->addWidget(makeIntelPill(intelSentimentPill(*card->sentiment), pillHolder));
    if (card->impactLevel)
        pills->addWidget(makeIntelPill(intelImpactPill(*card->impactLevel), pillHolder));
    // The detail time label ticks the same way as the card's, through intelTimeAge and
    // ClockTick::followAge.
    if (card->publishedAt) {
        auto* time = plainLabel(QString(), 12, pillHolder);
        time->setObjectName(QStringLiteral("intelDetailTime"));
        time->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textMuted}));
        pills->addWidget(time);
        ClockTick::followAge(time, [time, when = card->publishedAt] {
            const AgeText age = intelTimeAge(when);
            time->setText(age.text);
            return age.changesAt;
        });
    }
    column->addWidget(pillHolder);

    auto* title = plainLabel(card->title.value_or(QString()), 19, page, QFont::Bold);
    title->setObjectName(QStringLiteral("intelDetailTitle"));
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);

    // The summary is always added, and is empty when the card has none; the list card omits it
    // instead.
    auto* summary = new SpacedText(card->summary.value_or(QString()), kSummaryLineHeight, page);
    summary->setObjectName(QStringLiteral("intelDetailSummary"));
    summary->setFont(theme::font(14));
    summary->setStyleSheet(theme::styleSheet(
        QStringLiteral("QTextEdit { color: %1; background: transparent; }"), {theme::textPrimary}));
    column->addWidget(summary);

    auto* sourceRow = new QHBoxLayout;
    if (card->source) {
        auto* source = plainLabel(*card->source, 13, page);
        source->setObjectName(QStringLiteral("intelDetailSource"));
        source->setTextInteractionFlags(Qt::TextSelectableByMouse);
        source->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
        sourceRow->addWidget(source);
    }
    auto* bookmark = new QPushButton(
        card->isBookmarked ? QStringLiteral("★ 已收藏") : QStringLiteral("☆ 收藏"), page);
    bookmark->setObjectName(QStringLiteral("intelDetailBookmark"));
    bookmark->setFlat(true);
    bookmark->setCursor(Qt::PointingHandCursor);
    bookmark->setFont(theme::font(13));
    bookmark->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 6px; }"),
        {card->isBookmarked ? theme::intel::bookmarked : theme::intel::notBookmarked}));
    // shown is a copy taken now, so the bookmark and open buttons act on the card this page shows
    // even after shownDetail_ moves on.
    const IntelCard shown = *card;
    connect(bookmark, &QPushButton::clicked, this, [this, shown] {
        startDetached(lcWorkbench, "toggling an intelligence bookmark",
                      model_->toggleBookmark(shown));
    });
    sourceRow->addWidget(bookmark);
    sourceRow->addStretch(1);
    column->addLayout(sourceRow);

    // The open button appears for any non-empty source address; what happens with it is left to
    // openSource.
    if (card->sourceUrl && !card->sourceUrl->isEmpty()) {
        auto* open = new QPushButton(QStringLiteral("查看原文 ›"), page);
        open->setObjectName(QStringLiteral("intelDetailOpen"));
        open->setCursor(Qt::PointingHandCursor);
        open->setFont(theme::font(14, QFont::Medium));
        open->setStyleSheet(theme::styleSheet(QStringLiteral("QPushButton { color: %1; background: "
                                                             "%2; border: none; border-radius: "
                                                             "8px; padding: 8px 18px; }"),
                                              {theme::intel::pillText, theme::intel::accent}));
        connect(open, &QPushButton::clicked, this,
                [shown] { IntelligencePanelModel::openSource(shown); });
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    column->addStretch(1);

    // takeWidget hands back the old content, which is deleted here; the scroll area then owns
    // outer.
    delete detailScroll_->takeWidget();
    detailScroll_->setWidget(outer);
    detailContent_ = outer;
    if (sameCard) // a poll that changed the star keeps the reading place
        detailScroll_->verticalScrollBar()->setValue(scrolled);
}

} // namespace torvane
