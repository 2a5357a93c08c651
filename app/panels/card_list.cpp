#include "panels/card_list.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace torvane {

CardList::CardList(QWidget* parent)
    : ChatListView(parent) {
    setObjectName(QStringLiteral("cardList"));
    setInsets(QMargins(0, 0, 4, 0), kSpacing);
    setBackground(theme::scaffoldBackground);
    // Tab reaches the list as it reaches any scroll area; its keys scroll it.
    setFocusPolicy(Qt::StrongFocus);
    setKeyHandler([this](QKeyEvent* event) { return handleKey(event); });
    // A card is a few labels and buttons with style sheets of their own (1 to 2 ms each): a
    // scroll of a page a frame needs the margin built a few at a time.
    setPrebuildPerPass(kPrebuildPerPass);
}

CardList::~CardList() = default;

void CardList::apply(QList<Entry> entries, Make make, bool keepsAny) {
    entries_ = std::move(entries);
    make_ = std::move(make);
    if (!sourceSet_ || !keepsAny) {
        // Another list: it opens at its top, its cards guessed from one of its own. A reload
        // keeps the guess (it builds no card).
        sampledWidth_ = -1;
        sourceSet_ = true;
        setSource(this);
    } else {
        // The card at the top of the view stays there when cards come or go above it (a
        // poll that adds one on top); at the very top, the new cards show.
        itemsChanged(Place::firstShown);
    }
}

QWidget* CardList::card(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    // A pass measures the cards it shows, whose heights were guessed: that can move this one,
    // so it is placed again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        layoutNow();
        const QRect place = itemRect(index).translated(0, -offset());
        const bool whole = place.top() >= 0 && place.bottom() < viewport()->height();
        if (itemWidget(index) && (whole || place.top() == 0))
            break;
        // Its top at the top of the view: the pass measures it there and keeps it there.
        setOffset(offset() + place.top());
    }
    return itemWidget(index);
}

QList<QWidget*> CardList::builtCards() const {
    QList<QWidget*> built = liveWidgets();
    // They are placed in the order of their entries.
    std::sort(built.begin(), built.end(),
              [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    return built;
}

int CardList::estimateHeight(int, int width) const {
    return sampleHeight(width);
}

int CardList::sampleHeight(int width) const {
    if (width == sampledWidth_)
        return sampled_;
    sampledWidth_ = width;
    sampled_ = kFallbackHeight;
    if (entries_.isEmpty() || width <= 0)
        return sampled_;
    // In the viewport (hidden) it takes the fonts and style sheets the shown cards get.
    QWidget* sample = make_(0);
    sample->hide();
    sample->setParent(viewport());
    sample->ensurePolished();
    const int height =
        sample->hasHeightForWidth() ? sample->heightForWidth(width) : sample->sizeHint().height();
    delete sample;
    if (height > 0)
        sampled_ = height;
    return sampled_;
}

QWidget* CardList::createItem(int index) {
    ++made_;
    return make_(index);
}

bool CardList::handleKey(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return true;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return true;
    case Qt::Key_Home:
        setOffset(0);
        return true;
    case Qt::Key_End:
        // The last cards, measured there, may change where the end is.
        for (int attempt = 0; attempt < 3 && offset() != maxOffset(); ++attempt) {
            setOffset(maxOffset());
            layoutNow();
        }
        return true;
    default:
        return false;
    }
}

} // namespace torvane
