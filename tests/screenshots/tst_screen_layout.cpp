// Every screen the screenshot program renders, at the main window's default size and at its
// minimum, as a user sees it: no text cut by its box, no text over another, no control left in
// the platform's unstyled look. Set TORVANE_SHOTS_DIR to keep the pictures of the screens.

#include "account/account_texts.h"
#include "embedding/app_view_controller.h"
#include "layout_audit.h"
#include "platform/native_services.h"
#include "screens.h"
#include "shot_output.h"
#include "ui/application_style.h"
#include "ui/theme.h"
#include "util/text_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace torvane;
using namespace torvane::testing;

// QTest runs the slots in declaration order. Every slot that renders first replaces the
// process-wide shot handler with one that inspects the Shot; only everyScreenShowsWhole may also
// save it. The window size is process-wide as well and is set before each rendering.
class ScreenLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void auditTellsEachFault_data();
    void auditTellsEachFault();
    void everyScreenShowsWhole_data();
    void everyScreenShowsWhole();
    void lastIntelligenceCardScrollsClearOfTheFloatingButton();
    void inboxBadgeLeavesItsWordWhole();
    void windowsOverAScreenOpenWhereTheyBelong_data();
    void windowsOverAScreenOpenWhereTheyBelong();
    void screensRenderedInTurnLeaveNothingBehind();
};

// Runs once before the other slots. In-memory stores keep every screen rendered in this process
// away from the machine's settings and keychain.
void ScreenLayoutTest::initTestCase() {
    NativeServices::setPreferences(std::make_unique<MemoryPreferenceStore>());
    NativeServices::setCredentials(std::make_unique<MemoryCredentialStore>());
}

namespace {

// Uses the theme's font at size 14, so text widths in the fixtures are measured in that font.
QLabel* label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(theme::font(14));
    return l;
}

// A window of 300×200 with what `build` puts into it, shown and laid out.
struct Fixture {
    // `build` gets the 300×200 window before it is shown. Widgets it creates are parented to the
    // window or one of its children, so they are deleted with it.
    std::function<void(QWidget& window)> build;
};

} // namespace

// Registers Fixture with the meta-type system, so a QTest data column can carry it.
Q_DECLARE_METATYPE(Fixture)

