// The shared controls draw in the theme's colours, not in the platform's, wherever they are
// made.

#include "support/colour_near.h"
#include "ui/application_style.h"
#include "ui/controls.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <functional>

using namespace torvane;
using torvane::testing::colourNear;

class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void controlsTakeTheLookWhereverMade_data();
    void controlsTakeTheLookWhereverMade();
    void choiceShowsWhetherItIsChosen_data();
    void choiceShowsWhetherItIsChosen();
    void toolTipTakesTheLook();
    void buttonShowsTheKeyboardsFocusInTheTheme();
    void listsCurrentRowHasNoSecondHighlight();
};

// A control made inside `page`, whose own sheet is `pageSheet`.
struct Made {
    std::function<QWidget*(QWidget& page)> make;
    QString pageSheet;
};
Q_DECLARE_METATYPE(Made)

void ControlsTest::controlsTakeTheLookWhereverMade_data() {
    QTest::addColumn<Made>("made");
    QTest::addColumn<bool>("themed"); // the look of its kind, else no sheet of its own
    const auto scrollBar = [](QWidget& page) {
        auto* area = new QScrollArea(&page);
        auto* tall = new QWidget;
        tall->setMinimumSize(100, 600);
        area->setWidget(tall);
        area->setGeometry(0, 0, 200, 150);
        return static_cast<QWidget*>(area->verticalScrollBar());
    };
    QTest::newRow("scroll bar") << Made{scrollBar, {}} << true;
    QTest::newRow("scroll bar of a screen that styles its bars")
        << Made{scrollBar, QStringLiteral("QScrollBar:vertical { width: 4px; }")} << false;
    QTest::newRow("menu") << Made{[](QWidget& page) { return new QMenu(&page); }, {}} << true;
    QTest::newRow("check box") << Made{[](QWidget& page) {
                                           return new QCheckBox(QStringLiteral("A"), &page);
                                       },
                                       {}}
                               << true;
    QTest::newRow("radio button") << Made{[](QWidget& page) {
                                              return new QRadioButton(QStringLiteral("A"), &page);
                                          },
                                          {}}
                                  << true;
    QTest::newRow("framed text box")
        << Made{[](QWidget& page) { return new QPlainTextEdit(&page); }, {}} << true;
    QTest::newRow("frameless text box") << Made{[](QWidget& page) {
                                                    auto* box = new QPlainTextEdit(&page);
                                                    box->setFrameShape(QFrame::NoFrame);
                                                    return box;
                                                },
                                                {}}
                                        << false;
    QTest::newRow("label")
        << Made{[](QWidget& page) { return new QLabel(QStringLiteral("A"), &page); }, {}} << false;
}

void ControlsTest::controlsTakeTheLookWhereverMade() {
    // Made as a screen makes them, with no call of their own: the application's style gives
    // them their look when they are polished, and leaves alone what a screen styles itself.
    QFETCH(Made, made);
    QFETCH(bool, themed);
    theme::installApplicationStyle();
    QWidget page;
    page.setStyleSheet(made.pageSheet);
    QWidget* control = made.make(page);
    page.resize(240, 200);
    page.show();
    control->ensurePolished();
    QCOMPARE(control->styleSheet(), themed ? theme::lookOf(control) : QString());
    QCOMPARE(theme::lookOf(control).isEmpty(), !themed && made.pageSheet.isEmpty());
}

void ControlsTest::choiceShowsWhetherItIsChosen_data() {
    QTest::addColumn<bool>("radio");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("check box") << false << false;
    QTest::newRow("ticked check box") << false << true;
    QTest::newRow("radio button") << true << false;
    QTest::newRow("chosen radio button") << true << true;
}

