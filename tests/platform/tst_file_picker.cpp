// The toolkit's file picker: what the user types while it is open stays out of the window it
// was opened over.

#include "platform/file_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

using namespace torvane;

class FilePickerTest : public QObject {
    Q_OBJECT
private slots:
    void windowBelowTakesNoKeysWhileOpen();
};

void FilePickerTest::windowBelowTakesNoKeysWhileOpen() {
    QWidget window;
    auto* field = new QLineEdit(&window);
    int entered = 0;
    connect(field, &QLineEdit::returnPressed, this, [&entered] { ++entered; });
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QWindow* below = window.windowHandle();
    const auto type = [below] {
        QTest::keyClick(below, Qt::Key_A);
        QTest::keyClick(below, Qt::Key_Return);
    };

    DialogFilePicker picker;
    std::optional<QStringList> answer;
    picker.pickFiles(FilePicker::Pick::Several, [&answer](QStringList paths) { answer = paths; });
    QPointer<QFileDialog> dialog = window.findChild<QFileDialog*>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    type();
    QCOMPARE(field->text(), QString());
    QCOMPARE(entered, 0);

    dialog->reject();
    QTRY_VERIFY(answer);
    QCOMPARE(*answer, QStringList());
    // Once it is closed the same keys reach the field.
    type();
    QCOMPARE(field->text(), QStringLiteral("a"));
    QCOMPARE(entered, 1);
}

QTEST_MAIN(FilePickerTest)
#include "tst_file_picker.moc"
