#include "panels/card_list.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace torvane {

CardList::CardList(QWidget* parent)
    : QScrollArea(parent)
    , column_(new QWidget)
    , layout_(new QVBoxLayout(column_)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout_->setContentsMargins(0, 0, 4, 0);
    layout_->setSpacing(8);
    layout_->addStretch();
    setWidget(column_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillReach(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fillReach(); });
}

void CardList::setCards(int count, Make make) {
    while (layout_->count() > 1) {
        QLayoutItem* item = layout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    make_ = std::move(make);
    count_ = qMax(0, count);
    built_ = 0;
    buildUpTo(kFirstBatch);
}

QWidget* CardList::card(int index) {
    if (index < 0 || index >= count_)
        return nullptr;
    buildUpTo(index + 1);
    return layout_->itemAt(index)->widget();
}

void CardList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fillReach();
}

void CardList::buildUpTo(int count) {
    const int until = qMin(count, count_);
    for (; built_ < until; ++built_)
        layout_->insertWidget(built_, make_(built_));
}

void CardList::fillReach() {
    if (built_ >= count_)
        return;
    const QScrollBar* bar = verticalScrollBar();
    const int reach = 2 * viewport()->height();
    // The column's height is only known once laid out: before that, one batch per call.
    if (bar->maximum() - bar->value() < reach)
        buildUpTo(built_ + kBatch);
}

} // namespace torvane
