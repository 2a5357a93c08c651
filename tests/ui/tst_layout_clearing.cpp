// Emptying a layout for a rebuild: nested layouts go with it, its widgets leave the parent at
// once and are deleted from the event loop, also when a row's own button asked for the rebuild.
// The keyboard focus of a widget that goes stays in the rebuilt view, never in another part of
// the window.

#include "ui/flow_layout.h"
#include "ui/layout_clearing.h"

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
    void focusStaysInTheRebuiltView_data();
    void focusStaysInTheRebuiltView();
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

void LayoutClearingTest::focusStaysInTheRebuiltView_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("holder"); // who holds the focus after the rebuild
    QTest::newRow("a row's button") << "button"
                                    << "view";
    QTest::newRow("a field nested in a row") << "field"
                                             << "view";
    QTest::newRow("a widget of the view outside the layout") << "kept"
                                                             << "kept";
    QTest::newRow("another part of the window") << "selector"
                                                << "selector";
}

// A window like the workbench's: a selector in another part, created after the view so that
// it is next in the focus chain, and a view whose rows a rebuild replaces.
void LayoutClearingTest::focusStaysInTheRebuiltView() {
    QFETCH(QString, focused);
    QFETCH(QString, holder);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* view = new QWidget;
    auto* viewColumn = new QVBoxLayout(view);
    auto* rows = new QVBoxLayout;
    viewColumn->addLayout(rows);
    auto* kept = new QLineEdit;
    kept->setObjectName(QStringLiteral("kept"));
    viewColumn->addWidget(kept);
    const auto build = [rows] {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        auto* button = new QPushButton(QStringLiteral("submit"));
        button->setObjectName(QStringLiteral("button"));
        line->addWidget(button);
        auto* inner = new QHBoxLayout;
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("field"));
        inner->addWidget(field);
        line->addLayout(inner);
        rows->addWidget(row);
    };
    build();
    column->addWidget(view);
    auto* selector = new QComboBox;
    selector->setObjectName(QStringLiteral("selector"));
    selector->addItems({QStringLiteral("高二"), QStringLiteral("高三")});
    column->addWidget(selector);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto* start = window.findChild<QWidget*>(focused);
    QVERIFY(start);
    start->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), start);
    clearLayout(rows);
    build();
    QWidget* expected = holder == QLatin1String("view") ? view : window.findChild<QWidget*>(holder);
    QCOMPARE(QApplication::focusWidget(), expected);
    if (focused != QLatin1String("selector")) {
        // A key for the view changes nothing elsewhere.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(selector->currentText(), QStringLiteral("高二"));
    }
}

QTEST_MAIN(LayoutClearingTest)
#include "tst_layout_clearing.moc"