void ControlsTest::choiceShowsWhetherItIsChosen() {
    QFETCH(bool, radio);
    QFETCH(bool, chosen);
    // Made as any screen makes one: the application's style gives it its look.
    theme::installApplicationStyle();
    QWidget window;
    window.setStyleSheet(theme::styleSheet(QStringLiteral("QWidget { background: %1; }"),
                                           {theme::scaffoldBackground}));
    QAbstractButton* choice = nullptr;
    if (radio)
        choice = new QRadioButton(QStringLiteral("A. x = 1"), &window);
    else
        choice = new QCheckBox(QStringLiteral("A. y = x²"), &window);
    choice->setChecked(chosen);
    choice->resize(choice->sizeHint());
    window.resize(choice->size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = choice->grab().toImage();

    QStyleOptionButton option;
    option.initFrom(choice);
    const QRect box = choice->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, choice);
    QVERIFY(box.height() >= 12);
    // Just inside the top edge: the fill of a ticked box, the ring of a chosen button; white
    // otherwise.
    const QColor edge = image.pixelColor(box.center().x(), box.top() + 2);
    const QColor expected = chosen ? theme::primary : QColor(Qt::white);
    QVERIFY2(colourNear(edge, expected),
             qPrintable(QStringLiteral("%1 where %2 belongs").arg(edge.name(), expected.name())));
    if (chosen) {
        // The tick or the dot shows white on the fill.
        const QRect inner =
            box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4);
        bool mark = false;
        for (int y = inner.top(); y <= inner.bottom() && !mark; ++y) {
            for (int x = inner.left(); x <= inner.right() && !mark; ++x)
                mark = colourNear(image.pixelColor(x, y), Qt::white);
        }
        QVERIFY2(mark, "no white mark inside the chosen box");
    }
}

void ControlsTest::toolTipTakesTheLook() {
    // Over a button of the shared look, as "暂不提醒" of the update banner: Qt gives the tip a
    // style sheet of its own as it shows it.
    QWidget window;
    theme::apply(&window);
    auto* button = new QToolButton(&window);
    controls::setLook(button, controls::ButtonLook::icon);
    button->setGeometry(10, 10, 32, 32);
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QToolTip::showText(button->mapToGlobal(QPoint(4, 4)), QStringLiteral("暂不提醒"), button);
    const auto shownTip = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible())
                return top;
        }
        return static_cast<QWidget*>(nullptr);
    };
    QTRY_VERIFY(shownTip());
    const QImage image = shownTip()->grab().toImage();
    QToolTip::hideText();
    const int middle = image.height() / 2;
    const QColor edge = image.pixelColor(0, middle);
    const QColor ground = image.pixelColor(2, middle);
    QVERIFY2(colourNear(edge, theme::divider), qPrintable(edge.name()));
    QVERIFY2(colourNear(ground, Qt::white), qPrintable(ground.name()));
}

void ControlsTest::buttonShowsTheKeyboardsFocusInTheTheme() {
    theme::installApplicationStyle();
    QWidget window;
    QPushButton* button =
        controls::button(QStringLiteral("再想想"), controls::ButtonLook::secondary, &window);
    button->setGeometry(10, 10, 120, 36);
    window.resize(140, 56);
    window.show();
    // As the keyboard's Tab leaves it (showing the window clears it).
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    const QImage image = button->grab().toImage();
    // A ring around the button, in the primary blue: its border's pixels are blue (the
    // platform draws a pale box inside the border instead).
    const auto blue = [](const QColor& c) { return c.blue() - c.red() > 60; };
    int ring = 0;
    int edge = 0;
    for (int x = 8; x < image.width() - 8; ++x) {
        for (int y : {1, image.height() - 2}) {
            ++edge;
            ring += blue(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    QVERIFY2(ring == edge, qPrintable(QStringLiteral("%1 of %2").arg(ring).arg(edge)));
    // Without the keyboard's part in it (a press gave the focus), no ring.
    window.setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QImage pressed = button->grab().toImage();
    QVERIFY(!blue(pressed.pixelColor(image.width() / 2, 1)));
}

void ControlsTest::listsCurrentRowHasNoSecondHighlight() {
    // A combo box's open list or a sheet's list: the row under the keyboard shows by its
    // selection's flat fill alone, with no frame of the platform's around it.
    theme::installApplicationStyle();
    QWidget window;
    auto* list = new QListWidget(&window);
    list->addItems({QStringLiteral("小学一年级"), QStringLiteral("初二"), QStringLiteral("高三")});
    list->setGeometry(0, 0, 200, 120);
    window.resize(200, 120);
    window.show();
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    QTRY_VERIFY(list->hasFocus());
    const QRect row = list->visualItemRect(list->item(1));
    const QImage image = list->viewport()->grab().toImage();
    QStringList marked;
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y : {row.top(), row.bottom()}) {
            const QColor c = image.pixelColor(x, y);
            if (!colourNear(c, Qt::white))
                marked << QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(c.name());
        }
    }
    QVERIFY2(marked.isEmpty(), qPrintable(marked.mid(0, 6).join(QLatin1Char(' '))));
}

QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
