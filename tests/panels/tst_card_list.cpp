// The panels' card list: only the cards near the viewport are built, a jump lands on its card,
// a reload that changes nothing builds nothing, a resize lays the shown cards out again.

#include "panels/card_list.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace torvane;

namespace {

// A record as the panels give them: an id and what its card shows.
struct Row {
    qint64 id = 0;
    QString text;
    int extra = 0; // pixels below the text: cards of different heights

    bool operator==(const Row&) const = default;
};

// Every third card is taller than the one the list samples for its guess, so a place found
// from guessed heights alone is wrong.
QList<Row> rows(int count, const QString& text = QStringLiteral("卡片")) {
    QList<Row> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(Row{i, text + QString::number(i), i % 3 == 2 ? 60 : 0});
    return out;
}

QWidget* cardOf(const Row& row) {
    auto* card = new QWidget;
    card->setProperty("rowId", row.id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    auto* text = new QLabel(row.text);
    text->setObjectName(QStringLiteral("text"));
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(row.extra);
    return card;
}

qint64 idOf(const QWidget* card) {
    return card ? card->property("rowId").toLongLong() : -1;
}

} // namespace

class CardListTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scrollingToTheEndKeepsFewCardsBuilt();
    void aFarCardIsBuiltAtItsPlace_data();
    void aFarCardIsBuiltAtItsPlace();
    void aReloadThatChangesNothingBuildsNothing();
    void anotherListOpensAtItsTop();
    void repeatedIdsStillGiveOneCardEach();
    void aResizeLaysTheShownCardsOutAgain();
    void keysScroll();

private:
    void show(const QList<Row>& list);

    std::unique_ptr<CardList> list_;
    QList<Row> shown_;
};

void CardListTest::init() {
    list_ = std::make_unique<CardList>();
    list_->resize(420, 600);
    list_->show();
    QVERIFY(QTest::qWaitForWindowExposed(list_.get()));
}

void CardListTest::cleanup() {
    list_.reset();
}

void CardListTest::show(const QList<Row>& list) {
    shown_ = list;
    list_->setCards(
        list, [](const Row& row) { return row.id; },
        [this, list](int index) { return cardOf(list[index]); });
    list_->layoutNow();
}

void CardListTest::scrollingToTheEndKeepsFewCardsBuilt() {
    show(rows(5000));
    QScrollBar* bar = list_->verticalScrollBar();
    int mostBuilt = list_->builtCount();
    int steps = 0;
    // Ten views a step: every step shows cards never built before.
    while (bar->value() < bar->maximum() && steps < 1000) {
        bar->setValue(bar->value() + 10 * bar->pageStep());
        QCoreApplication::processEvents(); // the idle passes build the margin
        mostBuilt = std::max(mostBuilt, list_->builtCount());
        ++steps;
    }
    QCOMPARE(bar->value(), bar->maximum());
    // A 600 px view of cards at least 40 px high, and the margins on both sides.
    QVERIFY2(mostBuilt <= 60, qPrintable(QString::number(mostBuilt)));
    const QList<QWidget*> built = list_->builtCards();
    QVERIFY(!built.isEmpty());
    QCOMPARE(idOf(built.last()), 4999);
    // The last card ends at the end of the content (nothing guessed is left below it).
    QCOMPARE(list_->itemRect(4999).bottom() + 1, list_->contentHeight());
    QVERIFY(!list_->builtCard(0));
}

void CardListTest::aFarCardIsBuiltAtItsPlace_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("first") << 0;
    QTest::newRow("in the middle, taller than the guess") << 2501;
    QTest::newRow("below a run of taller cards") << 4000;
    QTest::newRow("last") << 4999;
}

void CardListTest::aFarCardIsBuiltAtItsPlace() {
    QFETCH(int, index);
    show(rows(5000));
    QWidget* card = list_->card(index);
    QVERIFY(card);
    QCOMPARE(idOf(card), index);
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("text"))->text(),
             QStringLiteral("卡片") + QString::number(index));
    // Shown whole in the view, where the list says it is.
    const QRect place = list_->itemRect(index);
    QCOMPARE(card->geometry(), place.translated(0, -list_->offset()));
    QVERIFY(card->geometry().top() >= 0);
    QVERIFY(card->geometry().bottom() < list_->viewport()->height());
    QVERIFY(card->isVisible());
    QCOMPARE(card->height(), card->layout()->totalHeightForWidth(card->width()));
    // Asked again, the same card, and nothing moves.
    const int offset = list_->offset();
    QCOMPARE(list_->card(index), card);
    QCOMPARE(list_->offset(), offset);
    QVERIFY(!list_->card(5000));
    QVERIFY(!list_->card(-1));
}