void ScreenLayoutTest::auditTellsEachFault_data() {
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("fault"); // the start of the one fault expected; empty: none
    // Too wide for one line at 150 px. Several rows reuse it to force a cut.
    const QString sentence = QStringLiteral("一段足够长、在窄框里必须换成好几行才能读完的说明文字");
    // Expects no fault: any style sheet on the button makes it count as styled.
    QTest::newRow("fitting texts, styled button") << Fixture{[](QWidget& w) {
        auto* layout = new QVBoxLayout(&w);
        layout->addWidget(label(QStringLiteral("标题"), &w));
        auto* button = new QPushButton(QStringLiteral("关闭"), &w);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 12px; }"));
        layout->addWidget(button);
    }} << QString();
    // Word wrap in a box only 22 px high: the wrapped lines need more height than the box gives.
    QTest::newRow("wrapped label in a one-line box") << Fixture{[sentence](QWidget& w) {
        QLabel* l = label(sentence, &w);
        l->setWordWrap(true);
        l->setGeometry(10, 10, 150, 22);
    }} << QStringLiteral("cut: QLabel");
    QTest::newRow("one-line label narrower than its text") << Fixture{[](QWidget& w) {
        label(QStringLiteral("该文件类型暂不支持应用内预览"), &w)->setGeometry(10, 10, 120, 30);
    }} << QStringLiteral("cut: QLabel");
    QTest::newRow("button narrower than its text") << Fixture{[](QWidget& w) {
        auto* button = new QPushButton(QStringLiteral("用系统默认程序打开"), &w);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 12px; }"));
        button->setGeometry(10, 10, 80, 32);
    }} << QStringLiteral("cut: button");
    // The second label (x 30–59) lies inside the first (x 10–69) on the same row, so the two texts
    // cover each other.
    QTest::newRow("two texts over each other") << Fixture{[](QWidget& w) {
        label(QStringLiteral("事件"), &w)->setGeometry(10, 10, 60, 24);
        label(QStringLiteral("12"), &w)->setGeometry(30, 10, 30, 24);
    }} << QStringLiteral("overlap:");
    // With no style sheet at all, the Fusion-drawn button is reported as native.
    QTest::newRow("unstyled native button") << Fixture{[](QWidget& w) {
        (new QPushButton(QStringLiteral("关闭"), &w))->setGeometry(10, 10, 100, 32);
    }} << QStringLiteral("native: QPushButton");
    // A sheet that only sets the text colour still counts as native.
    QTest::newRow("field whose sheet only colours its text") << Fixture{[](QWidget& w) {
        auto* field = new QLineEdit(&w);
        field->setStyleSheet(QStringLiteral("color: #1f2d3d;"));
        field->setGeometry(10, 10, 200, 32);
    }} << QStringLiteral("native: QLineEdit");
    // The window's sheet lists plain QLineEdit among its selectors, so the field counts as styled.
    // This holds even though the first selector names an object it is not.
    QTest::newRow("styled field under a sheet for its window") << Fixture{[](QWidget& w) {
        w.setStyleSheet(QStringLiteral("#box { background: white; }"
                                       " QLineEdit#name:focus, QLineEdit { border: 1px solid"
                                       " #e6ebf1; border-radius: 8px; }"));
        (new QLineEdit(&w))->setGeometry(10, 10, 200, 32);
    }} << QString();
    // The window's rule matches only buttons with look=primary. The second button lacks that
    // property, so it alone is reported, as the single expected fault.
    QTest::newRow("button without the property its window's look asks for")
        << Fixture{[](QWidget& w) {
               w.setStyleSheet(QStringLiteral("QPushButton[look=\"primary\"] { border: none; }"));
               auto* styled = new QPushButton(QStringLiteral("确认"), &w);
               styled->setProperty("look", QStringLiteral("primary"));
               styled->setGeometry(10, 10, 100, 32);
               (new QPushButton(QStringLiteral("查看关联会话"), &w))->setGeometry(10, 60, 160, 32);
           }}
        << QStringLiteral("native: QPushButton");
    QTest::newRow("plain text box")
        << Fixture{[](QWidget& w) { (new QPlainTextEdit(&w))->setGeometry(10, 10, 200, 80); }}
        << QStringLiteral("native: QPlainTextEdit");
    // Setting no frame is enough for a plain text box not to be reported.
    QTest::newRow("text box without a frame") << Fixture{[](QWidget& w) {
        auto* box = new QPlainTextEdit(QStringLiteral("12:00:01 INFO start"), &w);
        box->setFrameShape(QFrame::NoFrame);
        box->setGeometry(10, 10, 200, 80);
    }} << QString();
    // The sheet names only the page and its direct children, and the scroll bar is reported as
    // native.
    QTest::newRow("scroll bar under a sheet for the page's background") << Fixture{[](QWidget& w) {
        auto* area = new QScrollArea(&w);
        area->setObjectName(QStringLiteral("page"));
        area->setStyleSheet(QStringLiteral("#page, #page > QWidget { background: transparent; }"));
        auto* tall = new QWidget;
        tall->setMinimumSize(100, 600);
        area->setWidget(tall);
        area->setGeometry(10, 10, 200, 150);
    }} << QStringLiteral("native: QScrollBar");
    QTest::newRow("scroll bar in the platform's look") << Fixture{[](QWidget& w) {
        auto* area = new QScrollArea(&w);
        area->setFrameShape(QFrame::NoFrame);
        auto* tall = new QWidget;
        tall->setMinimumSize(100, 600);
        area->setWidget(tall);
        area->setGeometry(10, 10, 200, 150);
    }} << QStringLiteral("native: QScrollBar");
    QTest::newRow("radio button in the platform's look") << Fixture{[](QWidget& w) {
        (new QRadioButton(QStringLiteral("A. x = 1"), &w))->setGeometry(10, 10, 200, 24);
    }} << QStringLiteral("native: QRadioButton");
    QTest::newRow("check box whose sheet styles its text only") << Fixture{[](QWidget& w) {
        auto* box = new QCheckBox(QStringLiteral("B. y = x²"), &w);
        box->setStyleSheet(QStringLiteral("QCheckBox { color: #1f2d3d; spacing: 8px; }"));
        box->setGeometry(10, 10, 200, 24);
    }} << QStringLiteral("native: QCheckBox");
    // Indicator rules make the box count as its own, even with a :hover rule listed first.
    QTest::newRow("check box with a box of its own") << Fixture{[](QWidget& w) {
        auto* box = new QCheckBox(QStringLiteral("B. y = x²"), &w);
        box->setStyleSheet(QStringLiteral("QCheckBox::indicator:hover { border-color: #2f6df6; }"
                                          " QCheckBox::indicator { border: 1px solid #aeb8c5; }"));
        box->setGeometry(10, 10, 200, 24);
    }} << QString();
    QTest::newRow("divider in the platform's shade") << Fixture{[](QWidget& w) {
        auto* line = new QFrame(&w);
        line->setFrameShape(QFrame::HLine);
        line->setGeometry(10, 50, 200, 3);
    }} << QStringLiteral("native: divider");
    // A colour of the line's own is enough for the divider not to be reported.
    QTest::newRow("divider in a colour of its own") << Fixture{[](QWidget& w) {
        auto* line = new QFrame(&w);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: #e6ebf1;"));
        line->setGeometry(10, 50, 200, 3);
    }} << QString();
    // Its scroll bars styled by the window: the fault is the list's.
    const QString styledBars = QStringLiteral("QScrollBar { background: white; }");
    // Twelve rows in a 120 px box with the bar turned off: the rows below the box cannot be
    // reached.
    QTest::newRow("list shorter than its rows, without a scroll bar")
        << Fixture{[styledBars](QWidget& w) {
               w.setStyleSheet(styledBars);
               auto* list = new QListWidget(&w);
               for (int i = 1; i <= 12; ++i)
                   list->addItem(QStringLiteral("年级 %1").arg(i));
               list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
               list->setGeometry(10, 10, 200, 120);
           }}
        << QStringLiteral("cut: list");
    // A row wider than 160 px makes the list scroll sideways, which is reported as a cut.
    QTest::newRow("list scrolling sideways for a long row") << Fixture{[styledBars](QWidget& w) {
        w.setStyleSheet(styledBars);
        auto* list = new QListWidget(&w);
        list->addItem(QStringLiteral("华东区域渠道合作伙伴联络与售后支持协调专员·王晓明"));
        list->setGeometry(10, 10, 160, 120);
    }} << QStringLiteral("cut: list");
    // The same twelve rows with the bar left on give no fault.
    QTest::newRow("list with a scroll bar for its rows") << Fixture{[styledBars](QWidget& w) {
        w.setStyleSheet(styledBars);
        auto* list = new QListWidget(&w);
        for (int i = 1; i <= 12; ++i)
            list->addItem(QStringLiteral("年级 %1").arg(i));
        list->setGeometry(10, 10, 200, 120);
    }} << QString();
    // The label's own 420 px box holds its text, but its parent column is only 150 px wide, so the
    // part past the column counts as cut.
    QTest::newRow("text wider than the column that shows it") << Fixture{[sentence](QWidget& w) {
        auto* column = new QWidget(&w);
        column->setGeometry(0, 0, 150, 100);
        label(sentence, column)->setGeometry(10, 10, 420, 24); // its whole text, past the column
    }} << QStringLiteral("cut: QLabel");
    // A page wider than the area that scrolls it sideways, with one line of text across it.
    const auto sideways = [sentence](bool wraps) {
        return Fixture{[sentence, wraps](QWidget& w) {
            auto* area = new QScrollArea(&w);
            area->setFrameShape(QFrame::NoFrame);
            area->setStyleSheet(QStringLiteral("QScrollBar { background: white; }"));
            auto* wide = new QWidget;
            wide->setMinimumSize(600, 60);
            QLabel* l = label(sentence, wide);
            l->setWordWrap(wraps);
            l->setGeometry(10, 10, 420, 24);
            area->setWidget(wide);
            area->setGeometry(10, 10, 200, 100);
        }};
    };
    QTest::newRow("text scrolled sideways under its scroll bar") << sideways(false) << QString();
    QTest::newRow("wrapped text wider than the view it scrolls sideways in")
        << sideways(true) << QStringLiteral("cut: qt_scrollarea_viewport/QLabel");
    // A label placed wholly below its 100 px-high parent expects no fault.
    QTest::newRow("text scrolled out of view") << Fixture{[sentence](QWidget& w) {
        auto* clip = new QWidget(&w);
        clip->setGeometry(0, 0, 300, 100);
        QLabel* l = label(sentence, clip);
        l->setWordWrap(true);
        l->setGeometry(10, 120, 150, 22); // below what its parent shows
    }} << QString();
}

