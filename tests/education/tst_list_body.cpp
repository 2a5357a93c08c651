// The body of the education list dialogs: each state replaces the one before at once, and the
// server's texts it shows stay plain text.

#include "education/list_body.h"
#include "ui/spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace torvane;

namespace {

enum class State { loading, error, empty, rows };

// Markup, as a hostile server could send it in a failure's text.
const QString kMarkup = QStringLiteral("<b>失败</b><img src=\"file:///dev/zero\">");

void show(EducationListBody& body, State state) {
    switch (state) {
    case State::loading:
        body.showLoading();
        break;
    case State::error:
        body.showError(kMarkup)->setObjectName(QStringLiteral("error"));
        break;
    case State::empty:
        body.showEmpty(kMarkup)->setObjectName(QStringLiteral("empty"));
        break;
    case State::rows:
        body.showRows([](QVBoxLayout* rows) {
            for (int i = 0; i < 3; ++i)
                rows->addWidget(new QPushButton(QStringLiteral("row %1").arg(i)));
        });
        break;
    }
}

// What a state shows, as found among the body's children.
void checkShown(const EducationListBody& body, State state) {
    QCOMPARE(body.findChildren<Spinner*>().size(), state == State::loading ? 1 : 0);
    QCOMPARE(body.findChildren<QPushButton*>().size(), state == State::rows ? 3 : 0);
    const QList<QLabel*> labels = body.findChildren<QLabel*>();
    if (state == State::error || state == State::empty) {
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->objectName(),
                 state == State::error ? QStringLiteral("error") : QStringLiteral("empty"));
        QCOMPARE(labels.first()->textFormat(), Qt::PlainText);
        QCOMPARE(labels.first()->text(), kMarkup);
    } else {
        QVERIFY(labels.isEmpty());
    }
}

} // namespace

Q_DECLARE_METATYPE(State)

class ListBodyTest : public QObject {
    Q_OBJECT
private slots:
    void eachStateReplacesTheLast_data();
    void eachStateReplacesTheLast();
};

void ListBodyTest::eachStateReplacesTheLast_data() {
    QTest::addColumn<State>("from");
    QTest::addColumn<State>("to");
    QTest::newRow("loading, then failed") << State::loading << State::error;
    QTest::newRow("loading, then nothing") << State::loading << State::empty;
    QTest::newRow("loading, then rows") << State::loading << State::rows;
    QTest::newRow("rows, then none left") << State::rows << State::empty;
    QTest::newRow("rows, rebuilt") << State::rows << State::rows;
    QTest::newRow("failed, then loading again") << State::error << State::loading;
}

void ListBodyTest::eachStateReplacesTheLast() {
    QFETCH(State, from);
    QFETCH(State, to);
    EducationListBody body;
    body.resize(400, 300);
    body.show();
    show(body, from);
    checkShown(body, from);
    show(body, to);
    // At once, before the replaced widgets are deleted.
    checkShown(body, to);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    checkShown(body, to);
}

QTEST_MAIN(ListBodyTest)
#include "tst_list_body.moc"