void CardListTest::aReloadThatChangesNothingBuildsNothing() {
    show(rows(5000));
    QWidget* shownCard = list_->card(1200);
    const int offset = list_->offset();
    const QList<QWidget*> before = list_->builtCards();
    const int made = list_->cardsMade();

    show(rows(5000)); // equal records, built anew by the reply
    QCOMPARE(list_->cardsMade(), made);
    QCOMPARE(list_->builtCards(), before);
    QCOMPARE(list_->offset(), offset);

    // One changed record: its card alone is built again, the rest stay.
    QList<Row> changed = rows(5000);
    changed[1200].text = QStringLiteral("改过的");
    show(changed);
    QCOMPARE(list_->cardsMade(), made + 1);
    QWidget* rebuilt = list_->builtCard(1200);
    QVERIFY(rebuilt && rebuilt != shownCard);
    QCOMPARE(rebuilt->findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("改过的"));
    QVERIFY(before.contains(list_->builtCard(1201)));
    QCOMPARE(list_->offset(), offset);

    // A card put before the shown ones leaves them built and where they were on the screen.
    const int y = rebuilt->y();
    QList<Row> grown = changed;
    grown.prepend(Row{-1, QStringLiteral("新的"), 0});
    show(grown);
    QCOMPARE(list_->cardsMade(), made + 1);
    QCOMPARE(list_->builtCard(1201), rebuilt);
    QCOMPARE(rebuilt->y(), y);
}

void CardListTest::anotherListOpensAtItsTop() {
    show(rows(500));
    list_->card(400);
    QVERIFY(list_->offset() > 0);
    QList<Row> other;
    for (int i = 0; i < 500; ++i)
        other.append(Row{100000 + i, QStringLiteral("别的"), 0});
    show(other);
    QCOMPARE(list_->offset(), 0);
    QCOMPARE(idOf(list_->builtCards().first()), 100000);
}

void CardListTest::repeatedIdsStillGiveOneCardEach() {
    const QList<Row> list{Row{7, QStringLiteral("甲"), 0}, Row{7, QStringLiteral("乙"), 0},
                          Row{8, QStringLiteral("丙"), 0}};
    show(list);
    QCOMPARE(list_->builtCount(), 3);
    QCOMPARE(list_->card(0)->findChild<QLabel*>(QStringLiteral("text"))->text(),
             QStringLiteral("甲"));
    QCOMPARE(list_->card(1)->findChild<QLabel*>(QStringLiteral("text"))->text(),
             QStringLiteral("乙"));
    QVERIFY(list_->card(0) != list_->card(1));
    QVERIFY(list_->card(1)->geometry().top() > list_->card(0)->geometry().bottom());
}

void CardListTest::aResizeLaysTheShownCardsOutAgain() {
    // Text that wraps: a narrower list makes each card taller.
    const QString longText = QStringLiteral("很长的说明文字，").repeated(12);
    show(rows(300, longText));
    QWidget* card = list_->card(0);
    const int wideHeight = card->height();
    const int made = list_->cardsMade();

    list_->resize(220, 600);
    QCoreApplication::processEvents();
    list_->layoutNow();
    const int width = list_->viewport()->width() - 4; // the right inset
    QCOMPARE(list_->card(0), card);                   // laid out again, not built again
    QCOMPARE(list_->cardsMade(), made);
    QVERIFY2(card->height() > wideHeight,
             qPrintable(QStringLiteral("%1 → %2").arg(wideHeight).arg(card->height())));
    int below = -1;
    for (QWidget* shown : list_->builtCards()) {
        if (shown->geometry().bottom() < 0 ||
            shown->geometry().top() >= list_->viewport()->height())
            continue; // in the margin: placed when it comes into view
        QCOMPARE(shown->width(), width);
        QCOMPARE(shown->height(), shown->layout()->totalHeightForWidth(width));
        QVERIFY(shown->geometry().top() > below); // none overlaps the one above
        below = shown->geometry().bottom();
    }
}

void CardListTest::keysScroll() {
    show(rows(500));
    QScrollBar* bar = list_->verticalScrollBar();
    QTest::keyClick(list_.get(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), bar->pageStep());
    QTest::keyClick(list_.get(), Qt::Key_Down);
    QCOMPARE(bar->value(), bar->pageStep() + bar->singleStep());
    QTest::keyClick(list_.get(), Qt::Key_End);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(list_.get(), Qt::Key_Home);
    QCOMPARE(bar->value(), 0);
}

QTEST_MAIN(CardListTest)
#include "tst_card_list.moc"
