// The shared controls draw in the theme's colours, not in the platform's.

#include "ui/application_style.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>

#include <cstdlib>

using namespace torvane;

namespace {

bool near(const QColor& a, const QColor& b) {
    constexpr int kTolerance = 24;
    return std::abs(a.red() - b.red()) <= kTolerance &&
           std::abs(a.green() - b.green()) <= kTolerance &&
           std::abs(a.blue() - b.blue()) <= kTolerance;
}

} // namespace

class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void choiceShowsWhetherItIsChosen_data();
    void choiceShowsWhetherItIsChosen();
};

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
    QVERIFY2(near(edge, expected),
             qPrintable(QStringLiteral("%1 where %2 belongs").arg(edge.name(), expected.name())));
    if (chosen) {
        // The tick or the dot shows white on the fill.
        const QRect inner =
            box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4);
        bool mark = false;
        for (int y = inner.top(); y <= inner.bottom() && !mark; ++y) {
            for (int x = inner.left(); x <= inner.right() && !mark; ++x)
                mark = near(image.pixelColor(x, y), Qt::white);
        }
        QVERIFY2(mark, "no white mark inside the chosen box");
    }
}

QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
