#include "ui/icons.h"
#include "ui/theme.h"
#include "workbench/sidebar/sidebar_row_view.h"
#include "workbench/sidebar/sidebar_rows.h"
#include "workbench/sidebar/spinning_gear.h"

#include <QHBoxLayout>
#include <QImage>
#include <QSet>
#include <QTest>

using namespace torvane;

class SpinningGearTest : public QObject {
    Q_OBJECT
private slots:
    void turnsWithoutReadingItsIconAgain();
    void anOpaqueGearLeavesItsRowAlone();
    void theGearSitsOnItsRowsColour();
};

// The gear turns for as long as a reply streams: its frames come from one reading of the icon,
// shared by every gear on screen (each reading parses and draws the SVG).
void SpinningGearTest::turnsWithoutReadingItsIconAgain() {
    QWidget window;
    SpinningGear first(&window);
    SpinningGear second(&window);
    second.move(20, 0);
    window.resize(40, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    first.grab(); // the frames are drawn
    const int made = icons::madeCount();
    QSet<QByteArray> pictures;
    for (int i = 0; i < 8; ++i) {
        const QImage image = first.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        second.grab();
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != image.pixel(0, 0);
        }
        QVERIFY2(drawn > 10, "the gear is drawn");
        pictures.insert(
            QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        QTest::qWait(SpinningGear::kTurnMs / 9);
    }
    QCOMPARE(icons::madeCount(), made);
    QVERIFY2(pictures.size() > 1, "the gear turns");
}

// Given the colour it sits on, the gear paints it itself: its frames repaint the gear alone,
// not the row (and the lists and panels) behind it.
void SpinningGearTest::anOpaqueGearLeavesItsRowAlone() {
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    };
    for (const bool opaque : {false, true}) {
        QWidget row;
        row.setAutoFillBackground(true);
        row.setPalette(QPalette(Qt::white));
        auto* layout = new QHBoxLayout(&row);
        auto* gear = new SpinningGear;
        if (opaque)
            gear->setBackground(Qt::white);
        layout->addWidget(gear);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QTest::qWait(100);
        PaintCount count;
        row.installEventFilter(&count);
        QTest::qWait(500);
        if (opaque)
            QCOMPARE(count.paints, 0);
        else
            QVERIFY2(count.paints >= 3, "a transparent gear is drawn over its row");
        // Either way it turns, on the row's colour.
        const QImage first = gear->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(first.pixel(0, 0), QColor(Qt::white).rgb());
        QTest::qWait(SpinningGear::kTurnMs / 4);
        QVERIFY(gear->grab().toImage().convertToFormat(QImage::Format_RGB32) != first);
    }
}

// The row gives its gear the colour it paints where the gear sits: no square of another colour
// shows around the gear, whether the row is plain (on the list's white), highlighted or an entry.
void SpinningGearTest::theGearSitsOnItsRowsColour() {
    struct Kind {
        bool highlighted;
        bool entry;
    };
    for (const Kind kind : {Kind{false, false}, Kind{true, false}, Kind{false, true}}) {
        QWidget list;
        list.setAutoFillBackground(true);
        list.setPalette(QPalette(theme::sidebar::rowsBackground));
        auto* view = new SidebarRowView(&list);
        SidebarRow row;
        row.title = QStringLiteral("销售助理");
        row.preview = QStringLiteral("正在整理周报");
        row.busy = true;
        row.entry = kind.entry;
        view->setRow(row, kind.highlighted);
        view->setGeometry(0, 0, 300, 64);
        list.resize(300, 64);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        auto* gear = view->findChild<SpinningGear*>(QStringLiteral("replyingGear"));
        QVERIFY(gear && gear->isVisible());
        const QImage picture = list.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint corner = gear->mapTo(&list, QPoint(0, 0));
        const QRgb beside = picture.pixel(corner - QPoint(2, 0));
        QCOMPARE(picture.pixel(corner), beside);
        QCOMPARE(QColor(beside), kind.highlighted ? theme::sidebar::highlightFill
                                 : kind.entry     ? theme::sidebar::entryFill
                                                  : theme::sidebar::rowsBackground);
    }
}

QTEST_MAIN(SpinningGearTest)
#include "tst_spinning_gear.moc"
