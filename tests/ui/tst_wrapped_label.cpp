// A wrapped label's heights for widths, remembered between layout passes: after every change
// that moves its text, it answers what a plain wrapped label answers.

#include "ui/theme.h"
#include "ui/wrapped_label.h"

#include <QApplication>
#include <QTest>

#include <functional>

using namespace torvane;

namespace {

using Change = std::function<void(QLabel&)>;

const QString kShort = QStringLiteral("请选择左侧会话，或发条消息开始 👋");
const QString kLong =
    QStringLiteral("和「一个名字很长很长的数字员工，名字长到在窄的宽度上要折好几行」开始对话吧 👋");

} // namespace

Q_DECLARE_METATYPE(Change)

class WrappedLabelTest : public QObject {
    Q_OBJECT
private slots:
    void answersAsAPlainLabelAfterEachChange_data();
    void answersAsAPlainLabelAfterEachChange();
};

void WrappedLabelTest::answersAsAPlainLabelAfterEachChange_data() {
    QTest::addColumn<Change>("change");
    QTest::newRow("new text") << Change([](QLabel& l) { l.setText(kLong); });
    QTest::newRow("larger font") << Change([](QLabel& l) { l.setFont(theme::font(22)); });
    QTest::newRow("padding from a style sheet")
        << Change([](QLabel& l) { l.setStyleSheet(QStringLiteral("padding: 0 40px;")); });
    QTest::newRow("font size from a style sheet")
        << Change([](QLabel& l) { l.setStyleSheet(QStringLiteral("font-size: 24px;")); });
    QTest::newRow("margin") << Change([](QLabel& l) { l.setMargin(30); });
    // An indent counts on the side the text is aligned to: none while centred.
    QTest::newRow("indent, then alignment") << Change([](QLabel& l) {
        l.setIndent(60);
        l.heightForWidth(80);
        l.setAlignment(Qt::AlignLeft);
    });
    QTest::newRow("contents margins")
        << Change([](QLabel& l) { l.setContentsMargins(50, 10, 50, 10); });
}

void WrappedLabelTest::answersAsAPlainLabelAfterEachChange() {
    QFETCH(Change, change);
    WrappedLabel wrapped;
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    for (QLabel* label : {static_cast<QLabel*>(&wrapped), &plain}) {
        label->setAlignment(Qt::AlignCenter);
        label->setFont(theme::font(14));
        label->setText(kShort);
    }
    const QList<int> widths{80, 160, 320, 640};
    // Asked before the change, so that the heights are remembered, and twice, so that the second
    // answer is a remembered one.
    for (int round = 0; round < 2; ++round) {
        for (int width : widths)
            QCOMPARE(wrapped.heightForWidth(width), plain.heightForWidth(width));
    }
    QList<int> before;
    for (int width : widths)
        before.append(plain.heightForWidth(width));
    for (QLabel* label : {static_cast<QLabel*>(&wrapped), &plain}) {
        change(*label);
        label->ensurePolished(); // a style sheet takes effect here
    }
    QList<int> after;
    for (int width : widths) {
        after.append(plain.heightForWidth(width));
        QCOMPARE(wrapped.heightForWidth(width), after.last());
    }
    QVERIFY2(after != before, "the change should move the text"); // else the case shows nothing
}

QTEST_MAIN(WrappedLabelTest)
#include "tst_wrapped_label.moc"
