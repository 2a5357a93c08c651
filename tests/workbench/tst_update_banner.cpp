// The update banner: its texts in both places, and "暂不提醒" on the workbench.

#include "support/fake_workbench_session.h"
#include "support/signed_in_session.h"
#include "ui/elided_text.h"
#include "update/update_banner.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QFontDatabase>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

class UpdateBannerTest : public QObject {
    Q_OBJECT
private slots:
    void textsOfBothModes();
    void dismissingKeepsTheDot();
    void iconIsTheColourEmoji_data();
    void iconIsTheColourEmoji();
};

void UpdateBannerTest::textsOfBothModes() {
    const AppVersionInfo info{QStringLiteral("2.1.0"),
                              QStringLiteral("<b>新</b>增学情看板\n以及更多"), std::nullopt,
                              std::nullopt};
    UpdateBanner workbench(UpdateBanner::Mode::workbench);
    workbench.setInfo(info);
    QCOMPARE(workbench.text(),
             QStringLiteral("发现新版本 v2.1.0（macOS），建议更新以获得最新能力"));
    QVERIFY(workbench.findChild<QToolButton*>("dismissUpdate"));
    UpdateBanner login(UpdateBanner::Mode::login);
    login.setInfo(info);
    login.show();
    QCOMPARE(login.text(), QStringLiteral("发现新版本 v2.1.0（macOS）"));
    auto* notes = login.findChild<ElidedText*>("updateNotes");      // painted: never rich text
    QCOMPARE(notes->text(), QStringLiteral("<b>新</b>增学情看板")); // the first line
    QVERIFY(notes->isVisible());
    QVERIFY(!login.findChild<QToolButton*>("dismissUpdate")); // the login box stays
    login.setInfo(AppVersionInfo{QStringLiteral("2.1.1"), QString(), std::nullopt, std::nullopt});
    QVERIFY(!notes->isVisible());
}

void UpdateBannerTest::dismissingKeepsTheDot() {
    WorkbenchSession s;
    WorkbenchScreen screen;
    QVERIFY(showWorkbench(screen));
    UpdateBanner* banner = screen.updateBanner();
    auto* dot = screen.topBar()->findChild<QLabel*>("updateDot");
    QVERIFY(!banner->isVisible() && !dot->isVisible());
    screen.state().updateWatch().offer(AppVersionInfo{QStringLiteral("2.1.0"), {}, {}, {}});
    QTRY_VERIFY(banner->isVisible());
    QVERIFY(banner->text().contains(QStringLiteral("v2.1.0")));
    QVERIFY(dot->isVisible());
    // A small round dot on the menu button, inside it.
    QCOMPARE(dot->size(), QSize(8, 8));
    QVERIFY(dot->parentWidget()->rect().contains(dot->geometry()));
    QTest::mouseClick(banner->findChild<QToolButton*>("dismissUpdate"), Qt::LeftButton);
    QTRY_VERIFY(!banner->isVisible());
    QVERIFY(dot->isVisible());
    // A later check that finds the version again does not bring the banner back.
    screen.state().updateWatch().offer(AppVersionInfo{QStringLiteral("2.2.0"), {}, {}, {}});
    QTest::qWait(50);
    QVERIFY(!banner->isVisible());
    QVERIFY(dot->isVisible());
}

void UpdateBannerTest::iconIsTheColourEmoji_data() {
    QTest::addColumn<UpdateBanner::Mode>("mode");
    QTest::newRow("login") << UpdateBanner::Mode::login;
    QTest::newRow("workbench") << UpdateBanner::Mode::workbench;
}

void UpdateBannerTest::iconIsTheColourEmoji() {
    QFETCH(UpdateBanner::Mode, mode);
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        QSKIP("no colour emoji font installed");
    UpdateBanner banner(mode);
    banner.setInfo(AppVersionInfo{QStringLiteral("2.1.0"), {}, {}, {}});
    banner.resize(600, banner.sizeHint().height());
    banner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&banner));
    auto* icon = banner.findChild<QLabel*>("updateIcon");
    QVERIFY(icon);
    // "🆕" in colour is a blue-grey square with the word in white; a text font's glyph (Noto
    // Sans CJK has one) is the word in a box, drawn in the banner's green text colour.
    const QImage image = icon->grab().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            blue += c.blue() > c.red() + 30 && c.blue() > c.green() ? 1 : 0;
        }
    }
    QVERIFY2(blue > image.height(), qPrintable(QString::number(blue)));
}

QTEST_MAIN(UpdateBannerTest)
#include "tst_update_banner.moc"