// Builds the fixture in a 300×200 window under Fusion and compares layoutFaults() with the row. An
// empty prefix means no fault at all; otherwise exactly one fault that starts with the prefix.
void ScreenLayoutTest::auditTellsEachFault() {
    QFETCH(Fixture, fixture);
    QFETCH(QString, fault);
    // The fixtures show Qt's controls as the platform draws them, without the client's style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The guard reinstalls the client's style however the slot returns, including the early return
    // of a failed QVERIFY or QCOMPARE. Later slots therefore render with the look main installed.
    const auto restore = qScopeGuard([] { theme::installApplicationStyle(); });
    QWidget window;
    window.resize(300, 200);
    fixture.build(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList faults = layoutFaults(window);
    if (fault.isEmpty()) {
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        return;
    }
    // Exactly one fault: a fixture that also trips a second check fails here.
    QCOMPARE(faults.size(), 1);
    QVERIFY2(faults.first().startsWith(fault), qPrintable(faults.first()));
}

void ScreenLayoutTest::everyScreenShowsWhole_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("size");
    // Each screen is checked at two sizes, the main window's default and the view's minimum. Rows
    // are named like "login at 1280x820".
    for (const QSize size : {QSize(1280, 820), AppViewController::kMinimumSize}) {
        for (const QString& screen : screenNames())
            QTest::addRow("%s at %dx%d", qPrintable(screen), size.width(), size.height())
                << screen << size;
    }
}

