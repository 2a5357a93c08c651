// The shared confirmation: where its focus is, what the keys do, and how it stands out from the
// window behind it.

#include "support/colour_near.h"
#include "ui/application_style.h"
#include "ui/message_dialog.h"
#include "ui/theme.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace torvane;
using torvane::testing::colourNear;

namespace {

// Builds the one confirmation both tests open: four texts, with the danger look on the confirming
// button, so each case opens the same dialog.
Confirmation cancelTask() {
    return {QStringLiteral("确认取消任务？"), QStringLiteral("此操作不可撤销。"),
            QStringLiteral("再想想"), QStringLiteral("确认取消"), controls::ButtonLook::danger};
}

} // namespace

class MessageDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void opensFocusedFramedOverTheWindowDimmed();

private:
    // Created anew by init before each case and destroyed by cleanup, so a shade or dialog left by
    // one case never reaches the next.
    std::unique_ptr<QWidget> window_;
};

// The theme is applied so the dimming check can compare against theme::scaffoldBackground, and the
// window must be exposed before a dialog opens over it and before its pixels are grabbed.
void MessageDialogTest::init() {
    window_ = std::make_unique<QWidget>();
    theme::apply(window_.get());
    window_->resize(640, 480);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Destroying the window also destroys any child it still owns.
void MessageDialogTest::cleanup() {
    window_.reset();
}

// On the no button, each of the three keys rejects. Only after a Tab does Return accept, which
// shows that a key presses the focused button.
void MessageDialogTest::keysPressTheFocusedButton_data() {
    QTest::addColumn<bool>("tabToYes");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("result");
    QTest::newRow("Return on the no")
        << false << int(Qt::Key_Return) << Qt::KeyboardModifiers() << int(QDialog::Rejected);
    // A keypad Enter arrives as Key_Enter with KeypadModifier, not as Key_Return, so it is a
    // separate row.
    QTest::newRow("keypad Enter on the no")
        << false << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
        << int(QDialog::Rejected);
    QTest::newRow("Space on the no")
        << false << int(Qt::Key_Space) << Qt::KeyboardModifiers() << int(QDialog::Rejected);
    QTest::newRow("Return on the yes after Tab")
        << true << int(Qt::Key_Return) << Qt::KeyboardModifiers() << int(QDialog::Accepted);
}

// confirm returns without blocking, so the spy is attached and the focus waited on while the
// dialog shows. QTRY is used because the focus may land only after the event loop runs.
void MessageDialogTest::keysPressTheFocusedButton() {
    QFETCH(bool, tabToYes);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, result);
    MessageDialog* dialog = confirm(cancelTask(), window_.get());
    QSignalSpy finished(dialog, &QDialog::finished);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto* no = dialog->findChild<QPushButton*>(QStringLiteral("confirmNo"));
    auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"));
    QTRY_VERIFY(no->hasFocus());
    if (tabToYes) {
        QTest::keyClick(no, Qt::Key_Tab);
        QTRY_VERIFY(yes->hasFocus());
    }
    // The key goes to whatever holds the focus, not to a chosen button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    QTRY_COMPARE(finished.count(), 1);
    // The first argument of finished is the dialog's result code.
    QCOMPARE(finished.first().first().toInt(), result);
}

void MessageDialogTest::opensFocusedFramedOverTheWindowDimmed() {
    QPointer<MessageDialog> dialog = confirm(cancelTask(), window_.get());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* no = dialog->findChild<QPushButton*>(QStringLiteral("confirmNo"));
    QTRY_VERIFY(no->hasFocus());
    // The focus shows from the start: a ring along the no button's edge.
    const QImage button = no->grab().toImage();
    // A pixel one row below the button's top edge, at mid-width, lies on the ring; it must be
    // clearly bluer than it is red.
    const QColor ring = button.pixelColor(button.width() / 2, 1);
    QVERIFY2(ring.blue() - ring.red() > 60, qPrintable(ring.name()));
    // An edge of its own, where no window manager draws a frame.
    const QImage drawn = dialog->grab().toImage();
    // The leftmost pixel at half height lies on the dialog's own edge.
    const QColor edge = drawn.pixelColor(0, drawn.height() / 2);
    QVERIFY2(colourNear(edge, theme::divider), qPrintable(edge.name()));
    // The window behind it dimmed while it shows, and bright again once it is answered.
    auto* shade = window_->findChild<QWidget*>(QStringLiteral("windowShade"));
    QVERIFY(shade && shade->isVisible());
    QCOMPARE(shade->geometry(), window_->rect());
    // The point (5, 5) of the parent window lies under the shade, so it must be more than 40
    // lightness units darker than the plain background.
    const QColor dimmed = window_->grab().toImage().pixelColor(5, 5);
    QVERIFY2(dimmed.lightness() < theme::scaffoldBackground.lightness() - 40,
             qPrintable(dimmed.name()));
    // Answering removes the shade, and the dialog deletes itself, which empties the QPointer.
    no->click();
    QTRY_VERIFY(!window_->findChild<QWidget*>(QStringLiteral("windowShade")));
    QTRY_VERIFY(!dialog);
}

// A main of its own lets the application style be installed after QApplication exists and before
// any test widget is created.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theme::installApplicationStyle();
    MessageDialogTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_message_dialog.moc"
