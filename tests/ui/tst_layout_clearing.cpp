// Emptying a layout for a rebuild: nested layouts go with it, its widgets leave the parent at
// once and are deleted from the event loop, also when a row's own button asked for the rebuild.

#include "ui/flow_layout.h"
#include "ui/layout_clearing.h"

#include <algorithm>
#include <functional>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace torvane;

namespace {

bool allGone(const QList<QPointer<QWidget>>& widgets) {
    return std::all_of(widgets.begin(), widgets.end(),
                       [](const QPointer<QWidget>& w) { return w.isNull(); });
}

} // namespace

class LayoutClearingTest : public QObject {
    Q_OBJECT
private slots:
    void nestedLayoutsAndTheirWidgetsGo();
    void rowsRebuiltFromARowsOwnButton();
};

void LayoutClearingTest::nestedLayoutsAndTheirWidgetsGo() {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    auto* top = new QLabel(QStringLiteral("top"));
    layout->addWidget(top);
    // Nested three deep, in layouts of each kind the client uses.
    auto* line = new QHBoxLayout;
    layout->addLayout(line);
    auto* left = new QLabel(QStringLiteral("left"));
    line->addWidget(left);
    line->addStretch();
    auto* grid = new QGridLayout;
    line->addLayout(grid);
    auto* cell = new QPushButton(QStringLiteral("cell"));
    grid->addWidget(cell, 0, 1);
    auto* flow = new FlowLayout(nullptr, 4, 4);
    grid->addLayout(flow, 1, 0);
    auto* chip = new QLabel(QStringLiteral("chip"));
    flow->addWidget(chip);
    // A widget with children of its own: they go with it.
    auto* card = new QWidget;
    auto* inside = new QLabel(QStringLiteral("inside"), card);
    layout->addWidget(card);
    layout->addSpacing(8);
    layout->addStretch();
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));

    QCOMPARE(chip->parentWidget(), &container);
    const QList<QPointer<QLayout>> nested{line, grid, flow};
    const QList<QPointer<QWidget>> widgets{top, left, cell, chip, card, inside};
    clearLayout(layout);

    QCOMPARE(layout->count(), 0);
    for (const QPointer<QLayout>& inner : nested)
        QVERIFY(inner.isNull());
    // Not deleted yet, but neither shown nor found where the new rows go.
    QVERIFY(container.findChildren<QWidget*>().isEmpty());
    for (const QPointer<QWidget>& widget : widgets) {
        QVERIFY(widget);
        QVERIFY(!widget->isVisible());
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{top, left, cell, chip, card})
        QVERIFY(!widget->parentWidget());
    QCOMPARE(inside->parentWidget(), card);
    QTRY_VERIFY(allGone(widgets));

    // The emptied layout takes new items.
    auto* next = new QLabel(QStringLiteral("next"));
    layout->addWidget(next);
    QCOMPARE(layout->count(), 1);
    QCOMPARE(container.findChildren<QWidget*>(), QList<QWidget*>{next});
}

void LayoutClearingTest::rowsRebuiltFromARowsOwnButton() {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    int built = 0;
    QList<QPointer<QWidget>> earlier;
    bool senderKept = false;
    std::function<void()> rebuild;
    rebuild = [&] {
        clearLayout(layout);
        ++built;
        for (int i = 0; i < 3; ++i) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->addWidget(new QLabel(QStringLiteral("row %1.%2").arg(built).arg(i)));
            auto* remove = new QPushButton(QStringLiteral("remove"));
            line->addWidget(remove);
            QObject::connect(remove, &QPushButton::clicked, remove, [&, remove] {
                rebuild();
                // The click goes on inside this button: it must still be there, out of sight.
                senderKept = !remove->isVisible() && !remove->window()->isVisible();
            });
            layout->addWidget(row);
        }
        layout->addStretch();
    };
    rebuild();
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));

    for (int click = 0; click < 2; ++click) {
        const QList<QPushButton*> buttons = container.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 3);
        earlier.clear();
        for (QPushButton* button : buttons)
            earlier.append(button->parentWidget());
        senderKept = false;
        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        QVERIFY(senderKept);
        QCOMPARE(built, click + 2);
        const QList<QLabel*> labels = container.findChildren<QLabel*>();
        QCOMPARE(labels.size(), 3);
        for (QLabel* label : labels)
            QVERIFY(label->text().startsWith(QStringLiteral("row %1.").arg(built)));
        QTRY_VERIFY(allGone(earlier));
        // The new rows show once the event loop has run.
        for (QLabel* label : labels)
            QVERIFY(label->isVisible());
    }
}

QTEST_MAIN(LayoutClearingTest)
#include "tst_layout_clearing.moc"