// The handler gathers the faults of the screen and of each window over it, the latter prefixed
// with the window's class. renderScreen must return 0, and the gathered list must be empty.
void ScreenLayoutTest::everyScreenShowsWhole() {
    QFETCH(QString, screen);
    QFETCH(QSize, size);
    setWindowSize(size);
    const QString shots = qEnvironmentVariable("TORVANE_SHOTS_DIR");
    QStringList faults;
    setShotHandler([&](const Shot& shot, const QString& out) {
        faults << layoutFaults(*shot.screen);
        for (QWidget* window : shot.over) {
            for (const QString& fault : layoutFaults(*window))
                faults << QString::fromLatin1(window->metaObject()->className()) +
                              QStringLiteral(" over it: ") + fault;
        }
        // With TORVANE_SHOTS_DIR unset, nothing is saved and the handler reports success. With it
        // set, a failed save makes renderScreen return 1 and fails the QCOMPARE.
        return shots.isEmpty() || savePicture(shot, out);
    });
    // Named "<screen>-<w>x<h>.png" in the shots directory; it is only written when that directory
    // is set.
    const QString out = QDir(shots).filePath(
        QStringLiteral("%1-%2x%3.png").arg(screen).arg(size.width()).arg(size.height()));
    QCOMPARE(renderScreen(screen, out), 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void ScreenLayoutTest::lastIntelligenceCardScrollsClearOfTheFloatingButton() {
    // The list scrolled to its end: the "代阅读" button floats over the list, and the last
    // card ends above it, its ★ and "查看原文 ›" free to be read and pressed.
    for (const QSize size : {QSize(1280, 820), AppViewController::kMinimumSize}) {
        setWindowSize(size);
        int lastBottom = -1;
        int buttonTop = -1;
        // Records the lowest bottom edge among the visible cards and the button's top, both in the
        // screen's coordinates. A -1 that remains, from no card or no button, is rejected by the
        // check after rendering.
        setShotHandler([&](const Shot& shot, const QString&) {
            QWidget* button = shot.screen->findChild<QWidget*>(QStringLiteral("analystButton"));
            int lowest = -1;
            for (QWidget* card : shot.screen->findChildren<QWidget*>(QStringLiteral("intelCard"))) {
                if (card->isVisible())
                    lowest = qMax(lowest, card->mapTo(shot.screen, card->rect().bottomLeft()).y());
            }
            lastBottom = lowest;
            buttonTop = button ? button->mapTo(shot.screen, QPoint(0, 0)).y() : -1;
            return true;
        });
        // An empty out path is fine: this handler saves nothing.
        QCOMPARE(renderScreen(QStringLiteral("intel-end"), QString()), 0);
        QVERIFY(lastBottom > 0 && buttonTop > 0);
        QVERIFY2(lastBottom < buttonTop,
                 qPrintable(QStringLiteral("%1 / %2").arg(lastBottom).arg(buttonTop)));
    }
}

void ScreenLayoutTest::inboxBadgeLeavesItsWordWhole() {
    // The demo's unread events show as a badge beside "事件": where the badge is painted, the
    // button drawn without it shows none of the word's strokes.
    setWindowSize(QSize(1280, 820));
    int badgePixels = -1;
    int strokes = 0;
    QStringList covered;
    setShotHandler([&](const Shot& shot, const QString&) {
        auto* button = shot.screen->findChild<QWidget*>(QStringLiteral("inboxButton"));
        auto* badge = shot.screen->findChild<QWidget*>(QStringLiteral("inboxBadge"));
        // Returning false makes renderScreen return 1, so a missing or hidden badge fails the
        // QCOMPARE.
        if (!button || !badge || !badge->isVisible())
            return false;
        // Over white: the button itself leaves its background transparent.
        const auto drawn = [button] {
            const QImage grabbed = button->grab().toImage();
            QImage image(grabbed.size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter(&image).drawImage(0, 0, grabbed);
            return image;
        };
        const QImage with = drawn();
        // Hides the badge for a second grab of the button as it looks without it, then shows it
        // again so the screen is left as it was.
        badge->hide();
        const QImage without = drawn();
        badge->show();
        const auto near = [](const QColor& a, const QColor& b, int by) {
            return std::abs(a.red() - b.red()) <= by && std::abs(a.green() - b.green()) <= by &&
                   std::abs(a.blue() - b.blue()) <= by;
        };
        // The badge as painted: its fill's pixels.
        QRect painted;
        badgePixels = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                // A tolerance of 24 per channel takes in the badge's antialiased edge. `painted`
                // grows to the bounding rectangle of all such pixels.
                if (near(with.pixelColor(x, y), theme::unreadBadge, 24)) {
                    painted |= QRect(x, y, 1, 1);
                    ++badgePixels;
                }
            }
        }
        // The icon's and the word's strokes drawn without the badge: what differs from the
        // button's fill at its right end.
        const QColor fill = without.pixelColor(without.width() - 2, without.height() / 2);
        for (int y = 0; y < without.height(); ++y) {
            for (int x = 0; x < without.width(); ++x) {
                if (near(without.pixelColor(x, y), fill, 48))
                    continue;
                ++strokes;
                // A stroke inside the badge's bounding rectangle would be hidden where the badge
                // is painted.
                if (painted.contains(x, y))
                    covered << QStringLiteral("(%1,%2)").arg(x).arg(y);
            }
        }
        return true;
    });
    QCOMPARE(renderScreen(QStringLiteral("sidebar"), QString()), 0);
    QVERIFY(badgePixels > 0);
    QVERIFY(strokes > 0);
    // At most the first eight covered positions go into the failure message.
    QVERIFY2(covered.isEmpty(), qPrintable(covered.mid(0, 8).join(QLatin1Char(' '))));
}

// Where a window over a screen opens, as a user sees it on a screen larger than the window.
enum class Placement {
    underMoreButton, // a menu: under its button, its right edge at the button's
    centred,         // a dialog: centred over the window
    alongBottom,     // a sheet: centred across the window's bottom edge
};
// Registers Placement so a QTest data column can carry it.
Q_DECLARE_METATYPE(Placement)

void ScreenLayoutTest::windowsOverAScreenOpenWhereTheyBelong_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Placement>("placement");
    const QList<std::pair<const char*, Placement>> screens = {
        {"top-menu", Placement::underMoreButton},  {"profile", Placement::centred},
        {"edu-dashboard", Placement::centred}, // a dialog as high as the window allows
        {"account-sheet", Placement::alongBottom}, {"question-sheet", Placement::alongBottom},
    };
    for (const QSize size : {QSize(1280, 820), AppViewController::kMinimumSize}) {
        for (const auto& [screen, placement] : screens)
            QTest::addRow("%s at %dx%d", screen, size.width(), size.height())
                << QString::fromLatin1(screen) << size << placement;
    }
}

void ScreenLayoutTest::windowsOverAScreenOpenWhereTheyBelong() {
    // The pictures draw each window where it is: a window the platform moved elsewhere than a
    // real screen would shows in the wrong place (a menu far from its button).
    QFETCH(QString, screen);
    QFETCH(QSize, size);
    QFETCH(Placement, placement);
    setWindowSize(size);
    QStringList wrong;
    int windows = 0;
    setShotHandler([&](const Shot& shot, const QString&) {
        // The screen widget's rectangle in global coordinates, against which each window's
        // geometry is checked.
        const QRect area(shot.screen->mapToGlobal(QPoint(0, 0)), shot.screen->size());
        const auto describe = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3×%4")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        // One pixel of slack absorbs the rounding of halved odd sizes.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
        for (QWidget* window : shot.over) {
            ++windows;
            const QRect at = window->geometry();
            // The whole window must lie inside the screen; one that sticks out partly is listed
            // too.
            if (!area.contains(at))
                wrong
                    << QStringLiteral("%1 outside the screen %2").arg(describe(at), describe(area));
            bool placed = false;
            switch (placement) {
            case Placement::underMoreButton: {
                auto* button = shot.screen->findChild<QWidget*>(QStringLiteral("moreButton"));
                const QRect under(button->mapToGlobal(QPoint(0, 0)), button->size());
                // QRect::bottom() is the last row, so "just under the button" is bottom()+1. The
                // right edges must also line up.
                placed = near(at.top(), under.bottom() + 1) && near(at.right(), under.right());
                break;
            }
            case Placement::centred:
                placed = near(at.center().x(), area.center().x()) &&
                         near(at.center().y(), area.center().y());
                break;
            case Placement::alongBottom:
                // The bottom edges must match exactly; only the horizontal centre gets the
                // one-pixel slack.
                placed = near(at.center().x(), area.center().x()) && at.bottom() == area.bottom();
                break;
            }
            if (!placed)
                wrong << QStringLiteral("%1 at %2 over %3")
                             .arg(QString::fromLatin1(window->metaObject()->className()),
                                  describe(at), describe(area));
        }
        return true;
    });
    QCOMPARE(renderScreen(screen, QString()), 0);
    // Exactly one window must open; without any, the placement loop would find nothing to reject.
    QCOMPARE(windows, 1);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void ScreenLayoutTest::screensRenderedInTurnLeaveNothingBehind() {
    // One process renders every screen at both sizes: what a screen sets up for itself (a
    // newer version, remembered accounts) must not show in the screens rendered after it.
    const QString version = QStringLiteral("版本 v") + runningVersionText();
    QStringList seen;
    setShotHandler([&](const Shot& shot, const QString&) {
        for (QWidget* window : shot.over) {
            for (const QLabel* label : window->findChildren<QLabel*>()) {
                if (label->text().contains(QStringLiteral("版本 v")))
                    seen << QStringLiteral("about: ") +
                                label->text().section(QLatin1Char('\n'), 3, 3);
            }
            QStringList rows;
            for (const QWidget* row :
                 window->findChildren<QWidget*>(QStringLiteral("accountRow"))) {
                const auto* name = row->findChild<QLabel*>(QStringLiteral("accountName"));
                const bool active = row->findChild<QWidget*>(QStringLiteral("activeCheck"));
                // Each account row reads as its name, plus " ✓" when it holds an activeCheck
                // child; a row without a name label adds an empty name.
                rows << (name ? name->text() : QString()) + (active ? QStringLiteral(" ✓") : "");
            }
            if (!rows.isEmpty())
                seen << QStringLiteral("accounts: ") + rows.join(QStringLiteral(", "));
        }
        return true;
    });
    // workbench-update runs first and sets up a newer version, yet the about window must still
    // show the running one. The account sheet is rendered twice and must list the same two
    // accounts both times, the first of them active.
    for (const char* screen : {"workbench-update", "about", "account-sheet", "account-sheet"})
        QCOMPARE(renderScreen(QString::fromLatin1(screen), QString()), 0);
    const QString accounts =
        QStringLiteral("accounts: %1 ✓, %2")
            .arg(isolatedName(QStringLiteral("王管理")), isolatedName(QStringLiteral("李婷")));
    // Exactly three entries in order: one from the about window and one from each account sheet.
    // The update screen's windows contribute nothing.
    QCOMPARE(seen, (QStringList{QStringLiteral("about: ") + version, accounts, accounts}));
}

// The screens open on a screen larger than any of their windows, as on a desktop.
int main(int argc, char** argv) {
    // The offscreen screen is 2560×1600, larger than either window size.
    useOffscreenScreen(kShotScreenSize);
    QApplication app(argc, argv);
    // As the client starts: its controls take the application's look wherever they are made.
    theme::installApplicationStyle();
    ScreenLayoutTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screen_layout.moc"
